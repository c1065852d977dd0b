#pragma once
// Every connection profile of the application, read from the profiles folder once, and the one
// profile that the settings pages edit.
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/Profiles/ProfileListModel.h"

#include <QObject>

namespace kvgui::profiles {

class ProfilesManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(kvgui::profiles::ProfileConfig *selectedProfile READ selectedProfile NOTIFY selectedProfileChanged)
    Q_PROPERTY(kvgui::profiles::ProfileListModel *profiles READ profiles NOTIFY profilesChanged)

public:
    /// Loads every profile folder; a folder that does not load is logged and left out.
    explicit ProfilesManager(QObject *parent = nullptr);
    ~ProfilesManager() override;

    /// Selects the entry in row idx, or nothing when idx is outside the rows.
    Q_INVOKABLE void selectProfile(int idx);
    /// Adds a copy of p; the selection stays.
    Q_INVOKABLE void addProfile(const kvgui::profiles::ProfileConfig *p);
    /// Adds a new unsaved profile and selects it.
    Q_INVOKABLE void addAndSelectNewProfile();
    /// Removes the profile of that name and deletes its folder; the selection stays.
    Q_INVOKABLE void removeProfile(const QString &n);
    /// The profile with exactly that name, or null (for a page; it stays the manager's).
    Q_INVOKABLE kvgui::profiles::ProfileConfig *profileNamed(const QString &name) const;

    ProfileConfig *selectedProfile() const { return selected.data(); }
    ProfileConfigPtr selectedProfilePtr() const { return selected; }
    ProfileListModel *profiles() { return &model; }

    /// The entry with exactly that name, or null.
    ProfileConfigPtr findProfile(const QString &name) const;
    /// Selects the entry with exactly that name; nothing at all happens when there is none.
    void selectProfileByName(const QString &name);

signals:
    void selectedProfileChanged(const kvgui::profiles::ProfileConfig *);
    void profileIdxChanged(int idx);
    void profilesChanged(const kvgui::profiles::ProfileListModel *);

private slots:
    void onSelectedProfileUpdated(const kvgui::profiles::ProfileConfig &cfg);

private:
    void select(const ProfileConfigPtr &profile, int idx);

    ProfileConfigPtr selected;
    ProfileListModel model;
};

} // namespace kvgui::profiles

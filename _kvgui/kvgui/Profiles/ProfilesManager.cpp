/*
 * Holds the loaded profiles in a name-ordered model and one shared selected profile. Every
 * selection goes through select(), which moves the configChanged connection to the new profile and
 * emits both change signals; an edit inside the selected profile re-emits selectedProfileChanged.
 */
#include "kvgui/Profiles/ProfilesManager.h"

#include "common/Exception.h"
#include "kvgui/Defs.h"
#include "kvgui/Report.h"

#include <QDirIterator>

namespace kvgui::profiles {

ProfilesManager::ProfilesManager(QObject *parent)
    : QObject(parent)
{
    const QString folder = getProfilesDirectoryPath();
    // Directories only: no files, no "." or "..", no hidden folders.
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        // load is given the folder's name, not its path.
        const QString name = QFileInfo(it.next()).fileName();
        // The profile is left out of the list, so the user must hear of it.
        const std::string problem = "unable to load profile configuration file in directory: " + folder.toStdString();
        try {
            model.addProfile(ProfileConfig::load(name));
        } catch (const std::exception &e) {
            reportProblem(problem + ", problem: " + common::failureReason(e));
        } catch (...) {
            reportProblem(problem + ", unknown problem");
        }
    }
}

ProfilesManager::~ProfilesManager()
{
    if (selected)
        disconnect(selected.data(), &ProfileConfig::configChanged, this, &ProfilesManager::onSelectedProfileUpdated);
}

void ProfilesManager::select(const ProfileConfigPtr &profile, int idx)
{
    if (selected)
        disconnect(selected.data(), &ProfileConfig::configChanged, this, &ProfilesManager::onSelectedProfileUpdated);
    selected = profile;
    if (selected)
        connect(selected.data(), &ProfileConfig::configChanged, this, &ProfilesManager::onSelectedProfileUpdated);
    // Both signals go out even when the same profile is selected again.
    emit selectedProfileChanged(selected.data());
    emit profileIdxChanged(idx);
}

void ProfilesManager::selectProfile(int idx)
{
    // An idx outside the rows is selected too, with whatever at() gives for it, and
    // profileIdxChanged still carries idx.
    select(model.at(idx), idx);
}

void ProfilesManager::selectProfileByName(const QString &name)
{
    const int row = model.rowOf(name);
    if (row >= 0)
        select(model.at(row), row);
}

void ProfilesManager::addProfile(const ProfileConfig *p)
{
    if (p)
        model.addProfile(ProfileConfig::clone(*p));
}

void ProfilesManager::addAndSelectNewProfile()
{
    // addProfile returns the row of the new entry in name order, so the emitted index matches the
    // sorted list.
    selectProfile(model.addProfile(ProfileConfigPtr::create()));
}

void ProfilesManager::removeProfile(const QString &n)
{
    // The selection is untouched: a removed profile that was selected stays alive through
    // selected.
    model.removeProfile(n);
}

ProfileConfig *ProfilesManager::profileNamed(const QString &name) const
{
    return findProfile(name).data();
}

ProfileConfigPtr ProfilesManager::findProfile(const QString &name) const
{
    // rowOf gives -1 for an unknown name, which at() turns into null.
    return model.at(model.rowOf(name));
}

void ProfilesManager::onSelectedProfileUpdated(const ProfileConfig &)
{
    emit selectedProfileChanged(selected.data());
}

} // namespace kvgui::profiles

#pragma once
// The application's own settings, kept as config.qml in the base directory.
#include "common/Exception.h"

#include <QObject>
#include <QtQml/qqml.h>
#include <QSharedPointer>
#include <QString>

namespace kvgui {

COMMON_DECLARE_EXCEPTION(ConfigException, common::Exception);

class Config : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString logLevel READ logLevel WRITE setLogLevel NOTIFY logLevelChanged)
    Q_PROPERTY(QString logSink READ logSink WRITE setLogSink NOTIFY logSinkChanged)
    Q_PROPERTY(QString logParam READ logParam WRITE setLogParam NOTIFY logParamChanged)
    Q_PROPERTY(uint wndWidth READ wndWidth WRITE setWndWidth NOTIFY wndWidthChanged)
    Q_PROPERTY(uint wndHeight READ wndHeight WRITE setWndHeight NOTIFY wndHeightChanged)
    Q_PROPERTY(bool wndFullScreen READ wndFullScreen WRITE setWndFullScreen NOTIFY wndFullScreenChanged)
    Q_PROPERTY(QString currentProfileName READ currentProfileName WRITE setCurrentProfileName NOTIFY
                   currentProfileNameChanged)
    Q_PROPERTY(QString languagesPackageRemoteUrl READ languagesPackageRemoteUrl WRITE
                   setLanguagesPackageRemoteUrl NOTIFY languagesPackageRemoteUrlChanged)
    Q_PROPERTY(QString currentLanguage READ currentLanguage WRITE setCurrentLanguage NOTIFY
                   currentLanguageChanged)

public:
    explicit Config(QObject *parent = nullptr);

    /// The application's own instance for QML (the attached object), or null outside it.
    static Config *qmlAttachedProperties(QObject *);
    /// Reads the configuration file at path, writing the defaults first when it is missing.
    /// A file that does not load is kept beside it as path + ".bak" and replaced by the
    /// defaults. Every later saveSettings() of any Config writes to this path.
    static QSharedPointer<Config> create(const QString &path);

    /// Writes the configuration file; false (with a warning logged) when it could not be written.
    Q_INVOKABLE bool saveSettings();
    Q_INVOKABLE void reset();
    Q_INVOKABLE void notifyChanges();

    QString logLevel() const { return m_logLevel; }
    QString logSink() const { return m_logSink; }
    QString logParam() const { return m_logParam; }
    uint wndWidth() const { return m_wndWidth; }
    uint wndHeight() const { return m_wndHeight; }
    bool wndFullScreen() const { return m_wndFullScreen; }
    QString currentProfileName() const { return m_currentProfileName; }
    QString languagesPackageRemoteUrl() const { return m_languagesPackageRemoteUrl; }
    QString currentLanguage() const { return m_currentLanguage; }

    void setLogLevel(const QString &value);
    void setLogSink(const QString &value);
    void setLogParam(const QString &value);
    void setWndWidth(uint value);
    void setWndHeight(uint value);
    void setWndFullScreen(bool value);
    void setCurrentProfileName(const QString &value);
    void setLanguagesPackageRemoteUrl(const QString &value);
    void setCurrentLanguage(const QString &value);

signals:
    /// The configuration as a whole was reset, saved or announced.
    void configChanged(const kvgui::Config &cfg);
    void logLevelChanged(QString);
    void logSinkChanged(QString);
    void logParamChanged(QString);
    void wndWidthChanged(uint);
    void wndHeightChanged(uint);
    void wndFullScreenChanged(bool);
    void currentProfileNameChanged(QString);
    void languagesPackageRemoteUrlChanged(QString param);
    void currentLanguageChanged(QString);

private:
    QString m_logLevel;
    QString m_logSink;
    QString m_logParam;
    uint m_wndWidth = 0;
    uint m_wndHeight = 0;
    bool m_wndFullScreen = false;
    QString m_currentProfileName;
    QString m_languagesPackageRemoteUrl;
    QString m_currentLanguage;
};

} // namespace kvgui

QML_DECLARE_TYPEINFO(kvgui::Config, QML_HAS_ATTACHED_PROPERTIES)

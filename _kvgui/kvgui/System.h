#pragma once
// The application object: owns what lives as long as the application and hands it out.
#include <QGuiApplication>
#include <QSharedPointer>

namespace kvgui {

class Config;
class Connection;
class Storage;
namespace profiles {
class ProfileConfig;
}

/// The application's QGuiApplication. Other code reaches it by casting
/// QCoreApplication::instance() (a dynamic cast: it is null where the running application is
/// not a System). The members are released in the reverse order of their declaration, so the
/// connection's worker stops before the storage it feeds goes.
class System : public QGuiApplication {
    Q_OBJECT
public:
    System(int &argc, char **argv);
    ~System() override;

    QSharedPointer<Config> config() const { return m_config; }
    /// The profile of the loaded user project; null while none is loaded.
    QSharedPointer<profiles::ProfileConfig> currentProfile() const { return m_currentProfile; }
    QSharedPointer<Storage> storage() const { return m_storage; }

private:
    QSharedPointer<Config> m_config;
    QSharedPointer<profiles::ProfileConfig> m_currentProfile;
    QSharedPointer<Storage> m_storage;
    QSharedPointer<Connection> m_connection;
};

} // namespace kvgui

#pragma once
// The stand-in kv-server (tools/kvserver-sim) run as a child process on a loopback port that it
// picks itself, with its variable table, request record and control file in a temporary folder.
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace kvgui::test {

/// One request as the stand-in server decoded it.
struct RecordedRequest {
    QString message;          ///< the request text
    QStringList commandNames; ///< in request order
    QJsonArray commands;      ///< name and expressions (l-value, unescaped r-value)
    QString error;            ///< why the request could not be read, when it could not

    /// The expressions of the first command of that name, as "l-value" or "l-value=r-value".
    QStringList expressions(const QString &commandName) const;
};

class KvServerSim {
public:
    /// Starts the server with the table ({"variables": [...], "users": ..., "anonymous": ...})
    /// and further command-line options; fails the running test when it does not start.
    explicit KvServerSim(const QJsonObject &table, const QStringList &options = {});
    ~KvServerSim();

    KvServerSim(const KvServerSim &) = delete;
    KvServerSim &operator=(const KvServerSim &) = delete;

    bool isRunning() const { return !port_.isEmpty(); }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString port() const { return port_; }

    /// Every request recorded so far, in order.
    std::vector<RecordedRequest> requests() const;
    /// Replaces the settings that the server reads again for every request.
    void setControl(const QJsonObject &settings);

private:
    QTemporaryDir dir;
    QProcess process;
    QString port_;
};

/// A table entry: {"name": name, "type": type, "value": value} plus the extra keys.
QJsonObject variable(const QString &name, const QString &type, const QJsonValue &value,
                     const QJsonObject &extra = {});

} // namespace kvgui::test

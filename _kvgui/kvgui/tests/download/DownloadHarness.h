#pragma once
// What the download tests share: loopback HTTP peers started per test program, packages made
// with the zip tool and python's zipfile, folder snapshots and a record of signals in order.
#include "TestSupport.h"

#include "kvgui/Download/DownloadManager.h"

#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace kvgui::testing {

/// An HTTP server on 127.0.0.1 at a port of its own choice, stopped with the object.
class HttpPeer {
public:
    /// python3's http.server serving folder.
    static std::unique_ptr<HttpPeer> files(const QString &folder);
    /// The fault server of the fixtures, with its options (for example --tls CERT KEY).
    static std::unique_ptr<HttpPeer> faults(const QStringList &options = {});
    ~HttpPeer();

    QString url(const QString &path, const QString &scheme = QStringLiteral("http")) const;
    int port() const { return m_port; }

private:
    explicit HttpPeer(const QStringList &arguments);
    QProcess process;
    int m_port = 0;
};

/// A self-signed certificate for 127.0.0.1 in folder: cert.pem and key.pem.
bool makeCertificate(const QString &folder);

/// Runs a program to its end; whether it exited with 0.
bool runTool(const QString &program, const QStringList &arguments, const QString &workingDir = QString());
/// make_zip.py out args... (see common/tests/fixtures/make_zip.py).
bool makeZip(const QString &out, const QStringList &args);
/// The demonstration project's qml folder packed by the zip tool.
bool makeDemoPackage(const QString &out);

/// Every file below root (relative path -> content); folders as "name/" -> "".
QMap<QString, QByteArray> snapshot(const QString &root);

/// The signals of a download manager (and of the objects added to it) in the order they came,
/// each as "name" or "name(argument)".
class SignalRecord : public QObject {
public:
    explicit SignalRecord(DownloadManager &manager);
    void add(const QString &entry) { entries.append(entry); }
    QStringList entries;
    /// The position of the first entry equal to entry, or -1.
    int indexOf(const QString &entry) const { return entries.indexOf(entry); }
    /// Only the entries that start with prefix.
    QStringList only(const QString &prefix) const;
};

/// Long enough for any wait of these tests on a busy machine.
constexpr int patientMs = 120000;

/// The threads this process runs now.
int threadCount();

/// Quotes a path as the filesystem library writes it to a stream.
QString quotedPath(const QString &path);

} // namespace kvgui::testing

#pragma once
// An HTTP server on 127.0.0.1 for the tests of downloads: python3's own http.server serving
// the files of a folder, or the fault server of the foundation library's fixtures. The port is
// the one the server picked and printed ("Serving HTTP on 127.0.0.1 port <n>"); the server
// ends with the object.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kvgui::testing {

class HttpServer {
public:
    /// Serves the files below folder.
    static QStringList files(const QString &folder);
    /// The fault server (see its --help) with its options.
    static QStringList faults(const QStringList &options = {});

    /// Starts the server from argv (files() or faults()); fails the test when it does not
    /// report its port.
    explicit HttpServer(const QStringList &argv);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    bool isRunning() const { return port > 0; }
    QString url(const QString &path) const;
    /// How many requests for path the file server has logged so far.
    int requestsFor(const QString &path);

private:
    QProcess process;
    int port = 0;
    QByteArray requestLog;
};

/// Writes a ZIP archive at zipPath: each entry name taken from the file at its path (a path
/// ending in "/" makes a folder entry of that name).
bool makeZip(const QString &zipPath, const QList<QPair<QString, QString>> &entries);

} // namespace kvgui::testing

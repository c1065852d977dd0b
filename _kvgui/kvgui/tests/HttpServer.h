#pragma once
// An HTTP server on 127.0.0.1 for the tests that download: python3's http.server over a folder,
// or the project's HTTP fault server (common/tests/fixtures/http_fault_server.py) for stalls,
// errors and large bodies. Both bind a port that the system picks and print it; the server
// ends with the object.
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

namespace kvgui::testing {

class HttpServer {
public:
    /// Serves the files of folder.
    static QStringList files(const QString &folder)
    {
        return {"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, "0"};
    }
    static QStringList faults() { return {"-u", KVGUI_HTTP_FAULT_SERVER, "0"}; }

    explicit HttpServer(const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start("python3", arguments);
        const QRegularExpression serving("Serving HTTP on \\S+ port (\\d+)");
        QByteArray output;
        // No short deadline: on a busy machine python may take long to start.
        while (process.state() != QProcess::NotRunning && process.waitForReadyRead(60000)) {
            output += process.readAllStandardOutput();
            const QRegularExpressionMatch match = serving.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                boundPort = match.captured(1).toInt();
                return;
            }
        }
        qFatal("the HTTP server did not start: %s", output.constData());
    }
    ~HttpServer()
    {
        process.terminate();
        process.waitForFinished();
    }
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(boundPort).arg(path); }

private:
    QProcess process;
    int boundPort = 0;
};

} // namespace kvgui::testing

#include "HttpServer.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

namespace kvgui::testing {

namespace {

// Long enough for a busy machine to start python; the wait ends as soon as it reports.
constexpr int startSeconds = 60;

} // namespace

QStringList HttpServer::files(const QString &folder)
{
    // "-u" keeps python's output unbuffered, so the port line arrives while the server is still
    // running; port 0 lets the system pick a free port, which the constructor then reads back.
    return {"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, "0"};
}

QStringList HttpServer::faults(const QStringList &options)
{
    // The script path comes from the KVGUI_HTTP_FAULT_SERVER macro; the trailing "0" again asks
    // for a free port.
    return QStringList{"-u", QStringLiteral(KVGUI_HTTP_FAULT_SERVER)} + options + QStringList{"0"};
}

HttpServer::HttpServer(const QStringList &argv)
{
    process.start(QStringLiteral("python3"), argv);
    const QRegularExpression serving(QStringLiteral("Serving HTTP on \\S+ port (\\d+)"));
    QByteArray seen;
    QDeadlineTimer deadline(startSeconds * 1000);
    // Polls in 500 ms steps until the line shows, the deadline passes or python exits; seen keeps
    // all output so far, because the line may arrive in pieces.
    while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(500);
        seen += process.readAllStandardOutput();
        const QRegularExpressionMatch match = serving.match(QString::fromUtf8(seen));
        if (match.hasMatch()) {
            port = match.captured(1).toInt();
            return;
        }
    }
    // On this path port stays 0, so isRunning() reports false.
    qWarning("the HTTP server did not start: %s", seen.constData());
}

HttpServer::~HttpServer()
{
    // Waiting after the kill reaps the child before the QProcess goes.
    process.kill();
    process.waitForFinished();
}

QString HttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

int HttpServer::requestsFor(const QString &path)
{
    // Standard error is drained into requestLog on each call, so counts cover the server's whole
    // life; the trailing space means "/a" does not also count "GET /a.txt ".
    requestLog += process.readAllStandardError();
    return int(requestLog.count(QStringLiteral("\"GET %1 ").arg(path).toUtf8()));
}

bool makeZip(const QString &zipPath, const QList<QPair<QString, QString>> &entries)
{
    // The entries as python's zipfile writes them, deflated.
    QStringList args{"-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                     "    for name, path in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                     "        if name.endswith('/'):\n"
                     "            z.writestr(name, b'')\n"
                     "        else:\n"
                     "            z.write(path, name)\n",
                     zipPath};
    // Names and paths alternate after the zip path, matching sys.argv[2::2] and sys.argv[3::2] in
    // the script.
    for (const auto &[name, path] : entries)
        args << name << path;
    QProcess python;
    python.start(QStringLiteral("python3"), args);
    // Waits with no timeout; success needs a normal exit with code 0.
    return python.waitForFinished(-1) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

} // namespace kvgui::testing

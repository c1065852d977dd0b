/*
 * Provides helpers for download tests. HttpPeer runs a local python3 HTTP server as a child
 * process and reads its port from the server's startup line before url() can build addresses. The
 * destructor stops that process. runTool drives openssl, zip and a zip-building script, and
 * reports success only on a normal zero exit. snapshot captures a directory tree as a map from
 * path to content, and SignalRecord logs DownloadManager signals as text entries in the order they
 * arrive.
 */
#include "DownloadHarness.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace kvgui::testing {

HttpPeer::HttpPeer(const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Stderr is discarded so that only stdout is searched for the ready line.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("python3"), arguments);
    const QRegularExpression ready(QStringLiteral("Serving HTTP on \\S+ port (\\d+)"));
    QByteArray seen;
    // Readiness is the server's own line, however long a busy machine takes to print it.
    while (process.state() != QProcess::NotRunning && process.waitForReadyRead(patientMs)) {
        // Output is accumulated because the ready line may arrive split across several reads.
        seen += process.readAllStandardOutput();
        const QRegularExpressionMatch match = ready.match(QString::fromUtf8(seen));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return;
        }
    }
    // Reached when the server exits or stays silent for patientMs, which aborts the whole test
    // run.
    qFatal("HTTP peer did not start: %s", seen.constData());
}

HttpPeer::~HttpPeer()
{
    // The test waits for the server to stop so it does not outlive the test.
    process.terminate();
    process.waitForFinished(patientMs);
}

std::unique_ptr<HttpPeer> HttpPeer::files(const QString &folder)
{
    // -u keeps stdout unbuffered so the ready line is flushed at once, and the trailing port 0
    // lets the OS pick a free port.
    return std::unique_ptr<HttpPeer>(new HttpPeer({QStringLiteral("-u"), QStringLiteral("-m"),
                                                   QStringLiteral("http.server"), QStringLiteral("--bind"),
                                                   QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                                                   folder, QStringLiteral("0")}));
}

std::unique_ptr<HttpPeer> HttpPeer::faults(const QStringList &options)
{
    QStringList arguments{QStringLiteral("-u"), QStringLiteral(HTTP_FIXTURES "/http_fault_server.py")};
    // Fault options go between the script path and the final port argument.
    arguments << options << QStringLiteral("0");
    return std::unique_ptr<HttpPeer>(new HttpPeer(arguments));
}

QString HttpPeer::url(const QString &path, const QString &scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path);
}

bool runTool(const QString &program, const QStringList &arguments, const QString &workingDir)
{
    QProcess tool;
    tool.setWorkingDirectory(workingDir);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(program, arguments);
    // A timeout, crash or nonzero exit code all give false.
    return tool.waitForFinished(patientMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool makeCertificate(const QString &folder)
{
    return runTool(QStringLiteral("openssl"),
                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2",
                    "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"});
}

bool makeZip(const QString &out, const QStringList &args)
{
    return runTool(QStringLiteral("python3"), QStringList{QStringLiteral(HTTP_FIXTURES "/make_zip.py"), out} + args);
}

bool makeDemoPackage(const QString &out)
{
    // The old archive is removed first, otherwise zip would update it instead of building a fresh
    // one.
    QFile::remove(out);
    return runTool(QStringLiteral("zip"), {"-q", "-r", "-X", out, "."}, QStringLiteral(DEMO_QML_DIR));
}

QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = base.relativeFilePath(path);
        // Directories get a trailing slash and empty content, so empty directories are recorded
        // and cannot be mistaken for empty files.
        if (it.fileInfo().isDir())
            files.insert(relative + QLatin1Char('/'), QByteArray());
        else
            files.insert(relative, readFile(path));
    }
    return files;
}

SignalRecord::SignalRecord(DownloadManager &manager)
{
    using DM = DownloadManager;
    // The status is recorded as its integer value.
    connect(&manager, &DM::statusChanged, this, [this](DM::DownloadStatus s) { add(QStringLiteral("status(%1)").arg(int(s))); });
    connect(&manager, &DM::progressChanged, this, [this](double p) { add(QStringLiteral("progress(%1)").arg(p)); });
    connect(&manager, &DM::downloadingFinished, this, [this] { add(QStringLiteral("downloadingFinished")); });
    connect(&manager, &DM::deletePackageExtractor, this, [this] { add(QStringLiteral("deletePackageExtractor")); });
    connect(&manager, &DM::allFinished, this, [this] { add(QStringLiteral("allFinished")); });
    connect(&manager, &DM::tmpLocalPathChanged, this, [this](const QString &) { add(QStringLiteral("tmpLocalPathChanged")); });
    connect(&manager, &DM::tmpLocalFilePathChanged, this,
            [this](const QString &) { add(QStringLiteral("tmpLocalFilePathChanged")); });
}

QStringList SignalRecord::only(const QString &prefix) const
{
    QStringList found;
    for (const QString &entry : entries)
        if (entry.startsWith(prefix))
            found.append(entry);
    return found;
}

int threadCount()
{
    // This works only on Linux, where each thread appears as one entry under /proc/self/task.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

QString quotedPath(const QString &path)
{
    QString quoted = path;
    // "&" is doubled first so the "&" added before quotes is not doubled again. For example, a"b&c
    // becomes "a&"b&&c".
    quoted.replace(QLatin1Char('&'), QLatin1String("&&")).replace(QLatin1Char('"'), QLatin1String("&\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace kvgui::testing

/*
 * Runs a simulated kv-server script under Python 3 as a child process and gives tests its port,
 * its recorded requests and a way to change its behaviour. The constructor writes the table into a
 * temporary folder, starts the script on port 0 with paths for the table, record and control
 * files, and learns the chosen port from the script's first output line. An empty port means
 * startup failed, so isRunning() turns false. requests() parses the record file the server appends
 * to, and setControl() rewrites the control file.
 */
#include "KvServerSim.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace kvgui::test {

namespace {

bool writeJson(const QString &path, const QJsonObject &object)
{
    // QSaveFile writes to a temporary file and replaces the path only on commit(), so the server
    // never reads a half-written table or control file.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) >= 0 &&
           file.commit();
}

} // namespace

QStringList RecordedRequest::expressions(const QString &commandName) const
{
    QStringList result;
    for (const QJsonValue &command : commands) {
        if (command[QStringLiteral("name")].toString() != commandName)
            continue;
        for (const QJsonValue &expression : command[QStringLiteral("expressions")].toArray()) {
            QString text = expression[QStringLiteral("lvalue")].toString();
            // Tests for the key rather than the text, so an empty r-value gives "x=" while a
            // missing one gives "x".
            if (expression.toObject().contains(QStringLiteral("rvalue")))
                text += '=' + expression[QStringLiteral("rvalue")].toString();
            result << text;
        }
        // Only the first command with a matching name counts.
        break;
    }
    return result;
}

KvServerSim::KvServerSim(const QJsonObject &table, const QStringList &options)
{
    const QString tablePath = dir.filePath(QStringLiteral("table.json"));
    // Returning early leaves port_ empty, which isRunning() reports as a failed start.
    if (!dir.isValid() || !writeJson(tablePath, table)) {
        ADD_FAILURE() << "cannot write the stand-in server's table";
        return;
    }
    QStringList arguments{QStringLiteral(KVSERVER_SIM_PATH),
                          QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--table"), tablePath,
                          QStringLiteral("--record"), dir.filePath(QStringLiteral("record.jsonl")),
                          QStringLiteral("--control"), dir.filePath(QStringLiteral("control.json")),
                          QStringLiteral("--stdin-watch")};
    arguments << options;
    // Forwarding stderr keeps the script's messages in the test output, while stdout stays free
    // for the port line.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(PYTHON3_EXECUTABLE), arguments);
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << "the stand-in server does not start: " << process.errorString().toStdString();
        return;
    }
    // Waits until a whole line is available, giving up if nothing arrives for 10 s; an empty or
    // partial line then fails the prefix check below.
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    const QByteArray line = process.readLine().trimmed();
    if (!line.startsWith("port ")) {
        ADD_FAILURE() << "the stand-in server does not tell its port: " << line.toStdString();
        return;
    }
    // Drops the "port " prefix, for example "port 40123" becomes "40123".
    port_ = QString::fromLatin1(line.mid(5));
}

KvServerSim::~KvServerSim()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Closes the server's input first and waits up to 3 s for it to exit by itself; it is killed
    // only if it does not.
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

std::vector<RecordedRequest> KvServerSim::requests() const
{
    std::vector<RecordedRequest> result;
    QFile file(dir.filePath(QStringLiteral("record.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // An empty object also covers a blank line or text that does not parse.
        if (entry.isEmpty())
            continue; // a line still being written
        RecordedRequest request;
        request.message = entry[QStringLiteral("message")].toString();
        request.commands = entry[QStringLiteral("commands")].toArray();
        request.error = entry[QStringLiteral("error")].toString();
        for (const QJsonValue &command : request.commands)
            request.commandNames << command[QStringLiteral("name")].toString();
        result.push_back(std::move(request));
    }
    return result;
}

void KvServerSim::setControl(const QJsonObject &settings)
{
    if (!writeJson(dir.filePath(QStringLiteral("control.json")), settings))
        ADD_FAILURE() << "cannot write the stand-in server's control file";
}

QJsonObject variable(const QString &name, const QString &type, const QJsonValue &value,
                     const QJsonObject &extra)
{
    QJsonObject entry = extra;
    entry[QStringLiteral("name")] = name;
    entry[QStringLiteral("type")] = type;
    // An undefined value leaves out the "value" key, while a JSON null is kept. The name and type
    // set above replace any same keys in extra.
    if (!value.isUndefined())
        entry[QStringLiteral("value")] = value;
    return entry;
}

} // namespace kvgui::test

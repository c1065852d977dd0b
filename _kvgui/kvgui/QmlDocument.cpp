#include "kvgui/QmlDocument.h"

#include "common/Log.h"

#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlError>
#include <QQmlEngine>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kvgui::qmldoc {

namespace {

// Empty once the file's bytes are on disk, else why not. A file system that cannot sync
// (EINVAL) has nothing more to give.
QString syncToDisk(QFileDevice &file)
{
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0 && errno != EINVAL)
        return QString::fromLocal8Bit(std::strerror(errno));
#else
    Q_UNUSED(file);
#endif
    return QString();
}

// The engine's errors on one line: "line L, column C: what", the file named only when it is
// another one than the document (an error of a component that it uses).
QString describe(const QList<QQmlError> &errors, const QUrl &document)
{
    QStringList described;
    for (const QQmlError &error : errors) {
        QStringList where;
        if (error.url().isValid() && error.url() != document)
            where << (error.url().isLocalFile() ? error.url().toLocalFile() : error.url().toString());
        if (error.line() > 0)
            where << QStringLiteral("line %1").arg(error.line());
        if (error.column() > 0)
            where << QStringLiteral("column %1").arg(error.column());
        const QString what = error.description().simplified();
        described << (where.isEmpty() ? what : where.join(QStringLiteral(", ")) + QStringLiteral(": ") + what);
    }
    return described.isEmpty() ? QStringLiteral("the engine gave no reason") : described.join(QStringLiteral("; "));
}

} // namespace

QString literal(const QString &value)
{
    QString result;
    result.reserve(value.size() + 2);
    result += QLatin1Char('"');
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': result += QLatin1String("\\\\"); break;
        case '"': result += QLatin1String("\\\""); break;
        case '\n': result += QLatin1String("\\n"); break;
        case '\r': result += QLatin1String("\\r"); break;
        default: result += c; break;
        }
    }
    result += QLatin1Char('"');
    return result;
}

QString literal(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString literal(int value)
{
    return QString::number(value);
}

QString literal(uint value)
{
    return QString::number(value);
}

QString document(const char *rootType, std::initializer_list<Line> lines)
{
    QString text = QStringLiteral("import KvGUI\n\n") + QLatin1String(rootType) + QStringLiteral(" {\n");
    for (const Line &line : lines)
        text += QStringLiteral("  ") + QLatin1String(line.first) + QStringLiteral(": ") + line.second +
                QLatin1Char('\n');
    text += QStringLiteral("}\n");
    return text;
}

bool write(const QString &path, const QString &text)
{
    QSaveFile file(path);
    const auto failed = [&path](const QString &reason) {
        common::Log(common::LogLevel::Warning) << "can not write config file: " << path.toStdString() << " - "
                                               << reason.toStdString();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    // The profile holds a password-equivalent hash: nobody but the owner reads these files.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                             QFileDevice::WriteUser)) {
        common::Log(common::LogLevel::Warning) << "set file " << path.toStdString() << " permissions failed";
        file.cancelWriting();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // QSaveFile::commit() does not see a failure of the last flush of its buffer (a full disk
    // then leaves an empty file in place of the old one), nor one of its sync: both are checked
    // here, before the new file may replace the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(reason);
    }
    if (const QString reason = syncToDisk(file); !reason.isEmpty()) {
        file.cancelWriting();
        return failed(reason);
    }
    if (!file.commit())
        return failed(file.errorString());
    return true;
}

std::unique_ptr<QObject> createRoot(const QString &path, QString &errors)
{
    // The engine has no word of its own for this one (a save that never reached the disk).
    if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) {
        errors = QStringLiteral("the file is empty");
        return nullptr;
    }
    QQmlEngine engine;
    const QUrl url = QUrl::fromLocalFile(path);
    QQmlComponent component(&engine, url);
    std::unique_ptr<QObject> root(component.isError() ? nullptr : component.create());
    if (!root)
        errors = describe(component.errors(), url);
    return root;
}

} // namespace kvgui::qmldoc

#include "kvgui/QmlDocument.h"

#include "kvgui/SafeReplace.h"

#include "common/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlError>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QStringList>
#include <QUrl>

#include <boost/filesystem/operations.hpp>


namespace kvgui::qmldoc {

namespace {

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
    const auto failed = [&path](const QString &reason) {
        common::Log(common::LogLevel::Warning) << "can not write config file: " << path.toStdString() << " - "
                                               << reason.toStdString();
        return false;
    };
    // A link is written through, to the file it leads to.
    QFileInfo target(path);
    for (int depth = 0; depth < 40 && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    const QString temporary = QString::fromStdString(
        safereplace::ownedPath(target.filePath().toStdString(), safereplace::purposeSave).string());
    // What an earlier write left goes first (a link itself, never what it leads to), so that
    // the new file is made, never opened.
    QFile::remove(temporary);
    QFile file(temporary);
    auto discard = qScopeGuard([&file] {
        file.close();
        file.remove();
    });
    // Unbuffered: the write that meets a full disk says so.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return failed(file.errorString());
    // The profile holds a password-equivalent hash: nobody but the owner reads these files.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                             QFileDevice::WriteUser)) {
        common::Log(common::LogLevel::Warning) << "set file " << path.toStdString() << " permissions failed";
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            return failed(file.errorString());
        written += count;
    }
    if (const boost::system::error_code synced = safereplace::syncFile(file.handle()))
        return failed(QString::fromStdString(synced.message()));
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failed(file.errorString());
    boost::system::error_code renamed;
    boost::filesystem::rename(temporary.toStdString(), target.filePath().toStdString(), renamed);
    if (renamed)
        return failed(QString::fromStdString(renamed.message()));
    discard.dismiss();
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

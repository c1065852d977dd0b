#include "kvgui/QmlDocument.h"

#include "common/Log.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSaveFile>
#include <QUrl>

namespace kvgui::qmldoc {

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
    if (!file.open(QIODevice::WriteOnly)) {
        common::Log(common::LogLevel::Warning) << "can not write config file: " << path.toStdString();
        return false;
    }
    // The profile holds a password-equivalent hash: nobody but the owner reads these files.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                             QFileDevice::WriteUser)) {
        common::Log(common::LogLevel::Warning) << "set file " << path.toStdString() << " permissions failed";
        file.cancelWriting();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        common::Log(common::LogLevel::Warning) << "can not write config file: " << path.toStdString() << " - "
                                               << file.errorString().toStdString();
        return false;
    }
    return true;
}

std::unique_ptr<QObject> createRoot(const QString &path, QString &errors)
{
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl::fromLocalFile(path));
    if (component.isError()) {
        errors = component.errorString();
        return nullptr;
    }
    std::unique_ptr<QObject> root(component.create());
    if (!root)
        errors = component.errorString();
    return root;
}

} // namespace kvgui::qmldoc

#pragma once
// The configuration and the profiles are kept as QML documents ("import KvGUI", then one root
// object with one "key: value" line per setting) that the QML engine reads back. These helpers
// write such a document safely and instantiate one.
#include <QObject>
#include <QString>

#include <initializer_list>
#include <memory>
#include <utility>

namespace kvgui::qmldoc {

/// One "key: value" line; the value is already in QML form (see literal()).
using Line = std::pair<const char *, QString>;

/// A QML string literal of value that reads back unchanged: backslashes and double quotes are
/// escaped, line feeds and carriage returns written as \n and \r.
QString literal(const QString &value);
QString literal(bool value);
QString literal(int value);
QString literal(uint value);

/// The whole document: "import KvGUI", an empty line, "<rootType> {", the lines, "}".
QString document(const char *rootType, std::initializer_list<Line> lines);

/// Replaces the file at path atomically by text, readable and writable by its owner only.
/// A failure is logged as a warning naming the path and gives false; the old file then stays.
/// The new file is written beside the old one under its owned "save" name (SafeReplace.h) and
/// renamed over it once its bytes are on disk.
bool write(const QString &path, const QString &text);

/// The root object of the QML document at path, or null with why in errors: the engine's
/// errors on one line, each with its line and column.
std::unique_ptr<QObject> createRoot(const QString &path, QString &errors);

/// The root object of the document when it is a T; otherwise null, errors telling why.
template <typename T>
std::unique_ptr<T> create(const QString &path, QString &errors)
{
    std::unique_ptr<QObject> root = createRoot(path, errors);
    if (auto *object = qobject_cast<T *>(root.get())) {
        root.release();
        return std::unique_ptr<T>(object);
    }
    if (root)
        errors = QStringLiteral("the root object is a %1, not a %2")
                     .arg(QLatin1String(root->metaObject()->className()),
                          QLatin1String(T::staticMetaObject.className()));
    return nullptr;
}

} // namespace kvgui::qmldoc

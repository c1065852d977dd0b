/*
 * Finds a translation file the way QTranslator's language-and-folder load does, reads it with a
 * size bound, has TranslationFileCheck judge and prepare the bytes, and loads QTranslator from
 * those bytes in memory. loadChecked() runs findFile() and then checkFile(). Only a successful
 * load stores the bytes in m_bytes. Any refusal after a file was found is recorded in m_problem.
 */
#include "kvgui/Lang/CheckedTranslator.h"

#include "kvgui/Lang/TranslationFileCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kvgui::lang {

CheckedTranslator::CheckedTranslator(QObject *parent)
    : QTranslator(parent)
{
}

CheckedTranslator::~CheckedTranslator() = default;

QString CheckedTranslator::findFile(const QString &language, const QString &folder)
{
    // The folder is put before the name only when language is a relative path and a folder is
    // given.
    const QString prefix = QFileInfo(language).isRelative() && !folder.isEmpty() ? folder + QLatin1Char('/') : QString();
    for (QString name = language; !name.isEmpty();) {
        for (const QString &candidate : {prefix + name + QLatin1String(".qm"), prefix + name}) {
            const QFileInfo file(candidate);
            if (file.isFile() && file.isReadable())
                return candidate;
        }
        // Each pass drops the last '_' or '.' part, e.g. "pl_PL.utf8" gives "pl_PL", then "pl",
        // then "" and the loop ends; a separator at index 0 also empties the name.
        const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('_')), name.lastIndexOf(QLatin1Char('.')));
        name.truncate(cut > 0 ? cut : 0);
    }
    return QString();
}

QString CheckedTranslator::checkFile(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("can not be read: ") + file.errorString();
    // One byte more than the bound tells a file that is larger.
    QByteArray read = file.read(std::min<qint64>(file.size(), TranslationFileCheck::maxFileSize) + 1);
    // A failure during the read itself, after the open succeeded.
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("can not be read: ") + file.errorString();
    // The bytes kept afterwards are the ones that makeReadable() was given.
    const QString problem = TranslationFileCheck::makeReadable(read);
    if (bytes)
        *bytes = std::move(read);
    return problem;
}

bool CheckedTranslator::loadChecked(const QString &language, const QString &folder)
{
    m_problem.clear();
    const QString path = findFile(language, folder);
    if (path.isEmpty())
        return false;
    QByteArray bytes;
    QString problem = checkFile(path, &bytes);
    if (problem.isEmpty()) {
        // QTranslator keeps reading these bytes: they are held (moved, not copied) until the
        // next load or the end.
        if (load(reinterpret_cast<const uchar *>(bytes.constData()), int(bytes.size()), folder)) {
            // The bytes are assigned only after load() accepted them, so a refused file never
            // replaces the buffer already held.
            m_bytes = std::move(bytes);
            return true;
        }
        problem = QStringLiteral("not read by QTranslator");
    }
    // The path is shown with the platform's separators.
    m_problem = QDir::toNativeSeparators(path) + QLatin1String(": ") + problem;
    return false;
}

} // namespace kvgui::lang

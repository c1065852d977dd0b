/*
 * Each name is derived from the held locale at every read. The default constructor takes QLocale()
 * as it is at construction.
 */
#include "kvgui/Lang/LangInfo.h"

namespace kvgui::lang {

LangInfo::LangInfo(QObject *parent)
    : LangInfo(QLocale(), parent)
{
}

LangInfo::LangInfo(const QLocale &locale, QObject *parent)
    : QObject(parent)
    , m_locale(locale)
{
}

LangInfo::~LangInfo() = default;

QString LangInfo::tag() const
{
    return m_locale.bcp47Name();
}

QString LangInfo::nativeName() const
{
    return m_locale.nativeLanguageName();
}

QString LangInfo::englishName() const
{
    // Only the language enum is used, so the territory and script do not change this name.
    return QLocale::languageToString(m_locale.language());
}

QString LangInfo::localeName() const
{
    return m_locale.name();
}

} // namespace kvgui::lang

#pragma once
// One language that the application can show: a locale and the names QML shows for it.
#include <QList>
#include <QLocale>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace kvgui::lang {

/// A read-only record of one locale; two are equal when their locales are.
class LangInfo : public QObject {
    Q_OBJECT
    /// The locale's BCP 47 name, also the base name of its translation file ("pl").
    Q_PROPERTY(QString tag READ tag CONSTANT FINAL)
    /// The language's own name ("polski").
    Q_PROPERTY(QString nativeName READ nativeName CONSTANT FINAL)
    /// The language's English name ("Polish").
    Q_PROPERTY(QString englishName READ englishName CONSTANT FINAL)
    /// Language and territory ("pl_PL").
    Q_PROPERTY(QString localeName READ localeName CONSTANT FINAL)

public:
    /// The default locale.
    explicit LangInfo(QObject *parent = nullptr);
    explicit LangInfo(const QLocale &locale, QObject *parent = nullptr);
    ~LangInfo() override;

    QString tag() const;
    QString nativeName() const;
    QString englishName() const;
    QString localeName() const;
    const QLocale &locale() const { return m_locale; }

    bool operator==(const LangInfo &other) const { return m_locale == other.m_locale; }
    bool operator!=(const LangInfo &other) const { return !(*this == other); }

private:
    const QLocale m_locale;
};

using LangInfoPtr = QSharedPointer<LangInfo>;
using LangInfos = QList<LangInfoPtr>;
/// A list handed over whole, from the language manager to its model.
using LangInfosPtr = QSharedPointer<LangInfos>;

} // namespace kvgui::lang

Q_DECLARE_METATYPE(kvgui::lang::LangInfosPtr)

#pragma once
// The application's translators: only translation files that pass TranslationFileCheck are read.
#include <QByteArray>
#include <QString>
#include <QTranslator>

namespace kvgui::lang {

/// A QTranslator that reads its file itself. It finds the file as QTranslator::load(language,
/// folder) does, reads it whole, checks it, takes its contexts table out (see
/// TranslationFileCheck::makeReadable) and hands those very bytes to QTranslator from memory,
/// which keeps reading them for as long as it lives: what was checked is what is read,
/// whatever happens to the file afterwards.
class CheckedTranslator : public QTranslator {
    Q_OBJECT
public:
    explicit CheckedTranslator(QObject *parent = nullptr);
    ~CheckedTranslator() override;

    /// Loads the translation of language from folder. False when no file is found, or the one
    /// found does not pass the check or does not load; problem() then names it and says why.
    bool loadChecked(const QString &language, const QString &folder);
    /// Why the last loadChecked() refused the file it found ("<file>: <what is wrong>"); empty
    /// when it found none or loaded it.
    QString problem() const { return m_problem; }

    /// The file that QTranslator::load(language, folder) opens: the first readable file of
    /// "<language>.qm", "<language>", then the same for the language cut at its last '_' or
    /// '.', and so on; an empty text when there is none.
    static QString findFile(const QString &language, const QString &folder);
    /// What is wrong with the translation file at path (TranslationFileCheck::makeReadable, or
    /// why it cannot be read), an empty text when it is sound; bytes receives what QTranslator
    /// is to read of it.
    static QString checkFile(const QString &path, QByteArray *bytes = nullptr);

private:
    QByteArray m_bytes;
    QString m_problem;
};

} // namespace kvgui::lang

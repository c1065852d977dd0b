// libFuzzer target: the translation file check together with Qt's reader. Whatever the check
// passes is loaded by QTranslator and looked up, as makeReadable() leaves it (a contexts table
// closed), and nothing of that may read outside the file.
//
// Qt is not built with the sanitizers, so an over-read of its own has to fault by itself: the
// bytes are copied into read-only memory that ends where an inaccessible page begins (and
// begins after one), and QTranslator reads them from there (load(const uchar *, int)), as the
// application loads its checked translations.
//
// The texts looked up are those of the seed files and those that the input's own messages and
// contexts name, in every plural form, so that lookups reach the records.
//
// With TRANSLATIONFILE_FUZZER_UNCHECKED set, every input is loaded and only the seeds' texts are
// looked up: that shows what the check keeps away (an over-read is found within seconds).
#include "kvgui/Lang/TranslationFileCheck.h"
#include "kvgui/tests/GuardedCopy.h"

#include <QByteArray>
#include <QList>
#include <QTranslator>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using kvgui::lang::TranslationFileCheck;
using kvgui::testing::GuardedCopy;

namespace {

struct Text {
    QByteArray context;
    QByteArray source;
    QByteArray comment;
};

// The texts of the seeds' sources (seed-sources/*.ts).
QList<Text> seedTexts()
{
    return {
        {"main", "Temperature", ""},
        {"main", "Counter", ""},
        {"main", "Set point", ""},
        {"main", "Open", "verb"},
        {"main", "Open", "adjective"},
        {"main", "%n file(s)", ""},
        {"Settings", "Open", ""},
        {"C", "Temperature", ""},
        {"Page1", "Open", ""},
        {"Plant", "Counter", ""},
        {"", "Set point", ""},
        {"Missing", "Temperature", ""},
        {"", "greeting.hello", ""},
        {"", "files.count", ""},
        {"LanguageSettingsWizardPage", "Language Selection", ""},
        {"ProfilesManagementWizardPage", "Profiles", ""},
    };
}

// What the input's messages and contexts name; the check has passed it, so its records lie
// inside their sections.
void addInputTexts(const uchar *file, qsizetype size, QList<Text> &texts)
{
    constexpr int maxTexts = 64;
    const QList<Text> seeds = texts;
    for (qsizetype at = TranslationFileCheck::magicSize; at < size;) {
        const uchar tag = file[at];
        const qsizetype length = qFromBigEndian<quint32>(file + at + 1);
        const uchar *section = file + at + 5;
        at += 5 + length;
        if (tag == TranslationFileCheck::SectionMessages) {
            Text text;
            for (qsizetype record = 0; record < length && texts.size() < maxTexts;) {
                const uchar recordTag = section[record++];
                if (recordTag == TranslationFileCheck::RecordEnd) {
                    texts.append(text);
                    text = Text();
                    continue;
                }
                const quint32 recordLength = qFromBigEndian<quint32>(section + record);
                record += 4;
                if (recordTag == TranslationFileCheck::RecordTranslation) {
                    if (recordLength != TranslationFileCheck::nullTranslation)
                        record += recordLength;
                    continue;
                }
                const QByteArray bytes(reinterpret_cast<const char *>(section + record), qsizetype(recordLength));
                record += recordLength;
                if (recordTag == TranslationFileCheck::RecordSourceText)
                    text.source = bytes;
                else if (recordTag == TranslationFileCheck::RecordComment)
                    text.comment = bytes;
                else if (recordTag == TranslationFileCheck::RecordContext)
                    text.context = bytes;
            }
        } else if (tag == TranslationFileCheck::SectionContexts) {
            // Every name of the pool, under every source text of the seeds.
            const qsizetype pool = 2 + 2 * qsizetype(qFromBigEndian<quint16>(section));
            for (qsizetype name = pool; name < length && texts.size() < maxTexts;) {
                const uchar nameLength = section[name];
                if (nameLength != 0 && name + 1 + nameLength <= length) {
                    const QByteArray context(reinterpret_cast<const char *>(section + name + 1), nameLength);
                    for (const Text &seed : seeds)
                        texts.append({context, seed.source, seed.comment});
                }
                name += 1 + nameLength;
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool unchecked = qEnvironmentVariableIsSet("TRANSLATIONFILE_FUZZER_UNCHECKED");
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!unchecked && !TranslationFileCheck::makeReadable(bytes).isEmpty())
        return 0;
    if (bytes.isEmpty())
        return 0;
    const GuardedCopy copy(bytes);
    QTranslator translator;
    if (!translator.load(copy.data(), int(copy.size())))
        return 0;
    QList<Text> texts = seedTexts();
    if (!unchecked)
        addInputTexts(copy.data(), copy.size(), texts);
    for (const Text &text : texts) {
        for (const int n : {-1, 0, 1, 2, 3, 5, 11, 12, 22, 25, 101, 111, 1001, 1000000})
            translator.translate(text.context.constData(), text.source.constData(), text.comment.constData(), n);
        translator.translate(text.context.constData(), text.source.constData(), nullptr);
    }
    return 0;
}

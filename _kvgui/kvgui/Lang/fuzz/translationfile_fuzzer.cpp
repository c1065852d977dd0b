// libFuzzer target: the translation file check together with Qt's reader. Whatever the check
// passes is loaded by QTranslator and looked up, and nothing of that may read outside the file.
//
// Qt is not built with the sanitizers, so an over-read of its own has to fault by itself: the
// input is copied into read-only memory that ends where an inaccessible page begins (and
// begins after one), and QTranslator reads it from there (load(const uchar *, int)), as the
// application loads its checked translations.
//
// The texts looked up are those of the seed files and those that the input's own messages and
// contexts name, in every plural form, so that lookups reach the records.
//
// With TRANSLATIONFILE_FUZZER_UNCHECKED set, every input is loaded and only the seeds' texts are
// looked up: that shows what the check keeps away (an over-read is found within seconds).
#include "kvgui/Lang/TranslationFileCheck.h"

#include <QByteArray>
#include <QList>
#include <QTranslator>
#include <QtEndian>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using kvgui::lang::TranslationFileCheck;

namespace {

// The input in [guard page][... input][guard page], read-only.
class GuardedCopy {
public:
    GuardedCopy(const uint8_t *data, size_t size)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (size + page - 1) / page;
        length = (dataPages + 2) * page;
        void *mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            std::abort();
        base = static_cast<uchar *>(mapped);
        const size_t end = (dataPages + 1) * page;
        begin = base + end - size;
        std::memcpy(begin, data, size);
        if (mprotect(base, page, PROT_NONE) != 0 || mprotect(base + page, end - page, PROT_READ) != 0 ||
            mprotect(base + end, page, PROT_NONE) != 0)
            std::abort();
    }
    ~GuardedCopy() { munmap(base, length); }
    GuardedCopy(const GuardedCopy &) = delete;
    GuardedCopy &operator=(const GuardedCopy &) = delete;

    const uchar *data() const { return begin; }

private:
    uchar *base = nullptr;
    uchar *begin = nullptr;
    size_t length = 0;
};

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
    if (!unchecked && !TranslationFileCheck::problem(QByteArrayView(data, qsizetype(size))).isEmpty())
        return 0;
    if (size == 0)
        return 0;
    const GuardedCopy copy(data, size);
    QTranslator translator;
    if (!translator.load(copy.data(), int(size)))
        return 0;
    QList<Text> texts = seedTexts();
    if (!unchecked)
        addInputTexts(copy.data(), qsizetype(size), texts);
    for (const Text &text : texts) {
        for (const int n : {-1, 0, 1, 2, 3, 5, 11, 12, 22, 25, 101, 111, 1001, 1000000})
            translator.translate(text.context.constData(), text.source.constData(), text.comment.constData(), n);
        translator.translate(text.context.constData(), text.source.constData(), nullptr);
    }
    return 0;
}

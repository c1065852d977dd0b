#include "kvgui/Lang/TranslationFileCheck.h"

#include <QtEndian>

#include <cstring>
#include <utility>
#include <vector>

namespace kvgui::lang {

const uchar TranslationFileCheck::magic[magicSize] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                                                      0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};

namespace {

using Check = TranslationFileCheck;

// The data of one section, with where it lies in the file (for the texts of problems).
struct Span {
    const uchar *data = nullptr;
    qsizetype size = 0;
    qsizetype offset = 0;

    bool present() const { return data != nullptr; }
    quint16 u16(qsizetype at) const { return qFromBigEndian<quint16>(data + at); }
    quint32 u32(qsizetype at) const { return qFromBigEndian<quint32>(data + at); }
    QString problem(const char *what, qsizetype at) const
    {
        return QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(offset + at);
    }
};

QString hex(uchar byte)
{
    return QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

// The lookup reads the table size and the chain offsets, divides by the size, and walks a chain
// of length-prefixed names until a length 0. lrelease writes the pool from an even offset and
// pads each chain with zeros only up to the next even offset, so a chain whose names come out
// even has no zero of its own and runs on into the next one; the last such ends with the
// section. That end, at an even offset of the pool, is lrelease's; any other is damage.
QString checkContexts(const Span &contexts)
{
    if (contexts.size < 2)
        return contexts.problem("contexts table cut short", 0);
    const qsizetype tableSize = contexts.u16(0);
    if (tableSize == 0)
        return contexts.problem("empty contexts table", 0);
    const qsizetype pool = 2 + 2 * tableSize;
    if (pool > contexts.size)
        return contexts.problem("contexts table cut short", contexts.size);
    const bool lreleasesOpenEnd = (contexts.size - pool) % 2 == 0;
    // Positions known to begin a sound rest of a chain: chains may share their ends, and each
    // position is walked once. A position is marked as the walk passes it: a chain that runs
    // past the section refuses the whole file, so a mark is never relied on unless its chain
    // ended well, and one bit per byte of the section is all the memory the walk takes.
    std::vector<bool> sound(size_t(contexts.size), false);
    for (qsizetype entry = 0; entry < tableSize; ++entry) {
        const qsizetype chain = contexts.u16(2 + 2 * entry);
        if (chain == 0)
            continue;
        for (qsizetype at = pool + 2 * chain;; at += 1 + contexts.data[at]) {
            if (at == contexts.size && at != pool + 2 * chain && lreleasesOpenEnd)
                break;
            if (at >= contexts.size || (contexts.data[at] != 0 && contexts.data[at] >= contexts.size - at))
                return contexts.problem("context chain running past its section, of the entry", 2 + 2 * entry);
            if (sound[size_t(at)])
                break;
            sound[size_t(at)] = true;
            if (contexts.data[at] == 0)
                break;
        }
    }
    return {};
}

// Every message, record by record; starts receives a mark at the offset of each message (one
// bit per byte of the section: bounded by the file, however many messages it holds).
QString checkMessages(const Span &messages, std::vector<bool> &starts)
{
    starts.assign(size_t(messages.size), false);
    qsizetype message = 0;
    bool inMessage = false;
    qsizetype at = 0;
    while (at < messages.size) {
        const qsizetype record = at;
        if (!inMessage) {
            starts[size_t(record)] = true;
            message = record;
        }
        inMessage = true;
        const uchar tag = messages.data[at++];
        switch (tag) {
        case Check::RecordEnd:
            inMessage = false;
            break;
        case Check::RecordTranslation:
        case Check::RecordSourceText:
        case Check::RecordContext:
        case Check::RecordComment: {
            if (messages.size - at < 4)
                return messages.problem("record cut short", record);
            const quint32 length = messages.u32(at);
            at += 4;
            // lrelease writes a plural form that has no translation as a null text: a length of
            // all ones and no data.
            if (tag == Check::RecordTranslation && length == Check::nullTranslation)
                break;
            if (length > quint64(messages.size - at))
                return messages.problem("record running past the messages", record);
            if (tag == Check::RecordTranslation && length % 2 != 0)
                return messages.problem("translation of an odd length", record);
            at += qsizetype(length);
            break;
        }
        default:
            return messages.problem(qPrintable(QStringLiteral("unknown record %1").arg(hex(tag))), record);
        }
    }
    // The lookup reads up to a record End; a comment's empty text reads the byte after it.
    if (inMessage)
        return messages.problem("message without its end", message);
    return {};
}

// The lookup's binary search and its walk over equal hashes read whole entries; each entry's
// offset is where it begins to read records.
QString checkHashes(const Span &hashes, const std::vector<bool> &messageStarts)
{
    if (hashes.size % 8 != 0)
        return hashes.problem("hash table of no whole number of entries", 0);
    for (qsizetype entry = 0; entry < hashes.size; entry += 8) {
        const quint32 offset = hashes.u32(entry + 4);
        if (offset >= messageStarts.size() || !messageStarts[offset])
            return hashes.problem("hash entry pointing to no message", entry);
    }
    return {};
}

// The rules' interpreter reads an operator and its operands, then a separator unless the
// rules end there, and after a separator the next expression.
QString checkNumerusRules(const Span &rules)
{
    qsizetype at = 0;
    for (;;) {
        if (at >= rules.size)
            return rules.problem("plural rules cut short", at);
        const uchar rule = rules.data[at];
        const int comparison = rule & Check::RuleComparisonMask;
        if ((rule & 0x80) != 0 || comparison < Check::RuleEqual || comparison > Check::RuleBetween)
            return rules.problem(qPrintable(QStringLiteral("unknown plural rule %1").arg(hex(rule))), at);
        const qsizetype operands = comparison == Check::RuleBetween ? 2 : 1;
        if (rules.size - at - 1 < operands)
            return rules.problem("plural rules cut short", at);
        at += 1 + operands;
        if (at == rules.size)
            return {};
        const uchar separator = rules.data[at];
        if (separator != Check::RuleAnd && separator != Check::RuleOr && separator != Check::RuleNew)
            return rules.problem(qPrintable(QStringLiteral("unknown plural rule separator %1").arg(hex(separator))),
                                 at);
        ++at;
    }
}

// What the check found, and where the contexts section of a sound file lies.
struct Inspection {
    Inspection(QString problem = QString()) : problem(std::move(problem)) {}
    QString problem;
    qsizetype contextsAt = -1;  ///< the section's tag
    qsizetype contextsSize = 0; ///< its header and data
};

Inspection inspect(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("empty file");
    if (bytes.size() < Check::magicSize || std::memcmp(bytes.data(), Check::magic, Check::magicSize) != 0)
        return QStringLiteral("no translation file (no magic)");
    if (bytes.size() > Check::maxFileSize)
        return QStringLiteral("larger than %1 bytes").arg(Check::maxFileSize);

    const Span file{reinterpret_cast<const uchar *>(bytes.data()), bytes.size(), 0};
    Span contexts, hashes, messages, rules, dependencies, language;
    for (qsizetype at = Check::magicSize; at < file.size;) {
        if (file.size - at < 5)
            return file.problem("section header cut short", at);
        const uchar tag = file.data[at];
        Span *section = nullptr;
        switch (tag) {
        case Check::SectionContexts:
            section = &contexts;
            break;
        case Check::SectionHashes:
            section = &hashes;
            break;
        case Check::SectionMessages:
            section = &messages;
            break;
        case Check::SectionNumerusRules:
            section = &rules;
            break;
        case Check::SectionDependencies:
            section = &dependencies;
            break;
        case Check::SectionLanguage:
            section = &language;
            break;
        default:
            return file.problem(qPrintable(QStringLiteral("unknown section %1").arg(hex(tag))), at);
        }
        const quint32 length = file.u32(at + 1);
        if (length == 0)
            return file.problem(qPrintable(QStringLiteral("empty section %1").arg(hex(tag))), at);
        if (length > quint64(file.size - at - 5))
            return file.problem(qPrintable(QStringLiteral("section %1 running past the end").arg(hex(tag))), at);
        if (section->present())
            return file.problem(qPrintable(QStringLiteral("second section %1").arg(hex(tag))), at);
        *section = Span{file.data + at + 5, qsizetype(length), at + 5};
        at += 5 + qsizetype(length);
    }

    if (dependencies.present())
        return dependencies.problem("dependencies on other translation files", 0);
    Inspection found;
    std::vector<bool> messageStarts;
    if (contexts.present())
        found.problem = checkContexts(contexts);
    if (found.problem.isEmpty() && messages.present())
        found.problem = checkMessages(messages, messageStarts);
    if (found.problem.isEmpty() && hashes.present())
        found.problem = checkHashes(hashes, messageStarts);
    if (found.problem.isEmpty() && rules.present())
        found.problem = checkNumerusRules(rules);
    if (found.problem.isEmpty() && contexts.present()) {
        found.contextsAt = contexts.offset - 5;
        found.contextsSize = 5 + contexts.size;
    }
    return found;
}

} // namespace

QString TranslationFileCheck::problem(QByteArrayView bytes)
{
    return inspect(bytes).problem;
}

QString TranslationFileCheck::makeReadable(QByteArray &bytes)
{
    const Inspection found = inspect(bytes);
    // Nothing points into or behind a section: the sections are found one after the other, and
    // every offset in them is relative to the section itself.
    if (found.contextsAt >= 0)
        bytes.remove(found.contextsAt, found.contextsSize);
    return found.problem;
}

} // namespace kvgui::lang

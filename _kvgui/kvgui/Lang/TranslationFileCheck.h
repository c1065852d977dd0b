#pragma once
// The check of a Qt translation file (a .qm file, as lrelease writes it) before QTranslator
// reads it.
//
// QTranslator trusts what it reads. When it loads a file, Qt 6.4 sees only that each section
// lies inside the file; its lookup then follows the offsets of the hash table, the lengths of
// the records inside the messages, the chains of the contexts table and the byte code of the
// plural rules without any bound. A file with one length changed therefore loads "fine", and
// the first translate() reads far past its end. This check follows every offset and length
// that the lookup can follow, so that a file it passes can be read however the lookup goes.
// It is strict: a file passes only when it is made of nothing but what the lookup knows.
//
// The format (every number big-endian):
//
//   magic                      16 bytes
//   sections, one after another up to the end of the file, each at most once:
//     tag (1 byte), length (4 bytes, more than 0), that many bytes of data
//
//   Contexts       u16 table size n (at least 1), n u16 chain offsets (0: no chain), then a
//                  pool; the chain of offset o begins at 2 + 2n + 2o and is a run of
//                  (u8 length, that many bytes) ended by a length 0. lrelease -compress pads
//                  chains with zeros only up to an even offset: a chain whose names come out
//                  even runs on into the next, and the last such ends with the section, where
//                  the lookup of a context that is not there reads on past it. An empty
//                  context's name (length 0) ends its chain, and names are cut at 255 bytes,
//                  so the lookup misses what lrelease put in those contexts (with -idbased,
//                  every message).
//   Hashes         8-byte entries: u32 hash, u32 offset of a message in Messages
//   Messages       messages one after another; a message is a run of records ended by
//                  RecordEnd: RecordTranslation (u32 even length, that many bytes of UTF-16;
//                  nullTranslation and no data for a plural form without a translation),
//                  RecordSourceText, RecordContext, RecordComment (u32 length, that many bytes).
//                  The lookup reads the byte after a comment's length even when the length
//                  is 0: the record End that follows it.
//   NumerusRules   rules separated by RuleNew; a rule is expressions joined by RuleAnd and
//                  RuleOr; an expression is an operator byte (a comparison in its low three
//                  bits, the flags RuleNot, RuleMod10, RuleMod100, RuleLead1000 above them) and
//                  one operand, two for RuleBetween
//   Dependencies   other translation files, which QTranslator would open by itself unchecked:
//                  refused
//   Language       the language's name in UTF-8
//
// QTranslator reads what makeReadable() leaves: the file without its contexts table. Every
// message that lrelease writes carries its context, which the lookup compares, so the table only
// ever turned lookups away early: without it, no lookup reads a chain, and every message is
// found as in the file lrelease writes without -compress.
//
// Pure: bytes in, a verdict (and the bytes to read) out; it logs nothing and touches no file. Its memory is a bit per
// byte of a section, whatever the number of messages or names in it.
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace kvgui::lang {

class TranslationFileCheck {
public:
    enum Section : quint8 {
        SectionContexts = 0x2f,
        SectionHashes = 0x42,
        SectionMessages = 0x69,
        SectionNumerusRules = 0x88,
        SectionDependencies = 0x96,
        SectionLanguage = 0xa7,
    };
    enum Record : quint8 {
        RecordEnd = 1,
        RecordTranslation = 3,
        RecordSourceText = 6,
        RecordContext = 7,
        RecordComment = 8,
    };
    enum Rule : quint8 {
        RuleEqual = 0x01,
        RuleLess = 0x02,
        RuleLessOrEqual = 0x03,
        RuleBetween = 0x04,
        RuleComparisonMask = 0x07,
        RuleNot = 0x08,
        RuleMod10 = 0x10,
        RuleMod100 = 0x20,
        RuleLead1000 = 0x40,
        RuleAnd = 0xfd,
        RuleOr = 0xfe,
        RuleNew = 0xff,
    };

    /// The length of a translation that is a null text (no data follow).
    static constexpr quint32 nullTranslation = 0xffffffff;
    static constexpr qsizetype magicSize = 16;
    static const uchar magic[magicSize];
    /// Larger files are refused: the application reads a translation whole into memory, and
    /// no language package may be larger.
    static constexpr qsizetype maxFileSize = qsizetype(64) << 20;

    /// What makes bytes no sound translation file, in a few words with the byte offset where
    /// it was found; an empty text when they are one. Bytes that QTranslator is to read go
    /// through makeReadable().
    static QString problem(QByteArrayView bytes);
    /// problem(bytes); when they are sound, bytes are left as QTranslator is to read them: the
    /// contexts table taken out.
    static QString makeReadable(QByteArray &bytes);
};

} // namespace kvgui::lang

#pragma once
// Translation files for the tests of the check in front of QTranslator: a real one, byte for
// byte as lrelease writes it, and damaged forms of it.
#include <QByteArray>
#include <QList>

namespace kvgui::testing {

/// lrelease's output of tests/fixtures/lang/pl_PL.ts (context "main": "Counter" and
/// "Temperature"); translationfilecheck_test compares it with the build's. Its layout, by byte:
///   0 magic; 16 Language "pl_PL"; 26 Hashes, entries at 31 and 39 (offsets 0 and 46);
///   47 Messages, data 52..179: "Counter" at 52 (translation, comment, source text at 76,
///   context at 88, end at 97) and "Temperature" at 98 (translation, comment at 149, source
///   text at 154, context at 170, end at 179); 180 NumerusRules, data 185..194.
inline QByteArray goldenTranslation()
{
    return QByteArray::fromHex("3cb86418caef9c95cd211cbf60a1bddda700000005706c5f504c42000000"
                               "100a6c5a82000000000cd278e50000002e6900000080030000000e004c00"
                               "690063007a006e0069006b08000000000600000007436f756e7465720700"
                               "0000046d61696e01030000002e00540065006d0070006500720061007400"
                               "75007200610020002800610070006c0069006b00610063006a0061002908"
                               "00000000060000000b54656d706572617475726507000000046d61696e01"
                               "880000000a0101ff140204fd2c0a13");
}

/// A section of the tag, holding data, to append to a file.
inline QByteArray section(char tag, const QByteArray &data)
{
    QByteArray section(1, tag);
    for (int shift = 24; shift >= 0; shift -= 8)
        section.append(char((data.size() >> shift) & 0xff));
    return section + data;
}

/// A contexts table of one chain naming "main" (the context of every message of the golden
/// file), as a section to append.
inline QByteArray contextsSection(const QByteArray &data = QByteArray::fromHex("000100010000046d61696e00"))
{
    return section(char(0x2f), data);
}

struct DamagedTranslation {
    const char *name;
    QByteArray bytes;
    const char *problem; ///< what the check answers, with where it found it
};

/// Every form that the check must refuse; the first three are the one-byte forms that crash
/// Qt's lookup at the first translation of "Temperature".
inline QList<DamagedTranslation> damagedTranslations()
{
    const QByteArray golden = goldenTranslation();
    const auto changed = [&golden](int at, char byte) {
        QByteArray bytes = golden;
        bytes[at] = byte;
        return bytes;
    };
    // Bytes removed at, and the length of the section that held them set.
    const auto shortened = [&golden](int at, int count, int lengthAt) {
        QByteArray bytes = golden;
        bytes.remove(at, count);
        bytes[lengthAt] = char(bytes[lengthAt] - count);
        return bytes;
    };
    return {
        {"a source text's length with its high byte set", changed(155, 0x40),
         "record running past the messages at byte 154"},
        {"a comment's length with its high byte set", changed(150, 0x40), "record running past the messages at byte 149"},
        {"a context's length with its high byte set", changed(171, 0x40), "record running past the messages at byte 170"},
        {"a translation's length with its high byte set", changed(99, 0x40),
         "record running past the messages at byte 98"},
        {"a translation of an odd length", changed(102, 0x2f), "translation of an odd length at byte 98"},
        {"an unknown record", changed(71, 0x05), "unknown record 0x05 at byte 71"},
        {"a message without its end", shortened(179, 1, 51), "message without its end at byte 98"},
        {"a hash offset past the messages", changed(43, 0x01), "hash entry pointing to no message at byte 39"},
        {"a hash offset inside a message", changed(46, 0x2d), "hash entry pointing to no message at byte 39"},
        {"a hash table of no whole entries", shortened(43, 4, 30), "hash table of no whole number of entries at byte 31"},
        {"the file cut inside the messages", golden.left(144), "section 0x69 running past the end at byte 47"},
        {"a section header cut short", golden + QByteArray::fromHex("880000"), "section header cut short at byte 195"},
        {"an empty section", golden + QByteArray::fromHex("2f00000000"), "empty section 0x2f at byte 195"},
        {"a second messages section", golden + golden.mid(47, 133), "second section 0x69 at byte 195"},
        {"an unknown section", golden + QByteArray::fromHex("550000000100"), "unknown section 0x55 at byte 195"},
        {"dependencies on another file",
         golden + QByteArray::fromHex("960000001600000012007100740062006100730065005f00640065"),
         "dependencies on other translation files at byte 200"},
        {"an unknown plural rule", changed(185, 0x07), "unknown plural rule 0x07 at byte 185"},
        {"plural rules cut in an expression", shortened(194, 1, 184), "plural rules cut short at byte 192"},
        {"plural rules ending in a separator", changed(184, 0x0b) + QByteArray(1, char(0xff)),
         "plural rules cut short at byte 196"},
        {"an empty contexts table", golden + contextsSection(QByteArray::fromHex("0000")),
         "empty contexts table at byte 200"},
        {"a context chain past its section", golden + contextsSection(QByteArray::fromHex("000100400000046d61696e00")),
         "context chain running past its section, of the entry at byte 202"},
        {"a context name past its section", golden + contextsSection(QByteArray::fromHex("000100010000096d61696e00")),
         "context chain running past its section, of the entry at byte 202"},
        {"a context chain without its end", golden + contextsSection(QByteArray::fromHex("000100010000046d61696e")),
         "context chain running past its section, of the entry at byte 202"},
        {"another magic", changed(0, 0x3d), "no translation file (no magic)"},
        {"part of the magic", golden.left(10), "no translation file (no magic)"},
        {"an empty file", QByteArray(), "empty file"},
    };
}

} // namespace kvgui::testing

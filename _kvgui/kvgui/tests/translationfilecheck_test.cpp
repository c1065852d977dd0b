// The check of translation files in front of QTranslator, on golden bytes: lrelease's output
// passes and is read as QTranslator reads it, every damaged form is refused with where it is
// damaged; and the translator that the application installs, which reads only checked bytes.
#include "GuardedCopy.h"
#include "TestSupport.h"
#include "TranslationForms.h"

#include "kvgui/Lang/CheckedTranslator.h"
#include "kvgui/Lang/TranslationFileCheck.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>

using kvgui::lang::CheckedTranslator;
using kvgui::lang::TranslationFileCheck;
using kvgui::testing::goldenTranslation;

namespace {

// Translation sources as translators and integrators write them, for lrelease.
struct Message {
    QByteArray context;
    QByteArray source;
    QByteArray comment;
    QByteArray id;
    QStringList translations; ///< one, or the forms of a plural
    QByteArray type;          ///< "", "unfinished", "obsolete" or "vanished"
    QList<QPair<int, int>> plural = {}; ///< of a plural: a count and the form it takes
};

struct Source {
    const char *name;
    const char *language;
    QList<Message> messages;
};

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray tsFile(const Source &source)
{
    QByteArray ts = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"") +
                    source.language + "\">\n";
    // One context element per context, in the order the messages name them.
    QByteArrayList contexts;
    for (const Message &message : source.messages)
        if (!contexts.contains(message.context))
            contexts.append(message.context);
    for (const QByteArray &context : contexts) {
        ts += "<context>\n    <name>" + escaped(QString::fromUtf8(context)) + "</name>\n";
        for (const Message &message : source.messages) {
            if (message.context != context)
                continue;
            ts += "    <message";
            if (!message.id.isEmpty())
                ts += " id=\"" + message.id + "\"";
            if (!message.plural.isEmpty())
                ts += " numerus=\"yes\"";
            ts += ">\n        <source>" + escaped(QString::fromUtf8(message.source)) + "</source>\n";
            if (!message.comment.isEmpty())
                ts += "        <comment>" + escaped(QString::fromUtf8(message.comment)) + "</comment>\n";
            ts += "        <translation" + (message.type.isEmpty() ? QByteArray() : " type=\"" + message.type + "\"") + ">";
            if (message.plural.isEmpty())
                ts += escaped(message.translations.value(0));
            else
                for (const QString &form : message.translations)
                    ts += "<numerusform>" + escaped(form) + "</numerusform>";
            ts += "</translation>\n    </message>\n";
        }
        ts += "</context>\n";
    }
    return ts + "</TS>\n";
}

Message message(const QByteArray &context, const QByteArray &source, const QString &translation,
                const QByteArray &type = QByteArray(), const QByteArray &comment = QByteArray())
{
    return {context, source, comment, QByteArray(), {translation}, type};
}

QList<Source> sources()
{
    QList<Source> all;
    // lrelease -compress leaves the zero that closes the contexts table out when a chain's
    // names come out even: one context whose name has an odd length.
    static const QByteArray names[] = {"C", "Pa", "Pag", "Page", "Page1", "Plant1", "Pumpstation01", "Pumpstation012"};
    static const char *const lengths[] = {"a context of 1 byte",   "a context of 2 bytes",  "a context of 3 bytes",
                                          "a context of 4 bytes",  "a context of 5 bytes",  "a context of 6 bytes",
                                          "a context of 13 bytes", "a context of 14 bytes"};
    for (int i = 0; i < 8; ++i)
        all.append({lengths[i], "pl_PL",
                    {message(names[i], "Hello", "Witaj"), message(names[i], "Open", "Otwórz", "", "verb")}});
    Source two{"two contexts", "de", {message("Page", "Save", "Speichern"), message("Plant", "Pump", "Pumpe")}};
    all.append(two);
    Source hundred{"a hundred contexts", "de", {}};
    for (int i = 0; i < 100; ++i)
        hundred.messages.append(message("Ctx" + QByteArray::number(i), "Text " + QByteArray::number(i),
                                        QStringLiteral("Text %1 DE").arg(i)));
    all.append(hundred);
    all.append({"plurals of Polish", "pl_PL",
                {{"main", "%n file(s)", "", "", {"%n plik", "%n pliki", "%n plików"}, "",
                  {{1, 0}, {2, 1}, {4, 1}, {5, 2}, {12, 2}, {22, 1}, {101, 2}}},
                 message("main", "Save", "Zapisz")}});
    all.append({"plurals of Arabic", "ar",
                {{"main", "%n file(s)", "", "", {"f0 %n", "f1 %n", "f2 %n", "f3 %n", "f4 %n", "f5 %n"}, "",
                  {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {10, 3}, {11, 4}, {99, 4}, {100, 5}}}}});
    all.append({"plurals of Japanese", "ja",
                {{"main", "%n file(s)", "", "", {"%n ファイル"}, "", {{0, 0}, {1, 0}, {2, 0}, {1000, 0}}}}});
    all.append({"every kind of message", "pl_PL",
                {message("Page1", "Open", "Otwórz", "", "verb"), message("Page1", "Open", "Otwarty", "", "adjective"),
                 message("Page1", "Old", "Stary", "obsolete"), message("Page1", "Gone", "Nie ma", "vanished"),
                 message("Page1", "Later", "Później", "unfinished"), message("Page1", "Empty", ""),
                 message("Page1", "Not yet", "", "unfinished"), message("Page1", "OK", "OK"),
                 message("Plant", "Pump", "Pompa"), message("Plant", "Start", "Start", "unfinished"),
                 message("Only old", "Valve", "Zawór", "obsolete")}});
    all.append({"names beyond ASCII", "ja",
                {message("ページ", "Ünïcödé ☃", "日本語のテキスト 🎌"), message("Ζωή", "Ω", "ω")}});
    all.append({"a context of 300 bytes", "pl_PL",
                {message(QByteArray(300, 'L'), "Hello", "Witaj"), message(QByteArray(255, 'M'), "Hello", "Cześć")}});
    all.append({"an empty context", "pl_PL", {message("", "No context", "Bez kontekstu"), message("C", "Hi", "Hej")}});
    return all;
}

// Messages keyed by their ids, for lrelease -idbased (and by their sources without it).
Source idBasedSource()
{
    Message plural{"", "%n files", "", "files.count", {"%n Datei", "%n Dateien"}, "", {{1, 0}, {2, 1}, {100, 1}}};
    Message hello = message("", "Hello", "Hallo");
    hello.id = "greeting.hello";
    Message hi = message("C", "Hi", "Hi DE");
    hi.id = "c.hi";
    Message later = message("C", "Later", "Später", "unfinished");
    later.id = "c.later";
    return {"id-based", "de", {hello, plural, hi, later}};
}

struct OptionSet {
    const char *name;
    QStringList arguments;
    bool idBased = false;
};

const QString markPrefix = QStringLiteral("!!");

QList<OptionSet> optionSets()
{
    return {
        {"default", {}},
        {"-compress", {"-compress"}},
        {"-nounfinished", {"-nounfinished"}},
        {"-removeidentical", {"-removeidentical"}},
        {"-markuntranslated", {"-markuntranslated", markPrefix}},
        {"-compress -nounfinished", {"-compress", "-nounfinished"}},
        {"-compress -removeidentical", {"-compress", "-removeidentical"}},
        {"-compress -markuntranslated", {"-compress", "-markuntranslated", markPrefix}},
        {"all of them", {"-compress", "-nounfinished", "-removeidentical", "-markuntranslated", markPrefix}},
        {"-idbased", {"-idbased"}, true},
        {"-idbased -compress", {"-idbased", "-compress"}, true},
        {"-idbased and all", {"-idbased", "-compress", "-nounfinished", "-removeidentical", "-markuntranslated", markPrefix},
         true},
    };
}

// What a lookup of a message gives in lrelease's output: obsolete and vanished messages are
// left out, unfinished ones under -nounfinished, a translation equal to its source under
// -removeidentical; an unfinished message without a translation is its source behind the
// prefix under -markuntranslated (unless -nounfinished left it out).
QString expectedTranslation(const Message &message, int form, const QStringList &options)
{
    if (message.type == "obsolete" || message.type == "vanished")
        return QString();
    const bool unfinished = message.type == "unfinished";
    if (unfinished && options.contains("-nounfinished"))
        return QString();
    const QString translation = message.translations.value(form);
    if (translation.isEmpty())
        return unfinished && options.contains("-markuntranslated") ? markPrefix + QString::fromUtf8(message.source)
                                                                   : QString();
    if (translation == QString::fromUtf8(message.source) && options.contains("-removeidentical"))
        return QString();
    return translation;
}

// Every lookup of the messages, checked against what lrelease put in the file.
bool translatesAsReleased(const QTranslator &translator, const QList<Message> &messages, const OptionSet &options)
{
    bool all = true;
    for (const Message &message : messages) {
        const QByteArray context = options.idBased ? QByteArray() : message.context;
        const QByteArray key = options.idBased ? message.id : message.source;
        const QByteArray comment = options.idBased ? QByteArray() : message.comment;
        QList<QPair<int, int>> lookups = message.plural;
        if (lookups.isEmpty())
            lookups.append({-1, 0});
        for (const auto &[count, form] : lookups) {
            const QString found = translator.translate(context.constData(), key.constData(),
                                                       comment.isEmpty() ? nullptr : comment.constData(), count);
            const QString expected = expectedTranslation(message, form, options.arguments);
            if (found != expected) {
                qWarning("%s / %s (%d): \"%s\", not \"%s\"", context.left(20).constData(), key.constData(), count,
                         qPrintable(found), qPrintable(expected));
                all = false;
            }
        }
    }
    return all;
}

} // namespace

class TranslationFileCheckTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QTemporaryDir released; ///< <option set>/<source>.qm

    static QString releasedName(const char *source) { return QString::fromLatin1(source).replace(' ', '_'); }
    QString releasedFolder(int optionSet) const { return released.filePath(QString::number(optionSet)); }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        kvgui::testing::writeFile(path, bytes);
        return path;
    }

private slots:
    // Every source with every option set, through the build's lrelease (one run per option
    // set, each source to a file of its own).
    void initTestCase()
    {
        QVERIFY(released.isValid());
        const QList<OptionSet> sets = optionSets();
        for (int set = 0; set < sets.size(); ++set) {
            QVERIFY(QDir().mkpath(releasedFolder(set)));
            QStringList files;
            QList<Source> toRelease = sets.at(set).idBased ? QList<Source>() : sources();
            toRelease.append(idBasedSource());
            for (const Source &source : toRelease) {
                const QString ts = releasedFolder(set) + '/' + releasedName(source.name) + ".ts";
                kvgui::testing::writeFile(ts, tsFile(source));
                files.append(ts);
            }
            QProcess lrelease;
            lrelease.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            lrelease.start(QStringLiteral(KVGUI_LRELEASE), QStringList{"-silent"} + sets.at(set).arguments + files);
            QVERIFY2(lrelease.waitForFinished(-1) && lrelease.exitCode() == 0, sets.at(set).name);
        }
    }

    void init() { QVERIFY(QDir(folder.path()).removeRecursively() && QDir().mkpath(folder.path())); }

    // Whatever the options, every file lrelease writes loads as the application loads it and
    // translates as lrelease meant (the file without -compress reads the same). What Qt reads
    // is what the check passed, in memory that ends at an inaccessible page: a lookup of a
    // context the file does not have reads nothing past it (lrelease's -compress table, read
    // as it is, would lead Qt past the end of the file for an odd-length context name).
    void everyFileLreleaseWritesLoadsAndTranslates_data()
    {
        QTest::addColumn<int>("optionSet");
        QTest::addColumn<int>("source"); // in sources(), or -1: idBasedSource()
        const QList<OptionSet> sets = optionSets();
        const QList<Source> all = sources();
        for (int set = 0; set < sets.size(); ++set) {
            if (!sets.at(set).idBased)
                for (int source = 0; source < all.size(); ++source)
                    QTest::addRow("%s, %s", all.at(source).name, sets.at(set).name) << set << source;
            QTest::addRow("%s, %s", idBasedSource().name, sets.at(set).name) << set << -1;
        }
    }
    void everyFileLreleaseWritesLoadsAndTranslates()
    {
        QFETCH(int, optionSet);
        QFETCH(int, source);
        const OptionSet options = optionSets().at(optionSet);
        const Source released = source < 0 ? idBasedSource() : sources().at(source);
        const QString name = releasedName(released.name);

        CheckedTranslator translator;
        QVERIFY2(translator.loadChecked(name, releasedFolder(optionSet)), qPrintable(translator.problem()));
        QVERIFY(translatesAsReleased(translator, released.messages, options));

        QByteArray bytes;
        QCOMPARE(CheckedTranslator::checkFile(releasedFolder(optionSet) + '/' + name + ".qm", &bytes), QString());
        QCOMPARE(TranslationFileCheck::problem(bytes), QString());
        const kvgui::testing::GuardedCopy guarded(bytes);
        QTranslator qt;
        QVERIFY(qt.load(guarded.data(), int(guarded.size())));
        QVERIFY(translatesAsReleased(qt, released.messages, options));
        for (int missing = 0; missing < 1000; ++missing)
            QCOMPARE(qt.translate(("Missing" + QByteArray::number(missing)).constData(), "Hello"), QString());
    }

    // The golden bytes are what the build's lrelease makes of the fixture: the damaged forms
    // are made of a real file.
    void theGoldenFileIsLreleasesOutput()
    {
        QCOMPARE(kvgui::testing::readFile(QStringLiteral(KVGUI_APP_TRANSLATIONS "/application/pl_PL.qm")),
                 goldenTranslation());
    }

    // Every file lrelease writes passes: the tests' and the application's translations and the
    // fuzz target's seeds (plural forms of several languages, missing plural forms, id-based
    // messages, compressed files with a contexts table).
    void lreleasesOutputPasses_data()
    {
        QTest::addColumn<QString>("path");
        QStringList files{QStringLiteral(KVGUI_APP_TRANSLATIONS "/application/pl_PL.qm"),
                          QStringLiteral(KVGUI_APP_TRANSLATIONS "/project/pl_PL.qm"),
                          QStringLiteral(KVGUI_APP_QM), QStringLiteral(KVGUI_DEMO_QM)};
        QDirIterator seeds(QStringLiteral(KVGUI_FUZZ_SEEDS), {"*.qm"}, QDir::Files);
        while (seeds.hasNext())
            files.append(seeds.next());
        QVERIFY(files.size() > 10);
        for (const QString &file : files)
            QTest::newRow(qPrintable(QFileInfo(file).fileName())) << file;
    }
    void lreleasesOutputPasses()
    {
        QFETCH(QString, path);
        QCOMPARE(TranslationFileCheck::problem(kvgui::testing::readFile(path)), QString());
    }

    // A file that passes is read by QTranslator as the check read it: the contexts table
    // leads the lookup to the context's messages.
    void soundFormsAreTranslatedByQt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("temperature");
        QTest::newRow("lrelease's output") << goldenTranslation() << "Temperatura (aplikacja)";
        QTest::newRow("with a contexts table") << goldenTranslation() + kvgui::testing::contextsSection()
                                               << "Temperatura (aplikacja)";
        QTest::newRow("with a contexts table without the context")
            << goldenTranslation() + kvgui::testing::contextsSection(QByteArray::fromHex("0001000100000853657474696e67"
                                                                                        "7300"))
            << "";
        QTest::newRow("the magic alone (no translations)") << goldenTranslation().left(16) << "";
    }
    void soundFormsAreTranslatedByQt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, temperature);
        QCOMPARE(TranslationFileCheck::problem(bytes), QString());
        QTranslator translator;
        QVERIFY(translator.load(reinterpret_cast<const uchar *>(bytes.constData()), int(bytes.size())));
        QCOMPARE(translator.translate("main", "Temperature"), temperature);
    }

    // What QTranslator reads of a sound file is the file without its contexts table, wherever
    // the table lies; a damaged file is refused and left as it is.
    void whatQtReadsIsTheFileWithoutItsContextsTable()
    {
        const QByteArray golden = goldenTranslation();
        for (const QByteArray &withTable : {golden + kvgui::testing::contextsSection(),
                                            golden.left(47) + kvgui::testing::contextsSection() + golden.mid(47)}) {
            QByteArray bytes = withTable;
            QCOMPARE(TranslationFileCheck::makeReadable(bytes), QString());
            QCOMPARE(bytes, golden);
        }
        const QByteArray damaged =
            golden + kvgui::testing::contextsSection(QByteArray::fromHex("000100010000046d61696e"));
        QByteArray bytes = damaged;
        QCOMPARE(TranslationFileCheck::makeReadable(bytes), TranslationFileCheck::problem(damaged));
        QVERIFY(!TranslationFileCheck::problem(damaged).isEmpty());
        QCOMPARE(bytes, damaged);
    }

    void damagedFormsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        for (const kvgui::testing::DamagedTranslation &form : kvgui::testing::damagedTranslations())
            QTest::newRow(form.name) << form.bytes << QString::fromLatin1(form.problem);
    }
    void damagedFormsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        QCOMPARE(TranslationFileCheck::problem(bytes), problem);
    }

    // The file cut anywhere but at the end of a section (which leaves a file without the
    // later sections), and each length of the messages and of its records past the section.
    void everyCutAndEveryLengthPastItsSectionIsRefused()
    {
        const QByteArray golden = goldenTranslation();
        for (int size = 17; size < golden.size(); ++size)
            QVERIFY2(size == 26 || size == 180 ||!TranslationFileCheck::problem(golden.left(size)).isEmpty(), qPrintable(QString::number(size)));
        for (const int length : {48, 53, 72, 77, 89, 99, 150, 155, 171}) {
            for (const char high : {'\x01', '\x40', '\x80', '\xff'}) {
                QByteArray bytes = golden;
                bytes[length] = high;
                QVERIFY2(!TranslationFileCheck::problem(bytes).isEmpty(), qPrintable(QString::number(length)));
            }
        }
    }

    // A file of the very largest size is refused before anything else is looked at.
    void aFileLargerThanTheBoundIsRefused()
    {
        const QByteArray large =
            goldenTranslation().left(16) + QByteArray(TranslationFileCheck::maxFileSize + 1 - 16, '\0');
        QCOMPARE(TranslationFileCheck::problem(large),
                 QStringLiteral("larger than %1 bytes").arg(TranslationFileCheck::maxFileSize));
        const QString path = write("large.qm", large);
        CheckedTranslator translator;
        QVERIFY(!translator.loadChecked("large", folder.path()));
        QCOMPARE(translator.problem(), path + ": larger than " + QString::number(TranslationFileCheck::maxFileSize) +
                                           " bytes");
    }

    // The largest file, made of as many messages or context names as it can hold: the check's
    // own memory follows the file's size, not the number of what it holds.
    void theChecksMemoryIsBoundedByTheFile_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QByteArray>("head"); // then bytes 0x01 up to a last byte
        QTest::addColumn<char>("last");
        QTest::newRow("a message of a byte End at every byte") << int(TranslationFileCheck::SectionMessages)
                                                               << QByteArray() << '\x01';
        // One chain from byte 6 on, of names of a byte each.
        QTest::newRow("a context chain of one-byte names") << int(TranslationFileCheck::SectionContexts)
                                                           << QByteArray::fromHex("000100010000") << '\0';
    }
    void theChecksMemoryIsBoundedByTheFile()
    {
        QFETCH(int, section);
        QFETCH(QByteArray, head);
        QFETCH(char, last);
        QByteArray data = head;
        data.append(TranslationFileCheck::maxFileSize - TranslationFileCheck::magicSize - 5 - head.size() - 1, '\x01');
        data.append(last);
        const QByteArray bytes =
            goldenTranslation().left(TranslationFileCheck::magicSize) + kvgui::testing::section(char(section), data);
        data.clear();
        QCOMPARE(bytes.size(), TranslationFileCheck::maxFileSize);

        const kvgui::testing::PeakMemory memory;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(TranslationFileCheck::problem(bytes), QString());
        const double milliseconds = double(clock.nsecsElapsed()) / 1e6;
        const double mebibytes = memory.growthMiB();
        qInfo("%s: %.0f ms, %.1f MiB at the peak", QTest::currentDataTag(), milliseconds, mebibytes);
        // A bit for each byte is 8 MiB; an offset for each message would be 256 MiB.
        QVERIFY2(mebibytes < double(TranslationFileCheck::maxFileSize >> 20), QByteArray::number(mebibytes));
    }

    // The file that is checked is the one QTranslator::load(language, folder) opens.
    void theTranslatorFindsTheFileQtWouldOpen_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("found");
        QTest::newRow("the language's file") << QStringList{"pl_PL.qm", "pl.qm"} << "pl_PL" << "pl_PL.qm";
        QTest::newRow("without its suffix") << QStringList{"pl_PL", "pl.qm"} << "pl_PL" << "pl_PL";
        QTest::newRow("the language without its territory") << QStringList{"pl.qm", "pl"} << "pl_PL" << "pl.qm";
        QTest::newRow("cut at a dot") << QStringList{"app.qm"} << "app.pl" << "app.qm";
        QTest::newRow("cut twice") << QStringList{"pl"} << "pl_PL.x" << "pl";
        QTest::newRow("none") << QStringList{"de.qm"} << "pl_PL" << "";
        QTest::newRow("a folder of the name") << QStringList{"pl.qm/", "pl"} << "pl" << "pl";
    }
    void theTranslatorFindsTheFileQtWouldOpen()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, language);
        QFETCH(QString, found);
        for (const QString &file : files) {
            if (file.endsWith('/'))
                QVERIFY(QDir().mkpath(folder.filePath(file)));
            else
                write(file, goldenTranslation());
        }
        QTranslator qt;
        const bool opened = qt.load(language, folder.path());
        QCOMPARE(CheckedTranslator::findFile(language, folder.path()), found.isEmpty() ? found : folder.filePath(found));
        QCOMPARE(opened, !found.isEmpty());
        if (opened)
            QCOMPARE(QFileInfo(qt.filePath()).fileName(), found);
        CheckedTranslator checked;
        QCOMPARE(checked.loadChecked(language, folder.path()), opened);
        QCOMPARE(checked.problem(), QString());
    }

    // What was checked is what is read: the file may change or go once it is loaded.
    void theTranslatorReadsTheBytesItChecked()
    {
        const QString path = write("pl.qm", goldenTranslation());
        CheckedTranslator translator;
        QVERIFY(translator.loadChecked("pl", folder.path()));
        write("pl.qm", kvgui::testing::damagedTranslations().first().bytes);
        QCOMPARE(translator.translate("main", "Temperature"), QStringLiteral("Temperatura (aplikacja)"));
        QVERIFY(QFile::remove(path));
        QCOMPARE(translator.translate("main", "Counter"), QStringLiteral("Licznik"));
        QVERIFY(!translator.isEmpty());
    }

    // A damaged file is not loaded, and the problem names it; no file found is no problem.
    void theTranslatorRefusesADamagedFileAndNamesIt()
    {
        CheckedTranslator translator;
        for (const kvgui::testing::DamagedTranslation &form : kvgui::testing::damagedTranslations()) {
            const QString path = write("pl.qm", form.bytes);
            QVERIFY2(!translator.loadChecked("pl", folder.path()), form.name);
            QCOMPARE(translator.problem(), path + ": " + form.problem);
        }
        QVERIFY(!translator.loadChecked("fr", folder.path()));
        QCOMPARE(translator.problem(), QString());
    }
};

QTEST_GUILESS_MAIN(TranslationFileCheckTest)
#include "translationfilecheck_test.moc"

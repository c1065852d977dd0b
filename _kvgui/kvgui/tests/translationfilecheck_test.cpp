// The check of translation files in front of QTranslator, on golden bytes: lrelease's output
// passes and is read as QTranslator reads it, every damaged form is refused with where it is
// damaged; and the translator that the application installs, which reads only checked bytes.
#include "TestSupport.h"
#include "TranslationForms.h"

#include "kvgui/Lang/CheckedTranslator.h"
#include "kvgui/Lang/TranslationFileCheck.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTranslator>

using kvgui::lang::CheckedTranslator;
using kvgui::lang::TranslationFileCheck;
using kvgui::testing::goldenTranslation;

class TranslationFileCheckTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        kvgui::testing::writeFile(path, bytes);
        return path;
    }

private slots:
    void init() { QVERIFY(QDir(folder.path()).removeRecursively() && QDir().mkpath(folder.path())); }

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

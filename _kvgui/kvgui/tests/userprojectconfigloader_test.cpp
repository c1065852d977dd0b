// Reading project descriptors and choosing a project from them.
#include "TestSupport.h"

#include "kvgui/UserProjectConfigLoader.h"

#include <boost/property_tree/exceptions.hpp>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <thread>
#include <vector>

using namespace kvgui;

namespace {

const std::string source = "http://127.0.0.1/desc.xml";

std::string project(const std::string &name, const std::string &version, const std::string &url,
                    const std::string &body = std::string())
{
    return "<KvGuiProject Name=\"" + name + "\" PackageUrl=\"" + url + "\" Version=\"" + version +
           "\" Author=\"Ann\" CreationDT=\"2024-01-05 10:00\">" + body + "</KvGuiProject>";
}

std::string document(const std::string &projects)
{
    return "<?xml version=\"1.0\"?>\n<KvGuiProjects Version=\"1.0\">" + projects + "</KvGuiProjects>";
}

QString what(const std::exception &e)
{
    return QString::fromStdString(e.what());
}

} // namespace

class UserProjectConfigLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void entriesKeepTheDocumentOrderAndTheirSource()
    {
        UserProjectConfigLoader loader("en");
        loader.push(document(project("one", "1.0", "http://h/1.zip") + "<Other/>" +
                             project("two", "2.0", "http://h/2.zip")),
                    source);
        const apps::UserProjectInfos entries = loader.takeAll();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]->name(), QStringLiteral("one"));
        QCOMPARE(entries[0]->url(), QStringLiteral("http://h/1.zip"));
        QCOMPARE(entries[0]->version(), QStringLiteral("1.0"));
        QCOMPARE(entries[0]->author(), QStringLiteral("Ann"));
        QCOMPARE(entries[0]->creationDT(), QStringLiteral("2024-01-05 10:00"));
        QCOMPARE(entries[0]->descFileUrl(), QString::fromStdString(source));
        QCOMPARE(entries[1]->name(), QStringLiteral("two"));
        QVERIFY(loader.takeAll().isEmpty());
    }

    void textIsTakenExactlyAsUtf8()
    {
        UserProjectConfigLoader loader("pl");
        loader.push(document(project(" zażółć ", "1", "u", "<Comment Lang=\"pl\"> ą\n </Comment>")), source);
        const apps::UserProjectInfos entries = loader.takeAll();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0]->name(), QString::fromUtf8(" zażółć "));
        QCOMPARE(entries[0]->comment(), QString::fromUtf8(" ą\n "));
    }

    void invalidDocumentsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray("")
                               << "http://127.0.0.1/desc.xml - not found element KvGuiProjects in xml file content";
        QTest::newRow("not well-formed") << QByteArray("<KvGuiProjects Version=\"1.0\">")
                                         << "http://127.0.0.1/desc.xml - can not parse xml file: ";
        QTest::newRow("other root") << QByteArray("<Projects Version=\"1.0\"/>")
                                    << "http://127.0.0.1/desc.xml - not found element KvGuiProjects in xml file content";
        QTest::newRow("no version") << QByteArray("<KvGuiProjects/>")
                                    << "http://127.0.0.1/desc.xml - not found element "
                                       "KvGuiProjects.<xmlattr>.Version in xml file content";
        QTest::newRow("version 1.00") << QByteArray("<KvGuiProjects Version=\"1.00\"/>")
                                      << "http://127.0.0.1/desc.xml - wrong version: 1.00, expected: 1.0";
        QTest::newRow("version with a blank") << QByteArray("<KvGuiProjects Version=\" 1.0\"/>")
                                              << "http://127.0.0.1/desc.xml - wrong version:  1.0, expected: 1.0";
    }
    void invalidDocumentsAreRefused()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, message);
        UserProjectConfigLoader loader("en");
        try {
            loader.push(xml.toStdString(), source);
            QFAIL("no exception");
        } catch (const UserProjectConfigLoaderException &e) {
            QVERIFY2(what(e).startsWith(QLatin1Char('[')) && what(e).contains(QStringLiteral("]: ") + message),
                     e.what());
            if (message.endsWith(QLatin1String(": ")))
                QVERIFY2(!what(e).endsWith(message), "the reader's error is missing");
        }
        QVERIFY(loader.takeAll().isEmpty());
    }

    void textsBeyondTheBoundsAreRefusedBeforeParsing_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("error"); // empty: read
        const auto nested = [](int levels, const QByteArray &inner = QByteArray()) {
            return "<KvGuiProjects Version=\"1.0\">" + QByteArray("<a>").repeated(levels - 1) + inner +
                   QByteArray("</a>").repeated(levels - 1) + "</KvGuiProjects>";
        };
        const int limit = int(UserProjectConfigLoader::maxDescriptorNesting);
        const QString tooDeep = QStringLiteral("elements nested deeper than %1 levels").arg(limit);
        QTest::newRow("20,000 levels") << QByteArray("<a>").repeated(20859) + QByteArray("</a>").repeated(20859)
                                       << tooDeep;
        QTest::newRow("one level too deep") << nested(limit + 1) << tooDeep;
        QTest::newRow("an empty element one level too deep") << nested(limit, "<b/>") << tooDeep;
        QTest::newRow("as deep as allowed") << nested(limit) << "";
        QTest::newRow("markup in comments, character data and values does not count")
            << nested(limit, "<!--" + QByteArray("<a>").repeated(40) + "--><![CDATA[" +
                                 QByteArray("<a>").repeated(40) + "]]><?pi <a><a><a>?>")
                   .replace("<KvGuiProjects Version=\"1.0\">",
                            "<!DOCTYPE KvGuiProjects [<!ENTITY e \"<a>\">]><KvGuiProjects Version=\"1.0\" "
                            "Note=\"/>&lt;a>\">")
            << "";
        QTest::newRow("too many elements")
            << "<KvGuiProjects Version=\"1.0\">" +
                   QByteArray("<b/>").repeated(int(UserProjectConfigLoader::maxDescriptorElements)) + "</KvGuiProjects>"
            << QStringLiteral("more than %1 elements").arg(UserProjectConfigLoader::maxDescriptorElements);
        const int perElement = int(UserProjectConfigLoader::maxDescriptorAttributesPerElement);
        const auto attributes = [](int count) {
            QByteArray list;
            for (int i = 0; i < count; ++i)
                list += " a" + QByteArray::number(i) + "=\"\"";
            return list;
        };
        const QString tooManyOnOne = QStringLiteral("more than %1 attributes on one element").arg(perElement);
        // Attributes of one name: the tree reader does not compare names and took 2 s for these.
        QTest::newRow("200,000 attributes on one element")
            << "<KvGuiProjects Version=\"1.0\"" + QByteArray(" a=\"\"").repeated(200000) + "/>" << tooManyOnOne;
        QTest::newRow("one attribute too many on one element")
            << "<KvGuiProjects Version=\"1.0\"><b" + attributes(perElement + 1) + "/></KvGuiProjects>" << tooManyOnOne;
        QTest::newRow("as many attributes on one element as allowed")
            << "<KvGuiProjects Version=\"1.0\"><b" + attributes(perElement) + "/></KvGuiProjects>" << "";
        QTest::newRow("'=' in values, text and comments is no attribute")
            << "<KvGuiProjects Version=\"1.0\"><b u=\"" + QByteArray("=").repeated(100) + "\">" +
                   QByteArray("=").repeated(100) + "<!--" + QByteArray("=").repeated(100) + "--></b></KvGuiProjects>"
            << "";
        const int all = int(UserProjectConfigLoader::maxDescriptorAttributes);
        QTest::newRow("too many attributes in all")
            << "<KvGuiProjects Version=\"1.0\">" +
                   ("<b" + attributes(perElement) + "/>").repeated(all / perElement + 1) + "</KvGuiProjects>"
            << QStringLiteral("more than %1 attributes").arg(all);
        QTest::newRow("the most elements, each with five attributes")
            << "<KvGuiProjects Version=\"1.0\">" +
                   QByteArray("<b a=\"\" b=\"\" c=\"\" d=\"\" e=\"\"/>")
                       .repeated(int(UserProjectConfigLoader::maxDescriptorElements) - 1) +
                   "</KvGuiProjects>"
            << "";
        const auto declarations = [](int characters) {
            const QByteArray declaration = "<!ENTITY e \"x\">";
            return "<!DOCTYPE KvGuiProjects [" + declaration.repeated(characters / int(declaration.size()) + 1) +
                   "]><KvGuiProjects Version=\"1.0\"/>";
        };
        QTest::newRow("a long document type")
            << declarations(int(UserProjectConfigLoader::maxDescriptorProlog) - 100) << "";
        QTest::newRow("too long before the root element")
            << declarations(int(UserProjectConfigLoader::maxDescriptorProlog))
            << QStringLiteral("more than %1 characters before the root element")
                   .arg(UserProjectConfigLoader::maxDescriptorProlog);
        QTest::newRow("too large")
            << "<KvGuiProjects Version=\"1.0\"><!--" +
                   QByteArray(int(UserProjectConfigLoader::maxDescriptorSize), 'x') + "--></KvGuiProjects>"
            << QStringLiteral("larger than %1 bytes").arg(UserProjectConfigLoader::maxDescriptorSize);
    }
    void textsBeyondTheBoundsAreRefusedBeforeParsing()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, error);
        UserProjectConfigLoader loader("en");
        if (error.isEmpty()) {
            loader.push(xml.toStdString(), source);
            QVERIFY(loader.takeAll().isEmpty());
            return;
        }
        try {
            loader.push(xml.toStdString(), source);
            QFAIL("no exception");
        } catch (const UserProjectConfigLoaderException &e) {
            QVERIFY2(what(e).contains(QString::fromStdString("]: " + source + " - can not parse xml file: ")) &&
                         what(e).endsWith(error),
                     e.what());
        }

        // From a file, the reader's error names the file.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("projdesc.xml"));
        testing::writeFile(file, xml);
        try {
            UserProjectConfigLoader::findBestProject("en", file.toStdString(), source, QStringLiteral("demo"));
            QFAIL("no exception");
        } catch (const UserProjectConfigLoaderException &e) {
            QVERIFY2(what(e).contains(QString::fromStdString("]: " + source + " - can not parse xml file ") + file +
                                      " - " + file) &&
                         what(e).endsWith(error),
                     e.what());
        }
    }

    // Forms on which a scan of the text alone disagreed with the tree reader, which then recursed
    // once per level of what followed until the stack ran out.
    void markupTheTreeReaderReadsDifferentlyIsRefusedQuickly_data()
    {
        QTest::addColumn<QByteArray>("xml");
        const QByteArray deep = QByteArray("<a>").repeated(100000);
        QTest::newRow("quote in an element name") << "<x\">" + deep;
        QTest::newRow("quote in an attribute name") << "<KvGuiProjects Version=\"1.0\" x\"=\"\">" + deep;
        QTest::newRow("'<![' without 'CDATA['") << "<KvGuiProjects Version=\"1.0\"><![x[>" + deep;
        QTest::newRow("unknown '<!'") << "<!x[>" + deep;
        QTest::newRow("'<!DOCTYPE' without a blank") << "<!DOCTYPE[>" + deep;
        QTest::newRow("document type not closed") << "<!DOCTYPE r [<!ENTITY e \"]>" + deep;
        QTest::newRow("second root") << "<KvGuiProjects Version=\"1.0\"/>" + deep;
    }
    void markupTheTreeReaderReadsDifferentlyIsRefusedQuickly()
    {
        QFETCH(QByteArray, xml);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("projdesc.xml"));
        testing::writeFile(file, xml);
        QElapsedTimer timer;
        timer.start();
        UserProjectConfigLoader loader("en");
        try {
            loader.push(xml.toStdString(), source);
            QFAIL("no exception");
        } catch (const UserProjectConfigLoaderException &e) {
            QVERIFY2(what(e).contains(QString::fromStdString("]: " + source + " - can not parse xml file: ")) &&
                         !what(e).endsWith(QLatin1String(": ")),
                     e.what());
        }
        try {
            loader.push(boost::filesystem::path(file.toStdString()), source);
            QFAIL("no exception");
        } catch (const UserProjectConfigLoaderException &e) {
            QVERIFY2(what(e).contains(QString::fromStdString("]: " + source + " - can not parse xml file ") + file +
                                      " - " + file + "(1): "),
                     e.what());
        }
        QVERIFY(loader.takeAll().isEmpty());
        // A wide margin: a reader with costs that grow faster than the text takes minutes here.
        QVERIFY2(timer.elapsed() < 5000, QByteArray::number(timer.elapsed()));
    }

    // Every form of XML a descriptor may take reads the entries the tree reader gives for it.
    void wellFormedDescriptorsReadAsTheTreeReaderGivesThem_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("comment");
        const auto entry = [](const QByteArray &name, const QByteArray &comment) {
            return "<KvGuiProject Name=\"" + name +
                   "\" PackageUrl=\"u\" Version=\"1\" Author=\"a\" CreationDT=\"t\"><Comment>" + comment +
                   "</Comment></KvGuiProject>";
        };
        const auto root = [](const QByteArray &content) {
            return "<KvGuiProjects Version=\"1.0\">" + content + "</KvGuiProjects>";
        };
        QTest::newRow("comments")
            << "<!-- head -->" + root("<!-- <a><a> -->" + entry("n", "c<!--y-->d")) + "<!-- tail -->" << "n" << "cd";
        QTest::newRow("character data") << root(entry("n", "<![CDATA[<a>&amp;]]> and <![CDATA[]]]]>"))
                                        << "n" << "<a>&amp; and ]]";
        QTest::newRow("predefined and character references")
            << root(entry("&lt;n&gt; &amp; &quot;&apos; &#65;&#x42;", "&#x17c;")) << "<n> & \"' AB"
            << QString::fromUtf8("ż");
        QTest::newRow("byte order mark and declaration")
            << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + root(entry("n", "c"))
            << "n" << "c";
        QTest::newRow("document type with entities")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE KvGuiProjects [\n  <!ENTITY e \"expanded\">\n  <!-- ] -->\n"
               "  <!ATTLIST KvGuiProject Kind CDATA \"x\">\n]>\n" +
                   root(entry("&e;", "&e;"))
            << "&e;" << "&e;";
        QTest::newRow("document type with ']>' in an entity value")
            << "<!DOCTYPE KvGuiProjects [<!ENTITY e \"]>\">]>" + root(entry("n", "c")) << "n" << "c";
        QTest::newRow("external document type") << "<!DOCTYPE KvGuiProjects SYSTEM \"projects.dtd\">" +
                                                       root(entry("&nbsp;", "c"))
                                                << "&nbsp;" << "c";
        QTest::newRow("white space kept, line ends as written")
            << root(entry(" n\t", "\r\n c\r\n ")) << " n\t" << "\r\n c\r\n ";
        QTest::newRow("processing instructions") << "<?pi <a>?>" + root("<?pi <a><a>?>" + entry("n", "c")) << "n"
                                                 << "c";
    }
    void wellFormedDescriptorsReadAsTheTreeReaderGivesThem()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, name);
        QFETCH(QString, comment);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("projdesc.xml"));
        testing::writeFile(file, xml);
        UserProjectConfigLoader loader("en");
        loader.push(xml.toStdString(), source);
        loader.push(boost::filesystem::path(file.toStdString()), source);
        const apps::UserProjectInfos entries = loader.takeAll();
        QCOMPARE(entries.size(), 2);
        for (const apps::UserProjectInfoPtr &entry : entries) {
            QCOMPARE(entry->name(), name);
            QCOMPARE(entry->comment(), comment);
        }
    }

    void unreadableFileNamesFileAndSource()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("missing.xml")).toStdString();
        UserProjectConfigLoader loader("en");
        try {
            loader.push(boost::filesystem::path(path), source);
            QFAIL("no exception");
        } catch (const KvGuiException &e) {
            QVERIFY2(what(e).contains(QString::fromStdString("]: " + source + " - can not parse xml file " + path +
                                                             " - ")),
                     e.what());
        }
    }

    void projectWithoutAMandatoryAttributeStopsTheWalk()
    {
        UserProjectConfigLoader loader("en");
        const std::string incomplete = "<KvGuiProject Name=\"b\" PackageUrl=\"u\" Version=\"1\" CreationDT=\"t\"/>";
        QVERIFY_THROWS_EXCEPTION(boost::property_tree::ptree_bad_path,
                                 loader.push(document(project("a", "1", "ua") + incomplete + project("c", "1", "uc")),
                                             source));
        const apps::UserProjectInfos entries = loader.takeAll();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0]->name(), QStringLiteral("a"));
        // The lock was released: the loader still works.
        loader.push(document(project("d", "1", "ud")), source);
        QCOMPARE(loader.takeAll().size(), 1);
    }

    void commentIsChosenForTheLanguage_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("comments");
        QTest::addColumn<QString>("expected");
        const QByteArray polishAndEnglish = "<Comment Lang=\"pl\">P</Comment><Comment Lang=\"en\">E</Comment>";
        QTest::newRow("own language") << QByteArray("pl") << polishAndEnglish << "P";
        QTest::newRow("English serves") << QByteArray("de") << polishAndEnglish << "E";
        QTest::newRow("unmarked serves") << QByteArray("de")
                                         << QByteArray("<Comment Lang=\"pl\">P</Comment><Comment>U</Comment>") << "U";
        QTest::newRow("empty own text falls back")
            << QByteArray("pl") << QByteArray("<Comment Lang=\"pl\"></Comment><Comment>U</Comment>") << "U";
        QTest::newRow("later own one wins")
            << QByteArray("pl") << QByteArray("<Comment Lang=\"pl\">1</Comment><Comment Lang=\"pl\">2</Comment>") << "2";
        QTest::newRow("later fallback wins")
            << QByteArray("de") << QByteArray("<Comment Lang=\"en\">E</Comment><Comment>U</Comment>") << "U";
        QTest::newRow("English asked for") << QByteArray("en")
                                           << QByteArray("<Comment Lang=\"en\">E</Comment><Comment>U</Comment>") << "E";
        QTest::newRow("no language asked for")
            << QByteArray("") << QByteArray("<Comment>U</Comment><Comment Lang=\"en\">E</Comment>") << "U";
        QTest::newRow("none fits") << QByteArray("de") << QByteArray("<Comment Lang=\"pl\">P</Comment>") << "";
        QTest::newRow("language is case-sensitive") << QByteArray("PL") << polishAndEnglish << "E";
    }
    void commentIsChosenForTheLanguage()
    {
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, comments);
        UserProjectConfigLoader loader(language.toStdString());
        loader.push(document(project("p", "1", "u", comments.toStdString())), source);
        const apps::UserProjectInfos entries = loader.takeAll();
        QCOMPARE(entries.size(), 1);
        QTEST(entries[0]->comment(), "expected");
    }

    void versionsCompare_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("numbers, not text") << "1.9.0.0" << "1.10.0.0";
        QTest::newRow("first part decides") << "1.99.99.99" << "2.0.0.0";
        QTest::newRow("beta is bytewise above") << "1.0" << "beta";
        QTest::newRow("prefix first") << "beta" << "beta2";
        QTest::newRow("unsigned bytes") << "z" << QString::fromUtf8("ż");
        QTest::newRow("leading blank still a number") << " 9" << "10";
    }
    void versionsCompare()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        QVERIFY(UserProjectConfigLoader::isLowerVersion(lower, higher));
        QVERIFY(!UserProjectConfigLoader::isLowerVersion(higher, lower));
    }

    void equalVersionsAreNeitherLower()
    {
        for (const auto &pair : {std::pair("2", "2.0.0.0"), std::pair("1.2", "1.2.0.0.7"), std::pair("x", "x")}) {
            QVERIFY(!UserProjectConfigLoader::isLowerVersion(pair.first, pair.second));
            QVERIFY(!UserProjectConfigLoader::isLowerVersion(pair.second, pair.first));
        }
    }

    void bestProjectIsTheHighestVersionOfTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expectedUrl"); // empty: none
        QTest::newRow("highest") << "demo" << "http://h/1.10.zip";
        QTest::newRow("case-sensitive name") << "Demo" << "";
        QTest::newRow("unknown name") << "other" << "";
        QTest::newRow("empty name matches empty Name") << "" << "http://h/unnamed.zip";
        QTest::newRow("text version above numbers") << "mixed" << "http://h/beta.zip";
    }
    void bestProjectIsTheHighestVersionOfTheName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expectedUrl);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("projdesc.xml"));
        testing::writeFile(file, QByteArray::fromStdString(document(
                                     project("demo", "1.9", "http://h/1.9.zip") +
                                     project("demo", "1.10", "http://h/1.10.zip") +
                                     project("demo", "1.2", "http://h/1.2.zip") + project("", "1", "http://h/unnamed.zip") +
                                     project("mixed", "2.0", "http://h/2.0.zip") +
                                     project("mixed", "beta", "http://h/beta.zip") +
                                     project("mixed", "10", "http://h/10.zip"))));
        const apps::UserProjectInfoPtr best =
            UserProjectConfigLoader::findBestProject("en", file.toStdString(), source, name);
        QCOMPARE(best ? best->url() : QString(), expectedUrl);
        if (best)
            QCOMPARE(best->descFileUrl(), QString::fromStdString(source));
    }

    void bestProjectOfEqualVersionsIsTheFirstInTheDocument()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("projdesc.xml"));
        testing::writeFile(file, QByteArray::fromStdString(document(
                                     project("demo", "1", "http://h/old.zip") + project("demo", "2", "http://h/first.zip") +
                                     project("demo", "2.0.0.0", "http://h/second.zip") +
                                     project("demo", "2.0", "http://h/third.zip"))));
        const apps::UserProjectInfoPtr best =
            UserProjectConfigLoader::findBestProject("en", file.toStdString(), source, QStringLiteral("demo"));
        QVERIFY(best);
        QCOMPARE(best->url(), QStringLiteral("http://h/first.zip"));
    }

    void bestProjectSurvivesVersionsWithoutOneOrder()
    {
        // " 10" < "!" < "9" bytewise, yet "9" < " 10" as numbers: no one order fits every pair.
        // The choice must still look at each entry safely and give one of them.
        std::string projects;
        for (int i = 0; i < 200; ++i)
            for (const char *version : {" 10", "!", "9", "", "-1", "1..2", "\xff"})
                projects += project("p", version, "http://h/" + std::to_string(i) + version + ".zip");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("projdesc.xml"));
        testing::writeFile(file, QByteArray::fromStdString(document(projects)));
        const apps::UserProjectInfoPtr best =
            UserProjectConfigLoader::findBestProject("en", file.toStdString(), source, QStringLiteral("p"));
        QVERIFY(best);
        QCOMPARE(best->name(), QStringLiteral("p"));
    }

    void bestProjectOfAMissingFileThrows()
    {
        QVERIFY_THROWS_EXCEPTION(UserProjectConfigLoaderException,
                                 UserProjectConfigLoader::findBestProject("en", "/nonexistent/projdesc.xml", source,
                                                                          QStringLiteral("demo")));
    }

    void entriesAreEqualByPackageUrl()
    {
        const apps::UserProjectInfo a(QStringLiteral("a"), QStringLiteral("http://h/x.zip"), QStringLiteral("1"),
                                      QString(), QString(), QString(), QString());
        const apps::UserProjectInfo b(QStringLiteral("b"), QStringLiteral("http://h/x.zip"), QStringLiteral("2"),
                                      QStringLiteral("other"), QString(), QString(), QStringLiteral("c"));
        const apps::UserProjectInfo c(QStringLiteral("a"), QStringLiteral("http://h/y.zip"), QStringLiteral("1"),
                                      QString(), QString(), QString(), QString());
        QVERIFY(a == b);
        QVERIFY(a != c);
    }

    void parallelPushesAppendWholeDocuments()
    {
        constexpr int threads = 8;
        constexpr int perDocument = 40;
        constexpr int documentsPerThread = 20;
        UserProjectConfigLoader loader("en");
        apps::UserProjectInfos taken;
        std::mutex takenMutex;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&loader, t] {
                for (int d = 0; d < documentsPerThread; ++d) {
                    std::string projects;
                    for (int i = 0; i < perDocument; ++i)
                        projects += project(std::to_string(t) + "/" + std::to_string(d), std::to_string(i), "u");
                    loader.push(document(projects), source);
                }
            });
        }
        // A reader that keeps taking while the writers push.
        std::thread reader([&] {
            for (int i = 0; i < 200; ++i) {
                const apps::UserProjectInfos part = loader.takeAll();
                std::lock_guard<std::mutex> lock(takenMutex);
                taken += part;
            }
        });
        for (std::thread &worker : workers)
            worker.join();
        reader.join();
        taken += loader.takeAll();

        QCOMPARE(taken.size(), threads * documentsPerThread * perDocument);
        for (int start = 0; start < taken.size(); start += perDocument) {
            for (int i = 0; i < perDocument; ++i) {
                QCOMPARE(taken[start + i]->name(), taken[start]->name());
                QCOMPARE(taken[start + i]->version(), QString::number(i));
            }
        }
    }
};

KVGUI_TEST_MAIN(UserProjectConfigLoaderTest)
#include "userprojectconfigloader_test.moc"

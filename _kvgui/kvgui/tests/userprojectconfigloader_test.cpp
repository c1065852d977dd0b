// Reading project descriptors and choosing a project from them.
#include "HostileDescriptors.h"
#include "TestSupport.h"

#include "kvgui/UserProjectConfigLoader.h"

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

using namespace kvgui;
using P = DescriptorProblem;
using kvgui::testing::PeakMemory;

namespace {

// CPU time of the whole process, so a reader thread's work counts too, in seconds with nanosecond
// precision.
double processCpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

// The bytes of stack that work touched, run on a thread whose stack (of the reader's size) is
// a fresh mapping: the pages the kernel made resident below its top.
std::size_t stackUsedBy(const std::function<void()> &work)
{
    // Same size as the reader's own thread stack, so the measure shows the share of that stack the
    // work would use.
    const std::size_t size = UserProjectConfigLoader::readerStackSize;
    // An anonymous private mapping has no page resident until it is touched, so residency after
    // the run shows how deep the stack went.
    void *stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // A failed mapping gives 0, which theDeepestReadFitsInAQuarterOfTheReaderStack refuses as a
    // result.
    if (stack == MAP_FAILED)
        return 0;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, size);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create takes.
    // The argument is the caller's std::function, which outlives the thread because of the join.
    auto run = [](void *argument) -> void * {
        (*static_cast<const std::function<void()> *>(argument))();
        return nullptr;
    };
    std::size_t used = 0;
    if (pthread_create(&thread, &attributes, run, const_cast<std::function<void()> *>(&work)) == 0) {
        pthread_join(thread, nullptr);
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        // mincore fills one byte per page, and bit 0 of each byte marks a resident page.
        std::vector<unsigned char> resident(size / page);
        if (mincore(stack, size, resident.data()) == 0) {
            std::size_t lowest = 0;
            // The stack grows down from the top of the mapping, so the lowest resident page marks
            // the deepest point reached. With 2048 pages of 4096 bytes and page 2040 the first
            // resident one, used is 8 × 4096 = 32768 bytes.
            while (lowest < resident.size() && !(resident[lowest] & 1))
                ++lowest;
            used = size - lowest * page;
        }
    }
    pthread_attr_destroy(&attributes);
    // Unmapped only after the join, once the thread no longer runs on it.
    munmap(stack, size);
    return used;
}

// Every entry read is expected to carry this URL as its descFileUrl, and refusals quote it.
const std::string source = "http://127.0.0.1/desc.xml";

// Builds one project element with a fixed Author and CreationDT. Values and body are pasted in
// without escaping, so callers pass text that is already valid XML, or markup on purpose.
std::string project(const std::string &name, const std::string &version, const std::string &url,
                    const std::string &body = std::string())
{
    return "<KvGuiProject Name=\"" + name + "\" PackageUrl=\"" + url + "\" Version=\"" + version +
           "\" Author=\"Ann\" CreationDT=\"2024-01-05 10:00\">" + body + "</KvGuiProject>";
}

// Wraps projects in the root element at version 1.0, the version the loader accepts, after an XML
// declaration.
std::string document(const std::string &projects)
{
    return "<?xml version=\"1.0\"?>\n<KvGuiProjects Version=\"1.0\">" + projects + "</KvGuiProjects>";
}

QString what(const std::exception &e)
{
    return QString::fromStdString(e.what());
}

// A program that ends (std::exit, as any exit path of the client would) while three threads
// read descriptors of 5,000 projects each, delayMs after the first read has ended.
[[noreturn]] void exitDuringReads(int delayMs)
{
    std::string projects;
    for (int i = 0; i < 5000; ++i)
        projects += project("p" + std::to_string(i), "1.0", "http://127.0.0.1/p.zip");
    // Never freed: the readers may still hold it while the exit destroys what is static.
    static const std::string *const text = new std::string(document(projects));
    static std::atomic<int> reads{0};
    for (int t = 0; t < 3; ++t) {
        // Each detached thread has its own loader and pushes and takes the same large document
        // over and over until a push is refused.
        std::thread([] {
            UserProjectConfigLoader loader("en");
            for (;;) {
                try {
                    loader.push(*text, source);
                    loader.takeAll();
                    ++reads;
                } catch (const std::exception &e) {
                    // Refused once the program is ending: the caller goes its way.
                    if (UserProjectConfigLoader::problemOf(e).kind() == DescriptorProblem::PROBLEM_OTHER)
                        return;
                }
            }
        }).detach();
    }
    // Waits until at least one whole read has ended, so the exit falls among reads that are
    // already running.
    while (reads == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // Exits with code 0 while the threads may still be reading. anExitDuringAReadEnds runs this in
    // a child process and checks that it ends normally with that code.
    std::exit(0);
}

} // namespace

class UserProjectConfigLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void entriesKeepTheDocumentOrderAndTheirSource()
    {
        UserProjectConfigLoader loader("en");
        // The Other element between the two projects is skipped, and the projects keep their
        // document order.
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
        // takeAll hands over what was pushed and leaves the loader empty.
        QVERIFY(loader.takeAll().isEmpty());
    }

    void textIsTakenExactlyAsUtf8()
    {
        UserProjectConfigLoader loader("pl");
        // The name and the comment keep their leading and trailing blanks and the newline. The
        // Polish comment is chosen because the loader was made for "pl".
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
        // An empty text yields the same refusal as a wrong root, not a parse error.
        QTest::newRow("empty") << QByteArray("")
                               << "http://127.0.0.1/desc.xml - not found element KvGuiProjects in xml file content";
        QTest::newRow("not well-formed") << QByteArray("<KvGuiProjects Version=\"1.0\">")
                                         << "http://127.0.0.1/desc.xml - can not parse xml file: ";
        QTest::newRow("other root") << QByteArray("<Projects Version=\"1.0\"/>")
                                    << "http://127.0.0.1/desc.xml - not found element KvGuiProjects in xml file content";
        QTest::newRow("no version") << QByteArray("<KvGuiProjects/>")
                                    << "http://127.0.0.1/desc.xml - not found element "
                                       "KvGuiProjects.<xmlattr>.Version in xml file content";
        // The version is compared as exact text: "1.00" and " 1.0" are both refused, though each
        // means 1.0 as a number.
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
            // Each refusal starts with a bracketed part and then quotes the source and the message
            // after "]: ".
            QVERIFY2(what(e).startsWith(QLatin1Char('[')) && what(e).contains(QStringLiteral("]: ") + message),
                     e.what());
            // Messages that end in ": " come from a parse failure, so the reader's own error must
            // follow them in the text.
            if (message.endsWith(QLatin1String(": ")))
                QVERIFY2(!what(e).endsWith(message), "the reader's error is missing");
        }
        // A refused document adds no entries.
        QVERIFY(loader.takeAll().isEmpty());
    }

    void textsBeyondTheBoundsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // An empty error means the row is expected to read without a refusal.
        QTest::addColumn<QString>("error"); // empty: read
        QTest::addColumn<int>("problem");
        QTest::addColumn<int>("line");
        // The root counts as one level, so nested(n) reaches n levels with n - 1 a elements. With
        // inner text, that text sits one level below the deepest a.
        const auto nested = [](int levels, const QByteArray &inner = QByteArray()) {
            return "<KvGuiProjects Version=\"1.0\">" + QByteArray("<a>").repeated(levels - 1) + inner +
                   QByteArray("</a>").repeated(levels - 1) + "</KvGuiProjects>";
        };
        const int limit = int(UserProjectConfigLoader::maxDescriptorNesting);
        const QString tooDeep = QStringLiteral("elements nested deeper than %1 levels").arg(limit);
        const int openings = int(UserProjectConfigLoader::maxMarkupOpenings);
        const int signs = int(UserProjectConfigLoader::maxAttributeSigns);
        const QString tooMuchMarkup = QStringLiteral("more than %1 '<'").arg(openings);
        const QString tooManySigns = QStringLiteral("more than %1 '='").arg(signs);
        // One level beyond the limit. The refusal names the element that crossed it, here a.
        QTest::newRow("one level too deep") << nested(limit + 1) << tooDeep + " (a)" << int(P::PROBLEM_TOO_DEEP) << 0;
        // An empty element counts as a level as well: b at depth limit + 1 is refused and named.
        QTest::newRow("an empty element one level too deep")
            << nested(limit, "<b/>") << tooDeep + " (b)" << int(P::PROBLEM_TOO_DEEP) << 0;
        QTest::newRow("as deep as allowed") << nested(limit) << "" << int(P::PROBLEM_NONE) << 0;
        // A comment, a CDATA section, a processing instruction, an entity value and an attribute
        // value all hold "<a>" text. None of it may count as element depth, so the row reads at
        // the limit.
        QTest::newRow("markup in comments, character data and values is no element")
            << nested(limit, "<!--" + QByteArray("<a>").repeated(40) + "--><![CDATA[" +
                                 QByteArray("<a>").repeated(40) + "]]><?pi <a><a><a>?>")
                   .replace("<KvGuiProjects Version=\"1.0\">",
                            "<!DOCTYPE KvGuiProjects [<!ENTITY e \"<a>\">]><KvGuiProjects Version=\"1.0\" "
                            "Note=\"/>&lt;a>\">")
            << "" << int(P::PROBLEM_NONE) << 0;
        // The root plus maxDescriptorElements b elements is one element too many, and the refusal
        // names b.
        QTest::newRow("too many elements")
            << "<KvGuiProjects Version=\"1.0\">" +
                   QByteArray("<b/>").repeated(int(UserProjectConfigLoader::maxDescriptorElements)) + "</KvGuiProjects>"
            << QStringLiteral("more than %1 elements (b)").arg(UserProjectConfigLoader::maxDescriptorElements)
            << int(P::PROBLEM_TOO_MANY_ELEMENTS) << 0;
        // The start and end tags of the most elements, and comments with the rest of the count.
        const QByteArray mostElements = "<KvGuiProjects Version=\"1.0\">" +
                                        QByteArray("<b a=\"\" b=\"\" c=\"\" d=\"\" e=\"\"></b>")
                                            .repeated(int(UserProjectConfigLoader::maxDescriptorElements) - 1);
        // The last '<' is kept for the closing root tag, so the comments fill the count exactly.
        // If openings were 100 and mostElements held 61 '<', then 38 comments would be added, and
        // 61 + 38 + 1 = 100.
        const int commentsLeft = openings - int(mostElements.count('<')) - 1;
        QTest::newRow("the most elements, each with five attributes and an end tag, and comments")
            << mostElements + QByteArray("<!-- -->").repeated(commentsLeft) + "</KvGuiProjects>" << ""
            << int(P::PROBLEM_NONE) << 0;
        QTest::newRow("one '<' too many, on the line where the count passes the bound")
            << mostElements + "\n\n" + QByteArray("<!-- -->").repeated(commentsLeft + 1) + "</KvGuiProjects>"
            << tooMuchMarkup << int(P::PROBLEM_TOO_MUCH_MARKUP) << 3;
        // Version= and Note= make 2 '=', the Note value holds signs - 2 - 49995, and 9998 elements
        // with five attributes hold 49990.
        const QByteArray signsInValues =
            "<KvGuiProjects Version=\"1.0\" Note=\"" + QByteArray("=").repeated(signs - 2 - 5 * 9999) + "\">" +
            QByteArray("<b a=\"\" b=\"\" c=\"\" d=\"\" e=\"\"/>").repeated(9998);
        // One more element with five attributes brings the total of '=' to exactly signs, which is
        // still allowed.
        QTest::newRow("'=' in values, text and comments up to the count")
            << signsInValues + "<b a=\"\" b=\"\" c=\"\" d=\"\" e=\"\"/></KvGuiProjects>" << ""
            << int(P::PROBLEM_NONE) << 0;
        QTest::newRow("one '=' too many")
            << signsInValues + "\n<b a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\"/></KvGuiProjects>" << tooManySigns
            << int(P::PROBLEM_TOO_MANY_ATTRIBUTES) << 2;
        // Each licence line is 38 bytes, so 1000 of them make 38,000 bytes inside one comment.
        const QByteArray licence = "<!--\n" + QByteArray("Licensed under the terms that follow.\n").repeated(1000) + "-->";
        QTest::newRow("a licence of 38 KB before the root") << licence + "<KvGuiProjects Version=\"1.0\"/>" << ""
                                                           << int(P::PROBLEM_NONE) << 0;
        const QByteArray declaration = "<!ENTITY e \"x\">";
        // Each declaration is 15 bytes: 65536 / 15 gives 4369 copies, or 65,535 bytes of document
        // type.
        QTest::newRow("a document type of 64 KB")
            << "<!DOCTYPE KvGuiProjects [" + declaration.repeated(65536 / int(declaration.size())) +
                   "]><KvGuiProjects Version=\"1.0\"/>"
            << "" << int(P::PROBLEM_NONE) << 0;
        // The comment alone holds maxDescriptorSize bytes, so the whole text is larger than the
        // bound, whatever the markup.
        QTest::newRow("too large")
            << "<KvGuiProjects Version=\"1.0\"><!--" +
                   QByteArray(int(UserProjectConfigLoader::maxDescriptorSize), 'x') + "--></KvGuiProjects>"
            << QStringLiteral("larger than %1 bytes").arg(UserProjectConfigLoader::maxDescriptorSize)
            << int(P::PROBLEM_TOO_LARGE) << 0;
        QTest::newRow("not XML, on its line") << QByteArray("<KvGuiProjects Version=\"1.0\">\n\n<a b></a>")
                                              << "expected =" << int(P::PROBLEM_NOT_XML) << 3;
    }
    void textsBeyondTheBoundsAreRefused()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, error);
        QFETCH(int, problem);
        QFETCH(int, line);
        UserProjectConfigLoader loader("en");
        // Rows that read hold no project element, so a read without a refusal must leave the
        // loader empty.
        if (error.isEmpty()) {
            loader.push(xml.toStdString(), source);
            QVERIFY(loader.takeAll().isEmpty());
            return;
        }
        try {
            loader.push(xml.toStdString(), source);
            QFAIL("no exception");
        } catch (const UserProjectConfigLoaderException &e) {
            // Text refusals are parse refusals: the message quotes the source, then the bounds or
            // reader error at its very end.
            QVERIFY2(what(e).contains(QString::fromStdString("]: " + source + " - can not parse xml file: ")) &&
                         what(e).endsWith(error),
                     e.what());
            QCOMPARE(int(UserProjectConfigLoader::problemOf(e).kind()), problem);
            // The line is checked only for the text read from memory. The file read below checks
            // the kind alone.
            QCOMPARE(UserProjectConfigLoader::problemOf(e).line(), line);
        }

        // From a file, the reader's error names the file.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("projdesc.xml"));
        testing::writeFile(file, xml);
        try {
            // The same text is read through the file path that findBestProject takes. A refusal
            // there quotes the file path twice after the source.
            UserProjectConfigLoader::findBestProject("en", file.toStdString(), source, QStringLiteral("demo"));
            QFAIL("no exception");
        } catch (const UserProjectConfigLoaderException &e) {
            QVERIFY2(what(e).contains(QString::fromStdString("]: " + source + " - can not parse xml file ") + file +
                                      " - " + file) &&
                         what(e).endsWith(error),
                     e.what());
            QCOMPARE(int(UserProjectConfigLoader::problemOf(e).kind()), problem);
        }
    }

    // Texts made to harm the client: none may crash it, take more than 64 MiB or more than a
    // second of CPU, from memory or from a file, and each gives the outcome it has.
    void hostileTextsCostLittle_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("problem");
        for (const testing::HostileDescriptor &hostile : testing::everyHostileDescriptor())
            QTest::newRow(hostile.name) << hostile.text << int(hostile.problem);
    }
    void hostileTextsCostLittle()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, problem);
        // Every hostile text stays within the size bound unless its expected outcome is the size
        // refusal itself.
        QVERIFY(std::size_t(xml.size()) <= UserProjectConfigLoader::maxDescriptorSize ||
                problem == P::PROBLEM_TOO_LARGE);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("projdesc.xml"));
        testing::writeFile(file, xml);
        const std::string text = xml.toStdString();
        // Each text is read twice: from memory through push, and from a file through
        // findBestProject. Each read gets its own CPU and memory measure.
        const std::function<void()> reads[] = {
            [&] {
                UserProjectConfigLoader loader("en");
                loader.push(text, source);
            },
            [&] { UserProjectConfigLoader::findBestProject("en", file.toStdString(), source, QStringLiteral("n")); },
        };
        for (const std::function<void()> &read : reads) {
            // The peak memory growth is measured from here until the check after the read.
            const PeakMemory memory;
            const double cpuStart = processCpuSeconds();
            // Stays default-constructed when the read throws nothing. Its kind is then compared
            // with the row's expected problem.
            DescriptorProblem outcome;
            try {
                read();
            } catch (const std::exception &e) {
                outcome = UserProjectConfigLoader::problemOf(e);
                // What a refusal quotes of the document is cut, whatever the document: its text
                // and its detail stay short, and they carry no control character.
                const QString refusal = QString::fromStdString(e.what());
                qInfo("%s: refusal of %lld characters, detail of %lld", QTest::currentDataTag(),
                      qlonglong(refusal.size()), qlonglong(outcome.detail().size()));
                // Bounds on the refusal text and on the problem detail, so a large hostile text
                // cannot come back whole inside an error.
                QVERIFY2(refusal.size() < 1200, qPrintable(refusal.left(300)));
                QVERIFY2(outcome.detail().size() <= 201, qPrintable(outcome.detail().left(300)));
                // No control character may reach the refusal or the detail, whatever bytes the
                // document held.
                for (const QString &text : {refusal, outcome.detail()})
                    QVERIFY(std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; }));
            }
            const double cpu = processCpuSeconds() - cpuStart;
            const double mebibytes = memory.growthMiB();
            qInfo("%s: %.3f s of CPU, %.1f MiB at the peak", QTest::currentDataTag(), cpu, mebibytes);
            QCOMPARE(int(outcome.kind()), problem);
            // Process CPU time also counts any reader thread, so work moved off this thread still
            // counts against the one-second bound.
            QVERIFY2(cpu < 1.0, QByteArray::number(cpu));
            QVERIFY2(mebibytes < 64, QByteArray::number(mebibytes));
        }
    }

    // The deepest recursion that the markup count lets through (the reader's parse, its turning
    // the nodes into a tree, and that tree's destruction), on a stack of the reader's size: a
    // quarter of it at most.
    void theDeepestReadFitsInAQuarterOfTheReaderStack()
    {
        const std::size_t openings = UserProjectConfigLoader::maxMarkupOpenings;
        // Three shapes that use up the '<' count: openings alone and never closed, half opened and
        // half closed, and a deepest empty element with one attribute.
        const QList<QByteArray> deepest = {
            QByteArray("<a>").repeated(int(openings)),
            QByteArray("<a>").repeated(int(openings / 2)) + QByteArray("</a>").repeated(int(openings / 2)),
            QByteArray("<a>").repeated(int(openings / 2) - 1) + "<b c=\"\"/>" +
                QByteArray("</a>").repeated(int(openings / 2) - 1),
        };
        for (const QByteArray &xml : deepest) {
            const std::size_t used = stackUsedBy([&xml] {
                boost::property_tree::ptree tree;
                try {
                    // An empty source string. Refusals for depth or for bad XML are caught inside
                    // the work, so only the stack use is measured.
                    UserProjectConfigLoader::readTree(xml.toStdString(), std::string(), tree);
                } catch (const boost::property_tree::xml_parser_error &) { // too deep or not XML, as wanted
                }
            });
            qInfo("%lld '<': %.2f MiB of a %.0f MiB stack", qlonglong(xml.count('<')), double(used) / (1 << 20),
                  double(UserProjectConfigLoader::readerStackSize) / (1 << 20));
            // used must be above 0, since 0 means the mapping or mincore failed, and at most a
            // quarter of the reader's stack.
            QVERIFY2(used > 0 && used <= UserProjectConfigLoader::readerStackSize / 4, QByteArray::number(qulonglong(used)));
        }
    }

    // The forms that admins write by hand read the projects that the tree reader with its
    // default flags gives, or fail as it fails.
    void handWrittenFormsReadAsThePlainTreeReaderReadsThem_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // The number of entries that both readers should give; 0 means none, whether the read
        // fails or finds no project.
        QTest::addColumn<int>("entries");
        const QByteArray entry = "<KvGuiProject Name=\"plant\" PackageUrl=\"http://h/plant.zip\" Version=\"1.2\" "
                                 "Author=\"Ann\" CreationDT=\"2024-01-05\"><Comment Lang=\"pl\">Zakład</Comment>"
                                 "<Comment>Plant</Comment></KvGuiProject>";
        const auto root = [](const QByteArray &content) {
            return "<KvGuiProjects Version=\"1.0\">\n" + content + "\n</KvGuiProjects>\n";
        };
        const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        QTest::newRow("a bare '&' in a package URL query")
            << root(QByteArray(entry).replace("plant.zip", "get.php?p=plant&v=1.2")) << 1;
        QTest::newRow("a bare '&' in a comment") << root("<!-- plant & pumps -->" + entry) << 1;
        QTest::newRow("a blank line before the declaration") << "\n" + declaration + root(entry) << 1;
        QTest::newRow("a comment before the declaration") << "<!-- by hand -->\n" + declaration + root(entry) << 1;
        QTest::newRow("'&nbsp;' in a comment") << root("<!-- a&nbsp;b -->" + entry) << 1;
        QTest::newRow("'&nbsp;' in a comment's text") << root(QByteArray(entry).replace(">Plant<", ">a&nbsp;b<"))
                                                      << 1;
        // A NUL byte after the root still reads the one project.
        QTest::newRow("a trailing NUL byte") << root(entry) + '\0' << 1;
        QTest::newRow("a licence comment over 16 KiB before the root")
            << declaration + "<!--\n" + QByteArray("Licensed under the terms that follow.\n").repeated(500) + "-->\n" +
                   root(entry)
            << 1;
        QTest::newRow("a project commented out") << root("<!--" + entry + "-->\n" + entry) << 1;
        QTest::newRow("single quotes, tabs and CRLF")
            << QByteArray(root(entry)).replace('"', '\'').replace("\n", "\r\n").replace(" Version", "\tVersion") << 1;
        QTest::newRow("blanks around '=' and in end tags")
            << root(QByteArray(entry).replace("Name=", "Name = ").replace("</KvGuiProject>", "</KvGuiProject >")) << 1;
        // The entry bytes stay UTF-8 despite the Latin-1 declaration; the check below expects
        // "Zakład" whole.
        QTest::newRow("byte order mark and a Latin-1 declaration")
            << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + root(entry) << 1;
        QTest::newRow("a document type with declarations")
            << "<!DOCTYPE KvGuiProjects [\n<!ENTITY e \"x\">\n<!ATTLIST KvGuiProject Kind CDATA \"x\">\n]>\n" +
                   root(QByteArray(entry).replace("Ann", "&e;"))
            << 1;
        // The tree reader ends the document type at the first "]>", even inside a value.
        QTest::newRow("a ']>' in a value of the document type")
            << "<!DOCTYPE KvGuiProjects [<!ENTITY e \"]>\">]>" + root(entry) << 0;
        // A ']' inside a comment of the internal subset also ends the read with no entries.
        QTest::newRow("a ']' in a comment of the document type")
            << "<!DOCTYPE KvGuiProjects [\n<!-- ] -->\n<!ENTITY e \"x\">\n]>" + root(entry) << 0;
        QTest::newRow("an external document type") << "<!DOCTYPE KvGuiProjects SYSTEM \"projects.dtd\">" + root(entry)
                                                    << 1;
        QTest::newRow("character data and references")
            << root(QByteArray(entry).replace(">Plant<", "><![CDATA[<b>&amp;]]> &#65;&#x17c; &lt;&gt;<")) << 1;
        QTest::newRow("processing instructions") << "<?pi <a>?>" + root("<?pi x?>" + entry) << 1;
        QTest::newRow("other elements and attributes") << root("<Server Host=\"h\"><Note/></Server>" +
                                                               QByteArray(entry).replace(" Name", " Extra=\"x\" Name") +
                                                               "<Extra/>")
                                                       << 1;
        QTest::newRow("an end tag of another name") << root(QByteArray(entry).replace("</Comment>", "</comment>"))
                                                    << 1;
        QTest::newRow("'<' and '>' in a value and '>' in text")
            << root(QByteArray(entry).replace("Ann", "<Ann>").replace(">Plant<", ">a > b<")) << 1;
        QTest::newRow("an empty comment and one without language")
            << root(QByteArray(entry).replace(">Plant<", "><")) << 1;
        QTest::newRow("many projects") << root(QByteArray(entry + "\n").repeated(500)) << 500;
        QTest::newRow("text after the root") << root(entry) + "garbage" << 0;
        // The middle project lacks Author, so the walk stops there: only the first project is kept
        // and the third is never reached.
        QTest::newRow("a project without Author")
            << root(entry + QByteArray(entry).replace(" Author=\"Ann\"", "") + entry) << 1;
        QTest::newRow("no root") << declaration + "<!-- nothing -->" << 0;
    }
    void handWrittenFormsReadAsThePlainTreeReaderReadsThem()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, entries);
        // Runs one way of reading on a fresh "pl" loader, catches any exception as text, and
        // returns the entries joined field by field together with that text.
        const auto outcome = [](const std::function<void(UserProjectConfigLoader &)> &read) {
            UserProjectConfigLoader loader("pl");
            QString error;
            try {
                read(loader);
            } catch (const std::exception &e) {
                error = QString::fromStdString(e.what());
            }
            QStringList entries;
            for (const apps::UserProjectInfoPtr &entry : loader.takeAll())
                entries << QStringList{entry->name(),    entry->url(),        entry->version(), entry->author(),
                                    entry->creationDT(), entry->descFileUrl(), entry->comment()}
                            .join(QLatin1Char('|'));
            return std::make_pair(entries, error);
        };
        const std::string text = xml.toStdString();
        // Reference outcome: boost's read_xml with default flags builds the tree, and the loader
        // reads only that tree.
        const auto plain = outcome([&text](UserProjectConfigLoader &loader) {
            boost::property_tree::ptree tree;
            std::istringstream in(text);
            boost::property_tree::read_xml(in, tree);
            loader.push(tree, source);
        });
        const auto loaded = outcome([&text](UserProjectConfigLoader &loader) { loader.push(text, source); });
        QCOMPARE(loaded.first, plain.first);
        QCOMPARE(loaded.first.size(), entries);
        // Only success or failure must agree; the two error texts may differ.
        QCOMPARE(loaded.second.isEmpty(), plain.second.isEmpty());
        // The loader language is pl, so the first entry's comment is the Polish one and ends the
        // joined fields.
        if (entries > 0)
            QVERIFY2(loaded.first.first().endsWith(QString::fromUtf8("|Zakład")), qPrintable(loaded.first.first()));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("projdesc.xml"));
        testing::writeFile(file, xml);
        const auto fromFile = outcome(
            [&file](UserProjectConfigLoader &loader) { loader.push(boost::filesystem::path(file.toStdString()), source); });
        QCOMPARE(fromFile.first, plain.first);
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
        // A comment inside the text is dropped and its two sides join: "c<!--y-->d" gives "cd".
        QTest::newRow("comments")
            << "<!-- head -->" + root("<!-- <a><a> -->" + entry("n", "c<!--y-->d")) + "<!-- tail -->" << "n" << "cd";
        // CDATA content is kept as written, references included. "<![CDATA[]]]]>" ends at the
        // first "]]>" and so gives "]]".
        QTest::newRow("character data") << root(entry("n", "<![CDATA[<a>&amp;]]> and <![CDATA[]]]]>"))
                                        << "n" << "<a>&amp; and ]]";
        QTest::newRow("predefined and character references")
            << root(entry("&lt;n&gt; &amp; &quot;&apos; &#65;&#x42;", "&#x17c;")) << "<n> & \"' AB"
            << QString::fromUtf8("ż");
        QTest::newRow("byte order mark and declaration")
            << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + root(entry("n", "c"))
            << "n" << "c";
        // Entities from the internal subset are not expanded: "&e;" stays as written in both the
        // name and the comment.
        QTest::newRow("document type with entities")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE KvGuiProjects [\n  <!ENTITY e \"expanded\">\n  <!-- a comment -->\n"
               "  <!ATTLIST KvGuiProject Kind CDATA \"x\">\n]>\n" +
                   root(entry("&e;", "&e;"))
            << "&e;" << "&e;";
        // An entity the reader does not know, like "&nbsp;", is also kept literally.
        QTest::newRow("external document type") << "<!DOCTYPE KvGuiProjects SYSTEM \"projects.dtd\">" +
                                                       root(entry("&nbsp;", "c"))
                                                << "&nbsp;" << "c";
        // Leading and trailing blanks, tabs and CR LF pairs are all kept as written.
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
        // The same text is pushed from memory and from a file, so two equal entries are expected.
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
            // A file that does not exist is refused naming the source, then the path, then the
            // reader's detail after " - ".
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
        // A project without Author throws the tree's bad-path error itself, not a loader refusal.
        QVERIFY_THROWS_EXCEPTION(boost::property_tree::ptree_bad_path,
                                 loader.push(document(project("a", "1", "ua") + incomplete + project("c", "1", "uc")),
                                             source));
        // Entries read before the failing project stay; the project after it is never read.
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
        // A comment in the own language with empty text does not count; the unmarked one is used.
        QTest::newRow("empty own text falls back")
            << QByteArray("pl") << QByteArray("<Comment Lang=\"pl\"></Comment><Comment>U</Comment>") << "U";
        // With two comments in the asked language, the later one is chosen.
        QTest::newRow("later own one wins")
            << QByteArray("pl") << QByteArray("<Comment Lang=\"pl\">1</Comment><Comment Lang=\"pl\">2</Comment>") << "2";
        QTest::newRow("later fallback wins")
            << QByteArray("de") << QByteArray("<Comment Lang=\"en\">E</Comment><Comment>U</Comment>") << "U";
        QTest::newRow("English asked for") << QByteArray("en")
                                           << QByteArray("<Comment Lang=\"en\">E</Comment><Comment>U</Comment>") << "E";
        QTest::newRow("no language asked for")
            << QByteArray("") << QByteArray("<Comment>U</Comment><Comment Lang=\"en\">E</Comment>") << "U";
        // With no comment in the asked language, English or unmarked, the comment is empty.
        QTest::newRow("none fits") << QByteArray("de") << QByteArray("<Comment Lang=\"pl\">P</Comment>") << "";
        // "PL" does not match "pl", so the English comment serves.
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
        // Dotted parts compare as numbers: 9 < 10 in the second part, though "1.9" sorts after
        // "1.10" as text.
        QTest::newRow("numbers, not text") << "1.9.0.0" << "1.10.0.0";
        QTest::newRow("first part decides") << "1.99.99.99" << "2.0.0.0";
        // A version that is not a number compares bytewise, so "beta" is above "1.0".
        QTest::newRow("beta is bytewise above") << "1.0" << "beta";
        QTest::newRow("prefix first") << "beta" << "beta2";
        // Bytes compare unsigned, so the UTF-8 lead byte of "ż" is above 'z'.
        QTest::newRow("unsigned bytes") << "z" << QString::fromUtf8("ż");
        // A leading blank still reads as the number 9, which is below 10.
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
        // Names match case-sensitively, so "Demo" finds nothing among the "demo" entries.
        QTest::newRow("case-sensitive name") << "Demo" << "";
        QTest::newRow("unknown name") << "other" << "";
        // An empty name asked for matches the project whose Name is empty.
        QTest::newRow("empty name matches empty Name") << "" << "http://h/unnamed.zip";
        // "beta" is above both 2.0 and 10, so the beta package is the best for "mixed".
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
        // 200 rounds of seven versions give 1400 entries, all with the name p.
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
        // A missing file ends in the loader's own exception, not in an empty result.
        QVERIFY_THROWS_EXCEPTION(UserProjectConfigLoaderException,
                                 UserProjectConfigLoader::findBestProject("en", "/nonexistent/projdesc.xml", source,
                                                                          QStringLiteral("demo")));
    }

    void entriesAreEqualByPackageUrl()
    {
        // a and b differ in name, version, author and comment but share a package URL, so they are
        // equal. c differs only in the URL and is not.
        const apps::UserProjectInfo a(QStringLiteral("a"), QStringLiteral("http://h/x.zip"), QStringLiteral("1"),
                                      QString(), QString(), QString(), QString());
        const apps::UserProjectInfo b(QStringLiteral("b"), QStringLiteral("http://h/x.zip"), QStringLiteral("2"),
                                      QStringLiteral("other"), QString(), QString(), QStringLiteral("c"));
        const apps::UserProjectInfo c(QStringLiteral("a"), QStringLiteral("http://h/y.zip"), QStringLiteral("1"),
                                      QString(), QString(), QString(), QString());
        QVERIFY(a == b);
        QVERIFY(a != c);
    }

    // The reader thread ends at exit after the read under way, and refuses what is asked of it
    // from then on: a program that exits while reads are asked for and under way ends, at every
    // moment tried.
    void anExitDuringAReadEnds()
    {
        // Twelve runs, with exits from 0 to 110 ms after the first read has ended.
        for (int delayMs = 0; delayMs < 120; delayMs += 10) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("KVGUI_EXIT_DURING_READ"), QString::number(delayMs));
            QProcess program;
            program.setProcessEnvironment(environment);
            program.setProcessChannelMode(QProcess::ForwardedChannels);
            // Starts this same test program, which sees the variable in main and runs
            // exitDuringReads instead of the tests.
            program.start(QCoreApplication::applicationFilePath(), QStringList());
            QVERIFY(program.waitForStarted());
            // Ended or not: a program that hangs never ends, so a minute tells it on any machine.
            const bool ended = program.waitForFinished(60000);
            if (!ended)
                program.kill();
            QVERIFY2(ended, qPrintable(QStringLiteral("still running %1 ms after the first read").arg(delayMs)));
            // exitDuringReads exits with code 0, so a normal exit with 0 shows the program ended
            // cleanly.
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        }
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
            // Each thread pushes 20 documents of 40 projects. A document's projects share the name
            // "t/d" and carry versions 0 to 39.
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
                // Parts are appended in the order they were taken, so document order is kept
                // across the calls.
                taken += part;
            }
        });
        for (std::thread &worker : workers)
            worker.join();
        reader.join();
        taken += loader.takeAll();

        // Every project pushed is taken exactly once: 8 × 20 × 40 = 6400.
        QCOMPARE(taken.size(), threads * documentsPerThread * perDocument);
        // Each block of 40 taken entries must be one whole document, in version order. A push that
        // interleaved with another push, or split across two takeAll calls, would break a block.
        for (int start = 0; start < taken.size(); start += perDocument) {
            for (int i = 0; i < perDocument; ++i) {
                QCOMPARE(taken[start + i]->name(), taken[start]->name());
                QCOMPARE(taken[start + i]->version(), QString::number(i));
            }
        }
    }
};

int main(int argc, char **argv)
{
    // Checked before the tests run: a child started by anExitDuringAReadEnds runs only the exit
    // scenario and never returns from it.
    if (const QByteArray delay = qgetenv("KVGUI_EXIT_DURING_READ"); !delay.isEmpty())
        exitDuringReads(delay.toInt());
    UserProjectConfigLoaderTest tests;
    return kvgui::testing::runTests(argc, argv, tests);
}
#include "userprojectconfigloader_test.moc"

/*
 * Tests ZipUnpacker against real archives. The archives are written by make_zip.py, which is run
 * once per batch through run(), or by the zip command-line tool. Each test extracts into the
 * fixture's scratch folder and checks the resulting tree, file contents, modification times, log
 * lines and exception texts. The fixture silences logging for each test, numbers archives across
 * makeZips calls through made, and offers failure() and extractFailure(). These run an action and
 * check that the ZipUnpackerException text names ZipUnpacker.cpp and the member expected to throw.
 * Only the message part of the text is returned for comparison.
 */
#include "common/utils/ZipUnpacker.h"

#include "TestSupport.h"
#include "common/Exception.h"
#include "common/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <set>
#include <thread>

using common::utils::ZipUnpacker;
using common::utils::ZipUnpackerException;
using testing::HasSubstr;
using namespace testsupport;

namespace {

// Which operation of the unpacker an exception text must name.
enum class Thrower { Constructor, Extract, Entry };

// Returns the part of the throwing member's signature that the exception text carries after
// "ZipUnpacker.cpp:". The extract and extractCurrentFile fragments run through the "]: " that
// precedes the message.
const char *signatureStart(Thrower thrower)
{
    switch (thrower) {
    case Thrower::Constructor:
        return ":common::utils::ZipUnpacker::ZipUnpacker(const boost::filesystem::path&, ";
    case Thrower::Extract:
        return ":void common::utils::ZipUnpacker::extract(const boost::filesystem::path&, bool)]: ";
    case Thrower::Entry:
        return ":int common::utils::ZipUnpacker::extractCurrentFile(const boost::filesystem::path&, bool)]: ";
    }
    // Reached only for a value outside the enum. The empty fragment makes HasSubstr match any
    // text.
    return "";
}

// Every file and folder below root, relative, folders with a trailing slash.
std::set<std::string> tree(const fs::path &root)
{
    std::set<std::string> entries;
    // Entries are listed relative to root. symlink_status reports a link to a folder as a link, so
    // such an entry gets no trailing slash, and tree() lists "link", not "link/".
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        entries.insert(fs::is_directory(it->symlink_status()) ? relative + "/" : relative);
    }
    return entries;
}

std::tm localTime(const fs::path &path)
{
    const std::time_t when = fs::last_write_time(path);
    std::tm fields{};
    // localtime_r fills the caller's struct, so no shared static buffer is involved.
    localtime_r(&when, &fields);
    return fields;
}

std::string pattern(std::size_t size)
{
    // make_zip.py's "name@size" entries are compared against this string, so both must produce the
    // same bytes at each index.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = patternByte(i);
    return bytes;
}

class ZipUnpackerTest : public testing::Test {
protected:
    // Log output is silenced during each test. Tests that inspect log lines install a callback of
    // their own.
    void SetUp() override { common::Log::setSink(common::LogSink::None, boost::none); }
    void TearDown() override
    {
        // The callback is cleared before the console sink comes back. A test's lambda that
        // captured its locals is then never called after the test has ended.
        common::Log::setCallback({});
        common::Log::setSink(common::LogSink::Console, boost::none);
    }

    /// Archives written by python's zipfile, each from make_zip.py's entry arguments, named
    /// zip0.zip, zip1.zip ... in the scratch folder.
    std::vector<fs::path> makeZips(const std::vector<std::vector<std::string>> &archives)
    {
        // A single python run writes all the archives. The argument groups for each archive are
        // separated by "--next".
        std::vector<std::string> argv{"python3", KV_FIXTURES_DIR "/make_zip.py"};
        std::vector<fs::path> paths;
        for (const auto &entries : archives) {
            if (!paths.empty())
                argv.push_back("--next");
            // made keeps counting across calls within a test. A second makeZips call after two
            // archives therefore writes zip2.zip onward and never overwrites earlier ones.
            paths.push_back(scratch / ("zip" + std::to_string(made++) + ".zip"));
            argv.push_back(paths.back().string());
            argv.insert(argv.end(), entries.begin(), entries.end());
        }
        // EXPECT, not ASSERT: the paths are returned even when the script fails, and later checks
        // then fail on their own.
        EXPECT_EQ(run(argv), 0);
        return paths;
    }
    fs::path makeZip(const std::vector<std::string> &entries) { return makeZips({entries}).front(); }

    /// The text of the unpacker's exception, checked to name the operation that threw;
    /// "no exception" when there is none.
    static std::string failure(const std::function<void()> &action, Thrower thrower)
    {
        try {
            action();
        } catch (const ZipUnpackerException &e) {
            // An rfind starting at position 0 that returns 0 means the text begins with '['.
            EXPECT_EQ(std::string(e.what()).rfind('[', 0), 0U) << e.what();
            EXPECT_THAT(e.what(), HasSubstr("ZipUnpacker.cpp:"));
            EXPECT_THAT(e.what(), HasSubstr(signatureStart(thrower)));
            return messageOf(e.what());
        }
        return "no exception";
    }
    static std::string extractFailure(const fs::path &archive, const fs::path &destination,
                                      bool overwrite,
                                      const boost::optional<std::string> &password = boost::none)
    {
        // The constructor runs outside failure(), so a constructor exception here is not caught as
        // an expected failure. Only exceptions thrown from inside extractCurrentFile are expected.
        ZipUnpacker unpacker(archive, password);
        return failure([&] { unpacker.extract(destination, overwrite); }, Thrower::Entry);
    }

    ScratchDir scratch;
    int made = 0;
};

TEST_F(ZipUnpackerTest, RefusesWhatIsNoReadableArchive)
{
    const fs::path missing = scratch / "missing.zip";
    const fs::path folder = scratch / "folder.zip";
    fs::create_directory(folder);
    const fs::path text = scratch / "text.zip";
    writeFile(text, "this is not an archive\n");
    // The first archive has no entries at all, and it is refused like a non-archive. The second is
    // cut to half its size, which removes its end.
    const std::vector<fs::path> made = makeZips({{}, {"a.txt=" + std::string(5000, 'a'), "b.bin@9000"}});
    const fs::path empty = made[0], truncated = made[1];
    fs::resize_file(truncated, fs::file_size(truncated) / 2);

    const struct {
        fs::path archive;
        std::string message;
    } cases[] = {
        {missing, "archive file not exists: " + missing.string()},
        {folder, "path: " + folder.string() + " doesn't point to regular file"},
        {text, "can not open ZIP unpacker"},
        {empty, "can not open ZIP unpacker"},
        {truncated, "can not open ZIP unpacker"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive.string());
        EXPECT_EQ(failure([&] { ZipUnpacker(c.archive, boost::none); }, Thrower::Constructor), c.message);
    }
}

TEST_F(ZipUnpackerTest, ExtractsEveryEntryWithContentAndTime)
{
    const std::string big = pattern(200000);
    // The "--method" and "--date" options apply to the entries after them. "a/b/c.txt" comes with
    // no folder entries, so the unpacker must create a and a/b itself. "empty.txt=" has zero
    // bytes.
    const fs::path archive = makeZip(
        {"--method", "stored", "stored.txt=stored text", "folder/", "--method", "deflated",
                      "a/b/c.txt=nested without folder entries", "--date", "2024,2,31,23,59,58",
                      "deflated.bin@200000", "folder/inside.txt=in a folder", "empty.txt="});
    // Neither "missing" nor "out" exists yet, so extract must create the whole destination chain.
    const fs::path destination = scratch / "missing" / "out";
    std::vector<std::string> lines;
    common::Log::setCallback([&](common::LogLevel, const std::string &line) { lines.push_back(line); });

    ZipUnpacker(archive, boost::none).extract(destination, false);

    EXPECT_EQ(tree(destination), (std::set<std::string>{"a/", "a/b/", "a/b/c.txt", "deflated.bin", "empty.txt",
                                                        "folder/", "folder/inside.txt", "stored.txt"}));
    EXPECT_EQ(readFile(destination / "stored.txt"), "stored text");
    EXPECT_EQ(readFile(destination / "a/b/c.txt"), "nested without folder entries");
    EXPECT_TRUE(readFile(destination / "deflated.bin") == big);
    EXPECT_EQ(readFile(destination / "folder/inside.txt"), "in a folder");
    EXPECT_EQ(fs::file_size(destination / "empty.txt"), 0U);

    const std::tm stored = localTime(destination / "stored.txt");
    // Entries written before any "--date" come out with 2010-06-15 12:34:56 local time.
    EXPECT_EQ(std::vector<int>({stored.tm_year + 1900, stored.tm_mon + 1, stored.tm_mday, stored.tm_hour,
                                stored.tm_min, stored.tm_sec}),
              std::vector<int>({2010, 6, 15, 12, 34, 56}));
    // 31 February 2024 is carried into March.
    const std::tm carried = localTime(destination / "deflated.bin");
    // 2024 is a leap year, so February has 29 days. Day 31 is two days past the end of February,
    // which gives 2 March.
    EXPECT_EQ(std::vector<int>({carried.tm_year + 1900, carried.tm_mon + 1, carried.tm_mday, carried.tm_hour,
                                carried.tm_min, carried.tm_sec}),
              std::vector<int>({2024, 3, 2, 23, 59, 58}));

    const auto logged = [&](const std::string &text) {
        // Counts the log lines that end with the given text. The front of each line is not
        // compared.
        return std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
        });
    };
    EXPECT_EQ(logged(" T  UNZIP: creating directory: " + (destination / "folder/").string()), 1);
    EXPECT_EQ(logged(" T  UNZIP: creating parent directory: " + (destination / "a/b").string()), 1);
    // Exactly two lines are expected: one for the "folder/" entry and one for the parent chain
    // a/b. No line is written when "folder/inside.txt" finds its folder already there.
    EXPECT_EQ(lines.size(), 2U);
}

// Archives of the Info-ZIP tool, stored and deflated, give back the tree they were made of.
TEST_F(ZipUnpackerTest, ExtractsArchivesOfTheZipTool)
{
    const fs::path source = scratch / "source";
    fs::create_directories(source / "sub/deeper");
    fs::create_directories(source / "empty folder");
    const std::map<std::string, std::string> files = {
        {"top.txt", "top level\n"},
        {"sub/data.bin", pattern(300001)},
        {"sub/deeper/name with spaces.txt", "spaces"},
        {"sub/deeper/zero", ""},
    };
    // Zip times have a resolution of two seconds, so an even second survives the round trip
    // exactly.
    const std::time_t when = 1700000000; // an even second
    for (const auto &[name, content] : files) {
        writeFile(source / name, content);
        fs::last_write_time(source / name, when);
    }
    for (const char *level : {"-0", "-9"}) {
        SCOPED_TRACE(level);
        const fs::path archive = scratch / (std::string("tool") + level + ".zip");
        // "-0" stores the entries and "-9" deflates them at the highest level. run() is given
        // source as its working folder, so the archive holds paths relative to it.
        ASSERT_EQ(run({"zip", "-q", "-r", level, archive.string(), "."}, source), 0);
        const fs::path destination = scratch / (std::string("out") + level);
        ZipUnpacker(archive, boost::none).extract(destination, false);
        // The tree includes "empty folder/", so an empty directory in the archive must come out as
        // a folder.
        EXPECT_EQ(tree(destination), tree(source));
        for (const auto &[name, content] : files) {
            EXPECT_TRUE(readFile(destination / name) == content) << name;
            EXPECT_EQ(fs::last_write_time(destination / name), when) << name;
        }
    }
}

// Entries go out in archive order: of two entries with one name the second wins.
TEST_F(ZipUnpackerTest, EntriesAreExtractedInArchiveOrder)
{
    const fs::path archive = makeZip({"dup.txt=first", "other.txt=between", "dup.txt=second"});
    const fs::path destination = scratch / "out";
    // With overwrite allowed, the later dup.txt entry replaces the earlier one.
    ZipUnpacker(archive, boost::none).extract(destination, true);
    EXPECT_EQ(readFile(destination / "dup.txt"), "second");

    const fs::path fresh = scratch / "fresh";
    // Without overwrite, the first dup.txt is written and other.txt follows. The second dup.txt
    // then fails, and what was already written stays in place.
    EXPECT_EQ(extractFailure(archive, fresh, false),
              "file: " + (fresh / "dup.txt").string() + " should not be overwritten");
    EXPECT_EQ(readFile(fresh / "dup.txt"), "first");
    EXPECT_EQ(tree(fresh), (std::set<std::string>{"dup.txt", "other.txt"}));
}

TEST_F(ZipUnpackerTest, ExistingPathsAndTheOverwriteSwitch)
{
    enum Existing { File, Folder };
    const struct {
        const char *what;
        Existing existing;
        std::string existingName;
        std::string entry;
        bool overwrite;
        // In this field, "D" stands for the destination path and is replaced before the
        // comparison.
        std::string message; // with D for the destination; empty: extracted
        std::string content;
    } cases[] = {
        {"file rewritten", File, "f.txt", "f.txt=new", true, "", "new"},
        {"file kept", File, "f.txt", "f.txt=new", false, "file: D/f.txt should not be overwritten", "old"},
        {"folder at file", Folder, "f.txt", "f.txt=new", true, "file: D/f.txt exists but is not a regular file", ""},
        {"folder at file, no overwrite", Folder, "f.txt", "f.txt=new", false,
         "file: D/f.txt exists but is not a regular file", ""},
        {"file at folder", File, "d", "d/", true, "path : D/d/ already exists and is not a directory", "old"},
        {"folder at folder", Folder, "d", "d/", false, "", ""},
        {"file at parent", File, "p", "p/x.txt=new", true, "path : D/p already exists and is not a directory",
         "old"},
    };
    std::vector<std::vector<std::string>> entries;
    for (const auto &c : cases)
        entries.push_back({c.entry});
    // All cases are built in one run, so case i gets zip<i>.zip.
    const std::vector<fs::path> archives = makeZips(entries);
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = archives[round];
        // archives[round] is read before ++round, so case 0 uses zip0.zip and extracts into out1.
        const fs::path destination = scratch / ("out" + std::to_string(++round));
        fs::create_directories(destination);
        if (c.existing == File)
            writeFile(destination / c.existingName, "old");
        else
            fs::create_directory(destination / c.existingName);
        std::string expected = c.message;
        if (const std::size_t at = expected.find("D/"); at != std::string::npos)
            expected.replace(at, 1, destination.string());
        EXPECT_EQ(extractFailure(archive, destination, c.overwrite), expected.empty() ? "no exception" : expected);
        if (c.existing == File)
            EXPECT_EQ(readFile(destination / c.existingName), c.content);
        else
            EXPECT_TRUE(fs::is_directory(destination / c.existingName));
        // Only the entry made beforehand may remain. A failed entry must leave no partial or
        // temporary file beside it.
        EXPECT_EQ(tree(destination).size(), 1U) << "nothing else, no temporary file";
    }
}

TEST_F(ZipUnpackerTest, ExtractStartsAgainAtTheFirstEntry)
{
    const fs::path archive = makeZip({"one.txt=1", "two/two.txt=2"});
    const fs::path destination = scratch / "out";
    ZipUnpacker unpacker(archive, boost::none);
    unpacker.extract(destination, false);
    writeFile(destination / "one.txt", "changed");
    // The same unpacker extracts again from the first entry, so one.txt is restored to "1".
    unpacker.extract(destination, true);
    EXPECT_EQ(readFile(destination / "one.txt"), "1");
    // The third extraction fails on one.txt, the archive's first entry. This shows the restart, as
    // opposed to carrying on from where the last pass ended.
    EXPECT_EQ(failure([&] { unpacker.extract(destination, false); }, Thrower::Entry),
              "file: " + (destination / "one.txt").string() + " should not be overwritten");
}

TEST_F(ZipUnpackerTest, DestinationMustBeAFolder)
{
    const fs::path archive = makeZip({"one.txt=1"});
    const fs::path file = scratch / "file";
    writeFile(file, "x");
    ZipUnpacker unpacker(archive, boost::none);
    EXPECT_EQ(failure([&] { unpacker.extract(file, true); }, Thrower::Extract),
              "path: " + file.string() + " doesn't point to directory");
}

// Limits on entries and bytes hold at their bound and refuse one more before the
// destination is even made; an archive whose directory understates an entry's size writes no
// more than it states.
TEST_F(ZipUnpackerTest, LimitsOnEntriesAndBytes)
{
    // The first archive has 3 entries: a 600-byte file, a folder and a 500-byte file, for 1100
    // bytes in all. The second archive holds one stored 100000-byte entry.
    const std::vector<fs::path> made =
        makeZips({{"a.txt@600", "d/", "b.txt@500"}, {"--method", "stored", "big.bin@100000"}});
    const struct {
        std::uint64_t maxEntries, maxBytes;
        const char *message;
    } cases[] = {
        {3, 1100, ""},
        {2, 1100, "archive holds more than the limit of 2 entries"},
        {3, 1099, "archive unpacks to more than the limit of 1099 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const fs::path destination = scratch / ("limits-" + std::to_string(c.maxEntries) + "-" + std::to_string(c.maxBytes));
        ZipUnpacker unpacker(made[0], boost::none);
        unpacker.setLimits({c.maxEntries, c.maxBytes});
        // An empty message marks the row that must extract. Its limits equal the archive's 3
        // entries and 1100 bytes exactly.
        if (*c.message == '\0') {
            unpacker.extract(destination, true);
            EXPECT_EQ(tree(destination), (std::set<std::string>{"a.txt", "d/", "b.txt"}));
        } else {
            // extract is called twice. The first call checks the exception type, and the second
            // reads its message text.
            EXPECT_THROW(unpacker.extract(destination, true), ZipUnpackerException);
            try {
                unpacker.extract(destination, true);
            } catch (const ZipUnpackerException &e) {
                EXPECT_EQ(messageOf(e.what()), c.message);
            }
            // Refused limits must be detected before the destination folder is created.
            EXPECT_FALSE(fs::exists(destination));
        }
    }

    // The stored entry's sizes (local header at 18 and 22, central directory at 20 and 24 of
    // its record) are made to say 10 bytes.
    std::string bytes = readFile(made[1]);
    // Writes the 4-byte value given as a string at offset at, replacing the bytes that were there.
    const auto put = [&bytes](std::size_t at) { bytes.replace(at, 4, std::string("\x0a\0\0\0", 4)); };
    // The archive has a single entry, so its local header starts at offset 0 of the file.
    put(18);
    put(22);
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    put(central + 20);
    put(central + 24);
    writeFile(made[1], bytes);
    ZipUnpacker unpacker(made[1], boost::none);
    // Limits of 10 entries and 10 bytes accept the stated size. The unpacker must still stop once
    // the data written goes beyond 10 bytes, and it must leave no file.
    unpacker.setLimits({10, 10});
    EXPECT_THROW(unpacker.extract(scratch / "understated", true), ZipUnpackerException);
    EXPECT_FALSE(fs::exists(scratch / "understated" / "big.bin"));
}

// Names that would lead out of the destination are refused before anything is written.
TEST_F(ZipUnpackerTest, RefusesNamesLeavingTheDestination)
{
    const std::string outside = (scratch / "outside.txt").string();
    const std::string names[] = {
        "../outside.txt", "sub/../../outside.txt", "sub/../inside.txt", "..", "../", "sub/../",
        outside,          "/",                     "sub\\x.txt",        "folder\\", "C:/outside.txt",
        "c:outside.txt",
    };
    std::vector<std::vector<std::string>> entries;
    for (const std::string &name : names)
        entries.push_back({name.back() == '/' ? name : name + "=evil"});
    const fs::path archives = scratch / "archives";
    fs::create_directory(archives);
    std::size_t round = 0;
    // The archives are moved under "archives" so the tree check below can ignore them. round then
    // walks zip0.zip onward, one archive per name.
    for (const fs::path &archive : makeZips(entries))
        fs::rename(archive, archives / archive.filename());
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const fs::path destination = scratch / "deep" / "out";
        fs::create_directories(destination);
        EXPECT_EQ(extractFailure(archives / ("zip" + std::to_string(round++) + ".zip"), destination, true),
                  "unsafe path of compressed file in archive: " + name);
        std::set<std::string> written = tree(scratch.path());
        // Erasing the range from "archives" up to "archivet" drops "archives/" and everything
        // inside it, because 't' is the character after 's'.
        written.erase(written.lower_bound("archives"), written.lower_bound("archivet"));
        EXPECT_EQ(written, (std::set<std::string>{"deep/", "deep/out/"}));
        // Each round starts from a new, empty deep/out.
        fs::remove_all(scratch / "deep");
    }
}

TEST_F(ZipUnpackerTest, RefusesSymbolicLinksOnTheWay)
{
    const fs::path outside = scratch / "outside";
    fs::create_directory(outside);
    const fs::path destination = scratch / "out";
    fs::create_directories(destination / "real");
    // Two links point out of the destination: one directly inside it and one under real/. Entries
    // whose paths pass through either link must be refused.
    fs::create_directory_symlink(outside, destination / "link");
    fs::create_directory_symlink(outside, destination / "real/link");
    const std::vector<std::string> names = {"link/x.txt", "link/sub/", "real/link/x.txt", "link/a/b/c.txt"};
    std::vector<std::vector<std::string>> entries;
    for (const std::string &name : names)
        entries.push_back({name.back() == '/' ? name : name + "=evil"});
    entries.push_back({"sub/x.txt=fine"});
    const std::vector<fs::path> archives = makeZips(entries);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        const fs::path &archive = archives[i];
        SCOPED_TRACE(name);
        // The message names the link that the entry's path crosses. Names starting with "real"
        // cross real/link, and all others cross link.
        const std::string link = (destination / (name.rfind("real", 0) == 0 ? "real/link" : "link")).string();
        EXPECT_EQ(extractFailure(archive, destination, true),
                  "unsafe path of compressed file in archive: " + name + ", " + link + " is a symbolic link");
        EXPECT_TRUE(fs::is_empty(outside));
    }

    // A link in the target's own place is replaced, never written through.
    writeFile(outside / "victim.txt", "untouched");
    fs::create_symlink(outside / "victim.txt", destination / "file-link");
    fs::create_symlink(outside / "none.txt", destination / "dangling");
    const std::vector<fs::path> targets = makeZips({{"file-link=evil"}, {"dangling=evil"}});
    // An existing link at the entry's own path counts as an existing file, so it is refused
    // without overwrite.
    EXPECT_EQ(extractFailure(targets[0], destination, false),
              "file: " + (destination / "file-link").string() + " should not be overwritten");
    // With overwrite, the link itself is replaced by a regular file. victim.txt, the file it
    // pointed to, keeps its text.
    ZipUnpacker(targets[0], boost::none).extract(destination, true);
    EXPECT_EQ(readFile(destination / "file-link"), "evil");
    EXPECT_FALSE(fs::is_symlink(destination / "file-link"));
    // The dangling link is not followed to create none.txt in outside. The open fails with "File
    // exists" instead.
    EXPECT_EQ(extractFailure(targets[1], destination, true),
              "can not open file " + (destination / "dangling").string() + " (File exists)");
    EXPECT_EQ(tree(outside), (std::set<std::string>{"victim.txt"}));
    EXPECT_EQ(readFile(outside / "victim.txt"), "untouched");

    // The destination itself may be reached through a link.
    const fs::path linkedDestination = scratch / "linked";
    fs::create_directory_symlink(outside, linkedDestination);
    // archives.back() is the "sub/x.txt=fine" archive. Its entry lands in outside through the
    // linked destination.
    ZipUnpacker(archives.back(), boost::none).extract(linkedDestination, false);
    EXPECT_EQ(readFile(outside / "sub/x.txt"), "fine");
}

TEST_F(ZipUnpackerTest, EntryNameLengths)
{
    // Nested names keep every component within the file system's limit.
    const auto nested = [](std::size_t length) {
        // Builds a name of the given length from 100-character folders plus a final file
        // component. For 511: the loop stops at 505 characters (five "ddd.../" parts), and 6 'f's
        // are added. For 512, 7 'f's are added. So 511 is the longest name accepted.
        std::string name;
        while (name.size() + 101 < length)
            name += std::string(100, 'd') + "/";
        return name + std::string(length - name.size(), 'f');
    };
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {nested(511), "no exception"},
        {nested(512), "too long path of commpressed file in archive"},
        {nested(700), "too long path of commpressed file in archive"},
        {"", "empty file name in archive"},
    };
    std::vector<std::vector<std::string>> entries;
    for (const auto &c : cases)
        entries.push_back({c.name + "=x"});
    const std::vector<fs::path> archives = makeZips(entries);
    std::size_t round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.size());
        const fs::path destination = scratch / ("out" + std::to_string(c.name.size()));
        const fs::path archive = archives[round++];
        EXPECT_EQ(extractFailure(archive, destination, false), c.message);
        // A refused name must leave the destination empty.
        if (c.message == "no exception")
            EXPECT_EQ(readFile(destination / c.name), "x");
        else
            EXPECT_TRUE(fs::is_empty(destination));
    }
}

// Entries this minizip cannot unpack faithfully are refused, not written as garbage.
TEST_F(ZipUnpackerTest, RefusesEncryptedAndOtherMethodEntries)
{
    const fs::path source = scratch / "source";
    fs::create_directory(source);
    writeFile(source / "secret.txt", "a secret text");
    const fs::path encrypted = scratch / "encrypted.zip";
    // zip -P writes the entry encrypted. It is refused with the same code whether or not the
    // unpacker was given the password.
    ASSERT_EQ(run({"zip", "-q", "-P", "password", encrypted.string(), "secret.txt"}, source), 0);
    // The first archive holds a bzip2-compressed entry. The second holds a plain entry for the
    // password check at the end.
    const std::vector<fs::path> made = makeZips({{"--method", "bzip2", "packed.txt=packed with bzip2"}, {"plain.txt=plain"}});
    const fs::path bzip2 = made[0];

    const struct {
        fs::path archive;
        boost::optional<std::string> password;
        std::string message;
    } cases[] = {
        {encrypted, boost::none, "can not open current file: -102"},
        {encrypted, std::string("password"), "can not open current file: -102"},
        {bzip2, boost::none, "can not open current file: -103"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive.string());
        const fs::path destination = scratch / "out";
        EXPECT_EQ(extractFailure(c.archive, destination, true, c.password), c.message);
        EXPECT_TRUE(fs::is_empty(destination));
    }
    // A password does not stand in the way of plain entries.
    ZipUnpacker(made[1], std::string("password")).extract(scratch / "plain", true);
    EXPECT_EQ(readFile(scratch / "plain/plain.txt"), "plain");
}

// A damaged entry never leaves a file, nor replaces the one already there.
TEST_F(ZipUnpackerTest, DamagedEntriesLeaveNoFileBehind)
{
    const std::string marker = "MARKER-of-the-stored-entry-" + std::string(3000, 'm');
    const std::vector<fs::path> made =
        makeZips({{"--method", "stored", "good.txt=good", "x.txt=" + marker}, {"x.txt@100000"}});
    const fs::path badCrc = made[0], badStream = made[1];
    std::string bytes = readFile(badCrc);
    // The entry is stored, so the marker's bytes appear as they are in the file. Flipping one bit
    // in them leaves the structure readable but breaks the checksum, which is reported when the
    // entry is closed.
    bytes[bytes.find(marker) + 10] ^= 0x20;
    writeFile(badCrc, bytes);

    // A deflate stream starting with the reserved block type cannot be inflated.
    bytes = readFile(badStream);
    // The local file header is 30 bytes long and is followed by the name and the extra field.
    // Their lengths are at offsets 26 and 28, and the data starts after both (this reads only the
    // low byte of each length).
    const std::size_t dataStart = 30 + static_cast<unsigned char>(bytes[26]) + static_cast<unsigned char>(bytes[28]);
    bytes[dataStart] = 0x07;
    writeFile(badStream, bytes);

    const struct {
        fs::path archive;
        std::string message;
        std::set<std::string> left;
    } cases[] = {
        {badCrc, "can not close file in unzip, returned code: -105", {"good.txt", "x.txt"}},
        {badStream, "unable to read file from compressed archive: D/x.txt, returned error: -3", {"x.txt"}},
    };
    for (const auto &c : cases) {
        // Each damage case runs twice: once into an empty destination and once over an existing
        // x.txt, which must keep its earlier content.
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(c.archive.string() + (existing ? " over a file" : ""));
            const fs::path destination = scratch / "out";
            fs::remove_all(destination);
            fs::create_directory(destination);
            if (existing)
                writeFile(destination / "x.txt", "earlier");
            std::string expected = c.message;
            if (const std::size_t at = expected.find("D/"); at != std::string::npos)
                expected.replace(at, 1, destination.string());
            EXPECT_EQ(extractFailure(c.archive, destination, true), expected);
            std::set<std::string> left = c.left;
            // Without an earlier x.txt, the damaged entry must leave no file at all. good.txt,
            // extracted before it, stays.
            if (!existing)
                left.erase("x.txt");
            EXPECT_EQ(tree(destination), left);
            if (existing) {
                EXPECT_EQ(readFile(destination / "x.txt"), "earlier");
            }
        }
    }
}

TEST_F(ZipUnpackerTest, FailedWritesAreReportedAndLeaveNoFile)
{
    const std::string longName = "sub/" + std::string(300, 'n');
    const std::vector<fs::path> made = makeZips({{"big.bin@1000000"}, {longName + "=x"}});
    const fs::path archive = made[0];
    const fs::path destination = scratch / "out";
    fs::create_directory(destination);

    // A file size limit makes the writes fail with EFBIG.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = 200000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string message = extractFailure(archive, destination, true);
    // The failure carries the system's error, for a caller that tells a full disk apart.
    int systemError = 0;
    try {
        // A second extraction under the same limit catches the more specific ZipWriteException, to
        // read the system error it carries.
        ZipUnpacker(archive, boost::none).extract(destination, true);
    } catch (const common::utils::ZipWriteException &e) {
        systemError = e.systemError();
    }
    // The limit and the signal are restored before the checks below, so a failing EXPECT cannot
    // leave them in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(systemError, EFBIG);

    EXPECT_EQ(message, "unable to write file: " + (destination / "big.bin").string() +
                           ". system error: " + std::to_string(EFBIG) + " (File too large)");
    // The partly written big.bin must be removed.
    EXPECT_TRUE(fs::is_empty(destination));

    // A name the file system refuses cannot be put in place.
    EXPECT_EQ(extractFailure(made[1], destination, true),
              "can not open file " + (destination / longName).string() + " (File name too long)");
    EXPECT_EQ(tree(destination), (std::set<std::string>{"sub/"}));
}

// A name that the file system refuses is the archive's fault, not a failure to write: only the
// device's own faults (a full disk, say) throw ZipWriteException.
TEST_F(ZipUnpackerTest, NamesTheFileSystemRefusesAreTheArchivesFault)
{
    const std::string component(300, 'n');
    const struct {
        std::vector<std::string> entries;
        std::string message;
        std::set<std::string> left;
    } cases[] = {
        {{"sub/" + component + "=x"}, "can not open file D/sub/" + component + " (File name too long)", {"sub/"}},
        {{component + "/x.txt=x"}, "unable to get the status of path: D/" + component + " (File name too long)", {}},
        {{"first.txt=x", component + "/"}, "unable to get the status of path: D/" + component + " (File name too long)",
         {"first.txt"}},
    };
    std::vector<std::vector<std::string>> entries;
    for (const auto &c : cases)
        entries.push_back(c.entries);
    const std::vector<fs::path> archives = makeZips(entries);
    for (std::size_t i = 0; i < archives.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.message);
        const fs::path destination = scratch / ("out" + std::to_string(i));
        std::string expected = c.message;
        expected.replace(expected.find("D/"), 1, destination.string());
        EXPECT_EQ(extractFailure(archives[i], destination, true), expected);
        EXPECT_EQ(tree(destination), c.left);
        bool writeFailure = false;
        // A second extraction catches ZipWriteException first, to tell it apart from any other
        // ZipUnpackerException. writeFailure must stay false for every case.
        try {
            ZipUnpacker(archives[i], boost::none).extract(destination, true);
        } catch (const common::utils::ZipWriteException &) {
            writeFailure = true;
        } catch (const ZipUnpackerException &) {
        }
        EXPECT_FALSE(writeFailure);
    }
}

// A raised stop flag ends the extraction before the next entry; what came before stays.
TEST_F(ZipUnpackerTest, AStopFlagEndsTheExtractionBeforeTheNextEntry)
{
    const fs::path archive = makeZip({"a.txt=a", "d/", "b.txt=b"});
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    // Raised while the folder entry is made, as another thread may raise it at any time.
    common::Log::setLevel(common::LogLevel::Trace);
    common::Log::setCallback([&](common::LogLevel, const std::string &line) {
        if (line.find("UNZIP: creating directory") != std::string::npos)
            *stop = true;
    });
    const fs::path destination = scratch / "out";
    ZipUnpacker unpacker(archive, boost::none);
    unpacker.setStopFlag(stop);
    bool stopped = false;
    try {
        unpacker.extract(destination, true);
    } catch (const common::utils::ZipUnpackStopped &e) {
        stopped = true;
        EXPECT_EQ(messageOf(e.what()), "extraction stopped");
    }
    common::Log::setCallback({});
    EXPECT_TRUE(stopped);
    // The d/ entry already in progress when the flag was raised completes. b.txt is never started.
    EXPECT_EQ(tree(destination), (std::set<std::string>{"a.txt", "d/"}));
    // Raised before the start, nothing is unpacked.
    fs::remove_all(destination);
    // The flag is still raised, so extract throws before the first entry. The destination folder
    // is still made, but left empty.
    EXPECT_EQ(failure([&] { unpacker.extract(destination, true); }, Thrower::Extract), "extraction stopped");
    EXPECT_TRUE(fs::is_empty(destination));
}

// Within an entry too: a flag raised while an entry of 512 MiB is copied ends the copy at the
// next block, and the part of the file written goes; the entries before stay.
TEST_F(ZipUnpackerTest, AStopFlagEndsTheCopyOfALargeEntry)
{
    // A 512 MiB entry (536870912 bytes), large enough that the copy is still running when the flag
    // goes up.
    const fs::path archive = makeZip({"a.txt=a", "zeros.bin#536870912"});
    const fs::path destination = scratch / "out";
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> ended{false};
    // Polls every millisecond until zeros.bin reaches 16 MiB (16u << 20 is 16777216 bytes), then
    // raises the flag. It raises the flag anyway once ended is set, so join never blocks.
    std::thread raiser([&] {
        while (!ended) {
            boost::system::error_code missing; // not made yet
            const std::uintmax_t size = fs::file_size(destination / "zeros.bin", missing);
            if (!missing && size >= (16u << 20))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        *stop = true;
    });
    ZipUnpacker unpacker(archive, boost::none);
    unpacker.setStopFlag(stop);
    EXPECT_EQ(failure([&] { unpacker.extract(destination, true); }, Thrower::Entry), "extraction stopped");
    ended = true;
    raiser.join();
    // The partly written zeros.bin is removed, and a.txt, finished before it, stays.
    EXPECT_EQ(tree(destination), (std::set<std::string>{"a.txt"}));
}

TEST_F(ZipUnpackerTest, TenThousandSmallFiles)
{
    const fs::path archive = makeZip({"--many", "10000"});
    const fs::path destination = scratch / "out";
    ZipUnpacker(archive, boost::none).extract(destination, false);
    // 10000 files plus the "many/" folder they sit in make 10001 entries.
    EXPECT_EQ(tree(destination).size(), 10001U);
    for (const int i : {0, 1, 4321, 9999}) {
        char name[32];
        // Names are zero-padded to five digits, so 4321 reads many/04321.txt, with content "4321".
        std::snprintf(name, sizeof name, "many/%05d.txt", i);
        EXPECT_EQ(readFile(destination / name), std::to_string(i));
    }
}

TEST_F(ZipUnpackerTest, OneLargeFile)
{
    // 48 MiB plus 5 gives 50331653 bytes. The size is odd, so it is not a multiple of any
    // power-of-two buffer size, and the last piece written is a partial one.
    const std::size_t size = 48 * 1024 * 1024 + 5;
    const fs::path archive = makeZip({"large.bin@" + std::to_string(size)});
    const fs::path destination = scratch / "out";
    ZipUnpacker(archive, boost::none).extract(destination, false);
    EXPECT_EQ(fs::file_size(destination / "large.bin"), size);
    EXPECT_TRUE(readFile(destination / "large.bin") == pattern(size));
}

} // namespace

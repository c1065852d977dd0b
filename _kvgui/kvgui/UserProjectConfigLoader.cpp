#include "kvgui/UserProjectConfigLoader.h"

#include "common/Version.h"
#include "common/helpers/OutsideText.h"
#include "common/utils/FileDownloader.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/throw_exception.hpp>

#include <boost/thread/thread.hpp>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace kvgui {

namespace pt = boost::property_tree;
using common::helpers::shownText;
using common::utils::shownUrl;

/// Throws UserProjectConfigLoaderException with problem and the location prefix and a message
/// built by stream insertion, as COMMON_THROW does.
#define KVGUI_REFUSE_DESCRIPTOR(problem, message)                                                       \
    do {                                                                                                \
        std::ostringstream refuse_text_;                                                                \
        refuse_text_ << ::common::exceptionLocation(__FILE__, __LINE__, __PRETTY_FUNCTION__) << message; \
        throw UserProjectConfigLoaderException(refuse_text_.str(), problem);                            \
    } while (false)

namespace {

const char *const rootElement = "KvGuiProjects";
const char *const supportedVersion = "1.0";

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

// The comment for language: the last one marked with it when not empty, else the last one
// that is unmarked or English.
QString chooseComment(const pt::ptree &project, const std::string &language)
{
    std::string specific;
    std::string fallback;
    for (const auto &child : project) {
        if (child.first != "Comment")
            continue;
        const std::string lang = child.second.get("<xmlattr>.Lang", std::string());
        if (lang == language)
            specific = child.second.data();
        else if (lang.empty() || lang == "en")
            fallback = child.second.data();
    }
    return text(specific.empty() ? fallback : specific);
}

// A refusal within the bounds, given as the XML reader's own error so that every caller reports
// it as a text that is not XML; kind tells the pages which bound it was, detail what it concerns.
class BoundError : public pt::xml_parser_error {
public:
    BoundError(DescriptorProblem::Kind kind, const std::string &what, const std::string &file, unsigned long line,
               const std::string &detail)
        : xml_parser_error(what, file, line)
        , kind(kind)
        , detail(detail)
    {
    }
    const DescriptorProblem::Kind kind;
    const std::string detail;
};

[[noreturn]] void refuse(DescriptorProblem::Kind kind, const std::string &what, const std::string &file,
                         unsigned long line = 0, const std::string &detail = std::string())
{
    boost::throw_exception(BoundError(kind, what, file, line, detail.empty() ? what : detail));
}

DescriptorProblem problemOf(const pt::xml_parser_error &e)
{
    const auto *bound = dynamic_cast<const BoundError *>(&e);
    return DescriptorProblem(bound ? bound->kind : DescriptorProblem::PROBLEM_NOT_XML, int(e.line()),
                             text(bound ? bound->detail : e.message()));
}

// One linear pass over the raw bytes, before the reader runs. The reader makes every node at a
// '<' it has stepped over (element, comment, processing instruction, character data, document
// type), and every text node ends at a '<' or at the end; it recurses one level per element,
// so also per '<', and turns its nodes into the property tree and that tree is destroyed with
// one level per element again. Every attribute it makes has stepped over an '='. It reads
// these bytes as they are (no decoding, no entity expansion that could make new markup), and
// stops at the first NUL: the counts over all bytes bound whatever it builds, however it reads
// the markup, so no text can make this count and the reading disagree.
void checkMarkupCounts(const std::string &xml, const std::string &file)
{
    std::size_t openings = 0;
    std::size_t signs = 0;
    unsigned long line = 1;
    for (const char c : xml) {
        if (c == '\n') {
            ++line;
        } else if (c == '<') {
            if (++openings > UserProjectConfigLoader::maxMarkupOpenings)
                refuse(DescriptorProblem::PROBLEM_TOO_MUCH_MARKUP,
                       "more than " + std::to_string(UserProjectConfigLoader::maxMarkupOpenings) + " '<'", file, line);
        } else if (c == '=') {
            if (++signs > UserProjectConfigLoader::maxAttributeSigns)
                refuse(DescriptorProblem::PROBLEM_TOO_MANY_ATTRIBUTES,
                       "more than " + std::to_string(UserProjectConfigLoader::maxAttributeSigns) + " '='", file, line);
        }
    }
}

// Counts the elements of the tree that the reader built and their depth, without recursion:
// every node but the document and the attribute lists (comments were dropped while reading).
void checkTree(const pt::ptree &document, const std::string &file)
{
    struct Level {
        pt::ptree::const_iterator next;
        pt::ptree::const_iterator end;
    };
    std::vector<Level> path{{document.begin(), document.end()}};
    std::size_t elements = 0;
    while (!path.empty()) {
        Level &level = path.back();
        if (level.next == level.end) {
            path.pop_back();
            continue;
        }
        const pt::ptree::value_type &child = *level.next++;
        if (child.first == "<xmlattr>")
            continue;
        // path.size() is the child's depth: the root element is at 1.
        if (++elements > UserProjectConfigLoader::maxDescriptorElements)
            refuse(DescriptorProblem::PROBLEM_TOO_MANY_ELEMENTS,
                   "more than " + std::to_string(UserProjectConfigLoader::maxDescriptorElements) + " elements (" +
                       shownText(child.first) + ")",
                   file, 0, child.first);
        if (path.size() > UserProjectConfigLoader::maxDescriptorNesting)
            refuse(DescriptorProblem::PROBLEM_TOO_DEEP,
                   "elements nested deeper than " + std::to_string(UserProjectConfigLoader::maxDescriptorNesting) +
                       " levels (" + shownText(child.first) + ")",
                   file, 0, child.first);
        path.push_back({child.second.begin(), child.second.end()});
    }
}

// The thread that reads every descriptor, whichever thread asks (the GUI thread, the discovery
// thread or any other, on any platform): its stack is readerStackSize. One thread for all reads,
// one at a time, and not one per read: the memory that a read frees stays with this thread's
// heap arena, where the next read takes it again, while a thread per read may land on another
// arena each time and fill it anew.
//
// Its owner is the process: at exit it ends the thread after the read under way, answers every
// caller that is still waiting with a refusal and waits until each has left; a read asked for
// after that is refused at once. The object itself is never freed, so that a thread that asks
// while the program ends finds it refusing, never gone.
class ReaderThread {
public:
    static ReaderThread &instance()
    {
        // A failure to start it throws, and the next call tries again.
        static ReaderThread *const reader = new ReaderThread;
        static const Ender ender{*reader};
        return *reader;
    }

    /// Runs work on the thread and waits for it; work must not throw. False when the reader is
    /// ending: work did not run.
    bool run(const std::function<void()> &work)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (ending)
            return false;
        ++inside;
        Job job{&work};
        // One at a time: the one before is answered first.
        changed.wait(lock, [this] { return ending || current == nullptr; });
        if (!ending) {
            current = &job;
            changed.notify_all();
            changed.wait(lock, [&job] { return job.state == Job::DONE || job.state == Job::REFUSED; });
            current = nullptr;
        }
        --inside;
        changed.notify_all();
        return job.state == Job::DONE;
    }

private:
    struct Job {
        const std::function<void()> *work;
        enum { WAITING, RUNNING, DONE, REFUSED } state = WAITING;
    };

    // Ends the reader at exit.
    struct Ender {
        ReaderThread &reader;
        ~Ender() { reader.end(); }
    };

    ReaderThread()
        : thread(attributes(), [this] { serve(); })
    {
    }

    static boost::thread::attributes attributes()
    {
        boost::thread::attributes stack;
        stack.set_stack_size(UserProjectConfigLoader::readerStackSize);
        return stack;
    }

    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return ending || (current && current->state == Job::WAITING); });
            if (ending) {
                if (current && current->state == Job::WAITING)
                    current->state = Job::REFUSED;
                changed.notify_all();
                return;
            }
            Job &job = *current;
            job.state = Job::RUNNING;
            lock.unlock();
            (*job.work)();
            lock.lock();
            job.state = Job::DONE;
            changed.notify_all();
        }
    }

    // After the read under way; every caller answered and gone before the thread is joined.
    void end()
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            ending = true;
            changed.notify_all();
            changed.wait(lock, [this] { return inside == 0; });
        }
        thread.join();
    }

    std::mutex mutex;
    std::condition_variable changed;
    // --- guarded by mutex ---
    Job *current = nullptr;
    std::size_t inside = 0; ///< callers in run()
    bool ending = false;
    // --- last: it runs serve() from its construction on ---
    boost::thread thread;
};

void readOnReaderThread(const std::string &xml, const std::string &file, pt::ptree &tree)
{
    std::exception_ptr failure;
    const std::function<void()> read = [&] {
        try {
            UserProjectConfigLoader::readTree(xml, file, tree);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    bool ran = false;
    try {
        ran = ReaderThread::instance().run(read);
    } catch (const boost::thread_resource_error &e) {
        refuse(DescriptorProblem::PROBLEM_OTHER, std::string("no thread to read it: ") + e.what(), file);
    }
    if (!ran)
        refuse(DescriptorProblem::PROBLEM_OTHER, "the program is ending", file);
    if (failure)
        std::rethrow_exception(failure);
}

// The file's text, at most one byte more than a descriptor may have.
std::string readDescriptorFile(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        refuse(DescriptorProblem::PROBLEM_NOT_READABLE, "cannot open file", file);
    std::string text(UserProjectConfigLoader::maxDescriptorSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad())
        refuse(DescriptorProblem::PROBLEM_NOT_READABLE, "cannot read file", file);
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

} // namespace

UserProjectConfigLoader::UserProjectConfigLoader(const std::string &language)
    : language(language)
{
}

UserProjectConfigLoader::~UserProjectConfigLoader() = default;

void UserProjectConfigLoader::readTree(const std::string &xml, const std::string &file, pt::ptree &tree)
{
    if (xml.size() > maxDescriptorSize)
        refuse(DescriptorProblem::PROBLEM_TOO_LARGE, "larger than " + std::to_string(maxDescriptorSize) + " bytes",
               file);
    checkMarkupCounts(xml, file);
    // Built here and handed over only within the bounds: a tree too deep is destroyed in this
    // thread, whose stack is the one measured for it.
    pt::ptree read;
    std::istringstream in(xml);
    try {
        // Comments are dropped: nothing reads them, and so they make no nodes.
        pt::read_xml(in, read, pt::xml_parser::no_comments);
    } catch (const pt::xml_parser_error &e) {
        if (file.empty())
            throw;
        refuse(DescriptorProblem::PROBLEM_NOT_XML, e.message(), file, e.line());
    }
    checkTree(read, file);
    tree.swap(read);
}

void UserProjectConfigLoader::push(const boost::filesystem::path &file, const std::string &source)
{
    pt::ptree tree;
    try {
        readOnReaderThread(readDescriptorFile(file.string()), file.string(), tree);
    } catch (const pt::xml_parser_error &e) {
        KVGUI_REFUSE_DESCRIPTOR(kvgui::problemOf(e), shownUrl(source) << " - can not parse xml file "
                                                                       << shownText(file.string()) << " - "
                                                                       << shownText(e.what()));
    }
    push(tree, source);
}

void UserProjectConfigLoader::push(const std::string &xml, const std::string &source)
{
    pt::ptree tree;
    try {
        readOnReaderThread(xml, std::string(), tree);
    } catch (const pt::xml_parser_error &e) {
        KVGUI_REFUSE_DESCRIPTOR(kvgui::problemOf(e),
                                shownUrl(source) << " - can not parse xml file: " << shownText(e.what()));
    }
    push(tree, source);
}

void UserProjectConfigLoader::push(const pt::ptree &tree, const std::string &source)
{
    const auto root = tree.get_child_optional(rootElement);
    if (!root)
        KVGUI_REFUSE_DESCRIPTOR(DescriptorProblem(DescriptorProblem::PROBLEM_NO_ROOT, 0, QString()),
                                shownUrl(source) << " - not found element " << rootElement << " in xml file content");
    const auto version = root->get_optional<std::string>("<xmlattr>.Version");
    if (!version)
        KVGUI_REFUSE_DESCRIPTOR(DescriptorProblem(DescriptorProblem::PROBLEM_NO_VERSION, 0, QString()),
                                shownUrl(source) << " - not found element " << rootElement << ".<xmlattr>.Version"
                                       << " in xml file content");
    if (*version != supportedVersion)
        KVGUI_REFUSE_DESCRIPTOR(DescriptorProblem(DescriptorProblem::PROBLEM_WRONG_VERSION, 0, text(*version)),
                                shownUrl(source) << " - wrong version: " << shownText(*version)
                                                 << ", expected: " << supportedVersion);

    const QString sourceText = text(source);
    std::lock_guard<std::mutex> lock(projectsMutex);
    projects.reserve(projects.size() + static_cast<qsizetype>(root->size()));
    for (const auto &child : *root) {
        if (child.first != "KvGuiProject")
            continue;
        const pt::ptree &project = child.second;
        projects.append(apps::UserProjectInfoPtr::create(
            text(project.get<std::string>("<xmlattr>.Name")), text(project.get<std::string>("<xmlattr>.PackageUrl")),
            text(project.get<std::string>("<xmlattr>.Version")), text(project.get<std::string>("<xmlattr>.Author")),
            text(project.get<std::string>("<xmlattr>.CreationDT")), sourceText, chooseComment(project, language)));
    }
}

apps::UserProjectInfos UserProjectConfigLoader::takeAll()
{
    std::lock_guard<std::mutex> lock(projectsMutex);
    return std::exchange(projects, apps::UserProjectInfos());
}

bool UserProjectConfigLoader::isLowerVersion(const QString &a, const QString &b)
{
    const std::string first = a.toStdString();
    const std::string second = b.toStdString();
    if (!common::Version::isValid(first) || !common::Version::isValid(second))
        return first < second; // std::string compares its bytes as unsigned char
    return common::Version(first) < common::Version(second);
}

apps::UserProjectInfoPtr UserProjectConfigLoader::findBestProject(const std::string &language,
                                                                  const std::string &descriptorFile,
                                                                  const std::string &source,
                                                                  const QString &projectName)
{
    UserProjectConfigLoader loader(language);
    loader.push(boost::filesystem::path(descriptorFile), source);

    // One pass keeping the highest so far: the comparison mixes two orders (numbers and bytes)
    // and so is not one order over all texts, which a sort would require.
    apps::UserProjectInfoPtr best;
    for (const apps::UserProjectInfoPtr &project : loader.takeAll()) {
        if (project->name() != projectName)
            continue;
        if (!best || isLowerVersion(best->version(), project->version()))
            best = project;
    }
    return best;
}

DescriptorProblem UserProjectConfigLoader::problemOf(const std::exception &e)
{
    if (const auto *refused = dynamic_cast<const UserProjectConfigLoaderException *>(&e))
        return refused->problem();
    if (const auto *missing = dynamic_cast<const pt::ptree_bad_path *>(&e)) {
        std::string name = missing->path<pt::ptree::path_type>().dump();
        const std::string attributes = "<xmlattr>.";
        if (name.compare(0, attributes.size(), attributes) == 0)
            name.erase(0, attributes.size());
        return DescriptorProblem(DescriptorProblem::PROBLEM_INCOMPLETE_PROJECT, 0, text(name));
    }
    return DescriptorProblem(DescriptorProblem::PROBLEM_OTHER, 0, text(common::failureReason(e)));
}

} // namespace kvgui

// Any text through the project descriptor reader (libFuzzer). It must never crash, and:
// - a descriptor it reads gives at most maxDescriptorElements entries, the same entries as
//   Boost's XML reader with its default flags gives (comments kept) through the same walk;
// - a text it refuses as not XML, within the bounds, that reader refuses too.
// The memory and time of one input are bounded by the fuzzer's own limits (see README.md).
#include "kvgui/UserProjectConfigLoader.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <QThread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace pt = boost::property_tree;
using kvgui::DescriptorProblem;
using kvgui::UserProjectConfigLoader;

namespace {

const std::string source = "http://127.0.0.1/fuzz.xml";

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "descriptor_fuzzer: %s\n", what);
    std::abort();
}

// The plain reader, on a thread with the loader's reader stack: it recurses per level.
bool plainRead(const std::string &xml, pt::ptree &tree)
{
    bool read = false;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            std::istringstream in(xml);
            pt::read_xml(in, tree);
            read = true;
        } catch (const pt::xml_parser_error &) { // not XML to it either
        }
    }));
    thread->setStackSize(uint(UserProjectConfigLoader::readerStackSize));
    thread->start();
    thread->wait();
    return read;
}

bool sameEntries(const kvgui::apps::UserProjectInfos &a, const kvgui::apps::UserProjectInfos &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto &x = *a[i];
        const auto &y = *b[i];
        if (x.name() != y.name() || x.url() != y.url() || x.version() != y.version() || x.author() != y.author() ||
            x.creationDT() != y.creationDT() || x.comment() != y.comment() || x.descFileUrl() != y.descFileUrl())
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string xml(reinterpret_cast<const char *>(data), size);
    UserProjectConfigLoader loader("pl");
    DescriptorProblem problem;
    bool complete = true;
    try {
        loader.push(xml, source);
    } catch (const std::exception &e) {
        problem = UserProjectConfigLoader::problemOf(e);
        complete = false;
    }
    const kvgui::apps::UserProjectInfos entries = loader.takeAll();
    if (std::size_t(entries.size()) > UserProjectConfigLoader::maxDescriptorElements)
        fail("more entries than elements allowed");

    const bool beyondBounds = problem.kind() == DescriptorProblem::PROBLEM_TOO_LARGE ||
                              problem.kind() == DescriptorProblem::PROBLEM_TOO_MUCH_MARKUP ||
                              problem.kind() == DescriptorProblem::PROBLEM_TOO_MANY_ATTRIBUTES ||
                              problem.kind() == DescriptorProblem::PROBLEM_TOO_MANY_ELEMENTS ||
                              problem.kind() == DescriptorProblem::PROBLEM_TOO_DEEP;
    if (beyondBounds)
        return 0;
    pt::ptree tree;
    const bool plain = plainRead(xml, tree);
    if (problem.kind() == DescriptorProblem::PROBLEM_NOT_XML) {
        if (plain)
            fail("refused as not XML what the plain reader reads");
        return 0;
    }
    if (!plain)
        fail("read what the plain reader refuses");
    UserProjectConfigLoader reference("pl");
    bool referenceComplete = true;
    try {
        reference.push(tree, source);
    } catch (const std::exception &e) {
        referenceComplete = false;
        if (UserProjectConfigLoader::problemOf(e) != problem)
            fail("another problem than the plain reader's");
    }
    if (complete != referenceComplete || !sameEntries(entries, reference.takeAll()))
        fail("other entries than the plain reader's");
    return 0;
}

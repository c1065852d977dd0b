#include "kvgui/UserProjectConfigLoader.h"

#include "common/Version.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace kvgui {

namespace pt = boost::property_tree;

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

[[noreturn]] void refuse(const std::string &what, const std::string &file, unsigned long line)
{
    boost::throw_exception(pt::xml_parser_error(what, file, line));
}

// Refuses a descriptor text that nests elements deeper than the limit or holds more elements
// than allowed. Comments, character data, processing instructions, the document type and
// quoted attribute values are skipped; where the text is not XML the reader fails anyway.
void checkDescriptorText(const std::string &xml, const std::string &file)
{
    unsigned depth = 0;
    std::size_t elements = 0;
    unsigned long line = 1;
    const std::size_t size = xml.size();
    // Moves i past the next occurrence of end, counting line ends.
    const auto skipPast = [&](std::size_t &i, const char *end) {
        const std::size_t found = xml.find(end, i);
        const std::size_t stop = found == std::string::npos ? size : found + std::strlen(end);
        line += static_cast<unsigned long>(std::count(xml.begin() + static_cast<std::ptrdiff_t>(i),
                                                      xml.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
        i = stop;
    };
    for (std::size_t i = 0; i < size;) {
        const char c = xml[i];
        if (c != '<') {
            if (c == '\n')
                ++line;
            ++i;
            continue;
        }
        if (xml.compare(i, 4, "<!--") == 0) {
            skipPast(i, "-->");
        } else if (xml.compare(i, 9, "<![CDATA[") == 0) {
            skipPast(i, "]]>");
        } else if (xml.compare(i, 2, "<?") == 0) {
            skipPast(i, "?>");
        } else if (xml.compare(i, 2, "<!") == 0) {
            // The document type, with an internal subset between brackets.
            int brackets = 0;
            for (++i; i < size && !(xml[i] == '>' && brackets == 0); ++i) {
                if (xml[i] == '[')
                    ++brackets;
                else if (xml[i] == ']' && brackets > 0)
                    --brackets;
                else if (xml[i] == '\n')
                    ++line;
            }
            ++i;
        } else if (xml.compare(i, 2, "</") == 0) {
            if (depth > 0)
                --depth;
            skipPast(i, ">");
        } else {
            if (++elements > UserProjectConfigLoader::maxDescriptorElements)
                refuse("more than " + std::to_string(UserProjectConfigLoader::maxDescriptorElements) + " elements",
                       file, line);
            if (depth + 1 > UserProjectConfigLoader::maxDescriptorNesting)
                refuse("elements nested deeper than " + std::to_string(UserProjectConfigLoader::maxDescriptorNesting) +
                           " levels",
                       file, line);
            char quote = 0;
            bool empty = false;
            for (++i; i < size; ++i) {
                const char t = xml[i];
                if (t == '\n')
                    ++line;
                if (quote != 0) {
                    if (t == quote)
                        quote = 0;
                } else if (t == '"' || t == '\'') {
                    quote = t;
                } else if (t == '>') {
                    empty = xml[i - 1] == '/';
                    break;
                }
            }
            ++i;
            if (!empty)
                ++depth;
        }
    }
}

// Parses a descriptor text within the bounds; file names the file it came from (empty: none),
// as the reader's own errors do.
pt::ptree readDescriptor(const std::string &xml, const std::string &file)
{
    if (xml.size() > UserProjectConfigLoader::maxDescriptorSize)
        refuse("larger than " + std::to_string(UserProjectConfigLoader::maxDescriptorSize) + " bytes", file, 0);
    checkDescriptorText(xml, file);
    pt::ptree tree;
    std::istringstream in(xml);
    try {
        pt::read_xml(in, tree);
    } catch (const pt::xml_parser_error &e) {
        if (file.empty())
            throw;
        refuse(e.message(), file, e.line());
    }
    return tree;
}

// The file's text, at most one byte more than a descriptor may have.
std::string readDescriptorFile(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        refuse("cannot open file", file, 0);
    std::string text(UserProjectConfigLoader::maxDescriptorSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad())
        refuse("cannot read file", file, 0);
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

} // namespace

UserProjectConfigLoader::UserProjectConfigLoader(const std::string &language)
    : language(language)
{
}

UserProjectConfigLoader::~UserProjectConfigLoader() = default;

void UserProjectConfigLoader::push(const boost::filesystem::path &file, const std::string &source)
{
    pt::ptree tree;
    try {
        tree = readDescriptor(readDescriptorFile(file.string()), file.string());
    } catch (const pt::xml_parser_error &e) {
        COMMON_THROW(UserProjectConfigLoaderException,
                     source << " - can not parse xml file " << file.string() << " - " << e.what());
    }
    push(tree, source);
}

void UserProjectConfigLoader::push(const std::string &xml, const std::string &source)
{
    pt::ptree tree;
    try {
        tree = readDescriptor(xml, std::string());
    } catch (const pt::xml_parser_error &e) {
        COMMON_THROW(UserProjectConfigLoaderException, source << " - can not parse xml file: " << e.what());
    }
    push(tree, source);
}

void UserProjectConfigLoader::push(const pt::ptree &tree, const std::string &source)
{
    const auto root = tree.get_child_optional(rootElement);
    if (!root)
        COMMON_THROW(UserProjectConfigLoaderException,
                     source << " - not found element " << rootElement << " in xml file content");
    const auto version = root->get_optional<std::string>("<xmlattr>.Version");
    if (!version)
        COMMON_THROW(UserProjectConfigLoaderException,
                     source << " - not found element " << rootElement << ".<xmlattr>.Version"
                            << " in xml file content");
    if (*version != supportedVersion)
        COMMON_THROW(UserProjectConfigLoaderException,
                     source << " - wrong version: " << *version << ", expected: " << supportedVersion);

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

} // namespace kvgui

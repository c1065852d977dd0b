#include "kvgui/UserProjectConfigLoader.h"

#include "common/Version.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/throw_exception.hpp>

#include <QXmlStreamReader>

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

unsigned long lineAt(const std::string &xml, std::size_t position)
{
    return 1 + static_cast<unsigned long>(std::count(
                   xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(std::min(position, xml.size())), '\n'));
}

// The stream reader checks an element's attribute names against each other when the start tag
// ends, a cost that grows with the square of their number. This bounds that number before the
// reader sees the tag: a start tag cannot hold a raw '<', not even in a value, so its attributes
// are at most the '=' signs outside quotes up to its '>' or the next '<'. It only keeps the
// reader quick; the reader's own counts below decide.
void checkStartTags(const std::string &xml, const std::string &file)
{
    const std::size_t limit = UserProjectConfigLoader::maxDescriptorAttributesPerElement;
    for (std::size_t open = xml.find('<'); open != std::string::npos; open = xml.find('<', open + 1)) {
        if (open + 1 < xml.size() && std::strchr("/!?", xml[open + 1]) != nullptr)
            continue;
        std::size_t equals = 0;
        char quote = 0;
        for (std::size_t i = open + 1; i < xml.size() && xml[i] != '<' && (quote != 0 || xml[i] != '>'); ++i) {
            const char c = xml[i];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=' && ++equals > limit) {
                refuse("more than " + std::to_string(limit) + " attributes on one element", file, lineAt(xml, open));
            }
        }
    }
}

// The byte offset in xml of the end of its first characters UTF-16 units as QString::fromUtf8
// decodes it, where the last of them is an ASCII character.
std::size_t byteOffset(const std::string &xml, qsizetype characters)
{
    std::size_t low = 0;
    std::size_t high = xml.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (QString::fromUtf8(xml.data(), static_cast<qsizetype>(middle)).size() < characters)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Lets a descriptor text reach the property tree reader only when a conforming reader that does
// not recurse reads it as well-formed XML within the bounds of depth, elements and attributes. The
// property tree reader recurses per level, so it must never see more than was counted here. It
// skips the document type without using it, with a scan that ends at the first "]>" even inside
// a quoted entity value, so the document type is blanked in the text it gets (line ends kept);
// everything else it reads as the stream reader does, except that it leaves references to
// entities of the document type unexpanded, where the stream reader counts their markup too.
std::string gateDescriptorText(const std::string &xml, const std::string &file)
{
    checkStartTags(xml, file);
    const QString text = QString::fromUtf8(xml.data(), static_cast<qsizetype>(xml.size()));
    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false); // prefixes are part of the names, as for the tree reader
    // What comes before the root element, the document type with its declarations, is read on its
    // own first: the stream reader's work on declarations grows faster than their size.
    qsizetype fed = std::min<qsizetype>(text.size(), UserProjectConfigLoader::maxDescriptorProlog);
    if (fed < text.size() && text.at(fed - 1).isHighSurrogate())
        ++fed;
    reader.addData(text.left(fed));

    std::string result = xml;
    bool rootSeen = false;
    unsigned depth = 0;
    std::size_t elements = 0;
    std::size_t attributes = 0;
    qsizetype tokenEnd = 0; // where the last token read ended
    while (!reader.atEnd() || reader.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const auto line = static_cast<unsigned long>(reader.lineNumber());
        if (token == QXmlStreamReader::Invalid) {
            if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                refuse(reader.errorString().toStdString(), file, line);
            if (fed < text.size()) {
                if (!rootSeen)
                    refuse("more than " + std::to_string(UserProjectConfigLoader::maxDescriptorProlog) +
                               " characters before the root element",
                           file, line);
                reader.addData(text.mid(fed));
                fed = text.size();
                continue;
            }
            // A text without any element is left to the tree reader (its tree then lacks the root)
            // when nothing was begun after the last whole token.
            if (rootSeen || !QStringView(text).sliced(tokenEnd).trimmed().isEmpty())
                refuse(reader.errorString().toStdString(), file, line);
            break;
        }
        if (token == QXmlStreamReader::DTD) {
            const std::size_t begin = byteOffset(xml, tokenEnd);
            const std::size_t end = byteOffset(xml, reader.characterOffset());
            std::replace_if(
                result.begin() + static_cast<std::ptrdiff_t>(begin), result.begin() + static_cast<std::ptrdiff_t>(end),
                [](char c) { return c != '\n'; }, ' ');
        } else if (token == QXmlStreamReader::StartElement) {
            rootSeen = true;
            if (++elements > UserProjectConfigLoader::maxDescriptorElements)
                refuse("more than " + std::to_string(UserProjectConfigLoader::maxDescriptorElements) + " elements",
                       file, line);
            if (++depth > UserProjectConfigLoader::maxDescriptorNesting)
                refuse("elements nested deeper than " + std::to_string(UserProjectConfigLoader::maxDescriptorNesting) +
                           " levels",
                       file, line);
            const auto own = static_cast<std::size_t>(reader.attributes().size());
            if (own > UserProjectConfigLoader::maxDescriptorAttributesPerElement)
                refuse("more than " + std::to_string(UserProjectConfigLoader::maxDescriptorAttributesPerElement) +
                           " attributes on one element",
                       file, line);
            attributes += own;
            if (attributes > UserProjectConfigLoader::maxDescriptorAttributes)
                refuse("more than " + std::to_string(UserProjectConfigLoader::maxDescriptorAttributes) + " attributes",
                       file, line);
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
        // Without a declaration the start of the document is reported after a look ahead.
        if (token != QXmlStreamReader::StartDocument || !reader.documentVersion().isEmpty())
            tokenEnd = reader.characterOffset();
    }
    return result;
}

// Parses a descriptor text within the bounds; file names the file it came from (empty: none),
// as the reader's own errors do.
pt::ptree readDescriptor(const std::string &xml, const std::string &file)
{
    if (xml.size() > UserProjectConfigLoader::maxDescriptorSize)
        refuse("larger than " + std::to_string(UserProjectConfigLoader::maxDescriptorSize) + " bytes", file, 0);
    pt::ptree tree;
    std::istringstream in(gateDescriptorText(xml, file));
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

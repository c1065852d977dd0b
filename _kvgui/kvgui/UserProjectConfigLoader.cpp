#include "kvgui/UserProjectConfigLoader.h"

#include "common/Version.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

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
        pt::read_xml(file.string(), tree);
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
        std::istringstream in(xml);
        pt::read_xml(in, tree);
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

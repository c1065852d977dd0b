#pragma once
// Reader of project descriptors: XML documents that list user projects.
//
//   <KvGuiProjects Version="1.0">
//     <KvGuiProject Name="..." PackageUrl="..." Version="..." Author="..." CreationDT="...">
//       <Comment Lang="pl">...</Comment>
//       <Comment>...</Comment>
//     </KvGuiProject>
//   </KvGuiProjects>
//
// One loader may be fed by several threads at once: each document's entries are appended as
// one block, and takeAll() sees whole documents only.
#include "kvgui/Defs.h"
#include "kvgui/Apps/UserProjectInfo.h"

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <mutex>
#include <string>

namespace kvgui {

COMMON_DECLARE_EXCEPTION(UserProjectConfigLoaderException, KvGuiException);

class UserProjectConfigLoader {
public:
    /// Comments are chosen for language (an English or unmarked one serves when it has none).
    explicit UserProjectConfigLoader(const std::string &language);
    virtual ~UserProjectConfigLoader();

    /// Bounds of a descriptor text, checked by a stream reader that does not recurse before the
    /// property tree's XML reader parses it: that reader recurses once per level and builds a node
    /// per element and attribute. A text beyond one, or one the stream reader does not read as
    /// well-formed XML, is refused as the reader refuses one that is not XML.
    static constexpr std::size_t maxDescriptorSize = 1024 * 1024;
    static constexpr unsigned maxDescriptorNesting = 16;
    static constexpr std::size_t maxDescriptorElements = 10000;
    static constexpr std::size_t maxDescriptorAttributesPerElement = 32;
    /// Every element may carry the five attributes that a project entry needs.
    static constexpr std::size_t maxDescriptorAttributes = 5 * maxDescriptorElements;
    /// Characters before the root element (declaration, comments, document type) and its start
    /// tag.
    static constexpr qsizetype maxDescriptorProlog = 16 * 1024;

    /// Appends the entries of a descriptor; source is the descriptor's URL. Throws on a document
    /// that cannot be read; entries appended before the error stay.
    void push(const boost::filesystem::path &file, const std::string &source);
    void push(const std::string &xml, const std::string &source);
    void push(const boost::property_tree::ptree &tree, const std::string &source);

    /// The entries read so far; the loader is left empty.
    apps::UserProjectInfos takeAll();

    /// The entry named projectName with the highest version in the descriptor file, or null.
    static apps::UserProjectInfoPtr findBestProject(const std::string &language, const std::string &descriptorFile,
                                                    const std::string &source, const QString &projectName);

    /// Whether version a is lower than version b: part by part when both start with a number,
    /// otherwise byte by byte.
    static bool isLowerVersion(const QString &a, const QString &b);

private:
    const std::string language;
    apps::UserProjectInfos projects;
    std::mutex projectsMutex;
};

} // namespace kvgui

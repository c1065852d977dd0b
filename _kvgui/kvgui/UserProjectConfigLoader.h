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
// one block, and takeAll() sees whole documents only; the texts themselves are read one after
// the other (see below), each in a fraction of a second.
//
// A descriptor comes from a server, so what reading one may cost is bounded. Boost's XML
// reader alone reads the text (comments dropped); nothing with a grammar of its own stands in
// front of it. The bounds that hold for it whatever the markup (see readTree):
// - the text: at most maxDescriptorSize bytes;
// - every node that reader makes, every element among them, and every level it recurses into
//   (while parsing, while turning its nodes into the property tree, and while that tree is
//   destroyed) begins at a '<' byte of the text, and every attribute needs an '=' byte: so
//   counts of those two bytes in the raw text, at most maxMarkupOpenings and maxAttributeSigns,
//   bound its nodes, its attributes and its depth before it runs;
// - the tree it built then holds at most maxDescriptorElements elements nested at most
//   maxDescriptorNesting levels deep, which is checked on the tree without recursion;
// - it runs on one thread of its own for every loader, one read at a time, whose stack,
//   readerStackSize, holds four times the deepest recursion those counts allow. That thread
//   ends at exit after the read under way; a read asked for from then on is refused.
#include "kvgui/Defs.h"
#include "kvgui/Apps/UserProjectInfo.h"

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include <QObject>
#include <QString>

#include <cstddef>
#include <exception>
#include <mutex>
#include <string>

namespace kvgui {

/// Why a descriptor was refused, in terms a page can put in plain words: what was wrong, the
/// line where the reader found it (0: it concerns the document as a whole), and the reader's
/// own words or the name or value concerned. The detail comes from the document or the
/// network: it is kept as shown() shows it, whatever it was.
class DescriptorProblem {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT FINAL)
    Q_PROPERTY(int line READ line CONSTANT FINAL)
    Q_PROPERTY(QString detail READ detail CONSTANT FINAL)

public:
    enum Kind {
        PROBLEM_NONE = 0,
        PROBLEM_NOT_READABLE,       ///< the file cannot be opened or read; detail: why
        PROBLEM_NOT_DOWNLOADED,     ///< the descriptor did not arrive; detail: why
        PROBLEM_NOT_XML,            ///< the XML reader's error at line; detail: its message
        PROBLEM_TOO_LARGE,          ///< more than maxDescriptorSize bytes
        PROBLEM_TOO_MUCH_MARKUP,    ///< more '<' than maxMarkupOpenings; line: where the count passed it
        PROBLEM_TOO_MANY_ATTRIBUTES, ///< more '=' than maxAttributeSigns; line: where the count passed it
        PROBLEM_TOO_MANY_ELEMENTS,  ///< more than maxDescriptorElements; detail: the element past the bound
        PROBLEM_TOO_DEEP,           ///< nested deeper than maxDescriptorNesting; detail: the element
        PROBLEM_NO_ROOT,            ///< no KvGuiProjects element
        PROBLEM_NO_VERSION,         ///< KvGuiProjects without Version
        PROBLEM_WRONG_VERSION,      ///< detail: the Version given
        PROBLEM_INCOMPLETE_PROJECT, ///< a KvGuiProject without a mandatory attribute; detail: its name
        PROBLEM_OTHER,              ///< detail: the error's text
    };
    Q_ENUM(Kind)

    DescriptorProblem() = default;
    DescriptorProblem(Kind kind, int line, const QString &detail)
        : m_kind(kind)
        , m_line(line)
        , m_detail(shown(detail))
    {
    }

    Kind kind() const { return m_kind; }
    int line() const { return m_line; }
    QString detail() const { return m_detail; }

    bool operator==(const DescriptorProblem &other) const
    {
        return m_kind == other.m_kind && m_line == other.m_line && m_detail == other.m_detail;
    }
    bool operator!=(const DescriptorProblem &other) const { return !(*this == other); }

private:
    Kind m_kind = PROBLEM_NONE;
    int m_line = 0;
    QString m_detail;
};

/// Thrown by the loader for a descriptor it refuses; problem() tells why.
class UserProjectConfigLoaderException : public KvGuiException {
public:
    UserProjectConfigLoaderException(const std::string &text, const DescriptorProblem &problem)
        : KvGuiException(text)
        , m_problem(problem)
    {
    }
    const DescriptorProblem &problem() const { return m_problem; }

private:
    DescriptorProblem m_problem;
};

class UserProjectConfigLoader {
public:
    /// Comments are chosen for language (an English or unmarked one serves when it has none).
    explicit UserProjectConfigLoader(const std::string &language);
    virtual ~UserProjectConfigLoader();

    /// Bounds of a descriptor text (see the top of this file). A text beyond one is refused as
    /// the reader refuses one that is not XML.
    static constexpr std::size_t maxDescriptorSize = 1024 * 1024;
    /// '<' bytes: the start and end tags of maxDescriptorElements elements (20,000), and 12,768
    /// more for comments, processing instructions, character data and the document type.
    static constexpr std::size_t maxMarkupOpenings = 32 * 1024;
    /// '=' bytes: five attributes for each of maxDescriptorElements elements (50,000), and
    /// 15,536 more for '=' in values (query strings), text and comments.
    static constexpr std::size_t maxAttributeSigns = 64 * 1024;
    static constexpr unsigned maxDescriptorNesting = 16;
    static constexpr std::size_t maxDescriptorElements = 10000;
    /// Stack of the thread that reads a descriptor: more than four times the deepest recursion
    /// that maxMarkupOpenings allows, which userprojectconfigloader_test measures (20.3 MiB in a
    /// Debug build, whose frames are the largest, 5.8 MiB in RelWithDebInfo).
    static constexpr std::size_t readerStackSize = 128 * 1024 * 1024;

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

    /// Reads a descriptor text into tree within the bounds, in the calling thread (push runs it
    /// on a thread of readerStackSize, which a text beyond the depth bound needs also for the
    /// destruction of what was read); file names the file it came from for the error (empty:
    /// none). Throws boost::property_tree::xml_parser_error; tree is left as it was then.
    static void readTree(const std::string &xml, const std::string &file, boost::property_tree::ptree &tree);

    /// What was wrong, for an exception that push or findBestProject threw.
    static DescriptorProblem problemOf(const std::exception &e);

private:
    const std::string language;
    apps::UserProjectInfos projects;
    std::mutex projectsMutex;
};

} // namespace kvgui

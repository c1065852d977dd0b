#pragma once
// Descriptor texts made to harm a client that reads them, up to the 1 MiB a descriptor may
// have, each with what the loader makes of it. userprojectconfigloader_test reads every one
// through the loader, application_test starts the program on a profile that holds each of
// hostileDescriptors(), and the project update and summary pages show each one's refusal.
#include "kvgui/UserProjectConfigLoader.h"

#include <QByteArray>
#include <QList>

namespace kvgui::testing {

struct HostileDescriptor {
    const char *name;
    QByteArray text;
    /// PROBLEM_NONE: read (the text is XML within the bounds).
    DescriptorProblem::Kind problem;
};

/// levels elements deep, then an element whose name has length bytes.
inline QByteArray longName(int levels, int length)
{
    return QByteArray("<a>").repeated(levels) + "<" + QByteArray(length, 'n') + "/>" +
           QByteArray("</a>").repeated(levels);
}

inline QList<HostileDescriptor> hostileDescriptors()
{
    using P = DescriptorProblem;
    const std::size_t openings = UserProjectConfigLoader::maxMarkupOpenings;
    const int size = int(UserProjectConfigLoader::maxDescriptorSize);
    const QByteArray entry = "<KvGuiProject Name=\"n\" PackageUrl=\"u\" Version=\"1\" Author=\"a\" CreationDT=\"t\">";
    const QByteArray root = "<KvGuiProjects Version=\"1.0\">";
    // A document type that ends, for the tree reader, at the "]>" in its entity value, so that
    // what follows is its content, hidden in character data and a comment from a reader that
    // reads the document type as XML does.
    const auto crashForm = [](const QByteArray &inSubset, int levels) {
        return "<!DOCTYPE x [<!ENTITY e \"]><![CDATA[\">" + inSubset + "]><KvGuiProjects Version=\"1.0\"><!--]]>" +
               QByteArray("<a>").repeated(levels) + "--></KvGuiProjects>";
    };
    // '<' of the crash form besides its levels.
    const int crashFormOpenings = 7;
    // The levels that the markup count lets through after prefix.
    const auto deepest = [openings](const QByteArray &prefix) {
        return prefix + QByteArray("<a>").repeated(int(openings) - int(prefix.count('<')));
    };
    const QByteArray entity(4096, 'x');
    const QByteArray references = "<!DOCTYPE x [<!ENTITY e \"" + entity + "\">]>" + root + entry + "<Comment>";
    const QByteArray laughs = [] {
        QByteArray declarations = "<!ENTITY lol \"lol\">";
        for (int i = 1; i <= 9; ++i)
            declarations += "<!ENTITY lol" + QByteArray::number(i) + " \"" +
                            ("&lol" + (i > 1 ? QByteArray::number(i - 1) : QByteArray()) + ";").repeated(10) + "\">";
        return "<?xml version=\"1.0\"?><!DOCTYPE lolz [" + declarations + "]>";
    }();
    const QByteArray tail = "</Comment></KvGuiProject></KvGuiProjects>";
    return {
        {"crash form: a comment in the document type",
         crashForm("<!--c-->", 300000), P::PROBLEM_TOO_MUCH_MARKUP},
        {"crash form: a processing instruction in the document type",
         crashForm("<?p c?>", 300000), P::PROBLEM_TOO_MUCH_MARKUP},
        {"crash form as deep as the markup count allows",
         crashForm("<!--c-->", int(openings) - crashFormOpenings), P::PROBLEM_NOT_XML},
        {"billion laughs", laughs + root + entry + "<Comment>&lol9;" + tail, P::PROBLEM_NONE},
        {"1 MiB of references to a 4 KiB entity",
         references + QByteArray("&e;").repeated((size - int(references.size() + tail.size())) / 3) + tail,
         P::PROBLEM_NONE},
        {"150,000 empty comments", root + QByteArray("<!---->").repeated(149000) + "</KvGuiProjects>",
         P::PROBLEM_TOO_MUCH_MARKUP},
        {"200,000 attributes", "<KvGuiProjects Version=\"1.0\"" + QByteArray(" a=\"\"").repeated(200000) + "/>",
         P::PROBLEM_TOO_MANY_ATTRIBUTES},
        {"1 MiB of '='", root + QByteArray(size - int(root.size()), '='), P::PROBLEM_TOO_MANY_ATTRIBUTES},
        {"a quote in an element name, 100,000 levels", "<x\">" + QByteArray("<a>").repeated(100000),
         P::PROBLEM_TOO_MUCH_MARKUP},
        {"a quote in an element name, as deep as allowed", deepest("<x\">"), P::PROBLEM_NOT_XML},
        {"a quote in an attribute name", deepest("<KvGuiProjects Version=\"1.0\" x\"=\"\">"), P::PROBLEM_NOT_XML},
        {"'<![' without 'CDATA['", deepest(root + "<![x[>"), P::PROBLEM_NOT_XML},
        {"'<!x'", deepest("<!x[>"), P::PROBLEM_NOT_XML},
        {"'<!DOCTYPE['", deepest("<!DOCTYPE[>"), P::PROBLEM_NOT_XML},
        {"document type not closed", deepest("<!DOCTYPE r [<!ENTITY e \"]>"), P::PROBLEM_NOT_XML},
        {"a second root", deepest("<KvGuiProjects Version=\"1.0\"/>"), P::PROBLEM_NOT_XML},
        {"100,000 levels", QByteArray("<a>").repeated(100000), P::PROBLEM_TOO_MUCH_MARKUP},
        {"well-formed, as deep as the markup count allows",
         QByteArray("<a>").repeated(int(openings / 2)) + QByteArray("</a>").repeated(int(openings / 2)),
         P::PROBLEM_TOO_DEEP},
        {"as many elements and attributes as the counts allow",
         root + QByteArray("<b a=\"\" c=\"\"/>").repeated(int(openings) - 2) + "</KvGuiProjects>",
         P::PROBLEM_TOO_MANY_ELEMENTS},
        {"1 MiB in one value", "<KvGuiProjects Version=\"1.0\" a=\"" + QByteArray(size - 40, 'v') + "\"/>",
         P::PROBLEM_NONE},
        {"1 MiB of text", QByteArray(size, 'x'), P::PROBLEM_NOT_XML},
        {"1 MiB of NUL bytes", QByteArray(size, '\0'), P::PROBLEM_NO_ROOT},
        {"a byte more than 1 MiB", root + QByteArray(size + 1 - int(root.size()), ' '), P::PROBLEM_TOO_LARGE},
    };
}

/// Refusals that quote the document: what they quote is as long as the bounds allow.
inline QList<HostileDescriptor> quotingDescriptors()
{
    using P = DescriptorProblem;
    const int size = int(UserProjectConfigLoader::maxDescriptorSize);
    const QByteArray root = "<KvGuiProjects Version=\"1.0\">";
    return {
        {"a Version of 1 MiB", "<KvGuiProjects Version=\"" + QByteArray(size - 40, 'v') + "\"/>",
         P::PROBLEM_WRONG_VERSION},
        {"a Version of control characters and line breaks",
         "<KvGuiProjects Version=\"1.0&#10;" + QByteArray("&#27;[31m&#13;&#10;").repeated(20000) + "\"/>",
         P::PROBLEM_WRONG_VERSION},
        {"a 1 MiB element name at the nesting bound",
         longName(int(UserProjectConfigLoader::maxDescriptorNesting), size - 200), P::PROBLEM_TOO_DEEP},
        {"a 1 MiB element name past the element bound",
         root + QByteArray("<b/>").repeated(int(UserProjectConfigLoader::maxDescriptorElements) - 1) + "<" +
             QByteArray(size - 50000, 'n') + "/></KvGuiProjects>",
         P::PROBLEM_TOO_MANY_ELEMENTS},
    };
}

/// Both lists, for the tests of what a refusal shows.
inline QList<HostileDescriptor> everyHostileDescriptor()
{
    return hostileDescriptors() + quotingDescriptors();
}

} // namespace kvgui::testing

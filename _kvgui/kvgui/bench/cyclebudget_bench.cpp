// The memory of one discovery cycle in its worst case, every bound of CycleBudget reached at
// once, built through the code the discovery thread runs: AppManager::maxApplications replies
// of more services than are kept and of texts that fill maxRecordBytes, then services that
// each announce 16 descriptors of 1 MiB (python's http.server on loopback) holding entries
// whose texts fill maxDescriptorBytes at maxProjectEntries. Prints the growth of the resident
// set, at its peak and at the end of the cycle, in MiB.
//
//   cyclebudget_bench [services [long|many|tree]]   (default: 8 services, long)
#include "../tests/HostileDescriptors.h"
#include "../tests/HttpServer.h"

#include "kvgui/Apps/AppManager.h"
#include "kvgui/Apps/CycleBudget.h"
#include "kvgui/Apps/ServiceProbe.h"
#include "kvgui/UserProjectConfigLoader.h"

#include "common/Log.h"
#include "kvprotocol/discovery/DiscoveryInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

using kvgui::apps::CycleBudget;

namespace {

constexpr double mib = 1024.0 * 1024.0;

/// The resident set now, in bytes.
double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

/// The highest resident set so far, in bytes.
double peakBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

/// A descriptor of perDescriptor entries, each padded with a comment to entryBytes (none when
/// 0), at most 1 MiB in all.
QByteArray descriptor(int index, int perDescriptor, int entryBytes)
{
    QByteArray text = "<KvGuiProjects Version=\"1.0\">";
    for (int p = 0; p < perDescriptor; ++p) {
        QByteArray entry = QStringLiteral("<KvGuiProject Name=\"p%1\" PackageUrl=\"http://h/%2/p%1.zip\" Version=\"1\" "
                                          "Author=\"A\" CreationDT=\"d\"/>")
                               .arg(p)
                               .arg(index)
                               .toUtf8();
        if (entryBytes > 0)
            entry.replace("/>", "><Comment>" + QByteArray(std::max(0, entryBytes - int(entry.size()) - 35), 'c') +
                                    "</Comment></KvGuiProject>");
        text += entry;
    }
    return text + "</KvGuiProjects>";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int services = argc > 1 ? std::atoi(argv[1]) : 8;
    // "long": 4 descriptors fill both maxDescriptorBytes and maxProjectEntries, the entries'
    // texts as long as that allows; "many": as many entries as a descriptor may hold, the
    // first one taken all but one short of maxProjectEntries, the next read in full before
    // the entries beyond the bound are dropped; "tree": as "many" for the first descriptor,
    // then descriptors whose tree is the largest that the markup counts let the reader build
    // (refused then for their elements).
    const bool tree = argc > 2 && std::string(argv[2]) == "tree";
    const bool many = tree || (argc > 2 && std::string(argv[2]) == "many");
    QByteArray largestTree;
    for (const kvgui::testing::HostileDescriptor &hostile : kvgui::testing::hostileDescriptors()) {
        if (hostile.name == QLatin1String("as many elements and attributes as the counts allow"))
            largestTree = hostile.text;
    }
    const int mostEntries = int(kvgui::UserProjectConfigLoader::maxDescriptorElements) - 1;
    const int perDescriptor = many ? mostEntries : CycleBudget::maxProjectEntries / 4;
    const int entryBytes = many ? 0 : int(CycleBudget::maxDescriptorBytes / CycleBudget::maxProjectEntries);
    common::Log::setLevel(common::LogLevel::Error);

    QTemporaryDir folder;
    for (int d = 0; d < 16; ++d) {
        QFile file(folder.filePath(QStringLiteral("d%1.xml").arg(d)));
        const QByteArray text = tree && d > 0 ? largestTree
                                              : descriptor(d, many && d == 0 ? CycleBudget::maxProjectEntries - 1 : perDescriptor,
                                                           entryBytes);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            return 1;
    }
    kvgui::testing::HttpServer files(kvgui::testing::HttpServer::files(folder.path()));
    if (!files.isRunning())
        return 1;
    std::string urls;
    for (int d = 0; d < 16; ++d)
        urls += (d ? "|" : "") + files.url(QStringLiteral("/d%1.xml").arg(d)).toStdString();

    const double before = residentBytes();
    {
        CycleBudget budget;
        kvgui::apps::ProbeSettings settings;
        settings.commTimeoutMs = 5000;
        settings.language = "en";
        settings.budget = &budget;
        const std::atomic_bool stopped{false};

        // The replies: more services than are kept, texts that fill the records' bound.
        QList<kvgui::apps::AppInfoPtr> list;
        const std::size_t textEach = CycleBudget::maxRecordBytes / kvgui::apps::AppManager::maxApplications;
        for (int a = 0; a < kvgui::apps::AppManager::maxApplications; ++a) {
            kvprotocol::v2::DiscoveryInfo info;
            info.uid = std::to_string(a);
            info.ip = "10.0.0.5";
            for (int s = 0; s < 2 * CycleBudget::maxServicesPerApplication; ++s)
                info.services.push_back({std::to_string(4100 + s), "kvprotocol", "1.0", false});
            info.name = std::string(textEach - 320, 'n');
            if (budget.admitReply(info))
                list.append(kvgui::apps::AppInfoPtr::create(info));
        }
        // The descriptors, through the services of the first applications.
        for (int s = 0; s < services; ++s)
            list.at(0)->serviceInfos().at(s)->setUserProjectInfos(
                kvgui::apps::fetchProjectDescriptors(urls, settings, stopped));
        std::size_t entries = 0;
        for (int s = 0; s < services; ++s)
            entries += list.at(0)->serviceInfos().at(s)->userProjectInfos().size();
        std::printf("records %lld, entries %zu\n", static_cast<long long>(list.size()), entries);
        std::printf("end of cycle: +%.1f MiB\n", (residentBytes() - before) / mib);
    }
    std::printf("peak: +%.1f MiB (limit 64 MiB)\n", (peakBytes() - before) / mib);
    return 0;
}

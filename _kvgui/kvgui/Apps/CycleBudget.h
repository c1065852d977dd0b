#pragma once
// What one discovery cycle may keep in memory, whatever the hosts on the network announce.
// The limits per service (DescriptorLimits in ServiceProbe.h) do not bound a cycle: many
// applications with many services each could still take gigabytes. A budget is made for each
// cycle and asked before a reply becomes a record, before a descriptor is read and after its
// entries are read. Beyond a limit one Warning is logged for the cycle and the rest of that
// kind is ignored; what was taken before stays and the cycle is reported as usual.
//
// Worst case of one cycle, every limit reached at once (x86-64, Qt 6.4, glibc; sizes include
// the heap's own overhead):
//   records:   1,000 applications (AppManager::maxApplications) x 8 services: 9,000 objects
//              of about 400 B, their texts (maxRecordBytes of UTF-8) as UTF-16, and the
//              same texts once more to tell repeated replies apart                   ~  5 MiB
//   entries:   maxProjectEntries x about 1 KiB of objects                            ~  2 MiB
//              their texts: the kept ones and the descriptor being read share
//              maxDescriptorBytes, so beside a 1 MiB descriptor 1 MiB of UTF-8 kept  =  2 MiB
//   transient: one batch of bodies (DescriptorLimits::parallel x 1 MiB, up to twice
//              that in string capacity)                                              ~  8 MiB
//              one descriptor being read at the reader's own bounds (1 MiB, 32,768
//              '<' and 65,536 '='): its parse tree, or a smaller one and its entries
//              before they are trimmed                                               ~ 45 MiB
//   total                                                                             ~ 62 MiB < 64 MiB
// cyclebudget_bench measures the extreme shapes: descriptors of as many entries as the reader
// allows peak at +36 MiB, descriptors whose long entries fill maxDescriptorBytes at
// maxProjectEntries at +10 MiB, descriptors whose trees are the largest the reader's counts let
// it build at +53 MiB.
#include "kvgui/Apps/UserProjectInfo.h"

#include <cstddef>
#include <set>
#include <string>

namespace kvprotocol::v2 {
struct DiscoveryInfo;
}

namespace common::helpers {
class FailureLog;
}

namespace kvgui::apps {

class CycleBudget {
public:
    /// Services kept per application; those after them in the reply are dropped.
    static constexpr int maxServicesPerApplication = 8;
    /// The texts of the applications' records kept in one cycle (UTF-8 bytes); a reply that
    /// would pass it is ignored, and so are the later ones.
    static constexpr std::size_t maxRecordBytes = 512 * 1024;
    /// The descriptor text read in one cycle (bytes of the downloaded bodies).
    static constexpr std::size_t maxDescriptorBytes = 2 * 1024 * 1024;
    /// The project entries kept in one cycle, over all services.
    static constexpr int maxProjectEntries = 2000;

    /// Trims info's services to maxServicesPerApplication; false when info is to be ignored:
    /// the cycle keeps no more records, or the same reply came already (an application answers
    /// once per interface that the query reached, and each copy would be probed).
    bool admitReply(kvprotocol::v2::DiscoveryInfo &info);
    /// Whether more descriptors are worth fetching in this cycle (false once a limit is reached).
    bool mayFetchDescriptors();
    /// Whether a descriptor of bytes may be read; counts it when it may. Once a descriptor is
    /// refused, every later one is.
    bool admitDescriptor(std::size_t bytes);
    /// Drops the entries beyond what the cycle may keep still and counts the rest.
    void admitEntries(UserProjectInfos &entries);

    /// Where the warnings of a bound reached go (they come again at every cycle while the
    /// peers stay as they are; see FailureLog.h); none: each is written.
    void setFailureLog(common::helpers::FailureLog *log) { failures = log; }

private:
    void warn(const std::string &cause, const std::string &line);
    void warnDescriptors();
    void warnEntries();

    common::helpers::FailureLog *failures = nullptr;

    /// The replies admitted, as uid, address and services.
    std::set<std::string> replies;
    std::size_t recordBytes = 0;
    std::size_t descriptorBytes = 0;
    int projectEntries = 0;
    bool recordsFull = false;
    bool descriptorsFull = false;
    bool servicesWarned = false;
    bool descriptorsWarned = false;
    bool entriesWarned = false;
};

} // namespace kvgui::apps

/*
 * Caps what one discovery cycle reads: the services per reply, the total reply text, the total
 * descriptor bytes and the number of project entries. It also refuses repeated replies. Each cap,
 * once reached, warns once per budget and then refuses, and the counters and flags start from zero
 * with every new budget. admitReply guards the replies, while the descriptor and entry checks
 * serve the probes that receive the budget.
 */
#include "kvgui/Apps/CycleBudget.h"

#include "common/Log.h"
#include "common/helpers/FailureLog.h"
#include "common/helpers/OutsideText.h"
#include "kvprotocol/discovery/DiscoveryInfo.h"

namespace kvgui::apps {

using common::Log;
using common::LogLevel;

namespace {

std::size_t textBytes(const kvprotocol::v2::DiscoveryInfo &info)
{
    std::size_t bytes = info.type.size() + info.name.size() + info.uid.size() + info.ip.size() + info.version.size();
    for (const kvprotocol::v2::DiscoveryServiceInfo &service : info.services)
        bytes += service.tcpPort.size() + service.protocol.size() + service.protocolVersion.size();
    return bytes;
}

/// What tells two replies apart: the application, its address and its services, each text
/// after its length, so that no two different replies give the same key.
std::string replyKey(const kvprotocol::v2::DiscoveryInfo &info)
{
    std::string key;
    for (const std::string *text : {&info.type, &info.name, &info.uid, &info.ip, &info.version})
        key += std::to_string(text->size()) + ':' + *text;
    for (const kvprotocol::v2::DiscoveryServiceInfo &service : info.services)
        for (const std::string *text : {&service.tcpPort, &service.protocol, &service.protocolVersion})
            key += std::to_string(text->size()) + ':' + *text;
    return key;
}

} // namespace

void CycleBudget::warn(const std::string &cause, const std::string &line)
{
    // Without a failure log the warning goes straight to the log; the callers' flags still limit
    // it to once per budget.
    if (failures)
        failures->failed("discovery bounds", cause, line);
    else
        Log(LogLevel::Warning) << line;
}

bool CycleBudget::admitReply(kvprotocol::v2::DiscoveryInfo &info)
{
    // Once the text cap has been hit, every later reply is refused silently.
    if (recordsFull)
        return false;
    // Services are cut before the key and the byte count are made, so both cover only the kept
    // services.
    if (info.services.size() > std::size_t(maxServicesPerApplication)) {
        const std::string ip = common::helpers::shownText(info.ip);
        if (!servicesWarned)
            warn("too many services at " + ip,
                 "AppManager: " + ip + " announces " + std::to_string(info.services.size()) +
                     " services for one application, only the first " + std::to_string(maxServicesPerApplication) +
                     " of each application are read in this cycle");
        servicesWarned = true;
        info.services.resize(maxServicesPerApplication);
    }
    std::string key = replyKey(info);
    // A repeated reply is refused before its bytes are counted.
    if (replies.count(key))
        return false;
    const std::size_t bytes = textBytes(info);
    // A reply that would push the total past the cap is refused and sets recordsFull, so even a
    // smaller later reply is refused.
    if (recordBytes + bytes > maxRecordBytes) {
        warn("too much reply text", "AppManager: the discovery replies of this cycle pass " +
                                        std::to_string(maxRecordBytes) + " bytes of text at " +
                                        common::helpers::shownText(info.ip) + "; further replies are ignored");
        recordsFull = true;
        return false;
    }
    recordBytes += bytes;
    replies.insert(std::move(key));
    return true;
}

bool CycleBudget::mayFetchDescriptors()
{
    if (projectEntries >= maxProjectEntries) {
        warnEntries();
        return false;
    }
    // It takes no size, so it refuses only once the bytes already admitted reach the cap or an
    // earlier descriptor did not fit.
    if (descriptorsFull || descriptorBytes >= maxDescriptorBytes) {
        warnDescriptors();
        return false;
    }
    return true;
}

bool CycleBudget::admitDescriptor(std::size_t bytes)
{
    if (projectEntries >= maxProjectEntries) {
        warnEntries();
        return false;
    }
    // The first descriptor that does not fit sets descriptorsFull, so later ones are refused even
    // when they are smaller.
    if (descriptorsFull || descriptorBytes + bytes > maxDescriptorBytes) {
        warnDescriptors();
        descriptorsFull = true;
        return false;
    }
    descriptorBytes += bytes;
    return true;
}

void CycleBudget::admitEntries(UserProjectInfos &entries)
{
    // With room 2 and 5 entries, 3 are cut and projectEntries reaches the cap; room is never
    // negative, because the count never passes the cap.
    const qsizetype room = maxProjectEntries - projectEntries;
    if (entries.size() > room) {
        warnEntries();
        entries.resize(room);
    }
    projectEntries += int(entries.size());
}

void CycleBudget::warnDescriptors()
{
    if (!descriptorsWarned)
        warn("too much descriptor text", "AppManager: the project descriptors of this cycle pass " +
                                             std::to_string(maxDescriptorBytes) +
                                             " bytes; further descriptors are ignored in this cycle");
    descriptorsWarned = true;
}

void CycleBudget::warnEntries()
{
    if (!entriesWarned)
        warn("too many projects", "AppManager: more than " + std::to_string(maxProjectEntries) +
                                      " projects announced in this cycle; the further ones are ignored");
    entriesWarned = true;
}

} // namespace kvgui::apps

#pragma once
// What the discovery thread asks one "kvprotocol" service: whether it takes the profile's
// credentials, under which WAN address it is reached, and which projects it announces (the
// URLs of its project descriptors, which are fetched and read here).
//
// Each exchange is one request frame over a TCP connection of its own. With a user name the
// first exchange is "credentials(username=...)"; a salt in its reply makes the second exchange
// begin with "credentials(username=...;password=epConcat(hash, salt))" before the
// "get(kvmanager.kvgui.project.url;kvmanager.wan.hostname;kvmanager.wan.tcp.port)". The
// password hash and the salted answer are never logged.
#include "kvgui/Apps/ServiceInfo.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace kvgui::apps {

class CycleBudget;
}
namespace common::helpers {
class FailureLog;
}
namespace kvgui::apps {

/// The copies of the profile's and configuration's settings that one cycle uses.
struct ProbeSettings {
    int commTimeoutMs = 0;
    std::string userName;
    /// The stored password already unscrambled: the hash that salted answers are made of.
    std::string passwordHash;
    std::string language;
    /// What the cycle may still keep of descriptors and entries; none: no bound beyond the
    /// service's own.
    CycleBudget *budget = nullptr;
    /// Where the warnings go, which repeat at every cycle while a server or a descriptor keeps
    /// failing (the discovery manager's, see FailureLog.h); none: each is written.
    common::helpers::FailureLog *failures = nullptr;
};

/// Hands a warning of subject to settings.failures (or writes it when there is none).
void warnFailure(const ProbeSettings &settings, const std::string &subject, const std::string &cause,
                 const std::string &line);
/// subject works again: told once through settings.failures, when it was failing.
void tellRecovery(const ProbeSettings &settings, const std::string &subject, const std::string &line);

/// Limits on what one service may make the client fetch.
struct DescriptorLimits {
    /// Descriptor URLs read per service; the rest are skipped with a warning.
    static constexpr int maxUrls = 16;
    /// Largest descriptor body; a larger one aborts its download with a warning.
    static constexpr std::size_t maxBodyBytes = 1024 * 1024;
    /// Descriptor downloads running at the same time.
    static constexpr int parallel = 4;
};

/// Probes the service at host and the service's TCP port and stores what it learned (status,
/// WAN address, projects). A connection that fails, times out or carries garbage costs only
/// this probe: the status is then CS_UNKNOWN, one warning names host and port, false is
/// returned. Each exchange fails once it stalls (fewer than Deadline::minimumProgress bytes in
/// a communication time-out), and a reply that keeps coming is read however long it takes, up
/// to Deadline::exchangeCap. Setting stopped ends the probe within a few milliseconds, whatever
/// it waits for (an exchange, a descriptor download, the next descriptor to read), without a
/// warning; nothing is started once it is set.
bool probeService(const QString &host, ServiceInfo &service, const ProbeSettings &settings,
                  const std::atomic_bool &stopped);

/// Fetches the descriptors named by urls (separated by "|", empty pieces kept and failing on
/// their own) concurrently, then reads them in the order of the URLs, in the calling thread
/// (so the entries belong to it), each descriptor's entries together. Every failure costs only
/// its URL, with one warning. settings.budget, when given, bounds what is read (CycleBudget.h).
/// Once stopped is set no download starts and no descriptor is read. problem, when given,
/// tells why the first descriptor that did not arrive or was refused gave nothing.
UserProjectInfos fetchProjectDescriptors(const std::string &urls, const ProbeSettings &settings,
                                         const std::atomic_bool &stopped, DescriptorProblem *problem = nullptr);

/// Downloads one descriptor into memory: it ends when it stalls as an exchange does (fewer
/// than Deadline::minimumProgress bytes in a communication time-out, so a server that trickles
/// fails too), at Deadline::exchangeCap, past DescriptorLimits::maxBodyBytes, and when stopped
/// is set. Hands its failure to settings.failures and gives nothing then; throws nothing.
std::optional<std::string> downloadUserProjectConfig(const std::string &url, const ProbeSettings &settings,
                                                     const std::atomic_bool &stopped);

} // namespace kvgui::apps

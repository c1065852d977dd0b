#include "kvgui/Apps/ServiceProbe.h"

#include "kvgui/Apps/CycleBudget.h"
#include "kvgui/UserProjectConfigLoader.h"

#include "common/Deadline.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/helpers/FailureLog.h"
#include "common/helpers/OutsideText.h"
#include "common/helpers/ProgressDetector.h"
#include "common/network/TcpClient.h"
#include "common/utils/FileDownloader.h"
#include "kvprotocol/Expression.h"
#include "kvprotocol/ProtocolNames.h"
#include "kvprotocol/Transmission.h"
#include "kvprotocol/utils/Cr.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kvgui::apps {

using common::Log;
using common::LogLevel;
using kvprotocol::Command;
using kvprotocol::Expression;
using Commands = std::vector<Command>;
namespace names = kvprotocol::names;
namespace cr = kvprotocol::utils;
using common::helpers::shownText;
using common::utils::shownUrl;

namespace {

constexpr char projectUrlName[] = "kvmanager.kvgui.project.url";
constexpr char wanHostName[] = "kvmanager.wan.hostname";
constexpr char wanPortName[] = "kvmanager.wan.tcp.port";

/// One request frame over a connection of its own, ended once it stalls for the time-out (the
/// connection attempt included; a reply that keeps coming is read) and at once when stopped
/// is set.
Commands exchange(const std::string &host, const std::string &port, int timeoutMs, const Commands &query,
                  const std::atomic_bool &stopped)
{
    common::Deadline deadline = common::Deadline::forExchange(std::chrono::milliseconds(timeoutMs), &stopped);
    common::network::TcpClient client(host, port, timeoutMs, &deadline);
    Commands reply;
    kvprotocol::transmitCommands(client, query, reply, deadline);
    return reply;
}

/// What the get_resp of the probe carried.
struct ServerValues {
    std::string projectUrls;
    std::string wanHost;
    std::string wanPort;
};

/// The three values from the first get_resp of reply; false when it has none.
bool readValues(const Commands &reply, ServerValues &values)
{
    for (const Command &command : reply) {
        if (command.name() != names::getResp)
            continue;
        std::vector<Expression> expressions;
        command.getExpressions(expressions);
        for (const Expression &expression : expressions) {
            std::string lvalue;
            std::string rvalue;
            Expression::getExpressionComponents(expression.toString(), lvalue, rvalue);
            if (lvalue == projectUrlName)
                values.projectUrls = std::move(rvalue);
            else if (lvalue == wanHostName)
                values.wanHost = std::move(rvalue);
            else if (lvalue == wanPortName)
                values.wanPort = std::move(rvalue);
        }
        return true;
    }
    return false;
}

bool has(cr::CrResponseFlags flags, cr::CrResponseFlags flag)
{
    return (flags & flag) != 0;
}

/// Runs the probe's exchanges; returns the status they give and fills values when the get was
/// answered. Communication and protocol errors pass through.
ServiceInfo::CredentialsStatus runProbe(const std::string &host, const std::string &port,
                                        const ProbeSettings &settings, const std::atomic_bool &stopped,
                                        bool &answered, ServerValues &values)
{
    Commands request;
    ServiceInfo::CredentialsStatus status = ServiceInfo::CS_GRANTED;
    if (!settings.userName.empty()) {
        const Commands query{Command({Expression(names::username, settings.userName)}, names::credentials)};
        const Commands reply = exchange(host, port, settings.commTimeoutMs, query, stopped);
        cr::CrResponseAnalyzer analyzer;
        const cr::CrResponseFlags flags = analyzer.analyzeResponse(query, reply);
        if (has(flags, cr::CRR_SALT)) {
            request.emplace_back(
                std::vector<Expression>{
                    Expression(names::username, settings.userName),
                    Expression(names::password, cr::Cr::epConcat(settings.passwordHash, analyzer.getSalt()))},
                names::credentials);
        } else if (has(flags, cr::CRR_ACCEPTED)) {
            status = ServiceInfo::CS_NOT_REQUIRED;
        } else {
            Log(LogLevel::Debug).printf("AppManager::thread() credentials access denied: %x", flags);
            return ServiceInfo::CS_DENIED;
        }
    }

    request.emplace_back(std::vector<Expression>{Expression(projectUrlName, boost::none),
                                                 Expression(wanHostName, boost::none),
                                                 Expression(wanPortName, boost::none)},
                         names::get);
    const Commands reply = exchange(host, port, settings.commTimeoutMs, request, stopped);
    const cr::CrResponseFlags flags = cr::CrResponseAnalyzer().analyzeResponse(request, reply);
    if (has(flags, cr::CRR_UNAUTHORIZED))
        return ServiceInfo::CS_DENIED;
    if (has(flags, cr::CRR_ACCEPTED) && has(flags, cr::CRR_READ_DENIED))
        return ServiceInfo::CS_NO_READ_PERMISSIONS;
    answered = readValues(reply, values);
    return status;
}

} // namespace

void warnFailure(const ProbeSettings &settings, const std::string &subject, const std::string &cause,
                 const std::string &line)
{
    if (settings.failures)
        settings.failures->failed(subject, cause, line);
    else
        Log(LogLevel::Warning) << line;
}

void tellRecovery(const ProbeSettings &settings, const std::string &subject, const std::string &line)
{
    if (settings.failures)
        settings.failures->recovered(subject, line);
}

bool probeService(const QString &host, ServiceInfo &service, const ProbeSettings &settings,
                  const std::atomic_bool &stopped)
{
    if (stopped)
        return false;
    // The discovery reply gives the address and port: outside text.
    const std::string address = shownText(host.toStdString());
    const std::string port = shownText(service.tcpPort().toStdString());
    const std::string subject = "probe of " + address + ":" + port;
    ServerValues values;
    try {
        bool answered = false;
        const ServiceInfo::CredentialsStatus status =
            runProbe(host.toStdString(), service.tcpPort().toStdString(), settings, stopped, answered, values);
        service.setCredentialsStatus(status);
        tellRecovery(settings, subject, "AppManager probe of " + address + ":" + port + " answers again");
        if (!answered)
            return true;
    } catch (...) {
        // Only what the server confirmed counts: a probe cut short leaves the status unknown.
        service.setCredentialsStatus(ServiceInfo::CS_UNKNOWN);
        if (stopped)
            return false; // ended by stop(), not by the service
        const std::string reason = shownText(common::currentFailureReason());
        warnFailure(settings, subject, reason, "AppManager probe of " + address + ":" + port + " failed: " + reason);
        return false;
    }

    if (!values.wanHost.empty() && !values.wanPort.empty()) {
        service.setWanHostName(QString::fromStdString(values.wanHost));
        service.setWanTcpPort(QString::fromStdString(values.wanPort));
    }
    if (!values.projectUrls.empty()) {
        DescriptorProblem problem;
        service.setUserProjectInfos(fetchProjectDescriptors(values.projectUrls, settings, stopped, &problem));
        service.setDescriptorProblem(problem);
    }
    return true;
}

UserProjectInfos fetchProjectDescriptors(const std::string &urls, const ProbeSettings &settings,
                                         const std::atomic_bool &stopped, DescriptorProblem *problem)
{
    const auto note = [problem](const DescriptorProblem &found) {
        if (problem && problem->kind() == DescriptorProblem::PROBLEM_NONE)
            *problem = found;
    };
    std::vector<std::string> pieces;
    boost::split(pieces, urls, boost::is_any_of("|"));
    if (pieces.size() > std::size_t(DescriptorLimits::maxUrls)) {
        // The count stays out of the cause; the first URL tells whose list it is.
        warnFailure(settings, "project descriptors of " + shownUrl(pieces.front()),
                    "more than " + std::to_string(DescriptorLimits::maxUrls) + " announced",
                    "AppManager: " + std::to_string(pieces.size()) + " project descriptors announced, only the first " +
                        std::to_string(DescriptorLimits::maxUrls) + " are read");
        pieces.resize(DescriptorLimits::maxUrls);
    }

    // A bounded number of downloads run at a time, each batch awaited in the order it was
    // started and read before the next one starts, so that one batch of bodies is held at a
    // time; a download whose thread cannot be made runs here when it is awaited.
    const auto task = [&settings, &stopped](const std::string &url) {
        return downloadUserProjectConfig(url, settings, stopped);
    };
    UserProjectConfigLoader loader(settings.language);
    UserProjectInfos entries;
    for (std::size_t begin = 0; begin < pieces.size() && !stopped; begin += DescriptorLimits::parallel) {
        if (settings.budget && !settings.budget->mayFetchDescriptors())
            break;
        const std::size_t end = std::min(pieces.size(), begin + DescriptorLimits::parallel);
        std::vector<std::future<std::optional<std::string>>> running;
        for (std::size_t i = begin; i < end; ++i) {
            try {
                running.push_back(std::async(std::launch::async, task, pieces[i]));
            } catch (const std::system_error &) {
                running.push_back(std::async(std::launch::deferred, task, pieces[i]));
            }
        }
        for (std::size_t i = begin; i < end; ++i) {
            const std::optional<std::string> body = running[i - begin].get();
            const std::string url = shownUrl(pieces[i]);
            if (!body && !stopped)
                note(DescriptorProblem(DescriptorProblem::PROBLEM_NOT_DOWNLOADED, 0, QString::fromStdString(url)));
            if (stopped || !body || (settings.budget && !settings.budget->admitDescriptor(body->size())))
                continue;
            // A descriptor refused at every cycle is one warning per cause (its words carry the
            // URL, cut, and the bounded detail of the refusal).
            const std::string subject = "project descriptor " + url;
            try {
                loader.push(*body, pieces[i]);
                tellRecovery(settings, subject, "AppManager: project descriptor " + url + " reads again");
            } catch (const std::exception &e) {
                // The entries read before the error stay.
                note(UserProjectConfigLoader::problemOf(e));
                const std::string reason = shownText(common::utils::withoutUserInfoOf(pieces[i], common::failureReason(e)), 400);
                warnFailure(settings, subject, reason, "AppManager: project descriptor " + url + " does not read: " + reason);
            } catch (...) {
                warnFailure(settings, subject, "unknown exception", "AppManager: project descriptor " + url + " does not read");
            }
            UserProjectInfos read = loader.takeAll();
            if (settings.budget)
                settings.budget->admitEntries(read);
            entries.append(std::move(read));
        }
    }
    return entries;
}

std::optional<std::string> downloadUserProjectConfig(const std::string &url, const ProbeSettings &settings,
                                                     const std::atomic_bool &stopped)
{
    const int commTimeoutMs = settings.commTimeoutMs;
    const std::string shown = shownUrl(url);
    const std::string subject = "project descriptor download " + shown;
    try {
        // Any byte is progress to the detector; the exchange's rule beside it asks for enough
        // bytes in every window of the time-out, so that a server that trickles its descriptor
        // fails too, and caps the whole download.
        common::helpers::ProgressDetector<long long> detector(0, commTimeoutMs);
        common::Deadline deadline = common::Deadline::forExchange(std::chrono::milliseconds(commTimeoutMs), &stopped);
        const common::utils::FileDownloadProgressCallback withinDeadline = common::utils::progressWithin(deadline, url);
        std::string body;
        common::utils::FileDownloader downloader(
            url,
            [&body, &url](const void *data, std::size_t size) -> std::size_t {
                if (body.size() + size > DescriptorLimits::maxBodyBytes)
                    throw std::length_error(shownUrl(url) + " - project descriptor larger than " +
                                            std::to_string(DescriptorLimits::maxBodyBytes) + " bytes");
                body.append(static_cast<const char *>(data), size);
                return size;
            },
            [&detector, &withinDeadline](long long total, long long now) {
                return withinDeadline(total, now) && detector.isProgress(now);
            },
            std::uint32_t(commTimeoutMs / 1000));
        downloader.download();
        tellRecovery(settings, subject, "AppManager: project descriptor " + shown + " downloaded again");
        return body;
    } catch (const std::exception &e) {
        // A download that stop() aborted is no fault of the server. The reason is in plain
        // words (curl's, or the body's bound) and the same at every try.
        if (!stopped) {
            const std::string reason = shownText(common::utils::withoutUserInfoOf(url, common::failureReason(e)));
            warnFailure(settings, subject, reason,
                        "AppManager: project descriptor " + shown + " could not be downloaded: " + reason);
        }
    } catch (...) {
        if (!stopped)
            warnFailure(settings, subject, "unknown exception",
                        "AppManager: project descriptor " + shown + " could not be downloaded");
    }
    return std::nullopt;
}

} // namespace kvgui::apps

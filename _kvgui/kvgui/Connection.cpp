#include "kvgui/Connection.h"

#include "common/Deadline.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/helpers/Helpers.h"
#include "common/helpers/OutsideText.h"
#include "common/network/TcpClient.h"
#include "kvbase/Variant.h"
#include "kvprotocol/Expression.h"
#include "kvprotocol/MessageReader.h"
#include "kvprotocol/ProtocolNames.h"
#include "kvprotocol/Transmission.h"
#include "kvprotocol/parsers/DescribeParser.h"
#include "kvprotocol/utils/Cr.h"

#include <QList>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPair>
#include <QPointer>


#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace kvgui {

using common::Log;
using common::LogLevel;
using common::helpers::shownText;
using kvprotocol::Command;
using kvprotocol::Expression;
using kvprotocol::utils::CrResponseAnalyzer;

namespace {

namespace names = kvprotocol::names;

/// The shortest wait between two cycles, in milliseconds.
constexpr long long MIN_CYCLE_WAIT_MS = 10;

/// How many values one delivery hands to the receivers at most.
constexpr qsizetype DELIVERY_SLICE = 256;
/// How long the deliveries may hold the GUI thread in one go before the event loop gets a
/// turn.
constexpr std::chrono::milliseconds DELIVERY_BUDGET(2);

std::string utf8(const QString &text)
{
    return text.toStdString();
}

/// Subjects of the connection's failure log.
const std::string exchangesSubject = "exchanges";
const std::string discoverySubject = "discovery";
const std::string descriptionsSubject = "descriptions";
const std::string valuesSubject = "values";

/// A decimal integer text: its sign and magnitude.
struct DecimalInteger {
    bool negative = false;
    unsigned long long magnitude = 0;
    bool overflow = false; ///< more than 64 bits of magnitude
};

/// The decimal integer that the whole text writes; nothing when it writes none.
std::optional<DecimalInteger> decimalInteger(const std::string &text)
{
    const char *begin = text.data();
    const char *const end = begin + text.size();
    DecimalInteger number;
    number.negative = begin != end && *begin == '-';
    if (begin != end && (*begin == '-' || *begin == '+'))
        ++begin;
    if (begin == end)
        return std::nullopt;
    const auto [stop, error] = std::from_chars(begin, end, number.magnitude);
    if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;
    number.overflow = error == std::errc::result_out_of_range;
    return number;
}

/// Whether the number fits the integer type (T_INT, T_UINT, ... T_ULONGLONGHEX).
bool fitsType(const DecimalInteger &number, kvbase::Type type)
{
    if (number.overflow)
        return false;
    using Limit = unsigned long long;
    if (number.negative) {
        switch (type) {
        case kvbase::T_INT:
            return number.magnitude <= Limit(std::numeric_limits<int>::max()) + 1;
        case kvbase::T_LONGLONG:
            return number.magnitude <= Limit(std::numeric_limits<long long>::max()) + 1;
        default:
            return number.magnitude == 0;
        }
    }
    switch (type) {
    case kvbase::T_INT:
        return number.magnitude <= Limit(std::numeric_limits<int>::max());
    case kvbase::T_UINT:
    case kvbase::T_UINTHEX:
        return number.magnitude <= std::numeric_limits<unsigned int>::max();
    case kvbase::T_LONGLONG:
        return number.magnitude <= Limit(std::numeric_limits<long long>::max());
    default:
        return true;
    }
}

/// Why a number cannot go to the variable, or nothing when it can.
std::optional<std::string> rangeRefusal(const std::string &text,
                                         const boost::optional<kvbase::Type> &type)
{
    if (type && *type <= kvbase::T_ULONGLONGHEX) {
        const std::optional<DecimalInteger> number = decimalInteger(text);
        if (number && !fitsType(*number, *type))
            return std::string("the number is out of the variable's range");
    }
    return std::nullopt;
}

/// The expressions that name the variables, without r-values.
std::vector<Expression> lvalues(const std::vector<std::string> &names)
{
    std::vector<Expression> result;
    result.reserve(names.size());
    for (const std::string &name : names)
        result.emplace_back(name, boost::none);
    return result;
}

/// A value text of an integer type that is only an optional "-" and at most as many digits as
/// every number of the type can have (no sign for the unsigned types, no hexadecimal), as the
/// type's Qt value; nothing for any other text, which goes through the general conversion.
std::optional<QVariant> plainDecimal(const std::string &text, kvbase::Type type)
{
    const bool negative = !text.empty() && text.front() == '-';
    std::size_t maxDigits = 0;
    switch (type) {
    case kvbase::T_INT:
        maxDigits = 9;
        break;
    case kvbase::T_UINT:
        maxDigits = negative ? 0 : 9;
        break;
    case kvbase::T_LONGLONG:
        maxDigits = 18;
        break;
    case kvbase::T_ULONGLONG:
        maxDigits = negative ? 0 : 19;
        break;
    default: // T_UINTHEX and T_ULONGLONGHEX go through the general conversion
        return std::nullopt;
    }
    const std::size_t digits = text.size() - negative;
    if (digits == 0 || digits > maxDigits)
        return std::nullopt;
    const char *const begin = text.data() + negative;
    const char *const end = text.data() + text.size();
    if (digits >= 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X'))
        return std::nullopt;
    unsigned long long magnitude = 0;
    const auto [stop, error] = std::from_chars(begin, end, magnitude);
    if (stop != end || error != std::errc())
        return std::nullopt;
    const long long signedValue = negative ? -static_cast<long long>(magnitude)
                                           : static_cast<long long>(magnitude);
    switch (type) {
    case kvbase::T_INT:
        return QVariant::fromValue(static_cast<int>(signedValue));
    case kvbase::T_UINT:
        return QVariant::fromValue(static_cast<unsigned int>(magnitude));
    case kvbase::T_LONGLONG:
        return QVariant::fromValue(static_cast<qlonglong>(signedValue));
    default:
        return QVariant::fromValue(static_cast<qulonglong>(magnitude));
    }
}

bool hasFlag(unsigned flags, unsigned flag)
{
    return (flags & flag) != 0;
}

} // namespace

Connection::Connection(const QString &host, const QString &port, int communicationTimeout,
                       int communicationInterval, const QString &appName,
                       const QString &appServiceName, const QString &appServiceVersion,
                       const QString &discoveryQueryPort, const QString &discoveryResponsePort,
                       int discoveryTimeout, const QString &userName,
                       const QString &encryptedPassword)
    : host(utf8(host)),
      port(utf8(port)),
      communicationTimeout(communicationTimeout),
      communicationInterval(communicationInterval),
      appServiceName(utf8(appServiceName)),
      appServiceVersion(utf8(appServiceVersion)),
      appName(utf8(appName)),
      currentHost(this->host),
      currentPort(this->port),
      discoveryQueryPort(utf8(discoveryQueryPort)),
      discoveryResponsePort(utf8(discoveryResponsePort)),
      discoveryTimeout(discoveryTimeout),
      userName(utf8(userName)),
      passwordHash(common::helpers::unscramblePassword(utf8(encryptedPassword)))
{
    qRegisterMetaType<Operation>();
    setNoSuccessLimit(noSuccessLimitMs);
    resetSalt();
}

Connection::~Connection()
{
    Log(LogLevel::Debug) << "Connection::~Connection()";
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopFlag = true;
    }
    wakeCondition.notify_all();
    if (workerThread.joinable())
        workerThread.join();
    // What waits for the rest of the cycle would otherwise wait for good.
    setDelivering(false);
}

void Connection::start()
{
    stopFlag = false;
    workerThread = std::thread(&Connection::handlingThread, this);
}

void Connection::setNoSuccessLimit(std::chrono::milliseconds limit)
{
    noSuccessLimitMs = limit;
    // One second more than the limit, so that the first cycle counts as overdue.
    lastSuccess = Clock::now() - limit - std::chrono::seconds(1);
}

template <typename Function>
void Connection::post(Function &&function)
{
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(deliveryMutex);
        deliveries.emplace_back(std::forward<Function>(function));
        schedule = !drainPosted;
        drainPosted = true;
    }
    if (schedule)
        QMetaObject::invokeMethod(this, &Connection::drainDeliveries, Qt::QueuedConnection);
}

void Connection::drainDeliveries()
{
    const Clock::time_point start = Clock::now();
    const QPointer<Connection> self(this);
    for (;;) {
        std::function<void()> delivery;
        {
            std::lock_guard<std::mutex> lock(deliveryMutex);
            if (deliveries.empty()) {
                drainPosted = false;
                return;
            }
            delivery = std::move(deliveries.front());
            deliveries.pop_front();
        }
        delivery();
        if (!self)
            return; // a receiver destroyed the connection
        if (Clock::now() - start >= DELIVERY_BUDGET) {
            // The rest after whatever else waits in the event loop; still in order.
            QMetaObject::invokeMethod(this, &Connection::drainDeliveries, Qt::QueuedConnection);
            return;
        }
    }
}

void Connection::wakeWorker()
{
    wakePosted = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        wakeRequested = true;
    }
    wakeCondition.notify_all();
}

void Connection::cycleDelivered()
{
    // Under mutex, so that the worker cannot miss the change between its check and its wait.
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (--undeliveredCycles != 0)
            return;
    }
    wakeCondition.notify_all();
    setDelivering(false);
}

void Connection::setDelivering(bool value)
{
    if (delivering == value)
        return;
    delivering = value;
    emit deliveringChanged(delivering);
}

void Connection::resetSalt()
{
    if (userName.empty())
        salt = boost::none;
    else
        salt = std::string();
}

// ---------------------------------------------------------------------------------------------
// The table, run in the GUI thread

void Connection::addedVariable(const QString &name)
{
    const std::string key = utf8(name);
    try {
        // Only a name that can be an l-value can be asked for; refuse it here rather than fail
        // every cycle of every other variable.
        [[maybe_unused]] const Expression check(key, boost::none);
    } catch (const std::exception &e) {
        Log(LogLevel::Warning) << "addedVariable() - refused variable name " << shownText(key) << ": "
                               << common::failureReason(e);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto [it, inserted] = variables.try_emplace(key);
        if (!inserted) {
            ++it->second.refCount;
            Log(LogLevel::Trace) << "addedVariable" << "() - increased reference counter - " << key;
            return;
        }
        it->second.key = name;
        it->second.registeredAs = registrations++;
        ++undescribedCount;
        Log(LogLevel::Trace) << "addedVariable" << "() - " << key;
    }
    // A new name is described and read at once rather than up to an interval later; the
    // names that a page registers together wake the worker once, after the page is made.
    if (!wakePosted) {
        wakePosted = true;
        QMetaObject::invokeMethod(this, &Connection::wakeWorker, Qt::QueuedConnection);
    }
}

void Connection::removedVariable(const QString &name)
{
    const std::string key = utf8(name);
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = variables.find(key);
    if (it == variables.end())
        return;
    if (it->second.refCount > 1) {
        --it->second.refCount;
        Log(LogLevel::Trace) << "removedVariable" << "() - decreased reference counter - " << key;
    } else {
        undescribedCount -= !it->second.type;
        pendingCount -= bool(it->second.pendingValue);
        variables.erase(it);
        ++erasures;
        ++readSetVersion;
        Log(LogLevel::Trace) << "removedVariable" << "() - " << key;
    }
}

void Connection::changedVariable(const QString &name, const QVariant &value)
{
    QVariant written = value;
    if (written.typeId() == QMetaType::Double) {
        // Numbers from QML are doubles: they go out as integers, truncated toward zero.
        const double number = written.toDouble();
        constexpr double twoPow63 = 9223372036854775808.0;
        constexpr double twoPow64 = 18446744073709551616.0;
        if (!std::isfinite(number) || number >= twoPow64 || number < -twoPow63) {
            Log(LogLevel::Warning) << "changedVariable() - refused value " << number << " of "
                                   << utf8(name) << ": no integer can carry it";
            return;
        }
        if (number >= twoPow63)
            written = QVariant::fromValue(static_cast<qulonglong>(number));
        else
            written = QVariant::fromValue(static_cast<qlonglong>(number));
    }
    std::string text = utf8(written.toString());
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = variables.find(utf8(name));
    if (it != variables.end()) {
        if (!it->second.pendingValue) {
            ++pendingCount;
            ++readSetVersion;
        }
        it->second.pendingValue = std::move(text);
        it->second.lastWrite = ++writeSerial;
    }
}

// ---------------------------------------------------------------------------------------------
// The worker

void Connection::handlingThread()
{
    Log(LogLevel::Debug) << "Connection::handlingThread() started";
    using Step = bool (Connection::*)(Commands &, Commands &);
    const std::pair<Operation, Step> operations[] = {
        {OPERATION_DESC, &Connection::doDescribe},
        {OPERATION_GET, &Connection::doGet},
        {OPERATION_SET, &Connection::doSet},
    };
    Commands query;
    Commands reply;

    while (!stopFlag) {
        const Clock::time_point cycleStart = Clock::now();
        Operation running = OPERATION_DESC;
        try {
            const long long sinceSuccess =
                std::chrono::duration_cast<std::chrono::milliseconds>(cycleStart - lastSuccess)
                    .count();
            const long long limit = noSuccessLimitMs.count();
            Log(LogLevel::Trace).printf(
                "milliseconds since last communiacation success: %lld, expected %lld",
                sinceSuccess, limit);
            if (sinceSuccess >= limit)
                doDiscovery();

            for (const auto &[op, step] : operations) {
                if (stopFlag)
                    break;
                running = op;
                query.clear();
                const bool salted = handleCredentials(query, reply);
                if ((this->*step)(query, reply)) {
                    const unsigned flags = analyzeResponses(op, reply, query);
                    if (op == OPERATION_SET)
                        finishSet(flags);
                    // The exchange succeeded, whatever the server allowed: a refusal travels
                    // as accessGranted alone.
                    post([this, op = op] { emit communicationStatus(op, true); });
                } else if (salted) {
                    post([this, op = op] { emit communicationStatus(op, true); });
                }
            }
            failures.recovered(exchangesSubject,
                               "Connection: kv-server " + currentHost + ":" + currentPort + " answers again");
        } catch (...) {
            // An exchange that the destructor ended is no failure of the server.
            if (!stopFlag) {
                // The same text for the same cause: a new cause is logged at once, repeats are
                // held back.
                const std::string cause =
                    "kv-server " + currentHost + ":" + currentPort + ": " + common::currentFailureReason();
                failures.failed(exchangesSubject, cause, "caught error in Connection: " + cause);
                post([this, running] { emit communicationStatus(running, false); });
                resetSalt();
            }
        }

        const long long elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cycleStart)
                .count();
        const long long remaining = std::max(communicationInterval - elapsed, MIN_CYCLE_WAIT_MS);
        const Clock::time_point next = Clock::now() + std::chrono::milliseconds(remaining);
        // The interval, or less for new names. The next read may begin while the GUI thread
        // still shows this cycle's values: its own values wait for them (waitUntilDelivered).
        std::unique_lock<std::mutex> lock(mutex);
        if (!stopFlag)
            wakeCondition.wait_until(lock, next, [&] { return stopFlag.load() || wakeRequested; });
        wakeRequested = false;
    }
    Log(LogLevel::Debug) << "Connection::handlingThread() finished";
}

kvprotocol::Message Connection::exchange(const Commands &query, Commands &reply,
                                         std::string_view readInPlace)
{
    kvprotocol::Message message = [&] {
        // Each wait of the exchange, the name lookup's and the connection attempt's included,
        // within the communication time-out, and the exchange fails once it stalls: a reply
        // that keeps coming is read however long it takes, one that drips fails like one that
        // does not come. The address found, the connection made and the request sent each
        // open a window of their own. Destruction ends it at once.
        common::Deadline deadline =
            common::Deadline::forExchange(std::chrono::milliseconds(communicationTimeout), &stopFlag);
        common::network::TcpClient client(currentHost, currentPort, communicationTimeout, &deadline);
        return kvprotocol::transmit(client, kvprotocol::Message(query), deadline);
    }();
    reply.clear();
    kvprotocol::forEachCommand(message.toString(), [&](std::string_view name, std::string_view command) {
        if (name != readInPlace)
            reply.emplace_back(std::string(command));
    });
    lastSuccess = Clock::now();
    return message;
}

void Connection::doDiscovery()
{
    if (appName.empty() || appServiceName.empty() || appServiceVersion.empty() ||
        discoveryTimeout == 0 || discoveryQueryPort.empty() || discoveryResponsePort.empty()) {
        Log(LogLevel::DebugHi) << "skipped discovery";
        return;
    }
    // A failed discovery leaves the address as it was; the cycle goes on with it.
    try {
        kvprotocol::v2::DiscoveryClient client(
            discoveryQueryPort, discoveryResponsePort, discoveryTimeout,
            kvprotocol::v2::DCF_REMAINING_TIME | kvprotocol::v2::DCF_ALL_INTERFACES);
        Log(LogLevel::Debug) << "Connection::doDiscovery() start disocvery";
        client.doDiscovery([this](kvprotocol::v2::DiscoveryInfo &&info) {
            return onAppDiscovered(std::move(info));
        }, &stopFlag);
        Log(LogLevel::Debug) << "Connection::doDiscovery() disocvery finished";
    } catch (...) {
        // A discovery that the destructor ended is no failure. The same text for the same
        // cause: a new cause is logged at once, repeats are held back.
        if (!stopFlag) {
            const std::string reason = common::currentFailureReason();
            failures.failed(discoverySubject, reason,
                            "discovery failed in Connection, keeping kv-server " + currentHost + ":" + currentPort +
                                ": " + reason);
        }
        return;
    }
    failures.recovered(discoverySubject, "Connection: the discovery works again");
}

bool Connection::onAppDiscovered(kvprotocol::v2::DiscoveryInfo &&info)
{
    if (Log::getLevel() <= LogLevel::Debug)
        Log(LogLevel::Debug) << "Connection::doDiscovery() discovered: " << shownText(info.ip) << ' '
                             << shownText(info.name) << ' ' << shownText(info.type) << ' '
                             << shownText(info.version) << ' ' << shownText(info.uid)
                             << " services: " << info.services.size();
    if (info.name != appName)
        return true;
    for (const kvprotocol::v2::DiscoveryServiceInfo &service : info.services) {
        if (service.protocol == appServiceName && service.protocolVersion == appServiceVersion) {
            currentPort = service.tcpPort;
            currentHost = info.ip;
            return false;
        }
    }
    return true;
}

bool Connection::handleCredentials(Commands &query, Commands &reply)
{
    if (!salt)
        return false;
    bool saltRequested = false;
    if (salt->empty()) {
        reply.clear();
        query.emplace_back(std::vector<Expression>{Expression(names::username, userName)},
                           names::credentials);
        exchange(query, reply);
        analyzeResponses(OPERATION_NUM, reply, query);
        query.clear();
        saltRequested = true;
    }
    if (salt && !salt->empty()) {
        query.emplace_back(
            std::vector<Expression>{
                Expression(names::username, userName),
                Expression(names::password, kvprotocol::utils::Cr::epConcat(passwordHash, *salt))},
            names::credentials);
    }
    return saltRequested;
}

unsigned Connection::analyzeResponses(Operation op, const Commands &reply, const Commands &query)
{
    using namespace kvprotocol::utils;
    CrResponseAnalyzer analyzer;
    const unsigned flags = analyzer.analyzeResponse(query, reply);
    bool granted = true;
    if (hasFlag(flags, CRR_NO_CREDENTIALS)) {
        // nothing more
    } else if (hasFlag(flags, CRR_SALT)) {
        salt = analyzer.getSalt();
        if (hasFlag(flags, CRR_READ_DENIED) || hasFlag(flags, CRR_WRITE_DENIED)) {
            Log(LogLevel::Debug) << "user " << userName
                                 << " has no permission for executing last operation on "
                                    "remote kv-server";
            granted = false;
        }
    } else if (hasFlag(flags, CRR_NOT_SUPPORTED)) {
        Log(LogLevel::Debug) << "remote kv-server doesn't support credentials";
        salt = boost::none;
    } else if (hasFlag(flags, CRR_DISABLED)) {
        Log(LogLevel::Debug) << "remote kv-server has credentials disabled";
        salt = boost::none;
    } else if (hasFlag(flags, CRR_UNAUTHORIZED)) {
        Log(LogLevel::Debug) << "user " << userName << " used incorrect password";
        salt = std::string();
    }
    const bool ok = hasFlag(flags, CRR_PASSWORD_ACCEPTED | CRR_NO_CREDENTIALS |
                                       CRR_NOT_SUPPORTED | CRR_DISABLED);
    post([this, op, granted, ok] {
        emit authorized(ok);
        emit accessGranted(op, granted && ok);
    });
    return flags;
}

bool Connection::doDescribe(Commands &query, Commands &reply)
{
    reply.clear();
    std::vector<std::string> undescribed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The names registered so far go out now: a wake for them is answered.
        wakeRequested = false;
        if (undescribedCount == 0)
            return false;
        undescribed.reserve(undescribedCount);
        for (const auto &[name, entry] : variables) {
            if (!entry.type)
                undescribed.push_back(name);
        }
    }
    query.emplace_back(lvalues(undescribed), names::describe);
    std::vector<std::string>().swap(undescribed);
    const kvprotocol::Message message = exchange(query, reply, names::describeResp);

    // Each description is stored as soon as it is read: none is held beside the table. The
    // refused ones make one warning per reply, which stays the same while they do; the
    // parser's own text, which quotes what it met, goes to the debug lines.
    std::string firstRefused;
    std::size_t refusals = 0;
    kvprotocol::forEachCommand(message.toString(), [&](std::string_view name, std::string_view command) {
        if (name != names::describeResp)
            return;
        kvprotocol::forEachExpression(command, [&](std::string_view expression) {
            // One description that the parser refuses leaves that name undescribed; the
            // others are stored and go on being read and written.
            try {
                kvbase::VariableInfo info =
                    kvprotocol::parsers::DescribeParser(Expression(std::string(expression))).parse();
                std::lock_guard<std::mutex> lock(mutex);
                const auto it = variables.find(info.name);
                if (it == variables.end())
                    return;
                if (!it->second.type) {
                    --undescribedCount;
                    ++readSetVersion;
                }
                it->second.type = info.type;
            } catch (const std::exception &e) {
                const std::string name = shownText(expression.substr(0, expression.find('=')));
                Log(LogLevel::Debug) << "refused description of " << name << ": "
                                     << shownText(common::failureReason(e));
                if (refusals++ == 0)
                    firstRefused = name;
            }
        });
    });
    if (refusals > 0) {
        // The count stays out of the cause: it may change while the fault stays the same.
        const std::string cause = "refused description from kv-server " + currentHost + ":" + currentPort +
                                  ": the description of " + firstRefused + " does not read";
        failures.failed(descriptionsSubject, cause,
                        refusals > 1 ? cause + " (and " + std::to_string(refusals - 1) + " more)" : cause);
    }
    return true;
}

bool Connection::doGet(Commands &query, Commands &reply)
{
    reply.clear();
    std::uint64_t readSerial = 0;
    bool namesChanged = false;
    std::vector<std::string> toRead;
    {
        std::lock_guard<std::mutex> lock(mutex);
        readSerial = writeSerial;
        // While the names to read stay the same, so does the command that asks for them.
        if (getCommandVersion != readSetVersion) {
            namesChanged = true;
            toRead.reserve(variables.size());
            getEntries.clear();
            for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
                if (it->second.type && !it->second.pendingValue) {
                    toRead.push_back(it->first);
                    getEntries.push_back(it);
                }
            }
            getEntriesErasures = erasures;
            getCommandVersion = readSetVersion;
            // A page registers its elements in the order it makes them, which is most often
            // the order they are laid out in: a window drawn before the whole cycle has been
            // delivered then shows one part of the page changed, not changes scattered over
            // all of it, which the software renderer takes long to work out.
            deliveryOrder.resize(getEntries.size());
            std::iota(deliveryOrder.begin(), deliveryOrder.end(), 0u);
            std::sort(deliveryOrder.begin(), deliveryOrder.end(), [this](std::uint32_t a, std::uint32_t b) {
                return getEntries[a]->second.registeredAs < getEntries[b]->second.registeredAs;
            });
        }
    }
    if (namesChanged) {
        getCommand = boost::none;
        if (!toRead.empty())
            getCommand.emplace(lvalues(toRead), names::get);
    }
    if (!getCommand)
        return false;
    query.push_back(*getCommand);
    const kvprotocol::Message message = exchange(query, reply, names::getResp);

    // The values are read in place; only those with escapes are copied, into buffers that
    // earlier cycles left (their strings keep their capacity).
    std::size_t count = 0;
    std::size_t unescapedCount = 0;
    kvprotocol::forEachCommand(message.toString(), [&](std::string_view name, std::string_view command) {
        if (name != names::getResp)
            return;
        kvprotocol::forEachExpression(command, [&](std::string_view expression) {
            if (count == receivedValues.size())
                receivedValues.emplace_back();
            if (unescapedCount == unescapedValues.size())
                unescapedValues.emplace_back();
            Received &value = receivedValues[count++];
            std::string &buffer = unescapedValues[unescapedCount];
            value.rvalue = kvprotocol::splitExpression(expression, value.name, buffer);
            if (value.rvalue.data() == buffer.data())
                ++unescapedCount;
            value.key.clear();
            value.type = kvbase::T_UNKNOWN;
        });
    });
    if (!waitUntilDelivered())
        return true;
    std::uint64_t checkedSerial = 0;
    // Whether the reply holds the names asked for, in the order asked for.
    bool asAsked = count == getEntries.size();
    {
        std::lock_guard<std::mutex> lock(mutex);
        checkedSerial = writeSerial;
        // The reply lists the names in the order asked for: each is most often the entry that
        // was asked for in its place.
        const bool entriesValid = erasures == getEntriesErasures;
        for (std::size_t i = 0; i < count; ++i) {
            Received &value = receivedValues[i];
            const bool inPlace = entriesValid && i < getEntries.size() && getEntries[i]->first == value.name;
            asAsked &= inPlace;
            const auto it = inPlace ? getEntries[i] : variables.find(value.name);
            // A value read before the user's last write would show the old value again.
            if (it != variables.end() && it->second.type && it->second.lastWrite <= readSerial) {
                value.type = *it->second.type;
                value.key = it->second.key;
            }
        }
    }
    // Handed over in slices, so that one cycle of many values never holds the GUI thread for
    // long (see drainDeliveries). The GUI thread may take each slice as soon as it is posted,
    // while the next one is still converted: the cycle is counted once, before its first slice,
    // and counts as delivered only through a call posted after its last one.
    ReceivedValues slice;
    bool cycleHandedOver = false;
    const auto handOver = [&] {
        if (!cycleHandedOver) {
            cycleHandedOver = true;
            ++undeliveredCycles;
        }
        post([this, values = std::move(slice), readSerial, checkedSerial]() mutable {
            const QPointer<Connection> self(this);
            setDelivering(true);
            if (self)
                deliver(values, readSerial, checkedSerial);
        });
        slice = ReceivedValues();
    };
    // In the order the names were registered, when the reply is the one asked for; otherwise
    // in the reply's.
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = asAsked ? deliveryOrder[k] : k;
        Received &value = receivedValues[i];
        if (value.type == kvbase::T_UNKNOWN)
            continue;
        valueText.assign(value.rvalue);
        std::string why;
        QVariant converted = getValue(valueText, value.type, &why);
        if (!converted.isValid()) {
            // The same value keeps coming while the server keeps it: one line per cause.
            const std::string cause = "the value of " + shownText(value.name) + " does not read: " + why;
            failures.failed(valuesSubject, cause, "caught error in getValue: " + cause);
            continue;
        }
        if (slice.isEmpty())
            slice.reserve(std::min<qsizetype>(DELIVERY_SLICE, static_cast<qsizetype>(count - k)));
        slice.append({std::move(value.key), std::move(converted)});
        if (slice.size() == DELIVERY_SLICE)
            handOver();
    }
    if (!slice.isEmpty())
        handOver();
    if (cycleHandedOver)
        post([this] { cycleDelivered(); });
    return true;
}

bool Connection::waitUntilDelivered()
{
    const Clock::time_point start = Clock::now();
    {
        std::unique_lock<std::mutex> lock(mutex);
        wakeCondition.wait(lock, [this] { return stopFlag.load() || undeliveredCycles == 0; });
    }
    // Waiting for the GUI thread is no time without success: a slow screen alone must not
    // make the next cycle begin with a discovery.
    lastSuccess += Clock::now() - start;
    return !stopFlag;
}

void Connection::deliver(ReceivedValues &values, std::uint64_t readSerial,
                         std::uint64_t checkedSerial)
{
    // Writes made since the worker looked make some of the values stale. The user writes in
    // this thread, so without any the table is not locked: the worker may hold it for a whole
    // reply's lookups.
    const auto writtenSinceRead = [&](const QString &name) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = variables.find(utf8(name));
        return it != variables.end() && it->second.lastWrite > readSerial;
    };
    if (writeSerial != checkedSerial) {
        values.removeIf([&](const ReceivedValue &value) { return writtenSinceRead(value.name); });
        checkedSerial = writeSerial;
    }
    // The Storage checks the rest itself, value by value: a handler of one may write another.
    const QPointer<Connection> self(this);
    emit valuesReceived(values);
    // Most often nothing listens to the single values: then no signal is emitted for each.
    if (!self || !isSignalConnected(QMetaMethod::fromSignal(&Connection::variableReceived)))
        return;
    for (const auto &[name, value] : std::as_const(values)) {
        if (writeSerial != checkedSerial && writtenSinceRead(name))
            continue;
        emit variableReceived(name, value);
        if (!self)
            return; // a receiver destroyed the connection
    }
}

bool Connection::doSet(Commands &query, Commands &reply)
{
    reply.clear();
    sentWrites.clear();
    struct Pending {
        std::string name;
        std::string text;
        boost::optional<kvbase::Type> type;
    };
    std::vector<Pending> pending;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (pendingCount == 0)
            return false;
        pending.reserve(pendingCount);
        for (const auto &[name, entry] : variables) {
            if (entry.pendingValue)
                pending.push_back({name, *entry.pendingValue, entry.type});
        }
    }
    if (pending.empty())
        return false;

    // A value that cannot reach the server intact is refused here, alone.
    std::vector<Expression> expressions;
    std::vector<std::pair<std::string, std::string>> refused;
    expressions.reserve(pending.size());
    for (Pending &write : pending) {
        std::optional<std::string> reason = rangeRefusal(write.text, write.type);
        if (!reason) {
            try {
                expressions.emplace_back(write.name, write.text);
                sentWrites.emplace_back(std::move(write.name), std::move(write.text));
                continue;
            } catch (const std::exception &e) {
                reason = common::failureReason(e);
            }
        }
        Log(LogLevel::Warning) << "refused to send " << shownText(write.name) << "=" << shownText(write.text)
                               << ": " << *reason;
        refused.emplace_back(std::move(write.name), std::move(write.text));
    }
    if (!refused.empty())
        clearPending(refused);
    if (expressions.empty())
        return false;
    query.emplace_back(expressions, names::set);
    exchange(query, reply);
    return true;
}

void Connection::clearPending(const std::vector<std::pair<std::string, std::string>> &writes)
{
    // What the user wrote again meanwhile stays pending.
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &[name, text] : writes) {
        const auto it = variables.find(name);
        if (it != variables.end() && it->second.pendingValue == text) {
            it->second.pendingValue = boost::none;
            --pendingCount;
            ++readSetVersion;
        }
    }
}

void Connection::finishSet(unsigned flags)
{
    using namespace kvprotocol::utils;
    // Refused credentials: the server did not take the writes; they go out again once the
    // next salt is known.
    if (hasFlag(flags, CRR_UNAUTHORIZED))
        return;
    const bool denied = hasFlag(flags, CRR_WRITE_DENIED);
    // Refused for good, like delivered ones, they are dropped: kept, they would never be
    // read again.
    if (denied)
        Log(LogLevel::Warning) << "kv-server refused to write " << sentWrites.size()
                               << " value(s)";
    clearPending(sentWrites);
}

// ---------------------------------------------------------------------------------------------

QVariant Connection::getValue(const std::string &text, kvbase::Type type, std::string *why)
{
    if (type == kvbase::T_UNKNOWN)
        return {};
    // The common forms without the general conversion: a string type takes any text as it
    // is, and a short plain decimal number reads the same with from_chars as with the scan.
    if (type == kvbase::T_STRING)
        return QString::fromUtf8(text.c_str());
    if (const std::optional<QVariant> number = plainDecimal(text, type))
        return *number;
    try {
        const kvbase::Variant value = kvbase::getVariantFromString(type, text);
        switch (type) {
        case kvbase::T_INT:
            return QVariant::fromValue(static_cast<int>(kvbase::getVariantAsDigit(value)));
        case kvbase::T_UINT:
        case kvbase::T_UINTHEX:
            return QVariant::fromValue(static_cast<unsigned int>(kvbase::getVariantAsDigit(value)));
        case kvbase::T_LONGLONG:
            return QVariant::fromValue(static_cast<qlonglong>(kvbase::getVariantAsDigit(value)));
        case kvbase::T_ULONGLONG:
        case kvbase::T_ULONGLONGHEX:
            return QVariant::fromValue(static_cast<qulonglong>(kvbase::getVariantAsDigit(value)));
        case kvbase::T_STRING:
        case kvbase::T_ALERT:
            return QString::fromUtf8(text.c_str());
        default:
            return {};
        }
    } catch (...) {
        // The same words for every value that does not read as its type: the exception's
        // text quotes the value, which comes from the server, and its code location.
        const std::string reason = "not a value of type " + std::to_string(int(type)) + " (" +
                                   shownText(text, 40) + ")";
        if (why)
            *why = "not a value of type " + std::to_string(int(type));
        else
            Log(LogLevel::Warning) << "caught error in getValue: " << reason;
        return {};
    }
}

} // namespace kvgui

#pragma once
// The link between a loaded user project's live variables and one kv-server.
#include "kvgui/Storage.h"

#include "common/helpers/FailureLog.h"
#include "kvbase/VariableInfo.h"
#include "kvprotocol/Command.h"
#include "kvprotocol/Message.h"
#include "kvprotocol/discovery/DiscoveryClient.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <boost/optional.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kvgui {

/// Keeps the names that the project's Variable elements use in step with the kv-server.
///
/// A worker thread polls the server in cycles: it describes the names not described yet, reads
/// the described names that have no pending write and writes what the user changed, each
/// operation as one request over a TCP connection of its own. When the profile names a user,
/// every request carries credentials answered to a salt that the server hands out. When no
/// exchange has succeeded for a while, a cycle first looks for the server application on the
/// local network and talks to the address that answers.
///
/// A cycle's values are handed to the GUI thread only once the previous cycle's have all been
/// delivered; its read runs meanwhile. When the GUI thread takes longer than the interval to
/// show them, the cycles follow its pace: the GUI thread holds one cycle of values, the worker
/// the next one, and the user's writes wait in the table (the newest per name) for the set
/// that follows.
///
/// The four signals are emitted in the thread that the Connection lives in (the GUI thread):
/// the worker posts them to the Connection, in order, so whatever it posted and the Connection
/// has not delivered yet dies with it. Connect the receivers with the automatic (hence direct)
/// connection type; a queued connection would let values of a destroyed Connection reach the
/// receivers afterwards. The slots run in the GUI thread and take the table's mutex only for a
/// lookup or an update; the worker never holds it during network input or output.
class Connection : public QObject {
    Q_OBJECT
    /// Whether the values of a cycle are being handed to the receivers: from its first slice
    /// until its last one reached them. A window that draws meanwhile shows the cycle half
    /// delivered; FrameHold keeps its frames for the moment when the cycle is whole.
    Q_PROPERTY(bool delivering READ isDelivering NOTIFY deliveringChanged)
public:
    enum Operation {
        OPERATION_DESC = 0,
        OPERATION_GET = 1,
        OPERATION_SET = 2,
        /// The number of operations; also tags the salt request of the credentials step.
        OPERATION_NUM = 3,
    };
    Q_ENUM(Operation)

    /// Takes the profile's settings; starts no thread and does no input or output.
    Connection(const QString &host, const QString &port, int communicationTimeout,
               int communicationInterval, const QString &appName, const QString &appServiceName,
               const QString &appServiceVersion, const QString &discoveryQueryPort,
               const QString &discoveryResponsePort, int discoveryTimeout,
               const QString &userName, const QString &encryptedPassword);
    /// Stops the worker and joins it at once: the wait between cycles (also the wait for
    /// values to be delivered), an exchange and a discovery in progress all end within a few
    /// milliseconds.
    ~Connection() override;

    /// Starts the worker; called once, after the signals have been connected.
    void start();

    /// How long no exchange may succeed before a cycle begins with a discovery (20 seconds by
    /// default). Set it before start(); the first cycle always counts as overdue.
    void setNoSuccessLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds noSuccessLimit() const { return noSuccessLimitMs; }

    /// How long repeats of a logged failure stay out of the log (a minute by default). The
    /// connection's warnings that repeat (failed cycles with the server's address and the
    /// cause in plain words, failed discoveries, descriptions and values that the server sends
    /// and the connection refuses) go through one common::helpers::FailureLog, which holds
    /// back the repeats of each cause for this time (see FailureLog.h). The cycle that works
    /// again and the discovery that works again are logged once. communicationStatus reports
    /// every attempt all the same. Set it before start().
    void setFailureLogPeriod(std::chrono::milliseconds period) { failures.setPeriod(period); }
    std::chrono::milliseconds failureLogPeriod() const { return failures.period(); }

    bool isDelivering() const { return delivering; }

    /// A received value text as a Qt value of the variable's type; invalid when it cannot be
    /// (why, when given, then tells it in plain words; otherwise a warning does).
    static QVariant getValue(const std::string &text, kvbase::Type type, std::string *why = nullptr);

signals:
    /// One value read from the server. Emitted only while something is connected to it: the
    /// Storage takes the values through valuesReceived.
    void variableReceived(const QString &variableName, const QVariant &value);
    /// The values of one slice of a reply, in the reply's order, before variableReceived of
    /// each of them.
    void valuesReceived(const kvgui::Storage::ReceivedValues &values);
    void communicationStatus(kvgui::Connection::Operation op, bool success);
    void accessGranted(kvgui::Connection::Operation op, bool granted);
    void authorized(bool authorized);
    /// Emitted in the Connection's thread; also with false when the Connection is destroyed
    /// while it delivers.
    void deliveringChanged(bool delivering);

public slots:
    /// One more Variable element uses the name.
    void addedVariable(const QString &name);
    /// One Variable element less uses the name; the last one removes it from the table.
    void removedVariable(const QString &name);
    /// The value becomes the name's pending write, sent by the next cycle.
    void changedVariable(const QString &name, const QVariant &value);

private:
    using Commands = std::vector<kvprotocol::Command>;
    using Clock = std::chrono::steady_clock;

    struct VariableEntry {
        int refCount = 1;
        boost::optional<std::string> pendingValue;
        /// The type from the server's description, engaged once the name is described: the
        /// one part of the description that reading and writing use. Kept alone, a table of
        /// many names stays small.
        boost::optional<kvbase::Type> type;
        /// writeSerial at the name's last write
        std::uint64_t lastWrite = 0;
        /// The name as the elements hold it: the values go out with this very text, which
        /// the receivers' own lookups of the name then find at once.
        QString key;
        /// When the name was first registered (registrations at the time): the values of a
        /// cycle reach the elements in this order.
        std::uint64_t registeredAs = 0;
    };
    using ReceivedValue = Storage::ReceivedValue;
    using ReceivedValues = Storage::ReceivedValues;

    void handlingThread();
    void doDiscovery();
    bool onAppDiscovered(kvprotocol::v2::DiscoveryInfo &&info);
    bool handleCredentials(Commands &query, Commands &reply);
    unsigned analyzeResponses(Operation op, const Commands &reply, const Commands &query);
    bool doDescribe(Commands &query, Commands &reply);
    bool doGet(Commands &query, Commands &reply);
    bool doSet(Commands &query, Commands &reply);
    /// Waits until the GUI thread has taken every slice of the cycle handed to it; false when
    /// stopped meanwhile.
    bool waitUntilDelivered();
    /// In the Connection's thread: emits the values read when writeSerial was readSerial,
    /// leaving out those of names written since.
    void deliver(ReceivedValues &values, std::uint64_t readSerial, std::uint64_t checkedSerial);
    /// After the analysis of a set exchange: drops the writes that the server took or refused
    /// for good.
    void finishSet(unsigned flags);
    /// Drops the pending writes that still hold these texts.
    void clearPending(const std::vector<std::pair<std::string, std::string>> &writes);

    /// One request and its reply over a new TCP connection to the current address. reply gets
    /// the reply's commands except those named readInPlace, which the caller reads from the
    /// returned message itself.
    kvprotocol::Message exchange(const Commands &query, Commands &reply,
                                 std::string_view readInPlace = {});
    void resetSalt();

    /// Runs the call in the Connection's own thread, after what was posted before it.
    template <typename Function>
    void post(Function &&function);
    /// In the Connection's thread: runs the posted calls in order, for a few milliseconds at
    /// most, and leaves the rest for the next turn of the event loop.
    void drainDeliveries();
    /// In the Connection's thread: ends the worker's wait, so that new names are described now.
    void wakeWorker();
    /// In the Connection's thread, after the last slice of a cycle's values reached the
    /// receivers: lets the worker hand over the next cycle, and ends delivering.
    void cycleDelivered();

    std::atomic<bool> stopFlag{true};
    std::thread workerThread;
    std::mutex mutex;
    std::condition_variable wakeCondition;
    std::string host;
    std::string port;
    int communicationTimeout;
    int communicationInterval;
    std::string appServiceName;
    std::string appServiceVersion;
    std::string appName;
    std::string currentHost;
    std::string currentPort;
    std::chrono::milliseconds noSuccessLimitMs{std::chrono::seconds(20)};
    /// Which failures are logged (see setFailureLogPeriod); the worker's once it runs.
    common::helpers::FailureLog failures;
    Clock::time_point lastSuccess;
    std::string discoveryQueryPort;
    std::string discoveryResponsePort;
    int discoveryTimeout;
    std::string userName;
    std::string passwordHash;
    boost::optional<std::string> salt;
    using Table = std::map<std::string, VariableEntry, std::less<>>;
    Table variables;
    // Guarded by mutex as well:
    /// Counts the user's writes; written under mutex, read without it where only a change
    /// matters.
    std::atomic<std::uint64_t> writeSerial{0};
    std::size_t undescribedCount = 0;  ///< entries without info
    std::size_t pendingCount = 0;      ///< entries with a pending value
    std::uint64_t readSetVersion = 0;  ///< changes whenever the names to read may change
    bool wakeRequested = false;        ///< ends the worker's wait between cycles
    std::uint64_t erasures = 0;        ///< counts the entries taken out of the table
    std::uint64_t registrations = 0;   ///< counts the entries put into the table

    // --- the Connection's own thread only ---
    bool wakePosted = false; ///< a wakeWorker call is on its way
    bool delivering = false; ///< see the property
    void setDelivering(bool delivering);

    // --- handed from the worker to the Connection's thread, guarded by deliveryMutex ---
    std::mutex deliveryMutex;
    std::deque<std::function<void()>> deliveries;
    bool drainPosted = false; ///< a drainDeliveries call is on its way
    /// The cycles whose values were posted, in slices, and not all delivered yet: counted
    /// before the first slice, given back by cycleDelivered (under mutex) after the last. The
    /// worker hands over no cycle's values while there is one, so that a GUI thread slower
    /// than the server holds at most one cycle of values and shows what is at most one cycle
    /// old.
    std::atomic<std::size_t> undeliveredCycles{0};

    /// The get command of the names to read at readSetVersion getCommandVersion (worker only).
    boost::optional<kvprotocol::Command> getCommand;
    std::uint64_t getCommandVersion = std::numeric_limits<std::uint64_t>::max();
    /// The entries of the names in the get command, in its order, valid while erasures is
    /// getEntriesErasures (worker only, read under mutex): a reply's names are checked against
    /// them one by one instead of being looked up.
    std::vector<Table::const_iterator> getEntries;
    std::uint64_t getEntriesErasures = 0;
    /// The places in getEntries in the order the names were registered (worker only).
    std::vector<std::uint32_t> deliveryOrder;

    /// One value of a get reply, read in place (worker only).
    struct Received {
        std::string_view name;
        std::string_view rvalue; ///< into the reply, or into one of unescapedValues
        QString key; ///< the table's own text of the name, when the value is to be delivered
        kvbase::Type type = kvbase::T_UNKNOWN;
    };
    std::vector<Received> receivedValues;
    std::deque<std::string> unescapedValues; ///< stay in place while they grow
    std::string valueText;

    /// The writes of the running set exchange (worker only).
    std::vector<std::pair<std::string, std::string>> sentWrites;
};

} // namespace kvgui

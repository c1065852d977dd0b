// The server connection against the stand-in kv-server on loopback.
#include "KvServerRecords.h"
#include "TestSupport.h"

#include "kvgui/Connection.h"
#include "kvgui/KvGUI.h"

#include "common/helpers/Helpers.h"
#include "kvprotocol/utils/Cr.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using kvgui::Connection;
using kvgui::testing::Request;
using kvgui::testing::variable;

namespace {

// Default salt for login(). The expected credentials texts are built with it, so it has to equal
// the salt the server hands out, or every comparison against login("bob", ...) fails. Only
// newSaltMakesTheLoginStartOverAndTheWriteWaitsForIt passes another salt, "fresh", after telling
// the server to switch.
const std::string SALT = "c0ffee5a17";

/// The profile side of a connection.
struct Profile {
    // Tests brace-initialise it in argument order, for example {300, 20} for a short time-out or
    // {1000, 20, "bob", "pw"} for a login. The defaults give a 1 s time-out, a 20 ms interval and
    // no user.
    Profile(int timeoutMs = 1000, int intervalMs = 20, const QString &userName = {},
            const QString &password = {})
        : timeoutMs(timeoutMs), intervalMs(intervalMs), userName(userName), password(password)
    {
    }
    // Handed to the Connection constructor as its time-out; faulty-reply tests lower it to 300 ms
    // so that a missing answer fails quickly.
    int timeoutMs;
    // Handed to the Connection constructor as the pause between cycles. The cycle-timing test
    // expects the effective pause to be at least 10 ms, even when this is 0.
    int intervalMs;
    QString userName;
    QString password; ///< as typed; handed over scrambled, as the profile stores it
};

// Turns an operation into the word used in the recorded status and access strings, so
// OPERATION_GET with success becomes "get ok". Every value other than the three listed becomes
// "num", which is why the expected lists spell the salt request's outcome as "num denied" or "num
// granted".
QString operationName(Connection::Operation op)
{
    switch (op) {
    case Connection::OPERATION_DESC:
        return QStringLiteral("desc");
    case Connection::OPERATION_GET:
        return QStringLiteral("get");
    case Connection::OPERATION_SET:
        return QStringLiteral("set");
    default:
        return QStringLiteral("num");
    }
}

// Builds a table of T_INT variables whose values count up from 1 in the order given, so {"v", "w"}
// gives v=1 and w=2. Several tests rely on v reading 1, for example to show that a refused write
// left the server's value alone.
QJsonArray intVariables(const QStringList &names)
{
    QJsonArray result;
    // Pre-incremented, so the first name gets 1 rather than 0.
    int value = 0;
    for (const QString &name : names)
        result.append(variable(name, "T_INT", QString::number(++value)));
    return result;
}

// The "users" part of the server's table, passed as the `rest` of startServer(): one user with a
// password and a read permission. No write key is set, so write access is whatever the server
// grants by default.
QJsonObject user(const QString &name, const QString &password, bool read = true)
{
    return QJsonObject{{"users", QJsonObject{{name, QJsonObject{{"password", password},
                                                                {"read", read}}}}}};
}

// The text the connection is expected to put in front of a request once it holds a salt: the user
// name, and the password run through Cr::ep and then combined with the salt by Cr::epConcat.
// credentialsFollowTheServersAnswers puts it in place of its "LOGIN " placeholders, and the result
// is directly followed by the request, as in "credentials(...;);describe(v;);".
QString login(const QString &userName, const QString &password, const std::string &salt = SALT)
{
    using kvprotocol::utils::Cr;
    return "credentials(username=" + userName + ";password=" +
           QString::fromStdString(Cr::epConcat(Cr::ep(password.toStdString()), salt)) + ";);";
}

/// The microseconds of the day at which a log line was written (its time stamp).
qint64 lineTime(const QString &line)
{
    // The stamp must be surrounded by spaces and carry exactly six fractional digits. The
    // expression is static, so it is compiled once for all calls.
    static const QRegularExpression stamp(QStringLiteral(R"( (\d\d):(\d\d):(\d\d)\.(\d{6}) )"));
    const QRegularExpressionMatch m = stamp.match(line);
    // Worked example: 01:02:03.000004 gives ((1*60+2)*60+3)*1000000+4 = 3723000004. A line without
    // a stamp yields empty captures, which read as 0. Because only the time of day is kept, a gap
    // that spans midnight comes out negative.
    return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 +
            m.captured(3).toLongLong()) * 1000000 + m.captured(4).toLongLong();
}

} // namespace

// Each test slot starts a KvServerSim on loopback and creates a Connection, whose signals are
// appended to the lists below. It then waits with QTRY_* until the expected effect shows and
// inspects the requests the server recorded. init() clears the lists before every slot and every
// data row. cleanup() destroys the connection before the server and fails the slot if any handler
// ran outside this object's thread.
class ConnectionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kvtest::KvServerSim> server;
    // Destroyed before the server in cleanup(), and reset in several tests to freeze what was sent
    // before they compare.
    std::unique_ptr<Connection> connection;
    // Only the last value per name, so its size counts the distinct names that were delivered at
    // least once.
    QMap<QString, QVariant> values;
    QStringList received;       ///< "name=value", in order
    QStringList statuses;       ///< "get ok", "set failed", ...
    QStringList access;         ///< "num denied", "get granted", ...
    // The argument of each authorized() signal, in the order the signals arrived.
    QList<bool> authorizations;
    bool foreignThread = false; ///< a signal arrived outside this thread

    // Replaces any previous server. make_unique builds the new one before the old one is
    // destroyed, so restarting on the same port requires server.reset() first, as the
    // failure-logging tests do before passing "--port".
    void startServer(const QJsonArray &variables, const std::vector<std::string> &options = {},
                     const QJsonObject &rest = {})
    {
        server = std::make_unique<kvtest::KvServerSim>(kvgui::testing::table(variables, rest),
                                                       options);
    }

    // Changes how the running server answers: a fault, a delay, a salt. The tests call control({})
    // to return to normal answers.
    void control(const QJsonObject &settings) { server->control(kvgui::testing::control(settings)); }

    /// A connection to the stand-in server whose signals are recorded here.
    void makeConnection(const Profile &profile = {})
    {
        // Stays a null QString when there is no password, so the connection gets nothing to log in
        // with.
        QString stored;
        // Stores the password the way a profile keeps it: Cr::ep of the typed text, then
        // scramblePassword of that.
        if (!profile.password.isEmpty())
            stored = QString::fromStdString(common::helpers::scramblePassword(
                kvprotocol::utils::Cr::ep(profile.password.toStdString())));
        // Only the host, the port, the two timings, the user name and the stored password are set;
        // the remaining arguments stay empty or zero.
        connection = std::make_unique<Connection>(
            "127.0.0.1", QString::fromStdString(server->port()), profile.timeoutMs,
            profile.intervalMs, QString(), QString(), QString(), QString(), QString(), 0,
            profile.userName, stored);
        Connection *c = connection.get();
        // Every handler uses the connection as its context object. The handler then runs in that
        // object's thread, and queued calls are dropped with the connection.
        // whatADestroyedConnectionPostedIsNeverDelivered checks exactly that.
        connect(c, &Connection::variableReceived, c, [this](const QString &name, const QVariant &value) {
            checkThread();
            values[name] = value;
            received << name + "=" + value.toString();
        });
        connect(c, &Connection::communicationStatus, c, [this](Connection::Operation op, bool success) {
            checkThread();
            statuses << operationName(op) + (success ? " ok" : " failed");
        });
        connect(c, &Connection::accessGranted, c, [this](Connection::Operation op, bool granted) {
            checkThread();
            access << operationName(op) + (granted ? " granted" : " denied");
        });
        connect(c, &Connection::authorized, c, [this](bool ok) {
            checkThread();
            authorizations << ok;
        });
    }

    // The names are registered before start(), so the very first cycle already describes them.
    void startConnection(const Profile &profile = {}, const QStringList &names = {})
    {
        makeConnection(profile);
        // Names may repeat. namesAreCountedAndForgottenWithTheirLastRegistration registers "x"
        // twice to check the count of registrations.
        for (const QString &name : names)
            connection->addedVariable(name);
        connection->start();
    }

    // Compares against this test object's thread. The flag is or-ed in, so a single stray call
    // stays visible until cleanup() checks it.
    void checkThread() { foreignThread |= QThread::currentThread() != thread(); }

    // A fresh copy of every request the server has received so far. Tests take its size() as a
    // mark and look only at later entries.
    std::vector<Request> requests() const { return kvgui::testing::requests(*server); }

    std::vector<Request> requestsWith(const QString &command) const
    {
        std::vector<Request> result;
        // The range-for keeps the temporary vector alive for the loop, so moving the matching
        // requests out of it is fine.
        for (Request &request : requests()) {
            if (request.has(command))
                result.push_back(std::move(request));
        }
        return result;
    }

    /// The names read by the requests from index `from` on.
    QStringList readsSince(std::size_t from) const
    {
        // A `from` past the end gives an empty list. Some tests pass size()+1 to skip a request
        // that may already be under way when the mark is taken.
        QStringList names;
        const std::vector<Request> all = requests();
        for (std::size_t i = from; i < all.size(); ++i)
            names << all[i].expressions("get");
        return names;
    }

    QStringList messages() const
    {
        QStringList result;
        for (const Request &request : requests())
            result << request.message;
        return result;
    }

private slots:
    void init()
    {
        values.clear();
        received.clear();
        statuses.clear();
        access.clear();
        authorizations.clear();
        foreignThread = false;
    }
    void cleanup()
    {
        // The connection goes first so that it stops working before its server disappears. After
        // that no handler can run any more, so the thread check sees everything that happened.
        connection.reset();
        server.reset();
        QVERIFY2(!foreignThread, "a signal of the connection arrived outside the GUI thread");
    }

    void receivedTextsBecomeQtValuesOfTheVariablesType_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("expected"); // invalid: not delivered
        // An alert with every key that the "alert lacking keys" row leaves out. As T_ALERT it
        // comes back as the same text.
        const QByteArray alert = R"({"nm":"NM_SMS","rcp":"+48","txt":"hot","uuid":"u1","prio":"3"})";
        QTest::newRow("int") << QByteArray("-5") << int(kvbase::T_INT) << QVariant::fromValue(-5);
        QTest::newRow("int from hex") << QByteArray("0xFFFFFFFF") << int(kvbase::T_INT) << QVariant::fromValue(-1);
        QTest::newRow("int, no number") << QByteArray("abc") << int(kvbase::T_INT) << QVariant();
        QTest::newRow("int, largest") << QByteArray("2147483647") << int(kvbase::T_INT) << QVariant::fromValue(2147483647);
        QTest::newRow("int, text after the number") << QByteArray("12abc") << int(kvbase::T_INT) << QVariant::fromValue(12);
        QTest::newRow("int, plus sign") << QByteArray("+7") << int(kvbase::T_INT) << QVariant::fromValue(7);
        QTest::newRow("int, only a sign") << QByteArray("-") << int(kvbase::T_INT) << QVariant();
        QTest::newRow("uint, negative") << QByteArray("-1") << int(kvbase::T_UINT) << QVariant::fromValue(4294967295u);
        QTest::newRow("uint") << QByteArray("4294967295") << int(kvbase::T_UINT) << QVariant::fromValue(4294967295u);
        QTest::newRow("uint hex") << QByteArray("0x1F") << int(kvbase::T_UINTHEX) << QVariant::fromValue(31u);
        QTest::newRow("long long") << QByteArray("-9000000000") << int(kvbase::T_LONGLONG)
                                   << QVariant::fromValue(Q_INT64_C(-9000000000));
        QTest::newRow("long long, 19 digits") << QByteArray("-9223372036854775808") << int(kvbase::T_LONGLONG)
                                              << QVariant::fromValue(std::numeric_limits<qlonglong>::min());
        QTest::newRow("long long, empty") << QByteArray("") << int(kvbase::T_LONGLONG) << QVariant();
        QTest::newRow("unsigned long long") << QByteArray("18446744073709551615") << int(kvbase::T_ULONGLONG)
                                            << QVariant::fromValue(std::numeric_limits<qulonglong>::max());
        QTest::newRow("unsigned long long hex") << QByteArray("0x10") << int(kvbase::T_ULONGLONGHEX)
                                                << QVariant::fromValue(Q_UINT64_C(16));
        QTest::newRow("string") << QByteArray("h\xC3\xA9llo; x=1") << int(kvbase::T_STRING)
                                << QVariant(QString::fromUtf8("h\xC3\xA9llo; x=1"));
        // The length argument keeps the NUL and the bytes after it in the array, so this row
        // actually tests where the text ends.
        QTest::newRow("string up to NUL") << QByteArray("ab\0cd", 5) << int(kvbase::T_STRING) << QVariant("ab");
        QTest::newRow("empty string") << QByteArray("") << int(kvbase::T_STRING) << QVariant("");
        QTest::newRow("alert") << alert << int(kvbase::T_ALERT) << QVariant(QString::fromUtf8(alert));
        QTest::newRow("alert lacking keys") << QByteArray(R"({"nm":"NM_SMS"})") << int(kvbase::T_ALERT) << QVariant();
        QTest::newRow("alert, no JSON") << QByteArray("not json") << int(kvbase::T_ALERT) << QVariant();
        QTest::newRow("unknown type") << QByteArray("1") << int(kvbase::T_UNKNOWN) << QVariant();
    }
    void receivedTextsBecomeQtValuesOfTheVariablesType()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, type);
        QFETCH(QVariant, expected);
        const QVariant value = Connection::getValue(text.toStdString(), kvbase::Type(type));
        // The types are compared first because a QVariant comparison can convert between numeric
        // types. Without this check, -5 as a qlonglong would pass for -5 as an int.
        QCOMPARE(value.metaType(), expected.metaType());
        QCOMPARE(value, expected);
    }

    void cycleDescribesThenReadsTheDescribedNamesInByteOrder()
    {
        startServer({variable("b.x", "T_INT", "-4"), variable("a", "T_STRING", "hi"),
                     variable("B", "T_UINT", "7"),
                     variable("alert", "T_ALERT",
                              QJsonObject{{"nm", "NM_EMAIL"}, {"rcp", "r"}, {"txt", "t"},
                                          {"uuid", "u"}, {"prio", "1"}}),
                     variable("bad", "T_INT", "abc")});
        startConnection({}, {"b.x", "a", "unknown.name", "B", "alert", "bad"});
        QTRY_COMPARE(values.size(), 4);
        // At least three requests: the describe, the get, and the second describe for the name the
        // server did not know.
        QTRY_VERIFY(requests().size() >= 3);

        QCOMPARE(values.value("b.x"), QVariant::fromValue(-4));
        QCOMPARE(values.value("a"), QVariant("hi"));
        QCOMPARE(values.value("B"), QVariant::fromValue(7u));
        QCOMPARE(values.value("alert").metaType(), QMetaType::fromType<QString>());
        QVERIFY(!values.contains("bad")); // does not read as T_INT

        const std::vector<Request> sent = requests();
        // The names are sorted by byte value: 'B' (0x42) comes before 'a' (0x61), and "b.x" before
        // "bad" because '.' (0x2E) sorts before 'a'. The get leaves out "unknown.name", whose
        // description failed, but keeps "bad", which only fails to convert.
        QCOMPARE(sent[0].message, QString("describe(B;a;alert;b.x;bad;unknown.name;);"));
        QCOMPARE(sent[1].message, QString("get(B;a;alert;b.x;bad;);"));
        // The name that the server does not know stays undescribed and is asked for again.
        QCOMPARE(sent[2].message, QString("describe(unknown.name;);"));
        QVERIFY(requestsWith("set").empty());
        QCOMPARE(statuses.mid(0, 2), (QStringList{"desc ok", "get ok"}));
        // A queued signal can carry an Operation only if the type is registered with the meta-type
        // system, so this check covers the cross-thread delivery.
        QVERIFY(QMetaType::fromName("kvgui::Connection::Operation").isValid());
    }

    void projectWithoutVariablesSendsNothingButOneSaltRequest_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("statusesSeen");
        QTest::addColumn<QStringList>("accessSeen");
        QTest::newRow("no user") << QString() << QStringList() << QStringList() << QStringList();
        QTest::newRow("user") << QString("bob") << QStringList{"credentials(username=bob;);"}
                              << QStringList{"desc ok"} << QStringList{"num denied"};
    }
    void projectWithoutVariablesSendsNothingButOneSaltRequest()
    {
        QFETCH(QString, userName);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, statusesSeen);
        QFETCH(QStringList, accessSeen);
        const kvgui::testing::LogRecorder log;
        // The server demands credentials and knows "bob" with the password "pw".
        startServer({}, {"--credentials", "required"}, user("bob", "pw"));
        // A 5 ms interval makes the ten cycles waited for below pass quickly.
        startConnection({1000, 5, userName, "pw"});
        // A good number of cycles (each begins with this line), and what the first one
        // reported: a connection destroyed first would take it along.
        QTRY_VERIFY(log.matching(common::LogLevel::Trace, "milliseconds since last communiacation").size() >= 10);
        QTRY_COMPARE(statuses, statusesSeen);
        QTRY_COMPARE(access, accessSeen);
        // Destroying the connection and then letting queued events run proves that nothing more
        // arrives afterwards. The comparisons below must see the same lists as before.
        connection.reset();
        QCoreApplication::processEvents();
        QCOMPARE(messages(), sent);
        QCOMPARE(statuses, statusesSeen);
        QCOMPARE(access, accessSeen);
    }

    void writtenValuesAreSentAsTextAndUnsendableOnesRefused()
    {
        struct Case {
            QString name;
            QString type;
            QVariant written;
            QString sent; ///< null: refused
        };
        const Case cases[] = {
            {"d1", "T_LONGLONG", 3.9, "3"},
            {"d2", "T_LONGLONG", -2.5, "-2"},
            {"d3", "T_ULONGLONG", 1e19, "10000000000000000000"},
            {"d4", "T_LONGLONG", -9223372036854775808.0, "-9223372036854775808"},
            {"f1", "T_STRING", true, "true"},
            {"s1", "T_STRING", QString("a;b)c=d\\e=f"), "a;b)c=d\\e=f"},
            {"s2", "T_STRING", QString(""), ""},
            {"u1", "T_UINT", 4294967295u, "4294967295"},
            {"i1", "T_INT", std::numeric_limits<int>::min(), "-2147483648"},
            {"x1", "T_STRING", QString("ends in \\"), QString()},
            {"x2", "T_LONGLONG", std::numeric_limits<double>::quiet_NaN(), QString()},
            {"x3", "T_LONGLONG", -std::numeric_limits<double>::infinity(), QString()},
            {"x4", "T_ULONGLONG", 18446744073709551616.0, QString()},
            {"x5", "T_INT", 5e9, QString()},
            {"x6", "T_UINT", -1, QString()},
            {"x7", "T_INT", QString("2147483648"), QString()},
            {"x8", "T_UINTHEX", Q_INT64_C(4294967296), QString()},
        };
        QJsonArray table;
        QStringList names;
        QStringList expected;
        for (const Case &c : cases) {
            // Every variable starts at "0", so each one is described and read before it is
            // written.
            table.append(variable(c.name, c.type, "0"));
            names << c.name;
            if (!c.sent.isNull())
                expected << c.name + "=" + c.sent;
        }
        expected.sort(); // sent in the byte order of the names
        startServer(table);
        startConnection({}, names);
        // The writes begin only once every name has been read, which shows that the connection has
        // described them all.
        QTRY_COMPARE(values.size(), int(std::size(cases)));

        for (const Case &c : cases)
            connection->changedVariable(c.name, c.written);
        // A name that was never registered must not appear in the set, and it is not in
        // `expected`.
        connection->changedVariable("not.registered", 1);
        QTRY_VERIFY(!requestsWith("set").empty());
        const Request set = requestsWith("set").front();
        // All accepted writes go out in one request that holds nothing but a single set command.
        QCOMPARE(set.commandNames, QStringList{"set"});
        QCOMPARE(set.expressions("set"), expected);

        // The refused values do not stay pending: their names are read again.
        const std::size_t mark = requests().size() + 1;
        QTRY_VERIFY(readsSince(mark).contains("x1") && readsSince(mark).contains("x5") &&
                    readsSince(mark).contains("d1"));
        // Still a single set: the refused values are never tried again.
        QCOMPARE(requestsWith("set").size(), std::size_t(1));
    }

    void writeDuringARunningSetGoesOutWithTheNextOne()
    {
        startServer(intVariables({"v", "w"}));
        startConnection({}, {"v", "w"});
        QTRY_COMPARE(values.size(), 2);
        // From here on each answer is delayed by 300 ms, so the second write below comes while the
        // first set is still waiting.
        control({{"delay_ms", 300}});

        connection->changedVariable("v", 1);
        QTRY_COMPARE(requestsWith("set").size(), std::size_t(1));
        connection->changedVariable("v", 2); // while the first set waits for its reply
        QTRY_COMPARE(requestsWith("set").size(), std::size_t(2));
        // Normal answers again, so the remaining exchanges finish.
        control({});
        QTRY_COMPARE(values.value("v"), QVariant(2));

        // After the first set: the second one, and only then a read of v.
        QStringList trace;
        // The loop collects each set, then the first get that reads v after a set, and stops after
        // three entries. v must not be read between the two sets.
        for (const Request &request : requests()) {
            if (request.has("set"))
                trace << request.message;
            else if (!trace.isEmpty() && trace.size() < 3 && request.expressions("get").contains("v"))
                trace << "get with v";
        }
        QCOMPARE(trace, (QStringList{"set(v=1;);", "set(v=2;);", "get with v"}));
    }

    void readUnderWayWhenTheUserWritesDoesNotBringTheOldValueBack()
    {
        startServer(intVariables({"v"}));
        startConnection({}, {"v"});
        QTRY_COMPARE(values.size(), 1);
        // Delays the answers so that the read of v caught below is still unanswered when v is
        // written.
        control({{"delay_ms", 300}});
        const std::size_t mark = requests().size();
        QTRY_VERIFY(readsSince(mark).contains("v")); // its reply is on its way
        // Cleared after that read went out, so the first value recorded below is either the old 1
        // from the delayed reply or the written 5.
        received.clear();
        connection->changedVariable("v", 5);
        control({});
        QTRY_VERIFY(received.contains("v=5"));
        // The delayed reply carried v=1. It must not reach the receivers before the written value.
        QCOMPARE(received.first(), QString("v=5"));
    }

    void faultyReplyFailsTheExchangeAndTheWriteIsSentAgain_data()
    {
        QTest::addColumn<QString>("fault");
        // Each name is a way the server can corrupt its answer, passed on unchanged to control().
        for (const char *fault : {"no_reply", "close_mid_frame", "bad_crc", "bad_start", "bad_stop",
                                  "extra_bytes", "oversized_length"})
            QTest::newRow(fault) << QString(fault);
    }
    void faultyReplyFailsTheExchangeAndTheWriteIsSentAgain()
    {
        QFETCH(QString, fault);
        startServer(intVariables({"v"}));
        // A 300 ms time-out lets the "no_reply" row fail quickly.
        startConnection({300, 20}, {"v"});
        QTRY_COMPARE(values.size(), 1);
        // The fault hits only the next set, once, so the retried set gets a normal answer.
        control({{"fault", fault}, {"on", "set"}, {"count", 1}, {"hold_ms", 1000}});
        // An index into statuses, so the checks below skip what the first cycles reported.
        const int from = int(statuses.size());
        connection->changedVariable("v", 77);
        QTRY_VERIFY(statuses.indexOf("set ok", from) >= 0);
        const qsizetype failed = statuses.indexOf("set failed", from);
        QVERIFY(failed >= 0);
        QVERIFY(statuses.indexOf("set ok", from) > failed);
        const std::vector<Request> sets = requestsWith("set");
        // Exactly two sets: the one the fault spoiled and the retry, which carries the same value.
        QCOMPARE(sets.size(), std::size_t(2));
        QCOMPARE(sets[0].fault, fault);
        QCOMPARE(sets[1].message, QString("set(v=77;);"));
    }

    void drippingReplyFailsWithinTwoTimeOuts()
    {
        // 2 bytes a second: each well within the time-out, but no progress.
        startServer(intVariables({"v"}));
        // The time-out is 2000 ms, so the failure must come before 2 * 2000 = 4000 ms after the
        // write.
        startConnection({2000, 20}, {"v"});
        QTRY_COMPARE(values.size(), 1);
        control({{"fault", "drip"}, {"drip_ms", 500}, {"on", "set"}, {"count", 1}});
        QElapsedTimer sinceWrite;
        bool failedInTime = false;
        // Measures only the first failed set, and only once, so a later failure cannot change the
        // outcome.
        connect(connection.get(), &Connection::communicationStatus, this,
                [&](Connection::Operation op, bool success) {
                    if (op == Connection::OPERATION_SET && !success && !failedInTime)
                        failedInTime = sinceWrite.elapsed() < 2 * 2000;
                });
        const int from = int(statuses.size());
        // Started just before the write, so the measured span includes the wait for the next
        // cycle.
        sinceWrite.start();
        connection->changedVariable("v", 77);
        QTRY_VERIFY(statuses.indexOf("set failed", from) >= 0);
        QVERIFY(failedInTime);
        // The write stays pending and goes out with a later cycle: the first set that worked
        // comes after the failure.
        QTRY_VERIFY(statuses.indexOf("set ok", from) > statuses.indexOf("set failed", from));
        const std::vector<Request> sets = requestsWith("set");
        QCOMPARE(sets.size(), std::size_t(2));
        QCOMPARE(sets[0].fault, QString("drip"));
    }

    void replyThatKeepsComingIsReadHoweverLongItTakes()
    {
        // 400 kB at 100 kB/s: four time-outs.
        const QString big(400000, QChar('k'));
        startServer({variable("big", "T_STRING", big)});
        startConnection({1000, 20}, {"big"});
        // Every 100 ms the server sends 10000 bytes of the first get's reply.
        control({{"fault", "drip"}, {"drip_ms", 100}, {"drip_bytes", 10000}, {"on", "get"}, {"count", 1}});
        // Up to 30 s, enough for the roughly 4 s that the slowed reply needs.
        QTRY_VERIFY_WITH_TIMEOUT(values.contains("big"), 30000);
        QCOMPARE(values["big"].toString(), big);
        // Not one get may fail: a reply that keeps making progress is not cut off by the time-out.
        QCOMPARE(statuses.count("get failed"), 0);
        // The first get was the slowed one. Since no get failed, the value came through that reply
        // and not through a retry.
        QCOMPARE(requestsWith("get").front().fault, QString("drip"));
    }

    void destructionEndsASlowExchangeAtOnce_data()
    {
        QTest::addColumn<int>("pieceBytes");
        QTest::newRow("dripping") << 1;
        QTest::newRow("steady, long") << 1000;
    }
    void destructionEndsASlowExchangeAtOnce()
    {
        QFETCH(int, pieceBytes);
        startServer({variable("v", "T_STRING", QString(200000, QChar('v')))});
        startConnection({30000, 20}, {"v"});
        // The first, unslowed read of the 200 kB text may take a while on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(values.size() == 1, 30000);
        control({{"fault", "drip"}, {"drip_ms", 200}, {"drip_bytes", pieceBytes}});
        // Waits until the server has started a slowed reply, so destruction happens in the middle
        // of it.
        QTRY_VERIFY(!requests().empty() && requests().back().fault == "drip");
        QElapsedTimer timer;
        timer.start();
        connection.reset();
        // The reply would take some seconds more, or for ever.
        qInfo("destroyed in %lld ms", static_cast<long long>(timer.elapsed()));
        QVERIFY(timer.elapsed() < 1000);
    }

    void repeatedFailureIsLoggedOncePerChangeOfState_data()
    {
        QTest::addColumn<int>("periodMs");
        QTest::newRow("repeats within the period") << 3600000;
        QTest::newRow("the period over at every attempt") << 0;
    }
    void repeatedFailureIsLoggedOncePerChangeOfState()
    {
        QFETCH(int, periodMs);
        const kvgui::testing::LogRecorder log;
        startServer(intVariables({"v"}));
        // Kept so that the restarted server comes back on the same port.
        const std::string port = server->port();
        makeConnection({300, 20});
        connection->setFailureLogPeriod(std::chrono::milliseconds(periodMs));
        // KvGUI counts successes and failures through communicationStatusChanged. Those counts
        // show how many attempts were made, whatever was logged.
        kvgui::KvGUI kvGui;
        connect(connection.get(), &Connection::communicationStatus, &kvGui,
                &kvgui::KvGUI::communicationStatusChanged);
        connection->addedVariable("v");
        connection->start();
        QTRY_COMPARE(values.size(), 1);
        const auto failures = [&] { return log.matching(common::LogLevel::Warning, "caught error in Connection"); };
        // The number of warning lines about failed exchanges so far.
        const auto failureLines = [&] { return failures().size(); };
        const auto recoveryLines = [&] {
            return log.matching(common::LogLevel::Info, " answers again").size();
        };
        // Written at every attempt, the lines need no second round.
        const int rounds = periodMs == 0 ? 1 : 2;
        for (int round = 1; round <= rounds; ++round) {
            // The server goes down for some cycles: the statistics count every attempt.
            const uint errorsBefore = kvGui.numberOfCommunicationErrors();
            const qsizetype failuresBefore = failureLines();
            server.reset();
            // At least five failed attempts while the server is gone.
            QTRY_VERIFY(kvGui.numberOfCommunicationErrors() >= errorsBefore + 5);
            // Each failure's line, when it is written, comes before its status.
            const uint errors = kvGui.numberOfCommunicationErrors();
            if (periodMs == 0) {
                // At least one warning line per counted failure. On failure the whole log is
                // printed to help.
                QVERIFY2(failureLines() >= qsizetype(errors), qPrintable(log.lines().join('\n')));
            } else {
                // Within the period only a change of cause is written (a server that goes
                // down may first reset the exchange under way, then refuse): never the same
                // cause twice in a row, and the round ends refused.
                QStringList causes;
                for (const QString &line : failures().mid(failuresBefore))
                    causes << line.section(": ", 1).section(" (", 0, 0);
                QVERIFY(!causes.isEmpty());
                for (qsizetype i = 1; i < causes.size(); ++i)
                    QVERIFY2(causes[i] != causes[i - 1], qPrintable(causes.join('\n')));
                QVERIFY2(causes.last().endsWith(": Connection refused"), qPrintable(causes.last()));
            }

            // It comes back on the same port: that is logged once, and the next failure again.
            const uint successes = kvGui.numberOfCommunicationSuccesses();
            // The old server was destroyed at the start of the round, so its port is free to
            // reuse.
            startServer(intVariables({"v"}), {"--port", port});
            QTRY_VERIFY(kvGui.numberOfCommunicationSuccesses() > successes);
            // One recovery line per round, so each round adds exactly one.
            QTRY_COMPARE(recoveryLines(), qsizetype(round));
        }
    }

    void aNewCauseIsLoggedAtOnceAndOnlyRepeatsAreHeldBack()
    {
        const kvgui::testing::LogRecorder log;
        startServer(intVariables({"v"}));
        const std::string port = server->port();
        // A time-out that a busy machine does not reach: each of these faults fails at once.
        makeConnection({10000, 20});
        connection->setFailureLogPeriod(std::chrono::hours(1));
        connection->addedVariable("v");
        connection->start();
        QTRY_COMPARE(values.size(), 1);
        // The prefix of every failure line for this server. The lambda below takes what follows
        // it, up to " (", as the cause.
        const QString server_ = QString::fromStdString("caught error in Connection: kv-server 127.0.0.1:" + port + ": ");
        // Causes that alternate are held back each on its own: the crc error that comes back is
        // not logged again within the period.
        const struct {
            const char *fault; ///< nullptr: the server goes down
            const char *cause;
            bool newCause;
        } steps[] = {
            {"bad_crc", "crc error", true},
            {"bad_start", "start/stop byte error", true},
            {"bad_crc", "crc error", false},
            {nullptr, "Connection refused", true},
        };
        qsizetype logged = 0;
        for (const auto &step : steps) {
            // The failed gets so far. Each step waits for at least four more.
            const qsizetype failed = statuses.count("get failed");
            // No count is given, so the fault stays on every get until the next step replaces it.
            if (step.fault)
                control({{"fault", step.fault}, {"on", "get"}});
            else
                server.reset();
            // Several failures of the cause: its first is logged at once, the rest held back.
            // (A server that goes down may first reset the exchange under way.)
            QTRY_VERIFY(statuses.count("get failed") >= failed + 4);
            const QStringList lines = log.matching(common::LogLevel::Warning, "caught error in Connection");
            const qsizetype added = lines.size() - logged;
            // A new cause adds one line and a repeat adds none. A server that goes down may add
            // two: a reset of the exchange under way, then the refusal.
            QVERIFY2(added == (step.newCause ? 1 : 0) || (!step.fault && added == 2), qPrintable(lines.join('\n')));
            const auto cause = [&](const QString &line) { return line.section(server_, 1).section(" (", 0, 0); };
            // Within the period no cause is logged twice.
            QStringList causes;
            for (const QString &line : lines) {
                QVERIFY2(!causes.contains(cause(line)), qPrintable(lines.join('\n')));
                causes << cause(line);
            }
            // Remembered, so that the next step counts only its own lines.
            logged = lines.size();
            if (step.newCause)
                QVERIFY2(cause(lines.last()) == step.cause, qPrintable(lines.last()));
            // Plain words: no place in the code, and no count in the cause.
            QVERIFY2(!lines.last().contains("::") && !lines.last().contains(".cpp"), qPrintable(lines.last()));
        }
        // Back on the same port: one recovery line, which also reports the attempts that were not
        // logged.
        startServer(intVariables({"v"}), {"--port", port});
        QTRY_COMPARE(log.matching(common::LogLevel::Info, " answers again").size(), qsizetype(1));
        QVERIFY(log.matching(common::LogLevel::Info, " answers again").first().contains("failed attempts not logged"));
    }

    void failedOperationSkipsTheRestOfItsCycle()
    {
        startServer(intVariables({"v", "w"}));
        startConnection({300, 20}, {"v", "w"});
        QTRY_COMPARE(values.size(), 2);
        // Every get fails from here on until control({}).
        control({{"fault", "bad_crc"}, {"on", "get"}});
        QTRY_VERIFY(statuses.contains("get failed"));

        connection->changedVariable("w", 5);
        const int from = int(statuses.size());
        // At least three more failed cycles after the write, none of which sent the pending set.
        QTRY_VERIFY(statuses.mid(from).count("get failed") >= 3);
        // A get that fails ends its cycle before the set.
        QVERIFY(requestsWith("set").empty());

        control({});
        QTRY_VERIFY(!requestsWith("set").empty());
        // Once reads work again, the write that was held back goes out.
        QCOMPARE(requestsWith("set").front().message, QString("set(w=5;);"));
    }

    void refusedWriteIsNoCommunicationFailureAndIsDropped_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("setAccess");
        // Without credentials the reply's analysis grants what the server answered at all.
        QTest::newRow("anonymous") << false << "set granted";
        QTest::newRow("user without write permission") << true << "set denied";
    }
    void refusedWriteIsNoCommunicationFailureAndIsDropped()
    {
        QFETCH(bool, loggedIn);
        QFETCH(QString, setAccess);
        // Lets an anonymous client read but not write.
        const QJsonObject readOnly{{"read", true}, {"write", false}};
        if (loggedIn) {
            startServer(intVariables({"v"}), {"--credentials", "required"},
                        QJsonObject{{"users", QJsonObject{{"op", QJsonObject{{"password", "pw"},
                                                                             {"read", true},
                                                                             {"write", false}}}}}});
            startConnection({1000, 20, "op", "pw"}, {"v"});
        } else {
            startServer(intVariables({"v"}), {}, QJsonObject{{"anonymous", readOnly}});
            startConnection({}, {"v"});
        }
        QTRY_COMPARE(values.size(), 1);

        connection->changedVariable("v", 9);
        QTRY_VERIFY(statuses.contains("set ok"));
        QVERIFY(access.contains(setAccess));
        const std::size_t mark = requests().size();
        // Two more reads after the mark show that later cycles ran without sending the write
        // again.
        QTRY_VERIFY(readsSince(mark).count("v") >= 2);
        QCOMPARE(requestsWith("set").size(), std::size_t(1));
        QVERIFY(!statuses.contains("set failed"));
        // The access outcome is reported once, for the one set.
        QCOMPARE(access.count(setAccess), 1);
        QCOMPARE(values.value("v"), QVariant(1));
    }

    void credentialsFollowTheServersAnswers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("sent"); // the first requests; LOGIN: the salted credentials
        QTest::addColumn<QList<bool>>("authorized");
        QTest::addColumn<QStringList>("accessSeen");
        // Not a salt itself but the request that asks for one.
        const QString salt = "credentials(username=bob;);";
        // Accepted: after the salt request, describe and get carry the credentials. authorized is
        // false after the salt request and true once the login worked.
        QTest::newRow("accepted") << "required" << "secret"
                                  << QStringList{salt, "LOGIN describe(v;);", "LOGIN get(v;);"}
                                  << QList<bool>{false, true, true}
                                  << QStringList{"num denied", "desc granted", "get granted"};
        // A rejected password: the next operation starts with a new salt request.
        QTest::newRow("rejected") << "required" << "wrong"
                                  << QStringList{salt, "LOGIN describe(v;);", salt}
                                  << QList<bool>{false, false, false}
                                  << QStringList{"num denied", "desc denied", "num denied"};
        // The server lacks the credentials command, so the connection goes on without logging in
        // and counts as authorized.
        QTest::newRow("not supported") << "no_command=credentials" << "secret"
                                       << QStringList{salt, "describe(v;);", "get(v;);"}
                                       << QList<bool>{true, true, true}
                                       << QStringList{"num granted", "desc granted", "get granted"};
        // Credentials are turned off on the server: the same outcome as when the command is
        // missing.
        QTest::newRow("disabled") << "credentials_disabled" << "secret"
                                  << QStringList{salt, "describe(v;);", "get(v;);"}
                                  << QList<bool>{true, true, true}
                                  << QStringList{"num granted", "desc granted", "get granted"};
    }
    void credentialsFollowTheServersAnswers()
    {
        QFETCH(QString, mode);
        QFETCH(QString, password);
        QFETCH(QStringList, sent);
        QFETCH(QList<bool>, authorized);
        QFETCH(QStringList, accessSeen);
        startServer(intVariables({"v"}), {"--credentials", mode.toStdString()}, user("bob", "secret"));
        startConnection({1000, 20, "bob", password}, {"v"});
        // Three requests and three access outcomes are enough for the comparisons. The connection
        // is then destroyed so that nothing more is added.
        QTRY_VERIFY(requests().size() >= 3 && access.size() >= 3);
        connection.reset();
        // Puts the salted credentials in place of the placeholder, so "LOGIN get(v;);" becomes
        // login("bob", password) + "get(v;);".
        sent.replaceInStrings("LOGIN ", login("bob", password));
        QCOMPARE(messages().mid(0, 3), sent);
        QCOMPARE(authorizations.mid(0, 3), authorized);
        QCOMPARE(access.mid(0, 3), accessSeen);
    }

    void readRefusalDeniesAccessButKeepsTheLogin()
    {
        startServer(intVariables({"v"}), {"--credentials", "required"}, user("eve", "pw", false));
        startConnection({1000, 20, "eve", "pw"}, {"v"});
        QTRY_VERIFY(access.size() >= 3);
        QCOMPARE(access.mid(0, 3), (QStringList{"num denied", "desc denied", "desc denied"}));
        QCOMPARE(authorizations.mid(0, 3), (QList<bool>{false, true, true}));
        // One salt request only: a read that is refused does not start the login over.
        QCOMPARE(messages().count("credentials(username=eve;);"), 1);
    }

    void newSaltMakesTheLoginStartOverAndTheWriteWaitsForIt()
    {
        startServer(intVariables({"v"}), {"--credentials", "required"}, user("bob", "pw"));
        startConnection({1000, 20, "bob", "pw"}, {"v"});
        QTRY_COMPARE(values.size(), 1);

        // The server starts using the salt "fresh", which invalidates the current login.
        control({{"salt", "fresh"}});
        connection->changedVariable("v", 42);
        QTRY_COMPARE(values.value("v"), QVariant(42));
        // A second salt request, and the set goes out logged in with the new salt.
        QCOMPARE(messages().count("credentials(username=bob;);"), 2);
        QVERIFY(messages().contains(login("bob", "pw", "fresh") + "set(v=42;);"));
        // The stale login was reported as unauthorized before the new one succeeded.
        QVERIFY(authorizations.contains(false));
        QCOMPARE(authorizations.last(), true);
    }

    void failedExchangeStartsTheLoginOver()
    {
        startServer(intVariables({"v"}), {"--credentials", "required"}, user("bob", "pw"));
        startConnection({300, 20, "bob", "pw"}, {"v"});
        QTRY_COMPARE(values.size(), 1);
        // A single bad crc on the next get.
        control({{"fault", "bad_crc"}, {"on", "get"}, {"count", 1}});
        QTRY_VERIFY(statuses.contains("get failed"));
        QTRY_VERIFY(statuses.lastIndexOf("get ok") > statuses.indexOf("get failed"));

        const std::vector<Request> sent = requests();
        const auto faulty = std::find_if(sent.begin(), sent.end(),
                                         [](const Request &r) { return r.fault == "bad_crc"; });
        QVERIFY(faulty != sent.end() && std::next(faulty) != sent.end());
        // Right after the spoiled exchange the connection asks for a salt again: a failed exchange
        // drops the login.
        QCOMPARE(std::next(faulty)->message, QString("credentials(username=bob;);"));
        QCOMPARE(messages().count("credentials(username=bob;);"), 2);
    }

    void badDescriptionLeavesOnlyThatVariableUndescribed()
    {
        const kvgui::testing::LogRecorder log;
        startServer(intVariables({"a", "b"}));
        // Set before the connection exists, so even the first describe has "a" refused.
        control({{"fault", "bad_describe"}, {"variable", "a"}});
        makeConnection();
        // Held back for an hour, so the refusal repeated at each cycle is written only once.
        connection->setFailureLogPeriod(std::chrono::hours(1));
        connection->addedVariable("a");
        connection->addedVariable("b");
        connection->start();
        QTRY_VERIFY(requestsWith("describe").size() >= 3);
        QCOMPARE(values.keys(), QStringList{"b"});
        // A refused description of one name is not a failed describe.
        QVERIFY(!statuses.contains("desc failed"));
        for (const Request &request : requestsWith("describe"))
            QVERIFY(request.expressions("describe").contains("a"));
        // Refused at every cycle, it is logged once, in plain words.
        const QStringList refused = log.matching(common::LogLevel::Warning, "refused description");
        QVERIFY2(refused.size() == 1, qPrintable(refused.join('\n')));
        QVERIFY2(refused.first().contains("refused description from kv-server 127.0.0.1:" +
                                          QString::fromStdString(server->port()) + ": "),
                 qPrintable(refused.first()));
        QVERIFY2(!refused.first().contains("::") && !refused.first().contains(".cpp"), qPrintable(refused.first()));

        // Without the fault, "a" is described and read as well.
        control({});
        QTRY_COMPARE(values.size(), 2);
    }

    void namesAreCountedAndForgottenWithTheirLastRegistration()
    {
        startServer(intVariables({"x", "y"}));
        // "x" is registered twice, so it needs two removals.
        startConnection({}, {"x", "x", "y"});
        QTRY_COMPARE(values.size(), 2);

        connection->removedVariable("x");
        // Removing a name that was never added changes nothing.
        connection->removedVariable("never.added");
        std::size_t mark = requests().size();
        QTRY_VERIFY(readsSince(mark).count("y") >= 2);
        QVERIFY2(readsSince(mark).count("x") >= 1, "one registration is left");

        connection->removedVariable("x");
        mark = requests().size() + 1; // a get may be under way
        QTRY_VERIFY(readsSince(mark).count("y") >= 2);
        QCOMPARE(readsSince(mark).count("x"), 0);

        connection->addedVariable("x");
        QTRY_VERIFY(readsSince(mark).count("x") >= 1);
        // Only "x" is described again, since "y" kept its description.
        QCOMPARE(requestsWith("describe").back().message, QString("describe(x;);"));

        connection->changedVariable("bad name", 1); // never registered
        connection->addedVariable("bad name");      // refused: no protocol name
        mark = requests().size();
        QTRY_VERIFY(readsSince(mark).count("y") >= 2);
        // A name that is not allowed in the protocol never reaches any request.
        for (const QString &message : messages())
            QVERIFY(!message.contains("bad name"));
    }

    // The reply need not hold every name asked for, and a name can go while its read is on
    // the way: each value still reaches its own name, and only a registered one.
    void valuesReachTheirOwnNamesWhateverTheReplyLeavesOut()
    {
        // "b" is set up so that the reply leaves it out, as the first values received show.
        startServer({variable("a", "T_INT", "1"), variable("b", "T_INT", "2", {{"rd", 0}}),
                     variable("c", "T_INT", "3"), variable("d", "T_INT", "4")});
        startConnection({}, {"a", "b", "c", "d"});
        QTRY_COMPARE(values.size(), 3);
        // All four names are asked for in one get, even though only three values come back.
        QCOMPARE(requestsWith("get").front().message, QString("get(a;b;c;d;);"));
        QCOMPARE(received.mid(0, 3), (QStringList{"a=1", "c=3", "d=4"}));

        control({{"delay_ms", 300}});
        const std::size_t mark = requests().size();
        QTRY_VERIFY(readsSince(mark).contains("c")); // its reply is on its way
        received.clear();
        // "c" goes while the delayed reply that holds its value is on its way. That value must not
        // be delivered, and must not shift onto another name.
        connection->removedVariable("c");
        control({});
        QTRY_VERIFY(received.size() >= 4);
        // Two cycles, each carrying a and d only.
        QCOMPARE(received.mid(0, 4), (QStringList{"a=1", "d=4", "a=1", "d=4"}));
    }

    // A page registers its elements as it makes them, most often in the order they are laid
    // out: a cycle's values reach them in that order, not in the names' byte order in which
    // they are read. A reply that is not the one asked for keeps its own order.
    void valuesComeInTheOrderTheirNamesWereRegistered()
    {
        QStringList names; // 600 names, over three slices, out of byte order
        for (int i = 0; i < 600; ++i)
            names << QString("n%1").arg(i * 7 % 600, 3, 10, QChar('0'));
        QStringList sorted = names;
        sorted.sort();
        startServer(intVariables(names));
        startConnection({}, names);
        const auto namesOf = [](const QStringList &values) {
            QStringList result;
            for (const QString &value : values)
                result << value.section('=', 0, 0);
            return result;
        };
        QTRY_VERIFY(received.size() >= names.size());
        // Read in byte order, yet delivered in registration order.
        QCOMPARE(requestsWith("get").front().expressions("get"), sorted);
        QCOMPARE(namesOf(received.mid(0, names.size())), names);

        // Registered again, a name comes last.
        connection->removedVariable(names.first());
        connection->addedVariable(names.first());
        // Registering the first name again makes it the last one delivered.
        const QStringList again = names.mid(1) << names.first();
        QTRY_VERIFY(namesOf(received.mid(received.size() - names.size())) == again);

        // The server leaves a name out: the others come as the reply has them.
        server.reset();
        connection.reset();
        received.clear();
        QJsonArray table = intVariables(names);
        // "n599x" is left out of the reply, and it sorts after "n599".
        table.append(variable("n599x", "T_INT", "0", {{"rd", 0}}));
        startServer(table);
        startConnection({}, QStringList(names) << "n599x");
        QTRY_VERIFY(received.size() >= names.size());
        // Because the reply lacks a name, its values come in the reply's own byte order.
        QCOMPARE(namesOf(received.mid(0, names.size())), sorted);
    }

    void firstCycleIsOverdueAndDiscoveryStaysOffWithoutApplication_data()
    {
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<qlonglong>("expected");
        QTest::newRow("default") << 0 << qlonglong(20000);
        QTest::newRow("shortened") << 50 << qlonglong(50);
    }
    void firstCycleIsOverdueAndDiscoveryStaysOffWithoutApplication()
    {
        QFETCH(int, limitMs);
        QFETCH(qlonglong, expected);
        kvgui::testing::LogRecorder log;
        // No variables and no application, so each cycle skips discovery.
        startServer({});
        makeConnection();
        // The default limit is 20000 ms.
        QCOMPARE(connection->noSuccessLimit(), std::chrono::milliseconds(20000));
        if (limitMs)
            connection->setNoSuccessLimit(std::chrono::milliseconds(limitMs));
        connection->start();
        QTRY_VERIFY(!log.matching(common::LogLevel::DebugHi, "skipped discovery").isEmpty());
        connection.reset();

        const QStringList since = log.matching(common::LogLevel::Trace,
                                               "milliseconds since last communiacation success: ");
        QVERIFY(!since.isEmpty());
        // Anchored at the end of the line: the first number is the time since the last success,
        // the second the limit.
        static const QRegularExpression numbers(R"(success: (\d+), expected (\d+)$)");
        const QRegularExpressionMatch m = numbers.match(since.first());
        QVERIFY2(m.hasMatch(), qPrintable(since.first()));
        // The very first cycle already counts as overdue, by at least a second over the limit.
        QVERIFY2(m.captured(1).toLongLong() >= expected + 1000, qPrintable(since.first()));
        QCOMPARE(m.captured(2).toLongLong(), expected);
    }

    void cyclesStartEveryIntervalButAtLeastTenMillisecondsApart_data()
    {
        QTest::addColumn<int>("interval");
        QTest::newRow("0") << 0;
        QTest::newRow("10") << 10;
        QTest::newRow("70") << 70;
    }
    void cyclesStartEveryIntervalButAtLeastTenMillisecondsApart()
    {
        QFETCH(int, interval);
        // Each cycle begins with one trace line, whose stamp marks the cycle's start.
        kvgui::testing::LogRecorder log;
        const auto starts = [&] {
            return log.matching(common::LogLevel::Trace, "milliseconds since last communiacation");
        };
        startServer({});
        startConnection({1000, interval});
        QTRY_VERIFY(starts().size() >= 8);
        connection.reset();

        std::vector<qint64> gaps;
        const QStringList lines = starts();
        for (int i = 1; i < lines.size(); ++i)
            gaps.push_back(lineTime(lines[i]) - lineTime(lines[i - 1]));
        std::sort(gaps.begin(), gaps.end());
        // In microseconds. Interval 0 gives 10000, so the shortest gap must be at least 9000 µs
        // and the median below 30000 µs. Interval 70 gives 69000 and 90000.
        const qint64 period = std::max(interval, 10) * 1000LL;
        // The wait is counted in whole milliseconds: a gap may be up to 1 ms short.
        QVERIFY2(gaps.front() >= period - 1000, qPrintable(QString::number(gaps.front())));
        // The median bounds the typical gap, so a few late cycles on a busy machine do not fail
        // the test.
        QVERIFY2(gaps[gaps.size() / 2] < period + 20000, qPrintable(QString::number(gaps[gaps.size() / 2])));
    }

    void newNameIsReadAtOnceInsteadOfAfterTheInterval()
    {
        kvgui::testing::LogRecorder log;
        startServer(intVariables({"v", "w"}));
        // A one-minute interval, so a read that waited for the next cycle would miss the 30 s wait
        // below.
        startConnection({1000, 60000});
        // The first cycle has run and the worker waits out its minute.
        QTRY_VERIFY(!log.matching(common::LogLevel::Trace, "milliseconds since last").isEmpty());
        connection->addedVariable("v");
        connection->addedVariable("w");
        // Read well before the minute is over, so adding a name starts a cycle early.
        QTRY_COMPARE_WITH_TIMEOUT(values.size(), 2, 30000);
        // Both names of the one page went out in one describe.
        QCOMPARE(requestsWith("describe").size(), std::size_t(1));
        QCOMPARE(requestsWith("describe").front().message, QString("describe(v;w;);"));
    }

    void manyValuesArriveInOrderAndBeforeTheirCyclesReport()
    {
        QStringList names;
        for (int i = 0; i < 3000; ++i)
            names << QString("n%1").arg(i, 4, 10, QChar('0'));
        startServer(intVariables(names));
        QStringList events;
        qsizetype singles = 0;
        // A one-minute interval leaves a single cycle for the checks.
        makeConnection({5000, 60000});
        // Takes only the name, which Qt allows for a signal with more arguments. Each value is
        // recorded as one event.
        connect(connection.get(), &Connection::variableReceived, this, [&](const QString &name) {
            events << name;
            ++singles;
        });
        // The slices carry the same values in the same order, each before its single values.
        QStringList sliced;
        connect(connection.get(), &Connection::valuesReceived, this,
                [&](const kvgui::Storage::ReceivedValues &values) {
                    // When a slice arrives, exactly as many single values have come as earlier
                    // slices held, so each slice comes before its single values.
                    QVERIFY(sliced.size() == singles);
                    for (const auto &value : values)
                        sliced << value.name + "=" + value.value.toString();
                });
        // An exchange that a busy machine did not answer in time is tried again in the next
        // cycle: only those that worked count here.
        connect(connection.get(), &Connection::communicationStatus, this,
                [&events](Connection::Operation op, bool success) {
                    if (success)
                        events << operationName(op);
                });
        for (const QString &name : names)
            connection->addedVariable(name);
        connection->start();
        QTRY_VERIFY_WITH_TIMEOUT(events.contains("get"), 30000);
        // The describe's status comes first, then the 3000 values in order, and only after them
        // the get's status.
        QCOMPARE(events.mid(0, 1), QStringList{"desc"});
        QCOMPARE(events.mid(1, names.size()), names);
        QCOMPARE(events.value(names.size() + 1), QString("get"));
        // The slices carry the same values in the same order as the single signals recorded in
        // `received`.
        QCOMPARE(sliced.mid(0, names.size()), received.mid(0, names.size()));
    }

    // The GUI thread may take each slice as soon as it is posted, while the worker still
    // converts the next: a cycle is still delivering until its last slice reached the
    // receivers, so that no frame shows it half delivered.
    void aCycleIsDeliveringUntilItsLastSliceHasArrived()
    {
        QStringList names; // a dozen slices of long texts, which take a while to convert
        QJsonArray table;
        for (int i = 0; i < 3000; ++i) {
            names << QString("s%1").arg(i, 4, 10, QChar('0'));
            // Each of the 3000 texts is 2000 characters long, about 6 MB per cycle.
            table.append(variable(names.last(), "T_STRING", QString(2000, QChar('a' + i % 26))));
        }
        startServer(table);
        // Built directly, without makeConnection, so only the two handlers below record anything.
        connection = std::make_unique<Connection>("127.0.0.1", QString::fromStdString(server->port()), 10000, 20,
                                                  QString(), QString(), QString(), QString(), QString(), 0,
                                                  QString(), QString());
        qsizetype inCycle = 0;
        QList<qsizetype> cycles; ///< the values of each cycle, told at its end
        qsizetype outside = 0;   ///< values that came while it was not delivering
        connect(connection.get(), &Connection::valuesReceived, this,
                [&](const kvgui::Storage::ReceivedValues &values) {
                    (connection->isDelivering() ? inCycle : outside) += values.size();
                });
        connect(connection.get(), &Connection::deliveringChanged, this, [&](bool delivering) {
            // At the end of each delivery the cycle's count is stored, and std::exchange resets it
            // to zero.
            if (!delivering)
                cycles << std::exchange(inCycle, 0);
        });
        for (const QString &name : names)
            connection->addedVariable(name);
        connection->start();
        // The event loop itself, which takes each slice as soon as it is posted (QTest's waits
        // sleep between their turns).
        QEventLoop loop;
        QTimer check;
        // Polled every millisecond: the loop ends once ten cycles have finished.
        connect(&check, &QTimer::timeout, &loop, [&] {
            if (cycles.size() >= 10)
                loop.quit();
        });
        check.start(1);
        // Ten cycles of 6 MB each take a few seconds on a busy machine; a connection that
        // never ends a cycle fails here, not at the suite's time-out.
        QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY2(cycles.size() >= 10, qPrintable(QString::number(cycles.size())));
        // No slice may arrive while the connection says it is not delivering.
        QCOMPARE(outside, 0);
        // Every cycle delivered exactly all 3000 values while delivering.
        QCOMPARE(cycles, QList<qsizetype>(cycles.size(), names.size()));
    }

    void destructorReturnsAtOnceWhileTheWorkerWaits()
    {
        startServer(intVariables({"v"}));
        // A one-minute interval, so after the first get the worker is waiting out its pause.
        startConnection({1000, 60000}, {"v"});
        QTRY_VERIFY(statuses.contains("get ok"));
        QElapsedTimer timer;
        timer.start();
        connection.reset();
        // The destructor must not sit out the worker's wait.
        QVERIFY(timer.elapsed() < 1000);
    }

    void whatADestroyedConnectionPostedIsNeverDelivered_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("kept") << false;
        QTest::newRow("destroyed") << true;
    }
    void whatADestroyedConnectionPostedIsNeverDelivered()
    {
        QFETCH(bool, destroy);
        const kvgui::testing::LogRecorder log;
        startServer(intVariables({"v"}));
        // A 100 ms interval lets the second cycle start soon after the first.
        startConnection({1000, 100}, {"v"});
        // Without running the event loop, so that the worker's results wait to be delivered:
        // until the worker begins its second cycle (its first trace line), by which time it
        // has posted all of the first. The second cycle's values then wait for the first's to
        // be delivered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // Polls the log while sleeping instead of running the event loop, so everything the worker
        // posts stays queued. The two-minute deadline keeps a stuck worker from hanging the test.
        while (log.matching(common::LogLevel::Trace, "milliseconds since last communiacation success").size() < 2 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The describe and the get reached the server, so the first cycle's results were posted.
        QVERIFY(requests().size() >= std::size_t(2));
        if (destroy)
            connection.reset();
        QCoreApplication::processEvents();
        // If the connection was kept, processEvents delivers the queued values and statuses. If it
        // was destroyed first, none of them arrive.
        QCOMPARE(values.isEmpty(), destroy);
        QCOMPARE(statuses.isEmpty(), destroy);
    }
};

// The Q_OBJECT class is declared in this .cpp, so the moc output is included right after for it to
// build.
KVGUI_TEST_MAIN(ConnectionTest)
#include "connection_test.moc"

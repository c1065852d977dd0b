// The server connection against the stand-in kv-server on loopback.
#include "Connection.h"

#include "support/KvServerSim.h"
#include "support/TestMain.h"

#include "common/Log.h"
#include "common/helpers/Helpers.h"
#include "kvprotocol/utils/Cr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QThread>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using kvgui::Connection;
using kvgui::test::KvServerSim;
using kvgui::test::RecordedRequest;
using kvgui::test::variable;
using Status = QPair<Connection::Operation, bool>;

constexpr auto DESC = Connection::OPERATION_DESC;
constexpr auto GET = Connection::OPERATION_GET;
constexpr auto SET = Connection::OPERATION_SET;
constexpr auto NUM = Connection::OPERATION_NUM;

const QString SALT = QStringLiteral("c0ffee5a17");

/// The profile side of a connection.
struct Profile {
    int timeoutMs = 1000;
    int intervalMs = 20;
    QString userName;
    QString password; ///< as typed; stored scrambled, as the profile keeps it
};

class ConnectionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        connection.reset();
        common::Log::setCallback({});
    }

    void startServer(const QJsonArray &variables, const QStringList &options = {},
                     const QJsonObject &rights = {})
    {
        QJsonObject table = rights;
        table[QStringLiteral("variables")] = variables;
        server = std::make_unique<KvServerSim>(table, options);
        ASSERT_TRUE(server->isRunning());
    }

    /// A connection to the stand-in server whose signals are recorded (and checked to arrive
    /// in this thread).
    void makeConnection(const Profile &profile = {})
    {
        QString stored;
        if (!profile.password.isNull())
            stored = QString::fromStdString(common::helpers::scramblePassword(
                kvprotocol::utils::Cr::ep(profile.password.toStdString())));
        connection = std::make_unique<Connection>(
            server->host(), server->port(), profile.timeoutMs, profile.intervalMs, QString(),
            QString(), QString(), QString(), QString(), 0, profile.userName, stored);
        Connection *c = connection.get();
        QObject::connect(c, &Connection::variableReceived, c,
                         [this](const QString &name, const QVariant &value) {
                             checkThread();
                             values[name] = value;
                             ++valueCount;
                         });
        QObject::connect(c, &Connection::communicationStatus, c,
                         [this](Connection::Operation op, bool success) {
                             checkThread();
                             statuses.append({op, success});
                         });
        QObject::connect(c, &Connection::accessGranted, c,
                         [this](Connection::Operation op, bool granted) {
                             checkThread();
                             access.append({op, granted});
                         });
        QObject::connect(c, &Connection::authorized, c, [this](bool ok) {
            checkThread();
            authorizations.append(ok);
        });
    }

    void startConnection(const Profile &profile = {}, const QStringList &names = {})
    {
        makeConnection(profile);
        for (const QString &name : names)
            connection->addedVariable(name);
        connection->start();
    }

    void checkThread()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ADD_FAILURE() << "a signal of the connection arrived outside the GUI thread";
    }

    template <typename Predicate>
    static bool waitFor(Predicate predicate, int timeoutMs = 5000)
    {
        return QTest::qWaitFor(predicate, timeoutMs);
    }

    std::vector<RecordedRequest> requests() const { return server->requests(); }

    /// The requests holding a command of that name.
    std::vector<RecordedRequest> requestsWith(const QString &command) const
    {
        std::vector<RecordedRequest> result;
        for (RecordedRequest &request : requests()) {
            if (request.commandNames.contains(command))
                result.push_back(std::move(request));
        }
        return result;
    }

    bool waitForStatus(const Status &status, int timeoutMs = 5000, int from = 0)
    {
        return waitFor([&] { return statuses.indexOf(status, from) >= 0; }, timeoutMs);
    }

    std::unique_ptr<KvServerSim> server;
    std::unique_ptr<Connection> connection;
    QMap<QString, QVariant> values;
    int valueCount = 0;
    QList<Status> statuses;
    QList<Status> access;
    QList<bool> authorizations;
};

QJsonArray intVariables(const QStringList &names)
{
    QJsonArray result;
    int value = 0;
    for (const QString &name : names)
        result.append(variable(name, "T_INT", QString::number(++value)));
    return result;
}

// ---------------------------------------------------------------------------------------------

TEST(ConnectionValueTest, ReceivedTextsBecomeQtValuesOfTheVariablesType)
{
    const std::string alert = R"({"nm":"NM_SMS","rcp":"+48","txt":"hot","uuid":"u1","prio":"3"})";
    struct Case {
        std::string text;
        kvbase::Type type;
        QVariant expected; ///< invalid: not delivered
    };
    const std::vector<Case> cases = {
        {"-5", kvbase::T_INT, QVariant::fromValue(-5)},
        {"0xFFFFFFFF", kvbase::T_INT, QVariant::fromValue(-1)},
        {"abc", kvbase::T_INT, QVariant()},
        {"4294967295", kvbase::T_UINT, QVariant::fromValue(4294967295u)},
        {"0x1F", kvbase::T_UINTHEX, QVariant::fromValue(31u)},
        {"-9000000000", kvbase::T_LONGLONG, QVariant::fromValue(Q_INT64_C(-9000000000))},
        {"18446744073709551615", kvbase::T_ULONGLONG,
         QVariant::fromValue(std::numeric_limits<qulonglong>::max())},
        {"0x10", kvbase::T_ULONGLONGHEX, QVariant::fromValue(Q_UINT64_C(16))},
        {"", kvbase::T_LONGLONG, QVariant()},
        {"h\xC3\xA9llo; x=1", kvbase::T_STRING, QVariant(QString::fromUtf8("h\xC3\xA9llo; x=1"))},
        {std::string("ab\0cd", 5), kvbase::T_STRING, QVariant(QStringLiteral("ab"))},
        {"", kvbase::T_STRING, QVariant(QString(""))},
        {alert, kvbase::T_ALERT, QVariant(QString::fromStdString(alert))},
        {R"({"nm":"NM_SMS"})", kvbase::T_ALERT, QVariant()},
        {"not json", kvbase::T_ALERT, QVariant()},
        {"1", kvbase::T_UNKNOWN, QVariant()},
    };
    for (const Case &c : cases) {
        const QVariant value = Connection::getValue(c.text, c.type);
        EXPECT_EQ(value.metaType(), c.expected.metaType()) << c.text << " as type " << c.type;
        EXPECT_EQ(value, c.expected) << c.text << " as type " << c.type;
    }
}

// ---------------------------------------------------------------------------------------------

TEST_F(ConnectionTest, CycleDescribesThenReadsTheDescribedNamesInByteOrder)
{
    startServer(QJsonArray{variable("b.x", "T_INT", "-4"), variable("a", "T_STRING", "hi"),
                           variable("B", "T_UINT", "7"),
                           variable("alert", "T_ALERT",
                                    QJsonObject{{"nm", "NM_EMAIL"}, {"rcp", "r"}, {"txt", "t"},
                                                {"uuid", "u"}, {"prio", "1"}}),
                           variable("bad", "T_INT", "abc")});
    startConnection({}, {"b.x", "a", "unknown.name", "B", "alert", "bad"});
    ASSERT_TRUE(waitFor([&] { return values.size() == 4; }));

    EXPECT_EQ(values.value("b.x"), QVariant::fromValue(-4));
    EXPECT_EQ(values.value("a"), QVariant(QStringLiteral("hi")));
    EXPECT_EQ(values.value("B"), QVariant::fromValue(7u));
    EXPECT_EQ(values.value("alert").metaType(), QMetaType::fromType<QString>());
    EXPECT_FALSE(values.contains("bad")); // does not parse as T_INT

    const std::vector<RecordedRequest> sent = requests();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].message, "describe(B;a;alert;b.x;bad;unknown.name;);");
    EXPECT_EQ(sent[1].message, "get(B;a;alert;b.x;bad;);");
    // The name that the server does not know stays undescribed and is asked for again.
    EXPECT_EQ(sent[2].message, "describe(unknown.name;);");
    EXPECT_TRUE(requestsWith("set").empty());
    ASSERT_GE(statuses.size(), 2);
    EXPECT_EQ(statuses.mid(0, 2), (QList<Status>{{DESC, true}, {GET, true}}));
}

TEST_F(ConnectionTest, ProjectWithoutVariablesSendsNothingButOneSaltRequest)
{
    struct Case {
        QString userName;
        QStringList messages;
        QList<Status> statuses;
        QList<Status> access;
    };
    const std::vector<Case> cases = {
        {QString(), {}, {}, {}},
        {"bob", {"credentials(username=bob;);"}, {{DESC, true}}, {{NUM, false}}},
    };
    for (const Case &c : cases) {
        startServer({}, {"--credentials", "required"},
                    QJsonObject{{"users", QJsonObject{{"bob", QJsonObject{{"password", "pw"}}}}}});
        statuses.clear();
        access.clear();
        startConnection({1000, 5, c.userName, "pw"});
        QTest::qWait(150); // a good number of cycles
        connection.reset();
        QCoreApplication::processEvents();

        QStringList messages;
        for (const RecordedRequest &request : requests())
            messages << request.message;
        EXPECT_EQ(messages, c.messages) << c.userName.toStdString();
        EXPECT_EQ(statuses, c.statuses) << c.userName.toStdString();
        EXPECT_EQ(access, c.access) << c.userName.toStdString();
    }
}

TEST_F(ConnectionTest, WrittenValuesAreSentAsTextAndUnsendableOnesRefused)
{
    struct Case {
        QString name;
        QString type;
        QVariant written;
        QString sent; ///< null: refused
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"d1", "T_LONGLONG", 3.9, "3"},
        {"d2", "T_LONGLONG", -2.5, "-2"},
        {"d3", "T_ULONGLONG", 1e19, "10000000000000000000"},
        {"d4", "T_LONGLONG", -9223372036854775808.0, "-9223372036854775808"},
        {"f1", "T_STRING", true, "true"},
        {"s1", "T_STRING", QStringLiteral("a;b)c=d\\e=f"), "a;b)c=d\\e=f"},
        {"s2", "T_STRING", QStringLiteral(""), ""},
        {"u1", "T_UINT", 4294967295u, "4294967295"},
        {"i1", "T_INT", std::numeric_limits<int>::min(), "-2147483648"},
        {"x1", "T_STRING", QStringLiteral("ends in \\"), QString()},
        {"x2", "T_LONGLONG", nan, QString()},
        {"x3", "T_LONGLONG", -inf, QString()},
        {"x4", "T_ULONGLONG", 18446744073709551616.0, QString()},
        {"x5", "T_INT", 5e9, QString()},
        {"x6", "T_UINT", -1, QString()},
        {"x7", "T_INT", QStringLiteral("2147483648"), QString()},
        {"x8", "T_UINTHEX", Q_INT64_C(4294967296), QString()},
    };
    QJsonArray table;
    QStringList names;
    QStringList expected;
    for (const Case &c : cases) {
        table.append(variable(c.name, c.type, "0"));
        names << c.name;
        if (!c.sent.isNull())
            expected << c.name + "=" + c.sent;
    }
    expected.sort();
    startServer(table);
    startConnection({}, names);
    ASSERT_TRUE(waitFor([&] { return values.size() == int(cases.size()); }));

    for (const Case &c : cases)
        connection->changedVariable(c.name, c.written);
    connection->changedVariable("not.registered", 1);
    ASSERT_TRUE(waitFor([&] { return !requestsWith("set").empty(); }));
    const std::vector<RecordedRequest> sets = requestsWith("set");
    EXPECT_EQ(sets[0].commandNames, QStringList{"set"});
    EXPECT_EQ(sets[0].expressions("set"), expected);

    // The refused values do not stay pending: their names are read again, and nothing more
    // is written.
    const int before = int(requests().size());
    ASSERT_TRUE(waitFor([&] {
        const auto all = requests();
        return int(all.size()) > before + 2 &&
               all.back().expressions("get").contains("x1") &&
               all.back().expressions("get").contains("x5") &&
               all.back().expressions("get").contains("d1");
    }));
    EXPECT_EQ(requestsWith("set").size(), 1u);
}

TEST_F(ConnectionTest, WriteDuringARunningSetGoesOutWithTheNextOneAndIsNotReadMeanwhile)
{
    startServer(intVariables({"v", "w"}));
    startConnection({}, {"v", "w"});
    ASSERT_TRUE(waitFor([&] { return values.size() == 2; }));
    server->setControl(QJsonObject{{"delay_ms", 300}});

    connection->changedVariable("v", 1);
    ASSERT_TRUE(waitFor([&] { return requestsWith("set").size() == 1; }));
    connection->changedVariable("v", 2); // while the first set waits for its reply
    ASSERT_TRUE(waitFor([&] { return requestsWith("set").size() == 2; }));
    server->setControl({});
    ASSERT_TRUE(waitFor([&] { return values.value("v") == QVariant(2); }));

    // After the first set: the second one, and only then a read of v.
    QStringList trace;
    for (const RecordedRequest &request : requests()) {
        if (request.commandNames == QStringList{"set"})
            trace << request.message;
        else if (!trace.isEmpty() && request.expressions("get").contains("v") && trace.size() < 3)
            trace << "get with v";
    }
    ASSERT_GE(trace.size(), 3);
    EXPECT_EQ(trace.mid(0, 3), (QStringList{"set(v=1;);", "set(v=2;);", "get with v"}));
    EXPECT_EQ(requestsWith("set").size(), 2u);
}

TEST_F(ConnectionTest, FaultyReplyFailsTheExchangeAndTheWriteIsSentAgain)
{
    startServer(intVariables({"v"}));
    startConnection({300, 20}, {"v"});
    ASSERT_TRUE(waitFor([&] { return values.size() == 1; }));

    const QStringList faults = {"no_reply",   "close_mid_frame", "bad_crc",          "bad_start",
                                "bad_stop",   "extra_bytes",     "oversized_length"};
    int value = 100;
    for (const QString &fault : faults) {
        server->setControl(
            QJsonObject{{"fault", fault}, {"on", "set"}, {"count", 1}, {"hold_ms", 1000}});
        const QString text = QString::number(++value);
        const int from = int(statuses.size());
        connection->changedVariable("v", value);
        ASSERT_TRUE(waitForStatus({SET, true}, 5000, from)) << fault.toStdString();
        const QList<Status> seen = statuses.mid(from);
        const qsizetype failed = seen.indexOf({SET, false});
        ASSERT_GE(failed, 0) << fault.toStdString();
        EXPECT_GT(seen.indexOf({SET, true}), failed) << fault.toStdString();
        int sent = 0;
        for (const RecordedRequest &request : requestsWith("set"))
            sent += request.expressions("set").contains("v=" + text);
        EXPECT_EQ(sent, 2) << fault.toStdString();
    }
}

TEST_F(ConnectionTest, FailedOperationSkipsTheRestOfItsCycle)
{
    startServer(intVariables({"v", "w"}));
    startConnection({300, 20}, {"v", "w"});
    ASSERT_TRUE(waitFor([&] { return values.size() == 2; }));
    server->setControl(QJsonObject{{"fault", "bad_crc"}, {"on", "get"}});
    ASSERT_TRUE(waitFor([&] { return statuses.contains(Status{GET, false}); }));

    connection->changedVariable("w", 5);
    const int from = int(statuses.size());
    ASSERT_TRUE(waitFor([&] { return statuses.mid(from).count(Status{GET, false}) >= 3; }));
    EXPECT_TRUE(requestsWith("set").empty());
    EXPECT_FALSE(statuses.mid(from).contains(Status{SET, true}));

    server->setControl({});
    ASSERT_TRUE(waitFor([&] { return !requestsWith("set").empty(); }));
    EXPECT_EQ(requestsWith("set")[0].message, "set(w=5;);");
}

TEST_F(ConnectionTest, RefusedWriteIsReportedAsFailureAndDropped)
{
    startServer(intVariables({"v"}), {},
                QJsonObject{{"anonymous", QJsonObject{{"read", true}, {"write", false}}}});
    startConnection({}, {"v"});
    ASSERT_TRUE(waitFor([&] { return values.size() == 1; }));

    connection->changedVariable("v", 9);
    ASSERT_TRUE(waitForStatus({SET, false}));
    const int before = int(requests().size());
    ASSERT_TRUE(waitFor([&] {
        const auto all = requests();
        return int(all.size()) > before + 2 && all.back().expressions("get").contains("v");
    }));
    EXPECT_EQ(requestsWith("set").size(), 1u);
    EXPECT_FALSE(statuses.contains(Status{SET, true}));
}

// ---------------------------------------------------------------------------------------------

TEST_F(ConnectionTest, CredentialsFollowTheServersAnswers)
{
    struct Case {
        QString mode;
        QString password;
        QStringList messages; ///< the first requests; LOGIN stands for the salted credentials
        QList<bool> authorized;
        QList<Status> access;
    };
    const QString salt = "credentials(username=bob;);";
    const std::vector<Case> cases = {
        {"required", "secret", {salt, "LOGIN describe(v;);", "LOGIN get(v;);"},
         {false, true, true}, {{NUM, false}, {DESC, true}, {GET, true}}},
        // A rejected password: the next operation starts with a new salt request.
        {"required", "wrong", {salt, "LOGIN describe(v;);", salt},
         {false, false, false}, {{NUM, false}, {DESC, false}, {NUM, false}}},
        {"no_command=credentials", "secret", {salt, "describe(v;);", "get(v;);"},
         {true, true, true}, {{NUM, true}, {DESC, true}, {GET, true}}},
        {"credentials_disabled", "secret", {salt, "describe(v;);", "get(v;);"},
         {true, true, true}, {{NUM, true}, {DESC, true}, {GET, true}}},
    };
    const QJsonObject users{{"users", QJsonObject{{"bob", QJsonObject{{"password", "secret"}}}}}};
    for (const Case &c : cases) {
        const std::string what = (c.mode + " " + c.password).toStdString();
        const QString login = "credentials(username=bob;password=" +
                              QString::fromStdString(kvprotocol::utils::Cr::epConcat(
                                  kvprotocol::utils::Cr::ep(c.password.toStdString()),
                                  SALT.toStdString())) +
                              ";)";
        startServer(intVariables({"v"}), {"--credentials", c.mode}, users);
        authorizations.clear();
        access.clear();
        startConnection({1000, 20, "bob", c.password}, {"v"});
        ASSERT_TRUE(waitFor([&] { return requests().size() >= 3 && access.size() >= 3; }))
            << what;
        connection.reset();
        const std::vector<RecordedRequest> sent = requests();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sent[i].message, QString(c.messages[i]).replace("LOGIN ", login))
                << what << ", request " << i;
        EXPECT_EQ(authorizations.mid(0, 3), c.authorized) << what;
        EXPECT_EQ(access.mid(0, 3), c.access) << what;
    }
}

TEST_F(ConnectionTest, ReadRefusalDeniesAccessButKeepsTheLogin)
{
    startServer(intVariables({"v"}), {"--credentials", "required"},
                QJsonObject{{"users", QJsonObject{{"eve", QJsonObject{{"password", "pw"},
                                                                      {"read", false}}}}}});
    startConnection({1000, 20, "eve", "pw"}, {"v"});
    ASSERT_TRUE(waitFor([&] { return access.size() >= 3; }));
    EXPECT_EQ(access.mid(0, 3), (QList<Status>{{NUM, false}, {DESC, false}, {DESC, false}}));
    EXPECT_EQ(authorizations.mid(1, 2), (QList<bool>{true, true}));
    // One salt request only: the refusal does not start the login over.
    EXPECT_EQ(requestsWith("credentials").size(), requests().size());
    int saltRequests = 0;
    for (const RecordedRequest &request : requests())
        saltRequests += request.message == "credentials(username=eve;);";
    EXPECT_EQ(saltRequests, 1);
}

TEST_F(ConnectionTest, NewSaltMakesTheLoginStartOverAndTheWriteWaitsForIt)
{
    startServer(intVariables({"v"}), {"--credentials", "required"},
                QJsonObject{{"users", QJsonObject{{"bob", QJsonObject{{"password", "pw"}}}}}});
    startConnection({1000, 20, "bob", "pw"}, {"v"});
    ASSERT_TRUE(waitFor([&] { return values.size() == 1; }));

    server->setControl(QJsonObject{{"salt", "fresh"}});
    connection->changedVariable("v", 42);
    ASSERT_TRUE(waitFor([&] { return values.value("v") == QVariant(42); }));

    const QString fresh = QString::fromStdString(
        kvprotocol::utils::Cr::epConcat(kvprotocol::utils::Cr::ep("pw"), "fresh"));
    int saltRequests = 0;
    bool setWithFreshSalt = false;
    for (const RecordedRequest &request : requests()) {
        saltRequests += request.message == "credentials(username=bob;);";
        setWithFreshSalt |= request.message == "credentials(username=bob;password=" + fresh +
                                                   ";)set(v=42;);";
    }
    EXPECT_EQ(saltRequests, 2);
    EXPECT_TRUE(setWithFreshSalt);
    EXPECT_TRUE(authorizations.contains(false));
    EXPECT_EQ(authorizations.last(), true);
}

// ---------------------------------------------------------------------------------------------

TEST_F(ConnectionTest, BadDescriptionLeavesOnlyThatVariableUndescribed)
{
    startServer(intVariables({"a", "b"}));
    server->setControl(QJsonObject{{"fault", "bad_describe"}, {"variable", "a"}});
    startConnection({}, {"a", "b"});
    ASSERT_TRUE(waitFor([&] { return requestsWith("describe").size() >= 3; }));
    EXPECT_EQ(values.keys(), QStringList{"b"});
    EXPECT_FALSE(statuses.contains(Status{DESC, false}));
    for (const RecordedRequest &request : requestsWith("describe"))
        EXPECT_TRUE(request.expressions("describe").contains("a"));

    server->setControl({});
    ASSERT_TRUE(waitFor([&] { return values.size() == 2; }));
}

TEST_F(ConnectionTest, NamesAreCountedAndForgottenWithTheirLastRegistration)
{
    startServer(intVariables({"x", "y"}));
    startConnection({}, {"x", "x", "y"});
    ASSERT_TRUE(waitFor([&] { return values.size() == 2; }));

    const auto readsSince = [&](std::size_t from) {
        QStringList names;
        const auto all = requests();
        for (std::size_t i = from; i < all.size(); ++i)
            names << all[i].expressions("get");
        return names;
    };
    connection->removedVariable("x");
    connection->removedVariable("never.added");
    std::size_t mark = requests().size();
    ASSERT_TRUE(waitFor([&] { return readsSince(mark).count("y") >= 2; }));
    EXPECT_GE(readsSince(mark).count("x"), 1) << "one registration is left";

    connection->removedVariable("x");
    mark = requests().size() + 1; // a get may be running
    ASSERT_TRUE(waitFor([&] { return readsSince(mark).count("y") >= 2; }));
    EXPECT_EQ(readsSince(mark).count("x"), 0);

    connection->addedVariable("x");
    ASSERT_TRUE(waitFor([&] { return readsSince(mark).count("x") >= 1; }));
    EXPECT_EQ(requestsWith("describe").back().message, "describe(x;);");
    connection->changedVariable("bad name", 1); // never registered
    connection->addedVariable("bad name");      // refused: not a protocol name
    mark = requests().size();
    ASSERT_TRUE(waitFor([&] { return readsSince(mark).count("y") >= 2; }));
    for (const RecordedRequest &request : requests())
        EXPECT_FALSE(request.message.contains("bad name"));
}

// ---------------------------------------------------------------------------------------------

TEST_F(ConnectionTest, FirstCycleIsOverdueAndDiscoveryStaysOffWithoutApplication)
{
    std::mutex lock;
    QStringList lines;
    common::Log::setLevel(common::LogLevel::TraceLo);
    common::Log::setCallback([&](common::LogLevel, const std::string &line) {
        std::lock_guard<std::mutex> guard(lock);
        lines << QString::fromStdString(line);
    });
    struct Case {
        std::chrono::milliseconds limit;
        long long expected;
    };
    startServer({});
    for (const Case &c : {Case{std::chrono::seconds(20), 20000}, Case{std::chrono::milliseconds(50), 50}}) {
        {
            std::lock_guard<std::mutex> guard(lock);
            lines.clear();
        }
        makeConnection();
        connection->setNoSuccessLimit(c.limit);
        connection->start();
        const auto has = [&](const QString &text) {
            std::lock_guard<std::mutex> guard(lock);
            return !lines.filter(text).isEmpty();
        };
        ASSERT_TRUE(waitFor([&] { return has("skipped discovery"); }));
        connection.reset();
        std::lock_guard<std::mutex> guard(lock);
        const QStringList since = lines.filter("milliseconds since last communiacation success: ");
        ASSERT_FALSE(since.isEmpty());
        const QString first = since.first();
        const QString tail = first.mid(first.indexOf("success: ") + 9);
        const QStringList numbers = tail.split(", expected ");
        ASSERT_EQ(numbers.size(), 2) << first.toStdString();
        EXPECT_GE(numbers[0].toLongLong(), c.expected + 1000) << first.toStdString();
        EXPECT_EQ(numbers[1].toLongLong(), c.expected) << first.toStdString();
    }
    common::Log::setCallback({});
    common::Log::setLevel(common::LogLevel::Trace);
}

TEST_F(ConnectionTest, CyclesStartEveryIntervalButAtLeastTenMillisecondsApart)
{
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> starts;
    common::Log::setLevel(common::LogLevel::TraceLo);
    common::Log::setCallback([&](common::LogLevel, const std::string &line) {
        if (line.find("milliseconds since last communiacation success") == std::string::npos)
            return;
        std::lock_guard<std::mutex> guard(lock);
        starts.push_back(std::chrono::steady_clock::now());
    });
    startServer({});
    for (const int interval : {0, 10, 70}) {
        {
            std::lock_guard<std::mutex> guard(lock);
            starts.clear();
        }
        startConnection({1000, interval});
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard<std::mutex> guard(lock);
            return starts.size() >= 8;
        }));
        connection.reset();
        std::lock_guard<std::mutex> guard(lock);
        std::vector<long long> gaps;
        for (std::size_t i = 1; i < starts.size(); ++i)
            gaps.push_back(std::chrono::duration_cast<std::chrono::microseconds>(starts[i] -
                                                                                 starts[i - 1])
                               .count());
        std::sort(gaps.begin(), gaps.end());
        const long long period = std::max(interval, 10) * 1000LL;
        // Whole milliseconds of waiting: a gap may be up to 1 ms short of the period.
        EXPECT_GE(gaps.front(), period - 1000) << "interval " << interval;
        EXPECT_LT(gaps[gaps.size() / 2], period + 20000) << "interval " << interval;
    }
    common::Log::setCallback({});
    common::Log::setLevel(common::LogLevel::Trace);
}

TEST_F(ConnectionTest, DestructorReturnsAtOnceWhileTheWorkerWaits)
{
    startServer(intVariables({"v"}));
    startConnection({1000, 60000}, {"v"});
    ASSERT_TRUE(waitForStatus({GET, true}));
    QElapsedTimer timer;
    timer.start();
    connection.reset();
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(ConnectionTest, WhatADestroyedConnectionPostedIsNeverDelivered)
{
    startServer(intVariables({"v"}));
    for (const bool destroy : {false, true}) {
        values.clear();
        statuses.clear();
        const std::size_t before = requests().size();
        startConnection({1000, 60000}, {"v"});
        // Without running the event loop: the worker's results wait to be delivered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (requests().size() < before + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(requests().size(), before + 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (destroy)
            connection.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(values.isEmpty(), destroy) << "destroyed: " << destroy;
        EXPECT_EQ(statuses.isEmpty(), destroy) << "destroyed: " << destroy;
        connection.reset();
    }
}

} // namespace

KVGUI_TEST_MAIN(QCoreApplication)

// The client's side of the protocol against the stand-in kv-server, over real TCP on loopback.
#include "kvprotocol/Exception.h"
#include "kvprotocol/Transmission.h"
#include "kvprotocol/parsers/DescribeParser.h"
#include "kvprotocol/utils/Cr.h"

#include "ExceptionText.h"
#include "KvServerSim.h"

#include "common/Log.h"
#include "common/network/TcpClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using kvprotocol::Command;
using kvprotocol::Expression;
using namespace kvprotocol::utils;

const char *const table = R"({
  "variables": [
    {"name": "plant.temp", "type": "T_INT", "rd": 1, "wr": 0, "group": "sensors", "min": -5, "max": 10, "default": 0, "value": 7},
    {"name": "plant.label", "type": "T_STRING", "group": "names", "value": "start"}
  ],
  "users": {"bob": {"password": "secret", "read": true, "write": true}}
})";

Command command(const char *name, const std::vector<std::pair<std::string, boost::optional<std::string>>> &items)
{
    std::vector<Expression> expressions;
    for (const auto &[lvalue, rvalue] : items)
        expressions.emplace_back(lvalue, rvalue);
    return Command(expressions, name);
}

// The "l-value=r-value" texts (unescaped) of every expression of the reply's commands.
std::vector<std::string> components(const std::vector<Command> &reply)
{
    std::vector<std::string> result;
    std::vector<Expression> expressions;
    std::string lvalue, rvalue;
    for (const auto &c : reply) {
        c.getExpressions(expressions);
        for (const auto &e : expressions) {
            Expression::getExpressionComponents(e.toString(), lvalue, rvalue);
            result.push_back(c.name() + ":" + lvalue + "=" + rvalue);
        }
    }
    return result;
}

class TransmitToKvServer : public ::testing::Test {
protected:
    explicit TransmitToKvServer(const std::vector<std::string> &options = {}) : server(table, options) {}

    std::vector<Command> exchange(const std::vector<Command> &query, int timeoutMs = 2000)
    {
        common::network::TcpClient client("127.0.0.1", server.port(), timeoutMs);
        std::vector<Command> reply;
        kvprotocol::transmitCommands(client, query, reply);
        return reply;
    }
    /// The message of the exception E that the exchange of the query ends with.
    template <typename E>
    std::function<std::string()> failure(const std::vector<Command> &query)
    {
        return [this, query] { return kvtest::thrownMessage<E>([&] { exchange(query, 300); }); };
    }

    kvtest::KvServerSim server;
};

TEST_F(TransmitToKvServer, ReadsDescribesAndWrites)
{
    const std::string awkward = "a;b)=c=d\\e";
    EXPECT_EQ(components(exchange({command("set", {{"plant.label", awkward}})})),
              std::vector<std::string>{"get_resp:plant.label=" + awkward});
    EXPECT_EQ(components(exchange({command("get", {{"plant.temp", boost::none}, {"plant.label", boost::none}})})),
              (std::vector<std::string>{"get_resp:plant.temp=7", "get_resp:plant.label=" + awkward}));

    const auto reply = exchange({command("describe", {{"plant.temp", boost::none}})});
    ASSERT_EQ(reply.size(), 1u);
    ASSERT_EQ(reply[0].name(), "describe_resp");
    std::vector<Expression> expressions;
    reply[0].getExpressions(expressions);
    ASSERT_EQ(expressions.size(), 1u);
    const kvbase::VariableInfo info = kvprotocol::parsers::DescribeParser(expressions[0]).parse();
    EXPECT_EQ(info.name, "plant.temp");
    EXPECT_EQ(info.group, "sensors");
    EXPECT_EQ(info.type, kvbase::T_INT);
    EXPECT_TRUE(info.readable);
    EXPECT_FALSE(info.writable);
    EXPECT_EQ(boost::get<int>(*info.minValue), -5);
    EXPECT_EQ(boost::get<int>(*info.maxValue), 10);
    EXPECT_EQ(boost::get<int>(*info.defaultValue), 0);

    const auto records = server.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].get<std::string>("message"), "set(plant.label=a\\;b\\)\\=c=d\\e;);");
    EXPECT_EQ(records[0].get<std::string>("mac"), "000000000000");
    EXPECT_EQ(records[0].get<int>("flag"), 0);
    EXPECT_EQ(records[1].get<std::string>("message"), "get(plant.temp;plant.label;);");
}

class TransmitCredentials : public TransmitToKvServer {
protected:
    TransmitCredentials() : TransmitToKvServer({"--credentials", "required", "--salt", "s4lt;x"}) {}
};

// The salt request, the salted answer (checked by the server's own hashing) and a wrong one.
TEST_F(TransmitCredentials, LogsInWithTheSaltedAnswer)
{
    const std::vector<Command> saltQuery = {command("credentials", {{"username", std::string("bob")}})};
    CrResponseAnalyzer analyzer;
    EXPECT_EQ(analyzer.analyzeResponse(saltQuery, exchange(saltQuery)), CRR_ACCEPTED | CRR_SALT);
    EXPECT_EQ(analyzer.getSalt(), "s4lt;x");

    const auto login = [&](const std::string &password) {
        const std::vector<Command> query = {
            command("credentials", {{"username", std::string("bob")},
                                    {"password", Cr::epConcat(Cr::ep(password), analyzer.getSalt())}}),
            command("get", {{"plant.temp", boost::none}})};
        return analyzer.analyzeResponse(query, exchange(query));
    };
    EXPECT_EQ(login("secret"), CRR_ACCEPTED | CRR_PASSWORD_ACCEPTED | CRR_SALT);
    EXPECT_EQ(login("Secret"), CRR_UNAUTHORIZED | CRR_PASSWORD_REJECTED);
    const std::vector<Command> anonymous = {command("get", {{"plant.temp", boost::none}})};
    EXPECT_EQ(analyzer.analyzeResponse(anonymous, exchange(anonymous)), CRR_UNAUTHORIZED);
}

// Every fault of the server's reply ends the exchange with its own error; none reads as a reply.
TEST_F(TransmitToKvServer, RefusesFaultyReplies)
{
    const std::vector<Command> get = {command("get", {{"plant.temp", boost::none}})};
    const std::vector<Command> describe = {command("describe", {{"plant.temp", boost::none}})};
    const std::string timedOut = "127.0.0.1:" + server.port() + ": Receiving data error from remote kv-server. total received: ";
    // get_resp(plant.temp=7;); in a frame, with three extra bytes.
    const std::string replyBytes = std::to_string(std::string("get_resp(plant.temp=7;);").size() + 15 + 3);

    struct Case {
        const char *fault;
        std::function<std::string()> outcome;
        std::string expected;
    };
    const Case cases[] = {
        {"bad_crc", failure<kvprotocol::KvFrameCorruptedException>(get), "crc error"},
        {"bad_start", failure<kvprotocol::KvFrameCorruptedException>(get), "start/stop byte error"},
        {"bad_stop", failure<kvprotocol::KvFrameCorruptedException>(get), "start/stop byte error"},
        {"oversized_length", failure<kvprotocol::KvFrameCorruptedException>(get),
         "frame corrupted, length: 4294967295 exceeds the limit of 67108864"},
        {"extra_bytes", failure<common::CommunicationException>(get), timedOut + replyBytes},
        {"no_reply", failure<common::CommunicationException>(get), timedOut + "0"},
        {"bad_describe",
         [&] {
             const auto reply = exchange(describe);
             std::vector<Expression> expressions;
             reply.at(0).getExpressions(expressions);
             const std::string message = kvtest::thrownMessage<kvprotocol::parsers::DescribeParserException>(
                 [&] { kvprotocol::parsers::DescribeParser(expressions.at(0)).parse(); });
             const bool byReader = message.rfind("caught error: ", 0) == 0 &&
                                   message.find("json_parser_error") != std::string::npos;
             return byReader ? "refused by the JSON reader" : message;
         },
         "refused by the JSON reader"},
    };
    for (const auto &c : cases) {
        server.control(std::string(R"({"fault":")") + c.fault + R"(","hold_ms":1000})");
        EXPECT_EQ(c.outcome(), c.expected) << c.fault;
    }

    server.control(R"({"fault":"close_mid_frame"})");
    EXPECT_THROW(exchange(get), common::ReceiveException);
    server.control(R"({"fault":"none"})");
    EXPECT_EQ(components(exchange(get)), std::vector<std::string>{"get_resp:plant.temp=7"});
}

} // namespace

namespace {

// The hexadecimal form of text as the dumps write it.
std::string hex(const std::string &text)
{
    std::string out;
    char digits[4];
    for (const unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%02x ", c);
        out += digits;
    }
    return out;
}

// A descriptor URL that a server announces with a user name and password shows neither in the
// reply's trace line nor in the dump of the bytes received, however the socket's pieces split
// it; the rest of the reply stays as it came.
TEST_F(TransmitToKvServer, TracesOfAReplyShowNoUserInfoOfTheUrlsInIt)
{
    const std::string url = "http://bob:s3cretpw@10.0.0.5/p.xml|https://eve:t0psecret@h/q.xml";
    exchange({command("set", {{"plant.label", url}})});
    std::vector<std::pair<common::LogLevel, std::string>> lines;
    common::Log::setLevel(common::LogLevel::TraceLo);
    common::Log::setSink(common::LogSink::None, boost::none);
    common::Log::setCallback([&lines](common::LogLevel level, const std::string &line) { lines.emplace_back(level, line); });
    exchange({command("get", {{"plant.label", boost::none}})});
    common::Log::setCallback({});
    common::Log::setLevel(common::LogLevel::Trace);
    common::Log::setSink(common::LogSink::Console, boost::none);

    bool traced = false;
    bool dumped = false;
    for (const auto &[level, line] : lines) {
        for (const std::string secret : {"s3cretpw", "t0psecret", "bob:", "eve:"}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
            EXPECT_EQ(line.find(hex(secret)), std::string::npos) << line;
        }
        if (level == common::LogLevel::Trace && line.find(" << ") != std::string::npos) {
            traced = true;
            EXPECT_NE(line.find("plant.label=http://10.0.0.5/p.xml|https://h/q.xml"), std::string::npos) << line;
        }
        if (level == common::LogLevel::TraceLo && line.find(" << ") != std::string::npos) {
            dumped = true;
            EXPECT_NE(line.find(hex("http://***10.0.0.5/p.xml|https://***h/q.xml")), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(traced);
    EXPECT_TRUE(dumped);
}

} // namespace

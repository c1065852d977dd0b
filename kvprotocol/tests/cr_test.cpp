/*
 * Checks the Cr hash helpers against fixed answers, and checks the flags and notices of
 * CrResponseAnalyzer over tables of query and reply texts. Each text becomes a Command list
 * through commands(), goes to analyzeQuery or analyzeResponse, and the returned bit set is
 * compared with the expected one. The CrAnalyzer fixture mutes log output and collects the
 * analyzer's notice lines through a log callback, so each case also checks which notices appeared
 * and in what order. The salt tests reuse one analyzer across calls, because the salt it stores
 * between calls is what they check.
 */
#include "kvprotocol/Message.h"
#include "kvprotocol/utils/Cr.h"

#include "common/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kvprotocol::utils;
using kvprotocol::Command;

// The commands of a message text; an empty text gives no commands.
std::vector<Command> commands(const std::string &text)
{
    // Message("") throws a BadParameterException ("passed empty message"), so an empty text maps
    // to an empty list instead; this is how the empty-frame cases reach the analyzer.
    std::vector<Command> result;
    if (!text.empty())
        kvprotocol::Message(text).getCommands(result);
    return result;
}

// The inputs cover the empty text, multi-byte UTF-8, an embedded NUL (kept by giving the length 3
// explicitly) and 1000 bytes, which spans several 64-byte SHA-256 blocks.
TEST(Cr, HashesKnownTexts)
{
    // SHA-256 folded to 16 bytes (d[i] ^ d[i + 16] ^ i), computed independently.
    const std::pair<std::string, std::string> vectors[] = {
        {"", "c41f87a5f862895f366767d8ed300f7e"},
        {"abc", "0a7a751f1d13b371fd58b5b4a3a33981"},
        {"secret", "967dc9983cc78b0752ff2aa98653d58d"},
        {"za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", "3fca3ea846e98568225146d8363ce06e"},
        {std::string("a\0b", 3), "ed8a98e22eebbc8ec49d560b89f3ce58"},
        {std::string(1000, 'a'), "612727128cb7dabaed830d2113ed5eb0"},
    };
    // The failure note gives the size rather than the text, since a text may hold a NUL or run to
    // 1000 bytes.
    for (const auto &[text, hash] : vectors)
        EXPECT_EQ(Cr::ep(text), hash) << text.size() << " bytes";
}

TEST(Cr, AnswersASaltWithTheHashOfHashAndSalt)
{
    // To answer a salt, epConcat(stored, salt) must equal ep of the two texts joined. With an
    // empty stored hash it is therefore just the hash of the salt, and changing one salt character
    // changes the answer.
    const std::string stored = Cr::ep("secret");
    EXPECT_EQ(Cr::epConcat(stored, "s4lt"), "8a39f3899a0384765f28e57123a3cc5c");
    EXPECT_EQ(Cr::epConcat(stored, "s4lt"), Cr::ep(stored + "s4lt"));
    EXPECT_EQ(Cr::epConcat("", "abc"), Cr::ep("abc"));
    EXPECT_NE(Cr::epConcat(stored, "s4lt"), Cr::epConcat(stored, "s4lu"));
}

class CrAnalyzer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sink None keeps the test output quiet; lines still reach the callback below, which the
        // notice checks depend on.
        common::Log::setSink(common::LogSink::None, boost::none);
        common::Log::setCallback([this](common::LogLevel level, const std::string &line) {
            // Only Notice lines tagged by the analyzer are kept, cut after the tag. 21 is the
            // length of "CrResponseAnalyzer - ", so "x CrResponseAnalyzer - sent empty frame"
            // stores "sent empty frame".
            const auto at = line.find("CrResponseAnalyzer - ");
            if (level == common::LogLevel::Notice && at != std::string::npos)
                notices.push_back(line.substr(at + 21));
        });
    }
    void TearDown() override
    {
        // The callback captures this, so it is cleared before the fixture goes away; otherwise
        // later log lines would be pushed into a destroyed vector.
        common::Log::setCallback({});
        common::Log::setSink(common::LogSink::Console, boost::none);
    }

    // Notices are kept in the order they were logged, and each case clears them first.
    std::vector<std::string> notices;
};

// These are the expected notice texts, shared by the query and reply tables.
const std::string emptyFrame = "sent empty frame";
const std::string noUsername = "username was not sent in query";
const std::string twoCredentials = "detected more than 1 credentials commands in query";
const std::string twoUsernames = "detected more than 1 username expression l-values in all query commands";
const std::string twoPasswords = "detected more than 1 password expression l-values in all query commands";
const std::string unexpectedDenial = "unexpected r-value for access_denied l-value in kv-expression in error command";

TEST_F(CrAnalyzer, ClassifiesQueries)
{
    struct Case {
        std::string query;
        CrQueryFlags flags;
        std::vector<std::string> notices;
    };
    // Credentials flags come from the credentials command alone, and reads and writes come from
    // get, get_all, describe, describe_all and set. Names match case-sensitively, so the
    // capitalised last case yields 0. One query can log several notices: two credentials commands
    // with one username each give twoCredentials and also twoUsernames, because usernames are
    // counted over all commands.
    const Case cases[] = {
        {"", CRQ_INVALID, {emptyFrame}},
        {"credentials(username=u;);", CRQ_CREDENTIALS, {}},
        {"credentials(username=u;password=p;);get(a;);", CRQ_CREDENTIALS | CRQ_PASSWORD | CRQ_READ, {}},
        {"credentials(password=p;);", CRQ_CREDENTIALS | CRQ_PASSWORD | CRQ_INVALID, {noUsername}},
        {"credentials(username=u;username=v;);", CRQ_CREDENTIALS | CRQ_INVALID, {twoUsernames}},
        {"credentials(username=u;);credentials(username=v;);", CRQ_CREDENTIALS | CRQ_INVALID,
         {twoCredentials, twoUsernames}},
        {"credentials(username=u;password=p;password=q;);", CRQ_CREDENTIALS | CRQ_PASSWORD | CRQ_INVALID, {twoPasswords}},
        {"credentials(username=u;password=p;);credentials(password=q;);",
         CRQ_CREDENTIALS | CRQ_PASSWORD | CRQ_INVALID, {noUsername, twoCredentials, twoPasswords}},
        {"set(x=1;);describe(y;);", CRQ_READ | CRQ_WRITE, {}},
        {"get_all();describe_all();", CRQ_READ, {}},
        {"Get(a;);Credentials(password=p;);", 0, {}},
    };
    // analyzeQuery works on a const analyzer, so one object serves every case.
    const CrResponseAnalyzer analyzer;
    for (const auto &c : cases) {
        notices.clear();
        EXPECT_EQ(analyzer.analyzeQuery(commands(c.query)), c.flags) << c.query;
        EXPECT_EQ(notices, c.notices) << c.query;
    }
}

TEST_F(CrAnalyzer, ClassifiesReplies)
{
    const std::string withPassword = "credentials(username=u;password=p;);get(a;);";
    const std::string usernameOnly = "credentials(username=u;);";
    struct Case {
        std::string query;
        std::string reply;
        CrResponseFlags flags;
        std::vector<std::string> notices;
    };
    // A query without credentials adds CRR_NO_CREDENTIALS. access_denied naming set gives
    // CRR_WRITE_DENIED and naming describe_all gives CRR_READ_DENIED, while an unknown or empty
    // name gives CRR_BAD_QUERY and a notice. unauthorized_access drops CRR_ACCEPTED and, when a
    // password was sent, adds CRR_PASSWORD_REJECTED. CRR_PASSWORD_ACCEPTED needs both a sent
    // password and a credentials_resp, so withPassword answered by get_resp alone is just
    // CRR_ACCEPTED. The capitalised "Error" and "Salt" are ignored.
    const Case cases[] = {
        {"", "", CRR_ACCEPTED | CRR_NO_CREDENTIALS | CRR_BAD_QUERY, {emptyFrame}},
        {"set(x=1;);", "error(access_denied=set;);", CRR_ACCEPTED | CRR_WRITE_DENIED | CRR_NO_CREDENTIALS, {}},
        {"describe_all();", "error(access_denied=describe_all;);", CRR_ACCEPTED | CRR_READ_DENIED | CRR_NO_CREDENTIALS, {}},
        {"get(a;);", "error(access_denied=foo;);", CRR_ACCEPTED | CRR_NO_CREDENTIALS | CRR_BAD_QUERY, {unexpectedDenial}},
        {"get(a;);", "error(access_denied=;);", CRR_ACCEPTED | CRR_NO_CREDENTIALS | CRR_BAD_QUERY, {unexpectedDenial}},
        {"get(a;);", "get_resp(a=1;);", CRR_ACCEPTED | CRR_NO_CREDENTIALS, {}},
        {"get(a;);", "error(unauthorized_access;);", CRR_UNAUTHORIZED, {}},
        {withPassword, "error(unauthorized_access=whatever;);", CRR_UNAUTHORIZED | CRR_PASSWORD_REJECTED, {}},
        {withPassword, "credentials_resp(salt=s;);get_resp(a=1;);", CRR_ACCEPTED | CRR_PASSWORD_ACCEPTED | CRR_SALT, {}},
        {withPassword, "credentials_resp(salt=s;);error(credentials_disabled;);",
         CRR_ACCEPTED | CRR_SALT | CRR_DISABLED, {}},
        {withPassword, "credentials_resp(salt=s;);error(no_command=credentials;);",
         CRR_ACCEPTED | CRR_SALT | CRR_NOT_SUPPORTED, {}},
        {withPassword, "get_resp(a=1;);", CRR_ACCEPTED, {}},
        {usernameOnly, "credentials_resp(salt=s;);", CRR_ACCEPTED | CRR_SALT, {}},
        {usernameOnly, "error(no_command=credentials;);", CRR_ACCEPTED | CRR_NOT_SUPPORTED, {}},
        {usernameOnly, "error(no_command=get;);", CRR_ACCEPTED, {}},
        {usernameOnly, "Error(unauthorized_access;);credentials_resp(Salt=s;);", CRR_ACCEPTED, {}},
        {"credentials(password=p;);", "credentials_resp(salt=s;);",
         CRR_ACCEPTED | CRR_PASSWORD_ACCEPTED | CRR_SALT | CRR_BAD_QUERY, {noUsername}},
    };
    for (const auto &c : cases) {
        notices.clear();
        // A fresh analyzer is made per case, because analyzeResponse keeps the salt between calls.
        CrResponseAnalyzer analyzer;
        EXPECT_EQ(analyzer.analyzeResponse(commands(c.query), commands(c.reply)), c.flags) << c.query << " / " << c.reply;
        EXPECT_EQ(notices, c.notices) << c.query << " / " << c.reply;
    }
}

TEST_F(CrAnalyzer, KeepsTheLastSalt)
{
    CrResponseAnalyzer analyzer;
    EXPECT_EQ(analyzer.getSalt(), "");
    const auto query = commands("credentials(username=u;);");

    // The escaped ';' and '=' come back unescaped. Of two salt expressions in one credentials_resp
    // the first is kept, and the unrelated x=1 is skipped.
    analyzer.analyzeResponse(query, commands("credentials_resp(x=1;salt=a\\;b\\=c;salt=second;);"));
    EXPECT_EQ(analyzer.getSalt(), "a;b=c");
    // A reply without credentials_resp leaves the stored salt as it was.
    analyzer.analyzeResponse(query, commands("get_resp(a=1;);"));
    EXPECT_EQ(analyzer.getSalt(), "a;b=c");
    // Across two credentials_resp commands in one reply, the later salt wins.
    analyzer.analyzeResponse(query, commands("credentials_resp(salt=one;);credentials_resp(salt=two;);"));
    EXPECT_EQ(analyzer.getSalt(), "two");
    // An empty salt still sets CRR_SALT and clears the stored salt.
    EXPECT_EQ(analyzer.analyzeResponse(query, commands("credentials_resp(salt=;);")), CRR_ACCEPTED | CRR_SALT);
    EXPECT_EQ(analyzer.getSalt(), "");
}

TEST_F(CrAnalyzer, PassesReaderErrorsThrough)
{
    CrResponseAnalyzer analyzer;
    const auto query = commands("credentials(username=u;);");
    EXPECT_THROW(analyzer.analyzeResponse(query, commands("credentials_resp(salt=new;);error(=x;);")),
                 kvprotocol::KvExpressionCorruptedException);
    // The salt of the credentials_resp placed before the broken error command is already stored
    // when the exception leaves, so a failed call can still change getSalt().
    EXPECT_EQ(analyzer.getSalt(), "new");
    // A command built directly from nameless text throws as soon as the analyzer reads it.
    EXPECT_THROW(analyzer.analyzeResponse(query, {Command("(a;)")}), kvprotocol::KvCommandCorruptedException);
    // An empty expression inside a query is refused with the same exception class as a broken
    // command in a reply.
    EXPECT_THROW(analyzer.analyzeQuery(commands("credentials(username=u;;);")), kvprotocol::KvCommandCorruptedException);
}

} // namespace

#include "common/helpers/Helpers.h"

#include "common/Exception.h"
#include "common/utils/Crypto.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

using common::utils::cryptoBase64Decode;
using common::utils::cryptoBase64DecodedSize;
using common::utils::cryptoBase64Encode;

std::string decode(const std::string &text)
{
    std::string out(cryptoBase64DecodedSize(text), '\0');
    out.resize(cryptoBase64Decode(text, out.data(), out.size()));
    return out;
}

TEST(Base64, EncodesRfc4648VectorsOnOneLine)
{
    // RFC 4648, section 10.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const auto &[plain, encoded] : vectors) {
        EXPECT_EQ(cryptoBase64Encode(plain.data(), plain.size()), encoded);
        EXPECT_EQ(cryptoBase64DecodedSize(encoded), plain.size()) << encoded;
        EXPECT_EQ(decode(encoded), plain) << encoded;
    }
    const std::string longText(300, 'x');
    const std::string encoded = cryptoBase64Encode(longText.data(), longText.size());
    EXPECT_EQ(encoded.size(), 400u);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(decode(encoded), longText);
}

TEST(Base64, TooSmallBufferIsRefused)
{
    char buffer[1];
    try {
        cryptoBase64Decode("Zm8=", buffer, sizeof(buffer));
        FAIL() << "no exception";
    } catch (const common::utils::CryptoException &e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("]: wrong calculated decoded data size, expected at least: 2, arrived: 1"),
                  std::string::npos)
            << text;
    }
}

TEST(Base64, DecodedSizeOfOddTexts)
{
    EXPECT_EQ(cryptoBase64DecodedSize(""), 0u);
    EXPECT_EQ(cryptoBase64DecodedSize("Z"), 0u);
    // "=" alone would come out below zero; it decodes to nothing rather than to a huge size.
    EXPECT_EQ(cryptoBase64DecodedSize("="), 0u);
    char buffer[4];
    EXPECT_THROW(cryptoBase64Decode("=", buffer, 0), common::utils::CryptoException);
}

TEST(Scrambler, StoredFormIsStable)
{
    // Profiles on disk hold this form; it must never change.
    EXPECT_EQ(common::helpers::scramblePassword("abc"), "PT4/");
    EXPECT_EQ(common::helpers::scramblePassword("ab"), "PT5c");
    EXPECT_EQ(common::helpers::scramblePassword(""), "");
    EXPECT_EQ(common::helpers::unscramblePassword(""), "");
}

TEST(Scrambler, RoundTripsAndPadsToWholeBase64Groups)
{
    const std::pair<std::size_t, std::size_t> lengths[] = {{32, 44}, {30, 40}, {64, 88}, {1, 4}};
    for (const auto &[plain, stored] : lengths) {
        std::string text;
        for (std::size_t i = 0; i < plain; ++i)
            text += "0123456789abcdef"[i % 16];
        const std::string scrambled = common::helpers::scramblePassword(text);
        EXPECT_EQ(scrambled.size(), stored) << plain;
        EXPECT_EQ(scrambled.find('='), std::string::npos);
        EXPECT_EQ(common::helpers::unscramblePassword(scrambled), text);
    }
}

TEST(Helpers, HostProcessAndThreadIds)
{
    EXPECT_FALSE(common::helpers::getHostName().empty());
    EXPECT_LE(common::helpers::getHostName().size(), 64u);
    EXPECT_GT(common::helpers::getProcessId(), 0);
    const auto mainId = common::helpers::getThreadId();
    std::uint32_t otherId = mainId;
    std::thread([&otherId] { otherId = common::helpers::getThreadId(); }).join();
    EXPECT_NE(mainId, otherId);
    EXPECT_EQ(mainId, common::helpers::getThreadId());
}

TEST(Helpers, ErrnoTextNamesNumberAndMessage)
{
    EXPECT_EQ(common::helpers::getErrnoText(ENOENT), "[2] No such file or directory");
    const std::string unknown = common::helpers::getErrnoText(123456);
    EXPECT_EQ(unknown.rfind("[123456] ", 0), 0u) << unknown;
}

} // namespace

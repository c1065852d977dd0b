// Outside text as messages carry it: cut, escaped, URLs without user information, exception
// texts without their code locations.
#include "common/Exception.h"
#include "common/helpers/OutsideText.h"
#include "common/utils/FileDownloader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using common::helpers::shownText;
using common::helpers::shownTextLength;

const std::string ellipsis = "\xE2\x80\xA6";

// Characters of a UTF-8 text (the test's own texts are valid UTF-8).
std::size_t characters(const std::string &text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

TEST(ShownText, KeepsShortTextsAndShowsWhatWouldHarmALineAsEscapes)
{
    struct Case {
        const char *name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "Connection refused", "Connection refused"},
        {"empty", "", ""},
        {"UTF-8 stays", "Wybór Języka €", "Wybór Języka €"},
        {"line breaks and tabs", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        {"a forged log line", "x\n2024-Jan-05 14:03:07.123456 (00001) E  forged",
         "x\\n2024-Jan-05 14:03:07.123456 (00001) E  forged"},
        {"terminal escape, NUL and DEL", std::string("\x1b[31mred\0\x7f", 10), "\\x1B[31mred\\x00\\x7F"},
        {"C1 control", "a\xC2\x85" "b", "a\\x85b"},
        {"bytes that are not UTF-8", "\xff\xfe" "a\xC3", "\\xFF\\xFEa\\xC3"},
        {"an overlong form and a surrogate", "\xC0\xAF\xED\xA0\x80", "\\xC0\\xAF\\xED\\xA0\\x80"},
        {"line separator and direction override", "a\xE2\x80\xA8" "b\xE2\x80\xAE" "c", "a\\u{2028}b\\u{202E}c"},
        {"exactly the bound", std::string(shownTextLength, 'v'), std::string(shownTextLength, 'v')},
        {"one more than the bound", std::string(shownTextLength + 1, 'v'),
         std::string(shownTextLength, 'v') + ellipsis},
        {"a megabyte word", std::string(1 << 20, 'v'), std::string(shownTextLength, 'v') + ellipsis},
        {"an escape is not split at the bound", std::string(shownTextLength - 2, 'v') + "\n\n",
         std::string(shownTextLength - 2, 'v') + "\\n" + ellipsis},
        {"multi-byte characters count once", std::string(300, 'x').replace(0, 0, "\xC5\x81"),
         "\xC5\x81" + std::string(shownTextLength - 1, 'x') + ellipsis},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = shownText(c.text);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(characters(shown), shownTextLength + 1);
    }
    EXPECT_EQ(shownText("abcdef", 3), "abc" + ellipsis);
}

TEST(ShownText, EveryByteSequenceGivesValidBoundedText)
{
    // Every byte value in every position of a short window, as a peer may send them.
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; second += 7) {
            const std::string text{char(first), char(second), '\xE2', '\x82'};
            const std::string shown = shownText(text, 8);
            for (const char c : shown)
                ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << first << ' ' << second;
            ASSERT_LE(characters(shown), 9u);
        }
    }
}

TEST(UserInfo, IsLeftOutOfEveryUrlInAText)
{
    using common::utils::textWithoutUserInfo;
    struct Case {
        const char *name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"no URL", "get_resp(a=1;b=2)", "get_resp(a=1;b=2)"},
        {"a URL without user info", "u=http://host:8080/p.xml", "u=http://host:8080/p.xml"},
        {"user and password", "u=http://bob:secret@host/p.xml", "u=http://host/p.xml"},
        {"several URLs in a value", "get_resp(kvmanager.kvgui.project.url=http://a:b@h1/x|https://c@h2/y;z=1)",
         "get_resp(kvmanager.kvgui.project.url=http://h1/x|https://h2/y;z=1)"},
        {"an '@' in the password", "http://bob:p@ss@host/", "http://host/"},
        {"an escaped ';' in the password", "x=http://bob:a\\;b@host/;y=1", "x=http://host/;y=1"},
        {"the value ends the authority", "x=http://host;y=me@there", "x=http://host;y=me@there"},
        {"an '@' in the path stays", "http://host/a@b", "http://host/a@b"},
        {"no scheme before ://", "://bob:pw@host", "://bob:pw@host"},
        {"at the end of the text", "http://bob:pw@", "http://"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textWithoutUserInfo(c.text), c.shown);
    }
}

TEST(UserInfo, ShownUrlsHaveNoUserInfoAndAreCut)
{
    using common::utils::shownUrl;
    EXPECT_EQ(shownUrl("http://bob:secret@host/p.xml"), "http://host/p.xml");
    EXPECT_EQ(shownUrl("http://host/p.xml"), "http://host/p.xml");
    const std::string longPassword = "http://bob:" + std::string(5000, 's') + "@host/p.xml";
    EXPECT_EQ(shownUrl(longPassword), "http://host/p.xml");
    const std::string longPath = "http://bob:pw@host/" + std::string(1 << 20, 'p');
    const std::string shown = shownUrl(longPath);
    EXPECT_EQ(shown.find("pw"), std::string::npos);
    EXPECT_EQ(shown.size(), shownTextLength + ellipsis.size());
}

TEST(Exception, TextsLoseEveryCodeLocationTheyHold)
{
    struct Case {
        const char *name;
        std::string text;
        std::string plain;
    };
    const Case cases[] = {
        {"none", "plain words", "plain words"},
        {"its own", "[common/src/a.cpp:12:void f(int)]: refused", "refused"},
        {"a template's signature", "[x.cpp:3:void f(T) [with T = int]]: refused", "refused"},
        {"one it quotes", "[k/p.cpp:69:kvbase::VariableInfo P::parse() const]: caught error: [k/v.cpp:73:f()]: bad",
         "caught error: bad"},
        {"brackets that are no location", "[no location] and [a b:1:f]: x", "[no location] and [a b:1:f]: x"},
        {"a file without a line", "[a.cpp:f]: x", "[a.cpp:f]: x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(common::withoutLocations(c.text), c.plain);
    }
    // A reason given by the thrower wins, for every exception of the family.
    try {
        COMMON_THROW_BECAUSE(common::utils::FileDownloadException, "Timeout was reached", "url: http://h/ 123 bytes");
    } catch (const std::exception &e) {
        EXPECT_EQ(common::failureReason(e), "Timeout was reached");
    }
}

} // namespace

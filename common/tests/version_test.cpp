#include "common/Version.h"

#include "common/helpers/ProgressDetector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

struct ParseCase {
    const char *text;
    unsigned parts[4];
};

TEST(Version, ParsesUpToFourParts)
{
    const ParseCase cases[] = {
        {"1.2", {1, 2, 0, 0}},         {"5", {5, 0, 0, 0}},         {"1.2.3.4.5", {1, 2, 3, 4}},
        {"1.2.x.4", {1, 2, 0, 0}},     {"1..2", {1, 0, 0, 0}},      {" 7.1", {7, 1, 0, 0}},
        {"4294967295.0", {4294967295u, 0, 0, 0}}, {"-1", {4294967295u, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const common::Version v(c.text);
        EXPECT_EQ(v.first, c.parts[0]) << c.text;
        EXPECT_EQ(v.second, c.parts[1]) << c.text;
        EXPECT_EQ(v.third, c.parts[2]) << c.text;
        EXPECT_EQ(v.fourth, c.parts[3]) << c.text;
    }
}

TEST(Version, TextWithoutLeadingNumberThrows)
{
    for (const char *text : {"v1.2", ""}) {
        try {
            common::Version v(text);
            FAIL() << "no exception for '" << text << "'";
        } catch (const common::VersionException &e) {
            const std::string what = e.what();
            const std::string tail = std::string("]: Not supported version format: ") + text;
            EXPECT_EQ(what.substr(what.size() - tail.size()), tail);
        }
        EXPECT_FALSE(common::Version::isValid(text));
    }
}

TEST(Version, OrdersPartByPart)
{
    using common::Version;
    EXPECT_LT(Version("1.9.0.0"), Version("1.10.0.0"));
    EXPECT_LT(Version("1.99.99.99"), Version("2.0.0.0"));
    EXPECT_LT(Version("1.2.3.4"), Version("1.2.3.5"));
    EXPECT_FALSE(Version("1.2.0.0") < Version("1.2"));
    EXPECT_FALSE(Version("1.2") < Version("1.2.0.0"));
    EXPECT_FALSE(Version("2") < Version("1.99"));
}

TEST(ProgressDetector, ChangedValuesAlwaysProgress)
{
    common::helpers::ProgressDetector<long long> detector(10, 0);
    EXPECT_FALSE(detector.isProgress(10)); // limit 0: an unchanged value has stalled at once
    EXPECT_TRUE(detector.isProgress(11));
    EXPECT_TRUE(detector.isProgress(5)); // a smaller value is a change too
    EXPECT_FALSE(detector.isProgress(5));
}

TEST(ProgressDetector, UnchangedValueStallsAfterTheLimit)
{
    using namespace std::chrono_literals;
    common::helpers::ProgressDetector<long long> detector(0, 60);
    EXPECT_TRUE(detector.isProgress(0));
    std::this_thread::sleep_for(80ms);
    EXPECT_FALSE(detector.isProgress(0));
    EXPECT_TRUE(detector.isProgress(1)); // a change restarts the stall clock
    EXPECT_TRUE(detector.isProgress(1));
}

} // namespace

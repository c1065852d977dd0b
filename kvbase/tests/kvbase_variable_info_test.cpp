/*
 * Tests VariableInfo. The constructor must store each argument in its member, with values passed
 * as min, max, default. The tests also pin which checks refuse a description and which one decides
 * when several fail. Finally, the error text must name the full constructor signature. The checks
 * run as a parameterized suite over Check rows.
 */
#include "KvbaseErrorCheck.h"
#include "kvbase/VariableInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {

using kvbase::OptionalVariantValue;
using kvbase::Variant;
using kvbase::VariableInfo;
using namespace kvbase::testing;
constexpr const char *infoFile = "kvbase/src/VariableInfo.cpp";

TEST(KvbaseVariableInfo, ValuesArePassedMinMaxDefaultAndStoredByMeaning)
{
    // 0x3004 has neither of the two low bits set, so it does not trigger the parameter rules; the
    // test shows the flags are stored unchanged.
    const VariableInfo info("boiler.temp", kvbase::T_INT, true, false, false, true,
                            Variant(10), Variant(90), Variant(55), "heating", true, 0x3004u);
    ASSERT_TRUE(info.minValue && info.maxValue && info.defaultValue);
    EXPECT_EQ(boost::get<int>(*info.minValue), 10);
    EXPECT_EQ(boost::get<int>(*info.maxValue), 90);
    EXPECT_EQ(boost::get<int>(*info.defaultValue), 55);

    EXPECT_EQ(info.name, "boiler.temp");
    EXPECT_EQ(info.type, kvbase::T_INT);
    EXPECT_TRUE(info.readable);
    EXPECT_FALSE(info.writable);
    EXPECT_FALSE(info.externalReadable);
    EXPECT_TRUE(info.externalWritable);
    EXPECT_EQ(info.group, "heating");
    EXPECT_TRUE(info.extraFlag);
    EXPECT_EQ(info.flags, 0x3004u);

    // Only the minimum given: it lands in minValue alone.
    const VariableInfo onlyMin("v", kvbase::T_STRING, false, true, true, false,
                               Variant(std::string("a")), boost::none, boost::none, "", false, 0);
    EXPECT_TRUE(onlyMin.minValue);
    EXPECT_FALSE(onlyMin.maxValue);
    EXPECT_FALSE(onlyMin.defaultValue);
    EXPECT_FALSE(onlyMin.readable);
    EXPECT_TRUE(onlyMin.writable);
    EXPECT_TRUE(onlyMin.externalReadable);
    EXPECT_FALSE(onlyMin.externalWritable);
}

// One constructor call: the type, the optional min, max and default, the two external flags and
// the flags word. It also holds the expected error class, message and file.
struct Check {
    const char *what;
    kvbase::Type type;
    OptionalVariantValue min, max, def;
    bool externalReadable, externalWritable;
    kvbase::VariableInfoFlags flags;
    const std::type_info *error;  // nullptr: the description is accepted
    std::string message;
    const char *file = infoFile;  // where the error is thrown
};

// Lets gtest print a row by its description.
void PrintTo(const Check &c, std::ostream *os)
{
    *os << c.what;
}

class KvbaseVariableInfoChecks : public ::testing::TestWithParam<Check> {};

TEST_P(KvbaseVariableInfoChecks, FirstFailingCheckDecides)
{
    const auto &c = GetParam();
    // Constructs and discards the description; only whether and what it throws matters.
    const auto make = [&] {
        VariableInfo info("v", c.type, true, true, c.externalReadable, c.externalWritable, c.min,
                          c.max, c.def, "g", false, c.flags);
    };
    // A null error means the call must not throw; otherwise the exact class, the file and the
    // message ending are checked.
    if (!c.error)
        EXPECT_NO_THROW(make());
    else
        EXPECT_TRUE(throwsKvbaseError(make, *c.error, c.file, c.message));
}

const std::type_info &badType = typeid(kvbase::BadTypeException);
const std::type_info &argument = typeid(kvbase::ArgumentException);
const std::string discrepancy = "Variable Variant type discrepancy, required type is ";
const Variant text(std::string("s"));

// Kinds in the messages are which() indices: 0 int, 1 unsigned int, 2 long long, 3 unsigned long
// long, 4 string, 5 Alert. The rows pin the order of checks. For T_UNKNOWN the default is named
// before min and min before max, and its early return skips the flag rules even with flags 3.
// Otherwise the default is checked before min, and the type check comes before the flag rules.
// Externally readable is refused before not writable. Flags 0xFFFFFFFF count as a parameter and 4
// does not. Type 9 fails in getVariantFromString.
INSTANTIATE_TEST_SUITE_P(
    Cases, KvbaseVariableInfoChecks,
    ::testing::Values(
        Check{"neutral", kvbase::T_UNKNOWN, {}, {}, {}, true, true, 0, nullptr, ""},
        Check{"uinthex default uint", kvbase::T_UINTHEX, {}, {}, Variant(1u), false, true, 0,
              nullptr, ""},
        Check{"all three of the type", kvbase::T_ULONGLONGHEX, Variant(0ull), Variant(9ull),
              Variant(5ull), false, true, 0, nullptr, ""},
        Check{"alert default", kvbase::T_ALERT, {}, {}, Variant(kvbase::types::Alert()), true,
              true, 0, nullptr, ""},
        Check{"uinthex default int", kvbase::T_UINTHEX, {}, {}, Variant(1), false, true, 0,
              &badType, discrepancy + "1, but default value is initialized to 0"},
        Check{"string min int", kvbase::T_STRING, Variant(1), {}, text, false, true, 0, &badType,
              discrepancy + "4, but min value is initialized to 0"},
        Check{"int max longlong", kvbase::T_INT, Variant(0), Variant(2ll), Variant(1), false,
              true, 0, &badType, discrepancy + "0, but max value is initialized to 2"},
        Check{"longlong max alert", kvbase::T_LONGLONG, {}, Variant(kvbase::types::Alert()), {},
              false, true, 0, &badType, discrepancy + "2, but max value is initialized to 5"},
        Check{"default before min", kvbase::T_ULONGLONG, Variant(1), {}, text, false, true, 0,
              &badType, discrepancy + "3, but default value is initialized to 4"},
        Check{"type before parameter rule", kvbase::T_INT, {}, {}, text, true, false, 1,
              &badType, discrepancy + "0, but default value is initialized to 4"},
        Check{"unknown max", kvbase::T_UNKNOWN, {}, Variant(1), {}, true, true, 0, &badType,
              "Initialized max value for type T_UNKNOWN"},
        Check{"unknown min and max", kvbase::T_UNKNOWN, Variant(1), Variant(1), {}, true, true,
              0, &badType, "Initialized min value for type T_UNKNOWN"},
        Check{"unknown all", kvbase::T_UNKNOWN, Variant(1), Variant(1), Variant(1), true, true,
              0, &badType, "Initialized default value for type T_UNKNOWN"},
        Check{"unknown skips parameter rules", kvbase::T_UNKNOWN, {}, {}, {}, true, false, 3,
              nullptr, ""},
        Check{"parameter not writable", kvbase::T_INT, {}, {}, {}, false, false, 2, &argument,
              "parameter variable must be external writable"},
        Check{"parameter readable first", kvbase::T_INT, {}, {}, {}, true, true, 1, &argument,
              "parameter variable can not be external readable"},
        Check{"parameter readable and not writable", kvbase::T_STRING, {}, {}, {}, true, false,
              3, &argument, "parameter variable can not be external readable"},
        Check{"parameter as it must be", kvbase::T_STRING, {}, {}, text, false, true, 0xFFFFFFFFu,
              nullptr, ""},
        Check{"bit 2 is no parameter", kvbase::T_INT, {}, {}, {}, true, false, 4, nullptr, ""},
        Check{"type beyond unknown", static_cast<kvbase::Type>(9), {}, {}, {}, true, true, 0,
              &typeid(kvbase::TypeNotFoundException),
              "string to kvbase::Variant conversion problem. unknown type: 9",
              "kvbase/src/Variant.cpp"}),
    [](const ::testing::TestParamInfo<Check> &info) {
        // Parameter names must be identifiers, so every character that is not a letter or digit
        // becomes '_'.
        std::string name = info.param.what;
        for (auto &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Flags 1 with externally readable set throw from the constructor itself. So __PRETTY_FUNCTION__
// gives its full signature, with the alias names OptionalVariantValue and VariableInfoFlags as the
// pattern expects.
TEST(KvbaseVariableInfo, TextNamesTheConstructor)
{
    const auto construct = [] {
        VariableInfo("v", kvbase::T_INT, true, true, true, true, boost::none, boost::none,
                     boost::none, "", false, 1);
    };
    EXPECT_TRUE(textMatches(kvbaseErrorText(construct),
        R"(\[[0-9]+\]: kvbase/src/VariableInfo\.cpp )"
        R"(kvbase::VariableInfo::VariableInfo\(const std::string&, kvbase::Type, bool, bool, bool, bool, )"
        R"(const kvbase::OptionalVariantValue&, const kvbase::OptionalVariantValue&, )"
        R"(const kvbase::OptionalVariantValue&, const std::string&, bool, kvbase::VariableInfoFlags\) )"
        R"(parameter variable can not be external readable)"));
}

} // namespace

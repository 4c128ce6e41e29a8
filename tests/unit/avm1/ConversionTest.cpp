// Value conversions follow the movie's version: SWF 7 differs from SWF 6 and
// earlier for undefined, null and the truth of strings; SWF 4 reads
// non-numeric strings as 0.
#include <cmath>
#include <limits>

#include "Avm1Fixture.h"
#include "player/engine/avm1/CaseMapping.h"

namespace kestrun::avm1::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ConversionCase {
  int version;
  Value value;
  const char* asString;  // nullptr: not checked
  double asNumber;
  bool asBoolean;
};

class ConversionTable : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTable, StringNumberBoolean) {
  const ConversionCase& c = GetParam();
  FakeHost host;
  Vm vm(c.version, host);
  if (c.asString) EXPECT_EQ(vm.ToString(c.value), c.asString);
  double n = vm.ToNumber(c.value);
  if (std::isnan(c.asNumber)) EXPECT_TRUE(std::isnan(n)) << n;
  else EXPECT_DOUBLE_EQ(n, c.asNumber);
  EXPECT_EQ(vm.ToBoolean(c.value), c.asBoolean);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ConversionTable,
    ::testing::Values(ConversionCase{6, Value(), "", 0, false}, ConversionCase{7, Value(), "undefined", kNaN, false},
                      ConversionCase{6, Value::Null(), "null", 0, false}, ConversionCase{7, Value::Null(), "null", kNaN, false},
                      ConversionCase{6, Value("true"), "true", kNaN, false}, ConversionCase{7, Value("true"), "true", kNaN, true},
                      ConversionCase{6, Value("0"), "0", 0, false}, ConversionCase{7, Value("0"), "0", 0, true},
                      ConversionCase{6, Value(""), "", kNaN, false}, ConversionCase{7, Value(""), "", kNaN, false},
                      ConversionCase{6, Value(" 12"), nullptr, 12, true}, ConversionCase{6, Value("0x1A"), nullptr, 26, true},
                      ConversionCase{6, Value("12abc"), nullptr, kNaN, false}, ConversionCase{6, Value("1e3"), nullptr, 1000, true},
                      ConversionCase{4, Value("abc"), nullptr, 0, false}, ConversionCase{5, Value("abc"), nullptr, kNaN, false},
                      ConversionCase{6, Value(true), "true", 1, true}, ConversionCase{6, Value(false), "false", 0, false},
                      ConversionCase{6, Value(0.1 + 0.2), "0.3", 0.1 + 0.2, true},
                      ConversionCase{6, Value(1e21), "1e+21", 1e21, true},
                      ConversionCase{6, Value(1.5e-7), "1.5e-7", 1.5e-7, true},
                      ConversionCase{6, Value(-0.0), "0", 0, false},
                      ConversionCase{6, Value(123456789012345678901.0), "1.23456789012346e+20", 123456789012345678901.0, true},
                      ConversionCase{6, Value(2147483648.0), "2147483648", 2147483648.0, true},
                      ConversionCase{6, Value(kNaN), "NaN", kNaN, false},
                      ConversionCase{5, Value("012"), nullptr, 12, true}, ConversionCase{6, Value("012"), nullptr, 10, true},
                      ConversionCase{6, Value("-012"), nullptr, -10, true}, ConversionCase{6, Value("08"), nullptr, 8, true},
                      ConversionCase{6, Value(" 12 "), nullptr, kNaN, false}, ConversionCase{6, Value("Infinity"), nullptr, kNaN, false},
                      ConversionCase{6, Value("-0x1A"), nullptr, kNaN, false}, ConversionCase{5, Value("0x1A"), nullptr, kNaN, false},
                      ConversionCase{6, Value("1e"), nullptr, 1, true}, ConversionCase{6, Value("\n5"), nullptr, 5, true},
                      ConversionCase{6, Value(1e15), "1e+15", 1e15, true},
                      ConversionCase{6, Value(999999999999999.0), "999999999999999", 999999999999999.0, true},
                      ConversionCase{6, Value(123456789012345.6), "123456789012346", 123456789012345.6, true},
                      ConversionCase{6, Value(1e-5), "0.00001", 1e-5, true},
                      ConversionCase{6, Value(1e-6), "1e-6", 1e-6, true},
                      ConversionCase{6, Value(std::numeric_limits<double>::max()), "1.79769313486231e+308",
                                     std::numeric_limits<double>::max(), true},
                      ConversionCase{6, Value(-std::numeric_limits<double>::infinity()), "-Infinity",
                                     -std::numeric_limits<double>::infinity(), true}));

TEST(Conversions, ObjectsConvertThroughValueOfAndToString) {
  FakeHost host;
  Vm vm(6, host);
  Object* o = vm.NewObject();
  EXPECT_EQ(vm.ToString(Value(o)), "[object Object]");
  EXPECT_TRUE(vm.ToBoolean(Value(o)));
  Object* a = vm.NewArray({Value(1), Value("x"), Value()});
  EXPECT_EQ(vm.ToString(Value(a)), "1,x,");
  EXPECT_EQ(vm.ToString(Value(vm.ClipObject(host.root.Add("clip")))), "_level0.clip");
  // To a number through valueOf alone: an array is not its text.
  EXPECT_TRUE(std::isnan(vm.ToNumber(Value(vm.NewArray({Value(5)})))));
  EXPECT_TRUE(std::isnan(vm.ToNumber(Value(o))));
}

TEST(Conversions, Int32WrapsLikeEcma) {
  EXPECT_EQ(ToInt32(4294967296.0 + 5), 5);
  EXPECT_EQ(ToInt32(2147483648.0), -2147483647 - 1);
  EXPECT_EQ(ToInt32(-1.9), -1);
  EXPECT_EQ(ToInt32(kNaN), 0);
  EXPECT_EQ(ToUint32(-1), 4294967295u);
  EXPECT_EQ(ClampToInt(1e300), 2147483647);
}

struct ParseCase {
  const char* text;
  int radix;  // 0: none given
  double expected;
};

TEST(Conversions, ParseIntAndParseFloat) {
  const ParseCase ints[] = {{"0x1F", 0, 31}, {"12px", 0, 12}, {"  -42", 0, -42}, {"z", 36, 35}, {"ff", 16, 255},
                            {"010", 0, 8},   {"abc", 0, kNaN}, {"", 0, kNaN},    {"101", 2, 5},
                            {"019", 0, 19},  {"-012", 0, -10}, {"-0x1F", 0, kNaN}, {"+0x1F", 0, kNaN},
                            {"0xff", 16, 255}, {"10", 1, kNaN}, {"10", 37, kNaN}};
  for (const ParseCase& c : ints) {
    double v = ParseInt(c.text, c.radix, c.radix != 0);
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(v)) << c.text;
    else EXPECT_EQ(v, c.expected) << c.text;
  }
  EXPECT_TRUE(std::isnan(ParseInt("12", 0, true))) << "a radix given must be 2..36";
  EXPECT_EQ(ParseFloat("3.5e2x"), 350);
  EXPECT_EQ(ParseFloat(" .5"), 0.5);
  EXPECT_TRUE(std::isnan(ParseFloat("x1")));
}

TEST(Conversions, LetterCaseBeyondAscii) {
  struct CaseCase {
    std::uint32_t lower, upper;
  };
  const CaseCase pairs[] = {{'a', 'A'},     {0xE9, 0xC9},   {0xFF, 0x178},  {0x101, 0x100}, {0x13A, 0x139},
                            {0x17E, 0x17D}, {0x3B1, 0x391}, {0x3AC, 0x386}, {0x3CE, 0x38F}, {0x436, 0x416},
                            {0x451, 0x401}};
  for (const CaseCase& c : pairs) {
    EXPECT_EQ(UpperCaseOf(c.lower), c.upper) << std::hex << c.lower;
    EXPECT_EQ(LowerCaseOf(c.upper), c.lower) << std::hex << c.upper;
  }
  for (std::uint32_t same : {std::uint32_t(0xDF), std::uint32_t(0xF7), std::uint32_t(0xD7), std::uint32_t('1'), std::uint32_t(0x65E5)}) {
    EXPECT_EQ(UpperCaseOf(same), same) << std::hex << same;
    EXPECT_EQ(LowerCaseOf(same), same) << std::hex << same;
  }
  EXPECT_EQ(UpperCaseOf(0x3C2), 0x3A3u) << "final sigma";
}

TEST(Conversions, NumberToStringRadix) {
  EXPECT_EQ(NumberToStringRadix(255, 16), "ff");
  EXPECT_EQ(NumberToStringRadix(-5, 2), "-101");
  EXPECT_EQ(NumberToStringRadix(10, 10), "10");
}

}  // namespace
}  // namespace kestrun::avm1::test

// Value conversions follow the movie's version: SWF 7 differs from SWF 6 and
// earlier for undefined, null and the truth of strings; SWF 4 reads
// non-numeric strings as 0.
#include <cmath>
#include <limits>

#include "Avm1Fixture.h"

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
                            {"010", 0, 8},   {"abc", 0, kNaN}, {"", 0, kNaN},    {"101", 2, 5}};
  for (const ParseCase& c : ints) {
    double v = ParseInt(c.text, c.radix, c.radix != 0);
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(v)) << c.text;
    else EXPECT_EQ(v, c.expected) << c.text;
  }
  EXPECT_EQ(ParseFloat("3.5e2x"), 350);
  EXPECT_EQ(ParseFloat(" .5"), 0.5);
  EXPECT_TRUE(std::isnan(ParseFloat("x1")));
}

TEST(Conversions, NumberToStringRadix) {
  EXPECT_EQ(NumberToStringRadix(255, 16), "ff");
  EXPECT_EQ(NumberToStringRadix(-5, 2), "-101");
  EXPECT_EQ(NumberToStringRadix(10, 10), "10");
}

}  // namespace
}  // namespace kestrun::avm1::test

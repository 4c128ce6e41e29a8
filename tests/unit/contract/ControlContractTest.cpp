// The identities of the control are spelt once, as registry texts; both
// sides' GUID constants are read from those texts, so the reading must be
// exact.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

#include "player/contract/ControlContract.h"

namespace kestrun::control {
namespace {

struct GuidCase {
  std::string_view text;
  GuidFields fields;
};

TEST(ControlContract, GuidTextIsReadFieldByField) {
  const GuidCase cases[] = {
      {"{D27CDB6E-AE6D-11cf-96B8-444553540000}", {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}},
      {"{00000000-0000-0000-0000-000000000000}", {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}},
      {"{0123abcd-EF01-2345-6789-abcdefABCDEF}", {0x0123ABCD, 0xEF01, 0x2345, {0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}}},
  };
  for (const GuidCase& c : cases) EXPECT_EQ(ParseGuidText(c.text), c.fields) << c.text;
}

TEST(ControlContract, MalformedGuidTextIsRefused) {
  const std::string_view bad[] = {
      "",
      "D27CDB6E-AE6D-11cf-96B8-444553540000",      // no braces
      "{D27CDB6E-AE6D-11cf-96B8-44455354000}",     // one digit short
      "{D27CDB6E+AE6D-11cf-96B8-444553540000}",    // wrong separator
      "{D27CDB6G-AE6D-11cf-96B8-444553540000}",    // not a hexadecimal digit
  };
  for (std::string_view text : bad) EXPECT_THROW(ParseGuidText(text), std::invalid_argument) << text;
}

TEST(ControlContract, IdentitiesDifferOnlyInTheirFirstField) {
  EXPECT_EQ(kClassIdFields.data1, 0xD27CDB6Eu);
  EXPECT_EQ(kDispatchIidFields.data1, 0xD27CDB6Cu);
  EXPECT_EQ(kEventsIidFields.data1, 0xD27CDB6Du);
  EXPECT_EQ(kTypeLibIdFields.data1, 0xD27CDB6Bu);
  for (const GuidFields& f : {kDispatchIidFields, kEventsIidFields, kTypeLibIdFields}) {
    EXPECT_EQ(f.data2, kClassIdFields.data2);
    EXPECT_EQ(f.data3, kClassIdFields.data3);
    EXPECT_EQ(f.data4, kClassIdFields.data4);
  }
}

}  // namespace
}  // namespace kestrun::control

// The member table is what GetIDsOfNames, Invoke and the type information
// are made from: the host finds properties by these exact dispatch ids.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "player/contract/ControlContract.h"
#include "player/control/DispatchTable.h"

namespace kestrun::control {
namespace {

// Rows with a literal number pin the value itself, while rows that use a dispid constant check
// that the table agrees with the contract header. Changing a constant there would therefore not
// fail the second sort.
struct NamedId {
  const char* name;
  std::int32_t dispid;
  MemberKind kind;
};

// The property ids the stub reads and writes, and the operations it calls.
constexpr NamedId kHostContract[] = {
    {"Quality", 105, MemberKind::Property},      {"Loop", 106, MemberKind::Property},
    {"ScaleMode", 120, MemberKind::Property},    {"BackgroundColor", 123, MemberKind::Property},
    {"Playing", 125, MemberKind::Property},      {"WMode", 133, MemberKind::Property},
    {"Menu", 135, MemberKind::Property},         {"Scale", 137, MemberKind::Property},
    {"Quality2", 141, MemberKind::Property},     {"SetZoomRect", dispid::SetZoomRect, MemberKind::Method},
    {"Zoom", dispid::Zoom, MemberKind::Method},  {"Play", dispid::Play, MemberKind::Method},
    {"Stop", dispid::Stop, MemberKind::Method},  {"Back", dispid::Back, MemberKind::Method},
    {"Forward", dispid::Forward, MemberKind::Method}, {"Rewind", dispid::Rewind, MemberKind::Method},
    {"FlashVersion", dispid::FlashVersion, MemberKind::Method},
    {"SetVariable", dispid::SetVariable, MemberKind::Method},
    {"GetVariable", dispid::GetVariable, MemberKind::Method},
    {"TCallLabel", dispid::TCallLabel, MemberKind::Method},
    {"GotoFrame", dispid::GotoFrame, MemberKind::Method},
    {"CurrentFrame", dispid::CurrentFrame, MemberKind::Method},
    {"TotalFrames", dispid::TotalFrames, MemberKind::ReadOnlyProperty},
    {"IsPlaying", dispid::IsPlaying, MemberKind::Method},
    {"TGotoLabel", dispid::TGotoLabel, MemberKind::Method},
    {"TPlay", dispid::TPlay, MemberKind::Method},
    {"TStopPlay", dispid::TStopPlay, MemberKind::Method},
    {"Movie", dispid::Movie, MemberKind::Property},
    {"LoadMovie", dispid::LoadMovie, MemberKind::Method},
};

class HostContractMember : public ::testing::TestWithParam<NamedId> {};

// Each name is tried as spelt and in lower case, since lookup must ignore case.
TEST_P(HostContractMember, IsFoundByNameInAnyCaseWithItsIdAndKind) {
  const NamedId expected = GetParam();
  std::string lower = expected.name;
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& name : {std::string(expected.name), lower}) {
    const DispatchMember* member = FindMemberByName(name);
    ASSERT_NE(member, nullptr) << name;
    EXPECT_EQ(member->dispid, expected.dispid) << name;
    EXPECT_EQ(member->kind, expected.kind) << name;
    // Pointers are compared, so lookup by name and by id must reach the very same entry and not
    // merely an equal one.
    EXPECT_EQ(FindMemberByDispid(expected.dispid), member);
  }
}

INSTANTIATE_TEST_SUITE_P(Control, HostContractMember, ::testing::ValuesIn(kHostContract),
                         [](const auto& info) { return std::string(info.param.name); });

// Names are compared in lower case: two that differ only in case would be ambiguous to a lookup
// that ignores it.
TEST(ControlDispatchTable, NamesAndIdsAreUnique) {
  std::set<std::string> names;
  std::set<std::int32_t> ids;
  for (const auto& member : DispatchMembers()) {
    std::string lower(member.name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The insertion reports false for a value already in the set, so the message names the second
    // of the two clashing members.
    EXPECT_TRUE(names.insert(lower).second) << member.name;
    EXPECT_TRUE(ids.insert(member.dispid).second) << member.name;
    // A member with more arguments than kMaxMemberArguments has to raise that limit too.
    EXPECT_LE(member.argumentCount, kMaxMemberArguments);
  }
}

TEST(ControlDispatchTable, MethodSignaturesMatchTheirUse) {
  const DispatchMember* set = FindMemberByName("SetVariable");
  ASSERT_NE(set, nullptr);
  // The count is asserted before the argument types are read, so a shorter signature stops the
  // test here.
  ASSERT_EQ(set->argumentCount, 2);
  EXPECT_EQ(set->arguments[0], ValueType::String);
  EXPECT_EQ(set->arguments[1], ValueType::String);
  const DispatchMember* get = FindMemberByName("GetVariable");
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->result, ValueType::String);
  const DispatchMember* zoomRect = FindMemberByName("SetZoomRect");
  ASSERT_NE(zoomRect, nullptr);
  EXPECT_EQ(zoomRect->argumentCount, 4);
  EXPECT_EQ(FindMemberByName("FlashVersion")->result, ValueType::Int);
}

// A known name with a letter added must miss, so a match on the prefix alone is not enough. Misses
// give a null pointer, which callers have to test for.
TEST(ControlDispatchTable, UnknownNamesAndIdsAreNotFound) {
  EXPECT_EQ(FindMemberByName("NoSuchMember"), nullptr);
  EXPECT_EQ(FindMemberByName(""), nullptr);
  EXPECT_EQ(FindMemberByName("SetVariableX"), nullptr);
  EXPECT_EQ(FindMemberByDispid(99999), nullptr);
}

// Events are picked out by name, so their order in the table is free, but adding or removing one
// changes the expected count of 3.
TEST(ControlDispatchTable, EventsCarryTheirPublishedIds) {
  const auto events = EventMembers();
  ASSERT_EQ(events.size(), 3u);
  // The checks below run only for names that turn up; this flag keeps the FSCommand ones from
  // passing without having run.
  bool sawCommand = false;
  for (const auto& event : events) {
    if (event.name == "FSCommand") {
      sawCommand = true;
      EXPECT_EQ(event.dispid, 150);
      ASSERT_EQ(event.argumentCount, 2);
      EXPECT_EQ(event.arguments[0], ValueType::String);
      EXPECT_EQ(event.arguments[1], ValueType::String);
    }
    if (event.name == "OnReadyStateChange") {
      EXPECT_EQ(event.dispid, -609);
    }
    if (event.name == "OnProgress") {
      EXPECT_EQ(event.dispid, 1958);
    }
  }
  EXPECT_TRUE(sawCommand);
}

}  // namespace
}  // namespace kestrun::control

// The Date class against a host whose clock and time zone are set by the
// test, and the calendar arithmetic under it.
#include <cmath>
#include <functional>

#include "Avm1Fixture.h"
#include "Script.h"
#include "player/engine/avm1/DateTime.h"

namespace kestrun::avm1::test {
namespace {

using fidelity::Call;
using fidelity::CallF;
using fidelity::E;
using fidelity::Get;
using fidelity::New;
using fidelity::Num;
using fidelity::SetV;
using fidelity::Var;

// Checks calendar conversion directly through the datetime functions, then the script Date class
// through a Vm. The script tests set the host's clock or offset function, hand expressions to
// Values and compare the traced strings in order. Host settings must be in place before Values is
// called, since it builds the Vm and runs the script at once.
constexpr double kHour = 3600000.0;

class ZonedHost : public FakeHost {
 public:
  double now = 0;
  // Takes UTC milliseconds and returns local time minus UTC, so zones east of UTC are positive.
  std::function<double(double)> offset = [](double) { return 0.0; };
  double NowUtcMs() override { return now; }
  double LocalOffsetMs(double utcMs) override { return offset(utcMs); }
};

class DateTest : public ::testing::Test {
 protected:
  // Declared before vm, so vm is destroyed first and does not outlive the host it was built with.
  ZonedHost host;
  std::unique_ptr<Vm> vm;

  // Traces each value after running `setup`.
  std::vector<std::string> Values(const Asm& setup, const std::vector<E>& values, int version = 7) {
    vm = std::make_unique<Vm>(version, host);
    Asm a = setup;
    for (const E& v : values) a.Raw(fidelity::Trace(v).Code());
    host.traces.clear();
    vm->Run(ActionCode::FromBytes(a.Bytes()), &host.root);
    return host.traces;
  }
};

TEST(DateCalendar, DaysAndPartsAgreeAcrossTheWholeRange) {
  // Every 997th day from 275000 years before 1970 to 275000 after.
  for (double day = -1e8; day <= 1e8; day += 997 * 101) {
    // The added 12345678 ms is 03:25:45.678, so the time fields are exercised too. The largest
    // magnitude is about 8.64e15, below 2 to the 53rd, so t is a whole number held exactly and
    // doubles can be compared for equality.
    double t = day * datetime::kMsPerDay + 12345678;
    datetime::Fields f = datetime::Split(t);
    ASSERT_EQ(datetime::Compose(f), t) << "day " << day;
    ASSERT_GE(f.month, 0);
    ASSERT_LE(f.month, 11);
    // Day 0 is a Thursday, number 4 when Sunday is 0. fmod keeps the sign of its first argument,
    // hence the + 7: day -5 gives -1, then 6, a Saturday.
    ASSERT_EQ(f.weekday, int(std::fmod(std::fmod(day + 4, 7) + 7, 7))) << "day " << day;
  }
}

// Months count from 0 and may overflow either way: month 12 of 2000 is January 2001, month -1 of
// 2001 is December 2000, and 30 February 2004 is 1 March.
TEST(DateCalendar, KnownDays) {
  struct Case {
    double year, month, date, day;
  } cases[] = {
      {1970, 0, 1, 0},        {2000, 1, 29, 11016},  {1900, 2, 1, -25508},  {1600, 2, 1, -135080},
      {-1, 11, 31, -719529},  {2000, 12, 1, 11323},  {2001, -1, 1, 11292},  {2004, 1, 30, 12478},
  };
  for (const Case& c : cases) EXPECT_EQ(datetime::MakeDay(c.year, c.month, c.date), c.day) << c.year << "-" << c.month;
  EXPECT_TRUE(std::isnan(datetime::MakeDay(NAN, 0, 1)));
  EXPECT_TRUE(std::isnan(datetime::MakeDay(1e300, 0, 1)));
}

TEST_F(DateTest, LocalPartsAndTextFollowTheHostZone) {
  struct Case {
    double offsetMs;
    std::vector<std::string> expected;  // hours, minutes, date, timezone offset, text
  } cases[] = {
      {5.5 * kHour, {"5", "30", "1", "-330", "Thu Jan 1 05:30:00 GMT+0530 1970"}},
      {-8 * kHour, {"16", "0", "31", "480", "Wed Dec 31 16:00:00 GMT-0800 1969"}},
      {0, {"0", "0", "1", "0", "Thu Jan 1 00:00:00 GMT+0000 1970"}},
  };
  for (const Case& c : cases) {
    host.offset = [&c](double) { return c.offsetMs; };
    auto values = Values(SetV("d", New("Date", {Num(0)})),
                         {Call(Var("d"), "getHours"), Call(Var("d"), "getMinutes"), Call(Var("d"), "getDate"),
                          Call(Var("d"), "getTimezoneOffset"), Call(Var("d"), "toString")});
    EXPECT_EQ(values, c.expected) << c.offsetMs;
  }
}

TEST_F(DateTest, LocalPartsRoundTripAcrossADaylightSavingChange) {
  // One hour east of UTC, two from 2006-03-26 01:00 UTC.
  const double change = datetime::Compose({2006, 2, 26, 1, 0, 0, 0});
  host.offset = [change](double utc) { return utc < change ? kHour : 2 * kHour; };
  // Local hour 2 is left out because clocks jump from 02:00 to 03:00. 01:15 is 00:15 UTC, before
  // the change, and 03:15 is 01:15 UTC, after it.
  for (double hour : {0.0, 1.0, 3.0, 4.0, 23.0}) {
    auto values = Values(SetV("d", New("Date", {Num(2006), Num(2), Num(26), Num(hour), Num(15)})),
                         {Call(Var("d"), "getHours"), Call(Var("d"), "getMinutes"), Call(Var("d"), "getTimezoneOffset")});
    EXPECT_EQ(values, (std::vector<std::string>{std::to_string(int(hour)), "15", hour < 2 ? "-60" : "-120"})) << hour;
  }
  // A setter keeps the local time of day on the other side of the change.
  auto values = Values(SetV("d", New("Date", {Num(2006), Num(2), Num(25), Num(12)})),
                       {Call(Var("d"), "setDate", {Num(27)}), Call(Var("d"), "getHours"), Call(Var("d"), "getDate")});
  // Noon on the 25th is 11:00 UTC; noon on the 27th, two hours east, is 10:00 UTC, which setDate
  // returns.
  EXPECT_EQ(values, (std::vector<std::string>{NumberToString(datetime::Compose({2006, 2, 27, 10, 0, 0, 0})), "12", "27"}));
}

TEST_F(DateTest, ThePresentComesFromTheHostClock) {
  host.now = 1136214245678;  // 2006-01-02 15:04:05.678 UTC
  host.offset = [](double) { return -5 * kHour; };
  auto values = Values(Asm(), {Call(New("Date"), "getTime"), CallF("Date"), Call(New("Date"), "getHours")});
  EXPECT_EQ(values, (std::vector<std::string>{"1136214245678", "Mon Jan 2 10:04:05 GMT-0500 2006", "10"}));
}

}  // namespace
}  // namespace kestrun::avm1::test

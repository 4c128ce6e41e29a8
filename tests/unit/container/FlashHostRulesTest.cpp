// The control host's portable decisions: the stream header in front of the
// movie, the key colour arithmetic, the frame timer period, the "ATL:"
// window test, the quality choice and the control window's message filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/flash/FlashHostRules.h"

namespace flash = kestrun::host::flash;
using flash::FilterAction;
using flash::QualityChoice;

TEST(MovieStreamHeader, WritesMagicAndLengthLittleEndian) {
  // Eight bytes for the header and five for the movie. The 0xEE filling shows that nothing past
  // the header is touched, and the stored length is 5, the buffer size less the header.
  std::vector<std::uint8_t> buffer(8 + 5, 0xEE);
  buffer[8] = 'F';
  ASSERT_TRUE(flash::WriteMovieStreamHeader(buffer.data(), buffer.size()));
  const std::vector<std::uint8_t> expected = {0x66, 0x55, 0x66, 0x55, 5, 0, 0, 0, 'F', 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(buffer, expected);
}

TEST(MovieStreamHeader, LengthUsesAllFourBytes) {
  // Gives the three low length bytes different values, so a swapped byte order would show:
  // 0x010203 is stored as 03 02 01 00.
  std::vector<std::uint8_t> buffer(8 + 0x010203, 0);
  ASSERT_TRUE(flash::WriteMovieStreamHeader(buffer.data(), buffer.size()));
  EXPECT_EQ(buffer[4], 0x03);
  EXPECT_EQ(buffer[5], 0x02);
  EXPECT_EQ(buffer[6], 0x01);
  EXPECT_EQ(buffer[7], 0x00);
}

TEST(MovieStreamHeader, EmptyMovieGivesLengthZeroAndShortBuffersAreRefused) {
  std::vector<std::uint8_t> eight(8, 0xAA);
  ASSERT_TRUE(flash::WriteMovieStreamHeader(eight.data(), eight.size()));
  EXPECT_EQ(eight, (std::vector<std::uint8_t>{0x66, 0x55, 0x66, 0x55, 0, 0, 0, 0}));
  std::vector<std::uint8_t> seven(7, 0xAA);
  // Seven bytes cannot hold the header, so the call fails and must leave them as they were. A null
  // pointer is refused too, whatever size is given with it.
  EXPECT_FALSE(flash::WriteMovieStreamHeader(seven.data(), seven.size()));
  EXPECT_EQ(seven, std::vector<std::uint8_t>(7, 0xAA));
  EXPECT_FALSE(flash::WriteMovieStreamHeader(nullptr, 100));
}

TEST(KeyColour, SwapRedBlueExchangesTheOuterBytesAndDropsTheTop) {
  // 11 and 33 change places and 22 stays in the middle. The top byte is cleared, so swapping twice
  // restores only a colour whose top byte was zero.
  EXPECT_EQ(flash::SwapRedBlue(0x00112233u), 0x00332211u);
  EXPECT_EQ(flash::SwapRedBlue(0xFF112233u), 0x00332211u);
  EXPECT_EQ(flash::SwapRedBlue(flash::SwapRedBlue(0x00ABCDEFu)), 0x00ABCDEFu);
}

// The inputs of one key colour choice and its result. The background is given with red in the high
// byte, while the expected value has red in the low byte, so 0x112233 comes out as 0x332211 where
// it is kept.
struct KeyColourCase {
  std::uint32_t background;
  bool layered;
  bool opaque;
  std::uint32_t override;
  std::uint32_t expected;
};

class InitialKeyColourTest : public ::testing::TestWithParam<KeyColourCase> {};

TEST_P(InitialKeyColourTest, FollowsModeAndOverride) {
  const KeyColourCase& c = GetParam();
  EXPECT_EQ(flash::InitialKeyColour(c.background, c.layered, c.opaque, c.override), c.expected);
}

// The override is not byte-swapped: 0x00123456 comes out unchanged, whereas a background taken
// over is swapped. Without an override, only layered and not opaque gives black.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitialKeyColourTest,
    ::testing::Values(
        // region mode keeps the movie's background, as a COLORREF
        KeyColourCase{0x112233, false, false, flash::kNoColourOverride, 0x332211},
        // per-pixel alpha takes the background as black
        KeyColourCase{0x112233, true, false, flash::kNoColourOverride, 0x000000},
        // opaque windows keep it even where layered windows exist
        KeyColourCase{0x112233, true, true, flash::kNoColourOverride, 0x332211},
        // the author's override wins in every mode, taken as it stands
        KeyColourCase{0x112233, false, false, 0x00FF00FF, 0x00FF00FF},
        KeyColourCase{0x112233, true, false, 0x00000000, 0x00000000},
        KeyColourCase{0x112233, true, false, 0x00123456, 0x00123456}));

// A frame rate and the timer period in milliseconds expected for it.
struct PeriodCase {
  float fps;
  std::uint32_t period;
};

class FrameTimerPeriodTest : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(FrameTimerPeriodTest, RoundsToTheNearestMillisecond) {
  EXPECT_EQ(flash::FrameTimerPeriodMs(GetParam().fps), GetParam().period);
}

// The period is 1000 / fps rounded to the nearest whole number: 24 fps gives 41.67, so 42, and 7
// fps gives 142.86, so 143. At 5000 fps the 0.2 would round to 0, so the result is held at 1.
// Infinity counts as unreadable and gives 83, not that minimum of 1.
INSTANTIATE_TEST_SUITE_P(Cases, FrameTimerPeriodTest,
                         ::testing::Values(PeriodCase{12.0f, 83}, PeriodCase{24.0f, 42}, PeriodCase{30.0f, 33},
                                           PeriodCase{25.0f, 40}, PeriodCase{7.0f, 143}, PeriodCase{1000.0f, 1},
                                           PeriodCase{120.0f, 8},
                                           // faster than a millisecond still ticks
                                           PeriodCase{5000.0f, 1},
                                           // an unreadable rate runs at the default 12 fps
                                           PeriodCase{0.0f, 83}, PeriodCase{-3.0f, 83},
                                           PeriodCase{std::numeric_limits<float>::quiet_NaN(), 83},
                                           PeriodCase{std::numeric_limits<float>::infinity(), 83}));

// The match is case-sensitive and needs the colon; nothing has to follow it, so "ATL:" alone
// passes.
TEST(TimerWindowClass, OnlyTheAtlPrefixCounts) {
  EXPECT_TRUE(flash::IsPlayerTimerWindowClass("ATL:KestrunFlashClock"));
  EXPECT_TRUE(flash::IsPlayerTimerWindowClass("ATL:"));
  EXPECT_FALSE(flash::IsPlayerTimerWindowClass("ATL"));
  EXPECT_FALSE(flash::IsPlayerTimerWindowClass("atl:clock"));
  EXPECT_FALSE(flash::IsPlayerTimerWindowClass("V_Kestrun main"));
  EXPECT_FALSE(flash::IsPlayerTimerWindowClass(""));
}

// The flag picks one of the two numbers and the other has no effect: (1, 3) gives low for false
// and high for true. The values 0, 4 and -1 all end in PlayerDefault.
TEST(Quality, FirstValueWithoutLayeredWindowsSecondWith) {
  EXPECT_EQ(flash::QualityForMode(1, 3, false), QualityChoice::QualityLow);
  EXPECT_EQ(flash::QualityForMode(1, 3, true), QualityChoice::QualityHigh);
  EXPECT_EQ(flash::QualityForMode(2, 0, false), QualityChoice::Quality2Medium);
  EXPECT_EQ(flash::QualityForMode(2, 0, true), QualityChoice::PlayerDefault);
  EXPECT_EQ(flash::QualityForMode(4, -1, false), QualityChoice::PlayerDefault);
  EXPECT_EQ(flash::QualityForMode(4, -1, true), QualityChoice::PlayerDefault);
}

// One message with the two settings that steer the filter. A false keyboard setting means key
// messages are kept from the control.
struct FilterCase {
  std::uint32_t message;
  bool opaque;
  bool keyboard;
  FilterAction expected;
};

class FilterControlMessageTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterControlMessageTest, Decides) {
  const FilterCase& c = GetParam();
  EXPECT_EQ(flash::FilterControlMessage(c.message, c.opaque, c.keyboard), c.expected);
}

// Windows message numbers. kKeyLast and kAfterKeys are neighbours, 0x0108 and 0x0109, and pin the
// upper end of the keyboard range.
constexpr std::uint32_t kPaint = 0x000F, kKeyDown = 0x0100, kChar = 0x0102, kSysKeyDown = 0x0104,
                        kKeyLast = 0x0108, kAfterKeys = 0x0109, kMouseMove = 0x0200, kLButtonDown = 0x0201,
                        kRButtonDown = 0x0204, kRButtonUp = 0x0205, kRButtonDblClk = 0x0206;

// Painting is answered with zero unless the window is opaque. Right button down and up are
// answered with zero too, but go to the default window procedure when opaque; the double click
// passes on. With the keyboard off, messages from 0x0100 to 0x0108 are answered with one, opaque
// or not, and 0x0109 passes on again.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterControlMessageTest,
    ::testing::Values(FilterCase{kPaint, false, true, FilterAction::AnswerZero},
                      FilterCase{kPaint, true, true, FilterAction::PassOn},
                      FilterCase{kRButtonDown, false, true, FilterAction::AnswerZero},
                      FilterCase{kRButtonUp, false, true, FilterAction::AnswerZero},
                      FilterCase{kRButtonDown, true, true, FilterAction::DefaultWindowProc},
                      FilterCase{kRButtonUp, true, false, FilterAction::DefaultWindowProc},
                      FilterCase{kRButtonDblClk, false, true, FilterAction::PassOn},
                      FilterCase{kKeyDown, false, false, FilterAction::AnswerOne},
                      FilterCase{kChar, true, false, FilterAction::AnswerOne},
                      FilterCase{kSysKeyDown, false, false, FilterAction::AnswerOne},
                      FilterCase{kKeyLast, false, false, FilterAction::AnswerOne},
                      FilterCase{kAfterKeys, false, false, FilterAction::PassOn},
                      FilterCase{kKeyDown, false, true, FilterAction::PassOn},
                      FilterCase{kMouseMove, false, false, FilterAction::PassOn},
                      FilterCase{kLButtonDown, false, true, FilterAction::PassOn}));

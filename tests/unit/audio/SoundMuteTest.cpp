/*
 * Checks that muting follows a setting owned elsewhere: FollowMuteSetting registers a pointer,
 * SoundMuted reads the current value through it, and SilenceIfMuted zeroes a buffer while the mute
 * is on.
 */
#include "src/host/audio/SoundMute.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using kestrun::host::audio::FollowMuteSetting;
using kestrun::host::audio::SilenceIfMuted;
using kestrun::host::audio::SoundMuted;

class SoundMuteTest : public ::testing::Test {
 protected:
  // The registered pointer is process-wide and aims at a local of the test, so it must be dropped
  // before the next test could read through it.
  void TearDown() override { FollowMuteSetting(nullptr); }
};

TEST_F(SoundMuteTest, FollowsTheLiveSetting) {
  EXPECT_FALSE(SoundMuted()) << "no setting yet";
  volatile int mute = 0;
  FollowMuteSetting(&mute);
  EXPECT_FALSE(SoundMuted());
  mute = 1;
  EXPECT_TRUE(SoundMuted()) << "the toggle needs to tell no one";
  mute = 2;
  EXPECT_FALSE(SoundMuted()) << "only 1 is on";
  mute = 1;
  FollowMuteSetting(nullptr);
  EXPECT_FALSE(SoundMuted()) << "after the window went";
}

TEST_F(SoundMuteTest, MutedBuffersAreZeroedToTheirFullLengthAndNoFurther) {
  volatile int mute = 1;
  FollowMuteSetting(&mute);
  // Eight guard bytes on each side of the 4096 show any write just outside the range.
  std::vector<std::uint8_t> memory(4096 + 16, 0x5A);
  SilenceIfMuted(memory.data() + 8, 4096);
  for (std::size_t i = 0; i < memory.size(); ++i)
    ASSERT_EQ(memory[i], (i >= 8 && i < 8 + 4096) ? 0 : 0x5A) << "byte " << i;

  mute = 0;
  std::vector<std::uint8_t> sound(512, 0x33);
  SilenceIfMuted(sound.data(), sound.size());
  EXPECT_EQ(sound, std::vector<std::uint8_t>(512, 0x33)) << "unmuted sound is untouched";
  SilenceIfMuted(nullptr, 100);  // no buffer: nothing to do, and no fault
}

}  // namespace

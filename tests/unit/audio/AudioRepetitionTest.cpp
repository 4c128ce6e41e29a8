#include "src/host/audio/AudioRepetition.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using kestrun::host::audio::AudioRepetition;

// Plays of one start: the first, then one more for every repeat message
// that continues it (at most `limit`).
int PlaysFor(std::int32_t repeatCount, bool loopAudio, bool audioMuted, int limit = 1000) {
  AudioRepetition repetition;
  repetition.Begin(repeatCount);
  int plays = 1;
  while (plays < limit && AudioRepetition::Continues(loopAudio, audioMuted) && repetition.NextPlay()) ++plays;
  return plays;
}

TEST(AudioRepetition, PlaysAsOftenAsTheSettingsSay) {
  struct Case {
    std::int32_t repeatCount;
    bool loopAudio, audioMuted;
    int plays;
  };
  const std::vector<Case> cases = {
      {3, true, false, 3},     {1, true, false, 1},  {2, true, false, 2},
      {3, false, false, 1},    // looping off: once, whatever the count
      {0, false, false, 1},
      {3, true, true, 1},      // muted "MIDI" does not continue
      {-5, true, false, 1},    // a negative count plays once
      {0, true, false, 1000},  // without end: stopped only by the limit here
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlaysFor(c.repeatCount, c.loopAudio, c.audioMuted), c.plays)
        << "count " << c.repeatCount << " loop " << c.loopAudio << " muted " << c.audioMuted;
}

TEST(AudioRepetition, WithoutEndStartsAtTheLargestCount) {
  AudioRepetition repetition;
  repetition.Begin(0);
  EXPECT_EQ(repetition.Remaining(), std::numeric_limits<std::int32_t>::max());
  EXPECT_TRUE(repetition.NextPlay());
  repetition.Begin(4);
  EXPECT_EQ(repetition.Remaining(), 4) << "each start counts afresh";
}

}  // namespace

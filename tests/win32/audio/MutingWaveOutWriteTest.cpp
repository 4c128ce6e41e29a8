// The player's waveOutWrite through the mute, against the real winmm: the
// buffer is silenced (or not) before the real function sees the call, which
// always gets it and whose answer is returned.
#include "src/host/audio/SoundMuteWin32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/host/RealFunctions.h"
#include "src/host/audio/SoundMute.h"

namespace {

using kestrun::host::audio::FollowMuteSetting;
using kestrun::host::audio::MutingWaveOutWrite;

TEST(MutingWaveOutWrite, SilencesAMutedBufferAndStillCallsTheRealFunction) {
  ASSERT_TRUE(kestrun::host::ResolveRealFunctions(true));
  struct Case {
    int mute;
    std::uint8_t expectedByte;
  };
  for (const Case c : {Case{1, 0}, Case{0, 0x5A}}) {
    volatile int mute = c.mute;
    FollowMuteSetting(&mute);
    std::vector<char> buffer(8192, 0x5A);
    WAVEHDR header{};
    header.lpData = buffer.data();
    header.dwBufferLength = static_cast<DWORD>(buffer.size());
    // No device: the real function refuses the handle, and that answer comes back.
    const MMRESULT result = MutingWaveOutWrite(nullptr, &header, sizeof header);
    EXPECT_EQ(result, waveOutWrite(nullptr, &header, sizeof header)) << "mute " << c.mute;
    EXPECT_NE(result, static_cast<MMRESULT>(MMSYSERR_NOERROR));
    for (char byte : buffer) ASSERT_EQ(static_cast<std::uint8_t>(byte), c.expectedByte) << "mute " << c.mute;
    FollowMuteSetting(nullptr);
  }
}

}  // namespace

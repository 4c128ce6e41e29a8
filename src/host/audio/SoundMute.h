// The movie's own sound, muted without touching the system volume: every
// buffer the player hands the wave-out device is zeroed while the user
// setting "Mute" is on, keeping its length, so timing that follows the sound
// stays as it was.
#pragma once

#include <cstddef>

namespace kestrun::host::audio {

// The mute follows the live user setting it is pointed at (1: muted); null
// (before start-up and after the window went) is not muted. One owner, the
// setting, so the menu toggle and the setup dialog need not tell anyone.
void FollowMuteSetting(const volatile int* setting);
bool SoundMuted();

// Zeroes `length` bytes at `data` when muted (a null buffer is left alone).
void SilenceIfMuted(void* data, std::size_t length);

}  // namespace kestrun::host::audio

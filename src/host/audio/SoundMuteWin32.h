// The player's waveOutWrite, seen through the sound mute.
#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace kestrun::host::audio {

// Silences the header's buffer when muted, then always passes the call to
// the real waveOutWrite with the caller's arguments.
MMRESULT WINAPI MutingWaveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size);

}  // namespace kestrun::host::audio

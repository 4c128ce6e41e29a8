#include "src/host/audio/SoundMuteWin32.h"

#include "src/host/RealFunctions.h"
#include "src/host/audio/SoundMute.h"

namespace kestrun::host::audio {

MMRESULT WINAPI MutingWaveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (header && size >= sizeof(WAVEHDR)) SilenceIfMuted(header->lpData, header->dwBufferLength);
  const auto real = Real().waveOutWrite;
  return real ? real(device, header, size) : static_cast<MMRESULT>(MMSYSERR_NODRIVER);
}

}  // namespace kestrun::host::audio

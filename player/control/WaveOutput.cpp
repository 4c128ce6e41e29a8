#include "player/control/WaveOutput.h"

#include <algorithm>

#include "player/engine/logic/Player.h"

namespace kestrun::control {

WaveOutput::~WaveOutput() { Close(); }

bool WaveOutput::Open() {
  if (device_) return true;
  if (openFailed_) return false;
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = player::kSoundChannels;
  format.nSamplesPerSec = player::kSoundSampleRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  if (waveOutOpen(&device_, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    device_ = nullptr;
    openFailed_ = true;
    return false;
  }
  return true;
}

void WaveOutput::Write(std::span<const std::int16_t> samples) {
  if (samples.empty() || !Open()) return;
  for (int i = 0; i < kHeaderCount; ++i) {
    WAVEHDR& header = headers_[i];
    const bool prepared = (header.dwFlags & WHDR_PREPARED) != 0;
    if (prepared && !(header.dwFlags & WHDR_DONE)) continue;  // still playing
    if (prepared) waveOutUnprepareHeader(device_, &header, sizeof header);
    buffers_[i].assign(samples.begin(), samples.end());
    header = {};
    header.lpData = reinterpret_cast<LPSTR>(buffers_[i].data());
    header.dwBufferLength = static_cast<DWORD>(buffers_[i].size() * sizeof(std::int16_t));
    if (waveOutPrepareHeader(device_, &header, sizeof header) != MMSYSERR_NOERROR) return;
    if (waveOutWrite(device_, &header, sizeof header) != MMSYSERR_NOERROR) {
      waveOutUnprepareHeader(device_, &header, sizeof header);
    }
    return;
  }
}

void WaveOutput::Close() {
  if (!device_) return;
  waveOutReset(device_);
  for (WAVEHDR& header : headers_) {
    if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device_, &header, sizeof header);
    header = {};
  }
  waveOutClose(device_);
  device_ = nullptr;
}

}  // namespace kestrun::control

// The movie's mixed sound to the wave-out device: 16-bit stereo 44.1 kHz
// buffers written with waveOutWrite from a small ring of headers. The device
// is opened on the first buffer; when it cannot be opened the sound is
// dropped (a machine without a sound card still plays the movie).
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrun::control {

class WaveOutput {
 public:
  WaveOutput() = default;
  ~WaveOutput();
  WaveOutput(const WaveOutput&) = delete;
  WaveOutput& operator=(const WaveOutput&) = delete;

  // Queues one buffer; drops it when every header is still playing.
  void Write(std::span<const std::int16_t> samples);
  void Close();

 private:
  static constexpr int kHeaderCount = 8;
  bool Open();

  HWAVEOUT device_ = nullptr;
  bool openFailed_ = false;
  std::array<WAVEHDR, kHeaderCount> headers_{};
  std::array<std::vector<std::int16_t>, kHeaderCount> buffers_;
};

}  // namespace kestrun::control

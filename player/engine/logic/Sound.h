// Event sounds: decoding DefineSound data (uncompressed and ADPCM) to 44.1 kHz
// stereo 16-bit PCM, and mixing the playing sounds into fixed-size buffers.
// MP3 and other codecs are not decoded (DecodeSound gives nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "player/engine/Characters.h"

namespace kestrun::player {

// Interleaved stereo samples at 44100 Hz.
struct PcmSound {
  std::vector<std::int16_t> samples;
  std::size_t Frames() const { return samples.size() / 2; }
};

// SOUNDINFO of StartSound and DefineButtonSound.
struct SoundInfo {
  bool syncStop = false;
  bool syncNoMultiple = false;
  std::optional<std::uint32_t> inPoint, outPoint;  // in 44.1 kHz samples
  int loops = 1;
};
SoundInfo ParseSoundInfo(std::span<const std::uint8_t> bytes);

// Decodes an ADPCM stream (the SWF variant: 2..5-bit codes in packets of
// 4096 samples). `maxSamples` per channel bounds the output.
std::vector<std::int16_t> DecodeAdpcm(std::span<const std::uint8_t> data, bool stereo, std::size_t maxSamples);
// Whole sound to PcmSound; nothing for formats not decoded (MP3, Nellymoser...).
std::optional<PcmSound> DecodeSound(const SoundDefinition& sound);

class SoundMixer {
 public:
  static constexpr int kBufferFrames = 2048;

  void Start(std::shared_ptr<const PcmSound> sound, std::uint16_t soundId, const SoundInfo& info);
  void Stop(std::uint16_t soundId);
  void StopAll();
  std::size_t Voices() const { return voices_.size(); }

  // Mixes `frames` output frames; every completed buffer of kBufferFrames
  // frames goes to `sink`. Muted: buffers are filled with silence.
  void Advance(std::size_t frames, bool muted, const std::function<void(std::span<const std::int16_t>)>& sink);

 private:
  struct Voice {
    std::shared_ptr<const PcmSound> sound;
    std::uint16_t id;
    std::size_t position;
    std::size_t begin, end;
    int loopsLeft;
  };
  std::vector<Voice> voices_;
  std::vector<std::int16_t> pending_;
};

}  // namespace kestrun::player

#include "player/engine/logic/Sound.h"

#include <algorithm>

namespace kestrun::player {

namespace {

const int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int kIndex2[] = {-1, 2};
const int kIndex3[] = {-1, -1, 2, 4};
const int kIndex4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
const int kIndex5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
const int* const kIndexTables[] = {kIndex2, kIndex3, kIndex4, kIndex5};

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
  bool Has(std::size_t bits) const { return pos_ + bits <= data_.size() * 8; }
  std::uint32_t Read(int bits) {
    std::uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
      std::size_t byte = pos_ >> 3;
      int bit = 7 - int(pos_ & 7);
      v = v << 1 | ((data_[byte] >> bit) & 1);
      ++pos_;
    }
    return v;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

std::int16_t Clamp16(int v) { return std::int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

SoundInfo ParseSoundInfo(std::span<const std::uint8_t> bytes) {
  SoundInfo info;
  if (bytes.empty()) return info;
  std::size_t pos = 0;
  std::uint8_t flags = bytes[pos++];
  auto u32 = [&](std::uint32_t& out) {
    if (pos + 4 > bytes.size()) return false;
    out = std::uint32_t(bytes[pos]) | std::uint32_t(bytes[pos + 1]) << 8 | std::uint32_t(bytes[pos + 2]) << 16 |
          std::uint32_t(bytes[pos + 3]) << 24;
    pos += 4;
    return true;
  };
  info.syncStop = flags & 0x20;
  info.syncNoMultiple = flags & 0x10;
  std::uint32_t v;
  if ((flags & 0x01) && u32(v)) info.inPoint = v;
  if ((flags & 0x02) && u32(v)) info.outPoint = v;
  if ((flags & 0x04) && pos + 2 <= bytes.size()) {
    info.loops = std::max(1, bytes[pos] | bytes[pos + 1] << 8);
    pos += 2;
  }
  return info;
}

std::vector<std::int16_t> DecodeAdpcm(std::span<const std::uint8_t> data, bool stereo, std::size_t maxSamples) {
  std::vector<std::int16_t> out;
  BitReader r(data);
  if (!r.Has(2)) return out;
  int bits = int(r.Read(2)) + 2;
  const int* indexTable = kIndexTables[bits - 2];
  int channels = stereo ? 2 : 1;
  std::uint32_t signMask = 1u << (bits - 1);
  std::size_t produced = 0;
  while (produced < maxSamples && r.Has(std::size_t(22 * channels))) {
    int sample[2] = {0, 0}, index[2] = {0, 0};
    for (int c = 0; c < channels; ++c) {
      sample[c] = std::int16_t(r.Read(16));
      index[c] = int(r.Read(6));
      out.push_back(std::int16_t(sample[c]));
    }
    ++produced;
    for (int n = 1; n < 4096 && produced < maxSamples && r.Has(std::size_t(bits * channels)); ++n) {
      for (int c = 0; c < channels; ++c) {
        std::uint32_t code = r.Read(bits);
        int step = kStepTable[index[c]];
        int diff = step >> (bits - 1);
        for (std::uint32_t mask = signMask >> 1; mask; mask >>= 1) {
          if (code & mask) diff += step;
          step >>= 1;
        }
        sample[c] = (code & signMask) ? std::max(-32768, sample[c] - diff) : std::min(32767, sample[c] + diff);
        index[c] = std::clamp(index[c] + indexTable[code & (signMask - 1)], 0, 88);
        out.push_back(std::int16_t(sample[c]));
      }
      ++produced;
    }
  }
  return out;
}

std::optional<PcmSound> DecodeSound(const SoundDefinition& sound) {
  std::vector<std::int16_t> source;  // interleaved when stereo
  int channels = sound.stereo ? 2 : 1;
  std::size_t maxSamples = sound.sampleCount ? sound.sampleCount : SIZE_MAX;
  switch (sound.format) {
    case 0:
    case 3: {  // uncompressed; format 0 is taken as little-endian (every player platform is)
      if (sound.sixteenBit) {
        for (std::size_t i = 0; i + 1 < sound.data.size(); i += 2)
          source.push_back(std::int16_t(sound.data[i] | sound.data[i + 1] << 8));
      } else {
        for (std::uint8_t b : sound.data) source.push_back(std::int16_t((int(b) - 128) << 8));
      }
      std::size_t frames = std::min(source.size() / channels, maxSamples);
      source.resize(frames * channels);
      break;
    }
    case 1: source = DecodeAdpcm(sound.data, sound.stereo, maxSamples); break;
    default: return std::nullopt;
  }
  static const double kRates[] = {5512.5, 11025, 22050, 44100};
  double rate = kRates[sound.rateCode & 3];
  std::size_t inFrames = source.size() / channels;
  double ratio = 44100.0 / rate;
  std::size_t outFrames = std::size_t(inFrames * ratio);
  PcmSound pcm;
  pcm.samples.resize(outFrames * 2);
  for (std::size_t i = 0; i < outFrames; ++i) {
    std::size_t src = std::min(inFrames - 1, std::size_t(i / ratio));
    std::int16_t l = source[src * channels];
    std::int16_t rr = channels == 2 ? source[src * channels + 1] : l;
    pcm.samples[i * 2] = l;
    pcm.samples[i * 2 + 1] = rr;
  }
  return pcm;
}

void SoundMixer::Start(std::shared_ptr<const PcmSound> sound, std::uint16_t soundId, const SoundInfo& info) {
  if (info.syncStop) {
    Stop(soundId);
    return;
  }
  if (!sound || sound->Frames() == 0) return;
  if (info.syncNoMultiple)
    for (auto& v : voices_)
      if (v.id == soundId) return;
  if (voices_.size() >= 32) voices_.erase(voices_.begin());  // oldest sound gives way
  Voice v;
  v.sound = std::move(sound);
  v.id = soundId;
  v.begin = std::min<std::size_t>(info.inPoint.value_or(0), v.sound->Frames());
  v.end = std::min<std::size_t>(info.outPoint.value_or(std::uint32_t(v.sound->Frames())), v.sound->Frames());
  if (v.end <= v.begin) return;
  v.position = v.begin;
  v.loopsLeft = std::max(1, info.loops);
  voices_.push_back(std::move(v));
}

void SoundMixer::Stop(std::uint16_t soundId) {
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.id == soundId; }),
                voices_.end());
}

void SoundMixer::StopAll() { voices_.clear(); }

void SoundMixer::Advance(std::size_t frames, bool muted, const std::function<void(std::span<const std::int16_t>)>& sink) {
  while (frames > 0) {
    std::size_t have = pending_.size() / 2;
    std::size_t take = std::min(frames, std::size_t(kBufferFrames) - have);
    std::vector<int> mix(take * 2, 0);
    for (auto& v : voices_) {
      for (std::size_t i = 0; i < take && v.loopsLeft > 0; ++i) {
        mix[i * 2] += v.sound->samples[v.position * 2];
        mix[i * 2 + 1] += v.sound->samples[v.position * 2 + 1];
        if (++v.position >= v.end) {
          v.position = v.begin;
          --v.loopsLeft;
        }
      }
    }
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.loopsLeft <= 0; }),
                  voices_.end());
    for (int s : mix) pending_.push_back(muted ? 0 : Clamp16(s));
    frames -= take;
    if (pending_.size() / 2 >= std::size_t(kBufferFrames)) {
      if (sink) sink(pending_);
      pending_.clear();
    }
  }
}

}  // namespace kestrun::player

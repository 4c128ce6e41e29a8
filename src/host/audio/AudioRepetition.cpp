#include "src/host/audio/AudioRepetition.h"

#include <limits>

namespace kestrun::host::audio {

void AudioRepetition::Begin(std::int32_t repeatCount) {
  remaining_ = repeatCount == 0 ? std::numeric_limits<std::int32_t>::max() : repeatCount;
}

bool AudioRepetition::NextPlay() {
  if (remaining_ < 2) return false;
  --remaining_;
  return true;
}

}  // namespace kestrun::host::audio

#include "src/host/audio/SoundMute.h"

#include <atomic>
#include <cstring>

namespace kestrun::host::audio {

namespace {

// Read on whatever thread the player writes its sound from.
std::atomic<const volatile int*> MuteSetting{nullptr};

}  // namespace

void FollowMuteSetting(const volatile int* setting) { MuteSetting.store(setting); }

bool SoundMuted() {
  const volatile int* setting = MuteSetting.load();
  return setting && *setting == 1;
}

void SilenceIfMuted(void* data, std::size_t length) {
  if (data && SoundMuted()) std::memset(data, 0, length);
}

}  // namespace kestrun::host::audio

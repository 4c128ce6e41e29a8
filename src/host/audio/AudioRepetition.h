// How often the background audio plays: the settings' repeat count, each
// finished play continued through the main window's repeat message while
// looping is on and the "MIDI" user setting does not mute it.
#pragma once

#include <cstdint>

namespace kestrun::host::audio {

class AudioRepetition {
 public:
  // Playback starts: AudioRepeatCount plays, 0 meaning without end.
  void Begin(std::int32_t repeatCount);
  // A play finished: whether the repeat message is posted.
  static bool Continues(bool loopAudio, bool audioMuted) { return loopAudio && !audioMuted; }
  // The repeat message with the player stopped: true to play once more
  // (counted), false when the repetition ends.
  bool NextPlay();
  std::int32_t Remaining() const { return remaining_; }

 private:
  std::int32_t remaining_ = 0;
};

}  // namespace kestrun::host::audio

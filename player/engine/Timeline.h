// The control tags of a timeline (the main movie's or a sprite's), grouped by
// frame. Action bytes are kept raw for the action interpreter.
#pragma once

#include "player/engine/SwfTypes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrun::player {

// Event bits of a CLIPACTIONRECORD (PlaceObject2/3), as the little-endian
// 32-bit value of the field (SWF 5 stores 16 bits; the value is widened).
enum ClipEvent : uint32_t {
  ClipEventLoad = 0x00000001, ClipEventEnterFrame = 0x00000002, ClipEventUnload = 0x00000004,
  ClipEventMouseMove = 0x00000008, ClipEventMouseDown = 0x00000010, ClipEventMouseUp = 0x00000020,
  ClipEventKeyDown = 0x00000040, ClipEventKeyUp = 0x00000080, ClipEventData = 0x00000100,
  ClipEventInitialize = 0x00000200, ClipEventPress = 0x00000400, ClipEventRelease = 0x00000800,
  ClipEventReleaseOutside = 0x00001000, ClipEventRollOver = 0x00002000, ClipEventRollOut = 0x00004000,
  ClipEventDragOver = 0x00008000, ClipEventDragOut = 0x00010000, ClipEventKeyPress = 0x00020000,
  ClipEventConstruct = 0x00040000,
};

// One onClipEvent handler: its event bits and action bytes.
struct ClipAction {
  uint32_t events = 0;
  uint8_t keyCode = 0;  // only with the keyPress event
  std::vector<uint8_t> actions;
  bool operator==(const ClipAction&) const = default;
};

struct PlaceObject {
  int version = 2;       // 1, 2 or 3 (PlaceObject, PlaceObject2, PlaceObject3)
  uint16_t depth = 0;
  bool move = false;     // PlaceFlagMove: modify the object at depth
  std::optional<uint16_t> characterId;
  std::optional<Matrix> matrix;
  std::optional<ColorTransform> colorTransform;
  std::optional<uint16_t> ratio;
  std::optional<std::string> name;
  std::optional<uint16_t> clipDepth;
  std::optional<std::string> className;  // PlaceObject3
  uint32_t allEventFlags = 0;
  std::vector<ClipAction> clipActions;
  bool operator==(const PlaceObject&) const = default;
};

struct RemoveObject {
  uint16_t depth = 0;
  std::optional<uint16_t> characterId;  // RemoveObject (version 1) only
  bool operator==(const RemoveObject&) const = default;
};

struct DoAction {
  std::vector<uint8_t> actions;
  bool operator==(const DoAction&) const = default;
};

// DoInitAction: run once, before the first DoAction of the frame, the first
// time the frame is reached.
struct DoInitAction {
  uint16_t spriteId = 0;
  std::vector<uint8_t> actions;
  bool operator==(const DoInitAction&) const = default;
};

// StartSound / StartSound2 with the SOUNDINFO bytes kept raw.
struct StartSound {
  uint16_t soundId = 0;
  std::string soundClass;  // StartSound2
  std::vector<uint8_t> soundInfo;
  bool operator==(const StartSound&) const = default;
};

// Any other control tag inside a frame (SoundStreamHead/Block, ...), raw.
struct OtherTimelineTag {
  uint16_t code = 0;
  std::vector<uint8_t> body;
  bool operator==(const OtherTimelineTag&) const = default;
};

using TimelineTag = std::variant<PlaceObject, RemoveObject, DoAction, DoInitAction, StartSound, OtherTimelineTag>;

struct Frame {
  std::vector<TimelineTag> tags;   // in file order
  std::vector<std::string> labels; // FrameLabel names of this frame
};

struct Timeline {
  std::vector<Frame> frames;  // frames[0] is frame 1
  // Label -> 1-based frame number; the first frame carrying a label wins.
  std::map<std::string, int> labels;

  int FrameCount() const { return int(frames.size()); }
  // 1-based frame number of a label, 0 when absent. Labels compare
  // case-insensitively, as movies expect.
  int FindLabel(const std::string& label) const;
};

}  // namespace kestrun::player

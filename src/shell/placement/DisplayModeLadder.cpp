/*
 * Turns a setting's number into a screen mode request and tries it on the device, falling back to
 * nearby modes. The first mode the device accepts is returned with the depth that worked; an empty
 * result means none was set.
 */
#include "shell/placement/DisplayModeLadder.h"

namespace kestrun::shell::placement {

// The low 31 bits choose the size and the sign bit the options, so negative values aren't mirrored
// positives: 0x80000004 is 640x480 at 16 bits, while -4 masks to 0x7FFFFFFC and gets the default
// size.
std::optional<ModeRequest> ModeForSetting(std::int32_t value, const ScreenMode& requested) {
  const std::uint32_t index = static_cast<std::uint32_t>(value) & 0x7FFFFFFFu;
  if (index == 0) return std::nullopt;
  ModeRequest request;
  request.twoAttempts = value > 0;
  if (index == 0x7FFFFFFFu) {
    // Nothing requested yet: no mode to ask the screen for.
    if (requested.width <= 0 || requested.height <= 0) return std::nullopt;
    request.mode = requested;
    return request;
  }
  switch (index) {
    case 1: request.mode = {320, 200}; break;
    case 2: request.mode = {320, 240}; break;
    case 3: request.mode = {512, 384}; break;
    case 4: request.mode = {640, 480}; break;
    case 5: request.mode = {800, 600}; break;
    case 6: request.mode = {1024, 768}; break;
    case 7: request.mode = {1280, 1024}; break;
    default: request.mode = {1600, 1200}; break;
  }
  // Depth 0 stands for the current depth, which SwitchDisplayMode looks up.
  request.mode.depth = value < 0 ? 16 : 0;
  return request;
}

std::optional<std::int32_t> OtherDepth(std::int32_t depth) {
  switch (depth) {
    case 24: return 32;
    case 32: return 24;
    case 16: return 15;
    case 15: return 16;
    default: return std::nullopt;
  }
}

// Sizes without a substitute, such as 1024x768, come back unchanged.
ScreenMode FallbackResolution(const ScreenMode& mode) {
  ScreenMode next = mode;
  if (mode.width == 320) {
    if (mode.height == 240) next.height = 200;
    else if (mode.height == 200) next.height = 240;
  } else if (mode.width == 512 || mode.width == 800) {
    next.width = 640;
    next.height = 480;
  } else if (mode.width == 640) {
    next.width = 512;
    next.height = 384;
  }
  return next;
}

namespace {

std::optional<ScreenMode> Attempt(DisplayModeDevice& device, ScreenMode mode, std::int32_t depth) {
  mode.depth = depth;
  if (device.SetMode(mode)) return mode;
  const std::optional<std::int32_t> other = OtherDepth(depth);
  if (!other) return std::nullopt;
  mode.depth = *other;
  if (device.SetMode(mode)) return mode;
  return std::nullopt;
}

}  // namespace

// At 24 bits, 800x600 with two attempts tries 800x600 at 24, then 32, then 640x480 at 24, then 32.
std::optional<ScreenMode> SwitchDisplayMode(DisplayModeDevice& device, const ModeRequest& request) {
  const std::int32_t depth = request.mode.depth == 0 ? device.CurrentDepth() : request.mode.depth;
  if (auto set = Attempt(device, request.mode, depth)) return set;
  if (!request.twoAttempts) return std::nullopt;
  return Attempt(device, FallbackResolution(request.mode), depth);
}

}  // namespace kestrun::shell::placement

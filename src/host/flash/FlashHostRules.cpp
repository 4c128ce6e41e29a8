#include "host/flash/FlashHostRules.h"

#include <cmath>
#include <limits>

namespace kestrun::host::flash {

namespace {
constexpr std::uint32_t kWmPaint = 0x000F;
constexpr std::uint32_t kWmKeyFirst = 0x0100;
constexpr std::uint32_t kWmKeyLast = 0x0108;
constexpr std::uint32_t kWmRButtonDown = 0x0204;
constexpr std::uint32_t kWmRButtonUp = 0x0205;
constexpr float kDefaultFrameRate = 12.0f;
}  // namespace

bool WriteMovieStreamHeader(std::uint8_t* buffer, std::size_t bufferSize) {
  if (buffer == nullptr || bufferSize < control::kMovieStreamHeaderSize) return false;
  const std::size_t movieBytes = bufferSize - control::kMovieStreamHeaderSize;
  if (movieBytes > std::numeric_limits<std::uint32_t>::max()) return false;
  const std::uint32_t fields[2] = {control::kMovieStreamMagic, static_cast<std::uint32_t>(movieBytes)};
  for (int f = 0; f < 2; ++f)
    for (int b = 0; b < 4; ++b) buffer[f * 4 + b] = static_cast<std::uint8_t>(fields[f] >> (8 * b));
  return true;
}

std::uint32_t SwapRedBlue(std::uint32_t colour) {
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

std::uint32_t InitialKeyColour(std::uint32_t movieBackground, bool layeredWindowsAvailable, bool opaqueWindow,
                               std::uint32_t colourOverride) {
  const std::uint32_t background = (layeredWindowsAvailable && !opaqueWindow) ? 0 : movieBackground;
  std::uint32_t colour = SwapRedBlue(background & 0xFFFFFF);
  if (colourOverride != kNoColourOverride) colour = colourOverride;
  return colour;
}

std::uint32_t FrameTimerPeriodMs(float framesPerSecond) {
  if (!(framesPerSecond > 0.0f) || !std::isfinite(framesPerSecond)) framesPerSecond = kDefaultFrameRate;
  const double period = std::nearbyint(1000.0 / framesPerSecond);
  return period < 1.0 ? 1u : static_cast<std::uint32_t>(period);
}

bool IsPlayerTimerWindowClass(std::string_view className) { return className.starts_with(control::kTimerWindowClassPrefix); }

QualityChoice QualityForMode(std::int32_t first, std::int32_t second, bool layeredWindowsAvailable) {
  switch (layeredWindowsAvailable ? second : first) {
    case 1: return QualityChoice::QualityLow;
    case 2: return QualityChoice::Quality2Medium;
    case 3: return QualityChoice::QualityHigh;
    default: return QualityChoice::PlayerDefault;
  }
}

FilterAction FilterControlMessage(std::uint32_t message, bool opaqueWindow, bool keyboardInteraction) {
  if (message == kWmPaint) return opaqueWindow ? FilterAction::PassOn : FilterAction::AnswerZero;
  if (message == kWmRButtonDown || message == kWmRButtonUp)
    return opaqueWindow ? FilterAction::DefaultWindowProc : FilterAction::AnswerZero;
  if (message >= kWmKeyFirst && message <= kWmKeyLast && !keyboardInteraction) return FilterAction::AnswerOne;
  return FilterAction::PassOn;
}

}  // namespace kestrun::host::flash

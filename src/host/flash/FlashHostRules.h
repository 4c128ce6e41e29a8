// Portable decisions of the Flash control host: the movie stream header the
// control's Load reads, the key colour arithmetic, the frame timer period,
// the quality choice and what the control's window filter does with a
// message. No Windows header, so each rule is checked natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/contract/ControlContract.h"

namespace kestrun::host::flash {

// Stream handed to IPersistStreamInit::Load: magic, byte count, movie bytes
// (control::kMovieStreamMagic, control::kMovieStreamHeaderSize).
// Writes magic and length (little-endian) over the 8 reserved bytes at the
// start of `buffer`. False, writing nothing, when the buffer is shorter than
// the header or the movie does not fit a 32-bit length.
bool WriteMovieStreamHeader(std::uint8_t* buffer, std::size_t bufferSize);

// ColourOverride value meaning "no override".
inline constexpr std::uint32_t kNoColourOverride = 0x1FFFFFFF;

// 0x00RRGGBB <-> 0x00BBGGRR (the top byte is dropped).
std::uint32_t SwapRedBlue(std::uint32_t colour);

// The colour the key colour preparation starts from (a Windows COLORREF,
// 0x00BBGGRR): the movie's background 0x00RRGGBB with red and blue exchanged,
// taken as black in per-pixel-alpha mode, unless the author's override
// replaces it.
std::uint32_t InitialKeyColour(std::uint32_t movieBackground, bool layeredWindowsAvailable, bool opaqueWindow,
                               std::uint32_t colourOverride);

// Period of the windowless frame timer: 1000 / frame rate, rounded to the
// nearest millisecond, at least 1. A rate that is not a positive number
// (unreadable header) runs at the default 12 frames per second.
std::uint32_t FrameTimerPeriodMs(float framesPerSecond);

// The player's hidden frame-clock window is the top-level window of our
// thread whose class name starts with "ATL:" (control::kTimerWindowClassPrefix).
bool IsPlayerTimerWindowClass(std::string_view className);

// What the quality setting asks of the player.
enum class QualityChoice { PlayerDefault, QualityLow, Quality2Medium, QualityHigh };
// `QualityByMode` holds two choices; the first applies without layered
// windows, the second with them: 1 low, 2 medium, 3 high, else the default.
QualityChoice QualityForMode(std::int32_t qualityByModeFirst, std::int32_t qualityByModeSecond,
                             bool layeredWindowsAvailable);

// What the filter on the control's own window does with a message.
enum class FilterAction {
  PassOn,             // the control's previous window procedure
  AnswerZero,         // answered with 0, not passed on
  AnswerOne,          // answered with 1, not passed on
  DefaultWindowProc,  // answered by the default window procedure (the player never sees it)
};
FilterAction FilterControlMessage(std::uint32_t message, bool opaqueWindow, bool keyboardInteraction);

}  // namespace kestrun::host::flash

// Portable decisions of the main window's message handler, kept apart from
// the window code so they can be checked case by case.
#pragma once

#include <cstdint>
#include <optional>

#include "shell/ShapeGeometry.h"

namespace kestrun::shell {

// The four letters, lowest byte first, that identify a projector window.
inline constexpr std::int32_t kIdentificationAnswer = 'V' | ('S' << 8) | ('K' << 16) | ('E' << 24);

// Answer to the registered query message: WParam 0 gives "VSKE"; WParam 1
// gives a coordinate of the inner rectangle in screen coordinates (LParam bit
// 0 picks the top-left (0) or bottom-right (1) corner, LParam without bit 0
// equal to 0 the x, equal to 2 the y). Anything else answers -1.
std::int32_t AnswerIdentificationQuery(std::uintptr_t wParam, std::intptr_t lParam, const Rect& innerOnScreen);

// WM_CHAR codes that become edit commands (WM_COMMAND ids) for the movie's
// text fields: Ctrl+V paste, Ctrl+X cut, Ctrl+C copy, Ctrl+A select all.
std::optional<std::uint32_t> EditCommandForChar(std::uintptr_t charCode);

// System key messages (WM_SYSKEYDOWN..WM_SYSDEADCHAR) without Alt reach the
// movie as their plain counterparts; with Alt held bit 29 is set. Messages
// with LParam bit 25 set are left alone. Returns false when untouched.
bool IsSystemKeyMessage(std::uint32_t message);
bool TranslateSystemKey(std::uint32_t& message, std::intptr_t& lParam, bool altHeld);

// Ctrl shortcut command ids and the check against the builder's allow list.
bool ShortcutAllowed(std::int32_t commandId, const std::int32_t* allowedIds, std::int32_t allowedCount,
                     std::int32_t capacity);

// The application-wide filter drops WM_KEYDOWN and WM_KEYUP whose virtual
// key is 0 before any window sees them.
bool DropsKeyWithoutCode(std::uint32_t message, std::uintptr_t wParam);

}  // namespace kestrun::shell

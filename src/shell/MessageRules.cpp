/*
 * Decisions that work from their arguments alone and send nothing; only TranslateSystemKey changes
 * what it is given, and it does so in place.
 */
#include "shell/MessageRules.h"

#include <algorithm>

namespace kestrun::shell {
namespace {
constexpr std::uint32_t kSysKeyDown = 0x0104;
constexpr std::uint32_t kSysDeadChar = 0x0107;
}  // namespace

std::int32_t AnswerIdentificationQuery(std::uintptr_t wParam, std::intptr_t lParam, const Rect& inner) {
  if (wParam == 0) return kIdentificationAnswer;
  if (wParam != 1) return -1;
  const bool bottomRight = (lParam & 1) != 0;
  // With bit 0 masked off, an LParam of 3 leaves 2 and picks the bottom-right corner, so the
  // answer is inner.bottom.
  const std::intptr_t which = lParam & ~static_cast<std::intptr_t>(1);
  if (which == 0) return bottomRight ? inner.right : inner.left;
  if (which == 2) return bottomRight ? inner.bottom : inner.top;
  return -1;
}

std::optional<std::uint32_t> EditCommandForChar(std::uintptr_t charCode) {
  // Ctrl with a letter arrives as the letter's place in the alphabet: V, the 22nd, comes as 22.
  switch (charCode) {
    case 22: return 0xE125u;  // paste
    case 24: return 0xE123u;  // cut
    case 3: return 0xE122u;   // copy
    case 1: return 0xE12Au;   // select all
    default: return std::nullopt;
  }
}

bool IsSystemKeyMessage(std::uint32_t message) { return message >= kSysKeyDown && message <= kSysDeadChar; }

bool TranslateSystemKey(std::uint32_t& message, std::intptr_t& lParam, bool altHeld) {
  if (!IsSystemKeyMessage(message)) return false;
  if (lParam & (1 << 25)) return false;
  if (altHeld) {
    lParam |= (1 << 29);
  } else {
    lParam &= ~static_cast<std::intptr_t>(1 << 29);
    // The plain key messages lie 4 below their system counterparts in the same order: 0x0104
    // becomes 0x0100, 0x0107 becomes 0x0103.
    message -= 4;
  }
  return true;
}

bool ShortcutAllowed(std::int32_t commandId, const std::int32_t* allowedIds, std::int32_t allowedCount,
                     std::int32_t capacity) {
  if (allowedIds == nullptr || allowedCount <= 0) return false;
  // Cutting the count to the capacity keeps the search inside the array when the count is too
  // large.
  const std::int32_t n = std::min(allowedCount, capacity);
  return std::find(allowedIds, allowedIds + n, commandId) != allowedIds + n;
}

bool DropsKeyWithoutCode(std::uint32_t message, std::uintptr_t wParam) {
  return (message == 0x0100 || message == 0x0101) && wParam == 0;
}

}  // namespace kestrun::shell

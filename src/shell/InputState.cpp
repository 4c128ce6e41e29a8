#include "shell/InputState.h"

#include <charconv>
#include <cmath>

namespace kestrun::shell {

void KeyDownSet::Press(std::uint32_t key) {
  if (key < 256) bits_[key / 32].fetch_or(1u << (key % 32));
}

void KeyDownSet::Release(std::uint32_t key) {
  if (key < 256) bits_[key / 32].fetch_and(~(1u << (key % 32)));
}

bool KeyDownSet::IsDown(std::uint32_t key) const { return key < 256 && (bits_[key / 32].load() >> (key % 32)) & 1u; }

bool PointerFeed::Tick(std::int32_t screenX, std::int32_t screenY, bool menuUnderCursor, std::int32_t clientX,
                       std::int32_t clientY, std::int32_t lastMouseX, std::int32_t lastMouseY) {
  if (screenX == previousX_ && screenY == previousY_) return false;
  previousX_ = screenX;
  previousY_ = screenY;
  if (menuUnderCursor) return false;
  return clientX != lastMouseX || clientY != lastMouseY;
}

namespace {
std::optional<float> Number(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  float v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}
}  // namespace

std::optional<SpriteBounds> ParseSpriteBounds(std::string_view xMin, std::string_view xMax, std::string_view yMin,
                                              std::string_view yMax) {
  const auto a = Number(xMin), b = Number(xMax), c = Number(yMin), d = Number(yMax);
  if (!a || !b || !c || !d) return std::nullopt;
  return SpriteBounds{*a, *b, *c, *d};
}

}  // namespace kestrun::shell

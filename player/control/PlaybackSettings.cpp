/*
 * Translates playback settings between enum values, property numbers and names, works out the zoom
 * factor and lists the context menu. The name functions share static tables, searched without
 * regard to case in one direction and indexed in the other. Everything here depends on its
 * arguments alone, so the caller keeps the current state and passes it in. The menu comes back as
 * a flat list in which begin and end entries enclose the submenu.
 */
#include "player/control/PlaybackSettings.h"

#include <algorithm>
#include <cctype>

#include "player/contract/ControlContract.h"

namespace kestrun::control {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A position in these tables is the enum value or scale number itself, so the order must match the
// enums in the header. A new enum value without a name here would make QualityName or
// WindowModeName read past the end.
constexpr std::string_view kQualityNames[] = {"Low", "Medium", "High", "AutoLow", "AutoHigh", "Best"};
constexpr std::string_view kScaleNames[] = {"showAll", "noBorder", "exactFit", "noScale"};
constexpr std::string_view kWindowModeNames[] = {"Window", "Opaque", "Transparent"};

constexpr double kMinMagnification = 1.0 / 20;
constexpr double kMaxMagnification = 20.0;

}  // namespace

std::optional<Quality> ParseQualityName(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kQualityNames); ++i) {
    if (EqualsIgnoringCase(name, kQualityNames[i])) return static_cast<Quality>(i);
  }
  return std::nullopt;
}

std::string_view QualityName(Quality quality) { return kQualityNames[static_cast<int>(quality)]; }

std::optional<Quality> QualityFromNumber(int number) {
  switch (number) {
    case 0: return Quality::Low;
    case 1: return Quality::High;
    case 2: return Quality::AutoLow;
    case 3: return Quality::AutoHigh;
    default: return std::nullopt;
  }
}

// Not a full inverse of QualityFromNumber: Medium and Best give 1, which turns back into High. The
// numbers 0 to 3 do survive the round trip.
int QualityNumber(Quality quality) {
  switch (quality) {
    case Quality::Low: return 0;
    case Quality::AutoLow: return 2;
    case Quality::AutoHigh: return 3;
    default: return 1;
  }
}

WindowMode ParseWindowMode(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kWindowModeNames); ++i) {
    if (EqualsIgnoringCase(name, kWindowModeNames[i])) return static_cast<WindowMode>(i);
  }
  return WindowMode::Window;
}

std::string_view WindowModeName(WindowMode mode) { return kWindowModeNames[static_cast<int>(mode)]; }

std::optional<int> ParseScaleName(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kScaleNames); ++i) {
    if (EqualsIgnoringCase(name, kScaleNames[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Numbers outside the table fall back to the first name, "showAll", so any int may be passed.
std::string_view ScaleName(int scaleMode) {
  if (scaleMode < 0 || scaleMode >= static_cast<int>(std::size(kScaleNames))) return kScaleNames[0];
  return kScaleNames[scaleMode];
}

// The percentage is the share of the current view to show, so smaller numbers magnify: from 1.0,
// 50 gives 2.0 and 200 gives 0.5. From 10.0, 10 would give 100 and is held at 20. Zero and below
// reset to 1.0, which also avoids the division by zero.
double ApplyZoomPercent(double magnification, int percent) {
  if (percent <= 0) return 1.0;
  return std::clamp(magnification * 100.0 / percent, kMinMagnification, kMaxMagnification);
}

std::vector<MenuEntry> BuildContextMenu(const MenuState& state) {
  using Kind = MenuEntry::Kind;
  std::vector<MenuEntry> menu;
  const auto item = [&](unsigned id, std::string_view text, bool enabled, bool checked = false) {
    menu.push_back({Kind::Item, id, text, checked, enabled});
  };
  const auto separator = [&] { menu.push_back({Kind::Separator}); };
  if (state.fullMenu) {
    item(menu_id::ZoomIn, "Zoom In", state.hasMovie);
    item(menu_id::ZoomOut, "Zoom Out", state.hasMovie && state.zoomed);
    item(menu_id::ShowAll, "100%", state.hasMovie, !state.zoomed);
    separator();
    menu.push_back({Kind::SubmenuBegin, 0, "Quality"});
    // The submenu has three choices for six qualities: AutoLow is checked as Low, while AutoHigh
    // and Best fall to High, so one item is checked at a time.
    const bool low = state.quality == Quality::Low || state.quality == Quality::AutoLow;
    item(menu_id::QualityLow, "Low", true, low);
    item(menu_id::QualityMedium, "Medium", true, state.quality == Quality::Medium);
    item(menu_id::QualityHigh, "High", true, !low && state.quality != Quality::Medium);
    menu.push_back({Kind::SubmenuEnd});
    separator();
    // Playback items need more than one frame to act on; a still movie shows them greyed.
    const bool frames = state.hasMovie && state.multiFrame;
    item(menu_id::Play, "Play", frames, state.playing);
    item(menu_id::Loop, "Loop", frames, state.loop);
    separator();
    item(menu_id::Rewind, "Rewind", frames);
    item(menu_id::Forward, "Forward", frames);
    item(menu_id::Back, "Back", frames);
    separator();
    item(menu_id::Print, "Print...", state.hasMovie);
    separator();
  }
  item(menu_id::About, "About Kestrun Player...", true);
  return menu;
}

}  // namespace kestrun::control

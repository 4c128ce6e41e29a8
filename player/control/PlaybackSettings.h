// The control's user-visible settings and their names as the dispatch
// interface spells them ("Transparent", "showAll", "Medium", ...), the zoom
// arithmetic and the content of the right-click menu. Portable.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kestrun::control {

enum class Quality { Low, Medium, High, AutoLow, AutoHigh, Best };
// Quality2 names: "Low", "Medium", "High", "AutoLow", "AutoHigh", "Best" (any case).
std::optional<Quality> ParseQualityName(std::string_view name);
std::string_view QualityName(Quality quality);
// The numeric Quality property: 0 low, 1 high, 2 auto-low, 3 auto-high.
std::optional<Quality> QualityFromNumber(int number);
int QualityNumber(Quality quality);  // Medium and Best count as high (1)

enum class WindowMode { Window, Opaque, Transparent };
// "Window", "Opaque", "Transparent" (any case); anything else is Window.
WindowMode ParseWindowMode(std::string_view name);
std::string_view WindowModeName(WindowMode mode);

// ScaleMode numbers 0 show all, 1 no border, 2 exact fit, 3 no scale; the Scale
// property spells them "showAll", "noBorder", "exactFit", "noScale".
std::optional<int> ParseScaleName(std::string_view name);
std::string_view ScaleName(int scaleMode);

// Zoom(percent): a percentage of the current view's size; 0 returns to the
// whole stage. The magnification stays within [1/20, 20].
double ApplyZoomPercent(double magnification, int percent);

struct MenuEntry {
  enum class Kind { Item, Separator, SubmenuBegin, SubmenuEnd };
  Kind kind = Kind::Item;
  unsigned id = 0;
  std::string_view text;
  bool checked = false;
  bool enabled = true;
};

struct MenuState {
  bool fullMenu = true;  // the Menu property
  bool hasMovie = false;
  bool multiFrame = false;
  bool playing = false;
  bool loop = true;
  bool zoomed = false;
  Quality quality = Quality::High;
};

// The right-click menu, in order: Zoom In, Zoom Out, 100%, Quality (Low,
// Medium, High), Play, Loop, Rewind, Forward, Back, Print, About; with the
// Menu property off only About.
std::vector<MenuEntry> BuildContextMenu(const MenuState& state);

}  // namespace kestrun::control

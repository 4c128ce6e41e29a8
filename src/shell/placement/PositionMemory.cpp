#include "shell/placement/PositionMemory.h"

namespace kestrun::shell::placement {

namespace {
constexpr std::int32_t kAbsent = -32767;
}

std::string PositionKeyFor(const std::string& executableFileName) {
  return "Software\\Orvane\\V2\\" + executableFileName;
}

std::int32_t EdgeToStore(std::int32_t pendingEdge, std::int32_t currentEdge) {
  return pendingEdge != 4 ? pendingEdge : currentEdge;
}

void SavePosition(PositionStore& store, const WindowPosition& p) {
  store.Write("FormMaximized", p.maximized ? 1 : 0);
  if (p.maximized) return;
  store.Write("FormLeft", p.bounds.left);
  store.Write("FormTop", p.bounds.top);
  store.Write("FormWidth", p.bounds.Width());
  store.Write("FormHeight", p.bounds.Height());
  store.Write("FormEdge", p.edge);
  store.Write("Float_FormLeft", p.floating.left);
  store.Write("Float_FormTop", p.floating.top);
  store.Write("Float_FormRight", p.floating.right);
  store.Write("Float_FormBottom", p.floating.bottom);
}

LoadedPosition LoadPosition(PositionStore& store, const Rect& floating) {
  LoadedPosition loaded;
  if (auto maximized = store.Read("FormMaximized")) loaded.maximized = *maximized == 1;
  const std::int32_t left = store.Read("FormLeft").value_or(kAbsent);
  const std::int32_t top = store.Read("FormTop").value_or(kAbsent);
  const std::int32_t width = store.Read("FormWidth").value_or(kAbsent);
  const std::int32_t height = store.Read("FormHeight").value_or(kAbsent);
  loaded.edge = store.Read("FormEdge").value_or(4);
  loaded.floating = floating;
  loaded.boundsPresent = left != kAbsent && top != kAbsent && width != kAbsent && height != kAbsent;
  if (!loaded.boundsPresent) return loaded;
  loaded.bounds = Rect{left, top, left + width, top + height};
  if (auto v = store.Read("Float_FormLeft")) loaded.floating.left = *v;
  if (auto v = store.Read("Float_FormTop")) loaded.floating.top = *v;
  if (auto v = store.Read("Float_FormRight")) loaded.floating.right = *v;
  if (auto v = store.Read("Float_FormBottom")) loaded.floating.bottom = *v;
  return loaded;
}

bool DocksAgain(std::int32_t edge, const DockPermissions& allowed) {
  switch (edge) {
    case 5: return true;
    case 1: return allowed.top;
    case 0: return allowed.left;
    case 3: return allowed.bottom;
    case 2: return allowed.right;
    default: return false;
  }
}

}  // namespace kestrun::shell::placement

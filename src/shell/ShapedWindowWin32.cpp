#include "shell/ShapedWindow.h"

#include <vector>

namespace kestrun::shell {

HRGN CreateRegionFromAlpha(const PixelView& pixels, const std::optional<Rect>& scan) {
  const auto runs = RegionFromAlpha(pixels, scan);
  if (!runs) return nullptr;
  if (runs->empty()) return CreateRectRgn(0, 0, 0, 0);
  // RGNDATA: header, then the rectangles; one request for the whole region.
  std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + runs->size() * sizeof(RECT));
  auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
  auto* rects = reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER));
  header->dwSize = sizeof(RGNDATAHEADER);
  header->iType = RDH_RECTANGLES;
  header->nCount = static_cast<DWORD>(runs->size());
  header->nRgnSize = static_cast<DWORD>(runs->size() * sizeof(RECT));
  RECT bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (std::size_t i = 0; i < runs->size(); ++i) {
    const Rect& r = (*runs)[i];
    rects[i] = RECT{r.left, r.top, r.right, r.bottom};
    bounds.left = std::min<LONG>(bounds.left, r.left);
    bounds.top = std::min<LONG>(bounds.top, r.top);
    bounds.right = std::max<LONG>(bounds.right, r.right);
    bounds.bottom = std::max<LONG>(bounds.bottom, r.bottom);
  }
  header->rcBound = bounds;
  return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
}

UpdateLayeredWindowFn LookUpUpdateLayeredWindow() {
  static const UpdateLayeredWindowFn fn = [] {
    HMODULE user = GetModuleHandleA("USER32.DLL");
    if (!user) user = LoadLibraryA("USER32.DLL");
    return user ? reinterpret_cast<UpdateLayeredWindowFn>(
                      reinterpret_cast<void*>(GetProcAddress(user, "UpdateLayeredWindow")))
                : nullptr;
  }();
  return fn;
}

bool PushLayeredFrame(HWND window, HDC source, POINT sourcePoint, POINT destination, SIZE size) {
  const UpdateLayeredWindowFn update = LookUpUpdateLayeredWindow();
  if (!update) return false;
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // The colour key is ignored under ULW_ALPHA.
  return update(window, nullptr, &destination, &size, source, &sourcePoint, 0x123456, &blend, ULW_ALPHA) != FALSE;
}

}  // namespace kestrun::shell

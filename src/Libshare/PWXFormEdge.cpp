/*
 * Composes the pictures of a border scheme into one bitmap and hooks the form's WindowProc, so
 * that drawing and hit testing are answered from the composed frame. Setting a picture, loading a
 * scheme, resizing or activating leads to UpdateEdge, which composes first and attaches only on
 * success, because shaping and drawing need edge_ and rendered_ from a finished composition. Erase
 * and paint then copy from that bitmap. While hooked, previous_ holds the form's former handler;
 * detaching puts it back, provided the window still belongs to the owner.
 */
#include "src/Libshare/PWXFormEdge.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestrun {

namespace {

constexpr size_t kRegionBatch = 2000;

// One region from `count` rectangles, in the RGNDATA layout the system takes.
HRGN RegionOfRects(const shell::Rect* rects, size_t count) {
  std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + count * sizeof(RECT));
  auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
  header->dwSize = sizeof(RGNDATAHEADER);
  header->iType = RDH_RECTANGLES;
  header->nCount = static_cast<DWORD>(count);
  header->nRgnSize = static_cast<DWORD>(count * sizeof(RECT));
  RECT bounds{0, 0, 0, 0};
  auto* out = reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER));
  for (size_t i = 0; i < count; ++i) {
    out[i] = RECT{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};
    // Seeding from the first rectangle keeps the initial zeros out of the bounds: a batch starting
    // at left 10 must not report left 0.
    if (i == 0) bounds = out[i];
    bounds.left = std::min(bounds.left, out[i].left);
    bounds.top = std::min(bounds.top, out[i].top);
    bounds.right = std::max(bounds.right, out[i].right);
    bounds.bottom = std::max(bounds.bottom, out[i].bottom);
  }
  header->rcBound = bounds;
  return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<RGNDATA*>(data.data()));
}

}  // namespace

// The top byte must be exactly 0x80 for a system colour: 0x8000000F asks GetSysColor for index 15,
// while 0x02112233 just loses its top byte and gives 0x112233.
std::uint32_t ResolveColour(std::uint32_t colour) {
  if ((colour & 0xFF000000u) == 0x80000000u) return GetSysColor(static_cast<int>(colour & 0xFF));
  return colour & 0x00FFFFFFu;
}

HBITMAP CreateBitmapOfPicture(const shell::skins::Picture& picture) {
  if (picture.Empty()) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top row first, like the picture
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return nullptr;
  // Rows of 32-bit pixels need no padding, so the picture's pixels go over in one copy; pixels
  // must hold exactly width times height entries.
  std::memcpy(bits, picture.pixels.data(), picture.pixels.size() * 4);
  GdiFlush();
  return bitmap;
}

HRGN RegionOutsideColour(const shell::PixelView& pixels, const std::array<formedge::ChannelRange, 3>& ranges) {
  const std::vector<shell::Rect> runs = formedge::OpaqueRuns(pixels, ranges);
  // Starts as an empty region, so when there are no runs the caller gets a valid empty region, not
  // nullptr.
  HRGN result = CreateRectRgn(0, 0, 0, 0);
  if (!result) return nullptr;
  // With 4500 runs the batches hold 2000, 2000 and 500 rectangles; the loop condition keeps a
  // batch from being empty.
  for (size_t at = 0; at < runs.size(); at += kRegionBatch) {
    HRGN batch = RegionOfRects(runs.data() + at, std::min(kRegionBatch, runs.size() - at));
    if (!batch) {
      DeleteObject(result);
      return nullptr;
    }
    CombineRgn(result, result, batch, RGN_OR);
    DeleteObject(batch);
  }
  return result;
}

TPWXFormEdge::TPWXFormEdge(forms::TForm& owner) : owner_(owner) {}

TPWXFormEdge::~TPWXFormEdge() {
  Detach(true);
  if (rendered_) DeleteObject(rendered_);
}

// Only the address of owner_ is used, so this works after the form is destroyed. Comparing the
// control behind the handle also catches a handle the system has reused for another window.
bool TPWXFormEdge::OwnerAlive() const {
  // The form may be gone before the edge; its window tells.
  return ownerWindow_ && IsWindow(ownerWindow_) && forms::TWinControl::FromHandle(ownerWindow_) == &owner_;
}

void TPWXFormEdge::SetActive(bool active) {
  // active_ starts out true, so SetActive(true) on a new edge returns here; the first attach comes
  // from UpdateEdge.
  if (active == active_) return;
  active_ = active;
  if (active) UpdateEdge();
  else Detach(false);
}

// A negative width is ignored. Zero makes Handler leave hit testing to the previous handler.
void TPWXFormEdge::SetSizingWidth(std::int32_t width) {
  if (width < 0) return;
  sizingWidth_ = width;
  cornerLength_ = formedge::CornerLength(width);
}

void TPWXFormEdge::SetBackground(const Picture& p) { scheme_.background = p, UpdateEdge(); }
void TPWXFormEdge::SetCornerTop(const Picture& p) { scheme_.cornerTop = p, UpdateEdge(); }
void TPWXFormEdge::SetCornerBottom(const Picture& p) { scheme_.cornerBottom = p, UpdateEdge(); }
void TPWXFormEdge::SetEdgeTop(const Picture& p) { scheme_.edgeTop = p, UpdateEdge(); }
void TPWXFormEdge::SetEdgeBottom(const Picture& p) { scheme_.edgeBottom = p, UpdateEdge(); }
void TPWXFormEdge::SetEdgeSide(const Picture& p) { scheme_.edgeSide = p, UpdateEdge(); }

void TPWXFormEdge::LoadSchemeFromStream(shell::skins::ByteReader& reader) {
  // Works on a copy seeded with the public colour fields, so values the read leaves alone keep
  // their current setting.
  shell::skins::BorderScheme loaded = scheme_;
  loaded.transparentColor = TransparentColor;
  loaded.transparentColorTolerance = TransparentColorTolerance;
  loaded.transparent = Transparent;
  std::exception_ptr failure;
  try {
    shell::skins::ReadBorderScheme(reader, loaded);
  } catch (...) {
    // The error is held back until the scheme, the public fields and the frame agree again; what
    // was read before it is kept, not rolled back.
    failure = std::current_exception();
  }
  scheme_ = std::move(loaded);
  TransparentColor = scheme_.transparentColor;
  TransparentColorTolerance = scheme_.transparentColorTolerance;
  Transparent = scheme_.transparent;
  UpdateEdge();
  if (failure) std::rethrow_exception(failure);
}

void TPWXFormEdge::UpdateEdge() {
  if (active_) {
    if (Compose()) Attach();
    else Detach(false);
  }
  if (attached_ && ownerWindow_) InvalidateRect(ownerWindow_, nullptr, TRUE);
}

RECT TPWXFormEdge::GetInnerRect() const {
  // This is the last successful composition's rectangle: all zeros before the first one, and
  // unchanged when a later one fails.
  if (active_) return inner_;
  RECT client{};
  if (owner_.Handle()) GetClientRect(owner_.Handle(), &client);
  return client;
}

bool TPWXFormEdge::Compose() {
  HWND window = owner_.Handle();
  if (!window || !formedge::SchemeFits(scheme_)) return false;
  RECT client{};
  GetClientRect(window, &client);
  // The last composition's pictures are reused, its background strip kept
  // when the background cannot be tiled across this width.
  const bool fresh = !edge_;
  if (fresh) edge_.emplace();
  if (!formedge::Compose(scheme_, client.right, client.bottom, *edge_)) {
    // Drawing and shaping take a filled edge_ as a usable composition, so one that never succeeded
    // is emptied again.
    if (fresh) edge_.reset();
    return false;
  }
  inner_ = RECT{edge_->inner.left, edge_->inner.top, edge_->inner.right, edge_->inner.bottom};
  // GDI will not delete a bitmap that is selected into a device context; DrawPieces deselects it
  // before returning, which lets this succeed.
  if (rendered_) DeleteObject(rendered_);
  const std::uint32_t fill = shell::skins::PixelFromColour(FormColour);
  renderedHasBackground_ = !scheme_.background.Empty();
  formedge::RenderSkin(scheme_, *edge_, true, fill, skin_);
  rendered_ = CreateBitmapOfPicture(skin_);
  return true;
}

void TPWXFormEdge::Attach() {
  // Hooking twice would store our own lambda in previous_ and make passed-on messages recurse
  // without end, so a repeated call only renews the shape.
  if (!attached_) {
    ownerWindow_ = owner_.Handle();
    previous_ = owner_.WindowProc;
    owner_.WindowProc = [this](forms::TMessage& m) { Handler(m); };
    attached_ = true;
  }
  ApplyShape();
}

void TPWXFormEdge::Detach(bool destroying) {
  if (!attached_) return;
  attached_ = false;
  // With the form gone, its WindowProc must not be touched; only the saved handler is dropped.
  if (!OwnerAlive()) {
    previous_ = nullptr;
    return;
  }
  owner_.WindowProc = previous_;
  previous_ = nullptr;
  if (!destroying) {
    if (Transparent) SetWindowRgn(ownerWindow_, nullptr, TRUE);
    InvalidateRect(ownerWindow_, nullptr, TRUE);
  }
}

void TPWXFormEdge::ApplyShape() {
  if (!ownerWindow_ || !edge_) return;
  if (!Transparent) {
    SetWindowRgn(ownerWindow_, nullptr, TRUE);
    return;
  }
  // The region pass: the whole skin as erase would draw it, background
  // included, over the form's colour.
  formedge::RenderSkin(scheme_, *edge_, true, shell::skins::PixelFromColour(FormColour), skin_);
  const auto ranges =
      formedge::ToleranceRanges(ResolveColour(TransparentColor), ResolveColour(TransparentColorTolerance) & 0xFFFFFF);
  HRGN region = RegionOutsideColour(skin_.View(), ranges);
  // After a successful SetWindowRgn the system owns the region, so it is deleted only on failure.
  // If no region could be made, the window keeps its present shape.
  if (region && !SetWindowRgn(ownerWindow_, region, TRUE)) DeleteObject(region);
}

void TPWXFormEdge::DrawPieces(HDC dc, bool whole) {
  if (!rendered_ || !edge_) return;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  HGDIOBJ old = SelectObject(memory, rendered_);
  if (whole) {
    BitBlt(dc, 0, 0, edge_->width, edge_->height, memory, 0, 0, SRCCOPY);
  } else {
    for (const shell::Rect& r : formedge::FramePieceAreas(scheme_, *edge_))
      BitBlt(dc, r.left, r.top, r.Width(), r.Height(), memory, r.left, r.top, SRCCOPY);
  }
  SelectObject(memory, old);
  DeleteDC(memory);
}

void TPWXFormEdge::Paint(HDC dc, bool frameShown) {
  if (!attached_ || !ownerWindow_) return;
  HDC own = nullptr;
  if (!dc) dc = own = GetDC(ownerWindow_);
  if (!dc) return;
  // A caller's context is saved and restored; one obtained here is simply released.
  const int saved = own ? 0 : SaveDC(dc);
  if (DrawBackground) {
    if (frameShown && renderedHasBackground_) {
      DrawPieces(dc, true);
    } else {
      RECT clip{};
      GetClipBox(dc, &clip);
      HBRUSH brush = CreateSolidBrush(FormColour);
      FillRect(dc, &clip, brush);
      DeleteObject(brush);
    }
  }
  if (frameShown) DrawPieces(dc, false);
  if (own) ReleaseDC(ownerWindow_, own);
  else RestoreDC(dc, saved);
}

int TPWXFormEdge::HitTest(POINT client) const {
  formedge::HitQuery q;
  q.x = client.x;
  q.y = client.y;
  // The point is in client coordinates but the size is the window's, which match only while the
  // form has no non-client border.
  RECT window{};
  GetWindowRect(ownerWindow_, &window);
  q.width = window.right - window.left;
  q.height = window.bottom - window.top;
  q.sizingWidth = sizingWidth_;
  q.cornerLength = cornerLength_;
  q.edgeTopHeight = scheme_.edgeTop.height;
  q.enabledChildAtPoint = GraphicControlAt && GraphicControlAt(client, true) != nullptr;
  q.maximized = IsZoomed(ownerWindow_) != FALSE;
  return formedge::HitTest(q);
}

void TPWXFormEdge::PassOn(forms::TMessage& m) {
  if (previous_) previous_(m);
}

void TPWXFormEdge::Handler(forms::TMessage& m) {
  // Detaching from inside a message replaces the owner's WindowProc, which
  // holds the lambda that called us: the previous handler is copied first
  // wherever it is still called afterwards.
  switch (m.msg) {
    case WM_PAINT:
      // Draws only when the message carries a device context, and before the previous handler,
      // whose output therefore lands on top.
      if (m.wParam != 0) Paint(reinterpret_cast<HDC>(m.wParam), active_);
      PassOn(m);
      return;
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(m.wParam);
      const int saved = SaveDC(dc);
      // The clip also limits the previous handler's erase below to the composed size.
      if (edge_) IntersectClipRect(dc, 0, 0, edge_->width, edge_->height);
      if (DrawBackground) {
        if (renderedHasBackground_) DrawPieces(dc, true);
        else PassOn(m);
      }
      DrawPieces(dc, false);
      RestoreDC(dc, saved);
      // Set last, because the previous handler may have changed the result; non-zero tells Windows
      // the background is erased.
      m.result = 1;
      return;
    }
    case WM_SIZE: {
      forms::WindowProcFn keep = previous_;
      // Composing before the previous handler runs lets it read the new size's rectangle from
      // GetInnerRect; the second pass picks up changes it made.
      UpdateEdge();
      if (keep) keep(m);
      if (attached_) UpdateEdge();
      return;
    }
    case WM_NCDESTROY: {
      forms::WindowProcFn keep = previous_;
      Detach(true);
      if (keep) keep(m);
      return;
    }
    default:
      break;
  }
  if (m.msg != WM_NCHITTEST) {
    PassOn(m);
    return;
  }
  // The casts keep the sign for monitors left of or above the primary one: a low word of 0xFFF6 is
  // -10, not 65526.
  POINT point{static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam))};
  ScreenToClient(ownerWindow_, &point);
  LRESULT answer;
  if (sizingWidth_ > 0) {
    answer = HitTest(point);
    // A border hit is final; only a client answer is handed to the previous handler, whose result
    // then replaces it.
    if (answer == HTCLIENT) {
      PassOn(m);
      answer = m.result;
    }
  } else {
    PassOn(m);
    answer = m.result;
  }
  if (WindowDragging && answer == HTCLIENT) {
    const void* control = GraphicControlAt ? GraphicControlAt(point, false) : nullptr;
    // Bare form drags by default and a control, even a disabled one, does not; OnDragQuery can
    // reverse either. HTCAPTION makes Windows move the window as if by its title bar.
    bool allow = control == nullptr;
    if (OnDragQuery) OnDragQuery(*this, control ? control : static_cast<const void*>(&owner_), allow);
    if (allow) answer = HTCAPTION;
  }
  m.result = answer;
}

}  // namespace kestrun

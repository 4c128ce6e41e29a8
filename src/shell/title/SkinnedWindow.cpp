/*
 * Dresses the main window in a skin: the frame scheme and button pictures are read and the title
 * elements placed, then painted and given their mouse input. ActivateFrameScheme runs first, since
 * it sets form_ and edge_, and the work that follows is gated by Shown(). Elements live in
 * elements_, indexed by ElementId, and the address of an entry is the identity that the edge's
 * callbacks, hover_ and the enter and leave handling compare. Button events go through
 * ButtonEvent, which picks a slot with SlotFor, rebuilds the element's bitmap and invalidates it,
 * so painting draws whatever bitmap is current.
 */
#include "shell/title/SkinnedWindow.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "src/app/MainForm.h"
#include "src/forms/Application.h"
#include "shell/MainWindowContract.h"
#include "shell/MainWindowMessages.h"

namespace kestrun::shell::title {

namespace {

// A view only: the bytes belong to the stream, so the span must not outlive it or a change to its
// contents.
std::span<const std::uint8_t> StreamBytes(const TMemoryStream& stream) {
  return {stream.Memory(), static_cast<size_t>(stream.Size())};
}

// The colour of a BMP's bottom-left pixel, which a picture copied from a
// slot brings as its transparent colour.
COLORREF BottomLeftColour(const skins::Picture& picture) {
  // Without this check an empty picture would be read at row -1.
  if (picture.Empty()) return 0;
  return skins::ColourFromPixel(picture.At(0, picture.height - 1));
}

// The caller owns the result; elements keep it in bitmap and free it with DeleteObject.
HBITMAP BitmapOf(const skins::Picture& picture) { return CreateBitmapOfPicture(picture); }

}  // namespace

SkinnedWindow::SkinnedWindow() = default;

SkinnedWindow::~SkinnedWindow() {
  for (Element& e : elements_)
    if (e.bitmap) DeleteObject(e.bitmap);
  if (font_) DeleteObject(font_);
  if (icon_) DestroyIcon(icon_);
}

HWND SkinnedWindow::Window() const { return form_ ? form_->Handle() : nullptr; }

// True only when a scheme has been activated and the edge is really attached; being switched on is
// not enough. Painting, hit testing and the message hook all ask this first, so an unskinned
// window behaves as if the title elements did not exist.
bool SkinnedWindow::Shown() const { return edge_ && edge_->Active() && edge_->Attached(); }

std::optional<RECT> SkinnedWindow::InnerRect() const {
  if (!Shown()) return std::nullopt;
  return edge_->GetInnerRect();
}

// --- show -----------------------------------------------------------------------------

void SkinnedWindow::ActivateFrameScheme(app::TfrmMain& form) {
  // The edge is created and wired once, then kept switched off while the scheme loads. Each early
  // return below therefore leaves it inactive, and Shown() answers false.
  form_ = &form;
  if (!edge_) {
    edge_ = std::make_unique<TPWXFormEdge>(form);
    edge_->SetActive(false);
    // The callback hands out the address of an entry in elements_. The array never reallocates, so
    // that pointer stays a valid identity for DragQuery and hover_.
    edge_->GraphicControlAt = [this](POINT client, bool) -> const void* {
      const int id = ElementAt(client);
      return id < 0 ? nullptr : &elements_[static_cast<size_t>(id)];
    };
    edge_->OnDragQuery = [this](TPWXFormEdge&, const void* control, bool& allow) { DragQuery(control, allow); };
  }
  edge_->SetActive(false);
  const auto& s = form.Settings;
  if (s.PermanentFullScreen) return;
  edge_->DrawBackground = false;
  if (s.SizableFrame) edge_->SetSizingWidth(s.SizingWidth);
  LoadFrameScheme(form);
  // Pictures that do not fit together would make a broken frame, so the edge stays off. This also
  // covers a load that failed halfway, since LoadFrameScheme reports the error and returns
  // normally.
  if (!formedge::SchemeFits(skins::BorderScheme{edge_->Background(), edge_->CornerTop(), edge_->CornerBottom(),
                                               edge_->EdgeTop(), edge_->EdgeBottom(), edge_->EdgeSide()}))
    return;
  // The title elements' input, behind the edge and in front of the rest.
  if (!titleHandlerInstalled_) {
    // Installed once only: a second pass would save our own handler as titlePrevious_, and passing
    // a message on would then recurse without end.
    titlePrevious_ = form.WindowProc;
    form.WindowProc = [this](forms::TMessage& m) { TitleMessages(m); };
    titleHandlerInstalled_ = true;
  }
  // Layout comes before the edge is switched on, so bitmaps, sizes and positions are ready by the
  // time Shown() can let a paint or a mouse message use them.
  LayoutTitleElements(form);
  edge_->SetActive(true);
  form.Geometry.EdgeActive = Shown();
  if (form.Geometry.EdgeActive) {
    RECT client{};
    GetClientRect(form.Handle(), &client);
    const RECT inner = edge_->GetInnerRect();
    // The space the frame takes from the client area, both sides together. With a client 800 wide
    // and an inner rectangle from 8 to 792, the extra width is 800 - 784 = 16.
    form.Geometry.FrameExtraWidth = client.right - (inner.right - inner.left);
    form.Geometry.FrameExtraHeight = client.bottom - (inner.bottom - inner.top);
  }
}

// Fills the edge and slots_ from the payload. With no stream, or an extension other than the two
// below (compared with letter case), nothing is loaded and the caller's fit test decides on what
// the edge already holds.
void SkinnedWindow::LoadFrameScheme(app::TfrmMain& form) {
  auto& lists = form.Lists;
  if (!lists.FrameSchemeStream) return;
  const auto bytes = StreamBytes(*lists.FrameSchemeStream);
  const std::string& extension = lists.FrameSchemeExtension;
  try {
    if (extension == ".bsc") {
      skins::ByteReader reader(bytes);
      edge_->LoadSchemeFromStream(reader);
      // The button pictures of a bare scheme come as payload files.
      for (int i = 0; i < skins::kButtonSlotCount; ++i) {
        const size_t n = static_cast<size_t>(i);
        if (n >= lists.ButtonPictureSlots.size() || lists.ButtonPictureSlots[n].empty()) continue;
        // The class name is set even when no stream follows. A slot with a name but no picture
        // means a blank button in ShowButtonPicture, while a slot without a name falls back to the
        // built-in picture.
        slots_[n].className = lists.ButtonPictureSlots[n];
        slots_[n].picture.reset();
        if (n < lists.ButtonPictureStreams.size() && lists.ButtonPictureStreams[n])
          skins::ReadButtonPictureFile(StreamBytes(*lists.ButtonPictureStreams[n]), slots_[n]);
      }
    } else if (extension == ".bsk") {
      skins::ByteReader reader(bytes);
      // One reader walks the whole file, so the order is fixed: header, scheme, then the button
      // entries up to the end position the header gave.
      const size_t end = skins::ReadSkinFileHeader(reader);
      edge_->LoadSchemeFromStream(reader);
      skins::ReadButtonEntries(reader, end, slots_);
    }
  } catch (const std::exception& error) {
    // Reported like every error of the show; the window then stays bare
    // unless what was read still fits together.
    forms::Application().HandleException(error);
  }
}

// Turns the positions in the settings, which refer to the design size, into positions at the
// window's present size. For example, with a design width of 400 and a window 500 wide, a
// right-anchored button at 370 goes to 500 + 370 - 400 = 470, still 30 from the right edge.
void SkinnedWindow::LayoutTitleElements(app::TfrmMain& form) {
  const auto& s = form.Settings;
  RECT bounds{};
  GetWindowRect(form.Handle(), &bounds);
  const std::int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  referenceWidth_ = w;
  referenceHeight_ = h;
  const std::uint8_t shows[3] = {s.ShowMinButton, s.ShowMaxButton, s.ShowCloseButton};
  const std::array<std::int32_t, 2> positions[3] = {s.MinButtonPos, s.MaxButtonPos, s.CloseButtonPos};
  const std::uint8_t anchors[3] = {s.MinButtonAnchors, s.MaxButtonAnchors, s.CloseButtonAnchors};
  const int firstSlot[3] = {skins::slot::MinNormal, skins::slot::MaxNormal, skins::slot::CloseNormal};
  for (int i = 0; i < 3; ++i) {
    Element& e = elements_[static_cast<size_t>(i)];
    e.visible = shows[i] != 0;
    if (!e.visible) continue;
    e.anchors = anchors[i];
    e.transparent = s.ButtonTransparent[static_cast<size_t>(i)] != 0;
    e.ownTransparentColour = s.ButtonTransparentColour[static_cast<size_t>(i)] & 0xFFFFFF;
    // Must come before Rescale: it sets the element's width and height, which a button without
    // anchors needs to scale about its centre.
    ShowButtonPicture(static_cast<ElementId>(i), firstSlot[i]);
    const Placed p = Rescale(positions[i][0], positions[i][1], e.width, e.height, e.anchors, w, h, s.DesignWidth,
                             s.DesignHeight);
    e.designLeft = p.left;
    e.designTop = p.top;
  }
  Element& icon = elements_[kIcon];
  icon.visible = false;
  if (s.IconSize > 0) {
    // IconSize is a multiplier, so 2 gives a 32 pixel icon. Its position is taken unscaled,
    // because left and top anchors would leave it unchanged anyway.
    const int size = 16 * s.IconSize;
    if (icon_) DestroyIcon(icon_);
    icon_ = static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), "MAINICON", IMAGE_ICON, size, size, LR_VGACOLOR));
    if (!icon_) icon_ = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
    icon.visible = true;
    icon.anchors = anchor::Left | anchor::Top;
    icon.designLeft = s.IconPos[0];
    icon.designTop = s.IconPos[1];
    icon.width = icon.height = size;
  }
  Element& caption = elements_[kCaption];
  caption.visible = s.ShowCaptionLabel != 0;
  if (caption.visible) {
    if (font_) DeleteObject(font_);
    // Style is a bit set: 1 bold, 2 italic, 4 underline, 8 strikeout. A value of 5 gives bold
    // underlined text.
    const std::uint8_t style = s.CaptionFontStyle;
    font_ = CreateFontA(s.CaptionFontHeight, 0, 0, 0, (style & 1) ? FW_BOLD : FW_NORMAL, (style & 2) != 0,
                        (style & 4) != 0, (style & 8) != 0, s.CaptionFontCharset, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                        s.CaptionFontName.empty() ? "MS Sans Serif" : s.CaptionFontName.c_str());
    captionColour_ = ResolveColour(s.CaptionFontColour);
    caption.anchors = s.CaptionLabelAnchors;
    // Needs the new font_ in place, and must precede Rescale, which uses the measured size.
    MeasureCaption();
    const Placed p = Rescale(s.CaptionLabelPos[0], s.CaptionLabelPos[1], caption.width, caption.height,
                             caption.anchors, w, h, s.DesignWidth, s.DesignHeight);
    caption.designLeft = p.left;
    caption.designTop = p.top;
  }
  PlaceElements();
}

// After the layout, anchors keep working as the window changes size: the
// size at layout time is the reference.
void SkinnedWindow::PlaceElements() {
  RECT bounds{};
  if (!form_ || !GetWindowRect(form_->Handle(), &bounds)) return;
  const std::int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  for (Element& e : elements_) {
    if (!e.visible) continue;
    // designLeft and designTop already belong to the reference size, so that size takes the place
    // of the design size here. While the window keeps it, elements stay at their layout position;
    // right after layout this step just copies the position into left and top.
    const Placed p = Rescale(e.designLeft, e.designTop, e.width, e.height, e.anchors, w, h, referenceWidth_,
                             referenceHeight_);
    e.left = p.left;
    e.top = p.top;
  }
}

void SkinnedWindow::MeasureCaption() {
  Element& caption = elements_[kCaption];
  HWND window = Window();
  HDC dc = GetDC(window);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
  const std::string text = form_->Caption();
  RECT r{0, 0, 0, 0};
  // An empty caption is measured as one space, so the label keeps a line's height and a rectangle
  // that is not empty.
  DrawTextA(dc, text.empty() ? " " : text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  caption.width = r.right - r.left;
  caption.height = r.bottom - r.top;
}

// Replaces the element's bitmap and, with it, usually its size and transparent colour. The
// position is not touched, so a picture of another size grows or shrinks from the top left corner
// until the next PlaceElements.
void SkinnedWindow::ShowButtonPicture(ElementId id, int slot) {
  Element& e = elements_[static_cast<size_t>(id)];
  if (e.bitmap) DeleteObject(e.bitmap);
  e.bitmap = nullptr;
  const skins::ButtonSlot& s = slots_[static_cast<size_t>(slot)];
  if (!s.className.empty()) {
    // A slot's own picture, or none: the button shows blank then.
    if (s.picture) {
      e.bitmap = BitmapOf(*s.picture);
      e.width = s.picture->width;
      e.height = s.picture->height;
      e.transparentColour = BottomLeftColour(*s.picture);
    } else if (e.width == 0) {
      e.width = kButtonWidth;
      e.height = kButtonHeight;
    }
  } else {
    const skins::Picture builtIn = BuiltInButtonPicture(BuiltInIndex(slot));
    e.bitmap = BitmapOf(builtIn);
    e.width = builtIn.width;
    e.height = builtIn.height;
    // Built-in pictures use the colour from the settings, whereas a slot's own picture uses its
    // bottom-left pixel.
    e.transparentColour = e.ownTransparentColour;
  }
}

// Works on the present bounds, so an element that moves or changes size has to be invalidated both
// before and after.
void SkinnedWindow::InvalidateElement(ElementId id) {
  const RECT r = elements_[static_cast<size_t>(id)].Bounds();
  if (HWND window = Window()) InvalidateRect(window, &r, FALSE);
}

// --- painting --------------------------------------------------------------------------

void SkinnedWindow::PaintGraphicChildren(HDC dc) {
  if (!Shown()) return;
  // The paint hook: the frame, then the form's own paint.
  edge_->Paint(dc, edge_->Active());
  // Drawn in ElementId order, so later elements cover earlier ones. ElementAt walks the other way
  // to find the one seen on top; keep the two in step.
  for (int i = 0; i < kElementCount; ++i) {
    const Element& e = elements_[static_cast<size_t>(i)];
    if (!e.visible) continue;
    if (i == kCaption) {
      HGDIOBJ old = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
      const int mode = SetBkMode(dc, TRANSPARENT);
      const COLORREF colour = SetTextColor(dc, captionColour_);
      RECT r = e.Bounds();
      const std::string text = form_->Caption();
      DrawTextA(dc, text.c_str(), -1, &r, DT_NOPREFIX | DT_SINGLELINE | DT_NOCLIP);
      SetTextColor(dc, colour);
      SetBkMode(dc, mode);
      SelectObject(dc, old);
      continue;
    }
    if (i == kIcon) {
      if (icon_) DrawIconEx(dc, e.left, e.top, icon_, e.width, e.height, 0, nullptr, DI_NORMAL);
      continue;
    }
    if (!e.bitmap) continue;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, e.bitmap);
    if (e.transparent)
      GdiTransparentBlt(dc, e.left, e.top, e.width, e.height, memory, 0, 0, e.width, e.height, e.transparentColour);
    else
      BitBlt(dc, e.left, e.top, e.width, e.height, memory, 0, 0, SRCCOPY);
    // The bitmap must leave the memory DC before the DC goes: ShowButtonPicture later deletes it,
    // and GDI will not delete a bitmap that is still selected.
    SelectObject(memory, old);
    DeleteDC(memory);
  }
}

// --- input -----------------------------------------------------------------------------

int SkinnedWindow::ElementAt(POINT client) const {
  if (!Shown()) return -1;
  // The topmost first: the icon and caption were made last.
  for (int i = kElementCount - 1; i >= 0; --i) {
    const Element& e = elements_[static_cast<size_t>(i)];
    const RECT r = e.Bounds();
    // The visible test matters, since a hidden element may still hold bounds from an earlier
    // layout. PtInRect leaves out the right and bottom edges, so elements side by side never share
    // a point.
    if (e.visible && PtInRect(&r, client)) return i;
  }
  return -1;
}

bool SkinnedWindow::GraphicChildAt(POINT client, bool) const { return ElementAt(client) >= 0; }

bool SkinnedWindow::MaximizedOrFullScreen() const { return Window() && IsZoomed(Window()); }

bool SkinnedWindow::AnyDockAllowed() const {
  const auto& s = form_->Settings;
  return s.DockAllowedTop || s.DockAllowedLeft || s.DockAllowedBottom || s.DockAllowedRight;
}

// The one way a button changes its picture. Callers may pass the id of the caption or icon, or of
// a hidden button; these are ignored here.
void SkinnedWindow::ButtonEvent(ElementId id, title::ButtonEvent event) {
  if (id > kClose || !elements_[static_cast<size_t>(id)].visible) return;
  // A press or release counts a minimized window as not normal as well as a maximized one, while
  // hover and leave look at the maximized state alone. This only affects the maximize button,
  // which then shows its restore pictures.
  const bool notNormal = (event == title::ButtonEvent::Down || event == title::ButtonEvent::Up)
                             ? (IsZoomed(Window()) || IsIconic(Window()))
                             : MaximizedOrFullScreen();
  const Button button = id == kMin ? Button::Minimize : id == kMax ? Button::Maximize : Button::Close;
  ShowButtonPicture(id, SlotFor(button, event, notNormal));
  InvalidateElement(id);
}

// The control may be null, the form, the caption or the icon. Only the addresses of the three
// buttons match, so DragQuery and HoverReset can pass whatever they hold.
void SkinnedWindow::ButtonEnter(const void* control) {
  for (int i = kMin; i <= kClose; ++i)
    if (control == &elements_[static_cast<size_t>(i)]) ButtonEvent(static_cast<ElementId>(i), title::ButtonEvent::Enter);
}

void SkinnedWindow::ButtonLeave(const void* control) {
  for (int i = kMin; i <= kClose; ++i)
    if (control == &elements_[static_cast<size_t>(i)]) ButtonEvent(static_cast<ElementId>(i), title::ButtonEvent::Leave);
}

void SkinnedWindow::HoverReset() {
  ButtonLeave(hover_);
  hover_ = nullptr;
}

void SkinnedWindow::ShowMaximizeButtonNormal() {
  if (!Shown()) return;
  // Leave selects the normal picture: restore when the window is maximized, maximize otherwise.
  ButtonEvent(kMax, title::ButtonEvent::Leave);
}

// Besides answering whether a drag may start, this tracks the hover. When the control under the
// pointer changes, the old button goes back to normal before the new one lights up; while a window
// of this thread holds the capture, hover stays frozen.
void SkinnedWindow::DragQuery(const void* control, bool& allow) {
  if (GetCapture() == nullptr && control != hover_) {
    ButtonLeave(hover_);
    hover_ = control;
    ButtonEnter(control);
  }
  const auto& s = form_->Settings;
  title::DragQuery q;
  q.maximizedOrFullScreen = MaximizedOrFullScreen();
  q.dragWhenMaximized = s.DragWhenMaximized != 0;
  q.dragByMovie = s.DragByMovie != 0;
  q.under = control == static_cast<const void*>(form_)             ? title::DragQuery::Under::Form
            : control == static_cast<const void*>(&elements_[kCaption]) ? title::DragQuery::Under::Caption
                                                                        : title::DragQuery::Under::Other;
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT window{};
  GetWindowRect(Window(), &window);
  // The band is as high as the top edge picture. With the window's top at 100 and a height of 30,
  // y = 129 is inside and 130 is not.
  q.inTopBand = cursor.y < window.top + edge_->EdgeTop().height;
  POINT client = cursor;
  // The inner rectangle is in client coordinates, the cursor in screen coordinates, hence the
  // conversion.
  ScreenToClient(Window(), &client);
  const RECT inner = edge_->GetInnerRect();
  q.outsideInner = !PtInRect(&inner, client);
  allow = title::DragAllowed(q);
}

void SkinnedWindow::MaximizeOrRestore() {
  HWND window = Window();
  if (!window) return;
  ReleaseCapture();
  const WPARAM command = IsZoomed(window) ? SC_RESTORE : SC_MAXIMIZE;
  // Docking rules out maximizing but not restoring, so a window that is already maximized can
  // still get back from here.
  if (command == SC_MAXIMIZE && AnyDockAllowed()) return;
  PostMessageA(window, WM_SYSCOMMAND, command, 0);
  // Posted after the system command so that it is handled later, when the window state, and so the
  // picture to show, has settled.
  PostMessageA(window, message::MaximizeButtonPicture, command, 0);
}

void SkinnedWindow::Click(ElementId id) {
  HWND window = Window();
  switch (id) {
    case kMin:
      // The "Minimize" menu item's action.
      PostMessageA(window, WM_COMMAND, menu_command::Minimize, 0);
      break;
    case kMax:
      // Stricter than MaximizeOrRestore: with any docking allowed, the button does nothing in
      // either direction.
      if (AnyDockAllowed()) break;
      MaximizeOrRestore();
      forms::Application().ProcessMessages();
      break;
    case kClose:
      PostMessageA(window, WM_CLOSE, 0, 0);
      break;
    case kIcon:
      IconMenu();
      break;
    default:
      break;
  }
}

void SkinnedWindow::IconMenu() {
  HWND window = Window();
  const RECT inner = edge_->GetInnerRect();
  POINT at{0, inner.top};
  ClientToScreen(window, &at);
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  // GetSystemMenu gives a menu only to a window with this style, so it is added for the time the
  // menu is up and the old style is put back at the end.
  SetWindowLongA(window, GWL_STYLE, style | WS_SYSMENU);
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu) {
    const bool big = MaximizedOrFullScreen();
    const auto& s = form_->Settings;
    auto enable = [&](UINT command, bool on) {
      EnableMenuItem(menu, command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    };
    // A maximized window thus offers restore but not maximize, size or move. A normal one offers
    // move, and also maximize if no docking is allowed and size if the frame is sizable.
    enable(SC_RESTORE, big);
    enable(SC_MAXIMIZE, !AnyDockAllowed() && !big);
    enable(SC_SIZE, s.SizableFrame != 0 && !big);
    enable(SC_MOVE, !big);
    // TPM_RETURNCMD returns the choice instead of sending it, with 0 for a dismissed menu. The
    // command is posted, so it runs after the window style has been put back.
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
    if (command) PostMessageA(window, WM_SYSCOMMAND, command, 0);
  }
  SetWindowLongA(window, GWL_STYLE, style);
}

// The title elements are graphic controls: mouse input over them, and while
// one holds the capture, is theirs.
void SkinnedWindow::TitleMessages(forms::TMessage& m) {
  auto passOn = [&] {
    forms::WindowProcFn next = titlePrevious_;
    if (next) next(m);
  };
  if (!Shown()) {
    passOn();
    return;
  }
  // The casts to short keep the sign: under capture the pointer can be left of or above the client
  // area, and such coordinates are negative.
  const POINT point{static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam))};
  switch (m.msg) {
    case WM_LBUTTONDOWN:
    // A double click counts as another press, so quick repeated clicks are not lost. The caption
    // and icon take the capture too, though ButtonEvent gives them no pressed picture.
    case WM_LBUTTONDBLCLK: {
      const int id = ElementAt(point);
      if (id < 0) break;
      pressed_ = id;
      SetCapture(Window());
      ButtonEvent(static_cast<ElementId>(id), title::ButtonEvent::Down);
      m.result = 0;
      return;
    }
    case WM_LBUTTONUP: {
      if (pressed_ < 0) break;
      const auto id = static_cast<ElementId>(pressed_);
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case would
      // otherwise take this release for a lost capture and handle the Up itself.
      pressed_ = -1;
      ReleaseCapture();
      ButtonEvent(id, title::ButtonEvent::Up);
      const RECT r = elements_[static_cast<size_t>(id)].Bounds();
      // Letting go outside the element cancels the click, but the normal picture has already been
      // put back.
      if (PtInRect(&r, point)) Click(id);
      m.result = 0;
      return;
    }
    case WM_MOUSEMOVE: {
      // While a press lasts, moves are swallowed, so the pressed picture stays and no other button
      // lights up.
      if (pressed_ >= 0) {
        m.result = 0;
        return;
      }
      const int id = ElementAt(point);
      if (id < 0) break;
      if (GetCapture() == nullptr) ButtonEvent(static_cast<ElementId>(id), title::ButtonEvent::PointerMove);
      m.result = 0;
      return;
    }
    case WM_CAPTURECHANGED:
      // Capture taken by another window ends the press without a click. Our own window as the new
      // holder is no loss and is left alone.
      if (pressed_ >= 0 && reinterpret_cast<HWND>(m.lParam) != Window()) {
        const auto id = static_cast<ElementId>(pressed_);
        pressed_ = -1;
        ButtonEvent(id, title::ButtonEvent::Up);
      }
      break;
    case WM_SIZE:
      // Passed on first, so the elements are placed after the rest of the window has dealt with
      // the new size.
      passOn();
      PlaceElements();
      InvalidateRect(Window(), nullptr, FALSE);
      return;
    case WM_SETTEXT:
      // The caption label follows the window's caption ("setcaption:").
      passOn();
      if (elements_[kCaption].visible) {
        // The first call covers the old text's area, the second the new one; with only one, a
        // longer or shorter caption would leave remains or be cut off.
        InvalidateElement(kCaption);
        MeasureCaption();
        PlaceElements();
        InvalidateElement(kCaption);
      }
      return;
    default:
      break;
  }
  passOn();
}

}  // namespace kestrun::shell::title

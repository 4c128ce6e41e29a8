// The skinned window edge on a borderless form under Wine.
#include <gtest/gtest.h>

#include "FormsTestSupport.h"
#include "src/Libshare/PWXFormEdge.h"
#include "src/forms/Form.h"

using namespace kestrun;
using forms_test::ScopedApplication;
namespace skins = kestrun::shell::skins;

namespace {

// Checks a skinned border laid over a 200 x 100 popup form without a system frame, where client
// and window coordinates coincide. The tests dress a TPWXFormEdge with flat-coloured pictures,
// activate it and send the form real window messages to see what the edge answers, paints or cuts
// away. Each edge is declared after the scoped application that owns the form, so it is destroyed
// before the form. The last test works on the region builder alone, without any form.
class BareForm : public forms::TForm {
 public:
  BareForm() : TForm("TEdgeTestForm") {
    initial_.x = 50, initial_.y = 60, initial_.width = 200, initial_.height = 100;
  }

 protected:
  void CreateParams(forms::TCreateParams& params) override {
    TForm::CreateParams(params);
    params.style = WS_POPUP;
  }
};

// Pixels are written as 0xAARRGGBB, while GetPixel further down returns RGB() values. kKey is
// opaque magenta, which reads the same in either byte order.
constexpr std::uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kKey = 0xFFFF00FF;

// A scheme whose top-left 3 × 3 pixels are the transparent colour.
void Dress(TPWXFormEdge& edge) {
  skins::Picture corner(10, 20, kRed);
  for (std::int32_t y = 0; y < 3; ++y)
    for (std::int32_t x = 0; x < 3; ++x) corner.At(x, y) = kKey;
  // Switched off first, because a setter on an active edge takes effect at once and detaches when
  // the pictures do not fit each other, as they may not halfway through this list.
  edge.SetActive(false);
  edge.SetCornerTop(corner);
  // Each edge picture must be as high as its corner: 20 on top, 8 at the bottom. Its width is
  // free.
  edge.SetEdgeTop(skins::Picture(16, 20, kBlue));
  edge.SetCornerBottom(skins::Picture(10, 8, kGreen));
  edge.SetEdgeBottom(skins::Picture(6, 8, kGreen));
  edge.SetEdgeSide(skins::Picture(5, 7, kGreen));
  edge.TransparentColor = 0x00FF00FF;
}

// Takes client coordinates, but WM_NCHITTEST carries screen coordinates, hence the conversion. The
// message is sent, not posted, so the answer is the return value.
LRESULT HitAt(HWND window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  return SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
}

}  // namespace

TEST(FormEdge, AttachesInFrontOfTheFormsHandlerAndDetachesAgain) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<BareForm>();
  int reachedPrevious = 0;
  forms::WindowProcFn original = form->WindowProc;
  // The counter is put in before the edge attaches, so it sits behind the edge and counts only the
  // hit tests that the edge hands on.
  form->WindowProc = [&](forms::TMessage& m) {
    if (m.msg == WM_NCHITTEST) ++reachedPrevious;
    original(m);
  };
  TPWXFormEdge edge(*form);
  edge.SetSizingWidth(5);
  Dress(edge);
  EXPECT_FALSE(edge.Attached());
  edge.SetActive(true);
  ASSERT_TRUE(edge.Attached());
  // From the 200 x 100 form the sides take 5 each (5 to 195), the top corner 20 and the bottom
  // corner 8 (100 - 8 = 92).
  const RECT inner = edge.GetInnerRect();
  EXPECT_EQ(inner.left, 5);
  EXPECT_EQ(inner.top, 20);
  EXPECT_EQ(inner.right, 195);
  EXPECT_EQ(inner.bottom, 92);
  // The edge answers without asking the form where it can.
  EXPECT_EQ(HitAt(form->Handle(), 2, 2), HTTOPLEFT);
  // y = 3 lies within the sizing width of 5, and x = 45 is well clear of the corners. At y = 10
  // below, the point is past the sizing strip but still in the 20-pixel top band.
  EXPECT_EQ(HitAt(form->Handle(), 45, 3), HTTOP);
  EXPECT_EQ(HitAt(form->Handle(), 199, 99), HTBOTTOMRIGHT);
  EXPECT_EQ(reachedPrevious, 0);
  // The top band drags: no control lies there, so the answer is caption.
  EXPECT_EQ(HitAt(form->Handle(), 100, 10), HTCAPTION);
  EXPECT_EQ(reachedPrevious, 0);
  // Inside, the form answers first, then the drag query decides; refused,
  // the form's answer stays.
  bool asked = false;
  edge.OnDragQuery = [&](TPWXFormEdge&, const void* control, bool& allow) {
    asked = true;
    EXPECT_EQ(control, static_cast<const void*>(form)) << "no control there: the form itself";
    allow = false;
  };
  EXPECT_EQ(HitAt(form->Handle(), 100, 50), HTCLIENT);
  EXPECT_EQ(reachedPrevious, 1);
  EXPECT_TRUE(asked);
  edge.SetActive(false);
  EXPECT_FALSE(edge.Attached());
  // Reset so that the next hit test alone accounts for the count of 1.
  reachedPrevious = 0;
  EXPECT_NE(HitAt(form->Handle(), 2, 2), HTTOPLEFT);
  EXPECT_EQ(reachedPrevious, 1) << "messages no longer pass the edge";
}

TEST(FormEdge, PicturesThatDoNotFitLeaveTheFormBare) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<BareForm>();
  TPWXFormEdge edge(*form);
  Dress(edge);
  edge.SetActive(true);
  ASSERT_TRUE(edge.Attached());
  // 19 against the corner's 20 is enough to detach at once, with no further call to SetActive.
  edge.SetEdgeTop(skins::Picture(16, 19, kBlue));  // not the corner's height
  EXPECT_FALSE(edge.Attached());
}

TEST(FormEdge, EraseDrawsTheFramePieces) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<BareForm>();
  TPWXFormEdge edge(*form);
  edge.DrawBackground = false;
  Dress(edge);
  edge.SetActive(true);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC, since a fresh memory DC holds a monochrome bitmap and a compatible
  // one would lose the colours.
  HBITMAP target = CreateCompatibleBitmap(screen, 200, 100);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, target);
  RECT all{0, 0, 200, 100};
  // White occurs in none of the pictures, so a pixel that is still white was not painted.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(SendMessageA(form->Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
  // x = 5 is inside the 10-pixel corner, and y = 10 is below its 3 x 3 key-coloured patch.
  EXPECT_EQ(GetPixel(dc, 5, 10), RGB(255, 0, 0));     // corner
  EXPECT_EQ(GetPixel(dc, 194, 10), RGB(255, 0, 0));   // mirrored corner
  EXPECT_EQ(GetPixel(dc, 50, 10), RGB(0, 0, 255));    // top edge
  EXPECT_EQ(GetPixel(dc, 2, 50), RGB(0, 255, 0));     // side
  EXPECT_EQ(GetPixel(dc, 100, 50), RGB(255, 255, 255)) << "without DrawBackground the inside is left alone";
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
}

TEST(FormEdge, TransparentCutsTheWindowAndClearingItRemovesTheRegion) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<BareForm>();
  TPWXFormEdge edge(*form);
  Dress(edge);
  edge.Transparent = true;
  edge.SetActive(true);
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  // GetWindowRgn copies into a region that must already exist, and returns ERROR when the window
  // has none.
  ASSERT_NE(GetWindowRgn(form->Handle(), region), ERROR);
  EXPECT_FALSE(PtInRegion(region, 1, 1)) << "the transparent colour is cut away";
  EXPECT_TRUE(PtInRegion(region, 5, 5));
  EXPECT_TRUE(PtInRegion(region, 100, 50));
  edge.Transparent = false;
  edge.UpdateEdge();
  EXPECT_EQ(GetWindowRgn(form->Handle(), region), ERROR) << "no region once Transparent is cleared";
  DeleteObject(region);
}

TEST(FormEdge, LoadingABadSchemeThrowsItsTextAndKeepsThePictures) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<BareForm>();
  TPWXFormEdge edge(*form);
  Dress(edge);
  const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
  skins::ByteReader reader(bytes);
  try {
    edge.LoadSchemeFromStream(reader);
    // Without this line a load that did not throw would go on to pass the width check below.
    ADD_FAILURE() << "loaded";
  } catch (const skins::SkinError& e) {
    EXPECT_STREQ(e.what(), "Bad border scheme format!");
  }
  EXPECT_EQ(edge.CornerTop().width, 10);
}

// Many rows of several runs: the region handed over in batches of 2000 is
// the region of all the rectangles at once.
TEST(RegionOutsideColour, BatchesMakeTheSameRegionAsOne) {
  skins::Picture picture(40, 1000, 0xFF000000u);
  // Each row has four key pixels, shifted by y % 7, so neighbouring rows never share the same
  // runs. Rows with shift 0 have 4 runs and the others 5: 143 * 4 + 857 * 5 = 4857, which takes
  // more than two batches.
  for (std::int32_t y = 0; y < 1000; ++y)
    for (std::int32_t x = 0; x < 40; x += 10) picture.At(x + (y % 7), y) = kKey;
  const auto ranges = formedge::ToleranceRanges(0x00FF00FF, 0);
  const auto runs = formedge::OpaqueRuns(picture.View(), ranges);
  ASSERT_GT(runs.size(), 2000u * 2);
  HRGN batched = RegionOutsideColour(picture.View(), ranges);
  ASSERT_NE(batched, nullptr);
  HRGN whole = CreateRectRgn(0, 0, 0, 0);
  for (const auto& r : runs) {
    // Region rectangles exclude their right and bottom sides, so the runs have to be half-open
    // too.
    HRGN one = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    CombineRgn(whole, whole, one, RGN_OR);
    DeleteObject(one);
  }
  EXPECT_TRUE(EqualRgn(batched, whole));
  // In row 3 the shift is 3, so x = 13 is a key pixel and x = 14 is opaque again.
  EXPECT_FALSE(PtInRegion(batched, 10 + 3, 3));
  EXPECT_TRUE(PtInRegion(batched, 10 + 4, 3));
  DeleteObject(batched);
  DeleteObject(whole);
  // A picture with nothing opaque must give an empty region, not a null handle: GetRgnBox would
  // return ERROR for null, not NULLREGION.
  HRGN empty = RegionOutsideColour(skins::Picture(30, 30, kKey).View(), ranges);
  RECT box{};
  EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
  DeleteObject(empty);
}

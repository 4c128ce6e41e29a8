#include "src/Libshare/FormEdgeGeometry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrun::formedge {

std::int32_t CornerLength(std::int32_t sizingWidth) { return std::max<std::int32_t>(2 * sizingWidth, 40); }

int HitTest(const HitQuery& q) {
  const std::int32_t x = q.x, y = q.y, w = q.width, h = q.height, s = q.sizingWidth, c = q.cornerLength;
  if (x < 0 || y < 0 || y >= h || x >= w) return hit::Nowhere;
  int answer;
  if ((x >= w - s && y >= h - c) || (x >= w - c && y >= h - s)) answer = hit::BottomRight;
  else if ((x < s && y < c) || (x < c && y < s)) answer = hit::TopLeft;
  else if ((x >= w - s && y < c) || (x >= w - c && y < s)) answer = hit::TopRight;
  else if ((x < s && y >= h - c) || (x < c && y >= h - s)) answer = hit::BottomLeft;
  else if (x < s) answer = hit::Left;
  else if (x >= w - s) answer = hit::Right;
  else if (y < s) answer = hit::Top;
  else if (y >= h - s) answer = hit::Bottom;
  else if (y < q.edgeTopHeight && !q.enabledChildAtPoint) answer = hit::Caption;
  else answer = hit::Client;
  if (q.maximized && answer >= hit::Left && answer <= hit::BottomRight) answer = hit::Client;
  return answer;
}

namespace {

// `picture` at the size, its storage kept where it is large enough; the
// pixels are left for the caller to write.
void Reshape(Picture& picture, std::int32_t width, std::int32_t height, bool hasAlpha) {
  picture.width = width;
  picture.height = height;
  picture.hasAlpha = hasAlpha;
  picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
}

}  // namespace

void TileHorizontally(const Picture& tile, std::int32_t length, Picture& strip) {
  Reshape(strip, length, tile.height, tile.hasAlpha);
  if (tile.width <= 0) {
    std::fill(strip.pixels.begin(), strip.pixels.end(), 0xFF000000u);
    return;
  }
  Blit(strip, tile, 0, 0);
  // Each copy doubles what is already there: rows 0..c to c..2c.
  for (std::int32_t c = tile.width; c < length; c *= 2) {
    const std::int32_t n = std::min(c, length - c);
    for (std::int32_t y = 0; y < strip.height; ++y)
      std::memcpy(&strip.At(c, y), &strip.At(0, y), static_cast<size_t>(n) * 4);
  }
}

void TileVertically(const Picture& tile, std::int32_t length, Picture& strip) {
  Reshape(strip, tile.width, length, tile.hasAlpha);
  if (tile.height <= 0) {
    std::fill(strip.pixels.begin(), strip.pixels.end(), 0xFF000000u);
    return;
  }
  Blit(strip, tile, 0, 0);
  const size_t row = static_cast<size_t>(tile.width);
  for (std::int32_t c = tile.height; c < length; c *= 2) {
    const std::int32_t n = std::min(c, length - c);
    std::memcpy(strip.pixels.data() + row * c, strip.pixels.data(), row * n * 4);
  }
}

void MirrorLeftRight(const Picture& picture, Picture& out) {
  Reshape(out, picture.width, picture.height, picture.hasAlpha);
  for (std::int32_t y = 0; y < out.height; ++y) {
    const std::uint32_t* from = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
    std::reverse_copy(from, from + picture.width, out.pixels.data() + static_cast<size_t>(y) * out.width);
  }
}

Picture TileHorizontally(const Picture& tile, std::int32_t length) {
  Picture strip;
  TileHorizontally(tile, length, strip);
  return strip;
}

Picture TileVertically(const Picture& tile, std::int32_t length) {
  Picture strip;
  TileVertically(tile, length, strip);
  return strip;
}

Picture MirrorLeftRight(const Picture& picture) {
  Picture out;
  MirrorLeftRight(picture, out);
  return out;
}

void Blit(Picture& target, const Picture& source, std::int32_t x, std::int32_t y) {
  const std::int32_t x0 = std::max(0, x), x1 = std::min(target.width, x + source.width);
  const std::int32_t y0 = std::max(0, y), y1 = std::min(target.height, y + source.height);
  if (x0 >= x1) return;
  for (std::int32_t ty = y0; ty < y1; ++ty)
    std::memcpy(&target.At(x0, ty), source.pixels.data() + static_cast<size_t>(ty - y) * source.width + (x0 - x),
                static_cast<size_t>(x1 - x0) * 4);
}

bool SchemeFits(const BorderScheme& s) {
  return s.edgeTop.height > 0 && s.edgeTop.height == s.cornerTop.height && s.edgeBottom.height > 0 &&
         s.edgeBottom.height == s.cornerBottom.height && s.edgeSide.width > 0;
}

bool Compose(const BorderScheme& s, std::int32_t width, std::int32_t height, ComposedEdge& e) {
  if (!SchemeFits(s)) return false;
  e.width = width;
  e.height = height;
  MirrorLeftRight(s.cornerTop, e.mirroredTopCorner);
  MirrorLeftRight(s.cornerBottom, e.mirroredBottomCorner);
  const std::int32_t sideLength = height - s.edgeTop.height - s.edgeBottom.height;
  if (sideLength > 0 && s.edgeSide.height > 0) {
    TileVertically(s.edgeSide, sideLength, e.leftStrip);
    MirrorLeftRight(e.leftStrip, e.rightStrip);
  } else {
    e.leftStrip = Picture(s.edgeSide.width, 0);
    e.rightStrip = e.leftStrip;
  }
  const std::int32_t topLength = width - 2 * s.cornerTop.width;
  if (s.edgeTop.width > 0 && topLength > 0) TileHorizontally(s.edgeTop, topLength, e.topStrip);
  else e.topStrip = s.edgeTop;
  const std::int32_t bottomLength = width - 2 * s.cornerBottom.width;
  if (s.edgeBottom.width > 0 && bottomLength > 0) TileHorizontally(s.edgeBottom, bottomLength, e.bottomStrip);
  else e.bottomStrip = s.edgeBottom;
  // Otherwise the last composition's background strip stays.
  if (s.background.width > 0 && width - 2 * s.edgeSide.width > 0) TileHorizontally(s.background, width, e.backgroundStrip);
  e.inner = Rect{s.edgeSide.width, s.edgeTop.height, width - s.edgeSide.width, height - s.edgeBottom.height};
  return true;
}

std::optional<ComposedEdge> Compose(const BorderScheme& s, std::int32_t width, std::int32_t height,
                                    const ComposedEdge* previous) {
  if (!SchemeFits(s)) return std::nullopt;
  ComposedEdge e;
  if (previous) e.backgroundStrip = previous->backgroundStrip;
  Compose(s, width, height, e);
  return e;
}

namespace {

// Fills the part of `out` outside `covered` (clipped to the picture).
void FillOutside(Picture& out, Rect covered, std::uint32_t fill) {
  covered.left = std::clamp(covered.left, 0, out.width);
  covered.right = std::clamp(covered.right, covered.left, out.width);
  covered.top = std::clamp(covered.top, 0, out.height);
  covered.bottom = std::clamp(covered.bottom, covered.top, out.height);
  if (covered.IsEmpty()) {
    std::fill(out.pixels.begin(), out.pixels.end(), fill);
    return;
  }
  std::uint32_t* const pixels = out.pixels.data();
  const size_t width = static_cast<size_t>(out.width);
  std::fill(pixels, pixels + width * covered.top, fill);
  for (std::int32_t y = covered.top; y < covered.bottom; ++y) {
    std::uint32_t* row = pixels + width * y;
    std::fill(row, row + covered.left, fill);
    std::fill(row + covered.right, row + width, fill);
  }
  std::fill(pixels + width * covered.bottom, pixels + width * out.height, fill);
}

}  // namespace

void RenderSkin(const BorderScheme& s, const ComposedEdge& e, bool drawBackground, std::uint32_t fill, Picture& out) {
  out.width = e.width;
  out.height = e.height;
  out.hasAlpha = false;
  out.pixels.resize(static_cast<size_t>(std::max(e.width, 0)) * static_cast<size_t>(std::max(e.height, 0)));
  // The background rows overwrite all they reach, so the fill goes only
  // where they do not.
  Rect covered{};
  if (drawBackground && !s.background.Empty() && e.backgroundStrip.height > 0) {
    const std::int32_t h = e.backgroundStrip.height;
    const std::int32_t rows = e.height / h;
    for (std::int32_t k = 0; k <= rows; ++k) Blit(out, e.backgroundStrip, s.edgeSide.width, s.cornerTop.height + k * h);
    if (e.backgroundStrip.width > 0)
      covered = Rect{s.edgeSide.width, s.cornerTop.height, s.edgeSide.width + e.backgroundStrip.width,
                     s.cornerTop.height + (rows + 1) * h};
  }
  FillOutside(out, covered, fill);
  Blit(out, e.topStrip, s.cornerTop.width, 0);
  Blit(out, s.cornerTop, 0, 0);
  Blit(out, e.mirroredTopCorner, e.width - e.mirroredTopCorner.width, 0);
  Blit(out, e.leftStrip, 0, s.cornerTop.height);
  Blit(out, e.rightStrip, e.width - e.rightStrip.width, s.cornerTop.height);
  Blit(out, s.cornerBottom, 0, e.height - s.cornerBottom.height);
  Blit(out, e.mirroredBottomCorner, e.width - e.mirroredBottomCorner.width, e.height - s.cornerBottom.height);
  Blit(out, e.bottomStrip, s.cornerBottom.width, e.height - e.bottomStrip.height);
}

Picture RenderSkin(const BorderScheme& s, const ComposedEdge& e, bool drawBackground, std::uint32_t fill) {
  Picture out;
  RenderSkin(s, e, drawBackground, fill, out);
  return out;
}

std::vector<Rect> FramePieceAreas(const BorderScheme& s, const ComposedEdge& e) {
  const std::int32_t top = std::min(s.cornerTop.height, e.height);
  const std::int32_t bottom = std::max(top, e.height - s.cornerBottom.height);
  const std::int32_t side = std::min(s.edgeSide.width, e.width);
  std::vector<Rect> areas{Rect{0, 0, e.width, top}, Rect{0, bottom, e.width, e.height}, Rect{0, top, side, bottom},
                          Rect{std::max(side, e.width - s.edgeSide.width), top, e.width, bottom}};
  std::erase_if(areas, [](const Rect& r) { return r.IsEmpty(); });
  return areas;
}

std::array<ChannelRange, 3> ToleranceRanges(std::uint32_t key, std::uint32_t tolerance) {
  std::array<ChannelRange, 3> ranges;
  for (int c = 0; c < 3; ++c) {
    const int k = static_cast<int>((key >> (8 * c)) & 0xFF);
    const int t = static_cast<int>((tolerance >> (8 * c)) & 0xFF);
    ranges[static_cast<size_t>(c)].high = static_cast<std::uint8_t>(std::min(255, k + (t + 1) / 2));
    ranges[static_cast<size_t>(c)].low = static_cast<std::uint8_t>(std::max(0, k - t / 2));
  }
  return ranges;
}

void OpaqueRuns(const PixelView& pixels, const std::array<ChannelRange, 3>& ranges, std::vector<Rect>& runs) {
  runs.clear();
  if (pixels.width <= 0 || pixels.height <= 0) return;
  // Each row becomes a bit per pixel (set: the colour is cut away), then the
  // runs are read from the bits' changes a word at a time. A channel is in
  // range when it is at least the low bound and its distance above that
  // bound is at most the range's span; with SSE2 sixteen channels are
  // tested at once.
  const std::uint32_t low = (std::uint32_t{ranges[0].low} << 16) | (std::uint32_t{ranges[1].low} << 8) | ranges[2].low;
  const std::uint32_t span = (std::uint32_t{static_cast<std::uint8_t>(ranges[0].high - ranges[0].low)} << 16) |
                             (std::uint32_t{static_cast<std::uint8_t>(ranges[1].high - ranges[1].low)} << 8) |
                             static_cast<std::uint8_t>(ranges[2].high - ranges[2].low);
  const size_t width = static_cast<size_t>(pixels.width);
  const auto cutOne = [low, span](const std::uint8_t* at) {
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    const std::uint32_t r = ((v >> 16) & 0xFF) - (low >> 16), g = ((v >> 8) & 0xFF) - ((low >> 8) & 0xFF),
                        b = (v & 0xFF) - (low & 0xFF);
    return r <= (span >> 16) && g <= ((span >> 8) & 0xFF) && b <= (span & 0xFF);
  };
  // `cutFour` answers four pixels at once, all bits of a lane set where the
  // colour is cut away (or is absent without SSE2).
  const auto scan = [&](auto cutFour) {
    for (std::int32_t y = 0; y < pixels.height; ++y) {
      const std::uint8_t* row = pixels.topRow + pixels.stride * y;
      // A run starts where a kept pixel follows a cut one (or the row's
      // start) and ends where a cut one follows a kept one.
      bool kept = false;  // the pixel before the word
      std::int32_t start = 0;
      for (size_t x0 = 0; x0 < width; x0 += 64) {
        const size_t n = std::min<size_t>(64, width - x0);
        std::uint64_t cut = 0;
        size_t i = 0;
#if defined(__SSE2__)
        // Sixteen pixels give sixteen bits at once.
        for (; i + 16 <= n; i += 16) {
          const std::uint8_t* at = row + 4 * (x0 + i);
          const __m128i first = _mm_packs_epi32(cutFour(at), cutFour(at + 16));
          const __m128i second = _mm_packs_epi32(cutFour(at + 32), cutFour(at + 48));
          cut |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second)))} << i;
        }
#else
        (void)cutFour;
#endif
        for (; i < n; ++i) cut |= std::uint64_t{cutOne(row + 4 * (x0 + i))} << i;
        const std::uint64_t inWord = n < 64 ? (std::uint64_t{1} << n) - 1 : ~std::uint64_t{0};
        const std::uint64_t keptBits = ~cut & inWord;
        for (std::uint64_t changes = (keptBits ^ ((keptBits << 1) | std::uint64_t{kept})) & inWord; changes != 0;
             changes &= changes - 1) {
          const std::int32_t x = static_cast<std::int32_t>(x0) + std::countr_zero(changes);
          if (kept) runs.push_back(Rect{start, y, x, y + 1});
          else start = x;
          kept = !kept;
        }
      }
      if (kept) runs.push_back(Rect{start, y, static_cast<std::int32_t>(width), y + 1});
    }
  };
#if defined(__SSE2__)
  const __m128i lowV = _mm_set1_epi32(static_cast<int>(low)), zero = _mm_setzero_si128();
  if (span == 0) {
    // One colour: the pixel with its alpha byte set is that colour's.
    const __m128i alphaV = _mm_set1_epi32(static_cast<int>(0xFF000000u)), keyV = _mm_or_si128(lowV, alphaV);
    scan([alphaV, keyV](const std::uint8_t* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return _mm_cmpeq_epi32(_mm_or_si128(v, alphaV), keyV);
    });
  } else {
    // Per pixel: the channels less their low bounds (wrapping round below
    // zero), less their spans with saturation, are all zero exactly when the
    // colour is in range; the alpha byte's bound is 0 and its span 255, so
    // it never is out of range.
    const __m128i spanV = _mm_set1_epi32(static_cast<int>(span | 0xFF000000u));
    scan([lowV, spanV, zero](const std::uint8_t* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return _mm_cmpeq_epi32(_mm_subs_epu8(_mm_sub_epi8(v, lowV), spanV), zero);
    });
  }
#else
  scan(0);
#endif
}

std::vector<Rect> OpaqueRuns(const PixelView& pixels, const std::array<ChannelRange, 3>& ranges) {
  std::vector<Rect> runs;
  OpaqueRuns(pixels, ranges, runs);
  return runs;
}

}  // namespace kestrun::formedge

#include "player/control/Composite.h"

#include <algorithm>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <emmintrin.h>
#define KESTRUN_COMPOSITE_SSE2 1
#endif

namespace kestrun::control {
namespace {

// s + (d * (255 - a) + 127) / 255, up to 9 bits.
inline std::uint32_t BlendChannel(std::uint32_t s, std::uint32_t d, std::uint32_t inverse) {
  return s + (d * inverse + 127) / 255;
}

void CompositeRowScalar(std::uint32_t* d, const std::uint32_t* s, int n) {
  for (int x = 0; x < n; ++x) {
    const std::uint32_t src = s[x];
    if (src == 0) continue;
    d[x] = (src >> 24) == 255 ? src : BlendOver(d[x], src);
  }
}

#if defined(KESTRUN_COMPOSITE_SSE2)
// The 32-bit build targets plain i686, so SSE2 is asked for per function and
// checked for at run time.
#define KESTRUN_SSE2_FUNCTION __attribute__((target("sse2")))

// Two pixels spread on 16-bit lanes, the destination's under the source's.
KESTRUN_SSE2_FUNCTION inline __m128i BlendLanes(__m128i s, __m128i d) {
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
  // d * (255 - a) + 127 stays below 65536; (t + (t >> 8) + 1) >> 8 is t / 255
  // exactly over that range.
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, inverse), _mm_set1_epi16(127));
  const __m128i quotient =
      _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(1)), 8);
  const __m128i sum = _mm_add_epi16(s, quotient);
  // A ninth bit goes to the lowest bit of the next channel up; alpha's is lost.
  const __m128i carry = _mm_and_si128(_mm_srli_epi16(sum, 8), _mm_set_epi16(0, 1, 1, 1, 0, 1, 1, 1));
  return _mm_or_si128(_mm_and_si128(sum, _mm_set1_epi16(0xFF)), _mm_slli_si128(carry, 2));
}

KESTRUN_SSE2_FUNCTION void CompositeRowSse2(std::uint32_t* d, const std::uint32_t* s, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    // Most of a shaped movie's frame is either clear or fully covered.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(src, zero)) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(src, alphaMask), alphaMask)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), src);
      continue;
    }
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
    const __m128i low = BlendLanes(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
    const __m128i high = BlendLanes(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(low, high));
  }
  CompositeRowScalar(d + x, s + x, n - x);
}

bool HasSse2() {
#if defined(__x86_64__) || defined(__SSE2__)
  return true;
#else
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
  }();
  return has;
#endif
}
#endif

}  // namespace

std::uint32_t BlendOver(std::uint32_t dst, std::uint32_t src) {
  const std::uint32_t inverse = 255 - (src >> 24);
  std::uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    result |= BlendChannel((src >> shift) & 0xFF, (dst >> shift) & 0xFF, inverse) << shift;
  }
  return result;
}

void CompositeOverScalar(PixelRows destination, ConstPixelRows source, int width, int height) {
  for (int y = 0; y < height; ++y) CompositeRowScalar(destination.Row(y), source.Row(y), width);
}

void CompositeOver(PixelRows destination, ConstPixelRows source, int width, int height) {
#if defined(KESTRUN_COMPOSITE_SSE2)
  if (HasSse2()) {
    for (int y = 0; y < height; ++y) CompositeRowSse2(destination.Row(y), source.Row(y), width);
    return;
  }
#endif
  CompositeOverScalar(destination, source, width, height);
}

CompositeArea ClipComposite(const IntRect& destination, const IntRect& clip, int targetWidth, int targetHeight) {
  CompositeArea area;
  const int left = std::max({destination.left, clip.left, 0});
  const int top = std::max({destination.top, clip.top, 0});
  const int right = std::min({destination.right, clip.right, targetWidth});
  const int bottom = std::min({destination.bottom, clip.bottom, targetHeight});
  if (right <= left || bottom <= top) return area;
  area.x = left;
  area.y = top;
  area.width = right - left;
  area.height = bottom - top;
  area.sourceX = left - destination.left;
  area.sourceY = top - destination.top;
  return area;
}

}  // namespace kestrun::control

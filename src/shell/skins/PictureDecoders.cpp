/*
 * Decodes BMP, icon and JPEG bytes into top-down 32-bit Pictures. BMP files and icons share one
 * path: ReadDibHeader checks the header and fills a DibLayout, the caller adjusts it (pixel offset
 * for a BMP, alpha mask for an icon), and DecodeDib then unpacks run-length data or plain rows
 * from it. Icons get a further pass that turns their mask into alpha. JPEGs go through libjpeg,
 * whose errors come back by longjmp and leave as SkinError. Offsets in a DibLayout count from the
 * start of the span it was read from, so the same span must go to both steps.
 */
#include "shell/skins/PictureDecoders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace kestrun::shell::skins {

namespace {

// Pictures larger than this are refused before any allocation: a skin has no
// use for them, and a damaged header must not ask for gigabytes.
constexpr std::int64_t kMaxPixels = 16ll * 1024 * 1024;
// Each side may reach this limit, but both limits apply together: a picture 32768 wide can have at
// most 512 rows.
constexpr std::int32_t kMaxSide = 32768;

[[noreturn]] void NotValid() { throw SkinError(kBitmapNotValid); }

std::uint32_t U16(std::span<const std::uint8_t> b, size_t at) {
  if (at + 2 > b.size()) NotValid();
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(std::span<const std::uint8_t> b, size_t at) {
  if (at + 4 > b.size()) NotValid();
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// One colour channel of a BITFIELDS pixel, widened or narrowed to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    // The shift is the position of the lowest set bit, and the count of set bits is the width of a
    // mask without gaps: 0x07E0 gives shift 5 and 6 bits.
    shift = std::countr_zero(m);
    bits = std::popcount(m >> shift);
  }
  std::uint32_t Read(std::uint32_t value) const {
    if (bits == 0) return 0;
    const std::uint32_t v = (value & mask) >> shift;
    // Wide channels keep their top 8 bits: 10 bits of 0x3FF become 0xFF.
    if (bits >= 8) return (v >> (bits - 8)) & 0xFF;
    // Narrow channels are widened by repeating their bits, as GDI does.
    std::uint32_t out = 0;
    // Repeating the bits maps full scale to full scale. For 5 bits, 0x1F gives 0xF8 | 0x07 = 0xFF,
    // and 0x10 gives 0x80 | 0x04 = 0x84; padding with zeros would stop at 0xF8.
    for (int filled = 0; filled < 8; filled += bits) out |= (v << (8 - bits)) >> filled;
    return out & 0xFF;
  }
};

struct DibLayout {
  std::int32_t width = 0;
  std::int32_t height = 0;  // rows of the colour image
  bool topDown = false;
  std::uint32_t bitCount = 0;
  std::uint32_t compression = kRgb;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  // Also set when a long header carries masks but the compression is plain; DecodeRows then uses
  // only the alpha mask.
  bool masksGiven = false;
  // Empty above 8 bits per pixel, otherwise filled up to every index the depth can express.
  std::vector<std::uint32_t> palette;  // as pixels, alpha 0xFF
  size_t pixelsAt = 0;                 // first byte of the pixel rows
};

// Reads the header and palette of a DIB that starts at `at`. `icon`: the
// height counts the colour image and its AND mask together.
DibLayout ReadDibHeader(std::span<const std::uint8_t> b, size_t at, bool icon) {
  DibLayout d;
  const std::uint32_t size = U32(b, at);
  bool core = false;
  // The 12-byte header has 16-bit sizes, no compression field and no top-down form, so those keep
  // their defaults.
  if (size == 12) {
    core = true;
    d.width = static_cast<std::int32_t>(U16(b, at + 4));
    d.height = static_cast<std::int32_t>(U16(b, at + 6));
    if (U16(b, at + 8) != 1) NotValid();
    d.bitCount = U16(b, at + 10);
  } else if (size >= 40 && size <= 124 + 256) {
    d.width = static_cast<std::int32_t>(U32(b, at + 4));
    std::int32_t h = static_cast<std::int32_t>(U32(b, at + 8));
    if (h < 0) {
      // The lowest int has no positive counterpart, so negating it would overflow.
      if (h == INT32_MIN) NotValid();
      d.topDown = true;
      h = -h;
    }
    d.height = h;
    if (U16(b, at + 12) != 1) NotValid();
    d.bitCount = U16(b, at + 14);
    d.compression = U32(b, at + 16);
    if (size >= 52) {
      // The masks sit right behind the first 40 bytes; the alpha mask exists only from 56 bytes
      // on.
      d.masks = {U32(b, at + 40), U32(b, at + 44), U32(b, at + 48), size >= 56 ? U32(b, at + 52) : 0};
      d.masksGiven = true;
    }
  } else {
    NotValid();
  }
  // A 32 by 32 icon states a height of 64. Halving must come before the size check, which then
  // also refuses a stated height of 1.
  if (icon) d.height /= 2;
  if (d.width <= 0 || d.height <= 0 || d.width > kMaxSide || d.height > kMaxSide ||
      static_cast<std::int64_t>(d.width) * d.height > kMaxPixels)
    NotValid();
  switch (d.bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: NotValid();
  }
  switch (d.compression) {
    case kRgb: break;
    case kRle8: if (d.bitCount != 8) NotValid(); break;
    case kRle4: if (d.bitCount != 4) NotValid(); break;
    case kBitFields: case kAlphaBitFields: if (d.bitCount != 16 && d.bitCount != 32) NotValid(); break;
    default: NotValid();  // embedded JPEG or PNG, or unknown
  }
  // DecodeRle counts its rows from the bottom and has no top-down case.
  if ((d.compression == kRle8 || d.compression == kRle4) && d.topDown) NotValid();
  size_t next = at + size;
  // Headers of 52 bytes or more carry the masks inside themselves, so there the palette or pixels
  // follow directly and nothing is skipped.
  if ((d.compression == kBitFields || d.compression == kAlphaBitFields) && !d.masksGiven) {
    // The masks follow a plain 40-byte header.
    d.masks = {U32(b, next), U32(b, next + 4), U32(b, next + 8), d.compression == kAlphaBitFields ? U32(b, next + 12) : 0};
    d.masksGiven = true;
    next += d.compression == kAlphaBitFields ? 16 : 12;
  }
  if (d.bitCount <= 8) {
    // Zero stands for the full table, and larger counts are cut to it: at 8 bits both 0 and 300
    // become 256.
    std::uint32_t count = core ? 0 : U32(b, at + 32);
    const std::uint32_t full = 1u << d.bitCount;
    if (count == 0 || count > full) count = full;
    // The 12-byte header's palette has no fourth byte per entry.
    const size_t entry = core ? 3 : 4;
    // Indices the file gives no colour for stay opaque black: with 10 colours at 4 bits, 10 to 15
    // do.
    d.palette.assign(full, 0xFF000000u);
    for (std::uint32_t i = 0; i < count; ++i) {
      const size_t p = next + i * entry;
      if (p + 3 > b.size()) NotValid();
      d.palette[i] = 0xFF000000u | (static_cast<std::uint32_t>(b[p + 2]) << 16) |
                     (static_cast<std::uint32_t>(b[p + 1]) << 8) | b[p];
    }
    // Steps over the entries read: a BMP with a 40-byte header and 16 colours has its pixels at 14
    // + 40 + 64 = 118.
    next += count * entry;
  }
  d.pixelsAt = next;
  return d;
}

std::uint32_t PaletteAt(const DibLayout& d, std::uint32_t index) {
  return index < d.palette.size() ? d.palette[index] : 0xFF000000u;
}

void DecodeRle(std::span<const std::uint8_t> b, const DibLayout& d, Picture& out) {
  const bool four = d.compression == kRle4;
  std::int32_t x = 0, row = 0;  // row counted from the bottom
  size_t p = d.pixelsAt;
  auto put = [&](std::uint32_t index) {
    // Pixels beyond the right edge or the top are dropped, yet x still advances, so a run that is
    // too long cannot write outside the picture.
    if (x < d.width && row < d.height) out.At(x, d.height - 1 - row) = PaletteAt(d, index);
    ++x;
  };
  // Data that simply stops ends the decoding without an error; pixels not reached keep the fill
  // colour from DecodeDib.
  while (p + 2 <= b.size() && row < d.height) {
    const std::uint8_t count = b[p], value = b[p + 1];
    p += 2;
    if (count > 0) {
      // At 4 bits the two halves of the byte alternate, high half first: count 5 with value 0x3A
      // gives 3, A, 3, A, 3.
      for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      if (p + 2 > b.size()) return;
      // Moves right and up without drawing, so the pixels jumped over keep the fill colour.
      x += b[p];
      row += b[p + 1];
      p += 2;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      // Five 4-bit pixels take 3 bytes, and p then moves by 4. The pad byte may be missing at the
      // end of the data, since the loop condition checks p again.
      const size_t bytes = four ? (value + 1u) / 2u : value;
      if (p + bytes > b.size()) NotValid();
      for (int i = 0; i < value; ++i)
        put(four ? ((i & 1) ? (b[p + i / 2] & 0x0F) : (b[p + i / 2] >> 4)) : b[p + i]);
      p += (bytes + 1) & ~size_t{1};
    }
  }
}

void DecodeRows(std::span<const std::uint8_t> b, const DibLayout& d, Picture& out) {
  const size_t stride = ((static_cast<size_t>(d.width) * d.bitCount + 31) / 32) * 4;
  // A file cut short: the rows that are there are shown, like Windows does;
  // none at all is not a picture.
  if (d.pixelsAt >= b.size()) NotValid();
  Channel red, green, blue, alpha;
  const bool fields = d.compression == kBitFields || d.compression == kAlphaBitFields;
  if (d.bitCount == 16) {
    if (fields) {
      red = Channel(d.masks[0]), green = Channel(d.masks[1]), blue = Channel(d.masks[2]), alpha = Channel(d.masks[3]);
    } else {
      // A plain 16-bit pixel is 5 bits per colour; its top bit is not read as alpha.
      red = Channel(0x7C00), green = Channel(0x03E0), blue = Channel(0x001F);
    }
  } else if (d.bitCount == 32) {
    if (fields) {
      red = Channel(d.masks[0]), green = Channel(d.masks[1]), blue = Channel(d.masks[2]), alpha = Channel(d.masks[3]);
    } else {
      red = Channel(0x00FF0000), green = Channel(0x0000FF00), blue = Channel(0x000000FF);
      // The high byte of a plain 32-bit row is alpha when a V4/V5 header says so.
      if (d.masksGiven && d.masks[3] != 0) alpha = Channel(d.masks[3]);
    }
  }
  out.hasAlpha = alpha.mask != 0;
  for (std::int32_t r = 0; r < d.height; ++r) {
    const size_t start = d.pixelsAt + static_cast<size_t>(r) * stride;
    // A row only partly there is dropped as well. In a bottom-up file the missing rows are the top
    // of the picture; they keep the fill colour.
    if (start + stride > b.size()) break;
    const std::uint8_t* row = b.data() + start;
    const std::int32_t y = d.topDown ? r : d.height - 1 - r;
    for (std::int32_t x = 0; x < d.width; ++x) {
      std::uint32_t pixel;
      switch (d.bitCount) {
        // The leftmost pixel is in the highest bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5.
        // The 2-bit and 4-bit cases pack the same way, so x = 5 at 2 bits reads byte 1 shifted by
        // 4.
        case 1: pixel = PaletteAt(d, (row[x >> 3] >> (7 - (x & 7))) & 1); break;
        case 2: pixel = PaletteAt(d, (row[x >> 2] >> (6 - 2 * (x & 3))) & 3); break;
        case 4: pixel = PaletteAt(d, (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F); break;
        case 8: pixel = PaletteAt(d, row[x]); break;
        case 24:
          pixel = 0xFF000000u | (static_cast<std::uint32_t>(row[3 * x + 2]) << 16) |
                  (static_cast<std::uint32_t>(row[3 * x + 1]) << 8) | row[3 * x];
          break;
        default: {
          const std::uint32_t v = d.bitCount == 16 ? static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8))
                                                   : static_cast<std::uint32_t>(row[4 * x]) |
                                                         (static_cast<std::uint32_t>(row[4 * x + 1]) << 8) |
                                                         (static_cast<std::uint32_t>(row[4 * x + 2]) << 16) |
                                                         (static_cast<std::uint32_t>(row[4 * x + 3]) << 24);
          // An empty channel reads as 0, which would make each pixel transparent, so without a
          // mask the pixel is set opaque.
          const std::uint32_t a = alpha.mask ? alpha.Read(v) : 0xFF;
          pixel = (a << 24) | (red.Read(v) << 16) | (green.Read(v) << 8) | blue.Read(v);
        }
      }
      out.At(x, y) = pixel;
    }
  }
}

Picture DecodeDib(std::span<const std::uint8_t> b, const DibLayout& d) {
  // The fill is what shows wherever the decoders write nothing: palette entry 0, or opaque black
  // without a palette.
  Picture out(d.width, d.height, d.palette.empty() ? 0xFF000000u : d.palette[0]);
  if (d.compression == kRle8 || d.compression == kRle4)
    DecodeRle(b, d, out);
  else
    DecodeRows(b, d, out);
  return out;
}

}  // namespace

Picture DecodeBmp(std::span<const std::uint8_t> file) {
  // 26 bytes is the 14-byte file header plus the smallest DIB header.
  if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') NotValid();
  DibLayout d = ReadDibHeader(file, 14, false);
  // With a 40-byte header and 24 bits the pixels would start at 54: a stored offset of 70 is used,
  // one of 50 is ignored.
  const std::uint32_t offBits = U32(file, 10);
  // The stored offset wins when it points past the headers and inside the file.
  if (offBits >= 14 + 12 && offBits < file.size() && offBits >= d.pixelsAt) d.pixelsAt = offBits;
  return DecodeDib(file, d);
}

Picture DecodeIco(std::span<const std::uint8_t> file, std::int32_t wantedSize) {
  // The shared DIB code throws the bitmap's text; the handler at the end replaces it, so each
  // SkinError from here carries the icon's.
  try {
    if (file.size() < 6 || U16(file, 0) != 0 || (U16(file, 2) != 1 && U16(file, 2) != 2)) throw SkinError(kIconNotValid);
    const std::uint32_t count = U16(file, 4);
    if (count == 0) throw SkinError(kIconNotValid);
    // The entry to show: nearest the wanted width, deeper on a tie; the
    // largest when no size is wanted.
    int best = -1;
    std::int32_t bestWidth = 0;
    std::uint32_t bestBits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const size_t e = 6 + 16 * i;
      // A directory longer than the file refuses the whole icon, even when an earlier entry would
      // have served.
      if (e + 16 > file.size()) throw SkinError(kIconNotValid);
      // The width is a single byte, so 256 is stored as 0.
      const std::int32_t w = file[e] == 0 ? 256 : file[e];
      const std::uint32_t bits = U16(file, e + 6);
      bool better;
      if (best < 0) better = true;
      else if (wantedSize <= 0) better = w > bestWidth || (w == bestWidth && bits > bestBits);
      else {
        // With 32 wanted, widths 16 and 48 are both 16 away and the deeper one wins; at equal
        // depth the earlier entry stays.
        const auto distance = [&](std::int32_t width) { return std::abs(width - wantedSize); };
        better = distance(w) < distance(bestWidth) || (distance(w) == distance(bestWidth) && bits > bestBits);
      }
      if (better) best = static_cast<int>(i), bestWidth = w, bestBits = bits;
    }
    const size_t e = 6 + 16 * static_cast<size_t>(best);
    const std::uint32_t length = U32(file, e + 8), offset = U32(file, e + 12);
    // Testing the offset first keeps the subtraction from wrapping, and no sum of the two file
    // values is formed that could overflow.
    if (offset >= file.size() || length > file.size() - offset) throw SkinError(kIconNotValid);
    const auto image = file.subspan(offset, length);
    // An icon image has no 14-byte file header, so its DIB starts at 0.
    DibLayout d = ReadDibHeader(image, 0, true);
    // Run-length data has no fixed row size, and the mask's place below is worked out from one.
    if (d.compression != kRgb && d.compression != kBitFields) throw SkinError(kIconNotValid);
    // A 32-bit icon row carries alpha in its high byte.
    if (d.bitCount == 32 && d.compression == kRgb) d.masks[3] = 0xFF000000u, d.masksGiven = true;
    Picture out = DecodeDib(image, d);
    // The AND mask follows the colour rows: a set bit is a clear pixel.
    const size_t colourStride = ((static_cast<size_t>(d.width) * d.bitCount + 31) / 32) * 4;
    // The mask has one bit per pixel in rows padded to 4 bytes, so a width of 48 takes 8 bytes.
    const size_t maskStride = ((static_cast<size_t>(d.width) + 31) / 32) * 4;
    // For 32 by 32 at 4 bits with a full palette, the pixels start at 40 + 64 = 104 and the mask
    // at 104 + 16 * 32 = 616.
    const size_t maskAt = d.pixelsAt + colourStride * static_cast<size_t>(d.height);
    // A 32-bit icon with all alpha bytes zero would be invisible, so it falls back to the mask.
    // One nonzero alpha byte is enough for the mask to be ignored.
    bool anyAlpha = false;
    if (d.bitCount == 32)
      for (const std::uint32_t p : out.pixels) anyAlpha |= (p >> 24) != 0;
    for (std::int32_t r = 0; r < d.height; ++r) {
      const std::int32_t y = d.height - 1 - r;
      const size_t row = maskAt + static_cast<size_t>(r) * maskStride;
      for (std::int32_t x = 0; x < d.width; ++x) {
        std::uint32_t& p = out.At(x, y);
        if (anyAlpha) continue;
        // Where the mask row is cut off the pixel counts as opaque.
        const bool clear = row + maskStride <= image.size() && ((image[row + (x >> 3)] >> (7 - (x & 7))) & 1);
        p = clear ? (p & 0x00FFFFFFu) : (p | 0xFF000000u);
      }
    }
    // Set for every depth, because the alpha bytes now carry the mask even for palette icons.
    out.hasAlpha = true;
    return out;
  } catch (const SkinError&) {
    throw SkinError(kIconNotValid);
  }
}

namespace {

struct JpegErrors {
  // Must stay the first member: JpegFail casts the library's pointer to this manager back to the
  // whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf escape;
  int code = 0;
};

void JpegFail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->code = info->err->msg_code;
  // libjpeg requires that its error handler does not return. The code is stored before the jump
  // because the landing side builds its message from it.
  std::longjmp(errors->escape, 1);
}

// Replaces the library's default, which prints messages to stderr.
void JpegQuiet(j_common_ptr) {}

}  // namespace

Picture DecodeJpeg(std::span<const std::uint8_t> stream) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegFail;
  errors.manager.output_message = JpegQuiet;
  // The jump must cross no live C++ object: what it would leave behind is
  // held here and freed on both paths.
  struct Work {
    Picture picture;
    std::vector<std::uint8_t> row;
  };
  // Both pointers are set before setjmp and not changed after it, so they still hold their values
  // after a jump; a local changed in between might not.
  Work* work = new Work();
  Picture* result = &work->picture;
  // Must come before jpeg_create_decompress, which can already fail. Destroying is fine even then,
  // because info starts zeroed.
  if (setjmp(errors.escape)) {
    jpeg_destroy_decompress(&info);
    delete work;
    throw SkinError("JPEG error #" + std::to_string(errors.code));
  }
  jpeg_create_decompress(&info);
  if (stream.empty()) {
    // Own checks borrow the library's codes and its jump, so they share the cleanup and the form
    // of the error text.
    errors.code = JERR_INPUT_EMPTY;
    std::longjmp(errors.escape, 1);
  }
  // The library reads from the stream in place, so the bytes must stay valid until decompression
  // ends.
  jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // BGRA is already the byte order of a Picture. The library does not turn CMYK into RGB, so those
  // files are converted by hand below.
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  // The sizes are known once the header is read; testing here comes before the decoder's and the
  // picture's large buffers are allocated.
  if (static_cast<std::int64_t>(info.image_width) * info.image_height > kMaxPixels) {
    errors.code = JERR_IMAGE_TOO_BIG;
    std::longjmp(errors.escape, 1);
  }
  jpeg_start_decompress(&info);
  const auto width = static_cast<std::int32_t>(info.output_width);
  const auto height = static_cast<std::int32_t>(info.output_height);
  result->width = width;
  result->height = height;
  result->pixels.assign(static_cast<size_t>(width) * height, 0xFF000000u);
  std::vector<std::uint8_t>& row = work->row;
  row.resize(static_cast<size_t>(width) * 4);
  while (info.output_scanline < info.output_height) {
    // Taken before the read, which advances output_scanline.
    const auto y = static_cast<std::int32_t>(info.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint8_t* s = row.data() + 4 * x;
      std::uint32_t pixel;
      if (cmyk) {
        // Adobe writes CMYK inverted; k scales the three others.
        const std::uint32_t k = s[3];
        // In inverted values 255 means no ink: s[0] = 128 with k = 255 stays 128, and with k = 128
        // it becomes 128 * 128 / 255 = 64.
        pixel = 0xFF000000u | ((s[0] * k / 255) << 16) | ((s[1] * k / 255) << 8) | (s[2] * k / 255);
      } else {
        pixel = 0xFF000000u | (static_cast<std::uint32_t>(s[2]) << 16) | (static_cast<std::uint32_t>(s[1]) << 8) | s[0];
      }
      result->pixels[static_cast<size_t>(y) * width + x] = pixel;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // No library call follows that could jump, so a local C++ object is allowed from here on. The
  // pixels must be moved out before work is deleted.
  Picture out = std::move(*result);
  delete work;
  return out;
}

std::optional<PictureClass> PictureClassNamed(std::string_view name) {
  // Ignores letter case, so "tbitmap" matches too. The size test must come first, as std::equal
  // reads as many characters of other as name has.
  auto same = [&](std::string_view other) {
    return name.size() == other.size() &&
           std::equal(name.begin(), name.end(), other.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  if (same("TBitmap")) return PictureClass::Bitmap;
  if (same("TIcon")) return PictureClass::Icon;
  if (same("TJPEGImage")) return PictureClass::Jpeg;
  return std::nullopt;
}

Picture DecodePicture(PictureClass kind, std::span<const std::uint8_t> data) {
  switch (kind) {
    case PictureClass::Bitmap: return DecodeBmp(data);
    case PictureClass::Icon: return DecodeIco(data);
    case PictureClass::Jpeg: return DecodeJpeg(data);
  }
  // Reached only by a value outside the three enumerators, as each case returns.
  NotValid();
}

}  // namespace kestrun::shell::skins

/*
 * Turns skin bytes into pictures and settings, and writes the same layouts back. A ByteReader's
 * position is the state the read steps share: ReadSkinFile checks the header, reads the border
 * scheme right behind it, then jumps to the scheme's stated end for the button entries, so these
 * steps must keep their order. Picture bytes are cut out as spans, not copied, and handed to the
 * decoders. Scheme failures reach the caller as SkinError, while a failed button picture only
 * leaves its slot without one. The writers append stored picture bytes without decoding them.
 */
#include "shell/skins/BorderScheme.h"

#include <cstring>

namespace kestrun::shell::skins {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
void PutCounted(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  PutU32(out, static_cast<std::uint32_t>(bytes.size()));
  PutBytes(out, bytes);
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::uint32_t ByteReader::U32() {
  const auto b = Take(4);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint8_t ByteReader::U8() { return Take(1)[0]; }

std::span<const std::uint8_t> ByteReader::Take(size_t count) {
  // Compares with what is left instead of adding, so a huge count cannot wrap round. The first
  // test guards the subtraction, because SetPosition accepts positions past the end. With 10 bytes
  // at position 8, a count of 2 passes and 3 throws, leaving the position unmoved.
  if (position_ > bytes_.size() || count > bytes_.size() - position_) throw SkinError(kStreamReadError);
  const auto part = bytes_.subspan(position_, count);
  position_ += count;
  return part;
}

std::string ByteReader::CountedString() {
  const auto text = Take(U32());
  return std::string(text.begin(), text.end());
}

Picture ReadPictureEntry(ByteReader& reader) {
  const std::uint32_t length = reader.U32();
  const auto body = reader.Take(length);
  // Too short for even its first word: read as the stream it is.
  ByteReader inner(body);
  // A BMP file begins with "BM", so its first word is never zero; that frees zero to mark the form
  // with a format code.
  const std::uint32_t first = inner.U32();
  if (first != 0) return DecodeBmp(body);
  const std::uint32_t format = inner.U32();
  const auto data = body.subspan(8);
  if (format == kJpegFormatCode) return DecodeJpeg(data);
  // The absent picture written by PutEntry ends here: a body of 8 bytes with nothing after the two
  // words.
  if (data.empty()) return Picture();
  return DecodeBmp(data);
}

void ReadBorderScheme(ByteReader& reader, BorderScheme& scheme) {
  if (reader.U32() != kBorderSchemeMagic) throw SkinError(kBadBorderScheme);
  // The list is the file order and must stay the same as in WriteBorderScheme.
  for (Picture* target : {&scheme.background, &scheme.cornerTop, &scheme.cornerBottom, &scheme.edgeTop,
                          &scheme.edgeBottom, &scheme.edgeSide})
    *target = ReadPictureEntry(reader);
  scheme.transparentColor = reader.U32();
  scheme.transparentColorTolerance = reader.U32();
  scheme.transparent = reader.U8() != 0;
}

std::optional<Picture> DecodeNamedPicture(const std::string& className, std::span<const std::uint8_t> data) {
  const auto kind = PictureClassNamed(className);
  if (!kind) return std::nullopt;
  // Catches more than SkinError, so a failed allocation during decoding also ends as no picture.
  try {
    return DecodePicture(*kind, data);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

size_t ReadSkinFileHeader(ByteReader& reader) {
  if (reader.U32() != kSkinFileSignature) throw SkinError(kInvalidSignature);
  // Only lower versions are refused; a higher one is read with this same layout.
  if (reader.U32() < kSkinFileVersion) throw SkinError(kInvalidFileVersion);
  const std::uint32_t schemeLength = reader.U32();
  // The position is already past the length word, so from a reader started at 0 a length of 100
  // gives 112.
  return reader.Position() + schemeLength;
}

void ReadButtonEntries(ByteReader& reader, size_t schemeEnd, ButtonSlots& slots) {
  // A scheme shorter than its space is fine, the gap is skipped. An end beyond the file passes
  // here too, but then the first name read fails and all twelve slots are cleared.
  if (schemeEnd < reader.Position()) throw SkinError(kStreamReadError);
  reader.SetPosition(schemeEnd);
  for (int i = 0; i < kButtonSlotCount; ++i) {
    ButtonSlot& target = slots[static_cast<size_t>(i)];
    try {
      const std::string name = reader.CountedString();
      // An empty name is just a zero length word; no data length follows it.
      if (name.empty()) continue;
      const auto data = reader.Take(reader.U32());
      // Name and data are both read before the slot is touched, and decoding failures do not
      // throw, so the handler below sees only a file that ended early.
      target.className = name;
      target.picture = DecodeNamedPicture(name, data);
    } catch (const SkinError&) {
      // If entry 5 is cut short, slots 0 to 4 keep their contents and 5 to 11 are emptied.
      for (int rest = i; rest < kButtonSlotCount; ++rest) slots[static_cast<size_t>(rest)] = ButtonSlot{};
      return;
    }
  }
}

void ReadSkinFile(std::span<const std::uint8_t> file, BorderScheme& scheme, ButtonSlots& slots) {
  ByteReader reader(file);
  const size_t end = ReadSkinFileHeader(reader);
  ReadBorderScheme(reader, scheme);
  ReadButtonEntries(reader, end, slots);
}

void ReadButtonPictureFile(std::span<const std::uint8_t> file, ButtonSlot& slot) {
  slot.picture.reset();
  try {
    ByteReader reader(file);
    const std::string name = reader.CountedString();
    // The picture data has no length of its own here: it runs from the end of the name to the end
    // of the file.
    slot.picture = DecodeNamedPicture(name, file.subspan(reader.Position()));
  } catch (const SkinError&) {
  }
}

// --- writers -------------------------------------------------------------------------

std::vector<std::uint8_t> EncodeBmp(const Picture& picture) {
  const bool alpha = picture.hasAlpha;
  const std::uint32_t bits = alpha ? 32 : 24;
  // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 15 bytes, stored as 16.
  const size_t stride = ((static_cast<size_t>(picture.width) * bits + 31) / 32) * 4;
  // The 56-byte header is the plain 40 bytes plus four masks, so pixels start at 70 with alpha and
  // at 54 without.
  const std::uint32_t headerSize = alpha ? 56 : 40;
  const std::uint32_t offBits = 14 + headerSize;
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutU32(out, static_cast<std::uint32_t>(offBits + stride * static_cast<size_t>(picture.height)));
  PutU32(out, 0);
  PutU32(out, offBits);
  PutU32(out, headerSize);
  PutU32(out, static_cast<std::uint32_t>(picture.width));
  PutU32(out, static_cast<std::uint32_t>(picture.height));
  PutU16(out, 1);
  PutU16(out, bits);
  PutU32(out, alpha ? 3 : 0);
  PutU32(out, static_cast<std::uint32_t>(stride * static_cast<size_t>(picture.height)));
  PutU32(out, 2835);
  PutU32(out, 2835);
  PutU32(out, 0);
  PutU32(out, 0);
  if (alpha) {
    PutU32(out, 0x00FF0000);
    PutU32(out, 0x0000FF00);
    PutU32(out, 0x000000FF);
    PutU32(out, 0xFF000000);
  }
  // The height is written as a positive number, which means bottom row first.
  for (std::int32_t y = picture.height - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (std::int32_t x = 0; x < picture.width; ++x) {
      const std::uint32_t p = picture.At(x, y);
      out.push_back(static_cast<std::uint8_t>(p));
      out.push_back(static_cast<std::uint8_t>(p >> 8));
      out.push_back(static_cast<std::uint8_t>(p >> 16));
      if (alpha) out.push_back(static_cast<std::uint8_t>(p >> 24));
    }
    out.resize(start + stride, 0);
  }
  return out;
}

namespace {

void PutEntry(std::vector<std::uint8_t>& out, const PictureFile& file) {
  // Length 8, a zero word and a code other than JPEG's: ReadPictureEntry returns an empty Picture
  // for this, whatever the kind says.
  if (file.bytes.empty()) {
    PutU32(out, 8);
    PutU32(out, 0);
    PutU32(out, 1);
    return;
  }
  if (file.kind == EntryKind::Jpeg) {
    // The length also counts the two words before the data: a 1000-byte JPEG is stored with length
    // 1008.
    PutU32(out, static_cast<std::uint32_t>(file.bytes.size() + 8));
    PutU32(out, 0);
    PutU32(out, kJpegFormatCode);
    PutBytes(out, file.bytes);
    return;
  }
  PutCounted(out, file.bytes);
}

}  // namespace

std::vector<std::uint8_t> WriteBorderScheme(const SchemeFiles& scheme) {
  std::vector<std::uint8_t> out;
  PutU32(out, kBorderSchemeMagic);
  for (const PictureFile* file : {&scheme.background, &scheme.cornerTop, &scheme.cornerBottom, &scheme.edgeTop,
                                  &scheme.edgeBottom, &scheme.edgeSide})
    PutEntry(out, *file);
  PutU32(out, scheme.transparentColor);
  PutU32(out, scheme.transparentColorTolerance);
  out.push_back(scheme.transparent ? 1 : 0);
  return out;
}

std::vector<std::uint8_t> WriteSkinFile(const SchemeFiles& scheme,
                                        const std::array<ButtonFile, kButtonSlotCount>& buttons) {
  std::vector<std::uint8_t> out;
  PutU32(out, kSkinFileSignature);
  PutU32(out, kSkinFileVersion);
  PutCounted(out, WriteBorderScheme(scheme));
  for (const ButtonFile& button : buttons) {
    PutCounted(out, AsBytes(button.className));
    // A data length after an empty name would be taken for the next entry's name length and shift
    // all that follow.
    if (!button.className.empty()) PutCounted(out, button.bytes);
  }
  return out;
}

std::vector<std::uint8_t> WriteButtonPictureFile(const ButtonFile& button) {
  std::vector<std::uint8_t> out;
  PutCounted(out, AsBytes(button.className));
  PutBytes(out, button.bytes);
  return out;
}

// Looks at the leading bytes only, so a match does not promise that the file decodes. The names
// are ones PictureClassNamed accepts.
std::string PictureClassOfFile(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return "TBitmap";
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "TJPEGImage";
  if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0) return "TIcon";
  return {};
}

}  // namespace kestrun::shell::skins

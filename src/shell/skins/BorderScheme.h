// The skin formats: the border scheme (".bsc"), the picture entry inside it,
// the skin file (".bsk") that wraps a scheme and twelve button pictures, and
// the button picture file of a ":ButtonStream:" payload file. Readers follow
// the formats' reading rules exactly (what is assigned before a failure
// stays assigned); writers produce what the readers accept, for the builder
// and the tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/skins/Picture.h"
#include "shell/skins/PictureDecoders.h"

namespace kestrun::shell::skins {

inline constexpr std::uint32_t kBorderSchemeMagic = 0xF0CB170Fu;
inline constexpr std::uint32_t kSkinFileSignature = 0xA5A4A401u;
inline constexpr std::uint32_t kSkinFileVersion = 2;
inline constexpr std::uint32_t kJpegFormatCode = 2;

struct BorderScheme {
  Picture background;
  Picture cornerTop;     // top-left; the top-right is its mirror image
  Picture cornerBottom;  // bottom-left
  Picture edgeTop;
  Picture edgeBottom;
  Picture edgeSide;      // left; the right is its mirror image
  std::uint32_t transparentColor = 0;           // 0x00BBGGRR or 0x800000nn
  std::uint32_t transparentColorTolerance = 0;  // red, green, blue bytes
  bool transparent = false;
};

// The twelve title-button picture slots.
namespace slot {
inline constexpr int MinNormal = 0, MinPressed = 1, MaxNormal = 2, MaxPressed = 3, RestoreNormal = 4,
                     RestorePressed = 5, CloseNormal = 6, ClosePressed = 7, MinHover = 8, MaxHover = 9,
                     RestoreHover = 10, CloseHover = 11;
}
inline constexpr int kButtonSlotCount = 12;

struct ButtonSlot {
  std::string className;           // empty: the built-in picture
  std::optional<Picture> picture;  // none: shown blank
};
using ButtonSlots = std::array<ButtonSlot, kButtonSlotCount>;

// Sequential little-endian reads over bytes; a short read throws
// SkinError(kStreamReadError).
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes, size_t position = 0) : bytes_(bytes), position_(position) {}
  std::uint32_t U32();
  std::uint8_t U8();
  std::span<const std::uint8_t> Take(size_t count);
  std::string CountedString();
  size_t Position() const { return position_; }
  void SetPosition(size_t position) { position_ = position; }
  size_t Size() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  size_t position_;
};

// One picture entry (length, then a BMP file, or 0 + format code + data).
Picture ReadPictureEntry(ByteReader& reader);

// A border scheme at the reader's position into `scheme`, each picture
// assigned right after it is read. Throws kBadBorderScheme (nothing changed),
// kStreamReadError, kBitmapNotValid or "JPEG error #n".
void ReadBorderScheme(ByteReader& reader, BorderScheme& scheme);

// A skin file: the scheme into `scheme`, the button entries into `slots`
// (an entry with an empty name leaves its slot as it was; an unknown class
// or undecodable data leaves the slot's name set and its picture none).
// Throws kInvalidSignature, kInvalidFileVersion or the scheme's errors. A
// file that ends inside the button entries is not valid; the slots read so
// far keep what they got and every later one is left with an empty name, so
// it shows its built-in picture.
void ReadSkinFile(std::span<const std::uint8_t> file, BorderScheme& scheme, ButtonSlots& slots);

// The two halves of a skin file around its border scheme: the signature,
// version and scheme length (returns where the scheme's space ends), and the
// twelve button entries after that space (a scheme longer than its stated
// length throws kStreamReadError).
size_t ReadSkinFileHeader(ByteReader& reader);
void ReadButtonEntries(ByteReader& reader, size_t schemeEnd, ButtonSlots& slots);

// A ":ButtonStream:" file into `slot`'s picture (none on any failure; the
// name stays as it is).
void ReadButtonPictureFile(std::span<const std::uint8_t> file, ButtonSlot& slot);

// The picture of class `className` decoded from `data`, or none.
std::optional<Picture> DecodeNamedPicture(const std::string& className, std::span<const std::uint8_t> data);

// --- writers ------------------------------------------------------------------------

// A bottom-up BMP file: 24 bits, or 32 bits with a BITFIELDS alpha mask when
// the picture has alpha.
std::vector<std::uint8_t> EncodeBmp(const Picture& picture);

// A picture entry: the stored picture file as it is (a BMP goes in whole, a
// JPEG behind 0 and format code 2); an empty vector writes an absent picture.
enum class EntryKind { Bmp, Jpeg };
struct PictureFile {
  EntryKind kind = EntryKind::Bmp;
  std::vector<std::uint8_t> bytes;  // empty: no picture
};

struct SchemeFiles {
  PictureFile background, cornerTop, cornerBottom, edgeTop, edgeBottom, edgeSide;
  std::uint32_t transparentColor = 0;
  std::uint32_t transparentColorTolerance = 0;
  bool transparent = false;
};

struct ButtonFile {
  std::string className;  // empty: the slot keeps its built-in picture
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> WriteBorderScheme(const SchemeFiles& scheme);
std::vector<std::uint8_t> WriteSkinFile(const SchemeFiles& scheme, const std::array<ButtonFile, kButtonSlotCount>& buttons);
std::vector<std::uint8_t> WriteButtonPictureFile(const ButtonFile& button);

// The picture class name for a file's bytes by its signature ("TBitmap",
// "TIcon", "TJPEGImage"), or "" when it is none of them.
std::string PictureClassOfFile(std::span<const std::uint8_t> bytes);

}  // namespace kestrun::shell::skins

// The border scheme, skin file and button picture file readers against
// files made by the writers, and against damaged ones.
#include <gtest/gtest.h>

#include "shell/skins/BorderScheme.h"

namespace kestrun::shell::skins {
namespace {

Picture Solid(std::int32_t w, std::int32_t h, std::uint32_t pixel) { return Picture(w, h, pixel); }

PictureFile BmpFile(const Picture& p) { return PictureFile{EntryKind::Bmp, EncodeBmp(p)}; }

SchemeFiles SampleScheme() {
  SchemeFiles s;
  s.background = BmpFile(Solid(4, 4, 0xFF112233));
  s.cornerTop = BmpFile(Solid(10, 20, 0xFFFF0000));
  s.cornerBottom = BmpFile(Solid(10, 8, 0xFF00FF00));
  s.edgeTop = BmpFile(Solid(16, 20, 0xFF0000FF));
  s.edgeBottom = BmpFile(Solid(6, 8, 0xFFFFFF00));
  s.edgeSide = BmpFile(Solid(5, 7, 0xFF00FFFF));
  s.transparentColor = 0x00FF00FF;
  s.transparentColorTolerance = 0x00102030;
  s.transparent = true;
  return s;
}

std::vector<std::uint8_t> Append(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::uint8_t> U32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

TEST(ReadBorderScheme, ReadsWhatTheWriterWrote) {
  const auto bytes = WriteBorderScheme(SampleScheme());
  ByteReader reader(bytes);
  BorderScheme scheme;
  ReadBorderScheme(reader, scheme);
  EXPECT_EQ(reader.Position(), bytes.size());
  EXPECT_EQ(scheme.cornerTop, Solid(10, 20, 0xFFFF0000));
  EXPECT_EQ(scheme.edgeSide, Solid(5, 7, 0xFF00FFFF));
  EXPECT_EQ(scheme.transparentColor, 0x00FF00FFu);
  EXPECT_EQ(scheme.transparentColorTolerance, 0x00102030u);
  EXPECT_TRUE(scheme.transparent);
}

TEST(ReadBorderScheme, SixAbsentPicturesLoadEmpty) {
  // Magic, six entries of length 8 holding 0 and 1, colour 0, tolerance 0, flag 0.
  std::vector<std::uint8_t> bytes = U32(kBorderSchemeMagic);
  for (int i = 0; i < 6; ++i) bytes = Append(Append(Append(bytes, U32(8)), U32(0)), U32(1));
  bytes = Append(Append(bytes, U32(0)), U32(0));
  bytes.push_back(0);
  BorderScheme scheme;
  scheme.cornerTop = Solid(3, 3, 0xFF000000);
  ByteReader reader(bytes);
  ReadBorderScheme(reader, scheme);
  EXPECT_TRUE(scheme.cornerTop.Empty());
  EXPECT_TRUE(scheme.edgeSide.Empty());
  EXPECT_FALSE(scheme.transparent);
}

TEST(ReadPictureEntry, BareAndWrappedBitmapsAreTheSameAndJpegIsRead) {
  const auto bmp = EncodeBmp(Solid(3, 2, 0xFF123456));
  const auto bare = Append(U32(static_cast<std::uint32_t>(bmp.size())), bmp);
  const auto wrapped = Append(Append(Append(U32(static_cast<std::uint32_t>(bmp.size() + 8)), U32(0)), U32(1)), bmp);
  ByteReader a(bare), b(wrapped);
  EXPECT_EQ(ReadPictureEntry(a), ReadPictureEntry(b));
  EXPECT_EQ(a.Position(), bare.size());
  // Format code 2 sends the data to the JPEG reader.
  const auto notJpeg = Append(Append(Append(U32(12), U32(0)), U32(2)), U32(0x01020304));
  ByteReader c(notJpeg);
  try {
    ReadPictureEntry(c);
    ADD_FAILURE() << "read";
  } catch (const SkinError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("JPEG error #", 0), 0u) << e.what();
  }
}

TEST(ReadBorderScheme, FailuresCarryTheirTexts) {
  const auto good = WriteBorderScheme(SampleScheme());
  std::vector<std::uint8_t> badMagic = good;
  badMagic[0] ^= 1;
  const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 3);
  const auto zeroLength = Append(U32(kBorderSchemeMagic), U32(0));
  const auto notBm = Append(Append(U32(kBorderSchemeMagic), U32(4)), U32(0x01020304));
  const auto zeroWordOnly = Append(Append(U32(kBorderSchemeMagic), U32(4)), U32(0));
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"wrong magic", badMagic, kBadBorderScheme},
      {"ends early", truncated, kStreamReadError},
      {"entry length 0", zeroLength, kStreamReadError},
      {"body not BM", notBm, kBitmapNotValid},
      {"zero word without format", zeroWordOnly, kStreamReadError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BorderScheme scheme;
    ByteReader reader(c.bytes);
    try {
      ReadBorderScheme(reader, scheme);
      ADD_FAILURE() << "read";
    } catch (const SkinError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(ReadBorderScheme, PicturesReadBeforeAFailureStayAssigned) {
  const auto good = WriteBorderScheme(SampleScheme());
  BorderScheme scheme;
  scheme.edgeSide = Solid(1, 1, 0xFF010101);
  // Cut inside the last picture entry.
  const std::vector<std::uint8_t> cut(good.begin(), good.end() - 20);
  ByteReader reader(cut);
  EXPECT_THROW(ReadBorderScheme(reader, scheme), SkinError);
  EXPECT_EQ(scheme.cornerTop, Solid(10, 20, 0xFFFF0000));
  EXPECT_EQ(scheme.edgeSide, Solid(1, 1, 0xFF010101));
}

std::array<ButtonFile, kButtonSlotCount> NoButtons() { return {}; }

TEST(ReadSkinFile, SignatureAndVersionAreChecked) {
  auto bytes = WriteSkinFile(SampleScheme(), NoButtons());
  const struct {
    size_t at;
    std::uint8_t value;
    const char* error;
  } cases[] = {{0, 0x02, kInvalidSignature}, {4, 1, kInvalidFileVersion}, {4, 0, kInvalidFileVersion}};
  for (const auto& c : cases) {
    auto damaged = bytes;
    damaged[c.at] = c.value;
    BorderScheme scheme;
    ButtonSlots slots;
    try {
      ReadSkinFile(damaged, scheme, slots);
      ADD_FAILURE() << "read";
    } catch (const SkinError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  bytes[4] = 7;  // later versions read like version 2
  BorderScheme scheme;
  ButtonSlots slots;
  ReadSkinFile(bytes, scheme, slots);
  EXPECT_EQ(scheme.edgeTop, Solid(16, 20, 0xFF0000FF));
}

TEST(ReadSkinFile, ButtonEntries) {
  std::array<ButtonFile, kButtonSlotCount> buttons;
  buttons[slot::MinNormal] = {"TBitmap", EncodeBmp(Solid(16, 14, 0xFF808080))};
  buttons[slot::CloseHover] = {"tbitmap", EncodeBmp(Solid(12, 12, 0xFFFF0000))};
  buttons[slot::MaxPressed] = {"TPngImage", {1, 2, 3}};
  buttons[slot::MaxNormal] = {"TJPEGImage", {9, 9, 9}};
  // The scheme's space is larger than the scheme: the padding is skipped.
  auto scheme = WriteBorderScheme(SampleScheme());
  std::vector<std::uint8_t> file = Append(Append(U32(kSkinFileSignature), U32(2)), U32(static_cast<std::uint32_t>(scheme.size() + 5)));
  file = Append(file, scheme);
  for (int i = 0; i < 5; ++i) file.push_back(0xEE);
  const auto whole = WriteSkinFile(SampleScheme(), buttons);
  const size_t buttonsAt = 12 + scheme.size();
  file.insert(file.end(), whole.begin() + static_cast<std::ptrdiff_t>(buttonsAt), whole.end());

  BorderScheme read;
  ButtonSlots slots;
  slots[slot::RestoreNormal].className = "UserBMP";  // an empty entry leaves a slot as it was
  ReadSkinFile(file, read, slots);
  EXPECT_EQ(slots[slot::MinNormal].picture, Solid(16, 14, 0xFF808080));
  EXPECT_EQ(slots[slot::CloseHover].className, "tbitmap");
  EXPECT_EQ(slots[slot::CloseHover].picture, Solid(12, 12, 0xFFFF0000));
  EXPECT_EQ(slots[slot::MaxPressed].className, "TPngImage");
  EXPECT_FALSE(slots[slot::MaxPressed].picture.has_value());
  EXPECT_EQ(slots[slot::MaxNormal].className, "TJPEGImage");
  EXPECT_FALSE(slots[slot::MaxNormal].picture.has_value());
  EXPECT_EQ(slots[slot::RestoreNormal].className, "UserBMP");
  EXPECT_TRUE(slots[slot::MinHover].className.empty());
}

TEST(ReadSkinFile, AFileEndingInsideTheButtonsLeavesTheRestBuiltIn) {
  std::array<ButtonFile, kButtonSlotCount> buttons;
  for (auto& b : buttons) b = {"TBitmap", EncodeBmp(Solid(2, 2, 0xFF0000FF))};
  auto file = WriteSkinFile(SampleScheme(), buttons);
  file.resize(file.size() - 30);
  BorderScheme scheme;
  ButtonSlots slots;
  for (auto& s : slots) s.className = "UserBMP";
  ReadSkinFile(file, scheme, slots);
  EXPECT_TRUE(slots[0].picture.has_value());
  EXPECT_TRUE(slots[kButtonSlotCount - 1].className.empty());
}

TEST(ReadSkinFile, ASchemeLongerThanItsSpaceIsRefused) {
  auto file = WriteSkinFile(SampleScheme(), NoButtons());
  file[8] = 10, file[9] = 0, file[10] = 0, file[11] = 0;
  BorderScheme scheme;
  ButtonSlots slots;
  EXPECT_THROW(ReadSkinFile(file, scheme, slots), SkinError);
}

TEST(ReadButtonPictureFile, DecodesOrLeavesTheSlotBlank) {
  ButtonSlot slot{"UserBMP", Solid(1, 1, 0xFF000000)};
  ReadButtonPictureFile(WriteButtonPictureFile({"TBitmap", EncodeBmp(Solid(4, 3, 0xFF00FF00))}), slot);
  EXPECT_EQ(slot.picture, Solid(4, 3, 0xFF00FF00));
  for (const auto& bad : {WriteButtonPictureFile({"TBitmap", {1, 2}}), WriteButtonPictureFile({"TMetafile", {}}),
                          std::vector<std::uint8_t>{9, 0}}) {
    ReadButtonPictureFile(bad, slot);
    EXPECT_FALSE(slot.picture.has_value());
    EXPECT_EQ(slot.className, "UserBMP");
  }
}

}  // namespace
}  // namespace kestrun::shell::skins

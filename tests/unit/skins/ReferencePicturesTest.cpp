// BMP, ICO and JPEG files written by ImageMagick decode to the pixels
// ImageMagick itself reads from them: exactly for BMP and ICO, within a
// small distance for JPEG (two decoders may round the inverse DCT apart).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "shell/skins/PictureDecoders.h"

namespace kestrun::shell::skins {
namespace {

std::vector<std::uint8_t> Read(const std::string& name) {
  // Binary mode keeps the bytes as they are; in text mode Windows would turn CR LF pairs into LF
  // and change picture data.
  std::ifstream in(std::string(KESTRUN_REFERENCE_PICTURES) + "/" + name, std::ios::binary);
  // A non-fatal check, because ASSERT_TRUE cannot be used in a function that returns a value. A
  // missing file is reported here and then reads as an empty vector.
  EXPECT_TRUE(in) << name;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Case {
  const char* file;
  PictureClass kind;
  // Largest difference accepted on one channel; 0 asks for an exact match.
  int tolerance;     // per channel
  bool compareAlpha;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.file; }

class ReferencePicture : public ::testing::TestWithParam<Case> {};

TEST_P(ReferencePicture, DecodesLikeImageMagick) {
  const Case& c = GetParam();
  const Picture p = DecodePicture(c.kind, Read(c.file));
  const std::vector<std::uint8_t> expected = Read(std::string(c.file) + ".rgba");
  // Four bytes per pixel. The check is fatal because the loop below indexes expected by pixel
  // number and would read past the end of a shorter file.
  ASSERT_EQ(expected.size(), static_cast<size_t>(p.width) * p.height * 4) << p.width << " x " << p.height;
  int worst = 0, worstAt = -1;
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    const std::uint32_t v = p.pixels[i];
    // Unpacks alpha from the top byte, then red, green and blue, into the byte order of the .rgba
    // file: 0xFF102030 becomes {16, 32, 48, 255}.
    const int got[4] = {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                        static_cast<int>(v & 0xFF), static_cast<int>(v >> 24)};
    for (int ch = 0; ch < (c.compareAlpha ? 4 : 3); ++ch) {
      const int d = std::abs(got[ch] - expected[4 * i + static_cast<size_t>(ch)]);
      // Only the largest difference is kept, so a bad picture gives one failure and not one per
      // pixel. On a tie the first pixel stays.
      if (d > worst) worst = d, worstAt = static_cast<int>(i);
    }
  }
  EXPECT_LE(worst, c.tolerance) << "at pixel " << worstAt;
}

INSTANTIATE_TEST_SUITE_P(
    ImageMagick, ReferencePicture,
    ::testing::Values(Case{"rgb24.bmp", PictureClass::Bitmap, 0, false},
                      Case{"palette8.bmp", PictureClass::Bitmap, 0, false},
                      Case{"palette4.bmp", PictureClass::Bitmap, 0, false},
                      Case{"mono1.bmp", PictureClass::Bitmap, 0, false},
                      Case{"rle8.bmp", PictureClass::Bitmap, 0, false},
                      Case{"rgb565.bmp", PictureClass::Bitmap, 0, false},
                      Case{"argb32.bmp", PictureClass::Bitmap, 0, true},
                      Case{"icon32.ico", PictureClass::Icon, 0, true},
                      Case{"photo.jpg", PictureClass::Jpeg, 3, false},
                      Case{"gray.jpg", PictureClass::Jpeg, 3, false}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "rgb24.bmp"
      // becomes "rgb24_bmp".
      std::string name = info.param.file;
      for (char& ch : name)
        if (ch == '.') ch = '_';
      return name;
    });

}  // namespace
}  // namespace kestrun::shell::skins

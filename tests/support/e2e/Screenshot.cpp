/*
 * Grabs the X display through ImageMagick commands and turns the result into pixels a test can
 * examine. CaptureScreen runs the tools and passes the PPM on to ReadPpm, while MenuCheckMarks
 * works on pixels alone and needs no display. The shell gets Unix paths, the file functions of
 * this process the Windows form of the same paths.
 */
#include "e2e/Screenshot.h"

#include <cstdio>
#include <cstdlib>

#include "WaitFor.h"
#include "e2e/Process.h"

namespace kestrun::e2e {

namespace {

// The single fgetc takes the whitespace byte that ends the header; without it each colour byte
// would be read one place off. A maximum of 255 means one byte a channel, which fits the
// three-byte Rgb, and a file cut short gives nullopt.
std::optional<Screenshot> ReadPpm(const std::string& windowsPath) {
  FILE* file = std::fopen(windowsPath.c_str(), "rb");
  if (!file) return std::nullopt;
  Screenshot shot;
  int maxValue = 0;
  std::optional<Screenshot> result;
  if (std::fscanf(file, "P6 %d %d %d", &shot.width, &shot.height, &maxValue) == 3 && maxValue == 255 &&
      shot.width > 0 && shot.height > 0 && std::fgetc(file) != EOF) {
    shot.pixels.resize(static_cast<size_t>(shot.width) * shot.height);
    if (std::fread(shot.pixels.data(), 3, shot.pixels.size(), file) == shot.pixels.size()) result = shot;
  }
  std::fclose(file);
  return result;
}

}  // namespace

std::string BuildUnixPath(const std::string& relativeToBuildDir) {
  return std::string(KESTRUN_BUILD_DIR) + "/" + relativeToBuildDir;
}

std::optional<Screenshot> CaptureScreen(const std::string& unixPathNoExt, const RECT* area) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::nullopt;
  std::string crop;
  if (area) {
    // A RECT of 10, 20, 110, 70 becomes "100x50+10+20"; +repage drops the offset from the cropped
    // image.
    crop = " -crop " + std::to_string(area->right - area->left) + "x" + std::to_string(area->bottom - area->top) +
           "+" + std::to_string(area->left) + "+" + std::to_string(area->top) + " +repage";
  }
  const std::string png = unixPathNoExt + ".png";
  const std::string ppm = unixPathNoExt + ".ppm";
  // Old files go first, so an earlier capture cannot be taken for this one.
  DeleteFileA(WindowsPathOf(png).c_str());
  DeleteFileA(WindowsPathOf(ppm).c_str());
  // One capture, two encodings: the PNG for people, the PPM for the test.
  const std::string command = "import -display " + std::string(display) + " -window root" + crop + " " + png +
                              " && convert " + png + " -depth 8 " + ppm;
  if (RunUnixShell(command, std::chrono::seconds(30)) != 0) return std::nullopt;
  return ReadPpm(WindowsPathOf(ppm));
}

std::vector<bool> MenuCheckMarks(const Screenshot& menu) {
  auto dark = [&](int x, int y) {
    const auto p = menu.At(x, y);
    return p.r + p.g + p.b < 300;
  };
  auto textRow = [&](int y) {
    for (int x = 18; x < menu.width - 3; ++x)
      if (dark(x, y)) return true;
    return false;
  };
  std::vector<bool> marks;
  for (int y = 0; y < menu.height;) {
    if (!textRow(y)) {
      ++y;
      continue;
    }
    const int top = y;
    int blank = 0;
    // One or two blank rows leave the line open, because the next dark row sets the count back to
    // 0.
    for (; y < menu.height && blank < 3; ++y) blank = textRow(y) ? 0 : blank + 1;
    int markPixels = 0;
    for (int lineY = top; lineY < y; ++lineY)
      for (int x = 2; x < 16; ++x) markPixels += dark(x, lineY);
    marks.push_back(markPixels >= 3);
  }
  return marks;
}

}  // namespace kestrun::e2e

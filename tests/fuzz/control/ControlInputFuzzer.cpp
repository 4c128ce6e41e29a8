// The control's readers of outside bytes: the movie stream header a host
// hands to Load, the text of device-font fields (HTML markup included) and
// the movie URLs of Movie / LoadMovie.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "player/control/DeviceTextLayout.h"
#include "player/control/MovieStream.h"
#include "player/control/MovieUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrun::control;
  const std::span<const std::uint8_t> bytes(data, size);
  ParseMovieStreamHeader(bytes);
  HasMovieSignature(bytes);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string plain = PlainTextFromHtml(text);
  const auto lines = LayoutLines(plain, static_cast<int>(size % 97), [](std::string_view line) {
    return static_cast<int>(line.size()) * 7;
  });
  (void)lines;
  UrlToFilePath(std::string(text), "C:\\base");
  return 0;
}

// Icon files (.ico) and the icon resources made from them: one RT_ICON per
// image and an RT_GROUP_ICON directory that names them.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrun::builder {

// An .ico the builder refuses; the message says why.
class IconError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct IconImage {
  std::uint32_t width = 0;   // 1..256
  std::uint32_t height = 0;  // 1..256
  std::uint16_t bitCount = 0;
  std::uint8_t colorCount = 0;  // palette size below 8 bits per pixel, else 0
  bool png = false;
  std::vector<std::uint8_t> data;  // the image exactly as the file holds it
};

// Every image of an .ico, described from its own header (a DIB or a PNG),
// not from the file's directory, which tools often get wrong. Throws IconError.
std::vector<IconImage> ReadIconFile(std::span<const std::uint8_t> file);

// The RT_GROUP_ICON bytes naming the images as RT_ICON `firstId`, `firstId`+1, ...
std::vector<std::uint8_t> EncodeIconGroup(const std::vector<IconImage>& images, std::uint16_t firstId);

struct IconGroupEntry {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t bytes = 0;
  std::uint16_t id = 0;
};
// Throws IconError when the group is damaged.
std::vector<IconGroupEntry> ReadIconGroup(std::span<const std::uint8_t> group);

}  // namespace kestrun::builder

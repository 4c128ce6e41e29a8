#include "tools/projector-build/SkinManifest.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>

#include "src/Libshare/FormEdgeGeometry.h"
#include "shell/skins/BorderScheme.h"

namespace kestrun::builder {
namespace fs = std::filesystem;
namespace skins = shell::skins;

namespace {

constexpr const char* kPictureKeys[6] = {"background", "corner-top", "corner-bottom", "edge-top", "edge-bottom",
                                         "edge-side"};
constexpr const char* kButtonKeys[skins::kButtonSlotCount] = {
    "minimize",      "minimize-pressed", "maximize",       "maximize-pressed", "restore",       "restore-pressed",
    "close",         "close-pressed",    "minimize-hover", "maximize-hover",   "restore-hover", "close-hover"};

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", v);
  return text;
}

}  // namespace

std::vector<PayloadEntry> AssembleSkin(const toml::table& skin, const fs::path& folder, const SkinFailure& fail) {
  skins::SchemeFiles scheme;
  skins::PictureFile* pictures[6] = {&scheme.background, &scheme.cornerTop,  &scheme.cornerBottom,
                                     &scheme.edgeTop,    &scheme.edgeBottom, &scheme.edgeSide};
  skins::BorderScheme decoded;
  skins::Picture* decodedPictures[6] = {&decoded.background, &decoded.cornerTop,  &decoded.cornerBottom,
                                        &decoded.edgeTop,    &decoded.edgeBottom, &decoded.edgeSide};
  std::array<skins::ButtonFile, skins::kButtonSlotCount> buttons;
  std::string format = "bsk";
  const toml::node* formatNode = nullptr;

  auto readFile = [&](const toml::node& node, const std::string& key) {
    if (!node.is_string()) fail(node, key, "expected the path of a picture file");
    const fs::path path = folder / fs::path(node.as_string()->get());
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(node, key, "cannot read " + path.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  auto colour = [&](const toml::node& node, const std::string& key) -> std::uint32_t {
    if (!node.is_integer() || node.as_integer()->get() < 0 || node.as_integer()->get() > 0xFFFFFFFFll)
      fail(node, key, "expected a colour 0x00BBGGRR (or 0x800000nn for system colour nn)");
    return static_cast<std::uint32_t>(node.as_integer()->get());
  };

  for (auto&& [name, value] : skin) {
    const std::string key(name.str());
    const std::string full = "skin." + key;
    const auto picture = std::find_if(std::begin(kPictureKeys), std::end(kPictureKeys),
                                      [&](const char* k) { return key == k; });
    if (picture != std::end(kPictureKeys)) {
      const size_t i = static_cast<size_t>(picture - std::begin(kPictureKeys));
      std::vector<std::uint8_t> bytes = readFile(value, full);
      const std::string kind = skins::PictureClassOfFile(bytes);
      if (kind != "TBitmap" && kind != "TJPEGImage") fail(value, full, "a frame picture must be a BMP or JPEG file");
      try {
        *decodedPictures[i] = kind == "TBitmap" ? skins::DecodeBmp(bytes) : skins::DecodeJpeg(bytes);
      } catch (const std::exception& e) {
        fail(value, full, std::string("the picture does not decode: ") + e.what());
      }
      *pictures[i] = {kind == "TBitmap" ? skins::EntryKind::Bmp : skins::EntryKind::Jpeg, std::move(bytes)};
    } else if (key == "transparent-color") {
      scheme.transparentColor = colour(value, full);
    } else if (key == "tolerance") {
      scheme.transparentColorTolerance = colour(value, full);
    } else if (key == "transparent") {
      if (!value.is_boolean()) fail(value, full, "expected true or false");
      scheme.transparent = value.as_boolean()->get();
    } else if (key == "format") {
      if (!value.is_string() || (value.as_string()->get() != "bsk" && value.as_string()->get() != "bsc"))
        fail(value, full, "expected \"bsk\" (one skin file) or \"bsc\" (a border scheme and button files)");
      format = value.as_string()->get();
      formatNode = &value;
    } else if (key == "buttons") {
      if (!value.is_table()) fail(value, full, "expected a [skin.buttons] table");
      for (auto&& [buttonName, buttonValue] : *value.as_table()) {
        const std::string b(buttonName.str());
        const std::string bKey = full + "." + b;
        const auto slot = std::find_if(std::begin(kButtonKeys), std::end(kButtonKeys),
                                       [&](const char* k) { return b == k; });
        if (slot == std::end(kButtonKeys)) {
          std::string names;
          for (const char* k : kButtonKeys) names += (names.empty() ? "" : ", ") + std::string(k);
          fail(buttonValue, bKey, "unknown button picture (expected " + names + ")");
        }
        std::vector<std::uint8_t> bytes = readFile(buttonValue, bKey);
        const std::string kind = skins::PictureClassOfFile(bytes);
        if (kind.empty()) fail(buttonValue, bKey, "a button picture must be a BMP, ICO or JPEG file");
        if (!skins::DecodeNamedPicture(kind, bytes)) fail(buttonValue, bKey, "the picture does not decode");
        buttons[static_cast<size_t>(slot - std::begin(kButtonKeys))] = {kind, std::move(bytes)};
      }
    } else {
      fail(value, full,
           "unknown key (expected background, corner-top, corner-bottom, edge-top, edge-bottom, edge-side, "
           "transparent-color, tolerance, transparent, format, buttons)");
    }
  }
  // The projector leaves a window bare when the pictures do not fit; say so now.
  if (!formedge::SchemeFits(decoded))
    fail(skin, "skin",
         "the frame pictures do not fit together: corner-top and edge-top need one height, corner-bottom and "
         "edge-bottom another, and edge-side a width");
  (void)formatNode;

  std::vector<PayloadEntry> files;
  PayloadEntry frame;
  frame.tag = ":FrameScheme:";
  if (format == "bsk") {
    frame.fileName = "skin.bsk";
    frame.data = skins::WriteSkinFile(scheme, buttons);
    files.push_back(std::move(frame));
    return files;
  }
  frame.fileName = "skin.bsc";
  frame.data = skins::WriteBorderScheme(scheme);
  files.push_back(std::move(frame));
  for (int i = 0; i < skins::kButtonSlotCount; ++i) {
    const skins::ButtonFile& b = buttons[static_cast<size_t>(i)];
    if (b.className.empty()) continue;
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", i);
    PayloadEntry button;
    button.tag = std::string(":ButtonStream:") + digits;
    button.fileName = std::string("button") + digits + ".pic";
    button.data = skins::WriteButtonPictureFile(b);
    files.push_back(std::move(button));
  }
  return files;
}

namespace {

void DescribeSlots(const skins::ButtonSlots& slots, std::ostream& out) {
  for (int i = 0; i < skins::kButtonSlotCount; ++i) {
    const skins::ButtonSlot& s = slots[static_cast<size_t>(i)];
    out << "    slot " << i << " (" << kButtonKeys[i] << "): ";
    if (s.className.empty()) out << "built-in";
    else if (!s.picture) out << s.className << ", does not decode (shown blank)";
    else out << s.className << " " << s.picture->width << " x " << s.picture->height;
    out << '\n';
  }
}

}  // namespace

void DescribeSkinFile(const std::string& tag, const std::string& fileName, std::span<const std::uint8_t> data,
                      std::ostream& out) {
  if (tag.rfind(":ButtonStream:", 0) == 0) {
    skins::ButtonSlot slot;
    try {
      skins::ByteReader reader(data);
      slot.className = reader.CountedString();
    } catch (const std::exception&) {
    }
    skins::ReadButtonPictureFile(data, slot);
    out << "    button picture: " << (slot.className.empty() ? "(no class)" : slot.className);
    if (slot.picture) out << " " << slot.picture->width << " x " << slot.picture->height;
    else out << ", does not decode";
    out << '\n';
    return;
  }
  skins::BorderScheme scheme;
  skins::ButtonSlots slots{};
  const std::string lower = [&] {
    std::string s = fileName;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  const bool skinFile = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".bsk") == 0;
  const bool bare = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".bsc") == 0;
  if (!skinFile && !bare) {
    out << "    not read by the projector: the name ends neither in .bsc nor in .bsk\n";
    return;
  }
  try {
    if (skinFile) skins::ReadSkinFile(data, scheme, slots);
    else {
      skins::ByteReader reader(data);
      skins::ReadBorderScheme(reader, scheme);
    }
  } catch (const std::exception& e) {
    out << "    " << (skinFile ? "skin file" : "border scheme") << ": " << e.what() << '\n';
    return;
  }
  out << "    " << (skinFile ? "skin file" : "border scheme") << ": transparent colour "
      << Hex(scheme.transparentColor) << ", tolerance " << Hex(scheme.transparentColorTolerance)
      << (scheme.transparent ? ", the window takes its shape" : ", the window keeps its rectangle") << '\n';
  const skins::Picture* pictures[6] = {&scheme.background, &scheme.cornerTop,  &scheme.cornerBottom,
                                       &scheme.edgeTop,    &scheme.edgeBottom, &scheme.edgeSide};
  for (int i = 0; i < 6; ++i)
    out << "    " << kPictureKeys[i] << ": " << pictures[i]->width << " x " << pictures[i]->height << '\n';
  if (!formedge::SchemeFits(scheme)) out << "    the pictures do not fit together: the window stays bare\n";
  if (skinFile) DescribeSlots(slots, out);
}

}  // namespace kestrun::builder

#include "tools/projector-build/ResourceSection.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace kestrun::builder {
namespace {

constexpr std::uint32_t kSubdirectoryBit = 0x80000000;
constexpr std::size_t kMaxResources = 65536;
constexpr std::uint32_t kMaxNameLength = 0xFFFF;

class ResourceReader {
 public:
  ResourceReader(std::span<const std::uint8_t> image, const PeLayout& layout, std::uint32_t rva, std::uint32_t size)
      : image_(image), layout_(layout), rva_(rva), size_(size) {}

  void ReadDirectory(std::uint32_t offset, int level, Resource& path, std::vector<Resource>& out) {
    if (++directoriesRead_ > kMaxResources) throw PeError("resource directory: too many directories");
    const std::size_t at = At(offset, 16);
    const std::uint32_t count = std::uint32_t(Get16(image_, at + 12)) + Get16(image_, at + 14);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t entry = At(offset + 16 + 8 * i, 8);
      const std::uint32_t nameField = Get32(image_, entry);
      const std::uint32_t target = Get32(image_, entry + 4);
      ResourceId id;
      if (nameField & kSubdirectoryBit) id.name = ReadName(nameField & ~kSubdirectoryBit);
      else id.id = nameField;
      if (level == 0) path.type = id;
      else if (level == 1) path.name = id;
      else path.language = static_cast<std::uint16_t>(id.id);
      const bool subdirectory = (target & kSubdirectoryBit) != 0;
      if (level < 2) {
        if (!subdirectory) throw PeError("resource directory: a data entry where a directory belongs");
        ReadDirectory(target & ~kSubdirectoryBit, level + 1, path, out);
        continue;
      }
      if (subdirectory) throw PeError("resource directory: nested deeper than type, name and language");
      const std::size_t data = At(target, 16);
      const std::uint32_t dataRva = Get32(image_, data);
      const std::uint32_t dataSize = Get32(image_, data + 4);
      const auto offsetInFile = layout_.FileOffsetOf(dataRva, dataSize);
      if (!offsetInFile) throw PeError("resource " + DescribeResourceId(path.name) + ": data outside the image");
      if (out.size() == kMaxResources) throw PeError("resource directory: too many resources");
      Resource r = path;
      r.codePage = Get32(image_, data + 8);
      r.data.assign(image_.begin() + *offsetInFile, image_.begin() + *offsetInFile + dataSize);
      out.push_back(std::move(r));
    }
  }

 private:
  std::size_t At(std::uint64_t offset, std::uint32_t length) {
    if (offset + length > size_) throw PeError("resource directory: an offset points outside it");
    const auto at = layout_.FileOffsetOf(static_cast<std::uint32_t>(rva_ + offset), length);
    if (!at) throw PeError("resource directory: an offset points outside the file");
    return *at;
  }

  std::u16string ReadName(std::uint32_t offset) {
    const std::uint16_t length = Get16(image_, At(offset, 2));
    const std::size_t at = At(std::uint64_t(offset) + 2, 2u * length);
    std::u16string name;
    for (std::uint16_t i = 0; i < length; ++i) name += char16_t(Get16(image_, at + 2 * i));
    if (name.empty()) throw PeError("resource directory: an empty name");
    return name;
  }

  std::span<const std::uint8_t> image_;
  const PeLayout& layout_;
  std::uint32_t rva_;
  std::uint32_t size_;
  std::size_t directoriesRead_ = 0;
};

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

// Named entries first, ordered as the loader compares names; then numbers.
struct IdOrder {
  bool operator()(const ResourceId& a, const ResourceId& b) const {
    if (a.IsName() != b.IsName()) return a.IsName();
    if (!a.IsName()) return a.id < b.id;
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char16_t x, char16_t y) { return Upper(x) < Upper(y); });
  }
};

void Append16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<Resource> ReadResources(std::span<const std::uint8_t> image, const PeLayout& layout) {
  const PeDirectory directory = layout.Directory(image, kResourceDirectory);
  std::vector<Resource> resources;
  if (directory.address == 0) return resources;
  ResourceReader reader(image, layout, directory.address, directory.size ? directory.size : 0xFFFFFFFF);
  Resource path;
  reader.ReadDirectory(0, 0, path, resources);
  return resources;
}

std::vector<std::uint8_t> EncodeResourceSection(const std::vector<Resource>& resources, std::uint32_t sectionRva) {
  using Languages = std::map<std::uint16_t, const Resource*>;
  using Names = std::map<ResourceId, Languages, IdOrder>;
  std::map<ResourceId, Names, IdOrder> tree;
  for (const Resource& r : resources) {
    if (r.type.name.size() > kMaxNameLength || r.name.name.size() > kMaxNameLength)
      throw PeError("resource name too long");
    tree[r.type][r.name][r.language] = &r;
  }

  // Layout: every directory table, then the data entries, then the names,
  // then the data, each piece of data on an 8-byte boundary.
  std::uint32_t tables = 16 + 8 * std::uint32_t(tree.size());
  std::uint32_t leaves = 0;
  std::uint32_t namesSize = 0;
  auto nameBytes = [](const ResourceId& id) { return id.IsName() ? 2 + 2 * std::uint32_t(id.name.size()) : 0u; };
  for (const auto& [type, names] : tree) {
    tables += 16 + 8 * std::uint32_t(names.size());
    namesSize += nameBytes(type);
    for (const auto& [name, languages] : names) {
      tables += 16 + 8 * std::uint32_t(languages.size());
      namesSize += nameBytes(name);
      leaves += std::uint32_t(languages.size());
    }
  }
  const std::uint32_t leafStart = tables;
  const std::uint32_t nameStart = leafStart + 16 * leaves;
  const std::uint32_t dataStart = (nameStart + namesSize + 7) & ~7u;

  std::vector<std::uint8_t> directories, leafBytes, nameTable, data;
  auto placeName = [&](const ResourceId& id) -> std::uint32_t {
    if (!id.IsName()) return id.id;
    const std::uint32_t offset = nameStart + std::uint32_t(nameTable.size());
    Append16(nameTable, static_cast<std::uint16_t>(id.name.size()));
    for (char16_t c : id.name) Append16(nameTable, c);
    return offset | kSubdirectoryBit;
  };
  auto header = [&](std::vector<std::uint8_t>& out, std::size_t named, std::size_t numbered) {
    Append32(out, 0);  // characteristics
    Append32(out, 0);  // time stamp: none, so the same resources give the same bytes
    Append32(out, 0);  // version
    Append16(out, static_cast<std::uint16_t>(named));
    Append16(out, static_cast<std::uint16_t>(numbered));
  };
  auto counts = [](const auto& map) {
    std::size_t named = 0;
    for (const auto& [id, _] : map) named += id.IsName();
    return std::pair{named, map.size() - named};
  };

  // Directory tables in breadth order: root, then each type, then each name.
  std::uint32_t next = 16 + 8 * std::uint32_t(tree.size());
  {
    const auto [named, numbered] = counts(tree);
    header(directories, named, numbered);
  }
  for (const auto& [type, names] : tree) {
    Append32(directories, placeName(type));
    Append32(directories, next | kSubdirectoryBit);
    next += 16 + 8 * std::uint32_t(names.size());
  }
  for (const auto& [type, names] : tree) {
    const auto [named, numbered] = counts(names);
    header(directories, named, numbered);
    for (const auto& [name, languages] : names) {
      Append32(directories, placeName(name));
      Append32(directories, next | kSubdirectoryBit);
      next += 16 + 8 * std::uint32_t(languages.size());
    }
  }
  std::uint32_t leaf = leafStart;
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names) {
      header(directories, 0, languages.size());
      for (const auto& [language, resource] : languages) {
        Append32(directories, language);
        Append32(directories, leaf);
        leaf += 16;
        while (data.size() % 8) data.push_back(0);
        const std::uint64_t at = std::uint64_t(sectionRva) + dataStart + data.size();
        if (at + resource->data.size() > 0xFFFFFFFFull) throw PeError("resources exceed 4 GiB");
        Append32(leafBytes, static_cast<std::uint32_t>(at));
        Append32(leafBytes, static_cast<std::uint32_t>(resource->data.size()));
        Append32(leafBytes, resource->codePage);
        Append32(leafBytes, 0);
        data.insert(data.end(), resource->data.begin(), resource->data.end());
      }
    }

  std::vector<std::uint8_t> out = std::move(directories);
  out.insert(out.end(), leafBytes.begin(), leafBytes.end());
  out.insert(out.end(), nameTable.begin(), nameTable.end());
  out.resize(dataStart, 0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + extra >= text.size()) throw std::invalid_argument("not UTF-8");
    std::uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw std::invalid_argument("not UTF-8");
      c = c << 6 | (next & 0x3F);
    }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string DescribeResourceId(const ResourceId& id) {
  return id.IsName() ? Utf8FromUtf16(id.name) : "#" + std::to_string(id.id);
}

}  // namespace kestrun::builder

#include "player/control/DeviceTextLayout.h"

#include <algorithm>
#include <cctype>

namespace kestrun::control {
namespace {

std::string LowerTagName(std::string_view tag) {
  std::size_t start = 0;
  if (start < tag.size() && tag[start] == '/') ++start;
  std::size_t end = start;
  while (end < tag.size() && std::isalnum(static_cast<unsigned char>(tag[end]))) ++end;
  std::string name(tag.substr(start, end - start));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

struct Entity {
  std::string_view name;
  char value;
};
constexpr Entity kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};

}  // namespace

std::string PlainTextFromHtml(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<') {
      const auto close = html.find('>', i + 1);
      if (close == std::string_view::npos) break;  // an unfinished tag ends the text
      const std::string_view tag = html.substr(i + 1, close - i - 1);
      const std::string name = LowerTagName(tag);
      const bool closing = !tag.empty() && tag[0] == '/';
      if (name == "br" || (name == "p" && closing)) out += '\n';
      i = close + 1;
      continue;
    }
    if (c == '&') {
      const auto semicolon = html.find(';', i + 1);
      bool decoded = false;
      if (semicolon != std::string_view::npos && semicolon - i <= 6) {
        const std::string_view name = html.substr(i + 1, semicolon - i - 1);
        for (const auto& entity : kEntities) {
          if (name == entity.name) {
            out += entity.value;
            i = semicolon + 1;
            decoded = true;
            break;
          }
        }
      }
      if (decoded) continue;
    }
    out += c;
    ++i;
  }
  // A closing paragraph at the very end adds no empty line.
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<std::string> LayoutLines(std::string_view text, int wrapWidth,
                                     const std::function<int(std::string_view)>& measure) {
  std::vector<std::string> lines;
  const auto wrap = [&](std::string_view line) {
    bool broken = false;
    while (wrapWidth > 0 && !line.empty() && measure(line) > wrapWidth) {
      // The longest prefix that fits (widths grow with length, so a binary
      // search keeps long texts from costing a measurement per character).
      std::size_t low = 0, high = line.size();
      while (low < high) {
        const std::size_t middle = (low + high + 1) / 2;
        if (measure(line.substr(0, middle)) <= wrapWidth) {
          low = middle;
        } else {
          high = middle - 1;
        }
      }
      const std::size_t fit = std::max<std::size_t>(low, 1);  // one character always goes on a line
      std::size_t cut = fit;
      const auto space = line.substr(0, fit + 1).find_last_of(' ');
      if (space != std::string_view::npos && space > 0) cut = space;
      lines.emplace_back(line.substr(0, cut));
      line.remove_prefix(cut);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      broken = true;
    }
    // An empty line stays a line, but breaking leaves no empty tail.
    if (!line.empty() || !broken) lines.emplace_back(line);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      wrap(text.substr(start, i - start));
      if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

}  // namespace kestrun::control

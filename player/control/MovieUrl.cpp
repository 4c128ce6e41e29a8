#include "player/control/MovieUrl.h"

#include <algorithm>
#include <cctype>

namespace kestrun::control {

std::optional<std::string> UrlToFilePath(const std::string& url, const std::string& base) {
  std::string lower(url);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string path;
  if (lower.rfind("file:", 0) == 0) {
    path = url.substr(5);
    while (!path.empty() && (path[0] == '/' || path[0] == '\\')) path.erase(0, 1);
    // "file:///C:/x" leaves "C:/x"; "file://server/share" would be a UNC name.
    if (path.size() < 2 || path[1] != ':') path = "\\\\" + path;
  } else {
    const auto colon = url.find(':');
    // A scheme is more than one letter before ':' ("http:"); "C:" is a drive.
    if (colon != std::string::npos && colon > 1 && url.find_first_of("\\/") > colon) return std::nullopt;
    path = url;
  }
  std::replace(path.begin(), path.end(), '/', '\\');
  const bool absolute = (path.size() >= 2 && path[1] == ':') || path.rfind("\\\\", 0) == 0;
  if (!absolute && !base.empty()) {
    std::string folder = base;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    if (folder.back() != '\\') folder += '\\';
    path = folder + path;
  }
  return path;
}

}  // namespace kestrun::control

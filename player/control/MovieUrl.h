// Movie URLs as the Movie property and LoadMovie take them. Portable.
#pragma once

#include <optional>
#include <string>

namespace kestrun::control {

// Turns a movie URL ("file:///C:/a/b.swf", "C:\\a\\b.swf", "b.swf") into a
// file path; relative names are taken against `base`. Nothing for URLs of
// other schemes.
std::optional<std::string> UrlToFilePath(const std::string& url, const std::string& base);

}  // namespace kestrun::control

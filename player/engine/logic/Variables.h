// Text helpers of loadVariables / getURL: URL-encoded variable lists,
// relative file names, and the Latin-1 <-> UTF-8 mapping of 8-bit movies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrun::player {

// "a=1&b=hello+world&c=%41" -> (a,1) (b,hello world) (c,A). A name without
// "=" gets an empty value; empty names are dropped. A UTF-8 byte-order mark
// at the start is skipped.
std::vector<std::pair<std::string, std::string>> DecodeUrlVariables(std::string_view text);
// Escapes everything but letters and digits as %XX (spaces too), as the
// player sends variables.
std::string EncodeUrlComponent(std::string_view text);

// Resolves a movie's file name against the host's base path: absolute names
// ("C:\x", "\x", "/x") and URLs ("http://...") stay as they are, "file:///"
// is stripped, relative names are appended to the base with its separator.
std::string ResolveMoviePath(std::string_view basePath, std::string_view name);

std::string Latin1ToUtf8(std::string_view text);
// Characters above U+00FF become '?'.
std::string Utf8ToLatin1(std::string_view text);

}  // namespace kestrun::player

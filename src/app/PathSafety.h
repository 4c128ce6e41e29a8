// Names from the payload become paths under the run-time folder. A name that
// would leave that folder (a "..", an absolute path, a drive or UNC prefix, a
// device name) or that Windows would change on the way (wildcards, a trailing
// dot or space) is refused: the file is not written and not listed. The same
// test guards the builder's extract, so both agree on what a payload may hold.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrun::app {

// The longest full path the projector creates and deletes: the ANSI file
// functions take no more than MAX_PATH (260) characters with the terminator.
inline constexpr std::size_t kMaxPayloadPathLength = 259;

// A payload file name: one path component that stays where it is put.
bool IsSafePayloadFileName(std::string_view name);

// A payload tag used as a relative folder path below the run-time folder:
// components separated by "\" or "/", none of which leaves the folder.
bool IsSafeTagPath(std::string_view tag);

// A full path the ANSI file functions can both create and delete.
bool FitsPathLimit(std::string_view path);

}  // namespace kestrun::app

// Names from the payload become paths under the run-time folder. A name that
// would leave that folder (a "..", an absolute path, a drive or UNC prefix, a
// device name) is refused: the file is not written and not listed.
#pragma once

#include <string_view>

namespace kestrun::app {

// A payload file name: one path component that stays where it is put.
bool IsSafePayloadFileName(std::string_view name);

// A payload tag used as a relative folder path below the run-time folder:
// components separated by "\" or "/", none of which leaves the folder.
bool IsSafeTagPath(std::string_view tag);

}  // namespace kestrun::app

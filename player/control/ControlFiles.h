// File access of the control: movie URLs and the files a movie loads
// (loadVariables, loadMovie). Everything goes through CreateFileA, ReadFile,
// SetFilePointer, GetFileSize, CloseHandle, FindFirstFileA and
// CreateFileMappingA, so a host that redirects those imports can serve the
// files from memory; GetModuleFileNameA(0) gives the folder that relative
// names start from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::control {

// Reads a whole file (ANSI path); nothing when it cannot be read or exceeds
// the movie size limit.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);

// The folder of the host program as GetModuleFileNameA(0) reports it,
// without the trailing separator.
std::string HostProgramFolder();

}  // namespace kestrun::control

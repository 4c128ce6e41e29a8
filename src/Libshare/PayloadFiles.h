// Plain file access for the payload reader and writer, on top of <cstdio>.
//
// Paths use the projector's Windows form ("C:\dir\file"). Native builds map
// each backslash to a slash, so the same logic reads and writes real files on
// a POSIX system too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kestrun {

struct PayloadFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using PayloadFile = std::unique_ptr<std::FILE, PayloadFileCloser>;

// The path as the C library of this build wants it.
std::string NativePath(const std::string& path);

// Open for reading, others may read and write meanwhile. Throws EPWXFileError.
PayloadFile OpenPayloadFileForRead(const std::string& path);
// Create or truncate for writing, unbuffered (callers write in large chunks).
// Throws EPWXFileError. On Windows the file is created and deleted through
// the same (ANSI) file functions, so whatever one accepts the other does too.
PayloadFile CreatePayloadFile(const std::string& path);
// Deletes a file; failures are ignored (used on clean-up paths).
void RemovePayloadFile(const std::string& path);

std::int64_t PayloadFileSize(std::FILE* file);
std::int64_t PayloadFileTell(std::FILE* file);
void PayloadFileSeek(std::FILE* file, std::int64_t position);

}  // namespace kestrun

#include "src/Libshare/PayloadFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "src/Libshare/PWXExeAppender.h"

namespace kestrun {
namespace {

int Seek64(std::FILE* file, std::int64_t offset, int origin) {
#ifdef _WIN32
  return fseeko64(file, offset, origin);
#else
  return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

std::int64_t Tell64(std::FILE* file) {
#ifdef _WIN32
  return ftello64(file);
#else
  return ftello(file);
#endif
}

}  // namespace

std::string NativePath(const std::string& path) {
#ifdef _WIN32
  return path;
#else
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
#endif
}

PayloadFile OpenPayloadFileForRead(const std::string& path) {
  // The C runtime on Windows opens with deny-none sharing, as the reader needs.
  PayloadFile file(std::fopen(NativePath(path).c_str(), "rb"));
  if (!file) throw EPWXFileError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  return file;
}

// CreatePayloadFile and RemovePayloadFile live with the platform calls
// (PWXPlatformWin32.cpp, PWXPlatformPosix.cpp): on Windows both go through the
// same ANSI file functions, so a file that could be created can be deleted.

std::int64_t PayloadFileSize(std::FILE* file) {
  const std::int64_t here = Tell64(file);
  Seek64(file, 0, SEEK_END);
  const std::int64_t size = Tell64(file);
  Seek64(file, here, SEEK_SET);
  return size < 0 ? 0 : size;
}

std::int64_t PayloadFileTell(std::FILE* file) { return Tell64(file); }

void PayloadFileSeek(std::FILE* file, std::int64_t position) { Seek64(file, position, SEEK_SET); }

}  // namespace kestrun

// The payload reader's platform calls on POSIX systems (native builds and tests).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "src/Libshare/PWXExeAppender.h"
#include "src/Libshare/PayloadFiles.h"
#include "src/Libshare/PayloadFormat.h"

namespace kestrun {
namespace {

class PosixPlatform final : public PWXPlatform {
 public:
  std::string ModuleFileName() override {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  void SetLastWriteTime(std::FILE* file, std::uint64_t fileTime) override {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    payload::UnixFromFileTime(fileTime, seconds, nanoseconds);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time: left alone
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanoseconds);
    futimens(fileno(file), times);
  }
};

}  // namespace

PayloadFile CreatePayloadFile(const std::string& path) {
  PayloadFile file(std::fopen(NativePath(path).c_str(), "wb"));
  if (!file) throw EPWXFileError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

void RemovePayloadFile(const std::string& path) { std::remove(NativePath(path).c_str()); }

PWXPlatform& DefaultPWXPlatform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace kestrun

// A start-up step that cannot go on: the application's handler shows the
// text and the projector ends with the exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrun::app {

inline constexpr int kExitStartFailed = 1;
inline constexpr int kExitPayloadUnreadable = 2;
inline constexpr int kExitNoFlashControl = 3;

class StartupError : public std::runtime_error {
 public:
  StartupError(const std::string& text, int exitCode) : std::runtime_error(text), exitCode_(exitCode) {}
  int ExitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

}  // namespace kestrun::app

// The projector's log on Win32: OutputDebugString, and the file named by
// KESTRUN_LOG when it is set (see ProjectorLog.h).
#pragma once

#include <string>

#include "src/app/ProjectorLog.h"

namespace kestrun::app {

class Win32LogSink : public LogSink {
 public:
  // Reads KESTRUN_LOG once.
  Win32LogSink();
  void Write(std::string_view text) override;
  const std::string& FilePath() const { return filePath_; }

 private:
  std::string filePath_;
};

}  // namespace kestrun::app

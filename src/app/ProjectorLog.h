// The projector's log: one line per event a user never sees but a support
// engineer wants to (a payload name refused, a file that could not be
// created, a launcher that faulted, an error from the message loop, the end
// of a failed start).
//
// Every line goes to the debugger (OutputDebugString: DebugView, or Wine with
// WINEDEBUG=+debugstr). It goes to a file only when the environment variable
// KESTRUN_LOG names one: a projector otherwise leaves nothing behind on the
// machine it runs on, and a log file in %TEMP% would be exactly that. The
// file is appended to, so several instances can share it; each line carries
// the time and the process id.
//
// Portable: the sink that writes the lines is supplied by the platform.
#pragma once

#include <string>
#include <string_view>

namespace kestrun::app {

inline constexpr char kLogFileVariable[] = "KESTRUN_LOG";

struct LogTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// "2024-05-01 12:00:00.250 [1234] text" followed by CR LF; control characters
// in the text become "?" so that one event stays one line.
std::string FormatLogLine(const LogTime& time, unsigned long processId, std::string_view text);

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(std::string_view text) = 0;
};

// The process's sink (nullptr: lines are dropped). Set once at start.
void SetLogSink(LogSink* sink);
// Writes one line through the process's sink.
void LogLine(std::string_view text);

}  // namespace kestrun::app

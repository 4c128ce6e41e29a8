/*
 * Formats log lines and passes event text to one process-wide sink, which is not owned here and
 * must outlive its use.
 */
#include "src/app/ProjectorLog.h"

#include <cstdio>

namespace kestrun::app {

namespace {
LogSink* g_sink = nullptr;
}

std::string FormatLogLine(const LogTime& time, unsigned long processId, std::string_view text) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%lu] ", time.year, time.month, time.day,
                time.hour, time.minute, time.second, time.millisecond, processId);
  std::string line = stamp;
  line.reserve(line.size() + text.size() + 2);
  // Without the cast, bytes from 0x80 up could be negative and turn into "?".
  for (char c : text) line += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  line += "\r\n";
  return line;
}

void SetLogSink(LogSink* sink) { g_sink = sink; }

void LogLine(std::string_view text) {
  if (g_sink) g_sink->Write(text);
}

}  // namespace kestrun::app

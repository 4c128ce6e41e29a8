/*
 * Fixes the text of a log line and the process-wide sink that LogLine writes to, which holds from
 * one SetLogSink call to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/app/ProjectorLog.h"

using namespace kestrun::app;

TEST(ProjectorLog, OneEventIsOneStampedLine) {
  const LogTime time{2024, 5, 1, 9, 3, 7, 42};
  EXPECT_EQ(FormatLogLine(time, 1234, "payload file \"x\" skipped"),
            "2024-05-01 09:03:07.042 [1234] payload file \"x\" skipped\r\n");
  // A name from the payload cannot start a line of its own.
  EXPECT_EQ(FormatLogLine(time, 7, "a\r\nforged line\tend"), "2024-05-01 09:03:07.042 [7] a??forged line?end\r\n");
}

TEST(ProjectorLog, LinesGoToTheProcessSinkWhenThereIsOne) {
  struct Recorder : LogSink {
    std::vector<std::string> lines;
    void Write(std::string_view text) override { lines.emplace_back(text); }
  } recorder;
  LogLine("dropped: no sink yet");
  SetLogSink(&recorder);
  LogLine("kept");
  // The sink is process-wide and recorder is local, so it has to be detached before this test
  // returns.
  SetLogSink(nullptr);
  LogLine("dropped again");
  EXPECT_EQ(recorder.lines, std::vector<std::string>{"kept"});
}

// Helpers of the fault suites: projectors built in-process from a manifest
// (so a test can add payload files the builder would never write), the files
// of a folder or a whole drive, and runs that end in a message box.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/projector-build/ProjectorBuild.h"

namespace hardening {

// A small movie: one frame, a coloured box.
std::string BoxMovie();

// The plan of <folder>\<name>.exe: the stub, BoxMovie and `settings` (TOML
// lines of [settings]), with the files of `fileEntries` (TOML [[files]]
// tables, each file written beforehand by the test into <folder>\input).
kestrun::builder::BuildPlan PlanFor(const std::string& folder, const std::string& name, const std::string& settings,
                                    const std::string& fileEntries = {});

// Writes the projector of the plan; returns its path.
std::string WriteProjector(const kestrun::builder::BuildPlan& plan);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

// Every file and folder below `root` (paths relative to it, folders ending in
// "\"), with each file's size; links are listed, never followed.
std::map<std::string, std::uint64_t> ListTree(const std::string& root);
// What differs between two listings, one line per path ("+ added", "- gone",
// "~ resized").
std::string Differences(const std::map<std::string, std::uint64_t>& before,
                        const std::map<std::string, std::uint64_t>& after);

// How a run ended: its exit code (none when it did not end in time) and the
// message boxes it showed, each closed as soon as it was seen.
struct FaultRun {
  std::optional<DWORD> exitCode;
  std::vector<std::string> messageBoxTexts;
};
// Starts `exe` and waits up to `timeout` for it to end, answering every
// message box it shows.
FaultRun RunClosingMessageBoxes(const std::string& exe, std::chrono::milliseconds timeout);

// The main window of process `processId`, waiting up to `timeout`.
HWND WaitForMainWindow(DWORD processId, std::chrono::milliseconds timeout);
// The answer of the projector's query message ("VSKE" as a number), or
// nothing when the window does not answer within a few seconds.
std::optional<LRESULT> QueryAnswer(HWND window);

}  // namespace hardening

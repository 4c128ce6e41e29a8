// A one-line progress bar on a terminal: bytes, rate, time left. Silent
// when there is no terminal or the work is small.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace kestrun::builder {

// "[#########...........]  12.0 MiB / 40.0 MiB  8.0 MiB/s  4 s left" for
// `done` of `total` bytes after `seconds`; rate and time left appear once
// there is a rate to tell.
std::string FormatProgressLine(std::uint64_t done, std::uint64_t total, double seconds);
// "512 B", "12.0 KiB", "3.5 MiB", "1.2 GiB".
std::string FormatBytes(std::uint64_t bytes);

class TerminalProgress {
 public:
  // Draws only when `terminal` is given and `show` is true.
  TerminalProgress(std::ostream* terminal, std::string label, std::uint64_t total, bool show);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // Redraws at most ten times a second, and always when done reaches total.
  void Update(std::uint64_t done);
  // Draws the last state and ends the line.
  void Finish();

 private:
  void Draw();
  std::ostream* terminal_;
  std::string label_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  bool finished_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::size_t lastWidth_ = 0;
};

}  // namespace kestrun::builder

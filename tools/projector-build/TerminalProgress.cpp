#include "tools/projector-build/TerminalProgress.h"

#include <cmath>
#include <cstdio>

namespace kestrun::builder {

std::string FormatBytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string FormatProgressLine(std::uint64_t done, std::uint64_t total, double seconds) {
  constexpr int kWidth = 24;
  if (done > total) done = total;
  const int filled = total ? int(double(done) / double(total) * kWidth) : kWidth;
  std::string line = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]  " + FormatBytes(done) +
                     " / " + FormatBytes(total);
  if (seconds > 0 && done > 0) {
    const double rate = double(done) / seconds;
    line += "  " + FormatBytes(std::uint64_t(rate)) + "/s";
    if (done < total) {
      const auto left = std::uint64_t(std::ceil(double(total - done) / rate));
      line += left < 60 ? "  " + std::to_string(left) + " s left"
                        : "  " + std::to_string(left / 60) + " min " + std::to_string(left % 60) + " s left";
    }
  }
  return line;
}

TerminalProgress::TerminalProgress(std::ostream* terminal, std::string label, std::uint64_t total, bool show)
    : terminal_(show ? terminal : nullptr),
      label_(std::move(label)),
      total_(total),
      start_(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() {
  // Left by an error: end the line so the message starts on a fresh one.
  if (terminal_ && !finished_ && lastWidth_) *terminal_ << '\n' << std::flush;
}

void TerminalProgress::Update(std::uint64_t done) {
  if (!terminal_) return;
  done_ = done;
  const auto now = std::chrono::steady_clock::now();
  if (done < total_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  Draw();
}

void TerminalProgress::Finish() {
  if (!terminal_ || finished_) return;
  done_ = total_;
  Draw();
  *terminal_ << '\n' << std::flush;
  finished_ = true;
}

void TerminalProgress::Draw() {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string line = label_ + " " + FormatProgressLine(done_, total_, seconds);
  const std::size_t width = line.size();
  if (width < lastWidth_) line += std::string(lastWidth_ - width, ' ');  // wipe a longer previous line
  lastWidth_ = width;
  *terminal_ << '\r' << line << std::flush;
}

}  // namespace kestrun::builder

// A small readable text format for movies, compiled to SWF by `swfc` (the
// format is described in tools/swf/README.md).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrun::swf {

// A mistake in the source, with its 1-based line number.
class SwfTextError : public std::runtime_error {
 public:
  SwfTextError(int line, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
  int Line() const { return line_; }

 private:
  int line_;
};

// Compiles the text of a movie into SWF bytes. Throws SwfTextError.
std::vector<uint8_t> CompileSwfText(const std::string& source);

}  // namespace kestrun::swf

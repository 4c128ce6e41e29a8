// Where commands leave results that do not fit a movie variable: the
// process's in-memory file table, which the movie reads through its ordinary
// file access (loadVariables and the like).
#pragma once

#include <string>

namespace kestrun::commands {

class MemoryFileSink {
 public:
  virtual ~MemoryFileSink() = default;
  // Puts or replaces the named file (names compare without regard to letter
  // case). A full table may drop a new name silently.
  virtual void PutMemoryFile(const std::string& name, const std::string& contents) = 0;
};

}  // namespace kestrun::commands

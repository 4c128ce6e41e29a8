// Adapters that let the main form wire the channel with lambdas instead of
// classes of its own: movie variables over the control's GetVariable and
// SetVariable, and the file sink over the in-memory file table.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "commands/CommandGrammar.h"
#include "commands/MemoryFileSink.h"

namespace kestrun::commands {

class CallbackVariables : public VariableReader, public VariableWriter {
 public:
  // `get` yields nullopt when the control raised an error; `set` swallows errors.
  using Getter = std::function<std::optional<std::string>(const std::string& name)>;
  using Setter = std::function<void(const std::string& name, const std::string& value)>;

  CallbackVariables(Getter get, Setter set) : get_(std::move(get)), set_(std::move(set)) {}

  std::optional<std::string> GetVariable(const std::string& name) override {
    return get_ ? get_(name) : std::nullopt;
  }
  void SetVariable(const std::string& name, const std::string& value) override {
    if (set_) set_(name, value);
  }

 private:
  Getter get_;
  Setter set_;
};

class CallbackMemoryFileSink : public MemoryFileSink {
 public:
  using Put = std::function<void(const std::string& name, const std::string& contents)>;
  explicit CallbackMemoryFileSink(Put put) : put_(std::move(put)) {}
  void PutMemoryFile(const std::string& name, const std::string& contents) override {
    if (put_) put_(name, contents);
  }

 private:
  Put put_;
};

}  // namespace kestrun::commands

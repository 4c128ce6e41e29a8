// Shared pieces of the Win32 command tests: movie variables and the file
// table as plain maps, and a real top-level window that records the messages
// the commands send it.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/CommandChannel.h"

namespace kestrun::commands::testing {

class MapMovie : public VariableReader, public VariableWriter, public MemoryFileSink {
 public:
  std::map<std::string, std::string> variables;
  std::vector<std::pair<std::string, std::string>> replies;
  std::map<std::string, std::string> files;

  std::optional<std::string> GetVariable(const std::string& name) override {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  void SetVariable(const std::string& name, const std::string& value) override {
    replies.emplace_back(name, value);
    variables[name] = value;
  }
  void PutMemoryFile(const std::string& name, const std::string& contents) override { files[name] = contents; }
};

// Messages the probe window received, in order.
struct ProbeMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  int32_t keyboardInteraction;  // value of the watched setting while the message was handled
};

class ProbeWindow {
 public:
  // A visible popup window at the given screen rectangle.
  ProbeWindow(const char* caption, const RECT& bounds);
  ~ProbeWindow();
  ProbeWindow(const ProbeWindow&) = delete;
  ProbeWindow& operator=(const ProbeWindow&) = delete;

  HWND Handle() const { return window_; }
  RECT Rect() const;
  const std::vector<ProbeMessage>& Messages() const { return messages_; }
  void ClearMessages() { messages_.clear(); }
  // The setting the window reports with each message (SendMovieKey tests).
  void WatchKeyboardInteraction(const int32_t* setting) { keyboardInteraction_ = setting; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  std::vector<ProbeMessage> messages_;
  const int32_t* keyboardInteraction_ = nullptr;
};

}  // namespace kestrun::commands::testing

// One fake for everything the command channel talks to: it records every
// effect as a line of text, answers window queries from fields the test
// sets, and keeps a small registry and file table in memory.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/CommandChannel.h"

namespace kestrun::commands::testing {

struct FakeRegistryValue {
  // Tells which field holds the value. A Binary value counts as existing, yet both typed reads of
  // the fake key answer nullopt for it.
  enum class Kind { Text, Integer, Binary } kind = Kind::Text;
  std::string text;
  int32_t number = 0;
};

struct FakeRegistryKeyData {
  std::map<std::string, FakeRegistryValue> values;  // names in lower case
  // Raised by one for each Flush call on a handle to this key, so tests can tell flushed writes
  // from plain ones.
  int flushes = 0;
};

// Lower-cases ASCII letters; tests use it to look up value names the way the fake stores them.
std::string Lower(const std::string& text);

class FakeRegistry : public RegistryStore {
 public:
  std::map<std::string, FakeRegistryKeyData> keys;  // "root|lower key path"

  // Builds the map key from the root's number and the lowered path, so "Software\K" and
  // "software\k" meet in one entry, while the same path under two roots stays apart.
  static std::string KeyName(RegistryRoot root, const std::string& path) {
    return std::to_string(static_cast<int>(root)) + "|" + Lower(path);
  }
  std::unique_ptr<RegistryKey> CreateKey(RegistryRoot root, const std::string& keyPath) override;
  std::unique_ptr<RegistryKey> OpenKeyReadOnly(RegistryRoot root, const std::string& keyPath) override;
  // When true, CreateKey returns null before it touches the map, so a refused creation leaves no
  // entry behind.
  bool denyCreate = false;
};

// Because a single object plays all these roles, effects from different interfaces land in the
// same log and their relative order can be checked. Variable replies and memory files are kept in
// their own containers and do not appear in the log.
class FakeCommandHost : public CommandEffects,
                        public CommandWindow,
                        public VariableReader,
                        public VariableWriter,
                        public MemoryFileSink {
 public:
  std::vector<std::string> log;
  std::map<std::string, std::string> variables;      // readable movie variables
  // Kept apart from the readable variables: a value set here is not seen by a later GetVariable.
  // Repeated names stay as separate entries.
  std::vector<std::pair<std::string, std::string>> replies;  // SetVariable calls in order
  // Contents by file name; putting a file under a name already present replaces the old contents.
  std::map<std::string, std::string> files;
  FakeRegistry registry;

  // answers
  bool flash6 = false;
  bool pluginsHandle = false;
  std::string pluginRewrite;  // non-empty: plug-ins replace the text by this
  std::optional<DdeNames> ddeNames;
  bool fullScreen = false;
  WindowRect bounds{100, 100, 300, 250};
  bool stayOnTop = false;
  // When false, SetStayOnTop still logs the request but returns false and leaves the stayOnTop
  // state unchanged.
  bool stayOnTopAccepted = true;
  ScreenPoint cursor{7, 8};
  MouseButtonState buttons;
  std::vector<WindowRect> topLevelWindows;
  bool enumerationFails = false;
  WindowRect monitor{0, 0, 1280, 1024};
  WindowRect workArea{0, 0, 1280, 994};

  void Log(const std::string& line) { log.push_back(line); }
  // Writes the edges as left,top,right,bottom, so the default bounds read "100,100,300,250".
  static std::string RectText(const WindowRect& r) {
    std::ostringstream out;
    out << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    return out.str();
  }

  // CommandEffects
  bool Flash6OrLater() override { return flash6; }
  void ReleaseSender() override { Log("ReleaseSender"); }
  // Logs the text as it was offered, before any rewrite. The rewrite goes back through the
  // reference and is independent of the result, so a test can have plug-ins change the text and
  // still not handle it.
  bool OfferToPlugins(std::string& text) override {
    Log("Plugins " + text);
    if (!pluginRewrite.empty()) text = pluginRewrite;
    return pluginsHandle;
  }
  void RunCommandLine(const std::string& commandLine) override { Log("Run " + commandLine); }
  std::optional<DdeNames> SharedDdeNames() override { return ddeNames; }
  void OnDdeRequest(const DdeRequest& request) override { Log("Dde " + request.target + "|" + request.tail); }
  void CloseMainForm() override { Log("Close"); }
  void OpenSetupDialog() override { Log("Setup"); }
  void RestoreApplication() override { Log("Restore"); }
  void OnCaptionChanged(const std::string& caption) override { Log("CaptionChanged " + caption); }
  void SetScaleMode(const std::string& scale) override { Log("Scale " + scale); }
  void RebuildDrawingBuffer() override { Log("Rebuild"); }
  void RequestShellUpdate() override { Log("ShellUpdate"); }
  bool IsFullScreen() override { return fullScreen; }
  // Remembers the state as well as logging it, so a later IsFullScreen answers with what was last
  // set.
  void SetFullScreen(bool on) override {
    Log(on ? "FullScreen on" : "FullScreen off");
    fullScreen = on;
  }
  void ShowBalloon(const BalloonRequest& b) override {
    Log("Balloon " + b.text + "|" + b.title + "|" + std::to_string(b.infoFlags) + "|" + std::to_string(b.timeoutMs));
  }

  // CommandWindow
  WindowRect Bounds() override { return bounds; }
  // Stores the new rectangle, so consecutive moves build on each other through Bounds.
  void SetBounds(const WindowRect& r) override {
    Log("SetBounds " + RectText(r));
    bounds = r;
  }
  void Show(bool visible) override { Log(visible ? "Show" : "Hide"); }
  bool IsStayOnTop() override { return stayOnTop; }
  bool SetStayOnTop(bool onTop) override {
    Log(onTop ? "StayOnTop on" : "StayOnTop off");
    if (stayOnTopAccepted) stayOnTop = onTop;
    return stayOnTopAccepted;
  }
  void PlaceInZOrder(ZOrderPlacement placement, bool noSendChanging) override {
    const char* where = placement == ZOrderPlacement::Topmost     ? "Topmost"
                        : placement == ZOrderPlacement::NotTopmost ? "NotTopmost"
                                                                   : "Bottom";
    // The " nosend" suffix appears only when noSendChanging is set, as in "ZOrder Topmost nosend".
    Log(std::string("ZOrder ") + where + (noSendChanging ? " nosend" : ""));
  }
  void SetCaption(const std::string& caption) override { Log("Caption " + caption); }
  void PostCommand(int32_t command) override { Log("PostCommand " + std::to_string(command)); }
  ScreenPoint CursorPosition() override { return cursor; }
  MouseButtonState MouseButtons() override { return buttons; }
  // Appends to the caller's list without clearing it. On a simulated failure it returns false and
  // leaves the list untouched.
  bool ListVisibleTopLevelWindows(std::vector<WindowRect>& windows) override {
    if (enumerationFails) return false;
    windows.insert(windows.end(), topLevelWindows.begin(), topLevelWindows.end());
    return true;
  }
  WindowRect MonitorRect() override { return monitor; }
  WindowRect WorkArea() override { return workArea; }

  // variables
  std::optional<std::string> GetVariable(const std::string& name) override {
    // Matches the name exactly, letter case included, unlike the registry fake. A missing variable
    // gives nullopt, which differs from one that holds an empty string.
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  void SetVariable(const std::string& name, const std::string& value) override { replies.emplace_back(name, value); }

  // files
  void PutMemoryFile(const std::string& name, const std::string& contents) override { files[name] = contents; }

  // Hands this object out for every role except the registry, which is a separate member. The
  // arguments are matched by position, so their order must follow CommandChannelParts.
  CommandChannelParts Parts() { return {*this, *this, *this, *this, registry, *this}; }
};

}  // namespace kestrun::commands::testing

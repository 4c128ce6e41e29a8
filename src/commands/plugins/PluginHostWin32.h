// The plug-in DLLs of the payload, loaded into the projector: the slots of
// the settings' plug-in table, the calls of their exports (each under a guard
// of its own, so a plug-in that faults loses that call, not the projector),
// the host callback they are given, and the satellites' layout.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/app/Subsystems.h"
#include "src/commands/plugins/PluginTable.h"

namespace kestrun::commands::plugins {

// What the host callback reaches of the running projector.
class PluginServices {
 public:
  virtual ~PluginServices() = default;
  virtual HWND ApplicationWindow() = 0;
  virtual HWND MainWindow() = 0;
  virtual bool FullScreen() = 0;
  // The player control's automation interface, or null; not AddRef'd.
  virtual IDispatch* Control() = 0;
  virtual void SetVariable(const std::string& name, const std::string& value) = 0;
  virtual std::optional<std::string> GetVariable(const std::string& name) = 0;
  virtual void PutMemoryFile(const std::string& name, const std::string& contents) = 0;
};

class PluginHostWin32 final : public app::PluginHost {
 public:
  explicit PluginHostWin32(PluginServices& services);
  ~PluginHostWin32() override;
  PluginHostWin32(const PluginHostWin32&) = delete;
  PluginHostWin32& operator=(const PluginHostWin32&) = delete;

  void LayOutSatellites(app::TfrmMain& form) override;
  void Load(app::TfrmMain& form) override;
  void BeforeShow(app::TfrmMain& form) override;
  void Unload(app::TfrmMain& form) override;

  // "AfterShow" of every loaded plug-in (the first paint's message).
  void AfterShow();
  // A prefixed command, before the projector's own table sees it; a plug-in
  // may rewrite `text`. True when one of them handled it.
  bool OfferCommand(std::string& text);

  // The host callback's work (see KestrunPlugin.h for the codes).
  std::int32_t Callback(std::int32_t code, void* p, char* data);

  const std::vector<PluginSlot>& Slots() const { return slots_; }

 private:
  // Calls the argument-less export `name` of every loaded plug-in.
  void CallPluginsNamed(const char* name);
  void ShowError(const std::string& text) const;

  PluginServices& services_;
  HWND owner_ = nullptr;
  std::vector<PluginSlot> slots_;
  std::vector<HMODULE> modules_;
  std::vector<FARPROC> commandFunctions_;
};

}  // namespace kestrun::commands::plugins

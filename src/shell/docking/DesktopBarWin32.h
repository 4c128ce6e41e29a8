// The desktop bar on the real desktop: the shell's desktop-toolbar protocol
// (SHAppBarMessage) and the main window's docking collaborator.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "shell/MainWindowMessages.h"
#include "shell/docking/DesktopBar.h"

namespace kestrun::shell {

class DesktopBarDocking final : public DockingSeam {
 public:
  struct Hooks {
    std::function<HWND()> window;
    // The bar reserves no space while the window stays on top of a whole
    // screen ("AlwaysOnTop" on, KeepOffTaskbar 0).
    std::function<bool()> overWholeScreen;
    // A window drag by the movie is in progress.
    std::function<bool()> dragInProgress;
    // The width and height of the desktop bounds, for the size limits.
    std::function<SIZE()> desktopSize;
  };

  DesktopBarDocking(Hooks hooks, docking::DockReports& reports);
  ~DesktopBarDocking() override;

  docking::DesktopBar& Bar() { return *bar_; }
  const docking::DesktopBar& Bar() const { return *bar_; }

  bool Active() const override { return bar_->Active(); }
  bool DockedAsBar() const override { return bar_->Docked(); }
  SIZE BarSize() const override { return SIZE{bar_->Thickness(), bar_->Thickness()}; }
  void EndDocking() override { bar_->Release(); }
  void Callback(WPARAM wParam, LPARAM) override;
  void Activation(WPARAM, LPARAM) override { bar_->Activation(); }
  void WindowPosChanged() override;
  bool SizeMove(forms::TMessage& message) override;
  void DragBegan() override { bar_->MoveStart(); }
  void DecideAfterDrag() override { bar_->MoveEnd(); }

 private:
  class Shell;
  Hooks hooks_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<docking::DesktopBar> bar_;
};

}  // namespace kestrun::shell

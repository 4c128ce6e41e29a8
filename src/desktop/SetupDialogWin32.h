// TSetupFrm: the dialog in which the person using the projector changes the
// nine user settings. Texts, fonts, colours and size come from the settings
// record; a setting the builder locked has no box. Closing it hands the
// boxes to OnClose (the changed flag says whether anything was clicked).
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>

#include "src/desktop/SetupLayout.h"
#include "src/desktop/UserSettingsRules.h"
#include "src/forms/Controls.h"
#include "src/forms/Form.h"
#include "src/settings/SettingsRecord.h"

namespace kestrun::desktop {

class TSetupFrm final : public forms::TForm {
 public:
  // `owner`: the main window, which the dialog stays above.
  TSetupFrm(HWND owner, const settings::ProjectorSettings& settings, const UserSettingValues& user);
  ~TSetupFrm() override;

  // Called once as the dialog closes: whether a box or label was clicked,
  // and the boxes' states in the order of the user settings.
  std::function<void(bool changed, const UserSettingValues& boxes)> OnClose;

  void FormCreate() override;
  void FormShow() override;
  void FormClose(forms::TCloseAction& action) override;

  bool Changed() const { return changed_; }
  UserSettingValues Boxes() const;
  // The box and label of setting `slot` (tests and keyboard handling).
  forms::TCheckBox& Box(std::size_t slot) { return *boxes_[slot]; }
  forms::TLabel& Label(std::size_t slot) { return *labels_[slot]; }

 protected:
  void CreateParams(forms::TCreateParams& params) override;
  void WndProc(forms::TMessage& message) override;

 private:
  void LayOut();
  // Escape and Enter close the dialog from whichever control has the focus.
  void CloseOnKeys(forms::TWinControl& control);

  HWND owner_;
  const settings::ProjectorSettings& settings_;
  UserSettingValues user_;
  HBRUSH background_ = nullptr;
  std::array<HFONT, settings::kSetupFontCount> fonts_{};

  std::unique_ptr<forms::TImage> icon_;
  std::unique_ptr<forms::TLabel> mainText_;
  std::unique_ptr<forms::TPanel> separator_;
  std::array<std::unique_ptr<forms::TCheckBox>, kUserSettingCount> boxes_;
  std::array<std::unique_ptr<forms::TLabel>, kUserSettingCount> labels_;
  std::array<bool, kUserSettingCount> visible_{};

  bool changed_ = false;
  bool layingOut_ = false;
  bool closed_ = false;
  int minimumClientHeight_ = 10;
};

// A colour of the record (0x00BBGGRR, or 0x80000000 + a system colour index).
COLORREF RecordColour(std::uint32_t colour);

}  // namespace kestrun::desktop

#include "shell/MainWindowAdapters.h"

namespace kestrun::shell {

namespace dispid = host::flash::dispid;

bool FlashMovieControl::ForwardMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  IOleInPlaceObjectWindowless* object = host_.WindowlessObject();
  if (!object) return false;
  LRESULT answer = 0;
  if (object->OnWindowMessage(message, wParam, lParam, &answer) != S_OK) return false;
  result = answer;
  return true;
}

void FlashMovieControl::SetMenu(bool on) { host_.SetBoolProperty(dispid::Menu, on); }

void FlashMovieControl::ReactivateUi(HWND form) {
  IOleInPlaceObjectWindowless* object = host_.WindowlessObject();
  if (!object) return;
  object->UIDeactivate();
  LRESULT ignored = 0;
  object->OnWindowMessage(WM_ACTIVATE, WA_INACTIVE, 0, &ignored);
  SetFocus(form);
  UiActivate();
}

void FlashMovieControl::UiActivate() {
  IOleInPlaceObjectWindowless* object = host_.WindowlessObject();
  if (!object) return;
  IOleObject* ole = nullptr;
  if (FAILED(object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole))) || !ole) return;
  IOleClientSite* site = nullptr;
  if (SUCCEEDED(ole->GetClientSite(&site)) && site) {
    RECT bounds = host_.Bounds();
    ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, host_.ParentWindow(), &bounds);
    site->Release();
  }
  ole->Release();
}

bool FlashMovieControl::IsPlaying() { return host_.GetBoolProperty(dispid::Playing).value_or(false); }

void FlashMovieControl::SetHighQuality() { host_.SetIntProperty(dispid::Quality, 1); }

}  // namespace kestrun::shell

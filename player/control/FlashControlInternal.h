// Small helpers shared by the files of the player control (FlashControl*.cpp):
// text conversions, BSTR answers, the version the control reports. Internal
// to Flash.ocx.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cwchar>
#include <string>
#include <string_view>

#include "player/contract/ControlContract.h"

namespace kestrun::control {

inline constexpr char kOwnWindowClass[] = "KestrunFlashPlayerWindow";

inline std::string ToUtf8(const wchar_t* text, int length = -1) {
  if (!text) return {};
  if (length < 0) length = static_cast<int>(std::wcslen(text));
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

inline std::string BstrUtf8(BSTR text) { return text ? ToUtf8(text, static_cast<int>(SysStringLen(text))) : std::string(); }
inline std::wstring BstrText(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

inline std::wstring FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

inline std::wstring FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

inline std::string ToAnsi(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

inline HRESULT ReturnString(std::wstring_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

inline VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

inline std::wstring Ascii(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// The installed player's version, unless the settings key says otherwise.
inline long ReadFlashVersion() {
  HKEY key = nullptr;
  long version = kDefaultFlashVersion;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, std::string(kSettingsKey).c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExA(key, std::string(kVersionOverrideValue).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value) {
      version = static_cast<long>(value);
    }
    RegCloseKey(key);
  }
  return version;
}

inline bool IsMouseMessage(UINT message) { return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST; }

inline constexpr int kModifierKeys[] = {VK_SHIFT, VK_CONTROL, VK_MENU};

}  // namespace kestrun::control

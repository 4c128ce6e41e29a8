// An owning BSTR: allocated with SysAllocStringLen, freed once with
// SysFreeString. Out() lends the slot to a call that returns a new BSTR,
// freeing what was held first. Header-only; Win32.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

namespace kestrun::com {

class Bstr {
 public:
  Bstr() = default;
  // Copies `text`; embedded NULs are kept (the length is the BSTR's own).
  explicit Bstr(std::wstring_view text)
      : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr& other) : b_(other.b_ ? SysAllocStringLen(other.b_, SysStringLen(other.b_)) : nullptr) {}
  Bstr(Bstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  ~Bstr() { Reset(); }
  Bstr& operator=(Bstr other) noexcept {
    std::swap(b_, other.b_);
    return *this;
  }

  // Takes over a BSTR the caller owns.
  static Bstr Adopt(BSTR b) {
    Bstr result;
    result.b_ = b;
    return result;
  }
  // Gives the BSTR to the caller, who must free it (or hand it on, e.g. as
  // a COM method's out-parameter).
  [[nodiscard]] BSTR Detach() { return std::exchange(b_, nullptr); }
  void Reset() {
    if (BSTR old = std::exchange(b_, nullptr)) SysFreeString(old);
  }
  // For an out-parameter: frees what is held and lends the slot.
  BSTR* Out() {
    Reset();
    return &b_;
  }

  BSTR Get() const { return b_; }
  explicit operator bool() const { return b_ != nullptr; }
  UINT Length() const { return b_ ? SysStringLen(b_) : 0; }
  // A null BSTR reads as the empty string, as COM treats it.
  std::wstring ToWString() const { return b_ ? std::wstring(b_, SysStringLen(b_)) : std::wstring(); }

 private:
  BSTR b_ = nullptr;
};

}  // namespace kestrun::com

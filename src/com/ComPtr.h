// An owning pointer to a COM interface: one reference, released exactly once.
//
// Copying adds a reference, moving hands the one reference over, Reset and
// the destructor release it. Attach takes over a reference the caller
// already holds (no AddRef), Detach hands it back (no Release). Out-parameters
// get ReleaseAndGetAddressOf(), which drops what is held first, so a pointer
// can be reused for a second query without leaking the first answer.
// Header-only; Win32.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace kestrun::com {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Shares `p`: adds a reference of its own.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).Swap(*this);  // AddRef before Release: safe on self-assignment
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Takes over a reference the caller owns.
  static ComPtr Adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  // Gives the reference to the caller, who must release it.
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // For an out-parameter: releases what is held and lends the slot.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &p_;
  }
  // The same slot as void**, for QueryInterface-shaped calls.
  void** ReleaseAndGetVoidAddressOf() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

  // QueryInterface for U; empty when the object does not offer it. The
  // short form takes U's IID from the platform headers (__uuidof), the long
  // one serves interfaces they do not know, such as the control's own.
  template <typename U>
  ComPtr<U> As(REFIID iid) const {
    ComPtr<U> result;
    if (p_) p_->QueryInterface(iid, result.ReleaseAndGetVoidAddressOf());
    return result;
  }
  template <typename U>
  ComPtr<U> As() const {
    return As<U>(__uuidof(U));
  }
  // Hands out a new reference through an out-parameter (for a COM method
  // returning this object); E_POINTER without a slot.
  HRESULT CopyTo(T** out) const {
    if (out == nullptr) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace kestrun::com

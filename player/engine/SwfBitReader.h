// Bounds-checked reader of SWF's little-endian bytes and MSB-first bit fields.
// Reading past the end throws SwfError; nothing is ever read outside the span.
#pragma once

#include "player/engine/Movie.h"

#include <cstdint>
#include <span>
#include <cstring>
#include <string>

namespace kestrun::player {

class SwfBitReader {
 public:
  explicit SwfBitReader(std::span<const uint8_t> bytes) : data_(bytes) {}

  size_t Position() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  std::span<const uint8_t> Data() const { return data_; }

  void Need(size_t n) const {
    if (n > data_.size() - pos_) throw SwfError("record runs past the end of its tag");
  }
  void Align() { bitCount_ = 0; }
  void Skip(size_t n) { Align(); Need(n); pos_ += n; }
  void Seek(size_t pos) {
    Align();
    if (pos > data_.size()) throw SwfError("offset runs past the end of its tag");
    pos_ = pos;
  }

  uint8_t U8() { Align(); Need(1); return data_[pos_++]; }
  uint16_t U16() { Align(); Need(2); uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8); pos_ += 2; return v; }
  int16_t S16() { return int16_t(U16()); }
  uint32_t U32() {
    Align(); Need(4);
    uint32_t v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 | uint32_t(data_[pos_ + 2]) << 16 |
                 uint32_t(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return v;
  }
  float F32() { uint32_t v = U32(); float f; static_assert(sizeof f == 4); std::memcpy(&f, &v, 4); return f; }
  std::span<const uint8_t> Bytes(size_t n) { Align(); Need(n); auto s = data_.subspan(pos_, n); pos_ += n; return s; }
  std::span<const uint8_t> Rest() { Align(); auto s = data_.subspan(pos_); pos_ = data_.size(); return s; }
  // Zero-terminated string; a string missing its terminator ends with the data.
  std::string CString() {
    Align();
    std::string s;
    while (pos_ < data_.size() && data_[pos_] != 0) s.push_back(char(data_[pos_++]));
    if (pos_ >= data_.size()) throw SwfError("string runs past the end of its tag");
    ++pos_;
    return s;
  }

  uint32_t UB(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (bitCount_ == 0) {
        Need(1);
        bitBuf_ = data_[pos_++];
        bitCount_ = 8;
      }
      --bitCount_;
      v = (v << 1) | ((bitBuf_ >> bitCount_) & 1u);
    }
    return v;
  }
  int32_t SB(int n) {
    if (n == 0) return 0;
    uint32_t v = UB(n);
    if (n < 32 && (v & (1u << (n - 1)))) v |= ~0u << n;
    return int32_t(v);
  }

  Rect ReadRect() {
    Align();
    int n = int(UB(5));
    Rect r;
    r.xMin = SB(n); r.xMax = SB(n); r.yMin = SB(n); r.yMax = SB(n);
    Align();
    return r;
  }
  Matrix ReadMatrix() {
    Align();
    Matrix m;
    if (UB(1)) { int n = int(UB(5)); m.scaleX = SB(n); m.scaleY = SB(n); }
    if (UB(1)) { int n = int(UB(5)); m.rotateSkew0 = SB(n); m.rotateSkew1 = SB(n); }
    int n = int(UB(5));
    m.translateX = SB(n); m.translateY = SB(n);
    Align();
    return m;
  }
  ColorTransform ReadColorTransform(bool withAlpha) {
    Align();
    ColorTransform c;
    bool hasAdd = UB(1), hasMult = UB(1);
    int n = int(UB(4));
    if (hasMult) {
      c.multR = int16_t(SB(n)); c.multG = int16_t(SB(n)); c.multB = int16_t(SB(n));
      if (withAlpha) c.multA = int16_t(SB(n));
    }
    if (hasAdd) {
      c.addR = int16_t(SB(n)); c.addG = int16_t(SB(n)); c.addB = int16_t(SB(n));
      if (withAlpha) c.addA = int16_t(SB(n));
    }
    Align();
    return c;
  }
  Rgba ReadRgb() { Rgba c; c.r = U8(); c.g = U8(); c.b = U8(); c.a = 255; return c; }
  Rgba ReadRgba() { Rgba c; c.r = U8(); c.g = U8(); c.b = U8(); c.a = U8(); return c; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  uint32_t bitBuf_ = 0;
  int bitCount_ = 0;
};

}  // namespace kestrun::player

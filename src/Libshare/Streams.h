// Byte streams shared by the payload reader and its owners.
//
// `TStream` is the small interface the extractor writes into when a handler
// supplies `TargetStream`; `TMemoryStream` is the growable in-memory stream the
// start-up code routes the settings record, the movie and pictures into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrun {

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the current position; returns how many were read.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes count bytes at the current position, growing the stream as needed.
  // Returns the number written (a stream that cannot take them all throws).
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  virtual std::uint64_t Position() const = 0;
  virtual void SetPosition(std::uint64_t position) = 0;
  virtual std::uint64_t Size() const = 0;
};

class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> bytes) : data_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::uint64_t Position() const override { return position_; }
  // Positions beyond the end are allowed; a later write fills the gap with zeros.
  void SetPosition(std::uint64_t position) override { position_ = static_cast<std::size_t>(position); }
  std::uint64_t Size() const override { return data_.size(); }

  // Truncates or zero-extends; the position is kept (clamped to the new size).
  void SetSize(std::size_t size);
  void Clear();

  const std::vector<std::uint8_t>& Bytes() const { return data_; }
  std::uint8_t* Memory() { return data_.data(); }
  const std::uint8_t* Memory() const { return data_.data(); }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t position_ = 0;
};

}  // namespace kestrun

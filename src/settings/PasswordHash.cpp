#include "src/settings/PasswordHash.h"

namespace kestrun::settings {
namespace {

// Fixed for all time: projectors already built store hashes made with these.
constexpr std::uint32_t kMultiplierK = 0x2C9277B5u;  // odd LCG multiplier
constexpr std::uint32_t kSeedS = 0x4B53524Eu;
constexpr std::uint32_t kRangeA = 0xFFFFFFF1u;
// Large, so that each character's draw spans most of the 32-bit range and
// neighbouring characters or swapped positions do not land on the same sum;
// (255 + 2) * M still stays below 2^32.
constexpr double kCharacterScaleM = 16711679.5;
constexpr std::uint32_t kRangeB = 0xFFFFFFFBu;

class Generator {
 public:
  explicit Generator(std::uint32_t state) : state_(state) {}
  // Steps the state, then scales it to [0, range).
  std::uint32_t Below(std::uint32_t range) {
    state_ = state_ * kMultiplierK + 1u;
    return static_cast<std::uint32_t>((std::uint64_t(state_) * range) >> 32);
  }

 private:
  std::uint32_t state_;
};

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::uint32_t PasswordHashOf(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);

  Generator seeded(kSeedS);
  std::uint32_t sum = seeded.Below(kRangeA);
  for (char c : text) {
    const auto range = static_cast<std::uint32_t>((static_cast<unsigned char>(c) + 2) * kCharacterScaleM);
    sum += seeded.Below(range);
  }
  Generator reseeded(sum);
  return reseeded.Below(kRangeB);
}

}  // namespace kestrun::settings

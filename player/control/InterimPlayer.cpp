// Stand-in for kestrun_player while that library has not landed in the tree:
// reads the movie header, keeps variables and a frame counter and paints the
// background, so the COM side can be built and tested. Compiled only when
// the kestrun_player target does not exist.
#include <zlib.h>

#include <map>

#include "player/engine/logic/Player.h"

namespace kestrun::player {

// All state behind Player. frame is zero-based; playing and loop start out true, so a loaded movie
// runs until it is stopped.
struct Player::Impl {
  PlayerCallbacks callbacks;
  bool loaded = false;
  MovieInfo info;
  // std::less<> lets GetVariable look up a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> variables;
  int frame = 0;
  bool playing = true;
  bool loop = true;
  std::optional<std::uint32_t> background;
};

namespace {

// Reads bit fields with the high bit of each byte first and leaves bit just after the last one
// read. From the byte 0x78 (01111000), Read(5) gives 01111, which is 15.
struct Bits {
  std::span<const std::uint8_t> bytes;
  std::size_t bit = 0;
  std::uint32_t Read(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bit) {
      const std::size_t byte = bit / 8;
      // Past the end zeros are read while bit still advances, so Load can tell from the position
      // that the data ran out.
      const int b = byte < bytes.size() ? (bytes[byte] >> (7 - bit % 8)) & 1 : 0;
      value = value << 1 | static_cast<std::uint32_t>(b);
    }
    return value;
  }
};

}  // namespace

Player::Player(PlayerCallbacks callbacks) : impl_(std::make_unique<Impl>()) { impl_->callbacks = std::move(callbacks); }
Player::~Player() = default;
void Player::SetCallbacks(PlayerCallbacks callbacks) { impl_->callbacks = std::move(callbacks); }

// Unloads first, so a movie that fails a check leaves the player unloaded, not on the old one.
// impl_ gets the new info only after the last check.
Status Player::Load(std::span<const std::uint8_t> movie, std::string_view) {
  Unload();
  if (movie.size() < 8 || (movie[0] != 'F' && movie[0] != 'C') || movie[1] != 'W' || movie[2] != 'S') {
    return Status::Fail("not a movie");
  }
  // The 8-byte file header is stored plain even in a CWS file; only what follows it is zlib data.
  std::vector<std::uint8_t> body(movie.begin() + 8, movie.end());
  if (movie[0] == 'C') {
    std::vector<std::uint8_t> out(64 * 1024);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, body.data(), static_cast<uLong>(body.size())) != Z_OK &&
        size == out.size()) {
      return Status::Fail("bad zlib body");
    }
    out.resize(size);
    body = std::move(out);
  }
  Bits bits{body};
  MovieInfo info;
  info.version = movie[3];
  info.compressed = movie[0] == 'C';
  // Five bits give the width of each of the four bounds that follow. With n = 15 the rectangle
  // takes 5 + 4 * 15 = 65 bits.
  const int n = static_cast<int>(bits.Read(5));
  info.xMin = static_cast<std::int32_t>(bits.Read(n));
  info.xMax = static_cast<std::int32_t>(bits.Read(n));
  info.yMin = static_cast<std::int32_t>(bits.Read(n));
  info.yMax = static_cast<std::int32_t>(bits.Read(n));
  // The frame rate starts on a byte boundary, so the position is rounded up: 65 bits give (65 + 7)
  // / 8 = 9.
  std::size_t at = (bits.bit + 7) / 8;
  if (at + 4 > body.size()) return Status::Fail("truncated header");
  // An 8.8 fixed-point number, low byte first: 0x00 0x18 is 0x1800, and 6144 / 256 is 24 frames a
  // second. Zero falls back to 12.
  info.frameRate88 = static_cast<std::uint16_t>(body[at] | body[at + 1] << 8);
  info.frameRate = info.frameRate88 ? info.frameRate88 / 256.0 : 12.0;
  info.frameCount = body[at + 2] | body[at + 3] << 8;
  at += 4;
  // Looks only at the first record after the frame header; its three data bytes are packed as
  // 0xRRGGBB.
  if (at + 5 <= body.size() && body[at] == 0x43 && body[at + 1] == 0x02) {
    info.backgroundColor = static_cast<std::uint32_t>(body[at + 2] << 16 | body[at + 3] << 8 | body[at + 4]);
    info.hasBackgroundColor = true;
  }
  impl_->info = info;
  impl_->loaded = true;
  return Status::Ok();
}

bool Player::IsLoaded() const { return impl_->loaded; }
// playing, loop and the background override are left alone, so they carry over to the next movie.
void Player::Unload() {
  impl_->loaded = false;
  impl_->variables.clear();
  impl_->frame = 0;
}
MovieInfo Player::Info() const { return impl_->info; }
double Player::FrameIntervalMs() const { return 1000.0 / (impl_->info.frameRate > 0 ? impl_->info.frameRate : 12.0); }

// True means the movie is running, not that the frame changed. With 10 frames, frame 9 goes back
// to 0 when looping and otherwise stays at 9, still returning true.
bool Player::AdvanceFrame() {
  if (!impl_->loaded || !impl_->playing) return false;
  if (impl_->frame + 1 < impl_->info.frameCount) {
    ++impl_->frame;
  } else if (impl_->loop) {
    impl_->frame = 0;
  }
  return true;
}

Status Player::Render(const Canvas& target, const ViewOptions& options) {
  const std::uint32_t rgb = BackgroundColor();
  for (int y = 0; y < target.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride);
    // A transparent pixel is all zero, alpha included; otherwise the top byte makes it opaque, so
    // white 0xFFFFFF is stored as 0xFFFFFFFF.
    for (int x = 0; x < target.width; ++x) row[x] = options.transparent ? 0 : (0xFF000000u | rgb);
  }
  return Status::Ok();
}

void Player::MouseMove(int, int) {}
void Player::MouseDown(int, int) {}
void Player::MouseUp(int, int) {}
void Player::KeyDown(int) {}
void Player::KeyUp(int) {}
void Player::Char(int) {}

Status Player::SetVariable(std::string_view path, std::string_view value) {
  impl_->variables[std::string(path)] = std::string(value);
  return Status::Ok();
}
std::optional<std::string> Player::GetVariable(std::string_view path) const {
  const auto it = impl_->variables.find(path);
  if (it == impl_->variables.end()) return std::nullopt;
  return it->second;
}
Status Player::CallLabel(std::string_view, std::string_view) { return Status::Fail("no actions"); }
Status Player::CallFrame(std::string_view, int) { return Status::Fail("no actions"); }
// The inner max keeps the upper bound at 0 or above when there are no frames, since std::clamp
// needs low <= high. With 10 frames, 25 becomes 9.
void Player::GotoFrame(int frame0) { impl_->frame = std::clamp(frame0, 0, std::max(0, impl_->info.frameCount - 1)); }
int Player::CurrentFrame() const { return impl_->frame; }
int Player::TotalFrames() const { return impl_->info.frameCount; }
bool Player::IsPlaying() const { return impl_->playing; }
void Player::Play() { impl_->playing = true; }
void Player::Stop() { impl_->playing = false; }
void Player::Rewind() { impl_->frame = 0; impl_->playing = false; }
void Player::Back() { impl_->frame = std::max(0, impl_->frame - 1); impl_->playing = false; }
// Goes through GotoFrame for its upper limit, so on the last frame it stays there.
void Player::Forward() { GotoFrame(impl_->frame + 1); impl_->playing = false; }
void Player::SetLoop(bool loop) { impl_->loop = loop; }
Status Player::GotoLabel(std::string_view, std::string_view) { return Status::Fail("no labels"); }
Status Player::GotoFrame(std::string_view, int) { return Status::Fail("no clips"); }
Status Player::Play(std::string_view) { return Status::Fail("no clips"); }
Status Player::Stop(std::string_view) { return Status::Fail("no clips"); }
std::optional<int> Player::CurrentFrame(std::string_view) const { return std::nullopt; }
std::optional<std::string> Player::CurrentLabel(std::string_view) const { return std::nullopt; }
std::optional<std::string> Player::GetProperty(std::string_view, int) const { return std::nullopt; }
Status Player::SetProperty(std::string_view, int, std::string_view) { return Status::Fail("no clips"); }
void Player::SetBackgroundColor(std::optional<std::uint32_t> rgb) { impl_->background = rgb; }
// A colour set through SetBackgroundColor wins over the movie's own, and white is the last resort.
std::uint32_t Player::BackgroundColor() const {
  return impl_->background.value_or(impl_->info.hasBackgroundColor ? impl_->info.backgroundColor : 0xFFFFFF);
}
void Player::SetMuted(bool) {}

}  // namespace kestrun::player

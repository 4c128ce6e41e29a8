// Movies built with the SWF writer and a player whose callbacks record
// everything the movie sends.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionAsm.h"
#include "player/engine/logic/Player.h"
#include "tools/swf/SwfWriter.h"

namespace kestrun::player::test {

using avm1::test::Asm;
namespace op = avm1::test::op;

inline const Rect kStage{0, 4000, 0, 3000};  // 200 x 150 pixels

struct Recorder {
  std::vector<std::string> events;  // "fs exec|vcommand:quit", "trace x", "url u|t|m|v"
  std::vector<std::string> files;   // paths asked for
  std::map<std::string, std::string> fileContents;
  std::vector<std::vector<std::int16_t>> soundBuffers;
  std::vector<bool> hand;
  std::vector<bool> mouseVisible;  // Mouse.show (true) / Mouse.hide (false), in order

  PlayerCallbacks Callbacks() {
    PlayerCallbacks cb;
    cb.fsCommand = [this](std::string_view c, std::string_view a) { events.push_back("fs " + std::string(c) + "|" + std::string(a)); };
    cb.trace = [this](std::string_view t) { events.push_back("trace " + std::string(t)); };
    cb.urlRequest = [this](std::string_view u, std::string_view t, std::string_view m, std::string_view v) {
      events.push_back("url " + std::string(u) + "|" + std::string(t) + "|" + std::string(m) + "|" + std::string(v));
    };
    cb.readFile = [this](std::string_view path) -> std::optional<std::vector<std::uint8_t>> {
      files.emplace_back(path);
      auto it = fileContents.find(std::string(path));
      if (it == fileContents.end()) return std::nullopt;
      return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    };
    cb.soundBuffer = [this](std::span<const std::int16_t> s) { soundBuffers.emplace_back(s.begin(), s.end()); };
    cb.handCursor = [this](bool h) { hand.push_back(h); };
    cb.mouseVisible = [this](bool v) { mouseVisible.push_back(v); };
    return cb;
  }
  std::vector<std::string> Take() { return std::exchange(events, {}); }
};

// A 100 x 100 pixel red square shape at the origin.
inline std::uint16_t Square(swf::MovieWriter& w, int sizePx = 100) {
  swf::ShapeBuilder shape;
  std::uint32_t fill = shape.AddSolidFill(Rgba{255, 0, 0, 255});
  shape.AddRect(0, 0, sizePx * 20, sizePx * 20, fill, 0);
  return w.DefineShape(shape);
}

// A button drawn and hit by that square in every state.
inline std::uint16_t SquareButton(swf::MovieWriter& w, std::vector<swf::ButtonAction> actions) {
  std::uint16_t shape = Square(w);
  ButtonRecord rec;
  rec.states = ButtonStateUp | ButtonStateOver | ButtonStateDown | ButtonStateHitTest;
  rec.characterId = shape;
  rec.depth = 1;
  return w.DefineButton2({rec}, actions);
}

inline swf::ButtonAction OnCondition(std::uint16_t conditions, const Asm& code) {
  return swf::ButtonAction{conditions, code.Bytes()};
}

class PlayerTest : public ::testing::Test {
 protected:
  Recorder rec;
  Player player{rec.Callbacks()};

  void Load(const swf::MovieWriter& w, std::string_view base = {}) {
    auto bytes = w.Finish(false);
    Status s = player.Load(bytes, base);
    ASSERT_TRUE(s.ok) << s.message;
  }
};

}  // namespace kestrun::player::test

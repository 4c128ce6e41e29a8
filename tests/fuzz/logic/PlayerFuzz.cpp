// Arbitrary action bytes inside a real movie: frame scripts, a sprite's
// frames and a button's conditions, driven by frames and input. Scripts may
// remove, duplicate and retarget clips while others still refer to them; the
// player must neither crash nor leak.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/engine/logic/Player.h"
#include "tools/swf/SwfWriter.h"

using namespace kestrun;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> blocks(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFF && blocks.size() < 4) {
      blocks.emplace_back();
      ++i;
      continue;
    }
    blocks.back().push_back(data[i]);
  }
  blocks.resize(4);
  swf::MovieWriter w(6, player::Rect{0, 4000, 0, 3000}, 12);
  swf::ShapeBuilder shape;
  shape.AddRect(0, 0, 2000, 2000, shape.AddSolidFill(player::Rgba{255, 0, 0, 255}), 0);
  std::uint16_t square = w.DefineShape(shape);
  swf::SpriteWriter sprite(6);
  sprite.PlaceNew(square, 1);
  sprite.Action(blocks[2]);
  sprite.ShowFrame();
  sprite.Label("two");
  sprite.ShowFrame();
  std::uint16_t clip = w.DefineSprite(sprite);
  player::ButtonRecord rec;
  rec.states = 15;
  rec.characterId = square;
  rec.depth = 1;
  std::uint16_t button = w.DefineButton2({rec}, {swf::ButtonAction{0x0008 | (13 << 9), blocks[3]}});
  player::EditTextDefinition text;
  text.bounds = player::Rect{0, 2000, 2400, 2800};
  text.variableName = "v";
  std::uint16_t field = w.DefineEditText(text);
  w.PlaceNew(clip, 1, {}, "clip");
  w.PlaceNew(button, 2, player::Matrix::Translate(1000, 1000), "btn");
  w.PlaceNew(field, 3, {}, "field");
  w.Action(blocks[0]);
  w.ShowFrame();
  w.Action(blocks[1]);
  w.ShowFrame();
  std::vector<std::uint8_t> movie = w.Finish(false);

  // Any file the movie asks for: .swf names get this movie again (levels),
  // others a variable list.
  player::PlayerCallbacks cb;
  cb.readFile = [&movie](std::string_view path) -> std::optional<std::vector<std::uint8_t>> {
    if (path.size() >= 4 && path.substr(path.size() - 4) == ".swf") return movie;
    std::string vars = "v=1&a=2&clip=3";
    return std::vector<std::uint8_t>(vars.begin(), vars.end());
  };
  player::Player p(cb);
  p.SetScriptStepBudget(20000);
  if (!p.Load(movie).ok) return 0;
  for (int i = 0; i < 3; ++i) p.AdvanceFrame();
  p.MouseMove(60, 60);
  p.MouseDown(60, 60);
  p.MouseUp(60, 60);
  p.KeyDown(13);
  p.Char('a');
  p.KeyUp(13);
  p.MouseDown(10, 130);
  p.Char('b');
  p.SetVariable("v", "x");
  p.GetVariable("clip.v");
  p.CallLabel("/clip", "two");
  p.AdvanceFrame();
  return 0;
}

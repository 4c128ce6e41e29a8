// Fuzzes the container and tag reader, the shape decoder, the timeline and
// the renderer: bytes -> movie -> a few frames drawn into a small canvas.
// The first byte picks whether the rest is a whole movie or one shape tag.
#include "player/engine/DisplayList.h"
#include "player/engine/Movie.h"
#include "player/engine/Renderer.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace kestrun::player;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::span<const uint8_t> rest(data + 1, size - 1);
  Bitmap32 bmp(48, 32);
  Renderer renderer;
  if (data[0] & 1) {
    // A single DefineShape..DefineShape4 body.
    static const uint16_t codes[] = {tag::DefineShape, tag::DefineShape2, tag::DefineShape3, tag::DefineShape4};
    try {
      auto shape = DecodeShape(codes[(data[0] >> 1) & 3], rest);
      renderer.RenderShape(*shape, nullptr, Transform::Scale(0.05, 0.05), ColorTransform{}, bmp.View());
      (void)ShapeContainsPoint(*shape, 10, 10);
    } catch (const SwfError&) {
    }
    return 0;
  }
  std::shared_ptr<Movie> movie;
  try {
    movie = LoadMovie(rest);
  } catch (const SwfError&) {
    return 0;
  }
  Stage stage(movie);
  stage.Start();
  StageView view;
  view.SetStage(movie->header.frameSize);
  view.SetViewport(48, 32);
  for (int i = 0; i < 3; ++i) {
    renderer.RenderStage(stage, view, bmp.View(), RenderOptions{});
    stage.AdvanceFrame();
  }
  stage.Root().GotoFrame(1, false);
  (void)stage.Root().LocalBounds();
  return 0;
}

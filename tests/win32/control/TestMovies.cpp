/*
 * Builds small SWF movies in memory as byte vectors. Each builder starts a MovieWriter with a
 * stage size and frame rate, adds its content and returns the result of Finish. Order matters: a
 * definition returns the id that placement needs, and placements and actions belong to the frame
 * closed by the next ShowFrame. Shapes and buttons come from shared helpers that take pixels and
 * scale them to twips.
 */
#include "TestMovies.h"

#include "tools/swf/SwfWriter.h"

namespace kestrun::testing {
namespace {

using namespace kestrun::swf;
using kestrun::player::ButtonRecord;
using kestrun::player::Matrix;
using kestrun::player::Rect;
using kestrun::player::Rgba;

// SWF coordinates are in twips, 20 to the pixel, so a 200-pixel stage has an xMax of 4000.
constexpr int kTwips = 20;

Rect Stage(int width, int height) {
  Rect r;
  r.xMin = 0;
  r.xMax = width * kTwips;
  r.yMin = 0;
  r.yMax = height * kTwips;
  return r;
}

std::uint16_t Square(MovieWriter& movie, int x, int y, int w, int h, Rgba color) {
  ShapeBuilder shape;
  const auto fill = shape.AddSolidFill(color);
  shape.AddRect(x * kTwips, y * kTwips, w * kTwips, h * kTwips, fill, 0);
  return movie.DefineShape(shape);
}

// One shape serves all four button states, so the area that reacts to the mouse is exactly the
// visible face.
std::uint16_t QuitButton(MovieWriter& movie, int w, int h, bool withKey) {
  const auto face = Square(movie, 0, 0, w, h, {0, 200, 0, 255});
  ButtonRecord record;
  record.states = kestrun::player::ButtonStateUp | kestrun::player::ButtonStateOver |
                  kestrun::player::ButtonStateDown | kestrun::player::ButtonStateHitTest;
  record.characterId = face;
  record.depth = 1;
  std::vector<ButtonAction> actions;
  ButtonAction release;
  release.conditions = 0x0008;
  release.actions = ActionBuilder().FsCommand("exec", "vcommand:quit").Bytes();
  actions.push_back(release);
  if (withKey) {
    ButtonAction key;
    // The key code occupies the top seven bits of the condition word: 'q' is 113, giving 113 << 9
    // = 0xE200.
    key.conditions = static_cast<std::uint16_t>('q' << 9);
    key.actions = ActionBuilder().FsCommand("key", "q").Bytes();
    actions.push_back(key);
  }
  return movie.DefineButton2({record}, actions);
}

}  // namespace

// The first frame sets greeting, sends "started" and stops, so the frame labelled "report" runs
// only once something moves the playhead on. The square covers x 20 to 70 and the button x 100 to
// 160, so clicks on one cannot hit the other.
std::vector<std::uint8_t> ButtonMovie(bool compressed) {
  MovieWriter movie(6, Stage(200, 100), 12.0);
  movie.SetBackground({0x33, 0x66, 0x99, 255});
  const auto red = Square(movie, 20, 20, 50, 50, {255, 0, 0, 255});
  const auto button = QuitButton(movie, 60, 40, true);
  movie.PlaceNew(red, 1);
  movie.PlaceNew(button, 2, Matrix::Translate(100 * kTwips, 20 * kTwips));
  movie.Action(ActionBuilder()
                   .PushString("greeting")
                   .PushString("hi")
                   .SetVariable()
                   .FsCommand("started", "a\xC3\xB1" "b")
                   .Stop()
                   .Bytes());
  movie.ShowFrame();
  // With greeting unchanged, this frame sends the command "report" with the argument "hi".
  movie.Label("report");
  // getURL2: the URL below the target on the stack; the target is the value.
  movie.Action(ActionBuilder()
                   .PushString("FSCommand:report")
                   .PushString("greeting")
                   .GetVariable()
                   .OpWithData(0x9A, {0})
                   .Bytes());
  movie.ShowFrame();
  return movie.Finish(compressed);
}

// The first frame reports three variables that the movie itself never sets, so their values have
// to come from outside. It does not stop, so playback runs on to the second frame, which sends
// "second" and halts there.
std::vector<std::uint8_t> StartMovie() {
  MovieWriter movie(6, Stage(200, 100), 12.0);
  movie.SetBackground({0x33, 0x66, 0x99, 255});
  movie.PlaceNew(Square(movie, 20, 20, 50, 50, {255, 0, 0, 255}), 1);
  ActionBuilder seen;
  seen.PushString("FSCommand:seen");
  const char* names[] = {"VeskoKestrunPresent", "Param1", "late"};
  // Builds one joined string above the URL already on the stack: values 1, x and y give "1|x|y".
  // The first value skips the add, which would otherwise join it to the URL.
  for (int i = 0; i < 3; ++i) {
    seen.PushString(names[i]).GetVariable();
    if (i > 0) seen.Op(0x21);  // StringAdd
    if (i < 2) seen.PushString("|").Op(0x21);
  }
  seen.OpWithData(0x9A, {0});  // getURL2 to the FSCommand: target
  movie.Action(seen.Bytes());
  movie.ShowFrame();
  movie.Action(ActionBuilder().FsCommand("second", "").Stop().Bytes());
  movie.ShowFrame();
  return movie.Finish(false);
}

// Empty frames with no stop action, so only the playhead advances: 24 frames at 12 fps take two
// seconds.
std::vector<std::uint8_t> ClockMovie(int frames, double fps) {
  MovieWriter movie(6, Stage(100, 100), fps);
  for (int i = 0; i < frames; ++i) movie.ShowFrame();
  return movie.Finish(false);
}

std::vector<std::uint8_t> TextAndLineMovie() {
  MovieWriter movie(6, Stage(200, 100), 12.0);
  movie.SetBackground({255, 255, 255, 255});
  const auto font = movie.DefineDeviceFont("_sans");
  kestrun::player::EditTextDefinition text;
  text.bounds.xMin = 0;
  text.bounds.xMax = 120 * kTwips;
  text.bounds.yMin = 0;
  text.bounds.yMax = 60 * kTwips;
  text.fontId = font;
  text.fontHeight = 18 * kTwips;
  text.hasTextColor = true;
  text.textColor = {0, 0, 0, 255};
  text.readOnly = true;
  text.multiline = true;
  // The carriage return starts a second line, and \xC3\xA9 is the UTF-8 form of an accented e.
  text.initialText = "Hello\r" "H\xC3\xA9llo";
  const auto textId = movie.DefineEditText(text);
  ShapeBuilder line;
  const auto stroke = line.AddLine(10, {0, 0, 0, 255});
  // The line runs from x 10 to 190 at y 80, below the text box, which once placed ends at y 70.
  line.AddPath(10 * kTwips, 80 * kTwips, {{false, 0, 0, 190 * kTwips, 80 * kTwips}}, false, 0, stroke);
  const auto lineId = movie.DefineShape(line);
  movie.PlaceNew(textId, 1, Matrix::Translate(10 * kTwips, 10 * kTwips));
  movie.PlaceNew(lineId, 2);
  movie.ShowFrame();
  return movie.Finish(false);
}

std::vector<std::uint8_t> SoundMovie() {
  MovieWriter movie(6, Stage(100, 100), 12.0);
  constexpr std::uint32_t kSamples = 22050;
  std::vector<std::uint8_t> pcm;
  for (std::uint32_t i = 0; i < kSamples; ++i) {
    // A square wave that flips sign every 25 samples, starting at -8000, so one period is 50
    // samples.
    const std::int16_t value = (i / 25) % 2 ? 8000 : -8000;
    // Samples are stored low byte first: 8000 (0x1F40) becomes 40 1F and -8000 becomes C0 E0.
    pcm.push_back(static_cast<std::uint8_t>(value & 0xFF));
    pcm.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }
  const auto sound = movie.DefineSound(SoundFormat{}, kSamples, pcm);
  movie.StartSound(sound);
  // The extra frames keep the timeline running after the sound starts, about 1.7 seconds at 12
  // fps.
  for (int i = 0; i < 20; ++i) movie.ShowFrame();
  return movie.Finish(false);
}

// Two seconds of motion: 48 frames at 24 fps, written compressed. The square stays between y 60
// and 100 and the button starts at y 180, so they never overlap.
std::vector<std::uint8_t> SampleMovie() {
  MovieWriter movie(6, Stage(320, 240), 24.0);
  movie.SetBackground({0xF0, 0xF0, 0xE0, 255});
  const auto square = Square(movie, 0, 0, 40, 40, {0x20, 0x40, 0xC0, 255});
  const auto button = QuitButton(movie, 60, 40, false);
  movie.PlaceNew(square, 1, Matrix::Translate(0, 60 * kTwips));
  movie.PlaceNew(button, 2, Matrix::Translate(240 * kTwips, 180 * kTwips));
  movie.ShowFrame();
  // Frame 0 is already shown, so counting starts at 1. Each position is computed from the frame
  // number, five pixels per step, ending at x 235 with the 40-pixel square still inside the
  // 320-pixel stage.
  for (int frame = 1; frame < 48; ++frame) {
    movie.Move(1, Matrix::Translate(frame * 5 * kTwips, 60 * kTwips));
    movie.ShowFrame();
  }
  return movie.Finish(true);
}

}  // namespace kestrun::testing

// Movies for the control tests, made with the SWF writer.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrun::testing {

// 200 x 100 px, 12 fps, version 6, background 0x336699:
// - a red 50 x 50 square at (20, 20);
// - a green 60 x 40 button at (100, 20): on release FSCommand("exec",
//   "vcommand:quit"), on the key 'q' FSCommand("key", "q");
// - frame 1: greeting = "hi", FSCommand("started", "a\u00F1b") (UTF-8 in the
//   movie), stop;
// - frame 2, labelled "report": FSCommand("report", greeting).
std::vector<std::uint8_t> ButtonMovie(bool compressed = false);

// 200 x 100 px, 12 fps, version 6, background 0x336699, a red 50 x 50
// square at (20, 20) placed in frame 1:
// - frame 1: FSCommand("seen", VeskoKestrunPresent + "|" + Param1 + "|" + late);
// - frame 2: FSCommand("second", ""), stop.
std::vector<std::uint8_t> StartMovie();

// 100 x 100 px, `frames` empty frames that loop, at `fps`.
std::vector<std::uint8_t> ClockMovie(int frames, double fps);

// 200 x 100 px on white, version 6: a multiline device-font ("_sans") edit
// text "Hello" / "H\u00E9llo" (UTF-8) in black at (10, 10) 120 x 60, and a
// half-pixel black line from (10, 80) to (190, 80).
std::vector<std::uint8_t> TextAndLineMovie();

// 100 x 100 px, 12 fps, 20 frames; frame 1 starts a one-second 22 kHz
// 16-bit mono square wave.
std::vector<std::uint8_t> SoundMovie();

// The sample: 320 x 240 px at 24 fps, an animation over 48 frames (a square
// moving across) and a "quit" button at (240, 180) 60 x 40 whose release
// sends FSCommand("exec", "vcommand:quit").
std::vector<std::uint8_t> SampleMovie();

}  // namespace kestrun::testing

// The headless player as a function, so tests can run it in-process.
//
//   swfplay [options] MOVIE.swf [steps...]
//
// Options:
//   --size WxH        render size in pixels (default: the stage size)
//   --base DIR        folder relative file names are read from (default: the movie's)
//   --scale MODE      showAll, noBorder, exactFit or noScale
//   --transparent     render without the background colour
//   --quiet-trace     do not print trace output
//
// Steps run in order after the movie is loaded (its first frame entered):
//   frames:N          play N frames            seconds:S / wait:MS   play that long
//   click:X,Y         press and release        down:X,Y  up:X,Y  move:X,Y
//   key:NAME          key down, its character, key up (Enter, Escape, ArrowLeft, a, A, 5, #65 ...)
//   keydown:NAME      keyup:NAME               char:C
//   set:NAME=VALUE    SetVariable              get:NAME   prints VAR<TAB>NAME<TAB>value
//   call:TARGET,LABEL TCallLabel               goto:FRAME (1-based)  play  stop
//   shot:PATH         write the current frame as PNG
// Without steps the movie plays as many frames as it has.
//
// Output, one line each, in the order the movie sends them:
//   FSCOMMAND<TAB>command<TAB>args
//   TRACE<TAB>text
//   URL<TAB>url<TAB>target<TAB>method<TAB>variables
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrun::swfplay {

// Exit codes: 0 done, 1 bad command line, 2 movie unreadable, 3 a step failed.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Windows virtual-key code of a key name; 0 when unknown.
int VirtualKeyOf(const std::string& name);

}  // namespace kestrun::swfplay

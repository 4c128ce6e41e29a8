// swfplay: plays a movie headless; see SwfPlay.h for the command line.
#include <iostream>
#include <string>
#include <vector>

#include "tools/swfplay/SwfPlay.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kestrun::swfplay::Run(args, std::cout, std::cerr);
}

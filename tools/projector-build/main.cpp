#include <iostream>
#include <string>
#include <vector>

#include "tools/projector-build/ProjectorBuild.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return kestrun::builder::RunProjectorBuild(arguments, std::cout, std::cerr);
}

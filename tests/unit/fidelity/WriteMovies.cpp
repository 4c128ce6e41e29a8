// fidelity_movies DIR: writes each movie of the differential suite as
// DIR/NAME.swf and its steps as DIR/NAME.steps, for record.sh.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "FidelityMovies.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fidelity_movies DIR\n";
    return 1;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const auto& movie : kestrun::fidelity::FidelityMovies()) {
    std::vector<std::uint8_t> bytes = movie.build();
    std::ofstream swf(dir / (movie.name + ".swf"), std::ios::binary);
    swf.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream steps(dir / (movie.name + ".steps"));
    for (const auto& s : movie.steps) steps << s << "\n";
  }
  return 0;
}

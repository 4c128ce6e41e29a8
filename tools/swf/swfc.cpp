// swfc: compiles a movie written in the text format into a .swf file.
//   swfc input.swfm output.swf
#include "tools/swf/SwfText.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: swfc INPUT OUTPUT.swf\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "swfc: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  // The whole movie is compiled in memory before the output is opened with trunc, so an error in
  // the text leaves an existing output file as it was.
  std::vector<uint8_t> swf;
  try {
    swf = kestrun::swf::CompileSwfText(ss.str());
  } catch (const kestrun::swf::SwfTextError& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "swfc: " << e.what() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(swf.data()), std::streamsize(swf.size()));
  // Buffered bytes reach the disk only at close, so the state is tested afterwards. That one test
  // covers a failed open, a failed write and a failed flush.
  out.close();
  if (!out) {
    std::cerr << "swfc: cannot write " << argv[2] << "\n";
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}

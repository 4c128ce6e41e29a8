// A launcher program for the tests: writes the command line it was given, as
// Windows split it (one argument a line), into the file named by its first
// argument.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  for (int i = 0; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  std::fclose(out);
  return 0;
}

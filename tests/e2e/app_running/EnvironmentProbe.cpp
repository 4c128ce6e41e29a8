// A before-show program for the tests: writes the environment variables the
// projector publishes, one "name=value" a line, into the file named by its
// first argument.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  for (const char* name : {"VeskoLocalDir_Engine", "VeskoEngine_ID", "VeskoEngine_WH", "VeskoLocalDir_Projector",
                           "VeskoLocalDir_RootDir", "VeskoLocalDir_InitialDir", "VeskoAppWindow"}) {
    char value[2048] = {};
    if (GetEnvironmentVariableA(name, value, sizeof value) > 0) std::fprintf(out, "%s=%s\n", name, value);
  }
  std::fprintf(out, "args=%d\n", argc - 1);
  std::fclose(out);
  return 0;
}

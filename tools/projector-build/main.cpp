// The edge of projector-build: the terminal, its own path, starting a projector.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tools/projector-build/ProjectorBuild.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
fs::path OwnPath() {
  char path[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return length && length < sizeof path ? fs::path(path) : fs::path();
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int StartProjector(const fs::path& projector) {
  std::string commandLine = "\"" + projector.string() + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      projector.parent_path().string().c_str(), &startup, &process)) {
    std::cerr << "projector-build: cannot start " << projector.string() << " (error " << GetLastError() << ")\n";
    return kestrun::builder::kExitIoError;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
#else
fs::path OwnPath() {
  std::error_code ec;
  const fs::path path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : path;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

// A projector is a Windows program: Wine runs it here.
int StartProjector(const fs::path& projector) {
  const pid_t child = fork();
  if (child < 0) return kestrun::builder::kExitIoError;
  if (child == 0) {
    if (chdir(projector.parent_path().c_str()) != 0) _exit(127);
    execlp("wine", "wine", projector.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "projector-build: cannot start wine; install it to run projectors on this system\n");
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kestrun::builder::kExitIoError;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  kestrun::builder::ToolEnvironment environment;
  environment.toolPath = OwnPath();
  environment.stderrIsTerminal = StderrIsTerminal();
  environment.runProjector = StartProjector;
  return kestrun::builder::RunProjectorBuild(arguments, std::cout, std::cerr, environment);
}

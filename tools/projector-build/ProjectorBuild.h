// projector-build: turns a TOML manifest (stub, movie, settings, files) into a
// projector, and reads projectors back (inspect, extract).
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "src/settings/SettingsRecord.h"
#include "tools/projector-build/PayloadWriter.h"

namespace kestrun::builder {

enum ExitCode : int { kExitOk = 0, kExitBadInput = 1, kExitIoError = 2 };

// Every failure of the tool: a message for stderr and the exit code to end with.
class BuildError : public std::runtime_error {
 public:
  BuildError(int exitCode, const std::string& message) : std::runtime_error(message), exitCode_(exitCode) {}
  int ExitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// A friendly name for each payload file kind the projector knows.
struct FileKindInfo {
  std::string_view name;
  std::string_view tag;          // fixed tag, or the prefix for kinds that add to it
  std::string_view description;
};
const std::vector<FileKindInfo>& FileKinds();

// What a manifest asks for, with every input file read.
struct BuildPlan {
  std::filesystem::path manifest;
  std::filesystem::path stub;
  std::filesystem::path output;
  std::vector<std::uint8_t> stubBytes;
  std::vector<PayloadEntry> files;  // settings record first, then the movie, then the rest
  SessionOptions session;
};

// Parses the manifest and reads the files it names. outputOverride and
// stubOverride (from the command line) replace the manifest's "output" and
// "stub". Throws BuildError naming the manifest key and line of the fault;
// nothing is written.
BuildPlan LoadManifest(const std::filesystem::path& manifest,
                       const std::optional<std::filesystem::path>& outputOverride = std::nullopt,
                       const std::optional<std::filesystem::path>& stubOverride = std::nullopt);
// Writes stub + session to a temporary file beside the output, then renames it.
// Throws BuildError (kExitIoError); on failure no output and no temporary remain.
void WriteProjector(const BuildPlan& plan);

// Lists sessions, files and the settings fields that are not zero.
void InspectProjector(const std::filesystem::path& projector, std::ostream& out);
// Writes the files of a session into directory (created when missing).
// Names that are not plain file names are refused, duplicates get "~2", "~3"...
void ExtractProjector(const std::filesystem::path& projector, const std::filesystem::path& directory,
                      const std::string& sessionName, std::ostream& out);

// The command line; returns the exit code. Messages go to err.
int RunProjectorBuild(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace kestrun::builder

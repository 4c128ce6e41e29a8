// What the projector offers when no usable player control exists: the texts
// and temporary files of the installer and download-page remedies, and the
// numbered temporary names they are written under. Portable: files are
// reached through TempFileSystem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun::host::install {

// Where the download page sends the browser for the player's cabinet.
inline constexpr char kPlayerCodebase[] = "http://download.macromedia.com/pub/shockwave/cabs/flash/swflash.cab";
inline constexpr char kSuccessMoviePattern[] = "Success%d.swf";
inline constexpr char kDownloadPagePattern[] = "InstTheLatestFlashActiveX%d.htm";
// The payload's player control keeps the module name the import redirection
// looks for, so each copy gets a numbered folder of its own.
inline constexpr char kPlayerControlPattern[] = "KestrunPlayer%d\\Flash.ocx";
// Numbers tried before giving up on a name.
inline constexpr int kMaxNumberedNames = 999;

class TempFileSystem {
 public:
  virtual ~TempFileSystem() = default;
  virtual bool Exists(const std::string& path) = 0;
  // The whole file, or nothing when it cannot be read.
  virtual std::optional<std::string> Read(const std::string& path) = 0;
  // Writes a file that must not exist yet; false when it exists or cannot be written.
  virtual bool CreateNew(const std::string& path, std::string_view contents) = 0;
  // True when the folder exists afterwards.
  virtual bool CreateFolder(const std::string& path) = 0;
};

// `pattern` with its first "%d" replaced by `number`.
std::string NumberedName(std::string_view pattern, int number);

// For n = 1, 2, ...: `folder` + the pattern numbered n; a name that is free is
// written, one that already holds exactly `contents` is used as it is, any
// other is passed over. Nothing when no number up to kMaxNumberedNames will do.
std::optional<std::string> WriteUniqueTempFile(TempFileSystem& files, const std::string& folder,
                                               std::string_view pattern, std::string_view contents);

// A prompt of the settings record with its "%d" (every one) replaced by the
// movie's version; "%%" is a percent sign.
std::string FormatVersionPrompt(std::string_view prompt, std::uint32_t version);

// The page that makes the browser install the control and then plays
// `movieName` (a file beside the page) once it works.
std::string DownloadPageText(std::string_view movieName, std::string_view codebase = kPlayerCodebase);

// The path as a single command-line parameter.
std::string QuotedWhenSpaced(const std::string& path);

// The movie the download page shows once the control works: uncompressed,
// version 6, 795 bytes, white background.
std::vector<std::uint8_t> SuccessMovie();

// The message shown when the settings offer neither remedy.
std::string NoRemedyText(std::uint32_t version);

}  // namespace kestrun::host::install

// TPWXExeAppender: finds a named session in an executable's appended payload
// and extracts its files, into files or into streams chosen per file by the
// owner's OnExtractFile handler.
//
// Portable: the only platform-specific calls (the running module's path and
// setting a file's last-write time) sit behind PWXPlatform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/Libshare/Streams.h"

namespace kestrun {

// Every error the extractor raises. The message is the text shown to the user:
// "Session name too long", "Session not found on extract from " + path,
// "File prefix format error on extract from " + path, "Extract error on " +
// directory + file name, "Creator name too long", "Key too long",
// "User name too long".
class EPWXError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A file the extractor had to open or create could not be (message names the path).
class EPWXFileError : public EPWXError {
 public:
  using EPWXError::EPWXError;
};
// The zlib data of a stored file is corrupt (message carries zlib's reason).
class EPWXDecompressionError : public EPWXError {
 public:
  using EPWXError::EPWXError;
};

// The seam to the operating system.
class PWXPlatform {
 public:
  virtual ~PWXPlatform() = default;
  // Full path of the running executable.
  virtual std::string ModuleFileName() = 0;
  // Sets only the last-write time (a Windows FILETIME) of an open file whose
  // buffered data has been flushed. Failures are ignored, as the time is cosmetic.
  virtual void SetLastWriteTime(std::FILE* file, std::uint64_t fileTime) = 0;
};
// The platform of this build (Win32 or POSIX).
PWXPlatform& DefaultPWXPlatform();

class TPWXExeAppender;

using TOnScanFile = std::function<void(TPWXExeAppender& sender, const std::string& fileName, bool& ignore,
                                       std::uint32_t& fileSize)>;
using TOnAppendFile = std::function<void(TPWXExeAppender& sender, const std::string& fileName, bool& ignore)>;
using TOnExtractFile = std::function<void(TPWXExeAppender& sender, std::string& fileName, std::string& directory,
                                          bool& ignore)>;
using TOnProgress = std::function<void(TPWXExeAppender& sender, const std::string& fileName, int percentage,
                                       bool& abort)>;
using TOnFileNotCreated = std::function<void(TPWXExeAppender& sender, const std::string& path,
                                             const std::string& reason, bool& skip)>;

class TPWXExeAppender {
 public:
  // platform == nullptr uses DefaultPWXPlatform(). The platform must outlive the component.
  explicit TPWXExeAppender(PWXPlatform* platform = nullptr);

  // --- published properties, in their published order -----------------------
  TOnScanFile OnScanFile;        // builder side; never fired when extracting
  TOnAppendFile OnAppendFile;    // builder side; never fired when extracting
  TOnExtractFile OnExtractFile;  // rename, re-route (Directory, TargetStream) or skip (Ignore) a file
  TOnProgress OnProgress;        // session percentage
  TOnProgress OnProgressFile;    // percentage within the file being written
  // A destination file could not be created. Without a handler, or when it
  // leaves `skip` false, the extraction ends with the EPWXFileError; a handler
  // that sets `skip` has the file's data passed over and the next file read.
  TOnFileNotCreated OnFileNotCreated;
  std::string ExeFile;           // read when UseCurrentExeOnExtract is false
  std::string OutFile;           // builder side
  std::string ExtractPath;       // destination for every file; empty: each record's source folder
  std::vector<std::string> Files;  // builder side
  std::vector<std::string> Tags;   // builder side

  const std::string& Creator() const { return creator_; }
  const std::string& Key() const { return key_; }
  const std::string& User() const { return user_; }
  // Longer values throw EPWXError ("Creator name too long", "Key too long",
  // "User name too long") and leave the property unchanged.
  void SetCreator(const std::string& value);  // at most 63 characters
  void SetKey(const std::string& value);      // at most 23 characters
  void SetUser(const std::string& value);     // at most 35 characters

  bool UseCurrentExeOnExtract = true;
  bool AdvancedSessionSearch = true;  // tolerate bytes after the last trailer
  int MaxSearchBytes = 16384;         // how far from the end the tolerant search looks

  // --- operations ---------------------------------------------------------------
  // Extracts every file of the named session in record order. Throws EPWXError
  // (or a subclass) on failure; an abort from a progress handler returns normally.
  void Extract(const std::string& sessionName);

  // --- state of the file being extracted (for the OnExtractFile handler) --------
  std::string CurrentFileName;   // the variable passed to OnExtractFile as FileName
  std::string CurrentTag;        // the record's tag; a handler may overwrite it
  TStream* TargetStream = nullptr;  // set by a handler: bytes go there instead of a file
  std::uint32_t CurrentFileSize() const { return currentFileSize_; }
  const std::string& CurrentSourceFolder() const { return currentSourceFolder_; }
  std::uint64_t CurrentFileTime() const { return currentFileTime_; }

  std::uint32_t SessionBytesDone() const { return sessionBytesDone_; }
  std::uint32_t FileBytesDone() const { return fileBytesDone_; }
  std::uint32_t SessionTotal() const { return sessionTotal_; }

  // The path Extract reads: the running executable or ExeFile.
  std::string SourcePath() const;

 private:
  PWXPlatform* platform_;
  std::string creator_, key_, user_;
  std::uint32_t currentFileSize_ = 0;
  std::string currentSourceFolder_;
  std::uint64_t currentFileTime_ = 0;
  std::uint32_t sessionBytesDone_ = 0;
  std::uint32_t fileBytesDone_ = 0;
  std::uint32_t sessionTotal_ = 0;
};

// Windows MulDiv(100, done, total): rounded to nearest, -1 when total is 0.
int PercentageOf(std::uint64_t done, std::uint64_t total);

}  // namespace kestrun

// Path macros in file names the player opens: "mydoc%\notes.txt" and the
// like name the user's folders without knowing where they are.
#pragma once

#include <string>

namespace kestrun::host {

// The folders the six macro words stand for. The Win32 side asks the system;
// tests supply fixed answers.
class PathMacroFolders {
 public:
  virtual ~PathMacroFolders() = default;
  virtual std::string Local() = 0;       // folder of the executable
  virtual std::string MyDocuments() = 0; // CSIDL_PERSONAL
  virtual std::string MyAppData() = 0;   // CSIDL_APPDATA
  virtual std::string RunTimeFolder() = 0;  // without trailing separator
  virtual std::string CdRom() = 0;       // "e:" or empty
};

// The player's local shared-object folder below the application-data folder.
inline constexpr const char* kSharedObjectSubfolder = "\\Macromedia\\Flash Player\\localhost";

// Expands the first macro word (local, mydoc, myappdata, mysol, vtemp, cdrom,
// tried in that order, each followed by "%", case-insensitive) found at
// 1-based position `first` or later. Everything up to and including the "%"
// is replaced by the folder; "/" in the rest become "\". With `flash6`, the
// escaped form "word_25..." is decoded first. Returns false (name left as it
// was, apart from a Flash 6 decoding) when no macro is found.
bool ExpandPathMacro(std::string& name, int first, PathMacroFolders& folders, bool flash6);

// Decodes "_XX" hexadecimal escapes from 1-based position `start` on; an
// underscore with fewer than two characters after it is kept. A non-hex digit
// where one is needed leaves the whole text unchanged.
std::string DecodeUnderscoreHex(const std::string& text, int start);

}  // namespace kestrun::host

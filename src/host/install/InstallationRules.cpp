#include "host/install/InstallationRules.h"

namespace kestrun::host::install {

std::string NumberedName(std::string_view pattern, int number) {
  std::string name(pattern);
  const size_t at = name.find("%d");
  if (at != std::string::npos) name.replace(at, 2, std::to_string(number));
  return name;
}

namespace {

std::string ParentOf(const std::string& path) {
  const size_t separator = path.find_last_of('\\');
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace

std::optional<std::string> WriteUniqueTempFile(TempFileSystem& files, const std::string& folder,
                                               std::string_view pattern, std::string_view contents) {
  const std::string relative(pattern);
  const bool inSubfolder = relative.find('\\') != std::string::npos;
  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    const std::string path = folder + NumberedName(pattern, n);
    if (!files.Exists(path)) {
      if (inSubfolder) files.CreateFolder(ParentOf(path));
      if (files.CreateNew(path, contents)) return path;
      // Another program may have written it meanwhile: the same test applies.
    }
    const std::optional<std::string> present = files.Read(path);
    if (present && *present == contents) return path;
  }
  return std::nullopt;
}

std::string FormatVersionPrompt(std::string_view prompt, std::uint32_t version) {
  std::string text;
  for (size_t i = 0; i < prompt.size(); ++i) {
    if (prompt[i] == '%' && i + 1 < prompt.size() && prompt[i + 1] == 'd') {
      text += std::to_string(version);
      ++i;
    } else if (prompt[i] == '%' && i + 1 < prompt.size() && prompt[i + 1] == '%') {
      text += '%';
      ++i;
    } else {
      text += prompt[i];
    }
  }
  return text;
}

std::string DownloadPageText(std::string_view movieName, std::string_view codebase) {
  std::string page = "<HTML>\r\n";
  page += "<OBJECT classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\"";
  page += "codebase=\"" + std::string(codebase) + "#version=77,0,99,0\"";
  page += "WIDTH=\"550\" HEIGHT=\"400\" id=\"success loading flash\"><PARAM NAME=movie VALUE=\"";
  page += movieName;
  page += "\"> <PARAM NAME=quality VALUE=high>\r\n";
  page += "<PARAM NAME=bgcolor VALUE=#FFFFFF>\r\n";
  page += "</OBJECT></HTML>";
  return page;
}

std::string QuotedWhenSpaced(const std::string& path) {
  return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

namespace {

void PutU16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

void PutLongTagHeader(std::vector<std::uint8_t>& out, unsigned code, std::uint32_t length) {
  PutU16(out, (code << 6) | 0x3F);
  PutU32(out, length);
}

}  // namespace

std::vector<std::uint8_t> SuccessMovie() {
  constexpr std::uint32_t kSize = 795;
  std::vector<std::uint8_t> movie = {'F', 'W', 'S', 6, 0, 0, 0, 0};
  // Stage 0..11000 x 0..8000 twips (550 x 400): 15-bit fields.
  const std::uint8_t stage[] = {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00};
  movie.insert(movie.end(), std::begin(stage), std::end(stage));
  PutU16(movie, 12 << 8);  // 12 frames per second
  PutU16(movie, 1);        // one frame
  // SetBackgroundColor white.
  PutU16(movie, (9 << 6) | 3);
  movie.insert(movie.end(), {0xFF, 0xFF, 0xFF});
  // The rest is a note the player skips (an unknown tag to a version-6
  // player), sized so the file has its fixed length.
  const std::string note = "Kestrun: the player control works. Close this window and start the program again.";
  const std::uint32_t fixedTail = 2 /* ShowFrame */ + 2 /* End */;
  const std::uint32_t noteLength = kSize - static_cast<std::uint32_t>(movie.size()) - 6 - fixedTail;
  PutLongTagHeader(movie, 77, noteLength);
  std::string body = note;
  body.resize(noteLength, ' ');
  movie.insert(movie.end(), body.begin(), body.end());
  PutU16(movie, 1 << 6);  // ShowFrame
  PutU16(movie, 0);       // End
  movie[4] = static_cast<std::uint8_t>(movie.size() & 0xFF);
  movie[5] = static_cast<std::uint8_t>((movie.size() >> 8) & 0xFF);
  return movie;
}

std::string NoRemedyText(std::uint32_t version) {
  return "This program needs the Flash Player ActiveX control" +
         (version > 0 ? " (version " + std::to_string(version) + " or later)" : std::string()) +
         ", and none is installed on this computer.\r\n\r\n"
         "Install the player, then start the program again.";
}

}  // namespace kestrun::host::install

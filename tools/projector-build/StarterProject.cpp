// `projector-build init DIR`: a project an author can build and run at once,
// and then make their own.
#include <cstdio>
#include <fstream>

#include "tools/projector-build/ProjectorBuild.h"

namespace kestrun::builder {
namespace fs = std::filesystem;

namespace {

// TOML basic strings: backslashes and quotes escaped.
std::string TomlString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(c));
      out += escape;
      continue;
    }
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Manifest(const fs::path& stub, const std::string& name) {
  return "# The manifest of a Kestrun projector. Build and start it with\n"
         "#   projector-build run manifest.toml\n"
         "# or only build it with\n"
         "#   projector-build build manifest.toml\n"
         "# Paths are relative to this file. tools/projector-build/README.md lists every key.\n"
         "\n"
         "stub = " + TomlString(stub.generic_string()) + "\n"
         "output = " + TomlString(name + ".exe") + "\n"
         "movie = \"movie.swfm\"            # the text format, compiled when building; a .swf works as well\n"
         "# icon = \"app.ico\"              # the projector's icon: taskbar button, password prompt, Explorer\n"
         "# password = \"open sesame\"      # asked for before the movie starts\n"
         "\n"
         "# What Explorer shows in the file's properties.\n"
         "[version]\n"
         "ProductName = " + TomlString(name) + "\n"
         "FileVersion = \"1.0.0.0\"\n"
         "# ProductVersion = \"1.0\"\n"
         "# CompanyName = \"\"\n"
         "# LegalCopyright = \"\"\n"
         "# FileDescription = \"\"\n"
         "\n"
         "[settings]\n"
         "WindowCaption = " + TomlString(name) + "\n"
         "IdentificationText = " + TomlString(name) + "   # names this projector to other running copies\n"
         "# SingleInstance = 1              # a second start brings the first one forward\n"
         "# CloseOnEscape = 1\n"
         "# StartOnTop = 1                  # above other windows\n"
         "# PermanentFullScreen = 1\n"
         "# OpaqueWindow = 1                # a plain window instead of the movie's own shape\n"
         "# MovementKind = 0                # 0 still; other values move the window by itself\n"
         "# HorizontalPlacement = 2         # where the window starts\n"
         "# VerticalPlacement = 2\n"
         "# QualityByMode = [2, 2]\n"
         "\n"
         "# Further files the projector carries, e.g. a file the movie reads from memory:\n"
         "# [[files]]\n"
         "# path = \"data.txt\"\n"
         "# kind = \"in-memory\"\n";
}

constexpr char kMovie[] =
    "// The starter movie: a panel with a greeting and a button that sends the\n"
    "// projector a command (quit). Edit it, then run the projector again.\n"
    "movie version=6 width=320 height=200 rate=20 background=#ffffff\n"
    "\n"
    "shape panel\n"
    "  fill solid #2a6fb8\n"
    "  rect 0 0 320 200\n"
    "end\n"
    "shape closebox\n"
    "  fill solid #d02020\n"
    "  line 2 #ffffff\n"
    "  rect -50 -16 100 32 line=1\n"
    "end\n"
    "\n"
    "text greeting 20 40 280 30 size=20 color=#ffffff align=center readonly noselect \"Hello from Kestrun\"\n"
    "text label -50 -10 100 22 size=14 color=#ffffff align=center readonly noselect \"Close\"\n"
    "\n"
    "button close\n"
    "  record up,over,down,hit closebox depth=1\n"
    "  record up,over,down label depth=2\n"
    "  on release : fscommand \"exec\" \"vcommand:quit\"\n"
    "end\n"
    "\n"
    "place panel depth=1\n"
    "place greeting depth=2\n"
    "place close depth=3 x=160 y=140\n"
    "show\n"
    "action stop\n";

std::string Readme(const std::string& name) {
  return "# " + name + "\n"
         "\n"
         "A Kestrun projector. Build it and start it in one step:\n"
         "\n"
         "    projector-build run manifest.toml\n"
         "\n"
         "`movie.swfm` is the movie (the text format of tools/swf/README.md); the\n"
         "button sends the projector the command `quit`. `manifest.toml` holds the\n"
         "projector's settings, icon and version information.\n";
}

}  // namespace

void WriteStarterProject(const fs::path& directory, const fs::path& stub, std::ostream& out) {
  const std::string name = directory.filename().empty() ? directory.parent_path().filename().string()
                                                        : directory.filename().string();
  const std::string project = name.empty() || name == "." || name == ".." ? std::string("MyShow") : name;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"manifest.toml", Manifest(stub, project)}, {"movie.swfm", kMovie}, {"README.md", Readme(project)}};
  std::error_code ec;
  for (const auto& [file, text] : files)
    if (fs::exists(directory / file, ec))
      throw BuildError(kExitBadInput, (directory / file).string() + ": already exists; nothing was written");
  fs::create_directories(directory, ec);
  if (ec) throw BuildError(kExitIoError, "cannot create " + directory.string() + ": " + ec.message());
  for (const auto& [file, text] : files) {
    std::ofstream output(directory / file, std::ios::binary);
    output << text;
    if (!output.flush()) throw BuildError(kExitIoError, "cannot write " + (directory / file).string());
  }
  out << "wrote " << (directory / "manifest.toml").string() << ", movie.swfm and README.md\n"
      << "build and start it with: projector-build run " << (directory / "manifest.toml").string() << '\n';
}

}  // namespace kestrun::builder

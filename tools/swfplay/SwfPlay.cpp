/*
 * Drives the player from a list of arguments and prints what the movie sends as tab-separated
 * lines. Run builds a Session, whose Main parses the options, loads the movie and hands the steps
 * one by one to Step, which turns each into calls on the same player. Each step therefore sees the
 * state left by those before it. Output from the movie arrives through callbacks while a step
 * runs, so it mixes with the step's own output in order. The first step that returns a nonzero
 * code ends the run with that code.
 */
#include "tools/swfplay/SwfPlay.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "player/engine/logic/Player.h"
#include "tools/swfplay/PngWriter.h"

namespace kestrun::swfplay {

namespace {

using player::Player;

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Folder(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Accepts exactly "X,Y" with whole numbers. Demanding the end of the text rejects trailing
// characters, so "10,20" passes and "10,20px" does not.
bool ParsePoint(const std::string& text, int& x, int& y) {
  char comma = 0;
  std::istringstream in(text);
  return static_cast<bool>(in >> x >> comma >> y) && comma == ',' && in.eof();
}

// The whole text must be one finite number: strtod alone would accept "5abc" as 5 and also "inf"
// and "nan".
bool ParseNumber(const std::string& text, double& v) {
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == 0 && std::isfinite(v);
}

struct KeyStroke {
  int vk = 0;
  int ch = 0;  // character the key types, 0 for none
  bool shift = false;
};

// Maps a key name to the code, character and Shift state of a real key press: "a" gives 65 and
// 'a', "A" gives 65 and 'A' with Shift. Among named keys only Space, Enter and Backspace type a
// character. A vk of 0 means the name is unknown.
KeyStroke StrokeOf(const std::string& name) {
  KeyStroke k;
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') return {c - 'a' + 'A', c, false};
    if (c >= 'A' && c <= 'Z') return {c, c, true};
    if (c >= '0' && c <= '9') return {c, c, false};
    if (c == ' ') return {32, 32, false};
  }
  k.vk = VirtualKeyOf(name);
  if (k.vk == 32) k.ch = 32;
  if (k.vk == 13) k.ch = 13;
  if (k.vk == 8) k.ch = 8;
  return k;
}

class Session {
 public:
  Session(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  int Main(const std::vector<std::string>& args) {
    std::vector<std::string> steps;
    std::string moviePath;
    // Options are recognized on both sides of the movie path and all take effect before loading,
    // even when written after a step. Once the path is known, any other argument becomes a step,
    // so a mistyped option there fails later in Step.
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Takes the next argument as the option's value and advances the loop past it; false when
      // there is none.
      auto value = [&](std::string& dest) {
        if (i + 1 >= args.size()) return false;
        dest = args[++i];
        return true;
      };
      std::string v;
      if (a == "--size") {
        if (!value(v) || std::sscanf(v.c_str(), "%dx%d", &width_, &height_) != 2 || width_ <= 0 || height_ <= 0 ||
            width_ > 8192 || height_ > 8192)
          return Usage("--size needs WxH");
      } else if (a == "--base") {
        if (!value(base_)) return Usage("--base needs a folder");
        haveBase_ = true;
      } else if (a == "--scale") {
        if (!value(v)) return Usage("--scale needs a mode");
        static const std::map<std::string, player::ScaleMode> modes = {
            {"showAll", player::ScaleMode::ShowAll}, {"noBorder", player::ScaleMode::NoBorder},
            {"exactFit", player::ScaleMode::ExactFit}, {"noScale", player::ScaleMode::NoScale}};
        auto it = modes.find(v);
        if (it == modes.end()) return Usage("unknown scale mode " + v);
        view_.scaleMode = it->second;
      } else if (a == "--transparent") {
        view_.transparent = true;
      } else if (a == "--quiet-trace") {
        quietTrace_ = true;
      } else if (a == "--help" || a == "-h") {
        return Usage("");
      } else if (moviePath.empty() && !a.empty() && a[0] != '-') {
        moviePath = a;
      } else if (!moviePath.empty()) {
        steps.push_back(a);
      } else {
        return Usage("unknown option " + a);
      }
    }
    if (moviePath.empty()) return Usage("no movie given");

    auto bytes = ReadWholeFile(moviePath);
    if (!bytes) {
      err_ << "swfplay: cannot read " << moviePath << "\n";
      return 2;
    }
    // Set before Load so that anything the movie sends or asks for while loading already has a
    // receiver.
    player_.SetCallbacks(Callbacks());
    player::Status s = player_.Load(*bytes, haveBase_ ? base_ : Folder(moviePath));
    if (!s.ok) {
      err_ << "swfplay: " << moviePath << ": " << s.message << "\n";
      return 2;
    }
    player::MovieInfo info = player_.Info();
    // Zero means no --size was given, since the option refuses sizes below 1. Movie bounds are in
    // twips, 20 to a pixel, so a width of 11000 becomes 550.
    if (width_ == 0) {
      width_ = std::max(1, (info.xMax - info.xMin) / 20);
      height_ = std::max(1, (info.yMax - info.yMin) / 20);
    }
    if (steps.empty()) steps.push_back("frames:" + std::to_string(std::max(1, player_.TotalFrames())));
    for (const std::string& step : steps) {
      int rc = Step(step);
      if (rc != 0) return rc;
    }
    out_.flush();
    return 0;
  }

 private:
  int Usage(const std::string& problem) {
    if (!problem.empty()) err_ << "swfplay: " << problem << "\n";
    err_ << "usage: swfplay [--size WxH] [--base DIR] [--scale MODE] [--transparent] [--quiet-trace] MOVIE.swf "
            "[frames:N | seconds:S | wait:MS | click:X,Y | down:X,Y | up:X,Y | move:X,Y | key:NAME | keydown:NAME | "
            "keyup:NAME | char:C | set:NAME=VALUE | get:NAME | call:TARGET,LABEL | goto:N | play | stop | shot:PATH]...\n";
    // An empty problem means help was asked for, which counts as success.
    return problem.empty() ? 0 : 1;
  }

  player::PlayerCallbacks Callbacks() {
    player::PlayerCallbacks cb;
    cb.fsCommand = [this](std::string_view c, std::string_view a) { out_ << "FSCOMMAND\t" << c << "\t" << a << "\n"; };
    cb.trace = [this](std::string_view t) {
      if (!quietTrace_) out_ << "TRACE\t" << t << "\n";
    };
    cb.urlRequest = [this](std::string_view u, std::string_view t, std::string_view m, std::string_view v) {
      out_ << "URL\t" << u << "\t" << t << "\t" << m << "\t" << v << "\n";
    };
    cb.readFile = [](std::string_view path) { return ReadWholeFile(std::string(path)); };
    return cb;
  }

  void Frames(long n) {
    for (long i = 0; i < n; ++i) player_.AdvanceFrame();
  }

  int Bad(const std::string& step) {
    err_ << "swfplay: bad step " << step << "\n";
    return 3;
  }

  // Mouse positions are given in stage pixels; map them into the render size.
  void ToBuffer(int& x, int& y) {
    player::MovieInfo info = player_.Info();
    double sw = std::max(1, (info.xMax - info.xMin) / 20), sh = std::max(1, (info.yMax - info.yMin) / 20);
    if (!rendered_) return;  // before any render one buffer pixel is one stage pixel
    double scale = std::min(width_ / sw, height_ / sh);
    double ox = (width_ - sw * scale) / 2, oy = (height_ - sh * scale) / 2;
    x = int(std::lround(ox + x * scale));
    y = int(std::lround(oy + y * scale));
  }

  // Returns 0 to go on or 3 to end the run. Only the first colon separates verb from argument, so
  // file paths and values may contain more of them.
  int Step(const std::string& step) {
    auto colon = step.find(':');
    std::string verb = step.substr(0, colon);
    std::string arg = colon == std::string::npos ? std::string() : step.substr(colon + 1);
    double n = 0;
    int x = 0, y = 0;
    if (verb == "frames") {
      if (!ParseNumber(arg, n) || n < 0 || n > 1e7) return Bad(step);
      Frames(long(n));
    } else if (verb == "seconds" || verb == "wait") {
      if (!ParseNumber(arg, n) || n < 0 || n > 1e7) return Bad(step);
      double ms = verb == "seconds" ? n * 1000 : n;
      // Rounds up to whole frames: 250 ms at 100 ms a frame plays 3. The small subtraction keeps a
      // floating-point quotient just above a whole number from adding a frame.
      Frames(long(std::ceil(ms / player_.FrameIntervalMs() - 1e-9)));
    } else if (verb == "click" || verb == "down" || verb == "up" || verb == "move") {
      if (!ParsePoint(arg, x, y)) return Bad(step);
      ToBuffer(x, y);
      // The pointer is moved first, so the button event happens with the player already told of
      // the position.
      player_.MouseMove(x, y);
      if (verb == "click" || verb == "down") player_.MouseDown(x, y);
      if (verb == "click" || verb == "up") player_.MouseUp(x, y);
    } else if (verb == "key" || verb == "keydown" || verb == "keyup") {
      KeyStroke k = StrokeOf(arg);
      if (k.vk == 0) return Bad(step);
      // Shift goes down before the key and up after it, enclosing the character. With separate
      // steps, keydown:A leaves Shift held until keyup:A; keyup:a releases only the letter.
      if (verb != "keyup") {
        if (k.shift) player_.KeyDown(16);
        player_.KeyDown(k.vk);
        if (k.ch) player_.Char(k.ch);
      }
      if (verb != "keydown") {
        player_.KeyUp(k.vk);
        if (k.shift) player_.KeyUp(16);
      }
    } else if (verb == "char") {
      if (arg.empty()) return Bad(step);
      // Sends one byte only; the cast keeps values above 127 from turning negative.
      player_.Char(static_cast<unsigned char>(arg[0]));
    } else if (verb == "set") {
      // Splits at the first '=', so the value may contain others. If the player refuses, the
      // message is printed and the run continues.
      auto eq = arg.find('=');
      if (eq == std::string::npos || eq == 0) return Bad(step);
      player::Status s = player_.SetVariable(arg.substr(0, eq), arg.substr(eq + 1));
      if (!s.ok) err_ << "swfplay: " << s.message << "\n";
    } else if (verb == "get") {
      auto v = player_.GetVariable(arg);
      // An unknown variable prints the same line as an empty one.
      out_ << "VAR\t" << arg << "\t" << (v ? *v : std::string()) << "\n";
    } else if (verb == "call") {
      auto comma = arg.find(',');
      if (comma == std::string::npos) return Bad(step);
      player::Status s = player_.CallLabel(arg.substr(0, comma), arg.substr(comma + 1));
      if (!s.ok) err_ << "swfplay: " << s.message << "\n";
    } else if (verb == "goto") {
      if (!ParseNumber(arg, n) || n < 1) return Bad(step);
      // Steps count frames from 1, the player from 0.
      player_.GotoFrame(int(n) - 1);
    } else if (verb == "play") {
      player_.Play();
    } else if (verb == "stop") {
      player_.Stop();
    } else if (verb == "shot") {
      if (arg.empty()) return Bad(step);
      std::vector<std::uint32_t> pixels(std::size_t(width_) * height_);
      // The canvas writes straight into the pixel vector; the last argument is the row length in
      // bytes, four per pixel.
      player::Canvas canvas{reinterpret_cast<std::uint8_t*>(pixels.data()), width_, height_, width_ * 4};
      player::Status s = player_.Render(canvas, view_);
      rendered_ = true;
      // A failed render skips encoding and writing, and shares the message with a failed write.
      if (!s.ok || !WriteFile(arg, EncodePng(width_, height_, pixels))) {
        err_ << "swfplay: cannot write " << arg << "\n";
        return 3;
      }
    } else {
      return Bad(step);
    }
    return 0;
  }

  std::ostream& out_;
  std::ostream& err_;
  Player player_;
  player::ViewOptions view_;
  std::string base_;
  bool haveBase_ = false;
  bool quietTrace_ = false;
  // Set by the first shot and never cleared; from then on ToBuffer converts mouse positions.
  bool rendered_ = false;
  int width_ = 0, height_ = 0;
};

}  // namespace

// Names are case-sensitive. A '#' prefix gives the code directly, from 1 to 255, and F1 to F24
// follow on from 0x6F, so F1 is 0x70. Single letters yield the same code in either case; Shift is
// left to StrokeOf.
int VirtualKeyOf(const std::string& name) {
  static const std::map<std::string, int> names = {
      {"Enter", 13},     {"Return", 13},      {"Escape", 27},   {"Esc", 27},        {"Tab", 9},       {"Backspace", 8},
      {"Delete", 46},    {"Insert", 45},      {"Home", 36},     {"End", 35},        {"PageUp", 33},   {"PageDown", 34},
      {"ArrowLeft", 37}, {"ArrowUp", 38},     {"ArrowRight", 39}, {"ArrowDown", 40}, {"Left", 37},     {"Up", 38},
      {"Right", 39},     {"Down", 40},        {"Space", 32},    {"Shift", 16},      {"Control", 17},  {"Alt", 18},
  };
  auto it = names.find(name);
  if (it != names.end()) return it->second;
  if (name.size() >= 2 && name[0] == '#') {
    double v;
    if (ParseNumber(name.substr(1), v) && v > 0 && v < 256) return int(v);
    return 0;
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    double v;
    if (ParseNumber(name.substr(1), v) && v >= 1 && v <= 24) return 0x6F + int(v);
  }
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    if (c == ' ') return 32;
  }
  return 0;
}

// Each call gets its own Session, so no player state or option carries over between runs.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Session session(out, err);
  return session.Main(args);
}

}  // namespace kestrun::swfplay

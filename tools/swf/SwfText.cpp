#include "tools/swf/SwfText.h"

#include "tools/swf/SwfWriter.h"
#include "player/engine/Movie.h"

#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

namespace kestrun::swf {

using namespace kestrun::player;

namespace {

struct Token {
  std::string text;
  bool quoted = false;
};

std::vector<Token> Tokenize(const std::string& line, int lineNo) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
    if (c == ';' || c == ':') {
      out.push_back({std::string(1, c), false});
      ++i;
      continue;
    }
    if (c == '"') {
      std::string s;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') { closed = true; break; }
        if (d == '\\' && i < line.size()) {
          char e = line[i++];
          s.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
        } else {
          s.push_back(d);
        }
      }
      if (!closed) throw SwfTextError(lineNo, "string without its closing quote");
      out.push_back({s, true});
      continue;
    }
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != ';' &&
           !(line[i] == ':' && (i + 1 >= line.size() || std::isspace(static_cast<unsigned char>(line[i + 1])))) &&
           !(line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/'))
      ++i;
    out.push_back({line.substr(start, i - start), false});
  }
  return out;
}

// key=value options and plain words of a statement.
struct Args {
  std::vector<Token> words;
  std::map<std::string, std::string> options;
};

class Compiler {
 public:
  std::vector<uint8_t> Compile(const std::string& source);

 private:
  [[noreturn]] void Fail(const std::string& message) const { throw SwfTextError(line_, message); }

  Args Split(const std::vector<Token>& tokens, size_t from, size_t to) const;
  double Number(const std::string& s) const;
  int Integer(const std::string& s) const;
  int32_t Twips(const std::string& s) const { return int32_t(std::lround(Number(s) * 20)); }
  Rgba Color(const std::string& s) const;
  uint16_t Symbol(const std::string& name) const;
  double Opt(const Args& a, const std::string& key, double def) const {
    auto it = a.options.find(key);
    return it == a.options.end() ? def : Number(it->second);
  }
  Matrix PlacementMatrix(const Args& a) const;
  std::optional<ColorTransform> PlacementColor(const Args& a) const;
  std::vector<uint8_t> Actions(const std::vector<Token>& tokens, size_t from) const;

  void Statement(const std::vector<Token>& t);
  void TimelineStatement(TimelineWriter& tl, const std::vector<Token>& t);
  void ShapeStatement(const std::vector<Token>& t);
  void ButtonStatement(const std::vector<Token>& t);
  void BitmapRow(const std::vector<Token>& t);
  void EndBlock();
  void EnsureMovie();

  int line_ = 0;
  std::unique_ptr<MovieWriter> movie_;
  bool compress_ = false;
  std::map<std::string, uint16_t> symbols_;

  enum class Block { None, Shape, Sprite, Button, Bitmap } block_ = Block::None;
  std::string blockName_;
  int blockLine_ = 0;
  std::unique_ptr<ShapeBuilder> shape_;
  std::unique_ptr<SpriteWriter> sprite_;
  std::vector<ButtonRecord> buttonRecords_;
  std::vector<ButtonAction> buttonActions_;
  bool buttonMenu_ = false;
  int bitmapW_ = 0, bitmapH_ = 0;
  bool bitmapAlpha_ = false;
  std::vector<Rgba> bitmapPixels_;
};

Args Compiler::Split(const std::vector<Token>& tokens, size_t from, size_t to) const {
  Args a;
  for (size_t i = from; i < to && i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    size_t eq = t.quoted ? std::string::npos : t.text.find('=');
    if (eq != std::string::npos && eq > 0) {
      std::string key = t.text.substr(0, eq), value = t.text.substr(eq + 1);
      if (value.empty() && i + 1 < to && tokens[i + 1].quoted) value = tokens[++i].text;
      a.options[key] = value;
    } else {
      a.words.push_back(t);
    }
  }
  return a;
}

double Compiler::Number(const std::string& s) const {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || !std::isfinite(v)) Fail("not a number: " + s);
  return v;
}

int Compiler::Integer(const std::string& s) const {
  double v = Number(s);
  if (v != std::floor(v) || std::fabs(v) > 2147483647.0) Fail("not a whole number: " + s);
  return int(v);
}

Rgba Compiler::Color(const std::string& s) const {
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') Fail("colour must be #rrggbb or #rrggbbaa: " + s);
  auto hex = [&](size_t at) {
    int v = 0;
    for (size_t i = at; i < at + 2; ++i) {
      char c = char(std::tolower(static_cast<unsigned char>(s[i])));
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) Fail("bad colour: " + s);
      v = v * 16 + d;
    }
    return uint8_t(v);
  };
  return Rgba{hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : uint8_t(255)};
}

uint16_t Compiler::Symbol(const std::string& name) const {
  auto it = symbols_.find(name);
  if (it == symbols_.end()) Fail("unknown symbol: " + name);
  return it->second;
}

Matrix Compiler::PlacementMatrix(const Args& a) const {
  double scale = Opt(a, "scale", 1.0);
  double sx = Opt(a, "scalex", scale), sy = Opt(a, "scaley", scale);
  double rot = Opt(a, "rotate", 0.0) * M_PI / 180.0;
  Transform t{sx * std::cos(rot), sx * std::sin(rot), -sy * std::sin(rot), sy * std::cos(rot),
              Opt(a, "x", 0.0) * 20, Opt(a, "y", 0.0) * 20};
  return t.ToMatrix();
}

std::optional<ColorTransform> Compiler::PlacementColor(const Args& a) const {
  if (!a.options.count("alpha") && !a.options.count("add")) return std::nullopt;
  ColorTransform c;
  c.multA = int16_t(std::lround(std::clamp(Opt(a, "alpha", 1.0), 0.0, 1.0) * 256));
  if (auto it = a.options.find("add"); it != a.options.end()) {
    Rgba add = Color(it->second);
    c.addR = add.r; c.addG = add.g; c.addB = add.b;
  }
  return c;
}

std::vector<uint8_t> Compiler::Actions(const std::vector<Token>& t, size_t from) const {
  ActionBuilder b;
  size_t i = from;
  auto need = [&](size_t n) {
    if (i + n >= t.size() + 1) Fail("action '" + t[i - 1].text + "' needs " + std::to_string(n) + " argument(s)");
  };
  while (i < t.size()) {
    const std::string op = t[i].text;
    if (op == ";") { ++i; continue; }
    ++i;
    if (op == "stop") b.Stop();
    else if (op == "play") b.Play();
    else if (op == "next") b.NextFrame();
    else if (op == "prev") b.PrevFrame();
    else if (op == "stopsounds") b.StopSounds();
    else if (op == "goto" || op == "gotoAndStop" || op == "gotoAndPlay") {
      need(1);
      const Token& target = t[i++];
      if (target.quoted) b.GotoLabel(target.text);
      else b.GotoFrame(Integer(target.text));
      if (op == "gotoAndPlay") b.Play();
      else if (op == "gotoAndStop") b.Stop();
    } else if (op == "fscommand" || op == "geturl") {
      need(2);
      std::string x = t[i].text, y = t[i + 1].text;
      i += 2;
      if (op == "fscommand") b.FsCommand(x, y); else b.GetUrl(x, y);
    } else if (op == "trace") {
      need(1);
      b.PushString(t[i++].text).Trace();
    } else if (op == "set") {
      need(2);
      b.PushString(t[i].text).PushString(t[i + 1].text).SetVariable();
      i += 2;
    } else if (op == "settarget") {
      need(1);
      b.SetTarget(t[i++].text);
    } else if (op == "bytes") {
      std::vector<uint8_t> raw;
      while (i < t.size() && t[i].text != ";") {
        int v = int(std::strtol(t[i].text.c_str(), nullptr, 16));
        if (t[i].text.size() != 2 || !std::isxdigit(static_cast<unsigned char>(t[i].text[0])) ||
            !std::isxdigit(static_cast<unsigned char>(t[i].text[1])))
          Fail("bytes takes two-digit hex values: " + t[i].text);
        raw.push_back(uint8_t(v));
        ++i;
      }
      b.Raw(raw);
    } else {
      Fail("unknown action: " + op);
    }
  }
  return b.Bytes();
}

void Compiler::EnsureMovie() {
  if (!movie_) movie_ = std::make_unique<MovieWriter>(8, Rect{0, 550 * 20, 0, 400 * 20}, 12.0);
}

void Compiler::TimelineStatement(TimelineWriter& tl, const std::vector<Token>& t) {
  const std::string& kw = t[0].text;
  if (kw == "place" || kw == "replace" || kw == "move") {
    bool hasSymbol = kw != "move";
    if (hasSymbol && (t.size() < 2 || t[1].quoted)) Fail(kw + " needs a symbol name");
    Args a = Split(t, hasSymbol ? 2 : 1, t.size());
    if (!a.options.count("depth")) Fail(kw + " needs depth=");
    PlaceObject p;
    p.depth = uint16_t(std::clamp(Integer(a.options["depth"]), 1, 65535));
    p.move = kw != "place";
    if (hasSymbol) p.characterId = Symbol(t[1].text);
    p.matrix = PlacementMatrix(a);
    p.colorTransform = PlacementColor(a);
    if (a.options.count("name")) p.name = a.options["name"];
    if (a.options.count("ratio")) p.ratio = uint16_t(Integer(a.options["ratio"]));
    tl.Place(p);
  } else if (kw == "remove") {
    Args a = Split(t, 1, t.size());
    if (!a.options.count("depth")) Fail("remove needs depth=");
    tl.Remove(uint16_t(std::clamp(Integer(a.options["depth"]), 1, 65535)));
  } else if (kw == "label") {
    if (t.size() != 2) Fail("label takes one name");
    tl.Label(t[1].text);
  } else if (kw == "action") {
    tl.Action(Actions(t, 1));
  } else if (kw == "initaction") {
    if (t.size() < 3 || t[2].text != ":") Fail("initaction SPRITE : actions");
    tl.InitAction(Symbol(t[1].text), Actions(t, 3));
  } else if (kw == "startsound") {
    if (t.size() != 2) Fail("startsound takes one sound name");
    tl.StartSound(Symbol(t[1].text));
  } else if (kw == "show") {
    int n = t.size() > 1 ? Integer(t[1].text) : 1;
    if (n < 1 || n > 16000) Fail("show takes a frame count from 1 to 16000");
    for (int i = 0; i < n; ++i) tl.ShowFrame();
  } else {
    Fail("unknown statement: " + kw);
  }
}

void Compiler::ShapeStatement(const std::vector<Token>& t) {
  const std::string& kw = t[0].text;
  if (kw == "fill") {
    if (t.size() < 2) Fail("fill needs a kind");
    const std::string& kind = t[1].text;
    FillStyle f;
    Args a = Split(t, 2, t.size());
    if (kind == "solid") {
      if (a.words.size() != 1) Fail("fill solid takes one colour");
      f.color = Color(a.words[0].text);
    } else if (kind == "linear" || kind == "radial") {
      f.type = kind == "linear" ? FillStyle::LinearGradient : FillStyle::RadialGradient;
      size_t n = a.words.size();
      if (n < 2 || n > 15) Fail("a gradient takes 2 to 15 colours");
      for (size_t i = 0; i < n; ++i) {
        std::string w = a.words[i].text;
        size_t at = w.find('@');
        GradientStop s;
        s.color = Color(w.substr(0, at));
        s.ratio = at == std::string::npos ? uint8_t(255 * i / (n - 1)) : uint8_t(std::clamp(Integer(w.substr(at + 1)), 0, 255));
        f.gradient.push_back(s);
      }
      // The gradient square (-16384..16384 twips) mapped onto the given box.
      double x = Opt(a, "x", 0), y = Opt(a, "y", 0), w = Opt(a, "width", 100), h = Opt(a, "height", 100);
      Transform m{w * 20 / 32768.0, 0, 0, h * 20 / 32768.0, (x + w / 2) * 20, (y + h / 2) * 20};
      f.matrix = m.ToMatrix();
    } else if (kind == "bitmap") {
      if (a.words.empty()) Fail("fill bitmap needs a bitmap name");
      f.bitmapId = Symbol(a.words[0].text);
      bool clip = a.words.size() > 1 && a.words[1].text == "clip";
      f.type = clip ? FillStyle::ClippedBitmap : FillStyle::RepeatingBitmap;
      double s = Opt(a, "scale", 1.0) * 20;
      f.matrix = Transform{s, 0, 0, s, Opt(a, "x", 0) * 20, Opt(a, "y", 0) * 20}.ToMatrix();
    } else {
      Fail("unknown fill kind: " + kind);
    }
    shape_->AddFill(f);
    return;
  }
  if (kw == "line") {
    if (t.size() != 3) Fail("line WIDTH #colour");
    double w = Number(t[1].text);
    if (w < 0 || w > 255) Fail("line width from 0 to 255 pixels");
    shape_->AddLine(uint16_t(std::lround(w * 20)), Color(t[2].text));
    return;
  }
  auto styleOf = [&](const Args& a, const char* key, uint32_t def) {
    auto it = a.options.find(key);
    return it == a.options.end() ? def : uint32_t(std::max(0, Integer(it->second)));
  };
  if (kw == "rect" || kw == "circle" || kw == "ellipse") {
    Args a = Split(t, 1, t.size());
    uint32_t fill = styleOf(a, "fill", 1), line = styleOf(a, "line", 0);
    size_t need = kw == "rect" || kw == "ellipse" ? 4 : 3;
    if (a.words.size() != need) Fail(kw + " takes " + std::to_string(need) + " numbers");
    auto v = [&](size_t i) { return Twips(a.words[i].text); };
    if (kw == "rect") shape_->AddRect(v(0), v(1), v(2), v(3), fill, line);
    else if (kw == "circle") shape_->AddCircle(v(0), v(1), v(2), fill, line);
    else shape_->AddEllipse(v(0), v(1), v(2), v(3), fill, line);
    return;
  }
  if (kw == "path") {
    size_t colon = 1;
    while (colon < t.size() && t[colon].text != ":") ++colon;
    if (colon == t.size()) Fail("path options : M x y L x y Q cx cy x y ... [Z]");
    Args a = Split(t, 1, colon);
    uint32_t fill = styleOf(a, "fill", 1), line = styleOf(a, "line", 0);
    std::vector<ShapeBuilder::Segment> segs;
    int32_t sx = 0, sy = 0;
    bool started = false, closed = false;
    size_t i = colon + 1;
    auto num = [&]() {
      if (i >= t.size()) Fail("path command is missing a number");
      return Twips(t[i++].text);
    };
    auto flush = [&](bool close) {
      if (started && !segs.empty()) shape_->AddPath(sx, sy, segs, close, fill, line);
      segs.clear();
    };
    while (i < t.size()) {
      std::string c = t[i++].text;
      if (c == "M") {
        flush(false);
        sx = num(); sy = num();
        started = true;
      } else if (c == "L") {
        if (!started) Fail("path must start with M");
        ShapeBuilder::Segment s;
        s.x = num(); s.y = num();
        segs.push_back(s);
      } else if (c == "Q") {
        if (!started) Fail("path must start with M");
        ShapeBuilder::Segment s;
        s.curved = true;
        s.cx = num(); s.cy = num(); s.x = num(); s.y = num();
        segs.push_back(s);
      } else if (c == "Z") {
        flush(true);
        closed = true;
        started = false;
      } else {
        Fail("unknown path command: " + c);
      }
    }
    flush(false);
    (void)closed;
    return;
  }
  Fail("unknown shape statement: " + kw);
}

void Compiler::ButtonStatement(const std::vector<Token>& t) {
  const std::string& kw = t[0].text;
  if (kw == "record") {
    if (t.size() < 3) Fail("record STATES SYMBOL depth=N ...");
    ButtonRecord r;
    std::string states = t[1].text;
    size_t pos = 0;
    while (pos <= states.size()) {
      size_t comma = states.find(',', pos);
      std::string s = states.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      if (s == "up") r.states |= ButtonStateUp;
      else if (s == "over") r.states |= ButtonStateOver;
      else if (s == "down") r.states |= ButtonStateDown;
      else if (s == "hit") r.states |= ButtonStateHitTest;
      else Fail("button state must be up, over, down or hit: " + s);
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    r.characterId = Symbol(t[2].text);
    Args a = Split(t, 3, t.size());
    r.depth = uint16_t(std::clamp(a.options.count("depth") ? Integer(a.options["depth"]) : 1, 1, 65535));
    r.matrix = PlacementMatrix(a);
    if (auto c = PlacementColor(a)) r.colorTransform = *c;
    buttonRecords_.push_back(r);
    return;
  }
  if (kw == "on") {
    size_t colon = 1;
    while (colon < t.size() && t[colon].text != ":") ++colon;
    if (colon == t.size() || colon == 1) Fail("on EVENT[,EVENT] : actions");
    uint16_t cond = 0;
    for (size_t i = 1; i < colon; ++i) {
      std::string ev = t[i].text;
      size_t pos = 0;
      while (pos <= ev.size()) {
        size_t comma = ev.find(',', pos);
        std::string e = ev.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (e == "rollOver") cond |= 0x0001;
        else if (e == "rollOut") cond |= 0x0002;
        else if (e == "press") cond |= 0x0004;
        else if (e == "release") cond |= 0x0008;
        else if (e == "dragOut") cond |= 0x0010;
        else if (e == "dragOver") cond |= 0x0020;
        else if (e == "releaseOutside") cond |= 0x0040;
        else if (e.rfind("key=", 0) == 0) cond |= uint16_t((Integer(e.substr(4)) & 0x7F) << 9);
        else if (!e.empty()) Fail("unknown button event: " + e);
        if (comma == std::string::npos) break;
        pos = comma + 1;
      }
    }
    buttonActions_.push_back(ButtonAction{cond, Actions(t, colon + 1)});
    return;
  }
  Fail("unknown button statement: " + kw);
}

void Compiler::BitmapRow(const std::vector<Token>& t) {
  for (const Token& tok : t) bitmapPixels_.push_back(Color(tok.text));
}

void Compiler::EndBlock() {
  switch (block_) {
    case Block::None: Fail("end without a block");
    case Block::Shape: symbols_[blockName_] = movie_->DefineShape(*shape_); shape_.reset(); break;
    case Block::Sprite: symbols_[blockName_] = movie_->DefineSprite(*sprite_); sprite_.reset(); break;
    case Block::Button:
      symbols_[blockName_] = movie_->DefineButton2(buttonRecords_, buttonActions_, buttonMenu_);
      buttonRecords_.clear();
      buttonActions_.clear();
      break;
    case Block::Bitmap:
      if (bitmapPixels_.size() != size_t(bitmapW_) * bitmapH_)
        Fail("bitmap " + blockName_ + " has " + std::to_string(bitmapPixels_.size()) + " pixels, expected " +
             std::to_string(bitmapW_ * bitmapH_));
      symbols_[blockName_] = movie_->DefineBitmap(bitmapW_, bitmapH_, bitmapPixels_, bitmapAlpha_);
      bitmapPixels_.clear();
      break;
  }
  block_ = Block::None;
}

void Compiler::Statement(const std::vector<Token>& t) {
  const std::string& kw = t[0].text;
  if (kw == "end") {
    if (t.size() != 1) Fail("end takes nothing");
    EndBlock();
    return;
  }
  switch (block_) {
    case Block::Shape: ShapeStatement(t); return;
    case Block::Sprite: TimelineStatement(*sprite_, t); return;
    case Block::Button: ButtonStatement(t); return;
    case Block::Bitmap: BitmapRow(t); return;
    case Block::None: break;
  }
  if (kw == "movie") {
    if (movie_) Fail("movie must be the first statement, and only once");
    Args a = Split(t, 1, t.size());
    int version = a.options.count("version") ? Integer(a.options["version"]) : 8;
    if (version < 1 || version > 32) Fail("version from 1 to 32");
    double w = Opt(a, "width", 550), h = Opt(a, "height", 400), rate = Opt(a, "rate", 12);
    if (w <= 0 || h <= 0 || w > 8191 || h > 8191) Fail("stage size from 1 to 8191 pixels");
    if (rate <= 0 || rate > 255) Fail("frame rate above 0 and at most 255");
    movie_ = std::make_unique<MovieWriter>(uint8_t(version),
                                           Rect{0, int32_t(std::lround(w * 20)), 0, int32_t(std::lround(h * 20))}, rate);
    movie_->SetBackground(a.options.count("background") ? Color(a.options["background"]) : Rgba{255, 255, 255, 255});
    if (a.options.count("compress")) compress_ = a.options["compress"] == "yes";
    return;
  }
  EnsureMovie();
  auto defineName = [&](size_t minTokens) {
    if (t.size() < minTokens || t[1].quoted) Fail(kw + " needs a name");
    blockLine_ = line_;
    if (symbols_.count(t[1].text)) Fail("symbol defined twice: " + t[1].text);
    return t[1].text;
  };
  if (kw == "shape") {
    blockName_ = defineName(2);
    Args a = Split(t, 2, t.size());
    int version = int(Opt(a, "version", 3));
    if (version < 1 || version > 4) Fail("shape version from 1 to 4");
    shape_ = std::make_unique<ShapeBuilder>(version);
    block_ = Block::Shape;
  } else if (kw == "sprite") {
    blockName_ = defineName(2);
    sprite_ = std::make_unique<SpriteWriter>(8);
    block_ = Block::Sprite;
  } else if (kw == "button") {
    blockName_ = defineName(2);
    buttonMenu_ = t.size() > 2 && t[2].text == "menu";
    block_ = Block::Button;
  } else if (kw == "bitmap") {
    blockName_ = defineName(4);
    bitmapW_ = Integer(t[2].text);
    bitmapH_ = Integer(t[3].text);
    if (bitmapW_ < 1 || bitmapH_ < 1 || bitmapW_ > 4096 || bitmapH_ > 4096) Fail("bitmap size from 1 to 4096");
    bitmapAlpha_ = t.size() > 4 && t[4].text == "alpha";
    block_ = Block::Bitmap;
  } else if (kw == "font") {
    std::string name = defineName(3);
    symbols_[name] = movie_->DefineDeviceFont(t[2].text);
  } else if (kw == "text") {
    std::string name = defineName(6);
    Args a = Split(t, 2, t.size());
    if (a.words.size() < 4) Fail("text NAME X Y W H [options] [\"text\"]");
    EditTextDefinition e;
    e.bounds = Rect{Twips(a.words[0].text), Twips(a.words[0].text) + Twips(a.words[2].text), Twips(a.words[1].text),
                    Twips(a.words[1].text) + Twips(a.words[3].text)};
    for (size_t i = 4; i < a.words.size(); ++i) {
      const Token& w = a.words[i];
      if (w.quoted) e.initialText = w.text;
      else if (w.text == "multiline") e.multiline = true;
      else if (w.text == "wordwrap") e.wordWrap = true;
      else if (w.text == "border") e.border = true;
      else if (w.text == "html") e.html = true;
      else if (w.text == "readonly") e.readOnly = true;
      else if (w.text == "password") e.password = true;
      else if (w.text == "noselect") e.noSelect = true;
      else Fail("unknown text option: " + w.text);
    }
    if (a.options.count("font")) e.fontId = Symbol(a.options["font"]);
    e.fontHeight = uint16_t(std::lround(Opt(a, "size", 12) * 20));
    if (a.options.count("color")) { e.hasTextColor = true; e.textColor = Color(a.options["color"]); }
    if (a.options.count("variable")) e.variableName = a.options["variable"];
    if (a.options.count("align")) {
      std::string al = a.options["align"];
      e.align = al == "left" ? 0 : al == "right" ? 1 : al == "center" ? 2 : al == "justify" ? 3 : 255;
      if (e.align == 255) Fail("align is left, right, center or justify");
    }
    if (!e.fontId) {
      // Edit texts need a font: give them a device font.
      if (!symbols_.count("_sans")) symbols_["_sans"] = movie_->DefineDeviceFont("_sans");
      e.fontId = symbols_["_sans"];
    }
    symbols_[name] = movie_->DefineEditText(e);
  } else if (kw == "sound") {
    std::string name = defineName(2);
    Args a = Split(t, 2, t.size());
    int rate = int(Opt(a, "rate", 22050));
    uint8_t code = rate == 5512 ? 0 : rate == 11025 ? 1 : rate == 22050 ? 2 : rate == 44100 ? 3 : 255;
    if (code == 255) Fail("sound rate is 5512, 11025, 22050 or 44100");
    double tone = Opt(a, "tone", 440), seconds = Opt(a, "duration", 0.5);
    if (seconds <= 0 || seconds > 60) Fail("sound duration above 0 and at most 60 seconds");
    uint32_t n = uint32_t(seconds * rate);
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < n; ++i) {
      int16_t s = int16_t(std::lround(8000 * std::sin(2 * M_PI * tone * i / rate)));
      data.push_back(uint8_t(s));
      data.push_back(uint8_t(uint16_t(s) >> 8));
    }
    SoundFormat f;
    f.rateCode = code;
    symbols_[name] = movie_->DefineSound(f, n, data);
  } else if (kw == "export") {
    if (t.size() != 3) Fail("export SYMBOL \"name\"");
    movie_->Export(Symbol(t[1].text), t[2].text);
  } else {
    TimelineStatement(*movie_, t);
  }
}

std::vector<uint8_t> Compiler::Compile(const std::string& source) {
  size_t pos = 0;
  while (pos <= source.size()) {
    size_t nl = source.find('\n', pos);
    std::string line = source.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    ++line_;
    auto tokens = Tokenize(line, line_);
    if (!tokens.empty()) Statement(tokens);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  if (block_ != Block::None) {
    line_ = blockLine_;
    Fail("block " + blockName_ + " is not closed with end");
  }
  EnsureMovie();
  return movie_->Finish(compress_);
}

}  // namespace

std::vector<uint8_t> CompileSwfText(const std::string& source) {
  Compiler c;
  return c.Compile(source);
}

}  // namespace kestrun::swf

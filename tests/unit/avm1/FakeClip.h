// A display list stand-in for interpreter tests: named clips with frames,
// labels and numeric properties, and a host that records what scripts send.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/engine/avm1/Clip.h"
#include "player/engine/avm1/Vm.h"

namespace kestrun::avm1::test {

// Stands in for the player's display list and host, keeping clips in memory and recording script
// effects for tests to inspect. A parent owns its children, while parent links and the pointers
// handed out are non-owning and hold only while the tree does. FakeHost owns the root and offers
// it as level 0; its clock, keys and random number come from fixed values or from fields that a
// test sets.
class FakeClip : public Clip {
 public:
  FakeClip(std::string name, FakeClip* parent, int frames = 1) : name_(std::move(name)), parent_(parent), frames_(frames) {}

  // The clip itself stays put when the vector grows, because only the unique_ptr moves, so
  // pointers returned earlier remain valid.
  FakeClip* Add(const std::string& name, int frames = 1) {
    children_.push_back(std::make_unique<FakeClip>(name, this, frames));
    return children_.back().get();
  }
  void Label(const std::string& label, int frame) { labels_[label] = frame; }
  void SetFrameActions(int frame, std::vector<std::uint8_t> bytes) {
    actions_[frame].push_back(ActionCode::FromBytes(std::move(bytes)));
  }

  Clip* Parent() override { return parent_; }
  std::string Name() const override { return name_; }
  void SetName(std::string_view n) override { name_ = std::string(n); }
  // Searches direct children in the order they were added; with duplicate names the first one
  // wins.
  Clip* ChildByName(std::string_view name, bool caseSensitive) override {
    for (auto& c : children_) {
      if (caseSensitive ? c->name_ == name : Lower(c->name_) == Lower(std::string(name))) return c.get();
    }
    return nullptr;
  }
  std::vector<Clip*> Children() override {
    std::vector<Clip*> out;
    for (auto& c : children_) out.push_back(c.get());
    return out;
  }
  int CurrentFrame() const override { return current_; }
  int TotalFrames() const override { return frames_; }
  // Ignores case whatever the script version. Labels differing only in case resolve to the first
  // in map order.
  std::optional<int> FrameOfLabel(std::string_view label) const override {
    for (auto& [l, f] : labels_)
      if (Lower(l) == Lower(std::string(label))) return f;
    return std::nullopt;
  }
  // Clamps to 1 through frames_ and logs the clamped frame: with 10 frames, 0 becomes 1 and 15
  // becomes 10. Frame actions are not run here.
  void GotoFrame(int frame, bool play) override {
    current_ = std::max(1, std::min(frame, frames_));
    playing_ = play;
    gotos.push_back(current_);
  }
  void SetPlaying(bool p) override { playing_ = p; }
  bool IsPlaying() const override { return playing_; }
  std::vector<ActionCode> FrameActions(int frame) override {
    auto it = actions_.find(frame);
    return it == actions_.end() ? std::vector<ActionCode>{} : it->second;
  }
  // A value stored by SetProperty wins. Otherwise scales and alpha read as 100, visibility as 1
  // and other properties as 0.
  double GetProperty(DisplayProperty p) override {
    auto it = props_.find(int(p));
    if (it != props_.end()) return it->second;
    switch (p) {
      case DisplayProperty::XScale:
      case DisplayProperty::YScale:
      case DisplayProperty::Alpha: return 100;
      case DisplayProperty::Visible: return 1;
      default: return 0;
    }
  }
  void SetProperty(DisplayProperty p, double v) override { props_[int(p)] = v; }
  Bounds GetBounds(Clip*) override { return Bounds{1, 2, 30, 40}; }
  // The copy is a sibling with the same frame count, but labels, actions and properties are not
  // carried over. A clip without a parent, such as the root, yields null.
  Clip* Duplicate(std::string_view name, int depth) override {
    if (!parent_) return nullptr;
    auto* copy = parent_->Add(std::string(name), frames_);
    copy->depth_ = depth;
    return copy;
  }
  int Depth() const override { return depth_; }
  // Only sets a flag; the clip stays in its parent's list and can still be found.
  bool RemoveByScript() override {
    removed = true;
    return true;
  }

  std::vector<int> gotos;
  bool removed = false;

 private:
  static std::string Lower(std::string s) {
    // std::tolower needs a value in unsigned char range, so a negative char must be converted
    // first.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::string name_;
  FakeClip* parent_;
  int frames_;
  int current_ = 1;
  bool playing_ = true;
  int depth_ = 0;
  std::map<std::string, int> labels_;
  std::map<int, std::vector<ActionCode>> actions_;
  std::map<int, double> props_;
  std::vector<std::unique_ptr<FakeClip>> children_;
};

class FakeHost : public Host {
 public:
  FakeClip root{"", nullptr, 10};
  std::vector<std::string> traces;
  std::vector<std::pair<std::string, std::string>> fsCommands;
  std::vector<std::string> urls;  // "url|target|method"
  std::vector<std::string> loads;
  std::map<int, bool> keys;
  int lastKey = 0;
  double time = 0;

  Clip* Level(int n) override { return n == 0 ? &root : nullptr; }
  void FsCommand(std::string_view c, std::string_view a) override { fsCommands.emplace_back(c, a); }
  void GetUrl(std::string_view url, std::string_view target, int method, Clip*) override {
    urls.push_back(std::string(url) + "|" + std::string(target) + "|" + std::to_string(method));
  }
  void LoadVariables(std::string_view url, Clip* target, int method) override {
    loads.push_back("vars " + std::string(url) + " " + (target ? target->Name() : "?"));
  }
  void LoadMovie(std::string_view url, std::string_view target, int, Clip*) override {
    loads.push_back("movie " + std::string(url) + " " + std::string(target));
  }
  void Trace(std::string_view t) override { traces.emplace_back(t); }
  double TimerMs() override { return time; }
  double Random01() override { return 0.5; }
  // Indexing the map adds a false entry for a key no test has set, so such keys read as up.
  bool IsKeyDown(int vk) override { return keys[vk]; }
  int LastKeyCode() override { return lastKey; }
};

}  // namespace kestrun::avm1::test

#include "player/engine/avm1/Object.h"

#include <algorithm>

namespace kestrun::avm1 {

std::string Object::Key(std::string_view name) const {
  std::string key(name);
  if (!caseSensitive_)
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

Object::Index::const_iterator Object::Lookup(std::string_view name) const {
  if (caseSensitive_) return index_.find(name);
  for (char c : name)
    if (c >= 'A' && c <= 'Z') return index_.find(Key(name));
  return index_.find(name);
}

const Value* Object::FindOwn(std::string_view name) const {
  auto it = Lookup(name);
  return it == index_.end() ? nullptr : &entries_[it->second].value;
}

const Value* Object::FindOwn(std::string_view name, std::uint8_t& flags) const {
  auto it = Lookup(name);
  if (it == index_.end()) return nullptr;
  flags = entries_[it->second].flags;
  return &entries_[it->second].value;
}

std::uint8_t Object::FlagsOf(std::string_view name) const {
  auto it = Lookup(name);
  return it == index_.end() ? 0 : entries_[it->second].flags;
}

bool Object::SetOwn(std::string_view name, Value value, std::uint8_t flags) {
  std::string key = Key(name);
  auto it = index_.find(key);
  if (it != index_.end()) {
    Entry& e = entries_[it->second];
    if (e.flags & kReadOnly) return false;
    e.value = std::move(value);
    // Storing an accessor makes the property one; a plain value ends it.
    e.flags = static_cast<std::uint8_t>((e.flags & ~kAccessor) | (flags & kAccessor));
    return true;
  }
  index_.emplace(std::move(key), entries_.size());
  entries_.push_back({std::string(name), std::move(value), flags, true});
  return true;
}

bool Object::DeleteOwn(std::string_view name) {
  auto it = Lookup(name);
  if (it == index_.end()) return false;
  Entry& e = entries_[it->second];
  if (e.flags & kDontDelete) return false;
  e.live = false;
  e.value = Value();
  index_.erase(it);
  if (entries_.size() > 16 && index_.size() * 2 < entries_.size()) Compact();
  return true;
}

bool Object::ChangeFlags(std::string_view name, std::uint8_t set, std::uint8_t clear) {
  auto it = Lookup(name);
  if (it == index_.end()) return false;
  Entry& e = entries_[it->second];
  e.flags = static_cast<std::uint8_t>((e.flags | set) & ~clear);
  return true;
}

void Object::Compact() {
  std::vector<Entry> kept;
  kept.reserve(index_.size());
  for (auto& e : entries_)
    if (e.live) kept.push_back(std::move(e));
  entries_ = std::move(kept);
  index_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(Key(entries_[i].name), i);
}

std::vector<std::string> Object::OwnKeys(bool enumerableOnly) const {
  std::vector<std::string> keys;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->live && (!enumerableOnly || !(it->flags & kDontEnum))) keys.push_back(it->name);
  return keys;
}

void Object::ForEachReference(const std::function<void(Object*)>& visit) const {
  if (proto) visit(proto);
  for (const auto& e : entries_)
    if (e.live && e.value.AsObject()) visit(e.value.AsObject());
  for (const auto& v : elements)
    if (v.AsObject()) visit(v.AsObject());
  if (primitive.AsObject()) visit(primitive.AsObject());
  if (superOf) visit(superOf);
  for (Object* i : interfaces) visit(i);
  if (watchers)
    for (const auto& [name, holder] : *watchers)
      if (holder.AsObject()) visit(holder.AsObject());
  if (code) {
    for (Object* o : code->scope)
      if (o) visit(o);
    if (code->timeline) visit(code->timeline);
  }
}

Object* Heap::New(ObjectKind kind, Object* proto) {
  objects_.push_back(std::make_unique<Object>(kind, caseSensitive_));
  objects_.back()->proto = proto;
  ++allocatedSinceCollect_;
  return objects_.back().get();
}

void Heap::Collect(const std::vector<Object*>& roots) {
  for (auto& o : objects_) o->marked = false;
  std::vector<Object*> work;
  for (Object* r : roots)
    if (r && !r->marked) {
      r->marked = true;
      work.push_back(r);
    }
  while (!work.empty()) {
    Object* o = work.back();
    work.pop_back();
    o->ForEachReference([&](Object* child) {
      if (!child->marked) {
        child->marked = true;
        work.push_back(child);
      }
    });
  }
  objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [](const std::unique_ptr<Object>& o) { return !o->marked; }),
                 objects_.end());
  allocatedSinceCollect_ = 0;
}

}  // namespace kestrun::avm1

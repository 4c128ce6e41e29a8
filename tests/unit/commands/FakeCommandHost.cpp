/*
 * Implements an in-memory registry whose key objects are thin handles onto entries of the store's
 * own map. Creating a key inserts its entry and hands out a writable handle, while opening one
 * only looks it up and hands out a handle that refuses writes. Key paths and value names are
 * lowered before use, so lookups ignore ASCII case.
 */
#include "FakeCommandHost.h"

namespace kestrun::commands::testing {

std::string Lower(const std::string& text) { return LowerAscii(text); }

namespace {

class FakeKey : public RegistryKey {
 public:
  // Holds a reference, so writes land in the store and outlast this handle. Map entries do not
  // move when others are inserted, but the store must outlive the handle.
  FakeKey(FakeRegistryKeyData& data, bool writable) : data_(data), writable_(writable) {}

  bool WriteText(const std::string& name, const std::string& text) override {
    if (!writable_) return false;
    // Creates the value or reuses an old one. Reuse changes the kind and leaves the other kind's
    // field as it was, which is why the reads check the kind first.
    FakeRegistryValue& value = data_.values[Lower(name)];
    value.kind = FakeRegistryValue::Kind::Text;
    value.text = text;
    return true;
  }
  bool WriteInteger(const std::string& name, int32_t number) override {
    if (!writable_) return false;
    FakeRegistryValue& value = data_.values[Lower(name)];
    value.kind = FakeRegistryValue::Kind::Integer;
    value.number = number;
    return true;
  }
  bool ValueExists(const std::string& name) override { return data_.values.count(Lower(name)) != 0; }
  std::optional<std::string> ReadText(const std::string& name) override {
    const auto found = data_.values.find(Lower(name));
    if (found == data_.values.end() || found->second.kind != FakeRegistryValue::Kind::Text) return std::nullopt;
    return found->second.text;
  }
  std::optional<int32_t> ReadInteger(const std::string& name) override {
    const auto found = data_.values.find(Lower(name));
    if (found == data_.values.end() || found->second.kind != FakeRegistryValue::Kind::Integer) return std::nullopt;
    return found->second.number;
  }
  void Flush() override { ++data_.flushes; }

 private:
  FakeRegistryKeyData& data_;
  bool writable_;
};

}  // namespace

std::unique_ptr<RegistryKey> FakeRegistry::CreateKey(RegistryRoot root, const std::string& keyPath) {
  if (denyCreate) return nullptr;
  // Indexing inserts the entry at once, so the key exists even if no value is ever written to it.
  return std::make_unique<FakeKey>(keys[KeyName(root, keyPath)], true);
}

std::unique_ptr<RegistryKey> FakeRegistry::OpenKeyReadOnly(RegistryRoot root, const std::string& keyPath) {
  // Uses find, not indexing, so that a read cannot create the key it asks about.
  const auto found = keys.find(KeyName(root, keyPath));
  if (found == keys.end()) return nullptr;
  return std::make_unique<FakeKey>(found->second, false);
}

}  // namespace kestrun::commands::testing

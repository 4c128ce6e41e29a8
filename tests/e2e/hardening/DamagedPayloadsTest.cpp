// Damaged payloads of every kind, sampled with a fixed seed from one good
// projector: bit flips in records, trailer and compressed data, truncations,
// wrong lengths and counts (with checksums made right again, so the damage
// reaches past the checksum test), wrong checksums, trailers pointing outside
// the file or past themselves, and a button stream whose number is not a
// number. Each one ends with exit code 2 after exactly one message box and
// leaves nothing in %TEMP%.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Hardening.h"
#include "e2e/Projector.h"
#include "src/Libshare/PayloadFormat.h"

namespace {

using namespace std::chrono_literals;
using kestrun::payload::FileRecord;
using kestrun::payload::SessionTrailer;
namespace payload = kestrun::payload;

// The seed of the sample: a failure names its variant, and the same seed
// gives the same variant again.
constexpr std::uint32_t kSeed = 20240501;

// Where the parts of the good projector lie.
struct Layout {
  std::size_t trailerStart = 0;
  SessionTrailer trailer;
  struct Entry {
    std::size_t recordStart;
    FileRecord record;
  };
  std::vector<Entry> entries;

  const Entry& Named(const std::string& name) const {
    for (const auto& entry : entries)
      if (entry.record.fileName == name) return entry;
    throw std::runtime_error("no payload file " + name);
  }
};

Layout LayoutOf(const std::vector<std::uint8_t>& bytes) {
  Layout layout;
  layout.trailerStart = bytes.size() - payload::kTrailerSize;
  layout.trailer = *payload::DecodeTrailer(
      std::span<const std::uint8_t, payload::kTrailerSize>(bytes.data() + layout.trailerStart, payload::kTrailerSize));
  std::size_t at = layout.trailer.firstRecordOffset;
  for (std::uint32_t i = 0; i < layout.trailer.recordCount; ++i) {
    const auto record = payload::DecodeFileRecord(
        std::span<const std::uint8_t, payload::kFileRecordSize>(bytes.data() + at, payload::kFileRecordSize));
    layout.entries.push_back({at, *record});
    at += payload::kFileRecordSize + record->storedSize;
  }
  return layout;
}

void PutRecord(std::vector<std::uint8_t>& bytes, std::size_t at, const FileRecord& record) {
  const auto encoded = payload::EncodeFileRecord(record);
  std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void PutTrailer(std::vector<std::uint8_t>& bytes, std::size_t at, const SessionTrailer& trailer) {
  const auto encoded = payload::EncodeTrailer(trailer);
  std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

struct Variant {
  std::string what;
  std::vector<std::uint8_t> bytes;
};

std::vector<Variant> DamagedVariants(const std::vector<std::uint8_t>& good) {
  const Layout layout = LayoutOf(good);
  const std::size_t payloadStart = layout.trailer.firstRecordOffset;
  std::mt19937 random(kSeed);
  auto pick = [&](std::size_t low, std::size_t high) {  // [low, high)
    return std::uniform_int_distribution<std::size_t>(low, high - 1)(random);
  };
  std::vector<Variant> variants;
  auto add = [&](const std::string& what, const std::function<void(std::vector<std::uint8_t>&)>& damage) {
    Variant variant{what, good};
    damage(variant.bytes);
    variants.push_back(std::move(variant));
  };

  // Truncations anywhere in the payload.
  for (int i = 0; i < 3; ++i) {
    const std::size_t cut = pick(payloadStart, good.size());
    add("cut at " + std::to_string(cut), [cut](auto& b) { b.resize(cut); });
  }
  // Bit flips in a file record and in the trailer (marks, names, sizes,
  // times, checksums alike).
  for (int i = 0; i < 3; ++i) {
    const auto& entry = layout.entries[pick(0, layout.entries.size())];
    const std::size_t at = entry.recordStart + pick(0, payload::kFileRecordSize);
    const int bit = static_cast<int>(pick(0, 8));
    add("flip in the record of " + entry.record.fileName + " at " + std::to_string(at),
        [at, bit](auto& b) { b[at] ^= static_cast<std::uint8_t>(1 << bit); });
  }
  for (int i = 0; i < 2; ++i) {
    const std::size_t at = layout.trailerStart + pick(0, payload::kTrailerSize);
    const int bit = static_cast<int>(pick(0, 8));
    add("flip in the trailer at " + std::to_string(at), [at, bit](auto& b) { b[at] ^= static_cast<std::uint8_t>(1 << bit); });
  }
  // Bit flips inside compressed data.
  const auto& packed = layout.Named("notes.txt");
  for (int i = 0; i < 3; ++i) {
    const std::size_t at = packed.recordStart + payload::kFileRecordSize + pick(0, packed.record.storedSize);
    const int bit = static_cast<int>(pick(0, 8));
    add("flip in compressed data at " + std::to_string(at),
        [at, bit](auto& b) { b[at] ^= static_cast<std::uint8_t>(1 << bit); });
  }
  // Lengths and counts, with the checksums made right again.
  const auto& raw = layout.Named("small.txt");
  auto withRecord = [&](const Layout::Entry& entry, const std::function<void(FileRecord&)>& change) {
    return [&entry, change](auto& b) {
      FileRecord record = entry.record;
      change(record);
      PutRecord(b, entry.recordStart, record);
    };
  };
  add("compressed data shorter than the stated size",
      withRecord(packed, [](FileRecord& r) { r.fullSize += 100; }));
  add("compressed data longer than the stated size",
      withRecord(packed, [](FileRecord& r) { r.fullSize -= 100; }));
  add("stored size one more", withRecord(packed, [](FileRecord& r) { r.storedSize += 1; }));
  add("stored size one less", withRecord(packed, [](FileRecord& r) { r.storedSize -= 1; }));
  add("stored size past the end of the file", withRecord(packed, [](FileRecord& r) { r.storedSize = 0xFFFFFFF0u; }));
  add("raw file longer than its data", withRecord(raw, [](FileRecord& r) { r.fullSize += 10; }));
  add("raw file stated as compressed", withRecord(raw, [](FileRecord& r) { r.fullSize = 200; }));
  auto withTrailer = [&](const std::function<void(SessionTrailer&)>& change) {
    return [&layout, change](auto& b) {
      SessionTrailer trailer = layout.trailer;
      change(trailer);
      PutTrailer(b, layout.trailerStart, trailer);
    };
  };
  add("one record more than there are", withTrailer([](SessionTrailer& t) { t.recordCount += 1; }));
  add("a record count of 2^32 - 1", withTrailer([](SessionTrailer& t) { t.recordCount = 0xFFFFFFFFu; }));
  // Checksums.
  add("record checksum", [&](auto& b) { b[raw.recordStart + 788] ^= 0x01; });
  add("trailer checksum", [&](auto& b) { b[layout.trailerStart + 212] ^= 0x80; });
  // Trailers pointing outside the file, into the stub, or past themselves
  // (which would make the session chain go round).
  add("first record beyond the end", withTrailer([&](SessionTrailer& t) {
        t.firstRecordOffset = static_cast<std::uint32_t>(good.size() + 1000);
      }));
  add("first record at the start of the stub", withTrailer([](SessionTrailer& t) { t.firstRecordOffset = 0; }));
  add("first record after the trailer itself", withTrailer([&](SessionTrailer& t) {
        t.firstRecordOffset = static_cast<std::uint32_t>(layout.trailerStart + payload::kTrailerSize);
      }));
  add("another session's name, the chain going into the stub",
      withTrailer([](SessionTrailer& t) { t.sessionName = "VuzIradb"; }));
  return variants;
}

class HardeningPayloads : public kestrun::e2e::ProjectorTest {
 protected:
  void SetUp() override {
    ProjectorTest::SetUp();
    kestrun::e2e::RemoveFolderTree(temp_);
    CreateDirectoryA(temp_.c_str(), nullptr);
  }

  // Runs a damaged projector and checks how it ended.
  void ExpectRefusedWithCode2(const std::string& exe, const std::string& what) {
    const hardening::FaultRun run = hardening::RunClosingMessageBoxes(exe, 60s);
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(2)) << what;
    EXPECT_EQ(run.messageBoxTexts.size(), 1u) << what;
    const auto left = hardening::ListTree(temp_);
    EXPECT_TRUE(left.empty()) << what << ": left in %TEMP%:\n" << hardening::Differences({}, left);
  }
};

TEST_F(HardeningPayloads, EveryKindOfDamageEndsWithCode2OneMessageAndNothingLeft) {
  const std::string input = folder_ + "\\input";
  CreateDirectoryA(input.c_str(), nullptr);
  std::string notes;
  for (int line = 0; line < 200; ++line) notes += "line " + std::to_string(line) + " of the notes\r\n";
  hardening::WriteText(input + "\\notes.txt", notes);
  hardening::WriteText(input + "\\small.txt", "fifty bytes or so, stored as they are: raw.");
  hardening::WriteText(input + "\\memory.txt", "answer=42");
  const auto plan = hardening::PlanFor(folder_, "good", "ExtractionMode = 1",
                                       "[[files]]\npath = 'notes.txt'\nkind = 'folder'\nfolder = 'docs'\n"
                                       "[[files]]\npath = 'small.txt'\nkind = 'folder'\n"
                                       "[[files]]\npath = 'memory.txt'\nkind = 'in-memory'\n");
  const std::vector<std::uint8_t> good = hardening::ReadBytes(hardening::WriteProjector(plan));
  ASSERT_FALSE(good.empty());

  const auto variants = DamagedVariants(good);
  for (size_t i = 0; i < variants.size(); ++i) {
    const std::string exe = folder_ + "\\damaged" + std::to_string(i) + ".exe";
    hardening::WriteBytes(exe, variants[i].bytes);
    ExpectRefusedWithCode2(exe, "variant " + std::to_string(i) + " (seed " + std::to_string(kSeed) + "): " +
                                    variants[i].what);
  }
}

// Found only by the main pass, which reads the tags: the router's own damage.
TEST_F(HardeningPayloads, AButtonStreamWhoseNumberIsNotANumberEndsWithCode2) {
  const std::string input = folder_ + "\\input";
  CreateDirectoryA(input.c_str(), nullptr);
  hardening::WriteText(input + "\\button.bmp", "BM not really a picture");
  const auto plan = hardening::PlanFor(folder_, "button", "ExtractionMode = 1",
                                       "[[files]]\npath = 'button.bmp'\nkind = 'raw'\ntag = ':ButtonStream:x1y'\n");
  ExpectRefusedWithCode2(hardening::WriteProjector(plan), "':ButtonStream:x1y'");
}

}  // namespace

// Small payload fixtures built in code for the reader's tests.
#pragma once

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "src/Libshare/PayloadFormat.h"

namespace kestrun::testing {

// A fresh folder under the temporary-files folder, removed at the end.
class TempDir {
 public:
  // The folder name joins a random number with a counter shared by the objects of one process.
  // Parallel test processes differ by the random part, and two folders in one process differ by
  // the counter even if the random source repeats itself.
  TempDir() {
    static std::atomic<int> counter = 0;
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("kestrun-payload-" + std::to_string(seed()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    // The overload with an error code reports failure without throwing. An exception leaving a
    // destructor would end the whole test run.
    std::filesystem::remove_all(path_, ignored);
  }
  // The object owns its folder. A copy would remove it while the first object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A path that cannot be opened gives an empty vector, the same result as an empty file.
inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opening without append mode replaces earlier content, so a test can write a changed image over
// the same path.
inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Deterministic content: random bytes (incompressible) or repeating text.
inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(size);
  // The standard fixes the output of mt19937, so one seed gives the same bytes on each platform.
  // The cast keeps the low 8 bits of each 32-bit number.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}
inline std::vector<std::uint8_t> TextBytes(std::size_t size) {
  static const char kText[] = "The projector plays a movie from its own file. ";
  std::vector<std::uint8_t> bytes(size);
  // The size less one leaves out the closing zero. The text has 47 characters, so byte 47 is 'T'
  // again.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(kText[i % (sizeof kText - 1)]);
  return bytes;
}

struct FixtureFile {
  std::string name;
  std::string tag;
  std::vector<std::uint8_t> data;
  std::uint64_t time = 0;
  std::string sourceFolder;
};

inline std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data) {
  // compressBound gives the largest size the output can need. compress2 then overwrites size with
  // the length really written, and the resize cuts the buffer to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// Appends one session to `file` (which holds the image and earlier sessions).
// totalOverride replaces the trailer's total size when set.
inline void AppendSession(std::vector<std::uint8_t>& file, const std::string& sessionName,
                          const std::vector<FixtureFile>& files, std::int64_t totalOverride = -1) {
  payload::SessionTrailer trailer;
  // Taken before the first record is appended: after a 4096-byte image and no earlier session the
  // offset is 4096.
  trailer.firstRecordOffset = static_cast<std::uint32_t>(file.size());
  trailer.sessionName = sessionName;
  trailer.creator = "tests";
  std::uint64_t total = 0;
  for (const FixtureFile& f : files) {
    // The format's own size rule picks the form, so the record needs no flag to tell how its data
    // is stored.
    const std::vector<std::uint8_t> stored =
        payload::IsStoredCompressed(static_cast<std::uint32_t>(f.data.size())) ? Deflate(f.data) : f.data;
    payload::FileRecord record;
    record.fileName = f.name;
    record.tag = f.tag;
    record.sourceFolder = f.sourceFolder;
    record.fullSize = static_cast<std::uint32_t>(f.data.size());
    record.storedSize = static_cast<std::uint32_t>(stored.size());
    record.lastWriteTime = f.time;
    const auto bytes = payload::EncodeFileRecord(record);
    file.insert(file.end(), bytes.begin(), bytes.end());
    file.insert(file.end(), stored.begin(), stored.end());
    total += f.data.size();
  }
  trailer.recordCount = static_cast<std::uint32_t>(files.size());
  // Records and stored data count here, the trailer does not, so this must run before the trailer
  // is appended.
  trailer.sessionLength = static_cast<std::uint32_t>(file.size() - trailer.firstRecordOffset);
  // Unlike the session length, the total counts the data before compression. Since -1 means no
  // override, a test can also force a total of 0.
  trailer.totalSize = static_cast<std::uint32_t>(totalOverride >= 0 ? totalOverride : std::int64_t(total));
  const auto bytes = payload::EncodeTrailer(trailer);
  file.insert(file.end(), bytes.begin(), bytes.end());
}

// A stand-in executable image.
inline std::vector<std::uint8_t> StubImage() {
  std::vector<std::uint8_t> image = RandomBytes(4096, 7);
  // The two letters that open a DOS or Windows executable replace the first two random bytes.
  image[0] = 'M';
  image[1] = 'Z';
  return image;
}

}  // namespace kestrun::testing

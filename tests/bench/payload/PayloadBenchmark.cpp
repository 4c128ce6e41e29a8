// Extracting a 100 MiB mixed payload with TPWXExeAppender against the plain
// work underneath it: zlib inflate (or copy) and write of the same files from
// the same projector, in the same run. The ratio of the two is printed last.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/Libshare/PWXExeAppender.h"
#include "src/Libshare/PayloadFormat.h"
#include "tools/projector-build/PayloadWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrun;

// Text-like data with real entropy (random words), so inflating does real work.
std::vector<std::uint8_t> Compressible(std::size_t size, std::uint32_t seed) {
  static const char* kWords[] = {"movie ", "frame ", "projector ", "stage ", "sprite ", "button ", "sound ",
                                 "the ",   "of ",    "window ",    "cursor ", "payload ", "\n",     "= 42; "};
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    const char* word = kWords[generator() % std::size(kWords)];
    for (const char* p = word; *p && bytes.size() < size; ++p) bytes.push_back(std::uint8_t(*p));
  }
  return bytes;
}

std::vector<std::uint8_t> Random(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = std::uint8_t(generator());
  return bytes;
}

struct StoredFile {
  std::string name;
  std::uint64_t dataOffset;
  std::uint32_t storedSize;
  std::uint32_t fullSize;
};

struct Fixture {
  fs::path dir;
  std::string projector;
  std::vector<StoredFile> files;
  std::uint64_t totalBytes = 0;

  Fixture() {
    // In memory when the system offers it: disk write-back would swamp the
    // difference being measured. KESTRUN_BENCH_DIR chooses another place.
    fs::path base = fs::temp_directory_path();
    if (const char* chosen = std::getenv("KESTRUN_BENCH_DIR")) base = chosen;
    else if (fs::is_directory("/dev/shm")) base = "/dev/shm";
    dir = base / ("kestrun-bench-payload-" + std::to_string(std::random_device()()));
    fs::create_directories(dir / "extract");
    fs::create_directories(dir / "plain");
    std::vector<builder::PayloadEntry> entries;
    std::uint32_t seed = 1;
    auto add = [&](std::size_t size, bool random) {
      builder::PayloadEntry e;
      e.fileName = "file" + std::to_string(entries.size()) + (random ? ".bin" : ".txt");
      e.data = random ? Random(size, seed++) : Compressible(size, seed++);
      totalBytes += size;
      entries.push_back(std::move(e));
    };
    for (std::size_t i = 1; i <= 40; ++i) add(i * 5, i % 2);                 // a few bytes, raw and zlib
    for (std::size_t i = 0; i < 30; ++i) add(1024 + i * 2000, i % 3 == 0);  // 1 KiB .. 60 KiB
    for (std::size_t i = 0; i < 8; ++i) add((256 << 10) * (i + 1), i % 2);  // 256 KiB .. 2 MiB
    add(10 << 20, false);
    add(12 << 20, true);
    add(20 << 20, false);
    add(25 << 20, true);
    const std::uint64_t target = 100ull << 20;
    add(static_cast<std::size_t>(target - totalBytes), false);  // brings the total to 100 MiB

    std::vector<std::uint8_t> image = Random(64 << 10, 99);
    const auto session = builder::EncodeSession(entries, builder::SessionOptions{}, image.size());
    projector = (dir / "projector.exe").string();
    std::FILE* out = std::fopen(projector.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + projector);
    std::fwrite(image.data(), 1, image.size(), out);
    std::fwrite(session.data(), 1, session.size(), out);
    std::fclose(out);

    // Where each file's stored data sits, for the plain baseline.
    std::uint64_t at = image.size();
    for (const auto& e : entries) {
      const auto record = payload::DecodeFileRecord(std::span<const std::uint8_t, payload::kFileRecordSize>(
          session.data() + (at - image.size()), payload::kFileRecordSize));
      files.push_back({e.fileName, at + payload::kFileRecordSize, record->storedSize, record->fullSize});
      at += payload::kFileRecordSize + record->storedSize;
    }
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_ExtractWithAppender(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    TPWXExeAppender reader;
    reader.UseCurrentExeOnExtract = false;
    reader.ExeFile = f.projector;
    reader.ExtractPath = (f.dir / "extract").string();
    reader.Extract("VuzIrada");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * f.totalBytes));
}

// The same bytes with nothing but zlib and stdio: seek, inflate in 64 KiB
// steps (or copy), write.
void BM_PlainInflateAndWrite(benchmark::State& state) {
  Fixture& f = TheFixture();
  std::vector<std::uint8_t> input(65536), output(65536);
  for (auto _ : state) {
    std::FILE* in = std::fopen(f.projector.c_str(), "rb");
    for (const StoredFile& file : f.files) {
      std::FILE* out = std::fopen((f.dir / "plain" / file.name).string().c_str(), "wb");
      std::setvbuf(out, nullptr, _IONBF, 0);
      fseeko(in, static_cast<off_t>(file.dataOffset), SEEK_SET);
      if (!payload::IsStoredCompressed(file.fullSize)) {
        const std::size_t got = std::fread(input.data(), 1, file.fullSize, in);
        std::fwrite(input.data(), 1, got, out);
      } else {
        z_stream z{};
        inflateInit(&z);
        std::uint32_t left = file.storedSize;
        int rc = Z_OK;
        while (rc != Z_STREAM_END && left > 0) {
          const std::size_t got = std::fread(input.data(), 1, std::min<std::size_t>(input.size(), left), in);
          left -= static_cast<std::uint32_t>(got);
          z.next_in = input.data();
          z.avail_in = static_cast<uInt>(got);
          do {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(output.size());
            rc = inflate(&z, Z_NO_FLUSH);
            std::fwrite(output.data(), 1, output.size() - z.avail_out, out);
          } while (z.avail_in > 0 && rc == Z_OK);
        }
        inflateEnd(&z);
      }
      std::fclose(out);
    }
    std::fclose(in);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * f.totalBytes));
}

// Remembers each repetition's real and CPU time per iteration, to print the
// ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      real[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
      cpu[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> real, cpu;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

BENCHMARK(BM_PlainInflateAndWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(7);
BENCHMARK(BM_ExtractWithAppender)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(7);

int main(int argc, char** argv) {
  // Repetitions of the two interleave, so both see the same machine state.
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave.data());
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  TheFixture();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string plain = "BM_PlainInflateAndWrite", appender = "BM_ExtractWithAppender";
  if (Median(reporter.real[plain]) > 0 && Median(reporter.real[appender]) > 0) {
    std::cout << "extract / plain inflate-and-write, medians: real time "
              << Median(reporter.real[appender]) / Median(reporter.real[plain]) << ", CPU time "
              << Median(reporter.cpu[appender]) / Median(reporter.cpu[plain]) << " (goal <= 1.10)\n";
  }
  benchmark::Shutdown();
  return 0;
}

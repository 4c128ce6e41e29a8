// TPWXExeAppender against projector files built in code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "PayloadFixtures.h"
#include "src/Libshare/PWXExeAppender.h"
#include "src/Libshare/PayloadFiles.h"

namespace kestrun {
namespace {

using testing::AppendSession;
using testing::FixtureFile;
using testing::RandomBytes;
using testing::ReadFile;
using testing::StubImage;
using testing::TempDir;
using testing::TextBytes;
using testing::WriteFile;
namespace fs = std::filesystem;

// Writes a projector with the given sessions and returns an extractor reading it.
class AppenderTest : public ::testing::Test {
 protected:
  // Keeps the path in path_ for Configure and for the expected messages, so it has to run before
  // either uses it. A second call in one test overwrites the same file.
  std::string WriteProjector(const std::vector<std::uint8_t>& bytes) {
    path_ = dir_ / "projector.exe";
    WriteFile(path_, bytes);
    return path_;
  }
  // Shortcut for an undamaged file with a single session. Tests that need several sessions or
  // altered bytes build the vector themselves and call WriteProjector.
  std::string MakeProjector(const std::vector<FixtureFile>& files, const std::string& session = "VuzIrada") {
    auto bytes = StubImage();
    AppendSession(bytes, session, files);
    return WriteProjector(bytes);
  }
  // Copies path_ as it is now, so call it after the projector is written. UseCurrentExeOnExtract
  // is true by default and would make the reader ignore ExeFile and open the running test program
  // instead.
  void Configure(TPWXExeAppender& reader) {
    reader.UseCurrentExeOnExtract = false;
    reader.ExeFile = path_;
    reader.ExtractPath = out_;
  }
  // Joins with a backslash, as the extractor does, so that the result can stand in its messages.
  // It has to pass through NativePath before std::filesystem sees it.
  std::string OutPath(const std::string& name) const { return out_ + "\\" + name; }
  bool OutExists(const std::string& name) const { return fs::exists(NativePath(OutPath(name))); }
  std::vector<std::uint8_t> OutBytes(const std::string& name) const { return ReadFile(NativePath(OutPath(name))); }

  TempDir dir_;
  std::string path_;
  // The initializer reads dir_, so dir_ must stay declared above this member: members are
  // initialized in the order of declaration. The folder is created here because the extractor
  // fails on a destination folder that does not exist.
  std::string out_ = [this] {
    fs::create_directories(dir_.Path() / "out");
    return (dir_.Path() / "out").string();
  }();
};

// Turns an expected failure into a text that can be compared. Only EPWXError is caught, so an
// exception of another type still fails the test, and a call that does not throw gives a text that
// matches none of the expected messages.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EPWXError& e) {
    return e.what();
  }
  return "(no error)";
}

// --- finding the session -------------------------------------------------------

struct SearchCase {
  const char* what;
  // Bytes put behind the trailer, as a signature block would be.
  std::size_t trailingBytes;
  bool advanced;
  // The tail must be shorter than this number for the tolerant search to succeed: with 16384, a
  // tail of 16383 bytes is found and one of 16384 is not.
  int maxSearchBytes;
  bool found;
};

class TrailerSearch : public AppenderTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(TrailerSearch, ToleratesTrailingBytesOnlyWithinTheSearchWindow) {
  const SearchCase& c = GetParam();
  // The order of the bytes matters: image, session, then the tail, so that the session's trailer
  // is no longer the last thing in the file when the tail is not empty.
  auto bytes = StubImage();
  AppendSession(bytes, "VuzIrada", {{"a.txt", "", TextBytes(50)}});
  const auto tail = RandomBytes(c.trailingBytes, 3);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  WriteProjector(bytes);
  TPWXExeAppender reader;
  Configure(reader);
  reader.AdvancedSessionSearch = c.advanced;
  reader.MaxSearchBytes = c.maxSearchBytes;
  if (c.found) {
    EXPECT_NO_THROW(reader.Extract("VuzIrada")) << c.what;
    EXPECT_EQ(OutBytes("a.txt"), TextBytes(50));
  } else {
    // The message names the file as it was given in ExeFile, which is why it is compared with
    // path_.
    EXPECT_EQ(MessageOf([&] { reader.Extract("VuzIrada"); }), "Session not found on extract from " + path_) << c.what;
  }
}

// The strict search accepts a trailer only at the very end of the file, so 100 extra bytes defeat
// it. The last two cases use the same tail and differ only in the window, which shows that the
// limit comes from MaxSearchBytes and is not fixed.
INSTANTIATE_TEST_SUITE_P(
    Payload, TrailerSearch,
    ::testing::Values(SearchCase{"trailer last, tolerant", 0, true, 16384, true},
                      SearchCase{"trailer last, strict", 0, false, 16384, true},
                      SearchCase{"signature block, tolerant", 100, true, 16384, true},
                      SearchCase{"signature block, strict", 100, false, 16384, false},
                      SearchCase{"largest tolerated tail", 16383, true, 16384, true},
                      SearchCase{"tail as long as the window", 16384, true, 16384, false},
                      SearchCase{"wider window", 16384, true, 20000, true}));

// The search starts at the last trailer and steps back from session to session until the name
// matches. Only the matching session is extracted, so first.txt must not appear during the first
// call.
TEST_F(AppenderTest, SessionChainIsFollowedBackwards) {
  auto bytes = StubImage();
  AppendSession(bytes, "First", {{"first.txt", "", TextBytes(10)}});
  AppendSession(bytes, "VuzIrada", {{"second.txt", "", TextBytes(20)}});
  WriteProjector(bytes);

  TPWXExeAppender reader;
  Configure(reader);
  reader.Extract("VuzIrada");
  EXPECT_TRUE(OutExists("second.txt"));
  EXPECT_FALSE(OutExists("first.txt"));

  // The same reader is used again: a finished Extract leaves nothing behind that hinders the next
  // search.
  reader.Extract("First");
  EXPECT_EQ(OutBytes("first.txt"), TextBytes(10));

  // Names compare case-sensitively; an unknown name runs off the chain's start.
  for (const char* name : {"vuzirada", "Third"})
    EXPECT_EQ(MessageOf([&] { reader.Extract(name); }), "Session not found on extract from " + path_) << name;
}

TEST_F(AppenderTest, SessionNameOf64CharactersIsRefusedBeforeReading) {
  TPWXExeAppender reader;
  reader.UseCurrentExeOnExtract = false;
  // The file is missing on purpose. If the length were checked only after opening, the first call
  // would fail with a file error instead of the length message.
  reader.ExeFile = dir_ / "does-not-exist.exe";
  EXPECT_EQ(MessageOf([&] { reader.Extract(std::string(64, 's')); }), "Session name too long");
  // 63 characters get as far as opening the file.
  EXPECT_THROW(reader.Extract(std::string(63, 's')), EPWXFileError);
}

// A session's first record begins where the trailer before it ends. A trailer whose offset is its
// own end, here 4096 + 220 = 4316, would therefore be its own predecessor, and the search must
// stop there instead of going round for ever.
TEST_F(AppenderTest, TrailerPointingForwardEndsTheSearch) {
  auto bytes = StubImage();
  payload::SessionTrailer loop;
  loop.firstRecordOffset = static_cast<std::uint32_t>(bytes.size() + 220);  // at its own end
  loop.sessionName = "Other";
  const auto trailer = payload::EncodeTrailer(loop);
  bytes.insert(bytes.end(), trailer.begin(), trailer.end());
  WriteProjector(bytes);
  TPWXExeAppender reader;
  Configure(reader);
  EXPECT_EQ(MessageOf([&] { reader.Extract("VuzIrada"); }), "Session not found on extract from " + path_);
}

// Two bytes cannot hold a trailer of 220, and this must end as an ordinary failed search, not as a
// read error.
TEST_F(AppenderTest, FileShorterThanATrailerIsNotFound) {
  WriteProjector({'M', 'Z'});
  TPWXExeAppender reader;
  Configure(reader);
  EXPECT_EQ(MessageOf([&] { reader.Extract("VuzIrada"); }), "Session not found on extract from " + path_);
}

// Stands in for the system: it reports whatever path is put in module and only notes the file
// times, so files written through it keep the time at which they were written.
class FakePlatform : public PWXPlatform {
 public:
  std::string ModuleFileName() override { return module; }
  void SetLastWriteTime(std::FILE*, std::uint64_t fileTime) override { times.push_back(fileTime); }
  std::string module;
  std::vector<std::uint64_t> times;
};

// Uses the real platform. The check depends on the test program's file name containing
// test_payload, so renaming the program breaks it.
TEST(PWXPlatform, ModuleFileNameIsThisTestProgram) {
  const std::string path = DefaultPWXPlatform().ModuleFileName();
  EXPECT_THAT(path, ::testing::HasSubstr("test_payload"));
  EXPECT_TRUE(fs::is_regular_file(NativePath(path))) << path;
}

TEST_F(AppenderTest, ReadsTheRunningModuleThroughThePlatform) {
  // The fourth value is the file time. A record with time 0 has none, and the platform must then
  // not be called, so only 1234 is noted although both files are written.
  MakeProjector({{"a.txt", "", TextBytes(5), 1234}, {"b.txt", "", TextBytes(6), 0}});
  FakePlatform platform;
  platform.module = path_;
  // The reader keeps using the platform during Extract, so the fake has to outlive it; it is
  // declared first for that reason.
  TPWXExeAppender reader(&platform);
  reader.ExtractPath = out_;
  reader.ExeFile = "ignored while UseCurrentExeOnExtract is true";
  reader.Extract("VuzIrada");
  EXPECT_EQ(OutBytes("a.txt"), TextBytes(5));
  // Only known times are set.
  EXPECT_THAT(platform.times, ::testing::ElementsAre(1234u));
}

// --- copying the data ---------------------------------------------------------

struct SizeCase {
  // The sizes lie on both sides of two limits: 108 and 109 bytes for raw or zlib storage, 65536
  // and 65537 bytes for one or two chunks.
  std::size_t size;
  bool random;
  // For 300000 bytes this is 1 + 5 = 6, because four chunks of 65536 cover only 262144 bytes. An
  // empty file has the first event alone.
  std::size_t fileProgressEvents;  // once before the copy, once per chunk
};

class CopySizes : public AppenderTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(CopySizes, ExtractsIdenticalBytesInChunks) {
  const SizeCase& c = GetParam();
  const auto data = c.random ? RandomBytes(c.size, 11) : TextBytes(c.size);
  auto bytes = StubImage();
  // The second file makes a wrong position visible: if the reader stopped too early or too late in
  // file.bin, the next record would not be found where it is expected.
  AppendSession(bytes, "VuzIrada", {{"file.bin", "", data}, {"after.txt", "", TextBytes(30)}});
  WriteProjector(bytes);

  TPWXExeAppender reader;
  Configure(reader);
  std::vector<int> filePercentages;
  reader.OnProgressFile = [&](TPWXExeAppender& sender, const std::string& name, int percentage, bool&) {
    if (name == "file.bin") filePercentages.push_back(percentage);
  };
  reader.Extract("VuzIrada");
  EXPECT_EQ(OutBytes("file.bin"), data);
  EXPECT_EQ(OutBytes("after.txt"), TextBytes(30));  // the container continued at the right place
  EXPECT_EQ(filePercentages.size(), c.fileProgressEvents);
  // An empty file is left out because its single event comes before any copying, and a total of
  // zero gives -1 and not 100.
  if (c.size > 0) {
    EXPECT_EQ(filePercentages.back(), 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Payload, CopySizes,
                         ::testing::Values(SizeCase{0, false, 1}, SizeCase{1, false, 2}, SizeCase{108, true, 2},
                                           SizeCase{109, true, 2}, SizeCase{65536, false, 2},
                                           SizeCase{65537, true, 3}, SizeCase{300000, false, 6}));

TEST_F(AppenderTest, StoredFormFollowsTheSizeRule) {
  // 108 bytes are stored raw (stored size = full size), 109 bytes as zlib.
  auto bytes = StubImage();
  AppendSession(bytes, "VuzIrada", {{"raw.bin", "", TextBytes(108)}, {"packed.bin", "", TextBytes(109)}});
  WriteProjector(bytes);
  // The image takes 4096 bytes, so the session's first record starts at that offset.
  const auto first = payload::DecodeFileRecord(
      std::span<const std::uint8_t, payload::kFileRecordSize>(bytes.data() + 4096, payload::kFileRecordSize));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->storedSize, 108u);
  TPWXExeAppender reader;
  Configure(reader);
  reader.Extract("VuzIrada");
  EXPECT_EQ(OutBytes("raw.bin"), TextBytes(108));
  EXPECT_EQ(OutBytes("packed.bin"), TextBytes(109));
}

// The inflater reads over the container, not over the stored size alone: a
// record that understates its stored size still inflates completely.
TEST_F(AppenderTest, InflaterReadsPastAnUnderstatedStoredSize) {
  auto bytes = StubImage();
  AppendSession(bytes, "VuzIrada", {{"packed.bin", "", RandomBytes(100000, 21)}});
  // Patches the encoded record in place. The stored size is a little-endian 32-bit number at
  // offset 776, set here to 10.
  std::uint8_t* record = bytes.data() + 4096;
  record[776] = 10;
  record[777] = record[778] = record[779] = 0;
  // The checksum covers the 788 bytes before it and is stored little-endian. Without this step the
  // record would be refused as damaged and the inflater would never run.
  const std::uint32_t sum = payload::Checksum(std::span<const std::uint8_t>(record, 788));
  for (int i = 0; i < 4; ++i) record[788 + i] = std::uint8_t(sum >> (8 * i));
  WriteProjector(bytes);
  TPWXExeAppender reader;
  Configure(reader);
  reader.Extract("VuzIrada");
  EXPECT_EQ(OutBytes("packed.bin"), RandomBytes(100000, 21));
}

TEST_F(AppenderTest, SessionWithTotalZeroExtractsNothing) {
  auto bytes = StubImage();
  // The record and its data are present and valid; only the total in the session says there is
  // nothing to do. The reader has to believe the total and not look for a record.
  AppendSession(bytes, "VuzIrada", {{"a.txt", "", TextBytes(40)}}, /*totalOverride=*/0);
  WriteProjector(bytes);
  TPWXExeAppender reader;
  Configure(reader);
  int events = 0;
  reader.OnExtractFile = [&](TPWXExeAppender&, std::string&, std::string&, bool&) { ++events; };
  reader.Extract("VuzIrada");
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(OutExists("a.txt"));
}

TEST_F(AppenderTest, IgnoredCompressedFileSkipsItsStoredBytes) {
  // The skipped file is stored compressed, so the reader must move on by the stored size. Moving
  // on by 200000 would miss the record of keep.bin.
  MakeProjector({{"skip.bin", "", TextBytes(200000)}, {"keep.bin", "", RandomBytes(5000, 5)}});
  TPWXExeAppender reader;
  Configure(reader);
  reader.OnExtractFile = [](TPWXExeAppender&, std::string& name, std::string&, bool& ignore) {
    ignore = name == "skip.bin";
  };
  reader.Extract("VuzIrada");
  EXPECT_FALSE(OutExists("skip.bin"));
  EXPECT_EQ(OutBytes("keep.bin"), RandomBytes(5000, 5));
}

TEST_F(AppenderTest, TargetStreamReceivesBytesAtItsPosition) {
  MakeProjector({{"one.bin", "tag1", TextBytes(150000), 555}, {"two.bin", "", TextBytes(10)}});
  TPWXExeAppender reader;
  Configure(reader);
  // The stream belongs to the test; the reader only borrows the pointer set in the handler.
  // Writing starts at position 2, so 'a' and 'b' stay, 'c' and 'd' are overwritten and the stream
  // grows to 2 + 150000 bytes.
  TMemoryStream stream(std::vector<std::uint8_t>{'a', 'b', 'c', 'd'});
  stream.SetPosition(2);
  std::vector<TStream*> seenBefore;
  reader.OnExtractFile = [&](TPWXExeAppender& sender, std::string& name, std::string&, bool&) {
    // Noted before the handler changes it, so this shows what the reader itself left in
    // TargetStream ahead of each file.
    seenBefore.push_back(sender.TargetStream);
    if (name == "one.bin") sender.TargetStream = &stream;
  };
  reader.Extract("VuzIrada");
  std::vector<std::uint8_t> expected = {'a', 'b'};
  const auto text = TextBytes(150000);
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(stream.Bytes(), expected);
  EXPECT_EQ(stream.Position(), expected.size());
  EXPECT_FALSE(OutExists("one.bin"));
  // The stream is cleared before every file, so the second goes to a file.
  EXPECT_THAT(seenBefore, ::testing::ElementsAre(nullptr, nullptr));
  EXPECT_TRUE(OutExists("two.bin"));
}

TEST_F(AppenderTest, HandlerRoutesRenamesAndSeesRecordState) {
  fs::create_directories(dir_.Path() / "elsewhere");
  const std::string elsewhere = (dir_.Path() / "elsewhere").string();
  MakeProjector({{"orig.txt", "The Audio File", TextBytes(120), 42, "C:\\src\\"}});
  TPWXExeAppender reader;
  Configure(reader);
  std::string tag, folder, directoryGiven;
  std::uint32_t size = 0;
  // The name and directory are passed by reference, and what the handler leaves in them decides
  // where the file goes. The tag is copied before it is overwritten, because the handler and the
  // reader share CurrentTag.
  reader.OnExtractFile = [&](TPWXExeAppender& sender, std::string& name, std::string& directory, bool&) {
    tag = sender.CurrentTag;
    folder = sender.CurrentSourceFolder();
    size = sender.CurrentFileSize();
    directoryGiven = directory;
    name = "renamed.txt";
    directory = elsewhere;  // no trailing backslash: the extractor adds one
    sender.CurrentTag = ".";
  };
  reader.Extract("VuzIrada");
  EXPECT_EQ(tag, "The Audio File");
  EXPECT_EQ(folder, "C:\\src\\");
  EXPECT_EQ(size, 120u);
  EXPECT_EQ(directoryGiven, out_);  // ExtractPath wins over the source folder
  // The handler's changes are still there after Extract has returned; the record's own name and
  // tag are not put back.
  EXPECT_EQ(reader.CurrentFileName, "renamed.txt");
  EXPECT_EQ(reader.CurrentTag, ".");
  EXPECT_EQ(ReadFile(NativePath(elsewhere + "\\renamed.txt")), TextBytes(120));
}

TEST_F(AppenderTest, WithoutExtractPathTheRecordsSourceFolderIsTheDestination) {
  const std::string folder = (dir_.Path() / "src").string() + "\\";
  // The extractor does not create destination folders, so this one must exist before the
  // extraction.
  fs::create_directories(dir_.Path() / "src");
  MakeProjector({{"a.txt", "", TextBytes(7), 0, folder}});
  TPWXExeAppender reader;
  Configure(reader);
  // An empty ExtractPath is what selects the folder kept in the record.
  reader.ExtractPath.clear();
  reader.Extract("VuzIrada");
  EXPECT_EQ(ReadFile(NativePath(folder + "a.txt")), TextBytes(7));
}

TEST_F(AppenderTest, SetsTheRecordsLastWriteTime) {
  // 2001-02-03T04:05:06Z
  const std::uint64_t time = payload::FileTimeFromUnix(981173106, 0);
  MakeProjector({{"timed.txt", "", TextBytes(300), time}});
  TPWXExeAppender reader;
  Configure(reader);
  reader.Extract("VuzIrada");
  const auto written = fs::last_write_time(NativePath(OutPath("timed.txt")));
  // The file clock may count from another epoch, so the time is converted to the system clock
  // first. It is compared in whole seconds, which keeps finer parts of the stored time out of the
  // result.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch());
  EXPECT_EQ(seconds.count(), 981173106);
}

// --- events ---------------------------------------------------------------------

TEST_F(AppenderTest, EventsComeInOrderWithMulDivPercentages) {
  MakeProjector({{"a.bin", "", TextBytes(100)}, {"b.bin", "", TextBytes(300)}});
  TPWXExeAppender reader;
  Configure(reader);
  std::vector<std::string> log;
  reader.OnProgress = [&](TPWXExeAppender&, const std::string& name, int p, bool&) {
    log.push_back("session " + name + " " + std::to_string(p));
  };
  reader.OnProgressFile = [&](TPWXExeAppender&, const std::string& name, int p, bool&) {
    log.push_back("file " + name + " " + std::to_string(p));
  };
  reader.OnExtractFile = [&](TPWXExeAppender&, std::string& name, std::string&, bool& ignore) {
    log.push_back("extract " + name);
    // An ignored file has no file events but still counts towards the session: 100 of 400 bytes
    // give 25 percent after a.bin, and the same 25 is reported again before b.bin.
    ignore = name == "a.bin";
  };
  reader.Extract("VuzIrada");
  EXPECT_THAT(log, ::testing::ElementsAre("session a.bin 0", "extract a.bin", "session a.bin 25", "session b.bin 25",
                                          "extract b.bin", "file b.bin 0", "file b.bin 100", "session b.bin 100"));
}

TEST(PercentageOf, RoundsLikeMulDiv) {
  struct Case {
    std::uint64_t done, total;
    int expected;
  };
  // A total of zero gives -1, and halves round up: 1 of 200 is 0.5 and gives 1, while 1 of 201 is
  // just below and gives 0. The last case checks that the multiplication by 100 does not overflow
  // 32 bits.
  for (const Case& c : {Case{0, 0, -1}, Case{5, 0, -1}, Case{0, 7, 0}, Case{1, 3, 33}, Case{2, 3, 67},
                        Case{1, 200, 1}, Case{1, 201, 0}, Case{0xFFFFFFFFull, 0xFFFFFFFFull, 100}})
    EXPECT_EQ(PercentageOf(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

// The events at which a handler asks to stop, in the order in which they occur for the first file.
enum class AbortAt { SessionBeforeFile, FileStart, FirstChunk, SessionAfterFile };
struct AbortCase {
  const char* what;
  AbortAt at;
  // True only when the first file was complete before the abort; a file stopped halfway is
  // removed.
  bool fileKept;
};

class Abort : public AppenderTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(Abort, StopsQuietlyAndDeletesAPartialFile) {
  const AbortCase& c = GetParam();
  // 200000 bytes need several chunks, so a stop after the first one really leaves a partial file
  // to delete.
  MakeProjector({{"big.bin", "", RandomBytes(200000, 9)}, {"next.bin", "", TextBytes(10)}});
  TPWXExeAppender reader;
  Configure(reader);
  int sessionEvents = 0, fileEvents = 0;
  reader.OnProgress = [&](TPWXExeAppender&, const std::string&, int, bool& abort) {
    ++sessionEvents;
    // The first session event comes before big.bin and the second after it. The flag is assigned
    // at each event, so it is true only at the chosen one.
    abort = (c.at == AbortAt::SessionBeforeFile && sessionEvents == 1) ||
            (c.at == AbortAt::SessionAfterFile && sessionEvents == 2);
  };
  reader.OnProgressFile = [&](TPWXExeAppender&, const std::string&, int, bool& abort) {
    ++fileEvents;
    // The first file event comes before any byte is copied, the second after the first chunk.
    abort = (c.at == AbortAt::FileStart && fileEvents == 1) || (c.at == AbortAt::FirstChunk && fileEvents == 2);
  };
  // An abort is not an error: Extract simply returns, and next.bin is never reached.
  EXPECT_NO_THROW(reader.Extract("VuzIrada"));
  EXPECT_EQ(OutExists("big.bin"), c.fileKept) << c.what;
  EXPECT_FALSE(OutExists("next.bin")) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Payload, Abort,
                         ::testing::Values(AbortCase{"before the file", AbortAt::SessionBeforeFile, false},
                                           AbortCase{"before the first byte", AbortAt::FileStart, false},
                                           AbortCase{"after the first chunk", AbortAt::FirstChunk, false},
                                           AbortCase{"after the file", AbortAt::SessionAfterFile, true}));

// --- damaged files ------------------------------------------------------------------

// (Raw data cannot run short while a valid trailer ends the file: raw files
// are at most 108 bytes and the trailer behind them has 220.)
enum class Damage { RecordChecksum, TruncatedCompressed, CorruptZlib, ZlibEndsEarly, ZlibCheckValue, ZlibLonger };
struct DamageCase {
  const char* what;
  Damage damage;
};

class Damaged : public AppenderTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damaged, FailsWithItsMessageKeepingEarlierFilesAndNoPartialOne) {
  const DamageCase& c = GetParam();
  auto bytes = StubImage();
  const bool compressed = c.damage != Damage::RecordChecksum;
  // The zlib cases need a victim above 108 bytes, since smaller files are stored raw. Random bytes
  // hardly shrink, which leaves a long stored area for the replacement streams below.
  const auto victim = compressed ? RandomBytes(150000, 4) : TextBytes(100);
  AppendSession(bytes, "VuzIrada", {{"first.txt", "", TextBytes(20)}, {"victim.bin", "", victim}});
  // The first file is stored raw, so the victim's record starts at 4096 + 796 + 20 = 4912 and its
  // data at 5708.
  const std::size_t secondRecord = 4096 + 796 + 20;
  // Decoded before the damage is done, because the cases below need the true stored size.
  auto record = payload::DecodeFileRecord(
      std::span<const std::uint8_t, payload::kFileRecordSize>(bytes.data() + secondRecord, payload::kFileRecordSize));
  ASSERT_TRUE(record);
  const std::size_t dataStart = secondRecord + 796;
  switch (c.damage) {
    // One flipped bit inside the part covered by the checksum is enough to have the record
    // refused.
    case Damage::RecordChecksum: bytes[secondRecord + 100] ^= 1; break;
    // The low four bits of the first byte name the compression method; zlib uses 8 and this has 2.
    case Damage::CorruptZlib: bytes[dataStart] = 0x12; break;  // not a zlib header
    case Damage::ZlibEndsEarly: {
      // A complete zlib stream of fewer bytes than the record promises.
      const auto shortStream = testing::Deflate(TextBytes(1000));
      // Only the front of the victim's data is overwritten and the file keeps its length, so the
      // records and the trailer stay where they were.
      std::copy(shortStream.begin(), shortStream.end(), bytes.begin() + dataStart);
      break;
    }
    case Damage::ZlibCheckValue:
      // The stream's last byte is its Adler-32 check: the data decode to the
      // right length but are not what was stored.
      bytes[dataStart + record->storedSize - 1] ^= 0x40;
      break;
    case Damage::ZlibLonger: {
      // A complete zlib stream of more bytes than the record promises.
      const auto longStream = testing::Deflate(TextBytes(400000));
      // The copy does not enlarge the vector, so the new stream must be shorter than the victim's
      // stored data, or it would run over the trailer. The text compresses well enough for that.
      std::copy(longStream.begin(), longStream.end(), bytes.begin() + dataStart);
      break;
    }
    case Damage::TruncatedCompressed: {
      // Cut the data short; keep a valid trailer at the end so the session is found.
      std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + dataStart + record->storedSize / 2);
      // The 220 bytes are the original trailer. Its offset is still right, because the first
      // record has not moved. The inflater runs on into these bytes, but they are far too few to
      // replace the missing half.
      cut.insert(cut.end(), bytes.end() - 220, bytes.end());
      bytes = cut;
      break;
    }
  }
  WriteProjector(bytes);
  TPWXExeAppender reader;
  Configure(reader);
  const std::string message = MessageOf([&] { reader.Extract("VuzIrada"); });
  // A bad record is reported with the container's path and a bad stream as a decompression error.
  // Data that end too early, whether by a short stream or by a cut file, name the destination
  // file.
  if (c.damage == Damage::RecordChecksum) {
    EXPECT_EQ(message, "File prefix format error on extract from " + path_);
  } else if (c.damage == Damage::CorruptZlib || c.damage == Damage::ZlibCheckValue ||
             c.damage == Damage::ZlibLonger) {
    EXPECT_THAT(message, ::testing::StartsWith("Decompression error"));
  } else {
    EXPECT_EQ(message, "Extract error on " + out_ + "\\victim.bin");
  }
  // Files finished before the damage stay on disk, while the victim must leave nothing behind, not
  // even when most of it had been written.
  EXPECT_EQ(OutBytes("first.txt"), TextBytes(20)) << c.what;
  EXPECT_FALSE(OutExists("victim.bin")) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Payload, Damaged,
                         ::testing::Values(DamageCase{"record checksum", Damage::RecordChecksum},
                                           DamageCase{"zlib data cut short", Damage::TruncatedCompressed},
                                           DamageCase{"not zlib", Damage::CorruptZlib},
                                           DamageCase{"zlib stream too short", Damage::ZlibEndsEarly},
                                           DamageCase{"zlib check value wrong", Damage::ZlibCheckValue},
                                           DamageCase{"zlib stream too long", Damage::ZlibLonger}));

TEST_F(AppenderTest, UncreatableDestinationEndsWithThePlatformError) {
  MakeProjector({{"first.txt", "", TextBytes(20)}, {"second.txt", "", TextBytes(20)}});
  TPWXExeAppender reader;
  Configure(reader);
  reader.OnExtractFile = [&](TPWXExeAppender&, std::string& name, std::string& directory, bool&) {
    // The parent folder is missing too, so the file cannot be created. No OnFileNotCreated handler
    // is set, and the failure therefore ends the extraction.
    if (name == "second.txt") directory = (dir_.Path() / "missing" / "folder").string();
  };
  EXPECT_THROW(reader.Extract("VuzIrada"), EPWXFileError);
  EXPECT_TRUE(OutExists("first.txt"));
}

TEST_F(AppenderTest, ARawFileWhoseStoredSizeIsNotItsSizeIsADamagedRecord) {
  auto bytes = StubImage();
  AppendSession(bytes, "VuzIrada", {{"first.txt", "", TextBytes(20)}, {"second.txt", "", TextBytes(50)}});
  const std::size_t secondRecord = 4096 + 796 + 20;
  auto record = payload::DecodeFileRecord(
      std::span<const std::uint8_t, payload::kFileRecordSize>(bytes.data() + secondRecord, payload::kFileRecordSize));
  ASSERT_TRUE(record);
  // The new checksum is right, so the refusal can come only from the rule that a raw file's stored
  // size, here 50, must equal its full size, here 60.
  record->fullSize = 60;  // ten bytes more than are stored, with a right checksum
  const auto damaged = payload::EncodeFileRecord(*record);
  std::copy(damaged.begin(), damaged.end(), bytes.begin() + secondRecord);
  WriteProjector(bytes);
  TPWXExeAppender reader;
  Configure(reader);
  EXPECT_EQ(MessageOf([&] { reader.Extract("VuzIrada"); }), "File prefix format error on extract from " + path_);
  EXPECT_FALSE(OutExists("second.txt"));
}

TEST_F(AppenderTest, AnUncreatableFileIsSkippedWhenTheOwnerSaysSo) {
  // The middle file has 300 bytes and is therefore stored compressed, which makes the reader pass
  // over a stored size that differs from the full size.
  MakeProjector({{"first.txt", "", TextBytes(20)}, {"second.txt", "", TextBytes(300)}, {"third.txt", "", TextBytes(20)}});
  TPWXExeAppender reader;
  Configure(reader);
  reader.OnExtractFile = [&](TPWXExeAppender&, std::string& name, std::string& directory, bool&) {
    if (name == "second.txt") directory = (dir_.Path() / "missing" / "folder").string();
  };
  std::vector<std::string> skipped;
  reader.OnFileNotCreated = [&](TPWXExeAppender&, const std::string& path, const std::string& reason, bool& skip) {
    skipped.push_back(path);
    EXPECT_FALSE(reason.empty());
    // Setting this lets the extraction go on with the next file instead of ending with
    // EPWXFileError.
    skip = true;
  };
  reader.Extract("VuzIrada");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_THAT(skipped[0], ::testing::EndsWith("second.txt"));
  EXPECT_TRUE(OutExists("first.txt"));
  EXPECT_EQ(OutBytes("third.txt"), TextBytes(20)) << "the compressed file's data are passed over whole";
  // 20 + 300 + 20: the skipped file counts with its full size, so the session's progress still
  // reaches its total.
  EXPECT_EQ(reader.SessionBytesDone(), 340u);
}

TEST(PWXProperties, LongTextsAreRefusedAndLeaveTheValue) {
  TPWXExeAppender reader;
  // 63 characters are accepted and 64 are refused, the same limit as for session names. Keys of 24
  // and user names of 36 characters are refused as well.
  reader.SetCreator(std::string(63, 'c'));
  reader.SetKey("key");
  reader.SetUser("user");
  EXPECT_EQ(MessageOf([&] { reader.SetCreator(std::string(64, 'c')); }), "Creator name too long");
  EXPECT_EQ(MessageOf([&] { reader.SetKey(std::string(24, 'k')); }), "Key too long");
  EXPECT_EQ(MessageOf([&] { reader.SetUser(std::string(36, 'u')); }), "User name too long");
  // The length is checked before the value is replaced, so a refused text leaves the earlier one
  // in place.
  EXPECT_EQ(reader.Creator(), std::string(63, 'c'));
  EXPECT_EQ(reader.Key(), "key");
  EXPECT_EQ(reader.User(), "user");
  // The published defaults.
  EXPECT_TRUE(reader.UseCurrentExeOnExtract);
  EXPECT_TRUE(reader.AdvancedSessionSearch);
  EXPECT_EQ(reader.MaxSearchBytes, 16384);
}

}  // namespace
}  // namespace kestrun

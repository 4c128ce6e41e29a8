// A payload written in code, extracted by the real reader with the router
// into a real run-time folder, then released: where each kind lands, what
// stays in memory, what is refused, and that nothing is left afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "src/app/PayloadRouter.h"
#include "src/app/RunTimeFolderWin32.h"
#include "tools/projector-build/PayloadWriter.h"

using namespace kestrun;
using namespace kestrun::app;

namespace {

std::string TestTemp(const std::string& name) {
  // The name is appended directly, so the temporary folder has to end in a separator for the test
  // folder to land inside it.
  std::string base = TempFolder() + "kestrun-app-" + name;
  // The result is not checked: a folder left by an earlier run is simply used again.
  CreateDirectoryA(base.c_str(), nullptr);
  return base + "\\";
}

// True for files and folders alike.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file that cannot be opened reads as an empty string, so comparing it with non-empty content
// also proves that the file exists.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

builder::PayloadEntry Entry(const std::string& name, const std::string& tag, const std::string& content) {
  return builder::PayloadEntry{name, "", tag, std::vector<std::uint8_t>(content.begin(), content.end()), 0};
}

// A fake executable: some stub bytes followed by one "VuzIrada" session.
std::string WriteProjector(const std::string& path, const std::vector<builder::PayloadEntry>& files) {
  const std::string stub(4096, 'S');
  // The session is told the stub's size, 4096, which is the offset at which it is written below.
  // The two have to agree.
  const auto session = builder::EncodeSession(files, builder::SessionOptions{}, stub.size());
  // Text mode would expand each line feed byte on Windows, changing the payload and shifting
  // everything after it.
  std::ofstream out(path, std::ios::binary);
  out << stub;
  out.write(reinterpret_cast<const char*>(session.data()), static_cast<std::streamsize>(session.size()));
  // The stream closes on return, so the file is complete before an extractor opens it.
  return path;
}

class Extraction : public ::testing::Test {
 protected:
  // Each call uses a new extractor but the same router, so lists and streams carry over from one
  // pass to the next. The pass is set and the router attached before extraction starts.
  void Run(ExtractionPass pass, const std::string& exe, const std::string& extractPath = {}) {
    TPWXExeAppender extractor;
    extractor.UseCurrentExeOnExtract = false;
    extractor.ExeFile = exe;
    extractor.ExtractPath = extractPath;
    router.Pass = pass;
    router.Attach(extractor);
    extractor.Extract(kPayloadSession);
  }

  // The router is built from these three, so they are declared before it: members are initialised
  // in declaration order.
  PayloadLists lists;
  TMemoryStream settings, movie;
  PayloadRouter router{lists, settings, movie,
                       PayloadRouter::Services{[](const std::string& p) { return CreateFolderPath(p); },
                                               [](const std::string& p) { return CreateDirectoryA(p.c_str(), nullptr) != 0; },
                                               [] { return TempFolder(); },
                                               [](const std::string&) { return true; }}};
};

}  // namespace

TEST_F(Extraction, EveryKindLandsInItsPlaceAndTheReleaseLeavesNothing) {
  const std::string base = TestTemp("kinds");
  const std::string big(200000, 'B');  // compressed and written in several chunks
  const std::string exe = WriteProjector(
      base + "show.exe",
      {Entry("settings.ini", "Ini information", std::string(100, '\1')), Entry("Movie.swf", "Main Flash Movie", "FWS..."),
       Entry("one.dat", "data\\levels", "level one"), Entry("pic.jpg", "images", big), Entry("Notes.TXT", "", "notes"),
       Entry("Tool.marrow.ini", "", "[marrow]"), Entry("tool.exe", "MARROW.tool", "MZ"),
       Entry("table.xml", ":InMemoryFile:", "<t/>"), Entry("frame.bsc", ":FrameScheme:", "scheme"),
       Entry("close.bmp", ":ButtonStream:002", "BM"), Entry("song.mid", "The Audio File", "MThd"),
       Entry("evil.txt", "..", "escaped"), Entry("abs.txt", "C:\\kestrun-abs", "escaped"),
       Entry("..\\up.txt", "", "escaped"), Entry("con", "data", "device")});

  // The first pass gets no extraction path, since the run-time folder does not exist yet. It
  // yields the settings and the name of the main movie.
  Run(ExtractionPass::First, exe);
  EXPECT_EQ(settings.Size(), 100u);
  EXPECT_EQ(lists.MainMovieName, "Movie.swf");

  CreateDirectoryA((base + "temp").c_str(), nullptr);
  Win32RunTimeFolderSystem system;
  const auto folder = CreateRunTimeFolder(base + "temp", system);
  ASSERT_EQ(folder.folder, base + "temp\\Vsk_Rt");
  // The main pass fills the same lists that the first pass used, so this has to come between the
  // two.
  lists.ClearForMainPass();
  Run(ExtractionPass::Main, exe, folder.folder + "\\");

  const std::string root = folder.folder + "\\";
  EXPECT_EQ(Read(root + "data\\levels\\one.dat"), "level one");
  EXPECT_EQ(Read(root + "images\\pic.jpg"), big);
  // The entry was named "Notes.TXT". Windows file names normally ignore case, so this read proves
  // the place and the content but not the spelling on disk.
  EXPECT_EQ(Read(root + "notes.txt"), "notes");
  // "Tool.marrow.ini" with an empty tag becomes marrow.ini inside a folder named after the part
  // before it, while "tool.exe" with the tag "MARROW.tool" stays at the top.
  EXPECT_EQ(Read(root + "tool\\marrow.ini"), "[marrow]");
  EXPECT_EQ(Read(root + "tool.exe"), "MZ");
  EXPECT_EQ(Read(root + "song.mid"), "MThd");
  EXPECT_EQ(lists.AudioFilePath, root + "song.mid");
  // Memory kinds: streams, nothing on disk.
  ASSERT_EQ(lists.InMemoryFiles.size(), 1u);
  // Sizes are those of the contents given above: "<t/>" is 4 bytes, "scheme" 6 and "BM" 2.
  EXPECT_EQ(lists.InMemoryFiles[0].stream->Size(), 4u);
  ASSERT_TRUE(lists.FrameSchemeStream);
  EXPECT_EQ(lists.FrameSchemeStream->Size(), 6u);
  // The tag ":ButtonStream:002" selects index 2, so at least three entries must exist before it is
  // read.
  ASSERT_GE(lists.ButtonPictureStreams.size(), 3u);
  EXPECT_EQ(lists.ButtonPictureStreams[2]->Size(), 2u);
  for (const char* name : {"table.xml", "frame.bsc", "close.bmp", "settings.ini", "movie.swf"})
    EXPECT_FALSE(Exists(root + name)) << name;
  // Refused names: nothing written outside, nothing listed.
  EXPECT_FALSE(Exists(base + "temp\\evil.txt"));
  EXPECT_FALSE(Exists("C:\\kestrun-abs"));
  EXPECT_FALSE(Exists(base + "temp\\up.txt"));
  // The four are the entry with the folder "..", the one with an absolute folder, the name that
  // climbs with "..\\", and "con", which Windows reserves for a device.
  EXPECT_EQ(lists.RefusedNames.size(), 4u);

  Win32CleanupSystem cleanup;
  // Releasing the files comes before removing the folder that held them.
  ReleaseRunTimeFiles(lists.Cleanup, folder.folder, cleanup);
  RemoveRunTimeFolder(folder.folder, base, cleanup);
  EXPECT_FALSE(Exists(folder.folder)) << "the run-time folder is removed at the end";
  // RemoveDirectoryA removes only empty folders, so the order is temp, then the executable, then
  // base.
  RemoveDirectoryA((base + "temp").c_str());
  DeleteFileA(exe.c_str());
  RemoveDirectoryA(base.c_str());
}

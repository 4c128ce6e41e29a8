/*
 * Drives PayloadRouter one file at a time, without a real payload or disk, and checks where each
 * file is sent. The fixture passes in services that only record their calls, so a test can compare
 * the folders asked for, the log lines and the clean-up lists with what it expects. What happens
 * to a file depends on its tag and on the router's current pass, so a test sets the pass first and
 * then calls Route. Later tests cover refused names, the length limit and the agreement of
 * RefusalReason with the main pass.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>
#include <stdexcept>

#include "src/app/PayloadRouter.h"

using namespace kestrun;
using namespace kestrun::app;

namespace {

// What one call of the router left behind: the name and directory as it rewrote them, its verdict,
// and the stream and tag read back from the extractor.
struct RoutedFile {
  std::string fileName;
  std::string directory;
  bool ignore = false;
  TStream* target = nullptr;
  std::string tagAfter;
};

class RouterFixture : public ::testing::Test {
 protected:
  // The services are given by position. The first two callbacks look alike to the compiler, so
  // swapping them would still build but would mix up createdPaths and createdFolders.
  RouterFixture()
      : router(lists, settings, movie,
               PayloadRouter::Services{
                   [this](const std::string& path) {
                     createdPaths.push_back(path);
                     return true;
                   },
                   [this](const std::string& path) {
                     createdFolders.push_back(path);
                     return true;
                   },
                   [] { return std::string("C:\\Temp\\"); },
                   [this](const std::string& path) {
                     offeredLockDown.push_back(path);
                     return acceptLockDown;
                   },
                   [this](const std::string& line) { logLines.push_back(line); }}) {
    lists.ClearForMainPass();
  }

  RoutedFile Route(const std::string& tag, const std::string& fileName) {
    extractor.CurrentTag = tag;
    // Cleared before each call, so that a stream chosen for an earlier file is not reported as the
    // target of this one.
    extractor.TargetStream = nullptr;
    // The router changes its name and directory arguments in place. It gets copies, which leaves
    // the extractor's ExtractPath as it was for the next file.
    RoutedFile file{fileName, extractor.ExtractPath, false, nullptr, {}};
    extractor.CurrentFileName = fileName;
    router.Route(extractor, file.fileName, file.directory, file.ignore);
    file.target = extractor.TargetStream;
    file.tagAfter = extractor.CurrentTag;
    return file;
  }

  // The path ends in a backslash, and the expected directories and the length cases below are
  // built on exactly this text.
  void StartMainPass() {
    router.Pass = ExtractionPass::Main;
    extractor.ExtractPath = "C:\\Temp\\Vsk_Rt\\";
  }

  TPWXExeAppender extractor;
  PayloadLists lists;
  TMemoryStream settings, movie;
  std::vector<std::string> createdPaths, createdFolders, offeredLockDown, logLines;
  bool acceptLockDown = true;
  // Declared last because its constructor takes the lists and streams above: members are built in
  // order of declaration, and this one is destroyed first.
  PayloadRouter router;
};

}  // namespace

// Pass is not set here, so this runs in the pass a new router starts with.
TEST_F(RouterFixture, FirstPassTakesOnlyTheSettingsAndTheMovieIntoMemory) {
  EXPECT_EQ(Route("Ini information", "settings.ini").target, &settings);
  const auto movieFile = Route("Main Flash Movie", "Movie.swf");
  EXPECT_EQ(movieFile.target, &movie);
  // The movie's name keeps its capitals, whereas the main pass turns file names into lower case.
  EXPECT_EQ(lists.MainMovieName, "Movie.swf");
  for (const char* tag : {"", "data", ":InMemoryFile:", "The Audio File", "Flash ActiveX Installer",
                          "Flash ActiveX Control"})
    EXPECT_TRUE(Route(tag, "x.bin").ignore) << tag;
  EXPECT_TRUE(createdPaths.empty());
}

// A tag and whether a file that bears it makes the run-time folder necessary.
struct ScanCase {
  const char* tag;
  bool needsFolder;
};

class ScanPass : public RouterFixture, public ::testing::WithParamInterface<ScanCase> {};

// Each row gets a new fixture, so a NeedsRunTimeFolder set by one tag cannot carry over to the
// next row.
TEST_P(ScanPass, NotesWhetherAFileNeedsTheRunTimeFolderAndIgnoresAll) {
  router.Pass = ExtractionPass::Scan;
  const auto file = Route(GetParam().tag, "f.bin");
  EXPECT_TRUE(file.ignore);
  EXPECT_EQ(router.NeedsRunTimeFolder, GetParam().needsFolder) << GetParam().tag;
}

// Kinds that are held in memory need no folder. The tag ":ButtonStream:" without a number is not
// taken for one of them and does need it, unlike ":ButtonStream:003".
INSTANTIATE_TEST_SUITE_P(App, ScanPass,
                         ::testing::Values(ScanCase{"", false}, ScanCase{"Main Flash Movie", false},
                                           ScanCase{"Ini information", false}, ScanCase{":FrameScheme:", false},
                                           ScanCase{":FrameScheme:skin", false}, ScanCase{":ButtonStream:003", false},
                                           ScanCase{":InMemoryFile:", false}, ScanCase{"data", true},
                                           ScanCase{"The Audio File", true}, ScanCase{"MARROW.tool", true},
                                           ScanCase{":ButtonStream:", true},
                                           ScanCase{"Flash ActiveX Control", false}));

TEST_F(RouterFixture, InstallerPassSendsOnlyTheInstallerToTheTemporaryFolder) {
  router.Pass = ExtractionPass::Installer;
  EXPECT_TRUE(Route("Main Flash Movie", "m.swf").ignore);
  const auto installer = Route("Flash ActiveX Installer", "install_flash.exe");
  EXPECT_FALSE(installer.ignore);
  // The directory comes from the temporary-folder service, as no ExtractPath has been set in this
  // test.
  EXPECT_EQ(installer.directory, "C:\\Temp\\");
  EXPECT_EQ(lists.InstallerPath, "C:\\Temp\\install_flash.exe");
}

TEST_F(RouterFixture, PlayerControlPassTakesOnlyTheControlIntoMemory) {
  router.Pass = ExtractionPass::PlayerControl;
  for (const char* tag : {"Main Flash Movie", "Ini information", "Flash ActiveX Installer", "", "data"})
    EXPECT_TRUE(Route(tag, "x.bin").ignore) << tag;
  // Checked between the two steps to show that the stream for the control is made when the control
  // itself arrives, not by the files ignored before it.
  EXPECT_EQ(lists.PlayerControl, nullptr);
  const auto control = Route("Flash ActiveX Control", "Flash.ocx");
  EXPECT_FALSE(control.ignore);
  ASSERT_NE(lists.PlayerControl, nullptr);
  EXPECT_EQ(control.target, lists.PlayerControl.get());
  EXPECT_TRUE(createdPaths.empty());
  EXPECT_TRUE(createdFolders.empty());
}

// The control must leave no trace on disk: besides being ignored, it may add nothing to the
// clean-up lists.
TEST_F(RouterFixture, MainPassNeverWritesThePlayerControl) {
  StartMainPass();
  const auto control = Route("Flash ActiveX Control", "Flash.ocx");
  EXPECT_TRUE(control.ignore);
  EXPECT_EQ(control.target, nullptr);
  EXPECT_TRUE(lists.Cleanup.cleanupFiles.empty());
  EXPECT_TRUE(lists.Cleanup.tagFolders.empty());
  EXPECT_TRUE(createdPaths.empty());
}

TEST_F(RouterFixture, MainPassSkipsTheSettingsAndTheMovie) {
  StartMainPass();
  EXPECT_TRUE(Route("Ini information", "s").ignore);
  EXPECT_TRUE(Route("Main Flash Movie", "m.swf").ignore);
  // The name is recorded in the first pass only; a skipped movie must not set it.
  EXPECT_TRUE(lists.MainMovieName.empty());
}

TEST_F(RouterFixture, MemoryKindsGetStreamsAndCreateNothingOnDisk) {
  StartMainPass();
  const auto scheme = Route(":FrameScheme:", "Skin.BSC");
  EXPECT_EQ(scheme.target, lists.FrameSchemeStream.get());
  // The extension is kept with its dot and in lower case: "Skin.BSC" gives ".bsc".
  EXPECT_EQ(lists.FrameSchemeExtension, ".bsc");
  const auto first = Route(":InMemoryFile:", "Data.XML");
  const auto second = Route(":InMemoryFile:", "more.txt");
  ASSERT_EQ(lists.InMemoryFiles.size(), 2u);
  EXPECT_EQ(lists.InMemoryFiles[0].name, "data.xml");
  EXPECT_EQ(first.target, lists.InMemoryFiles[0].stream.get());
  EXPECT_EQ(second.target, lists.InMemoryFiles[1].stream.get());
  const auto button = Route(":ButtonStream:005", "close.bmp");
  // The number in the tag is an index from 0, so "005" fills slot 5 and the list grows to 6
  // entries. Slot 4, for which no picture came, has an empty name.
  ASSERT_EQ(lists.ButtonPictureStreams.size(), 6u);
  EXPECT_EQ(button.target, lists.ButtonPictureStreams[5].get());
  EXPECT_EQ(lists.ButtonPictureSlots[5], "UserBMP");
  EXPECT_EQ(lists.ButtonPictureSlots[4], "");
  EXPECT_TRUE(createdPaths.empty());
  EXPECT_TRUE(lists.Cleanup.cleanupFiles.empty());
  EXPECT_TRUE(lists.Cleanup.tagFolders.empty());
}

// A tag with text after the prefix counts as a button picture, so "x1" has to be read as a number.
// The failure leaves Route as an exception instead of becoming a refused name.
TEST_F(RouterFixture, AButtonNumberThatIsNoNumberEndsThePass) {
  StartMainPass();
  EXPECT_THROW(Route(":ButtonStream:x1", "b.bmp"), std::exception);
}

TEST_F(RouterFixture, TaggedFilesLandInTagFoldersCreatedOnceAndListedForCleanUp) {
  StartMainPass();
  const auto a = Route("images", "A.JPG");
  const auto b = Route("images", "b.jpg");
  const auto c = Route("data\\levels", "one.dat");
  EXPECT_EQ(a.fileName, "a.jpg");
  EXPECT_EQ(a.directory, "C:\\Temp\\Vsk_Rt\\images\\");
  EXPECT_EQ(c.directory, "C:\\Temp\\Vsk_Rt\\data\\levels\\");
  // Two files share "images", yet the folder is asked for once. The service gets the full path
  // without a trailing backslash, the clean-up list below gets the tag alone.
  EXPECT_EQ(createdPaths, (std::vector<std::string>{"C:\\Temp\\Vsk_Rt\\images", "C:\\Temp\\Vsk_Rt\\data\\levels"}));
  EXPECT_EQ(lists.Cleanup.tagFolders, (std::vector<std::string>{"images", "data\\levels"}));
  EXPECT_EQ(lists.Cleanup.cleanupFiles,
            (std::vector<std::string>{"C:\\Temp\\Vsk_Rt\\images\\a.jpg", "C:\\Temp\\Vsk_Rt\\images\\b.jpg",
                                      "C:\\Temp\\Vsk_Rt\\data\\levels\\one.dat"}));
  EXPECT_FALSE(b.ignore);
}

TEST_F(RouterFixture, AudioAndCursorGoToTheFolderItselfAndRememberTheirPaths) {
  StartMainPass();
  const auto audio = Route("The Audio File", "Song.MP3");
  const auto cursor = Route("The Cursor File", "hand.cur");
  EXPECT_EQ(audio.directory, "C:\\Temp\\Vsk_Rt\\");
  // The tag is rewritten to ".", the folder itself, so no folder named after the tag is created or
  // listed.
  EXPECT_EQ(audio.tagAfter, ".");
  EXPECT_EQ(lists.AudioFilePath, "C:\\Temp\\Vsk_Rt\\song.mp3");
  EXPECT_EQ(lists.CursorFilePath, "C:\\Temp\\Vsk_Rt\\hand.cur");
  EXPECT_TRUE(lists.Cleanup.tagFolders.empty());
  EXPECT_EQ(lists.Cleanup.cleanupFiles.size(), 2u);
}

TEST_F(RouterFixture, TheLockDownLibraryIsWrittenOnlyWhenAccepted) {
  StartMainPass();
  const auto accepted = Route("ActiveX DLL", "axdll.dll");
  EXPECT_FALSE(accepted.ignore);
  EXPECT_EQ(offeredLockDown, (std::vector<std::string>{"C:\\Temp\\Vsk_Rt\\axdll.dll"}));
  EXPECT_EQ(lists.LockDownLibraryPath, "C:\\Temp\\Vsk_Rt\\axdll.dll");
  ASSERT_EQ(lists.Cleanup.cleanupFiles.size(), 1u);
  acceptLockDown = false;
  // Drops the entry of the accepted file, so that the empty clean-up list below speaks for the
  // refused one alone.
  lists.ClearForMainPass();
  const auto refused = Route("ActiveX DLL", "axdll.dll");
  EXPECT_TRUE(refused.ignore);
  EXPECT_TRUE(lists.Cleanup.cleanupFiles.empty()) << "a file not written is not deleted later";
}

// The name splits at ".marrow.ini": "Tool.marrow.ini" gives the folder "tool" and the file
// "marrow.ini". The folder is requested through the second service, not the one used for tag
// folders, and the directory comes back without a trailing backslash.
TEST_F(RouterFixture, SatelliteSettingsAreRedirectedIntoAFolderNamedAfterTheStem) {
  StartMainPass();
  const auto ini = Route("", "Tool.marrow.ini");
  EXPECT_EQ(ini.fileName, "marrow.ini");
  EXPECT_EQ(ini.directory, "C:\\Temp\\Vsk_Rt\\tool");
  EXPECT_EQ(createdFolders, (std::vector<std::string>{"C:\\Temp\\Vsk_Rt\\tool"}));
  // Both the folder, here with its backslash, and the file in it are listed, the folder first.
  EXPECT_EQ(lists.Cleanup.satelliteSettingsPaths,
            (std::vector<std::string>{"C:\\Temp\\Vsk_Rt\\tool\\", "C:\\Temp\\Vsk_Rt\\tool\\marrow.ini"}));
  // ".marrow.ini" alone has no stem and is not redirected.
  const auto noStem = Route("", ".marrow.ini");
  EXPECT_EQ(noStem.fileName, ".marrow.ini");
  EXPECT_EQ(noStem.directory, "C:\\Temp\\Vsk_Rt\\");
}

TEST_F(RouterFixture, SatellitesAreListedWithTheirTags) {
  StartMainPass();
  const auto tool = Route("MARROW.tool", "Tool.exe");
  EXPECT_EQ(tool.directory, "C:\\Temp\\Vsk_Rt\\");
  ASSERT_EQ(lists.Cleanup.satellites.size(), 1u);
  // The path is in lower case, but the tag keeps its capitals. The tag names no folder: the
  // program goes straight into the run-time folder.
  EXPECT_EQ(lists.Cleanup.satellites[0], (std::pair<std::string, std::string>{"C:\\Temp\\Vsk_Rt\\tool.exe", "MARROW.tool"}));
  EXPECT_TRUE(lists.Cleanup.tagFolders.empty());
}

TEST_F(RouterFixture, AnEmptyTagWritesIntoTheFolderAndIsCleanedUp) {
  StartMainPass();
  const auto plain = Route("", "notes.txt");
  EXPECT_EQ(plain.directory, "C:\\Temp\\Vsk_Rt\\");
  EXPECT_FALSE(plain.ignore);
  EXPECT_EQ(lists.Cleanup.cleanupFiles, (std::vector<std::string>{"C:\\Temp\\Vsk_Rt\\notes.txt"}));
}

struct UnsafeCase {
  const char* tag;
  const char* fileName;
};

class UnsafeNames : public RouterFixture, public ::testing::WithParamInterface<UnsafeCase> {};

// A refusal has to come before any side effect: no stream, no folder, no clean-up entry, just one
// entry in RefusedNames.
TEST_P(UnsafeNames, AreRefusedNotWrittenAndNotListed) {
  StartMainPass();
  const auto file = Route(GetParam().tag, GetParam().fileName);
  EXPECT_TRUE(file.ignore);
  EXPECT_EQ(file.target, nullptr);
  EXPECT_TRUE(lists.Cleanup.cleanupFiles.empty());
  EXPECT_TRUE(lists.Cleanup.tagFolders.empty());
  EXPECT_TRUE(lists.Cleanup.satellites.empty());
  EXPECT_TRUE(lists.Cleanup.satelliteSettingsPaths.empty());
  EXPECT_TRUE(createdPaths.empty());
  EXPECT_TRUE(createdFolders.empty());
  EXPECT_EQ(lists.RefusedNames.size(), 1u);
}

// The tag and the file name are each enough for a refusal. In "...marrow.ini" the part before
// ".marrow.ini" is "..", which as a folder name would lead out of the run-time folder; "tool
// .marrow.ini" fails because its stem ends in a space.
INSTANTIATE_TEST_SUITE_P(App, UnsafeNames,
                         ::testing::Values(UnsafeCase{"..", "evil.exe"}, UnsafeCase{"data\\..\\..", "x.txt"},
                                           UnsafeCase{"C:\\Windows", "x.dll"}, UnsafeCase{"\\\\host\\share", "x"},
                                           UnsafeCase{"\\abs", "x"}, UnsafeCase{"", "..\\up.txt"},
                                           UnsafeCase{"", "C:boot.ini"}, UnsafeCase{"data", "CON"},
                                           UnsafeCase{"MARROW.x", "..\\tool.exe"},
                                           UnsafeCase{"", "..\\x.marrow.ini"}, UnsafeCase{"The Audio File", "nul.mp3"},
                                           UnsafeCase{"data\\aux\\x", "f.txt"},
                                           // The stem of a satellite-settings name is a folder name too.
                                           UnsafeCase{"", "...marrow.ini"}, UnsafeCase{"MARROW.x", "...marrow.ini"},
                                           UnsafeCase{"", "con.marrow.ini"}, UnsafeCase{"", "tool .marrow.ini"},
                                           UnsafeCase{"", "COM\xB9"}, UnsafeCase{"", "what?.txt"},
                                           UnsafeCase{"data", "name."}, UnsafeCase{"da|ta", "x.txt"}));

// One path that is too long, built either from a plain name or from a satellite-settings stem.
struct LongCase {
  const char* tag;
  size_t nameLength;  // of a file name of that many letters
  size_t stemLength;  // when not 0: the name is that stem + ".marrow.ini"
};

class OverlongPaths : public RouterFixture, public ::testing::WithParamInterface<LongCase> {};

// "C:\Temp\Vsk_Rt\" is 15 characters: 244 more make the longest path that is still
// created and deleted through the same file functions.
TEST_P(OverlongPaths, AreRefusedWithALogLineAndNothingListed) {
  StartMainPass();
  const std::string name = GetParam().stemLength ? std::string(GetParam().stemLength, 's') + ".marrow.ini"
                                                 : std::string(GetParam().nameLength, 'n');
  const auto file = Route(GetParam().tag, name);
  EXPECT_TRUE(file.ignore);
  EXPECT_TRUE(lists.Cleanup.cleanupFiles.empty());
  EXPECT_TRUE(lists.Cleanup.satellites.empty());
  EXPECT_TRUE(lists.Cleanup.satelliteSettingsPaths.empty());
  EXPECT_TRUE(createdFolders.empty());
  // The list holds the name as it was given, not the full path that was too long.
  EXPECT_EQ(lists.RefusedNames, std::vector<std::string>{name});
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_NE(logLines[0].find("longer than 259"), std::string::npos) << logLines[0];
  EXPECT_TRUE(lists.AudioFilePath.empty());
}

// With 245 letters the path has 15 + 245 = 260 characters, one too many. The stem of 234 reaches
// the same length once redirected: 15 + 234, a backslash and the 10 characters of "marrow.ini"
// make 260. The tags cover the kinds that write to the folder itself, each of which must keep to
// the limit.
INSTANTIATE_TEST_SUITE_P(App, OverlongPaths,
                         ::testing::Values(LongCase{"", 245, 0}, LongCase{"MARROW.x", 245, 0},
                                           LongCase{"The Audio File", 245, 0}, LongCase{"ActiveX DLL", 245, 0},
                                           LongCase{"", 0, 234}));

TEST_F(RouterFixture, APathOfExactlyTheLimitIsWritten) {
  StartMainPass();
  const auto file = Route("", std::string(244, 'n'));
  EXPECT_FALSE(file.ignore);
  EXPECT_EQ(lists.Cleanup.cleanupFiles.size(), 1u);
  EXPECT_TRUE(logLines.empty());
  // A tag folder counts: "data\" makes the same name too long.
  const auto tagged = Route("data", std::string(244, 'n'));
  // The five characters of "data\" bring the 259 of the first path to 264. The length has to be
  // checked before the tag folder is requested, or an empty folder would be left behind.
  EXPECT_TRUE(tagged.ignore);
  EXPECT_TRUE(createdPaths.empty()) << "no folder is made for a file that is refused";
}

TEST_F(RouterFixture, ARefusedNameIsLoggedWithItsReason) {
  StartMainPass();
  Route("", "..\\up.txt");
  ASSERT_EQ(logLines.size(), 1u);
  // The whole line is compared, so a change to the wording of this reason has to be made here as
  // well.
  EXPECT_EQ(logLines[0], "payload file \"..\\up.txt\" skipped: it would leave the run-time folder");
}

// A refusal concerns one file only: the same router goes on to accept the next, and the clean-up
// list holds that one alone.
TEST_F(RouterFixture, StartUpGoesOnAfterARefusedName) {
  StartMainPass();
  Route("..", "evil.exe");
  const auto next = Route("data", "good.txt");
  EXPECT_FALSE(next.ignore);
  EXPECT_EQ(lists.Cleanup.cleanupFiles, (std::vector<std::string>{"C:\\Temp\\Vsk_Rt\\data\\good.txt"}));
}

// These rows hold no expected verdict, since the test compares two answers with each other.
struct VerdictCase {
  const char* tag;
  const char* fileName;
};

class RefusalVerdicts : public RouterFixture, public ::testing::WithParamInterface<VerdictCase> {};

// projector-build's inspect flags names by RefusalReason; it must say exactly
// what the main pass does.
TEST_P(RefusalVerdicts, AgreeWithTheMainPass) {
  StartMainPass();
  const auto file = Route(GetParam().tag, GetParam().fileName);
  // The fixture starts with empty lists and routes a single file, so an entry here can only come
  // from that file.
  const bool refused = !lists.RefusedNames.empty();
  // Only refused or not refused is compared; the text of the reason is left open.
  EXPECT_EQ(!RefusalReason(GetParam().tag, GetParam().fileName).empty(), refused)
      << GetParam().tag << " / " << GetParam().fileName;
}

// Unsafe names under tags such as ":InMemoryFile:" and "Main Flash Movie" are included because the
// main pass does not write those files to disk under that name. RefusalReason has to take the tag
// into account there and not judge by the name alone.
INSTANTIATE_TEST_SUITE_P(App, RefusalVerdicts,
                         ::testing::Values(VerdictCase{"", "notes.txt"}, VerdictCase{"", "..\\up.txt"},
                                           VerdictCase{"data\\sub", "a.txt"}, VerdictCase{"..", "a.txt"},
                                           VerdictCase{"", "Tool.marrow.ini"}, VerdictCase{"", "...marrow.ini"},
                                           VerdictCase{"MARROW.x", "...marrow.ini"},
                                           VerdictCase{"MARROW.x", "tool.exe"}, VerdictCase{"MARROW.x", "nul"},
                                           VerdictCase{"The Audio File", "aux.mp3"},
                                           VerdictCase{"The Cursor File", "hand.cur"},
                                           VerdictCase{"ActiveX DLL", "axdll.dll"},
                                           VerdictCase{":InMemoryFile:", "..\\x"},
                                           VerdictCase{":FrameScheme:", "C:x"}, VerdictCase{"Ini information", "..\\x"},
                                           VerdictCase{"Main Flash Movie", "a|b"},
                                           VerdictCase{"Flash ActiveX Installer", "setup?.exe"},
                                           VerdictCase{"da*ta", "a.txt"}, VerdictCase{"data", "name."}));

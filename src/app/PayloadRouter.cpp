/*
 * Steers the extractor by changing what it hands over for each payload entry: the ignore flag
 * skips it, TargetStream diverts it to memory, and the directory and name say where it lands on
 * disk. Attach binds Route, which branches on Pass; only the main pass goes on to RouteMainPass.
 * Results gather in the shared lists, and ClearForMainPass must run before the main pass because
 * it gives the button slots their size. RefusalReason repeats the main pass's name and tag tests
 * without touching any state, so a change to one belongs in the other.
 */
#include "src/app/PayloadRouter.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "src/app/PathSafety.h"

namespace kestrun::app {

namespace {

// The cast to unsigned char matters: tolower is undefined for the negative values a signed char
// gives from 0x80 up.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The size is compared first, as the unsigned subtraction would wrap for a text shorter than the
// suffix.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Keeps the dot and takes the last one: "a.b.PNG" gives ".png", and a name without a dot gives an
// empty text.
std::string ExtensionOf(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return {};
  return Lower(fileName.substr(dot));
}

// Looks at three characters after the prefix and ignores what follows them. Unlike ButtonNumberOf
// it answers false for a bad number instead of throwing.
bool IsButtonStreamTag(const std::string& tag) {
  if (!StartsWith(tag, kTagButtonStream)) return false;
  const std::string digits = tag.substr(sizeof kTagButtonStream - 1, 3);
  return digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The three characters after ":ButtonStream:" as a number; anything else
// ends the pass with a conversion error.
int ButtonNumberOf(const std::string& tag) {
  const std::string digits = tag.substr(sizeof kTagButtonStream - 1, 3);
  if (digits.size() != 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    throw PayloadDamageError("'" + digits + "' is not a valid integer value");
  return std::stoi(digits);
}

// "C:\run" and "C:\run\" both give "C:\run\"; an empty text becomes "\".
std::string WithSlash(std::string directory) {
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  return directory;
}

}  // namespace

bool IsMemoryKindTag(const std::string& tag) {
  return StartsWith(tag, kTagFrameScheme) || StartsWith(tag, kTagInMemoryFile) || IsButtonStreamTag(tag);
}

// Tests come in the main pass's order, so the first reason found is the one that applies there.
// Kinds kept in memory return early, since their names never become paths.
std::string RefusalReason(const std::string& tag, const std::string& fileName) {
  if (tag == kTagSettings || tag == kTagMainMovie || StartsWith(tag, kTagFrameScheme) ||
      StartsWith(tag, kTagInMemoryFile) || StartsWith(tag, kTagButtonStream))
    return {};
  const std::string name = Lower(fileName);
  if (!IsSafePayloadFileName(name)) return "the file name would leave the run-time folder";
  // These tags put the file straight into the run-time folder, so the tag is not judged as a path;
  // any other tag is a relative folder.
  const bool inFolderItself = tag.empty() || tag == kTagLockDownLibrary || tag == kTagAudioFile ||
                              tag == kTagCursorFile || tag == "." || StartsWith(tag, kTagSatellitePrefix);
  if (!inFolderItself) return IsSafeTagPath(tag) ? std::string() : "the tag would leave the run-time folder";
  // The suffix has 11 characters, so a longer name has a stem. "a .marrow.ini" passes as a name,
  // but its stem "a " ends in a space and is refused.
  if ((tag.empty() || StartsWith(tag, kTagSatellitePrefix)) && name.size() > 11 &&
      EndsWith(name, kSatelliteSettingsSuffix) &&
      !IsSafePayloadFileName(name.substr(0, name.size() - (sizeof kSatelliteSettingsSuffix - 1))))
    return "the satellite folder would leave the run-time folder";
  return {};
}

// Leaves the installer path, the player control and the movie name alone, because earlier passes
// fill them.
void PayloadLists::ClearForMainPass() {
  ButtonPictureStreams.clear();
  ButtonPictureSlots.assign(kButtonPictureSlots, std::string());
  FrameSchemeStream.reset();
  FrameSchemeExtension.clear();
  InMemoryFiles.clear();
  Cleanup = CleanupRecord{};
  RefusedNames.clear();
}

PayloadRouter::PayloadRouter(PayloadLists& lists, TMemoryStream& settingsStream, TMemoryStream& movieStream,
                             Services services)
    : lists_(lists), settingsStream_(settingsStream), movieStream_(movieStream), services_(std::move(services)) {}

// The handler captures this router by address, so the router must stay in place while the
// extractor can call it. Pass is read on each call and can change between runs without binding
// again.
void PayloadRouter::Attach(TPWXExeAppender& extractor) {
  extractor.OnExtractFile = [this](TPWXExeAppender& sender, std::string& fileName, std::string& directory,
                                   bool& ignore) { Route(sender, fileName, directory, ignore); };
}

constexpr char kLeavesFolder[] = "it would leave the run-time folder";
// The number repeats kMaxPayloadPathLength; change both together.
constexpr char kTooLong[] = "its path would be longer than 259 characters";

void PayloadRouter::Refuse(const std::string& what, const char* reason, bool& ignore) {
  lists_.RefusedNames.push_back(what);
  if (services_.Log) services_.Log("payload file \"" + what + "\" skipped: " + reason);
  ignore = true;
}

void PayloadRouter::Route(TPWXExeAppender& extractor, std::string& fileName, std::string& directory, bool& ignore) {
  const std::string tag = extractor.CurrentTag;
  // The scan skips every entry and can only raise the flag, never lower it.
  if (Pass == ExtractionPass::Scan) {
    if (!tag.empty() && !IsMemoryKindTag(tag) && tag != kTagMainMovie && tag != kTagSettings &&
        tag != kTagPlayerControl)
      NeedsRunTimeFolder = true;
    ignore = true;
    return;
  }
  if (Pass == ExtractionPass::Installer) {
    if (tag != kTagInstaller) {
      ignore = true;
      return;
    }
    if (!IsSafePayloadFileName(fileName)) return Refuse(fileName, kLeavesFolder, ignore);
    directory = WithSlash(services_.TempFolder ? services_.TempFolder() : std::string());
    // With a folder of 250 characters including its slash, a name of 9 makes 259 and fits; a name
    // of 10 is refused.
    if (!FitsPathLimit(directory + fileName)) return Refuse(fileName, kTooLong, ignore);
    lists_.InstallerPath = directory + fileName;
    return;
  }
  if (Pass == ExtractionPass::PlayerControl) {
    if (tag != kTagPlayerControl) {
      ignore = true;
      return;
    }
    lists_.PlayerControl = std::make_unique<TMemoryStream>();
    // The list keeps ownership and the extractor gets a bare pointer, so the stream must not be
    // replaced while it is being filled.
    extractor.TargetStream = lists_.PlayerControl.get();
    return;
  }
  // Loaded from memory before the main pass, if at all; never written again.
  if (tag == kTagPlayerControl) {
    ignore = true;
    return;
  }
  if (tag == kTagSettings) {
    // The scan, installer and player-control passes have returned by now, so the other branch is
    // the first pass.
    if (Pass == ExtractionPass::Main)
      ignore = true;
    else
      extractor.TargetStream = &settingsStream_;
    return;
  }
  if (tag == kTagMainMovie) {
    if (Pass == ExtractionPass::Main) {
      ignore = true;
    } else {
      lists_.MainMovieName = fileName;
      extractor.TargetStream = &movieStream_;
    }
    return;
  }
  if (Pass != ExtractionPass::Main) {
    ignore = true;
    return;
  }
  RouteMainPass(extractor, fileName, directory, ignore);
}

void PayloadRouter::RouteMainPass(TPWXExeAppender& extractor, std::string& fileName, std::string& directory,
                                  bool& ignore) {
  // The name is the extractor's own, so the lower-cased form is also what reaches the disk and the
  // lists.
  fileName = Lower(fileName);
  const std::string extension = ExtensionOf(fileName);
  // A reference, not a copy: setting the tag to "." below changes the extractor's CurrentTag too.
  std::string& tag = extractor.CurrentTag;

  if (StartsWith(tag, kTagFrameScheme)) {
    lists_.FrameSchemeStream = std::make_unique<TMemoryStream>();
    lists_.FrameSchemeExtension = extension;
    extractor.TargetStream = lists_.FrameSchemeStream.get();
    return;
  }
  if (StartsWith(tag, kTagInMemoryFile)) {
    // Each stream has its own allocation, so its address holds when the vector grows.
    lists_.InMemoryFiles.push_back(InMemoryFile{std::make_unique<TMemoryStream>(), fileName});
    extractor.TargetStream = lists_.InMemoryFiles.back().stream.get();
    return;
  }
  if (StartsWith(tag, kTagButtonStream)) {
    const int number = ButtonNumberOf(tag);
    // Number 7 grows an empty list to 8 entries. Numbers that never arrive stay null, so readers
    // must test for that.
    if (lists_.ButtonPictureStreams.size() < static_cast<size_t>(number) + 1)
      lists_.ButtonPictureStreams.resize(static_cast<size_t>(number) + 1);
    lists_.ButtonPictureStreams[static_cast<size_t>(number)] = std::make_unique<TMemoryStream>();
    // Only 0 to 11 have a slot; a higher number still keeps its stream.
    if (static_cast<size_t>(number) < lists_.ButtonPictureSlots.size())
      lists_.ButtonPictureSlots[static_cast<size_t>(number)] = kUserButtonPicture;
    extractor.TargetStream = lists_.ButtonPictureStreams[static_cast<size_t>(number)].get();
    return;
  }

  // Everything below goes to disk: the name must stay inside the run-time folder.
  if (!IsSafePayloadFileName(fileName)) return Refuse(fileName, kLeavesFolder, ignore);

  if (tag == kTagLockDownLibrary) {
    if (!FitsPathLimit(WithSlash(directory) + fileName)) return Refuse(fileName, kTooLong, ignore);
    lists_.LockDownLibraryPath = WithSlash(directory) + fileName;
    const bool accepted = !services_.AcceptLockDownLibrary || services_.AcceptLockDownLibrary(lists_.LockDownLibraryPath);
    ignore = !accepted;
    tag = ".";
  } else if (tag == kTagAudioFile) {
    tag = ".";
    lists_.AudioFilePath = kPathMarker;
  } else if (tag == kTagCursorFile) {
    tag = ".";
    lists_.CursorFilePath = kPathMarker;
  }

  if (!tag.empty() && !StartsWith(tag, kTagSatellitePrefix)) {
    if (tag != ".") {
      // Both checks come before the folder is created, so a refused file leaves no new folder
      // behind.
      if (!IsSafeTagPath(tag)) return Refuse(tag + "\\" + fileName, kLeavesFolder, ignore);
      if (!FitsPathLimit(WithSlash(extractor.ExtractPath + tag) + fileName))
        return Refuse(tag + "\\" + fileName, kTooLong, ignore);
      directory = extractor.ExtractPath + tag;
      // Several files can share a tag; its folder is created and listed for clean-up once.
      if (std::find(createdTags_.begin(), createdTags_.end(), tag) == createdTags_.end()) {
        createdTags_.push_back(tag);
        if (services_.CreateFolderPath) services_.CreateFolderPath(directory);
        lists_.Cleanup.tagFolders.push_back(tag);
      }
    }
    directory = WithSlash(directory);
    if (!FitsPathLimit(directory + fileName)) {
      // The marker must not outlive a refusal, or the next file written through this branch would
      // be taken for the audio or cursor file.
      if (lists_.AudioFilePath == kPathMarker) lists_.AudioFilePath.clear();
      if (lists_.CursorFilePath == kPathMarker) lists_.CursorFilePath.clear();
      return Refuse(fileName, kTooLong, ignore);
    }
    // A file that is not written (a refused lock-down library) is not ours to delete.
    if (!ignore) lists_.Cleanup.cleanupFiles.push_back(directory + fileName);
    if (lists_.AudioFilePath == kPathMarker) lists_.AudioFilePath = directory + fileName;
    if (lists_.CursorFilePath == kPathMarker) lists_.CursorFilePath = directory + fileName;
    return;
  }

  // Only empty and satellite tags get here. "fox.marrow.ini" becomes "marrow.ini" in the folder
  // "fox".
  if (fileName.size() > 11 && EndsWith(fileName, kSatelliteSettingsSuffix)) {
    // The stem becomes a folder name of its own: it is checked like any name,
    // so that "...marrow.ini" cannot name the run-time folder's parent.
    const std::string stem = fileName.substr(0, fileName.size() - (sizeof kSatelliteSettingsSuffix - 1));
    if (!IsSafePayloadFileName(stem)) return Refuse(fileName, kLeavesFolder, ignore);
    if (!FitsPathLimit(extractor.ExtractPath + stem + "\\" + kSatelliteSettingsName))
      return Refuse(fileName, kTooLong, ignore);
    directory = extractor.ExtractPath + stem;
    fileName = kSatelliteSettingsName;
    lists_.Cleanup.satelliteSettingsPaths.push_back(directory + "\\");
    lists_.Cleanup.satelliteSettingsPaths.push_back(directory + "\\" + kSatelliteSettingsName);
    // One level is enough, as the checked stem holds no separator.
    if (services_.CreateFolder) services_.CreateFolder(directory);
    return;
  }
  if (!FitsPathLimit(WithSlash(directory) + fileName)) return Refuse(fileName, kTooLong, ignore);
  if (StartsWith(tag, kTagSatellitePrefix)) {
    lists_.Cleanup.satellites.emplace_back(extractor.ExtractPath + fileName, tag);
    return;
  }
  // An empty tag: the run-time folder itself. Listed for clean-up as well, so
  // that the instance leaves nothing behind.
  lists_.Cleanup.cleanupFiles.push_back(WithSlash(directory) + fileName);
}

}  // namespace kestrun::app

// The extraction router: the main form's OnExtractFile handler. Steered by
// the pass that is running, it sends the settings record and the movie into
// memory, notes whether a run-time folder is needed, keeps pictures, the frame
// scheme and in-memory files in memory streams, writes the other files into
// the run-time folder and its tag folders, and keeps the lists the later
// parts and the clean-up read.
//
// Portable: folder creation and the lock-down library's acceptance are
// supplied by the owner.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "src/Libshare/PWXExeAppender.h"
#include "src/Libshare/Streams.h"
#include "src/app/RunTimeFolder.h"

namespace kestrun::app {

inline constexpr char kPayloadSession[] = "VuzIrada";
inline constexpr char kTagSettings[] = "Ini information";
inline constexpr char kTagMainMovie[] = "Main Flash Movie";
inline constexpr char kTagInstaller[] = "Flash ActiveX Installer";
// The player control itself (Kestrun's Flash.ocx), used when no control of the
// class id can be created on the machine.
inline constexpr char kTagPlayerControl[] = "Flash ActiveX Control";
inline constexpr char kTagButtonStream[] = ":ButtonStream:";
inline constexpr char kTagFrameScheme[] = ":FrameScheme:";
inline constexpr char kTagInMemoryFile[] = ":InMemoryFile:";
inline constexpr char kTagLockDownLibrary[] = "ActiveX DLL";
inline constexpr char kTagAudioFile[] = "The Audio File";
inline constexpr char kTagCursorFile[] = "The Cursor File";
inline constexpr char kTagSatellitePrefix[] = "MARROW.";
inline constexpr char kSatelliteSettingsSuffix[] = ".marrow.ini";
inline constexpr char kSatelliteSettingsName[] = "marrow.ini";
inline constexpr char kUserButtonPicture[] = "UserBMP";
inline constexpr int kButtonPictureSlots = 12;
// Marks "this file's path is still to be filled in" (audio, cursor).
inline constexpr char kPathMarker[] = " ";

enum class ExtractionPass { First, Scan, Installer, PlayerControl, Main };

struct InMemoryFile {
  std::unique_ptr<TMemoryStream> stream;
  std::string name;  // lower-cased
};

struct PayloadLists {
  std::vector<std::unique_ptr<TMemoryStream>> ButtonPictureStreams;  // by button number
  std::vector<std::string> ButtonPictureSlots;                       // "UserBMP" where a stream came
  std::unique_ptr<TMemoryStream> FrameSchemeStream;
  std::string FrameSchemeExtension;
  std::vector<InMemoryFile> InMemoryFiles;
  CleanupRecord Cleanup;  // CleanupFiles, SatelliteSettingsPaths, Satellites, TagFolders
  std::string AudioFilePath;
  std::string CursorFilePath;
  std::string LockDownLibraryPath;
  std::string InstallerPath;
  // The payload's player control, read into memory by the player-control pass.
  std::unique_ptr<TMemoryStream> PlayerControl;
  std::string MainMovieName;
  // Payload names refused because they would leave the run-time folder, or
  // make a path the file functions cannot both create and delete.
  std::vector<std::string> RefusedNames;

  // Empties the lists kept for the main pass (the memory streams of the
  // settings and the movie are not here).
  void ClearForMainPass();
};

class PayloadRouter {
 public:
  struct Services {
    // Creates the folder and every missing parent; true when it exists after.
    std::function<bool(const std::string&)> CreateFolderPath;
    // Creates one folder level.
    std::function<bool(const std::string&)> CreateFolder;
    // The temporary-files folder, ending in "\".
    std::function<std::string()> TempFolder;
    // Whether the lock-down library at this path is accepted (Part of the
    // lock-down library; the default refuses nothing).
    std::function<bool(const std::string&)> AcceptLockDownLibrary;
    // One line for the projector's log (a refused name, with the reason).
    std::function<void(const std::string&)> Log;
  };

  PayloadRouter(PayloadLists& lists, TMemoryStream& settingsStream, TMemoryStream& movieStream, Services services);

  ExtractionPass Pass = ExtractionPass::First;
  // Set by the scan pass when a file needs the run-time folder.
  bool NeedsRunTimeFolder = false;

  // The OnExtractFile handler.
  void Route(TPWXExeAppender& extractor, std::string& fileName, std::string& directory, bool& ignore);
  // Binds Route as the extractor's OnExtractFile.
  void Attach(TPWXExeAppender& extractor);

 private:
  void RouteMainPass(TPWXExeAppender& extractor, std::string& fileName, std::string& directory, bool& ignore);
  void Refuse(const std::string& what, const char* reason, bool& ignore);

  PayloadLists& lists_;
  TMemoryStream& settingsStream_;
  TMemoryStream& movieStream_;
  Services services_;
  std::vector<std::string> createdTags_;
};

// The memory kinds create nothing on disk.
bool IsMemoryKindTag(const std::string& tag);

// Why the main pass would refuse to write the file of this tag and name: an
// empty text when it would write it (or keep it in memory). The path length
// is not judged here: it depends on the temporary-files folder of the machine.
// projector-build's inspect shows the same verdict.
std::string RefusalReason(const std::string& tag, const std::string& fileName);

// Damage inside the payload that only the router sees (a button stream whose
// number is not a number); reported like the extractor's own damage.
class PayloadDamageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kestrun::app

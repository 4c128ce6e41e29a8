// Reading projectors back: inspect and extract, and the command line.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>

#include "src/Libshare/PWXExeAppender.h"
#include "src/Libshare/PayloadFormat.h"
#include "src/Libshare/Streams.h"
#include "src/app/PathSafety.h"
#include "src/app/PayloadRouter.h"
#include "tools/projector-build/PeImage.h"
#include "tools/projector-build/ProjectorBuild.h"
#include "tools/projector-build/TerminalProgress.h"
#include "tools/projector-build/SkinManifest.h"

namespace kestrun::builder {
namespace fs = std::filesystem;
using settings::FieldKind;

namespace {

constexpr std::int64_t kSearchBytes = 16384;
// The most bytes that may follow the last trailer for the stub to find it.
constexpr std::int64_t kMostTrailingBytes = kSearchBytes - 1;

struct ListedSession {
  std::int64_t trailerOffset = 0;
  payload::SessionTrailer trailer;
  std::vector<payload::FileRecord> records;
  std::string problem;  // why the record list stops early, if it does
};

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BuildError(kExitIoError, "cannot open " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw BuildError(kExitIoError, "cannot read " + path.string());
  return bytes;
}

std::optional<payload::SessionTrailer> TrailerAt(const std::vector<std::uint8_t>& file, std::int64_t start) {
  if (start < 0 || start + std::int64_t(payload::kTrailerSize) > std::int64_t(file.size())) return std::nullopt;
  return payload::DecodeTrailer(std::span<const std::uint8_t, payload::kTrailerSize>(file.data() + start,
                                                                                     payload::kTrailerSize));
}

// Every session, last first, found the way the extractor finds them.
std::vector<ListedSession> ListSessions(const std::vector<std::uint8_t>& file) {
  std::vector<ListedSession> sessions;
  const std::int64_t size = std::int64_t(file.size());
  std::int64_t start = -1;
  for (std::int64_t end = size; end > 128 && size - end < kSearchBytes; --end) {
    if (TrailerAt(file, end - std::int64_t(payload::kTrailerSize))) {
      start = end - std::int64_t(payload::kTrailerSize);
      break;
    }
  }
  while (start >= 0) {
    auto trailer = TrailerAt(file, start);
    if (!trailer || std::int64_t(trailer->firstRecordOffset) > start) break;
    ListedSession session;
    session.trailerOffset = start;
    session.trailer = *trailer;
    std::int64_t at = trailer->firstRecordOffset;
    for (std::uint32_t i = 0; i < trailer->recordCount; ++i) {
      std::optional<payload::FileRecord> record;
      if (at + std::int64_t(payload::kFileRecordSize) <= size)
        record = payload::DecodeFileRecord(
            std::span<const std::uint8_t, payload::kFileRecordSize>(file.data() + at, payload::kFileRecordSize));
      if (!record) {
        session.problem = "record " + std::to_string(i) + " at offset " + std::to_string(at) + " is damaged";
        break;
      }
      session.records.push_back(*record);
      at += std::int64_t(payload::kFileRecordSize) + record->storedSize;
    }
    sessions.push_back(std::move(session));
    start = std::int64_t(trailer->firstRecordOffset) - std::int64_t(payload::kTrailerSize);
  }
  return sessions;
}

std::string FormatTime(std::uint64_t fileTime) {
  if (fileTime == 0) return "-";
  std::int64_t seconds;
  std::uint32_t nanoseconds;
  payload::UnixFromFileTime(fileTime, seconds, nanoseconds);
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  std::int64_t rest = seconds - days * 86400;
  // Civil date from days since 1970-01-01.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = std::int64_t(yoe) + era * 400 + (month <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year), month, day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string FormatElement(const settings::ProjectorSettings& s, const settings::SettingsField& field, std::size_t i) {
  if (field.IsText()) return Quote(settings::GetFieldText(s, field, i));
  const std::int64_t value = settings::GetFieldInteger(s, field, i);
  if (field.kind == FieldKind::Colour || field.kind == FieldKind::UInt32) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(value));
    return hex;
  }
  return std::to_string(value);
}

void PrintSettings(const settings::ProjectorSettings& s, std::ostream& out) {
  for (const settings::SettingsField& field : settings::SettingsFields()) {
    if (settings::FieldIsZero(s, field)) continue;
    if (field.kind == FieldKind::RawText) {
      const auto entries = settings::ParsePluginTable(s.PluginTable);
      out << "  " << field.name << " = [";
      for (std::size_t i = 0; i < entries.size(); ++i)
        out << (i ? ", " : "") << "{ key = " << Quote(entries[i].key) << ", file = " << Quote(entries[i].fileName)
            << ", arguments = " << Quote(entries[i].arguments) << " }";
      out << "]\n";
      continue;
    }
    out << "  " << field.name << " = ";
    if (field.count == 1) {
      out << FormatElement(s, field, 0) << '\n';
      continue;
    }
    out << '[';
    for (std::size_t i = 0; i < field.count; ++i) out << (i ? ", " : "") << FormatElement(s, field, i);
    out << "]\n";
  }
}

int ExitCodeOf(const EPWXError& error) {
  return dynamic_cast<const EPWXFileError*>(&error) ? kExitIoError : kExitBadInput;
}

// A signature appended behind the payload must leave the trailer within the
// stub's backward search.
void CheckSignatureReach(const std::vector<std::uint8_t>& file, const std::vector<ListedSession>& sessions,
                         const fs::path& projector, std::ostream& out) {
  if (!LooksLikePe(file)) return;
  PeDirectory certificates;
  try {
    const PeLayout layout = ReadPeLayout(file);
    certificates = layout.Directory(file, kCertificateDirectory);
  } catch (const PeError&) {
    return;
  }
  if (certificates.size == 0) return;
  if (!sessions.empty()) {
    const std::int64_t trailing = std::int64_t(file.size()) - sessions.front().trailerOffset - std::int64_t(payload::kTrailerSize);
    out << "signed: " << trailing << " bytes follow the payload; the stub finds it behind up to "
        << kMostTrailingBytes << '\n';
    return;
  }
  // No trailer in reach: is there one just before the signature?
  for (std::int64_t end = certificates.address; end > std::int64_t(certificates.address) - 8 && end >= 220; --end)
    if (TrailerAt(file, end - std::int64_t(payload::kTrailerSize)))
      throw BuildError(kExitBadInput, projector.string() + ": the signature of " + std::to_string(certificates.size) +
                                          " bytes pushes the payload out of the stub's reach (it looks back " +
                                          std::to_string(kMostTrailingBytes) +
                                          " bytes from the end); sign with fewer certificates or without nesting");
}

}  // namespace

void InspectProjector(const fs::path& projector, std::ostream& out) {
  const std::vector<std::uint8_t> file = ReadAll(projector);
  const std::vector<ListedSession> sessions = ListSessions(file);
  CheckSignatureReach(file, sessions, projector, out);
  if (sessions.empty()) throw BuildError(kExitBadInput, projector.string() + ": no payload session found");
  out << projector.string() << ": " << file.size() << " bytes, " << sessions.size() << " session(s)\n";
  DescribeResources(file, out);
  bool hasProjectorSession = false;
  int refused = 0;
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    const ListedSession& session = *it;
    hasProjectorSession |= session.trailer.sessionName == payload::kProjectorSessionName;
    out << "session " << Quote(session.trailer.sessionName) << ": " << session.trailer.recordCount << " file(s), "
        << session.trailer.totalSize << " bytes, records from offset " << session.trailer.firstRecordOffset
        << ", trailer at " << session.trailerOffset;
    if (!session.trailer.creator.empty()) out << ", creator " << Quote(session.trailer.creator);
    out << '\n';
    for (const payload::FileRecord& r : session.records) {
      out << "  " << Quote(r.fileName) << "  tag " << Quote(r.tag) << "  " << r.fullSize << " bytes";
      if (r.storedSize != r.fullSize || payload::IsStoredCompressed(r.fullSize)) out << " (stored " << r.storedSize << ")";
      out << "  " << FormatTime(r.lastWriteTime);
      if (!r.sourceFolder.empty()) out << "  from " << Quote(r.sourceFolder);
      out << '\n';
      // What the stub would not write: the same verdict as its main pass.
      if (session.trailer.sessionName == payload::kProjectorSessionName) {
        const std::string reason = app::RefusalReason(r.tag, r.fileName);
        if (!reason.empty()) {
          out << "    REFUSED by the projector: " << reason << '\n';
          ++refused;
        }
      }
    }
    if (!session.problem.empty()) out << "  (" << session.problem << ")\n";
  }
  if (refused > 0) out << refused << " file(s) the projector would refuse to write\n";
  if (!hasProjectorSession) return;

  // The settings as the stub sees them: read through the extractor itself.
  TMemoryStream record;
  bool found = false;
  TPWXExeAppender reader;
  reader.UseCurrentExeOnExtract = false;
  reader.ExeFile = projector.string();
  reader.OnExtractFile = [&](TPWXExeAppender& sender, std::string&, std::string&, bool& ignore) {
    if (sender.CurrentTag == settings::kSettingsTag && !found) {
      sender.TargetStream = &record;
      found = true;
    } else {
      ignore = true;
    }
  };
  try {
    reader.Extract(std::string(payload::kProjectorSessionName));
  } catch (const EPWXError& e) {
    throw BuildError(ExitCodeOf(e), e.what());
  }
  if (found) {
    settings::PadSettingsStream(record);
    out << "settings (fields that are not zero):\n";
    PrintSettings(settings::ReadProjectorSettings(record.Bytes()), out);
  } else {
    out << "no settings record\n";
  }

  // The skin, read as the projector reads it.
  struct SkinPart {
    std::string tag, name;
    TMemoryStream bytes;
  };
  std::vector<std::unique_ptr<SkinPart>> parts;
  TPWXExeAppender skinReader;
  skinReader.UseCurrentExeOnExtract = false;
  skinReader.ExeFile = projector.string();
  skinReader.OnExtractFile = [&](TPWXExeAppender& sender, std::string& fileName, std::string&, bool& ignore) {
    const std::string& tag = sender.CurrentTag;
    if (tag.rfind(":FrameScheme:", 0) != 0 && tag.rfind(":ButtonStream:", 0) != 0) {
      ignore = true;
      return;
    }
    parts.push_back(std::make_unique<SkinPart>());
    parts.back()->tag = tag;
    parts.back()->name = fileName;
    sender.TargetStream = &parts.back()->bytes;
  };
  try {
    skinReader.Extract(std::string(payload::kProjectorSessionName));
  } catch (const EPWXError&) {
    return;
  }
  if (parts.empty()) return;
  out << "skin:\n";
  for (const auto& part : parts) {
    out << "  " << Quote(part->name) << "  tag " << Quote(part->tag) << "\n";
    DescribeSkinFile(part->tag, part->name, part->bytes.Bytes(), out);
  }
}

void ExtractProjector(const fs::path& projector, const fs::path& directory, const std::string& sessionName,
                      std::ostream& out, const ProgressOutput& progress) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) throw BuildError(kExitIoError, "cannot create " + directory.string() + ": " + ec.message());
  std::set<std::string> used;
  std::string refused;
  TPWXExeAppender reader;
  reader.UseCurrentExeOnExtract = false;
  reader.ExeFile = projector.string();
  reader.OnExtractFile = [&](TPWXExeAppender& sender, std::string& name, std::string& folder, bool& ignore) {
    // The names come from the file being read: keep every file inside directory.
    // The projector's own test: what it would not write, extract does not either.
    if (!app::IsSafePayloadFileName(name)) {
      refused += "skipped " + Quote(name) + ": not a plain file name\n";
      ignore = true;
      return;
    }
    std::string unique = name;
    for (int n = 2; used.count(unique); ++n) {
      const std::size_t dot = name.rfind('.');
      unique = dot == std::string::npos || dot == 0 ? name + "~" + std::to_string(n)
                                                    : name.substr(0, dot) + "~" + std::to_string(n) + name.substr(dot);
    }
    used.insert(unique);
    name = unique;
    folder = directory.string();
    out << unique << "  tag " << Quote(sender.CurrentTag) << "  " << sender.CurrentFileSize() << " bytes\n";
  };
  std::optional<TerminalProgress> bar;
  reader.OnProgressFile = [&](TPWXExeAppender& sender, const std::string&, int, bool&) {
    if (!bar) bar.emplace(progress.terminal, "extracting", sender.SessionTotal(), sender.SessionTotal() > kProgressThreshold);
    bar->Update(std::uint64_t(sender.SessionBytesDone()) + sender.FileBytesDone());
  };
  try {
    reader.Extract(sessionName);
  } catch (const EPWXError& e) {
    throw BuildError(ExitCodeOf(e), e.what());
  }
  if (bar) bar->Finish();
  if (!refused.empty()) throw BuildError(kExitBadInput, refused.substr(0, refused.size() - 1));
}

namespace {

void PrintHelp(std::ostream& out) {
  out << "usage:\n"
         "  projector-build [build] MANIFEST [-o OUTPUT] [--stub STUB]\n"
         "                                          build a projector from a TOML manifest\n"
         "  projector-build run MANIFEST [-o OUTPUT] [--stub STUB]\n"
         "                                          build it, then start it (under Wine on Linux)\n"
         "  projector-build init DIR [--stub STUB]  write a starter project into DIR\n"
         "  projector-build inspect FILE            list sessions, files, settings, icon, version\n"
         "  projector-build extract FILE DIR [--session NAME]\n"
         "                                          write the files of a session into DIR\n"
         "  projector-build --help\n"
         "\nexit codes: 0 ok, 1 bad input, 2 input/output error; run: the projector's own\n"
         "\nfile kinds ([[files]] kind = ...):\n";
  for (const FileKindInfo& kind : FileKinds()) {
    out << "  " << std::left << std::setw(20) << kind.name << kind.description;
    if (!kind.tag.empty()) out << " (tag \"" << kind.tag << (kind.name == "button" ? "nnn" : "") << "\")";
    out << '\n';
  }
  out << "\nSee tools/projector-build/README.md for the manifest format.\n";
}

// The stub for a starter project: projector.exe beside this program, or in
// the build tree it was built in.
fs::path FindStub(const fs::path& toolPath) {
  if (toolPath.empty()) return "projector.exe";
  const fs::path folder = toolPath.parent_path();
  const fs::path candidates[] = {folder / "projector.exe", folder / "../../src/app/projector.exe",
                                 folder / "../../../win32/src/app/projector.exe"};
  std::error_code ec;
  for (const fs::path& candidate : candidates)
    if (fs::is_regular_file(candidate, ec)) return fs::weakly_canonical(candidate, ec);
  return "projector.exe";
}

}  // namespace

int RunProjectorBuild(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                      const ToolEnvironment& environment) {
  auto usage = [&](const std::string& message) {
    err << "projector-build: " << message << "\n";
    err << "try 'projector-build --help'\n";
    return int(kExitBadInput);
  };
  try {
    if (arguments.empty()) return usage("no manifest given");
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
      PrintHelp(out);
      return kExitOk;
    }
    if (command == "inspect") {
      if (arguments.size() != 2) return usage("inspect takes one FILE");
      InspectProjector(arguments[1], out);
      return kExitOk;
    }
    if (command == "extract") {
      std::vector<std::string> positional;
      std::string session(payload::kProjectorSessionName);
      for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--session") {
          if (++i == arguments.size()) return usage("--session needs a name");
          session = arguments[i];
        } else {
          positional.push_back(arguments[i]);
        }
      }
      if (positional.size() != 2) return usage("extract takes FILE and DIR");
      ExtractProjector(positional[0], positional[1], session, out,
                       ProgressOutput{environment.stderrIsTerminal ? &err : nullptr});
      return kExitOk;
    }
    const ProgressOutput progress{environment.stderrIsTerminal ? &err : nullptr};
    if (command == "init") {
      std::vector<std::string> positional;
      std::optional<fs::path> stub;
      for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--stub") {
          if (++i == arguments.size()) return usage("--stub needs a file name");
          stub = arguments[i];
        } else {
          positional.push_back(arguments[i]);
        }
      }
      if (positional.size() != 1) return usage("init takes one DIR");
      const fs::path chosen = stub ? fs::absolute(*stub) : FindStub(environment.toolPath);
      WriteStarterProject(positional[0], chosen, out);
      if (chosen == "projector.exe") err << "projector-build: note: no stub found; set \"stub\" in the manifest\n";
      return kExitOk;
    }
    const bool run = command == "run";
    std::optional<fs::path> output, stub;
    std::vector<std::string> positional;
    for (std::size_t i = command == "build" || run ? 1 : 0; i < arguments.size(); ++i) {
      if (arguments[i] == "-o" || arguments[i] == "--output") {
        if (++i == arguments.size()) return usage("-o needs a file name");
        output = arguments[i];
      } else if (arguments[i] == "--stub") {
        if (++i == arguments.size()) return usage("--stub needs a file name");
        stub = arguments[i];
      } else if (!arguments[i].empty() && arguments[i][0] == '-') {
        return usage("unknown option " + arguments[i]);
      } else {
        positional.push_back(arguments[i]);
      }
    }
    if (positional.size() != 1) return usage("give exactly one manifest");
    const BuildPlan plan = LoadManifest(positional[0], output, stub);
    for (const std::string& warning : plan.warnings) err << "projector-build: warning: " << warning << "\n";
    WriteProjector(plan, progress);
    out << plan.output.string() << ": " << plan.files.size() << " file(s)\n";
    if (!run) return kExitOk;
    if (!environment.runProjector) return usage("this build of projector-build cannot start programs");
    out << "starting " << plan.output.string() << "\n" << std::flush;
    return environment.runProjector(fs::absolute(plan.output));
  } catch (const BuildError& e) {
    err << "projector-build: " << e.what() << "\n";
    return e.ExitCode();
  } catch (const std::exception& e) {
    err << "projector-build: " << e.what() << "\n";
    return kExitIoError;
  }
}

}  // namespace kestrun::builder

#include "core/Core.AutoStart.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "base/Base.FileDescriptor.h"
#include "core/Common.Lang.h"
#include "core/Core.Storage.h"

namespace {

// Desktop entries are a few hundred bytes; anything far larger is not one of ours to read.
constexpr size_t MAX_ENTRY_SIZE = 64 * 1024;
constexpr std::string_view ENTRY_SUFFIX = ".desktop";

// Characters that make an Exec argument need double quotes.
bool IsReservedExecChar(char C) {
  return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(C) != std::string_view::npos;
}

std::string ReadSmallFile(const std::string& Path) {
  const TFileDescriptor File(OpenRegularFileForReading(Path));
  std::string Text;
  char Buffer[4096];
  for (;;) {
    const ssize_t N = ::read(File.Get(), Buffer, sizeof Buffer);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) RaiseOSError(errno, "cannot read '" + Path + "'");
    if (N == 0) return Text;
    Text.append(Buffer, static_cast<size_t>(N));
    if (Text.size() > MAX_ENTRY_SIZE) throw EOSError(EFBIG, "'" + Path + "' is too large for a desktop entry");
  }
}

std::string_view TrimSpaces(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r')) S.remove_suffix(1);
  return S;
}

// What an autostart entry says about the program it starts.
struct TEntryInfo {
  std::string Exec;
  bool SwitchedOff = false;
};

// The keys of the "[Desktop Entry]" group that matter here; other groups are ignored.
TEntryInfo ParseEntry(std::string_view Text) {
  TEntryInfo Info;
  bool InMainGroup = false;
  while (!Text.empty()) {
    const size_t End = std::min(Text.find('\n'), Text.size());
    const std::string_view Line = TrimSpaces(Text.substr(0, End));
    Text.remove_prefix(std::min(End + 1, Text.size()));
    if (Line.empty() || Line.front() == '#') continue;
    if (Line.front() == '[') {
      InMainGroup = Line == "[Desktop Entry]";
      continue;
    }
    const size_t Eq = Line.find('=');
    if (!InMainGroup || Eq == std::string_view::npos) continue;
    const std::string_view Key = TrimSpaces(Line.substr(0, Eq));
    const std::string_view Value = TrimSpaces(Line.substr(Eq + 1));
    if (Key == "Exec")
      Info.Exec = Value;
    else if (Key == "Hidden" && Value == "true")
      Info.SwitchedOff = true;
    else if (Key == "X-GNOME-Autostart-enabled" && Value == "false")
      Info.SwitchedOff = true;
  }
  return Info;
}

// Whether Program names the same file as Executable: the same text, or both resolving to one
// file (an entry written through a symbolic link). A program that no longer resolves is only
// compared as text.
bool SameProgram(const std::string& Program, const std::string& Executable) {
  if (Program.empty()) return false;
  if (Program == Executable) return true;
  if (Program.front() != '/') return false;
  std::error_code Ec1, Ec2;
  const auto A = std::filesystem::canonical(Program, Ec1);
  const auto B = std::filesystem::canonical(Executable, Ec2);
  return !Ec1 && !Ec2 && A == B;
}

std::string RunningExecutable() {
  std::error_code Ec;
  const auto Path = std::filesystem::read_symlink("/proc/self/exe", Ec);
  return Ec ? std::string() : Path.string();
}

[[noreturn]] void RaiseLoginItemError(const char* What, const EOSError& Cause) {
  throw EOSError(Cause.ErrorCode(), Lang().GetItemName(What) + ": " + Cause.what());
}

// The names of the regular files and links ending in ".desktop" in Folder, sorted; raises
// EOSError when the folder exists but cannot be read. A missing folder holds no entries.
std::vector<std::string> ListEntries(const std::string& Folder) {
  std::vector<std::string> Names;
  const std::unique_ptr<DIR, int (*)(DIR*)> Dir(::opendir(Folder.c_str()), ::closedir);
  if (!Dir) {
    if (errno == ENOENT) return Names;
    RaiseOSError(errno, "cannot read '" + Folder + "'");
  }
  while (const dirent* E = ::readdir(Dir.get())) {
    const std::string_view Name = E->d_name;
    if (Name.size() > ENTRY_SUFFIX.size() && Name.ends_with(ENTRY_SUFFIX)) Names.emplace_back(Name);
  }
  std::sort(Names.begin(), Names.end());
  return Names;
}

}  // namespace

std::string DesktopExecValue(std::string_view Program) {
  std::string Arg;
  const bool Quote = std::any_of(Program.begin(), Program.end(), IsReservedExecChar);
  if (Quote) Arg += '"';
  for (char C : Program) {
    if (C == '%') {
      Arg += "%%";
      continue;
    }
    if (Quote && (C == '"' || C == '`' || C == '$' || C == '\\')) Arg += '\\';
    Arg += C;
  }
  if (Quote) Arg += '"';
  // The string-level escapes come on top of the quoting: a backslash of the quoting is doubled.
  std::string Value;
  for (char C : Arg) {
    switch (C) {
      case '\\': Value += "\\\\"; break;
      case '\n': Value += "\\n"; break;
      case '\t': Value += "\\t"; break;
      case '\r': Value += "\\r"; break;
      default: Value += C;
    }
  }
  return Value;
}

std::string DesktopExecProgram(std::string_view Exec) {
  // The string-level escapes first.
  std::string Text;
  for (size_t I = 0; I < Exec.size(); ++I) {
    if (Exec[I] != '\\' || I + 1 == Exec.size()) {
      Text += Exec[I];
      continue;
    }
    switch (Exec[++I]) {
      case 's': Text += ' '; break;
      case 'n': Text += '\n'; break;
      case 't': Text += '\t'; break;
      case 'r': Text += '\r'; break;
      case '\\': Text += '\\'; break;
      default:
        Text += '\\';
        Text += Exec[I];
    }
  }
  size_t I = 0;
  while (I < Text.size() && (Text[I] == ' ' || Text[I] == '\t')) ++I;
  std::string Program;
  if (I < Text.size() && Text[I] == '"') {
    bool Closed = false;
    for (++I; I < Text.size(); ++I) {
      const char C = Text[I];
      if (C == '"') {
        Closed = true;
        break;
      }
      if (C == '\\' && I + 1 < Text.size() && std::string_view("\"`$\\").find(Text[I + 1]) != std::string_view::npos)
        ++I;
      Program += Text[I];
    }
    if (!Closed) return {};
  } else {
    while (I < Text.size() && Text[I] != ' ' && Text[I] != '\t' && Text[I] != '\n') Program += Text[I++];
  }
  std::string Out;
  for (size_t J = 0; J < Program.size(); ++J) {
    Out += Program[J];
    if (Program[J] == '%' && J + 1 < Program.size() && Program[J + 1] == '%') ++J;
  }
  return Out;
}

TAutoStart::TAutoStart(std::string Executable)
    : FExecutable(Executable.empty() ? RunningExecutable() : std::move(Executable)) {}

std::string TAutoStart::Folder() { return GOSUtil().GetDataPath() + "/autostart"; }

std::vector<std::string> TAutoStart::FindOwnEntries(bool EnabledOnly) const {
  const std::string Dir = Folder();
  std::vector<std::string> Own;
  for (const std::string& Name : ListEntries(Dir)) {
    TEntryInfo Info;
    try {
      Info = ParseEntry(ReadSmallFile(Dir + "/" + Name));
    } catch (const EOSError&) {
      continue;  // unreadable, not a regular file or too large: not an entry we wrote
    }
    if (EnabledOnly && Info.SwitchedOff) continue;
    if (SameProgram(DesktopExecProgram(Info.Exec), FExecutable)) Own.push_back(Name);
  }
  return Own;
}

bool TAutoStart::GetEnabled() const {
  if (FExecutable.empty()) return false;
  try {
    return !FindOwnEntries(true).empty();
  } catch (const EOSError&) {
    return false;
  }
}

void TAutoStart::SetEnabled(bool Value) {
  if (Value == GetEnabled()) return;
  const std::string Dir = Folder();
  std::vector<std::string> Own;
  try {
    Own = FindOwnEntries(false);
  } catch (const EOSError& E) {
    RaiseLoginItemError("Cannot access login items list", E);
  }
  if (!Value) {
    for (const std::string& Name : Own) {
      const std::string Path = Dir + "/" + Name;
      if (::unlink(Path.c_str()) != 0 && errno != ENOENT) {
        const int Error = errno;
        try {
          RaiseOSError(Error, "cannot remove '" + Path + "'");
        } catch (const EOSError& E) {
          RaiseLoginItemError("Cannot remove application from login items", E);
        }
      }
    }
    return;
  }
  try {
    if (FExecutable.empty()) throw EOSError(ENOENT, "the program's own path is unknown");
    // A switched-off entry of ours is switched on again in place; otherwise the first name no
    // other entry holds, so that another program's or another copy's entry stays as it is.
    std::string Name = Own.empty() ? std::string() : Own.front();
    if (Name.empty()) {
      const std::vector<std::string> Taken = ListEntries(Dir);
      for (int N = 1; Name.empty(); ++N) {
        std::string Candidate = std::string(AUTOSTART_ENTRY_NAME);
        if (N > 1) Candidate += "-" + std::to_string(N);
        Candidate += ENTRY_SUFFIX;
        if (std::find(Taken.begin(), Taken.end(), Candidate) == Taken.end()) Name = std::move(Candidate);
      }
    }
    ForceFolders(Dir);
    const std::string Entry = "[Desktop Entry]\nType=Application\nName=Hostwatch\nExec=" +
                              DesktopExecValue(FExecutable) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    WriteFileAtomically(Dir + "/" + Name, Entry, 0644);
  } catch (const EOSError& E) {
    RaiseLoginItemError("Cannot add application to login items", E);
  }
}

TAutoStart& AutoStart() {
  static TAutoStart Instance;
  return Instance;
}

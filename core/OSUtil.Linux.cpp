/*
 * Answers the program's questions about a Linux system (user, host, folders, locale, disk, files,
 * memory) and carries out a few desktop actions on its behalf. The queries read libc calls, /proc
 * or the environment, and signal failure by false, an empty text or a fallback value; only the
 * writability probe can raise. Opening a target, showing a folder and playing a sound first pass
 * their input through the local checking helpers, then hand the resulting URI or path to the
 * launcher held in FLauncher. A restart uses that launcher too, unless a shutdown callback is set.
 */
#include "core/OSUtil.Linux.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "base/Base.Ascii.h"
#include "platform/desktop/Desktop.Appearance.h"
#include "platform/desktop/Desktop.Launcher.h"
#include "platform/system/System.Process.h"

extern char** environ;

namespace {

// Stops at one character, so "/" stays "/" while "/a//" becomes "/a".
std::string StripTrailingSlashes(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

// An unset variable and one set to empty both come back as "", so callers cannot tell them apart.
std::string Getenv(const char* Name) {
  const char* V = std::getenv(Name);
  return V != nullptr ? std::string(V) : std::string();
}

// HOME wins over the password database, which is asked only when HOME is unset or empty. The
// result is empty when neither gives a folder.
std::string HomeFolder() {
  std::string Home = Getenv("HOME");
  if (Home.empty()) {
    struct passwd Pw {};
    struct passwd* Found = nullptr;
    char Buffer[4096];
    if (::getpwuid_r(::geteuid(), &Pw, Buffer, sizeof(Buffer), &Found) == 0 && Found != nullptr &&
        Found->pw_dir != nullptr)
      Home = Found->pw_dir;
  }
  return Home;
}

// An XDG base folder: the variable's value when absolute (a relative one is invalid and
// ignored), else the home folder and Fallback.
std::string XdgBaseFolder(const char* Variable, const char* Fallback) {
  const std::string Value = Getenv(Variable);
  if (!Value.empty() && Value.front() == '/') return StripTrailingSlashes(Value);
  // Fallback brings its own leading slash, so every trailing slash is removed here, even the only
  // one: a home of "/" gives "/.config", not "//.config".
  std::string Home = HomeFolder();
  while (!Home.empty() && Home.back() == '/') Home.pop_back();
  return Home + Fallback;
}

// Reads the link the kernel keeps to the running image, so the result does not depend on argv[0]
// or the working folder. Empty when the link cannot be read.
std::string ExecutablePath() {
  std::error_code Ec;
  const auto P = std::filesystem::read_symlink("/proc/self/exe", Ec);
  return Ec ? std::string() : P.string();
}

// The arguments this process was started with, without the program name.
std::vector<std::string> OwnArguments() {
  std::vector<std::string> Args;
  const int Fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return Args;
  std::string Text;
  char Buffer[4096];
  for (;;) {
    const ssize_t N = ::read(Fd, Buffer, sizeof(Buffer));
    // A signal can interrupt the read before any data arrives; without the retry the argument list
    // would be cut short.
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Text.append(Buffer, static_cast<std::size_t>(N));
  }
  ::close(Fd);
  // Each argument ends in a NUL, so empty ones survive: "prog\0-x\0\0" skips "prog", then yields
  // "-x" and "". The final NUL adds no extra entry, because Pos then equals the size and the loop
  // ends.
  std::size_t Pos = 0;
  bool First = true;
  while (Pos < Text.size()) {
    const std::size_t End = Text.find('\0', Pos);
    const std::size_t Stop = End == std::string::npos ? Text.size() : End;
    if (!First) Args.emplace_back(Text.substr(Pos, Stop - Pos));
    First = false;
    Pos = Stop + 1;
  }
  return Args;
}

bool IsAlpha(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// The scheme of a URI (RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"), or empty.
std::string_view SchemeOf(std::string_view Target) {
  if (Target.empty() || !IsAlpha(Target[0])) return {};
  for (std::size_t I = 1; I < Target.size(); ++I) {
    const char C = Target[I];
    if (C == ':') return Target.substr(0, I);
    if (!IsAlpha(C) && !IsDigit(C) && C != '+' && C != '-' && C != '.') return {};
  }
  return {};
}

// The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up pass; as signed values they
// would be negative and count as below 0x20.
bool HasControlCharacters(std::string_view Text) {
  for (unsigned char C : Text)
    if (C < 0x20 || C == 0x7F) return true;
  return false;
}

// An existing path made absolute, or empty.
std::string ExistingAbsolutePath(std::string_view Path) {
  std::error_code Ec;
  const auto Absolute = std::filesystem::absolute(std::filesystem::path(Path), Ec);
  if (Ec) return {};
  struct stat St {};
  // stat follows symbolic links, so a link whose target is gone counts as not existing.
  if (::stat(Absolute.c_str(), &St) != 0) return {};
  return Absolute.lexically_normal().string();
}

// Unix seconds as a local date-time; 0 when the time cannot be converted.
TDateTime UnixToLocalDateTime(int64_t Seconds) {
  const time_t T = static_cast<time_t>(Seconds);
  struct tm Local {};
  if (::localtime_r(&T, &Local) == nullptr) return 0;
  TDateTime Result = 0;
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. A leap second (tm_sec 60) is
  // lowered to 59.
  if (!TryEncodeDateTime(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour,
                         Local.tm_min, Local.tm_sec > 59 ? 59 : Local.tm_sec, 0, Result))
    return 0;
  return Result;
}

}  // namespace

std::string FileUriOf(std::string_view AbsolutePath) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string Uri = "file://";
  for (unsigned char C : AbsolutePath) {
    if (IsAlpha(static_cast<char>(C)) || IsDigit(static_cast<char>(C)) || C == '-' || C == '.' ||
        C == '_' || C == '~' || C == '/') {
      Uri.push_back(static_cast<char>(C));
    } else {
      Uri.push_back('%');
      Uri.push_back(HEX[C >> 4]);
      Uri.push_back(HEX[C & 15]);
    }
  }
  return Uri;
}

std::string CheckedOpenTarget(std::string_view Target) {
  // A leading dash is refused because a program receiving the target as an argument could read it
  // as an option.
  if (Target.empty() || Target.front() == '-' || HasControlCharacters(Target)) return {};
  const std::string_view Scheme = SchemeOf(Target);
  if (!Scheme.empty()) {
    // A target with a listed scheme is passed on unchanged; another scheme is refused and not
    // retried as a path. A file called "notes:1" must therefore be given as "./notes:1", which has
    // no scheme.
    for (const char* Allowed : {"http", "https", "mailto", "file"})
      if (AsciiSameText(Scheme, Allowed)) return std::string(Target);
    return {};
  }
  const std::string Path = ExistingAbsolutePath(Target);
  return Path.empty() ? std::string() : FileUriOf(Path);
}

// Puts the flag first and drops earlier copies, so it appears once however often the program
// restarts: {"-restart", "-x"} stays {"-restart", "-x"}.
std::vector<std::string> RestartArguments(const std::vector<std::string>& ProgramArgs) {
  std::vector<std::string> Args{"-restart"};
  for (const std::string& A : ProgramArgs)
    if (!AsciiSameText(A, "-restart")) Args.push_back(A);
  return Args;
}

bool LooksLikeSound(std::string_view Header) {
  // Bytes 4 to 7 hold the RIFF chunk size, which varies by file and is therefore not compared.
  if (Header.size() >= 12 && Header.substr(0, 4) == "RIFF" && Header.substr(8, 4) == "WAVE")
    return true;
  if (Header.size() >= 3 && Header.substr(0, 3) == "ID3") return true;
  // An MPEG audio frame header: 11 sync bits, a valid version, layer III, a valid bit rate.
  if (Header.size() >= 4) {
    const auto B0 = static_cast<unsigned char>(Header[0]);
    const auto B1 = static_cast<unsigned char>(Header[1]);
    const auto B2 = static_cast<unsigned char>(Header[2]);
    // Worked example, FF FB 90: the sync bits are all set, the version bits are 3, the layer bits
    // 1 (layer III), the bit rate index 9 and the sample rate index 0, so the header is accepted.
    const bool Sync = B0 == 0xFF && (B1 & 0xE0) == 0xE0;
    const bool Version = ((B1 >> 3) & 3) != 1;
    const bool LayerIII = ((B1 >> 1) & 3) == 1;
    const bool BitRate = (B2 >> 4) != 0 && (B2 >> 4) != 15;
    const bool SampleRate = ((B2 >> 2) & 3) != 3;
    if (Sync && Version && LayerIII && BitRate && SampleRate) return true;
  }
  return false;
}

// ---- TPlatformOSUtil ----------------------------------------------------------------------

TPlatformOSUtil::TPlatformOSUtil() : FLauncher(CreateDesktopLauncher()) {}

TPlatformOSUtil::TPlatformOSUtil(std::unique_ptr<TDesktopLauncher> Launcher)
    : FLauncher(std::move(Launcher)) {}

TPlatformOSUtil::~TPlatformOSUtil() = default;

// After the swap the parameter holds the former launcher, whose ownership goes to the caller. Pass
// a non-null launcher, because the methods that use FLauncher do not test it.
std::unique_ptr<TDesktopLauncher> TPlatformOSUtil::ReplaceLauncher(std::unique_ptr<TDesktopLauncher> Launcher) {
  FLauncher.swap(Launcher);
  return Launcher;
}

bool TPlatformOSUtil::IsSystemDarkMode() { return DesktopPrefersDarkTheme(); }

bool TPlatformOSUtil::GetWindowBackground(uint8_t& Red, uint8_t& Green, uint8_t& Blue) {
  return DesktopWindowBackground(Red, Green, Blue);
}

bool TPlatformOSUtil::IsUserAdmin() { return ::geteuid() == 0; }

std::string TPlatformOSUtil::GetUserName() {
  struct passwd Pw {};
  struct passwd* Found = nullptr;
  char Buffer[4096];
  // A return of 0 with Found still null means there is no such account, so both are tested. The
  // name points into Buffer and is copied into the result before Buffer goes away.
  if (::getpwuid_r(::geteuid(), &Pw, Buffer, sizeof(Buffer), &Found) == 0 && Found != nullptr &&
      Found->pw_name != nullptr)
    return Found->pw_name;
  return Getenv("USER");
}

std::string TPlatformOSUtil::GetCompName() {
  struct utsname Name {};
  if (::uname(&Name) != 0) return {};
  return Name.nodename;
}

std::string TPlatformOSUtil::GetDataPath() { return XdgBaseFolder("XDG_CONFIG_HOME", "/.config"); }

std::string UserCachePath() { return XdgBaseFolder("XDG_CACHE_HOME", "/.cache"); }

std::string TPlatformOSUtil::GetCommonPath() {
  const std::string Dirs = Getenv("XDG_CONFIG_DIRS");
  // Only the first entry of the colon-separated list counts; if it is empty or relative, later
  // entries are not tried. Without a colon, find gives npos and the whole text is taken.
  const std::string First = Dirs.substr(0, Dirs.find(':'));
  if (!First.empty() && First.front() == '/') return StripTrailingSlashes(First);
  return "/etc/xdg";
}

TIconSize TPlatformOSUtil::GetSmallIconSize() {
  // Status-notifier hosts draw panel icons at 22 pixels.
  return {22, 22};
}

int32_t TPlatformOSUtil::GetDefaultWeekStart() {
  locale_t Locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (Locale == static_cast<locale_t>(nullptr))
    Locale = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  if (Locale == static_cast<locale_t>(nullptr)) return 1;
  // glibc: first_weekday counts from the day week-1stday names (a Sunday or a Monday).
  const int FirstWeekday = static_cast<unsigned char>(*::nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, Locale));
  // glibc delivers this item as a number carried in the pointer itself, so the pointer is
  // converted and must not be dereferenced.
  const auto WeekStartDay =
      static_cast<long>(reinterpret_cast<intptr_t>(::nl_langinfo_l(_NL_TIME_WEEK_1STDAY, Locale)));
  ::freelocale(Locale);
  const int Offset = WeekStartDay == 19971201 ? 1 : 0;  // 1997-12-01 was a Monday
  if (FirstWeekday < 1 || FirstWeekday > 7) return 1;
  // The result runs from 1 for Sunday to 7 for Saturday. FirstWeekday 2 counted from a Sunday
  // gives (1 + 0) % 7 + 1 = 2, Monday; 7 counted from a Monday gives (6 + 1) % 7 + 1 = 1, Sunday.
  return (FirstWeekday - 1 + Offset) % 7 + 1;
}

bool TPlatformOSUtil::GetDiskSpace(const std::string& Path, uint64_t& Available, uint64_t& Total) {
  struct statvfs S {};
  if (::statvfs(Path.c_str(), &S) != 0) return false;
  // statvfs counts blocks in f_frsize units, not f_bsize. The cast makes the product 64 bits wide.
  Total = static_cast<uint64_t>(S.f_frsize) * S.f_blocks;
  // f_bavail leaves out the blocks reserved for root, so this is what an ordinary user can still
  // fill.
  Available = static_cast<uint64_t>(S.f_frsize) * S.f_bavail;
  return true;
}

// Tests by really creating a file, which also catches read-only mounts and full disks that
// permission bits do not show. False means the file could not be created; failing to close or
// delete it raises instead.
bool TPlatformOSUtil::IsPathWritable(const std::string& Folder) {
  std::string Name = ExecutablePath();
  Name = Name.substr(Name.find_last_of('/') + 1).substr(0, 3);
  std::string Template = StripTrailingSlashes(Folder) + "/" + Name + ".XXXXXX";
  // mkostemp replaces the X characters inside Template, so from here on Template names the file
  // that was created.
  const int Fd = ::mkostemp(Template.data(), O_CLOEXEC);
  if (Fd < 0) return false;
  if (::close(Fd) != 0) {
    // errno is saved first because the unlink below may overwrite it.
    const int E = errno;
    ::unlink(Template.c_str());
    RaiseOSError(E, "cannot close '" + Template + "'");
  }
  if (::unlink(Template.c_str()) != 0) RaiseOSError(errno, "cannot delete '" + Template + "'");
  return true;
}

std::string TPlatformOSUtil::ExpandEnvironment(const std::string& Text) {
  std::string Result = Text;
  for (char** Entry = environ; Entry != nullptr && *Entry != nullptr; ++Entry) {
    const std::string_view Pair = *Entry;
    const std::size_t Eq = Pair.find('=');
    if (Eq == std::string_view::npos || Eq == 0) continue;
    const std::string Pattern = "$" + std::string(Pair.substr(0, Eq));
    const std::string_view Value = Pair.substr(Eq + 1);
    std::size_t Pos = 0;
    while ((Pos = Result.find(Pattern, Pos)) != std::string::npos) {
      Result.replace(Pos, Pattern.size(), Value);
      // Continues after the inserted value; a value containing its own "$NAME" would otherwise be
      // replaced without end.
      Pos += Value.size();
    }
  }
  return Result;
}

bool TPlatformOSUtil::GetFileInfo(const std::string& Path, TDateTime& Created, TDateTime& Modified,
                                  uint64_t& Size) {
  struct statx S {};
  if (::statx(AT_FDCWD, Path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &S) != 0) return false;
  Modified = UnixToLocalDateTime(S.stx_mtime.tv_sec);
  // Not every file system records a birth time; the modification time stands in then.
  Created = (S.stx_mask & STATX_BTIME) != 0 ? UnixToLocalDateTime(S.stx_btime.tv_sec) : Modified;
  Size = S.stx_size;
  return true;
}

bool TPlatformOSUtil::GetMemoryInfo(uint64_t& Available, uint64_t& Total) {
  Available = 0;
  Total = 0;
  const int Fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  char Buffer[8192];
  std::size_t Used = 0;
  for (;;) {
    // /proc files may arrive in pieces, so each read appends after the bytes already held.
    const ssize_t N = ::read(Fd, Buffer + Used, sizeof(Buffer) - 1 - Used);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Used += static_cast<std::size_t>(N);
    if (Used == sizeof(Buffer) - 1) break;
  }
  ::close(Fd);
  const std::string_view Text(Buffer, Used);
  // "Name:   12345 kB"
  auto Read = [&](std::string_view Key, uint64_t& Value) {
    const std::size_t At = Text.find(Key);
    if (At == std::string_view::npos) return false;
    std::size_t P = At + Key.size();
    while (P < Text.size() && Text[P] == ' ') ++P;
    uint64_t KiB = 0;
    const auto [Ptr, Ec] = std::from_chars(Text.data() + P, Text.data() + Text.size(), KiB);
    // Refuses a missing number and one whose conversion to bytes would overflow 64 bits.
    // "MemTotal:   16000 kB" parses as 16000 and yields 16384000.
    if (Ec != std::errc() || Ptr == Text.data() + P || KiB > UINT64_MAX / 1024) return false;
    Value = KiB * 1024;
    return true;
  };
  // If only the second lookup fails, the result is false but Total already holds its value.
  if (!Read("MemTotal:", Total)) return false;
  return Read("MemAvailable:", Available);
}

bool TPlatformOSUtil::OpenURL(const std::string& Target) {
  const std::string Uri = CheckedOpenTarget(Target);
  // A refused target comes back empty and never reaches the launcher.
  return !Uri.empty() && FLauncher->OpenUri(Uri);
}

bool TPlatformOSUtil::ShowInFolder(const std::string& Path) {
  if (Path.empty() || Path.front() == '-' || HasControlCharacters(Path)) return false;
  const std::string Item = ExistingAbsolutePath(Path);
  if (Item.empty()) return false;
  // The file manager is opened on the folder that holds the item.
  const std::string Folder = std::filesystem::path(Item).parent_path().string();
  return FLauncher->OpenUri(FileUriOf(Folder.empty() ? "/" : Folder));
}

bool TPlatformOSUtil::PlaySound(const std::string& Path) {
  if (Path.empty() || Path.front() == '-' || HasControlCharacters(Path)) return false;
  const std::string File = ExistingAbsolutePath(Path);
  if (File.empty()) return false;
  const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  struct stat St {};
  char Header[16] = {};
  ssize_t Got = 0;
  // Anything but a regular file leaves Got at 0 and is refused below.
  if (::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode)) Got = ::read(Fd, Header, sizeof(Header));
  ::close(Fd);
  // Only the bytes actually read are examined, so the zero padding of a short file is not mistaken
  // for content.
  if (Got <= 0 || !LooksLikeSound(std::string_view(Header, static_cast<std::size_t>(Got))))
    return false;
  return FLauncher->PlaySoundFile(File);
}

void TPlatformOSUtil::RestartApplication() {
  // With a program body to run the ordinary shutdown, the new instance is started by it after
  // the database is closed, so the two never use the database at once.
  if (OnRestartShutdown) {
    OnRestartShutdown();
    return;
  }
  std::vector<std::string> Argv = RestartArguments(OwnArguments());
  std::string Self = ExecutablePath();
  // The new process expects its program name as the first argument, so it goes in front of
  // "-restart".
  Argv.insert(Argv.begin(), Self.empty() ? std::string("/proc/self/exe") : Self);
  std::string Error;
  // Raising here keeps the present instance running when the new one could not be started; the
  // exit below is reached only after a successful start.
  if (!FLauncher->Spawn(OwnImagePath(), Argv, Error)) throw EOSError(ECHILD, Error);
  std::exit(0);
}

/*
 * Checks the desktop implementation of the operating-system helpers: configuration paths, opening
 * links and sounds, restart, environment expansion, system figures, dark mode and atomic file
 * writing. The fixture joins a temporary home with a TPlatformOSUtil whose launcher only records
 * requests, so tests set variables or create files, call the helper and then read the shared log.
 * Theme detection needs a fresh process: an outer test starts this same program under a private X
 * server, and an inner test does the checking there, skipping itself in an ordinary run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/General.SQLiteDB.h"
#include "core/OSUtil.h"
#include "core/OSUtil.Linux.h"
#include "platform/desktop/Desktop.Launcher.h"
#include "support/ChildRun.h"
#include "support/TempHome.h"

namespace {

// Records what would have been started; Succeed decides the answers.
struct TLaunchLog {
  std::vector<std::string> Sounds;
  std::vector<std::string> Uris;
  std::string Program;
  std::vector<std::string> Argv;
  // When false, the launcher still records the request but reports failure, which separates
  // "refused before launching" from "launch failed".
  bool Succeed = true;
};

class TRecordingLauncher : public TDesktopLauncher {
 public:
  // The log is shared because the launcher itself moves into the TPlatformOSUtil; the test keeps
  // its own pointer to read what was recorded.
  explicit TRecordingLauncher(std::shared_ptr<TLaunchLog> Log) : FLog(std::move(Log)) {}
  bool PlaySoundFile(const std::string& Path) override {
    FLog->Sounds.push_back(Path);
    return FLog->Succeed;
  }
  bool OpenUri(const std::string& Uri) override {
    FLog->Uris.push_back(Uri);
    return FLog->Succeed;
  }
  bool Spawn(const std::string& Program, const std::vector<std::string>& Argv,
             std::string& Error) override {
    FLog->Program = Program;
    FLog->Argv = Argv;
    // Error is written only on failure; after a success it keeps what the caller had in it.
    if (!FLog->Succeed) Error = "cannot start '" + Program + "': refused by the test";
    return FLog->Succeed;
  }

 private:
  std::shared_ptr<TLaunchLog> FLog;
};

class OSUtilTest : public ::testing::Test {
 protected:
  TTempHome Home;
  std::shared_ptr<TLaunchLog> Log = std::make_shared<TLaunchLog>();
  // Members are initialised in declaration order, so this must stay below Log: placed above it,
  // the launcher would copy a pointer that does not exist yet.
  TPlatformOSUtil OS{std::make_unique<TRecordingLauncher>(Log)};

  // Binary mode and the string's own length keep zero bytes intact. The unnamed stream closes at
  // the end of its statement, so the content is written out before the path is returned.
  std::string MakeFile(const std::string& Name, const std::string& Bytes) {
    const std::string Path = Home.Path(Name);
    std::ofstream(Path, std::ios::binary) << Bytes;
    return Path;
  }
};

// Only an absolute XDG_CONFIG_HOME counts; no value, an empty one and a relative one all lead to
// .config under HOME. A trailing slash never shows up in the result.
TEST_F(OSUtilTest, DataPathFollowsXdgAndHome) {
  const struct {
    std::optional<std::string> Xdg;
    std::optional<std::string> HomeDir;
    const char* Expected;
    const char* Why;
  } Rows[] = {
      {"/cfg/x", "/home/a", "/cfg/x", "XDG_CONFIG_HOME wins"},
      {"/cfg/x/", "/home/a", "/cfg/x", "trailing slash dropped"},
      {std::nullopt, "/home/a", "/home/a/.config", "default under HOME"},
      {std::nullopt, "/home/a/", "/home/a/.config", "HOME with a trailing slash"},
      {"", "/home/a", "/home/a/.config", "empty XDG_CONFIG_HOME"},
      {"relative/cfg", "/home/a", "/home/a/.config", "relative XDG_CONFIG_HOME is invalid"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Home.Set("XDG_CONFIG_HOME", Row.Xdg);
    Home.Set("HOME", Row.HomeDir);
    EXPECT_EQ(OS.GetDataPath(), Row.Expected);
  }
  Home.Set("XDG_CONFIG_HOME", std::string("/cfg"));
  // Empty parts are left out together with their separator, so no double or trailing slash
  // appears.
  EXPECT_EQ(OS.GetDataPath("Quentara", "Hostwatch"), "/cfg/Quentara/Hostwatch");
  EXPECT_EQ(OS.GetDataPath("", "Hostwatch"), "/cfg/Hostwatch");
  EXPECT_EQ(OS.GetDataPath("Quentara", ""), "/cfg/Quentara");
  EXPECT_EQ(OS.GetDataPath("", ""), "/cfg");
}

// The weights apply to the plain channel values divided by 255, without gamma correction, and the
// threshold is one half. Grey 128 gives 128/255, just above it, and 127 falls just below. Magenta
// is dark at 0.2848 although two channels are full, because green carries most of the weight.
TEST(OSUtilAppearance, LuminanceRule) {
  EXPECT_FALSE(IsDarkBackground(128, 128, 128));  // about 0.502
  EXPECT_TRUE(IsDarkBackground(127, 127, 127));   // about 0.498
  EXPECT_TRUE(IsDarkBackground(255, 0, 255));     // 0.2126 + 0.0722
  EXPECT_FALSE(IsDarkBackground(0, 255, 0));      // 0.7152
}

TEST_F(OSUtilTest, NoDisplayMeansNotDark) {
  Home.Set("DISPLAY", std::nullopt);
  Home.Set("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_FALSE(OS.IsSystemDarkMode());
  EXPECT_FALSE(OS.IsAppDarkMode());
}

// Whether a target is refused is decided before the launcher is reached, so a refused row must
// leave the log empty as well as return false. An existing path is turned into a file URI with the
// space encoded as %20; the temporary root is compared as it stands, so it must need no encoding
// itself.
TEST_F(OSUtilTest, OpenUrlAcceptsOnlyWebMailAndFileTargets) {
  const std::string Existing = MakeFile("report 1.txt", "x");
  const struct {
    std::string Target;
    std::string Opened;  // empty: refused, nothing started
    const char* Why;
  } Rows[] = {
      {"https://example.test/a?b=1", "https://example.test/a?b=1", "https"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/", "http"},
      {"HTTPS://EXAMPLE.TEST/", "HTTPS://EXAMPLE.TEST/", "scheme in any case"},
      {"mailto:ops@example.test", "mailto:ops@example.test", "mailto"},
      {"file:///tmp/x", "file:///tmp/x", "file URI"},
      {Existing, "file://" + Home.Root() + "/report%201.txt", "existing path as file URI"},
      {"-n", "", "option-like target"},
      {"--help", "", "long option"},
      {"javascript:alert(1)", "", "script scheme"},
      {"ftp://example.test/", "", "other scheme"},
      {"smb://server/share", "", "other scheme"},
      {"x-scheme-handler:foo", "", "other scheme with dashes"},
      {"https://example.test/\nX", "", "control character"},
      {"", "", "empty"},
      {Home.Path("missing.txt"), "", "missing file"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Cleared for each row, since the log collects over the whole test and an earlier entry would
    // spoil the comparison.
    Log->Uris.clear();
    EXPECT_EQ(OS.OpenURL(Row.Target), !Row.Opened.empty());
    if (Row.Opened.empty())
      EXPECT_TRUE(Log->Uris.empty());
    else
      EXPECT_EQ(Log->Uris, std::vector<std::string>{Row.Opened});
  }
  // An accepted target must still return false when the launcher cannot start anything.
  Log->Succeed = false;
  EXPECT_FALSE(OS.OpenURL("https://example.test/"));
}

// The URI names the parent folder and not the file. A missing path or one that looks like an
// option is refused before anything is started.
TEST_F(OSUtilTest, ShowInFolderOpensTheContainingFolder) {
  const std::string File = MakeFile("x.db", "x");
  EXPECT_TRUE(OS.ShowInFolder(File));
  EXPECT_EQ(Log->Uris, std::vector<std::string>{"file://" + Home.Root()});
  Log->Uris.clear();
  EXPECT_FALSE(OS.ShowInFolder(Home.Path("missing")));
  EXPECT_FALSE(OS.ShowInFolder("-R"));
  EXPECT_TRUE(Log->Uris.empty());
}

// The decision rests on the content, as a .wav name with no bytes or a cut-off header is refused.
// The expected log entry is the unchanged path.
TEST_F(OSUtilTest, PlaySoundStartsOnlyPlayableFiles) {
  std::string Wav = "RIFF";
  // The explicit length 4 keeps the zero bytes; built from the bare literal, the string would end
  // at the first of them and "WAVE" would no longer sit at offset 8.
  Wav += std::string("\x24\x00\x00\x00", 4) + "WAVEfmt ";
  const struct {
    std::string Path;
    bool Played;
    const char* Why;
  } Rows[] = {
      {MakeFile("alert.wav", Wav + std::string(32, '\0')), true, "WAV"},
      {MakeFile("alert.mp3", "ID3\x04" + std::string(32, '\0')), true, "MP3 with ID3 tag"},
      {MakeFile("raw.mp3", std::string("\xFF\xFB\x90\x64", 4) + std::string(32, '\0')), true,
       "MP3 frame"},
      {MakeFile("notes.txt", "just some text, not a sound"), false, "text"},
      {MakeFile("empty.wav", ""), false, "empty file"},
      {MakeFile("short.wav", "RIFF"), false, "truncated header"},
      {Home.Path("missing.wav"), false, "missing file"},
      {Home.Root(), false, "a folder"},
      {"-x.wav", false, "option-like name"},
      {"", false, "empty path"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Log->Sounds.clear();
    EXPECT_EQ(OS.PlaySound(Row.Path), Row.Played);
    if (Row.Played)
      EXPECT_EQ(Log->Sounds, std::vector<std::string>{Row.Path});
    else
      EXPECT_TRUE(Log->Sounds.empty());
  }
  Log->Succeed = false;  // the player could not start it
  EXPECT_FALSE(OS.PlaySound(Rows[0].Path));
}

// Exactly one lower-case -restart ends up in front, and the other arguments keep their order.
// Copies are matched in any letter case but only as the whole word with a single dash, so repeated
// restarts do not pile up flags while --restart passes through.
TEST(OSUtilRestart, ArgumentsDropEveryRestartFlag) {
  const struct {
    std::vector<std::string> Args;
    std::vector<std::string> Expected;
  } Rows[] = {
      {{}, {"-restart"}},
      {{"-RESTART", "x"}, {"-restart", "x"}},
      {{"a", "-Restart", "b", "-restart"}, {"-restart", "a", "b"}},
      {{"--restart", "restart"}, {"-restart", "--restart", "restart"}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(testing::PrintToString(Row.Args));
    EXPECT_EQ(RestartArguments(Row.Args), Row.Expected);
  }
}

TEST_F(OSUtilTest, RestartLeavesTheNewInstanceToTheProgramsShutdown) {
  // The program body starts the new instance after its own shutdown (the database closed):
  // nothing is started here while the old instance still runs.
  int Shutdowns = 0;
  // The callback holds a reference to a local variable, so it may only run while this test body
  // does.
  OS.OnRestartShutdown = [&] { ++Shutdowns; };
  OS.RestartApplication();
  EXPECT_EQ(Shutdowns, 1);
  EXPECT_TRUE(Log->Program.empty());
  EXPECT_TRUE(Log->Argv.empty());
}

TEST_F(OSUtilTest, ExpandEnvironmentReplacesEveryNameAndPrefix) {
  Home.Set("HW_TEST_VAR", std::string("value"));
  // Names are replaced as plain text without looking for where a word ends: $HOMEDIR becomes the
  // home folder followed by DIR. The braced form is not recognised and stays as written.
  EXPECT_EQ(OS.ExpandEnvironment("$HOMEDIR|$HOME|$HW_TEST_VAR$HW_TEST_VAR|${HW_TEST_VAR}"),
            Home.Home() + "DIR|" + Home.Home() + "|valuevalue|${HW_TEST_VAR}");
  EXPECT_EQ(OS.ExpandEnvironment("no variables"), "no variables");
}

TEST_F(OSUtilTest, FileDiskAndMemoryFigures) {
  const std::string File = MakeFile("data.bin", std::string(1234, 'z'));
  TDateTime Created = -1, Modified = -1;
  uint64_t Size = 0;
  ASSERT_TRUE(OS.GetFileInfo(File, Created, Modified, Size));
  EXPECT_EQ(Size, 1234u);
  EXPECT_GT(Modified, 45000);  // written now, well after 2023
  EXPECT_GT(Created, 45000);
  // TDateTime counts days, so 1.0 / 86400 is one second, allowed for differences in how the two
  // times are rounded.
  EXPECT_LE(Created, Modified + 1.0 / 86400);
  EXPECT_FALSE(OS.GetFileInfo(Home.Path("missing"), Created, Modified, Size));

  uint64_t Available = 0, Total = 0;
  ASSERT_TRUE(OS.GetDiskSpace(Home.Root(), Available, Total));
  EXPECT_GT(Total, 0u);
  EXPECT_LE(Available, Total);
  EXPECT_FALSE(OS.GetDiskSpace(Home.Path("missing"), Available, Total));

  ASSERT_TRUE(OS.GetMemoryInfo(Available, Total));
  EXPECT_GT(Total, 0u);
  EXPECT_LE(Available, Total);
}

// Listing the root afterwards proves two things: the probe removed whatever it created, and asking
// about a missing folder did not create it.
TEST_F(OSUtilTest, WritableFolderProbeLeavesNothingBehind) {
  EXPECT_TRUE(OS.IsPathWritable(Home.Root()));
  EXPECT_FALSE(OS.IsPathWritable(Home.Path("missing")));
  std::vector<std::string> Left;
  for (const auto& E : std::filesystem::directory_iterator(Home.Root()))
    Left.push_back(E.path().filename().string());
  EXPECT_EQ(Left.size(), 1u);  // only the home folder of the fixture
}

TEST_F(OSUtilTest, SmallHelpers) {
  EXPECT_EQ(OS.IsUserAdmin(), ::geteuid() == 0);
  EXPECT_FALSE(OS.GetUserName().empty());
  EXPECT_FALSE(OS.GetCompName().empty());
  const int32_t Week = OS.GetDefaultWeekStart();
  EXPECT_GE(Week, 1);
  EXPECT_LE(Week, 7);
  // Only the first entry of the colon-separated list is used; without the variable the result is
  // /etc/xdg.
  Home.Set("XDG_CONFIG_DIRS", std::string("/etc/xdg/custom:/etc/xdg"));
  EXPECT_EQ(OS.GetCommonPath(), "/etc/xdg/custom");
  Home.Set("XDG_CONFIG_DIRS", std::nullopt);
  EXPECT_EQ(OS.GetCommonPath(), "/etc/xdg");
  EXPECT_EQ(OS.GetSmallIconSize().Width, OS.GetSmallIconSize().Height);
}

// Dark mode as GTK reports it, on a private X server. GTK is initialised once per process, so
// each theme runs in a child of this test program under xvfb-run.
TEST(OSUtilAppearance, ThemeOnAnXServer) {
  if (!ProgramOnPath("xvfb-run") || !ProgramOnPath("Xvfb")) GTEST_SKIP() << "xvfb-run is not installed";
  const struct {
    const char* Theme;
    const char* Mode;
  } Rows[] = {{"Adwaita:dark", "dark-theme"}, {"Adwaita", "light-theme"}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Theme);
    TTempHome Home;
    Home.Set("GTK_THEME", std::string(Row.Theme));
    Home.Set("HW_CHILD_TEST_MODE", std::string(Row.Mode));
    // With a Wayland session visible, GTK could connect to that instead of the X server that
    // xvfb-run provides.
    Home.Set("WAYLAND_DISPLAY", std::nullopt);
    // The filter matches only the inner suite, so the child cannot start this test again. -a lets
    // xvfb-run pick a free display number, and exit code 0 means the child had no failed test.
    EXPECT_EQ(RunChild({"xvfb-run", "-a", TestProgramPath(), "--gtest_filter=OSUtilAppearanceInner.*"}), 0);
  }
}

TEST(OSUtilAppearanceInner, ReportsTheTheme) {
  // The mode set by the outer test selects the expected answer; with neither mode present this is
  // a normal run and there is no theme to check.
  const bool Dark = ChildTestMode("dark-theme");
  if (!Dark && !ChildTestMode("light-theme")) GTEST_SKIP() << "runs inside OSUtilAppearance.ThemeOnAnXServer";
  TPlatformOSUtil OS(std::make_unique<TRecordingLauncher>(std::make_shared<TLaunchLog>()));
  EXPECT_EQ(OS.IsSystemDarkMode(), Dark);
  EXPECT_EQ(OS.IsAppDarkMode(), Dark);
}

}  // namespace

namespace {

// Stream-buffer iterators keep white space and line ends as they are. A file that cannot be opened
// yields an empty string, not an error.
std::string ReadWhole(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

}  // namespace

// The second write must replace the content, not append to it. Any name containing "state.ini."
// would be a leftover working file beside the target.
TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNothingBeside) {
  TTempHome Home;
  const std::string File = Home.Path("state.ini");
  WriteFileAtomically(File, "first\n");
  WriteFileAtomically(File, "second\n");
  EXPECT_EQ(ReadWhole(File), "second\n");
  std::vector<std::string> Names;
  for (const auto& E : std::filesystem::directory_iterator(Home.Path("")))
    Names.push_back(E.path().filename().string());
  EXPECT_EQ(std::count(Names.begin(), Names.end(), "state.ini"), 1);
  for (const std::string& Name : Names) EXPECT_EQ(Name.find("state.ini."), std::string::npos) << Name;

  // A folder that does not exist: a clear error, nothing written.
  const std::string Missing = Home.Path("no/such/state.ini");
  try {
    WriteFileAtomically(Missing, "x");
    ADD_FAILURE() << "nothing raised";
  } catch (const EOSError& E) {
    // rfind with position 0 tests for a prefix. The system's own reason follows the colon and is
    // left unchecked because its wording can vary.
    EXPECT_EQ(std::string(E.what()).rfind("cannot write '" + Missing + "': ", 0), 0u) << E.what();
  }
  EXPECT_EQ(ReadWhole(File), "second\n");
}

// The login item as an XDG autostart entry: the Exec quoting both ways, and the entries that
// appear and disappear in a temporary XDG_CONFIG_HOME as the option is switched on and off,
// with other programs' entries, copies of the program elsewhere and duplicates around.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Core.AutoStart.h"
#include "support/ExceptionText.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;

// Each row runs in both directions: the value built from Program must equal Exec, and reading Exec
// must give Program back. A change to the quoting that is not matched in the reader therefore
// fails here.
TEST(DesktopExecTest, QuotesAndReadsBackPrograms) {
  struct TRow {
    const char* Program;
    const char* Exec;
    const char* Why;
  };
  // The Exec column carries C++ escapes on top of the entry's own. For the dollar row the file
  // text holds two backslashes before the sign: quoting puts in one, and the escaping of the
  // string value doubles it. A backslash in the path is escaped to two by the quoting and doubled
  // again to four.
  const TRow Rows[] = {
      {"/opt/hw/hostwatch", "/opt/hw/hostwatch", "nothing to quote"},
      {"/opt/My Apps/hostwatch", "\"/opt/My Apps/hostwatch\"", "a blank is reserved"},
      {"/opt/a'b/hw", "\"/opt/a'b/hw\"", "a single quote is reserved, not escaped inside double quotes"},
      {"/opt/a\"b/hw", "\"/opt/a\\\\\"b/hw\"", "a double quote is escaped, its backslash doubled for the string"},
      {"/opt/a$b/hw", "\"/opt/a\\\\$b/hw\"", "a dollar sign is escaped"},
      {"/opt/a`b/hw", "\"/opt/a\\\\`b/hw\"", "a backtick is escaped"},
      {"/opt/a\\b/hw", "\"/opt/a\\\\\\\\b/hw\"", "a backslash becomes four"},
      {"/opt/100%/hw", "/opt/100%%/hw", "a percent sign is doubled"},
      {"/opt/a\nb/hw", "\"/opt/a\\nb/hw\"", "a line break is escaped for the string and quoted"},
      {"/opt/a\tb/hw", "\"/opt/a\\tb/hw\"", "a tab likewise"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(DesktopExecValue(R.Program), R.Exec);
    EXPECT_EQ(DesktopExecProgram(R.Exec), R.Program);
  }
}

// These lines are only read, never produced, because other programs may write an Exec in forms
// that DesktopExecValue would not choose. An empty result stands for a line without a usable
// program.
TEST(DesktopExecTest, FindsTheProgramOfForeignExecLines) {
  struct TRow {
    const char* Exec;
    const char* Program;
    const char* Why;
  };
  // Two levels are undone in order: string escapes first, then the split into arguments. In the
  // last row the escape turns into a blank, giving "/opt/a b" without quotes, so the program ends
  // at "/opt/a".
  const TRow Rows[] = {
      {"/usr/bin/hostwatch --minimised %U", "/usr/bin/hostwatch", "arguments and field codes follow"},
      {"  \"/opt/x y/hw\" -a", "/opt/x y/hw", "leading blanks, a quoted program"},
      {"\"/opt/x y/hw", "", "an unclosed quote is broken"},
      {"", "", "empty"},
      {"hostwatch", "hostwatch", "a bare name"},
      {"/opt/a\\sb", "/opt/a", "an escaped blank still separates arguments"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(DesktopExecProgram(R.Exec), R.Program);
  }
}

// Sets up two programs with the same file name in different folders, so that a comparison by name
// alone would confuse them. Program lies in a folder with a blank and needs a quoted Exec, while
// the folder names given to Copy need none.
class AutoStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Program = MakeProgram("bin dir/hostwatch");
    Copy = MakeProgram("elsewhere/hostwatch");
  }
  std::string MakeProgram(const std::string& Name) {
    const fs::path P = Home.Path(Name);
    fs::create_directories(P.parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // its permissions change.
    std::ofstream(P) << "#!/bin/sh\n";
    fs::permissions(P, fs::perms::owner_all);
    return P.string();
  }
  std::string Folder() const { return Home.Config() + "/autostart"; }
  // The entry file names of the autostart folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> Names;
    std::error_code Ec;
    // With the error code a folder that cannot be opened gives an empty range instead of an
    // exception, so a missing folder counts as no entries.
    for (const auto& E : fs::directory_iterator(Folder(), Ec)) Names.push_back(E.path().filename().string());
    // Directory order is unspecified; sorting lets the tests compare with fixed lists.
    std::sort(Names.begin(), Names.end());
    return Names;
  }
  void WriteEntry(const std::string& Name, const std::string& Body) {
    fs::create_directories(Folder());
    // Opening the stream truncates, so writing a name again replaces that entry.
    std::ofstream(Folder() + "/" + Name) << Body;
  }
  static std::string Read(const std::string& Path) {
    std::ostringstream S;
    // A file that cannot be opened adds no characters, so it reads as empty text and the searches
    // in the tests fail visibly.
    S << std::ifstream(Path).rdbuf();
    return S.str();
  }

  TTempHome Home;
  std::string Program, Copy;
};

TEST_F(AutoStartTest, EntryAppearsAndDisappears) {
  TAutoStart A(Program);
  EXPECT_FALSE(A.GetEnabled()) << "no autostart folder yet";
  A.SetEnabled(true);
  EXPECT_TRUE(A.GetEnabled());
  ASSERT_EQ(Entries(), std::vector<std::string>{"hostwatch.desktop"});
  struct stat Dir {}, File {};
  ASSERT_EQ(::stat(Folder().c_str(), &Dir), 0);
  ASSERT_EQ(::stat((Folder() + "/hostwatch.desktop").c_str(), &File), 0);
  // The mask keeps the permission, set-id and sticky bits and drops the file type, which stat
  // returns in the same field.
  EXPECT_EQ(Dir.st_mode & 07777, 0700u) << "a missing folder is made owner-only";
  EXPECT_EQ(File.st_mode & 07777, 0644u);
  const std::string Text = Read(Folder() + "/hostwatch.desktop");
  EXPECT_NE(Text.find("[Desktop Entry]\nType=Application\nName=Hostwatch\n"), std::string::npos) << Text;
  // The line breaks on both sides pin the whole line, so nothing may follow the quoted program.
  EXPECT_NE(Text.find("\nExec=\"" + Program + "\"\n"), std::string::npos) << "the blank in the path is quoted";

  A.SetEnabled(true);
  EXPECT_EQ(Entries().size(), 1u) << "enabling twice adds no second entry";
  EXPECT_FALSE(TAutoStart(Copy).GetEnabled()) << "a copy of the program elsewhere is not the login item";

  A.SetEnabled(false);
  EXPECT_FALSE(A.GetEnabled());
  EXPECT_TRUE(Entries().empty());
  // Disabling with no entry left has to pass quietly.
  A.SetEnabled(false);
  EXPECT_TRUE(Entries().empty());
}

// Nine files are written and five must remain. Those that go are dup1, dup2, hidden and link,
// since the Exec of their main group leads to Program, whatever arguments, spacing or switches
// surround it.
TEST_F(AutoStartTest, DisablingRemovesEveryOwnEntryAndNothingElse) {
  WriteEntry("other.desktop", "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
  WriteEntry("copy.desktop", "[Desktop Entry]\nExec=" + Copy + "\n");
  WriteEntry("dup1.desktop", "[Desktop Entry]\nExec=" + DesktopExecValue(Program) + " --minimised\n");
  WriteEntry("dup2.desktop", "# made by a tool\n[Desktop Entry]\nName=HW\nExec = \"" + Program + "\"\n");
  WriteEntry("hidden.desktop", "[Desktop Entry]\nExec=\"" + Program + "\"\nHidden=true\n");
  // Names the right program, but the file lacks the .desktop ending and a group header.
  WriteEntry("notes.txt", "Exec=\"" + Program + "\"\n");
  // Program appears only in the second group, so a reader that ignores group headers would delete
  // this entry by mistake.
  WriteEntry("action.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n[Desktop Action x]\nExec=\"" + Program + "\"\n");
  const fs::path Link = Home.Path("link-to-hostwatch");
  // The link has another path than Program, so a match needs the link resolved, not just equal
  // strings.
  fs::create_symlink(Program, Link);
  WriteEntry("link.desktop", "[Desktop Entry]\nExec=" + Link.string() + "\n");
  // The target does not exist and cannot be resolved; that must neither count as a match nor stop
  // the removal of the others.
  WriteEntry("gone.desktop", "[Desktop Entry]\nExec=/nowhere/hostwatch\n");

  TAutoStart A(Program);
  EXPECT_TRUE(A.GetEnabled());
  A.SetEnabled(false);
  EXPECT_FALSE(A.GetEnabled());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"action.desktop", "copy.desktop", "gone.desktop", "notes.txt",
                                                  "other.desktop"}))
      << "duplicates, switched-off entries and entries through a link go; other programs' entries, another "
         "action's Exec, a copy elsewhere and files that are no entries stay";
  EXPECT_TRUE(TAutoStart(Copy).GetEnabled());
}

// Either key switches an entry off while its file stays. Enabling has to reuse that file under its
// own name, mine.desktop, instead of adding hostwatch.desktop beside it.
TEST_F(AutoStartTest, SwitchedOffEntriesReadAsDisabledAndAreSwitchedOnInPlace) {
  for (const char* Off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    SCOPED_TRACE(Off);
    WriteEntry("mine.desktop", "[Desktop Entry]\nExec=\"" + Program + "\"\n" + Off + "\n");
    TAutoStart A(Program);
    EXPECT_FALSE(A.GetEnabled());
    A.SetEnabled(true);
    EXPECT_TRUE(A.GetEnabled());
    EXPECT_EQ(Entries(), std::vector<std::string>{"mine.desktop"}) << "the entry is rewritten, not duplicated";
    A.SetEnabled(false);
  }
}

// Copy takes the default file name first, so enabling Program has to find a free one,
// hostwatch-2.desktop, and leave the first entry's Exec untouched.
TEST_F(AutoStartTest, AnotherCopysEntryKeepsItsName) {
  TAutoStart(Copy).SetEnabled(true);
  TAutoStart A(Program);
  EXPECT_FALSE(A.GetEnabled());
  A.SetEnabled(true);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"hostwatch-2.desktop", "hostwatch.desktop"}));
  EXPECT_NE(Read(Folder() + "/hostwatch.desktop").find("Exec=" + Copy + "\n"), std::string::npos);
  A.SetEnabled(false);
  EXPECT_EQ(Entries(), std::vector<std::string>{"hostwatch.desktop"});
  EXPECT_TRUE(TAutoStart(Copy).GetEnabled());
}

TEST_F(AutoStartTest, AnUnreadableFolderReadsAsDisabledAndRefusesChanges) {
  fs::create_directories(Home.Config());
  // A plain file in the folder's place makes listing fail with something other than a missing
  // folder. Reading the state hides that error, changing it reports it.
  std::ofstream(Folder()) << "not a folder";
  TAutoStart A(Program);
  EXPECT_FALSE(A.GetEnabled());
  const std::string Text = ExceptionText([&] { A.SetEnabled(true); });
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the system's own reason after it open.
  EXPECT_EQ(Text.rfind("Cannot access login items list: cannot read '" + Folder() + "'", 0), 0u) << Text;
  EXPECT_FALSE(A.GetEnabled());
}

TEST_F(AutoStartTest, ComparesWithTheRunningProgramByDefault) {
  const TAutoStart A;
  // On Linux this link names the running executable, here the test program itself.
  EXPECT_EQ(A.Executable(), fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(TAutoStart::Folder(), Folder()) << "the folder follows XDG_CONFIG_HOME";
}

}  // namespace

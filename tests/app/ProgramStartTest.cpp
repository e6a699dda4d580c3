// The program refusing to start: a data folder or database it cannot use, or a single-instance
// channel taken by something else, each ends the program itself (run as a child, without a
// display) with its reason on stderr and exit code 1, never an abort or a silent 0, and the
// file in the way is left as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/AppInstance.h"
#include "support/ChildRun.h"
#include "support/TempHome.h"

namespace {

std::string FileText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Bytes that no SQLite file starts with, the same in every run.
std::string RandomBytes(std::size_t Count) {
  std::string Bytes(Count, '\0');
  uint32_t State = 0x9E3779B9u;
  for (char& B : Bytes) {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    B = static_cast<char>(State >> 24);
  }
  return Bytes;
}

class ProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No display: the reason goes to stderr only, and nothing waits for a click.
    Home.Set("DISPLAY", std::nullopt);
    Home.Set("WAYLAND_DISPLAY", std::nullopt);
    Runtime = Home.Path("run");
    std::filesystem::create_directory(Runtime);
    ::chmod(Runtime.c_str(), 0700);
    Home.Set("XDG_RUNTIME_DIR", Runtime);
  }

  // Runs the program; its exit code, with what it wrote in Output.
  int RunProgram(std::string& Output) {
    const std::string OutputFile = Home.Path("program.out");
    const int Code = RunChildWithOutput({HW_HOSTWATCH_EXE}, OutputFile);
    Output = FileText(OutputFile);
    return Code;
  }

  TTempHome Home;
  std::string Runtime;
};

TEST_F(ProgramStartTest, AnUnusableDataFolderOrDatabaseEndsTheStartWithItsReason) {
  const std::string Garbage = RandomBytes(8192);
  const struct {
    const char* Why;
    // Prepares the config home; returns the file that must stay as it is, or "" to skip the row
    // on this machine.
    std::function<std::string(TTempHome&)> Make;
    const char* Reason;  // part of the printed reason
  } Rows[] = {
      {"the config home is a file",
       [](TTempHome& H) {
         const std::string File = H.Path("config-file");
         std::ofstream(File) << "not a folder";
         H.Set("XDG_CONFIG_HOME", File);
         return File;
       },
       "config-file"},
      {"the database is random bytes",
       [&](TTempHome& H) {
         std::filesystem::create_directories(H.DataFolder());
         const std::string File = H.DataFolder() + "/Hostwatch.db";
         std::ofstream(File, std::ios::binary) << Garbage;
         return File;
       },
       "Hostwatch.db"},
      {"a read-only config home without the data folder",
       [](TTempHome& H) {
         const std::string Folder = H.Path("read-only");
         std::filesystem::create_directory(Folder);
         ::chmod(Folder.c_str(), 0500);
         H.Set("XDG_CONFIG_HOME", Folder);
         // Root writes anyway: nothing to learn there.
         return ::access(Folder.c_str(), W_OK) == 0 ? std::string() : Folder;
       },
       "read-only"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TTempHome Case;
    Case.Set("DISPLAY", std::nullopt);
    Case.Set("WAYLAND_DISPLAY", std::nullopt);
    const std::string Kept = Row.Make(Case);
    if (Kept.empty()) continue;
    const bool IsFile = std::filesystem::is_regular_file(Kept);
    const std::string Before = IsFile ? FileText(Kept) : std::string();
    std::string Output;
    EXPECT_EQ(RunProgram(Output), 1) << Output;
    EXPECT_EQ(Output.rfind("Hostwatch cannot start: ", 0), 0u) << Output;
    EXPECT_NE(Output.find(Row.Reason), std::string::npos) << Output;
    if (IsFile) {
      EXPECT_EQ(FileText(Kept), Before) << "the file in the way is untouched";
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(Kept)) << "nothing is made in the folder";
    }
    ::chmod(Case.Path("read-only").c_str(), 0700);
  }
}

TEST_F(ProgramStartTest, AChannelTakenBySomethingElseIsReportedNotSilent) {
  const std::string Exe = std::filesystem::canonical(HW_HOSTWATCH_EXE).string();
  const std::string Socket =
      Runtime + "/.AppInstance-" + std::to_string(::getuid()) + "-" + InstanceNameOf(Exe) + ".sock";
  std::ofstream(Socket) << "squatter";
  std::string Output;
  EXPECT_EQ(RunProgram(Output), 1) << Output;
  EXPECT_EQ(Output, "Hostwatch cannot start: cannot use '" + Socket + "': it is not a socket of this user\n");
  EXPECT_EQ(FileText(Socket), "squatter");
  EXPECT_FALSE(std::filesystem::exists(Home.DataFolder())) << "no database was opened";
}

}  // namespace

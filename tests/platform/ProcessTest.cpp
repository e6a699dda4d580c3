#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/System.Process.h"
#include "support/TempHome.h"

namespace {

// What a child writes into the named pipe Fifo: opening the read end waits for the child to open
// the write end; reading ends at its close. "<no pipe>" when it cannot be opened.
std::string ReadFifo(const std::string& Fifo) {
  const int Fd = ::open(Fifo.c_str(), O_RDONLY);
  if (Fd < 0) return "<no pipe>";
  std::string Text;
  char Buffer[512];
  ssize_t N = 0;
  while ((N = ::read(Fd, Buffer, sizeof(Buffer))) > 0) Text.append(Buffer, static_cast<size_t>(N));
  ::close(Fd);
  return Text;
}

TEST(SpawnDetached, ChildGetsArgumentsVerbatimAndNoExtraDescriptors) {
  TTempHome Home;
  const std::string Fifo = Home.Path("out.fifo");
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  // A descriptor without close-on-exec that the child must not inherit.
  const int Leak = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(Leak, 0);
  ASSERT_EQ(::dup2(Leak, 57), 57);
  std::string Error;
  // The arguments reach the program as they are: no shell sees "$(x)" or ";".
  const bool Started = SpawnDetached(
      "/bin/sh",
      {"sh", "-c", "{ printf '%s|' \"$1\"; ls /proc/self/fd | tr '\\n' ' '; } > \"$2\"", "sh",
       "$(x); y", Fifo},
      Error);
  ::close(57);
  ::close(Leak);
  ASSERT_TRUE(Started) << Error;
  const std::string Text = ReadFifo(Fifo);
  ASSERT_EQ(Text.rfind("$(x); y|", 0), 0u) << Text;
  EXPECT_EQ(Text.find(" 57 "), std::string::npos) << Text;
}

TEST(SpawnDetached, FailuresAreReported) {
  std::string Error;
  EXPECT_FALSE(SpawnDetached("/nonexistent/program", {"program"}, Error));
  EXPECT_NE(Error.find("cannot start '/nonexistent/program'"), std::string::npos) << Error;
  Error.clear();
  EXPECT_FALSE(SpawnDetached("/bin/true", {}, Error));
  EXPECT_FALSE(Error.empty());
}

}  // namespace

// A program that starts itself again does so through its own file, so the new process is named
// after the program (started as /proc/self/exe it would be named "exe"), and through
// /proc/self/exe only when the file no longer holds the running image.
TEST(OwnImagePath, IsTheProgramsOwnFileWhileThatHoldsTheRunningImage) {
  const std::string Self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(OwnImagePath(), Self);
  EXPECT_EQ(OwnImagePathOf(Self), Self);
  struct TRow {
    std::string Linked;
    const char* Why;
  };
  const TRow Others[] = {{"/bin/sh", "another program"},
                         {Self + " (deleted)", "the file was replaced"},
                         {"", "no file"}};
  for (const TRow& R : Others) EXPECT_EQ(OwnImagePathOf(R.Linked), "/proc/self/exe") << R.Why;

  // Started through it, a child is named after the file.
  TTempHome Home;
  const std::string Copy = Home.Path("restarted-sh");
  std::filesystem::copy_file("/bin/sh", Copy);
  ::chmod(Copy.c_str(), 0755);
  const std::string Fifo = Home.Path("name.fifo");
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  std::string Error;
  const std::string Script = "{ cat /proc/self/comm; cat /proc/$$/comm; } > \"$0\"";
  ASSERT_TRUE(SpawnDetached(Copy, {Copy, "-c", Script, Fifo}, Error)) << Error;
  EXPECT_EQ(ReadFifo(Fifo), "cat\nrestarted-sh\n");
}

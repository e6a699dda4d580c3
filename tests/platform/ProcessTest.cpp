#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/system/System.Process.h"
#include "support/TempHome.h"

namespace {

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
  // Opening the read end waits for the child to open the write end; reading ends at its close.
  const int Fd = ::open(Fifo.c_str(), O_RDONLY);
  ASSERT_GE(Fd, 0);
  std::string Text;
  char Buffer[512];
  ssize_t N = 0;
  while ((N = ::read(Fd, Buffer, sizeof(Buffer))) > 0) Text.append(Buffer, static_cast<size_t>(N));
  ::close(Fd);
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

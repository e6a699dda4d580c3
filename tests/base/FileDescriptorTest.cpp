/*
 * Checks that TFileDescriptor closes its descriptor once, and that a move or Release takes the
 * duty to close away from it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "base/Base.FileDescriptor.h"

namespace {

// F_GETFD changes nothing and fails on a number that is not open.
bool IsOpen(int Fd) { return ::fcntl(Fd, F_GETFD) != -1; }

}  // namespace

TEST(FileDescriptor, ClosesOnceAndMovesOwnership) {
  int Raw = -1;
  {
    TFileDescriptor A(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(A.Valid());
    Raw = A.Get();
    TFileDescriptor B(std::move(A));
    EXPECT_FALSE(A.Valid());
    EXPECT_EQ(B.Get(), Raw);
    EXPECT_TRUE(IsOpen(Raw));
  }
  // This must come before the next open, which takes the lowest free number and could make Raw
  // look open again.
  EXPECT_FALSE(IsOpen(Raw)) << "closed when its owner went";

  TFileDescriptor C(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(C.Close(), 0);
  EXPECT_FALSE(C.Valid());
  EXPECT_EQ(C.Close(), 0) << "a second close does nothing";

  TFileDescriptor D(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int Kept = D.Release();
  EXPECT_FALSE(D.Valid());
  EXPECT_TRUE(IsOpen(Kept));
  ::close(Kept);

  EXPECT_FALSE(TFileDescriptor(-1).Valid()) << "a failed open owns nothing";
}

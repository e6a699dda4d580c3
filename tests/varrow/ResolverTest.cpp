/*
 * Tests the asynchronous resolver: telling address literals from names, the outcome of each, the
 * number of workers, and handles released at different moments. Literals have their final status
 * when Resolve returns, while names are finished by workers and polled for. A replacement
 * pthread_create makes a chosen number of thread starts fail. Tests that install host names keep
 * the resolver in an inner block, so it is destroyed before the names are cleared.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system/System.Clock.h"
#include "varrow/Varrow.Resolver.Async.h"
#include "varrow/Varrow.Sys.h"

// Thread starts that fail, as under a thread limit: the next GFailedThreadStarts calls of
// pthread_create in this program return EAGAIN; the others reach the real one.
std::atomic<int> GFailedThreadStarts{0};

// Being defined in the program itself, this is found before the library's function, so thread
// starts made through std::thread pass here too.
extern "C" int pthread_create(pthread_t* Thread, const pthread_attr_t* Attr, void* (*Start)(void*),
                              void* Arg) noexcept {
  // The first test keeps ordinary starts from counting below zero. The old value from fetch_sub
  // settles a race: if two threads both see 1, one gets 1 and fails, the other gets 0 and goes on
  // to the real call.
  if (GFailedThreadStarts.load() > 0 && GFailedThreadStarts.fetch_sub(1) > 0) return EAGAIN;
  using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  // RTLD_NEXT searches past this definition; a plain lookup could find this function again and
  // recurse.
  static const auto Real = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
  return Real(Thread, Attr, Start, Arg);
}

namespace {

// Polls every 2 ms for at most 10 s. On a time-out it returns rsPending, so the caller's
// expectation fails instead of the test hanging.
TVarrowResolveStatus WaitForResult(TVarrowResolveHandle* H) {
  const uint64_t Limit = GetTickCount64() + 10000;
  while (H->GetStatus() == TVarrowResolveStatus::rsPending && GetTickCount64() < Limit) {
    struct timespec Pause{0, 2000000};
    nanosleep(&Pause, nullptr);
  }
  return H->GetStatus();
}

TEST(VarrowResolverIsLiteral, Table) {
  // A literal need not be a valid address: "not:valid:::x" counts as one, while "10.0.0", with
  // only three parts, is a name.
  const struct {
    const char* Host;
    bool Literal;
  } Rows[] = {{"10.0.0.1", true}, {"::1", true}, {"fe80::1%eth0", true}, {"not:valid:::x", true},
              {"localhost", false}, {"", false}, {"10.0.0", false}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Host);
    EXPECT_EQ(VarrowResolverIsLiteral(Row.Host), Row.Literal);
  }
}

TEST(TVarrowAsyncResolver, AFailedThreadStartIsReportedAndTriedAgain) {
  VarrowSetTestHosts({{"one.test", {"127.0.0.1"}}});
  {
    TVarrowAsyncResolver R(2);
    // Only the first thread start fails; the second Resolve below finds the counter used up.
    GFailedThreadStarts = 1;
    try {
      R.Resolve("one.test", 80, TSocketKind::skStream);
      ADD_FAILURE() << "nothing raised";
    } catch (const EVarrowException& E) {
      EXPECT_EQ(std::string(E.what()),
                std::string("the asynchronous resolver cannot start a worker thread (cannot create thread: ") +
                    std::strerror(EAGAIN) + ")");
    }
    EXPECT_EQ(R.WorkerCount(), 0);
    // The next name starts the workers and is resolved.
    TVarrowResolveHandle* H = R.Resolve("one.test", 80, TSocketKind::skStream);
    // A single name brings up both workers, so the pool is filled to its limit at once and not one
    // thread per name.
    EXPECT_EQ(R.WorkerCount(), 2);
    EXPECT_EQ(WaitForResult(H), TVarrowResolveStatus::rsResolved);
    R.Release(H);
  }
  VarrowSetTestHosts({});
}

TEST(TVarrowAsyncResolver, LiteralsResolveOnTheCallersThread) {
  // A limit of 0 is raised to 1, as is the negative one in the next test.
  TVarrowAsyncResolver R(0);
  EXPECT_EQ(R.MaxThreads(), 1);
  const struct {
    const char* Host;
    TVarrowResolveStatus Status;
  } Rows[] = {{"10.0.0.1", TVarrowResolveStatus::rsResolved},
              {"::1", TVarrowResolveStatus::rsResolved},
              {"zz::1", TVarrowResolveStatus::rsFailed}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Host);
    TVarrowResolveHandle* H = R.Resolve(Row.Host, 80, TSocketKind::skStream);
    EXPECT_EQ(H->Owner, nullptr);
    // Checked without waiting: even the malformed "zz::1" has failed by the time Resolve returns,
    // with no worker involved.
    EXPECT_EQ(H->GetStatus(), Row.Status);
    if (Row.Status == TVarrowResolveStatus::rsResolved) {
      ASSERT_EQ(H->GetEndpoints().size(), 1u);
      EXPECT_EQ(H->GetEndpoints()[0].Port, 80);
    }
    R.Release(H);
  }
  EXPECT_EQ(R.WorkerCount(), 0) << "no worker for literals";
  R.Release(nullptr);
}

TEST(TVarrowAsyncResolver, NamesGoToWorkers) {
  VarrowSetTestHosts({{"bad.test", {"not-an-address"}}, {"two.test", {"::1", "127.0.0.1"}}});
  {
    TVarrowAsyncResolver R(-3);
    TVarrowResolveHandle* Local = R.Resolve("localhost", 8080, TSocketKind::skStream);
    EXPECT_EQ(R.WorkerCount(), 1);
    TVarrowResolveHandle* Bad = R.Resolve("bad.test", 1, TSocketKind::skStream);
    TVarrowResolveHandle* Two = R.Resolve("two.test", 2, TSocketKind::skStream);
    // Three names are outstanding, yet the limit holds the count at one worker, which has to serve
    // them all.
    EXPECT_EQ(R.WorkerCount(), 1);
    EXPECT_EQ(WaitForResult(Local), TVarrowResolveStatus::rsResolved);
    EXPECT_EQ(Local->GetEndpoints()[0].Port, 8080);
    EXPECT_EQ(WaitForResult(Bad), TVarrowResolveStatus::rsFailed);
    EXPECT_TRUE(Bad->GetEndpoints().empty());
    ASSERT_EQ(WaitForResult(Two), TVarrowResolveStatus::rsResolved);
    ASSERT_EQ(Two->GetEndpoints().size(), 2u);
    EXPECT_EQ(Two->GetEndpoints()[0].Family, TAddressFamily::afIPv6);
    R.Release(Local);
    R.Release(Bad);
    R.Release(Two);
  }
  VarrowSetTestHosts({});
}

// Release and destruction at every moment of a worker's life: queued, taken, published.
// AddressSanitizer would report any access to a freed handle.
TEST(TVarrowAsyncResolver, ReleaseAndDestroyAtAnyMoment) {
  // Many rounds vary the timing. Six names on two workers make it likely that some are still
  // queued while others are being resolved.
  for (int Round = 0; Round < 50; ++Round) {
    TVarrowAsyncResolver R(2);
    std::vector<TVarrowResolveHandle*> Handles;
    for (int I = 0; I < 6; ++I) Handles.push_back(R.Resolve("localhost", 80, TSocketKind::skStream));
    // Handles 0, 2 and 4 are released right after being requested, without waiting for a result.
    for (std::size_t I = 0; I < Handles.size(); I += 2) R.Release(Handles[I]);
    if (Round % 2 == 0)
      for (std::size_t I = 1; I < Handles.size(); I += 2) R.Release(Handles[I]);
    // Odd rounds: the rest is freed by the destructor, possibly while a worker resolves.
  }
}

}  // namespace

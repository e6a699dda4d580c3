// The reverse-DNS cache against a scripted resolver (and, for loopback only, the system's).
// Lookups run in submission order on one thread, so a "settling" address submitted last has
// been looked up only after everything before it has been stored: waiting for it is a bounded
// event wait, never a sleep.
#include "core/Core.DnsCache.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/NetUtil.h"
#include "tests/core/FakeHostInfo.h"

namespace {

using hwtest::TFakeHostInfoScope;
using hwtest::TFakeNames;

class DnsCacheTest : public ::testing::Test {
 protected:
  // Submits a fresh address (TEST-NET-1, answered only by the fake) and waits until the
  // resolver has reached it: every address submitted earlier has been stored by then.
  void Settle() {
    const std::string Marker = "192.0.2." + std::to_string(++FMarkers);
    Cache->Submit(Marker);
    ASSERT_TRUE(Names->WaitAsked(Marker)) << "the resolver never reached " << Marker;
  }

  std::shared_ptr<TFakeNames> Names = std::make_shared<TFakeNames>();
  TFakeHostInfoScope Scope{Names};
  // Made after the fake is installed, freed before it is removed.
  std::unique_ptr<TDnsCache> Cache = std::make_unique<TDnsCache>();

 private:
  int FMarkers = 0;
};

TEST_F(DnsCacheTest, AddressNeverSubmittedReadsEmptyWithoutALookup) {
  EXPECT_EQ(Cache->Lookup("198.51.100.1"), "");
  Settle();
  EXPECT_EQ(Names->Count("198.51.100.1"), 0u);
  EXPECT_EQ(Cache->Lookup("198.51.100.1"), "");
}

// Every outcome is stored once: names, failures and texts that are no address at all; a second
// round of submissions looks nothing up again.
TEST_F(DnsCacheTest, StoresEveryOutcomeAndNeverLooksUpTwice) {
  struct TRow {
    const char* Submitted;
    const char* Answer;  // nullptr: no reverse record
    const char* Expected;
    size_t Lookups;
    const char* Why;
  };
  const TRow Rows[] = {
      {"198.51.100.7", "router7.example.net", "router7.example.net", 1, "IPv4 with a name"},
      {"2001:db8::1", "v6.example.net", "v6.example.net", 1, "IPv6 with a name"},
      {"198.51.100.8", nullptr, "", 1, "no reverse record: stored as empty"},
      {"2001:db8::2", "", "", 1, "an empty answer is no name"},
      {"not-an-address", nullptr, "", 0, "no IP address: stored empty without a lookup"},
      {"198.51.100.300", nullptr, "", 0, "an octet out of range is no address"},
      {"", nullptr, "", 0, "empty text"},
  };
  for (const TRow& R : Rows)
    if (R.Answer != nullptr) Names->SetAnswer(R.Submitted, R.Answer);
  for (const TRow& R : Rows) Cache->Submit(R.Submitted);
  Settle();
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(Cache->Lookup(R.Submitted), R.Expected);
    EXPECT_EQ(Names->Count(R.Submitted), R.Lookups);
  }
  // Later answers would differ: the cache must not ask again.
  for (const TRow& R : Rows) Names->SetAnswer(R.Submitted, "changed.example.net");
  for (const TRow& R : Rows) Cache->Submit(R.Submitted);
  Settle();
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(Cache->Lookup(R.Submitted), R.Expected);
    EXPECT_EQ(Names->Count(R.Submitted), R.Lookups);
  }
}

TEST_F(DnsCacheTest, DuplicatesQueuedBeforeTheLookupResolveOnce) {
  Names->SetGate("198.51.100.1");
  Names->SetAnswer("198.51.100.2", "twice.example.net");
  Cache->Submit("198.51.100.1");
  ASSERT_TRUE(Names->WaitAsked("198.51.100.1"));
  // The resolver is busy: all three land in the queue before any of them is looked up.
  for (int I = 0; I < 3; ++I) Cache->Submit("198.51.100.2");
  Names->Release();
  Settle();
  EXPECT_EQ(Names->Count("198.51.100.2"), 1u);
  EXPECT_EQ(Cache->Lookup("198.51.100.2"), "twice.example.net");
}

// Lookups run in the order of submission, one at a time.
TEST_F(DnsCacheTest, LooksUpInSubmissionOrder) {
  const std::vector<std::string> Order = {"198.51.100.9", "2001:db8::9", "198.51.100.3", "198.51.100.200"};
  for (const std::string& A : Order) Cache->Submit(A);
  Settle();
  std::vector<std::string> Asked = Names->AskedCopy();
  ASSERT_EQ(Asked.size(), Order.size() + 1);
  Asked.pop_back();
  EXPECT_EQ(Asked, Order);
}

TEST_F(DnsCacheTest, DestroyingLeavesQueuedAddressesUnresolved) {
  Names->SetGate("198.51.100.1");
  Names->SetAnswer("198.51.100.1", "busy.example.net");
  Cache->Submit("198.51.100.1");
  ASSERT_TRUE(Names->WaitAsked("198.51.100.1"));
  for (const char* A : {"198.51.100.2", "198.51.100.3", "2001:db8::3"}) Cache->Submit(A);
  // Asked to end while the first lookup is still running: it finishes, the rest are left.
  Cache->GetResolver().Terminate();
  Names->Release();
  Cache.reset();
  EXPECT_EQ(Names->AskedCopy(), std::vector<std::string>{"198.51.100.1"});
}

TEST_F(DnsCacheTest, ManyThreadsSubmitAndReadAtOnce) {
  constexpr int Threads = 8;
  constexpr int Addresses = 40;
  for (int A = 0; A < Addresses; ++A)
    Names->SetAnswer("198.51.100." + std::to_string(A), "host" + std::to_string(A) + ".example.net");
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T)
    Workers.emplace_back([this] {
      for (int A = 0; A < Addresses; ++A) {
        const std::string Address = "198.51.100." + std::to_string(A);
        Cache->Submit(Address);
        const std::string Name = Cache->Lookup(Address);
        EXPECT_TRUE(Name.empty() || Name == "host" + std::to_string(A) + ".example.net") << Name;
      }
    });
  for (std::thread& W : Workers) W.join();
  Settle();
  for (int A = 0; A < Addresses; ++A) {
    const std::string Address = "198.51.100." + std::to_string(A);
    EXPECT_EQ(Cache->Lookup(Address), "host" + std::to_string(A) + ".example.net");
    // Duplicates may reach the queue before the first lookup is stored, never past it.
    EXPECT_GE(Names->Count(Address), 1u);
    EXPECT_LE(Names->Count(Address), static_cast<size_t>(Threads));
  }
}

// The system's resolver, asked only about loopback: the cache stores what it answers.
TEST(DnsCacheLoopback, NamesOfLoopbackAddresses) {
  struct TRow {
    const char* Address;
    bool NameRequired;  // /etc/hosts names 127.0.0.1 everywhere; ::1 not always
  };
  const TRow Rows[] = {{"127.0.0.1", true}, {"::1", false}};
  const std::unique_ptr<THostInfo> System = THostInfo::CreateInstance();
  auto Names = std::make_shared<TFakeNames>();
  Names->Delegate = THostInfo::CreateInstance();
  Names->SetAnswer("192.0.2.1", "");
  TFakeHostInfoScope Scope(Names);
  TDnsCache Cache;
  for (const TRow& R : Rows) Cache.Submit(R.Address);
  Cache.Submit("192.0.2.1");
  ASSERT_TRUE(Names->WaitAsked("192.0.2.1"));
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Address);
    TIPAddr Addr;
    ASSERT_TRUE(TryStrToIP(R.Address, Addr));
    std::string Expected;
    System->GetNameByAddr(Addr, Expected, false);
    if (R.NameRequired && Expected.empty()) GTEST_SKIP() << "this machine has no name for " << R.Address;
    EXPECT_EQ(Names->Count(R.Address), 1u);
    EXPECT_EQ(Cache.Lookup(R.Address), Expected);
  }
}

TEST(DnsCacheSingleton, ConcurrentFirstCallsMakeOneInstance) {
  constexpr int Threads = 8;
  std::vector<TDnsCache*> Seen(Threads, nullptr);
  std::vector<std::thread> Callers;
  for (int T = 0; T < Threads; ++T) Callers.emplace_back([&Seen, T] { Seen[T] = &DnsCache(); });
  for (std::thread& C : Callers) C.join();
  EXPECT_EQ(std::set<TDnsCache*>(Seen.begin(), Seen.end()).size(), 1u);
  EXPECT_EQ(Seen[0], &DnsCache());
}

}  // namespace

// Scripted stand-ins for the echo sender and the name resolver, for tests of the ping worker
// and the monitoring threads. Each records what it was asked; the echo can be held at a gate
// until the test releases it. Every wait is bounded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/NetUtil.h"

namespace hwtest {

// Upper bound for a blocking wait, so that a hang becomes a failed check. A condition that comes
// true earlier ends the wait at once.
inline constexpr auto PING_WAIT_LIMIT = std::chrono::seconds(30);

struct TEchoCall {
  std::string Address;
  uint32_t Timeout;
};

// The test thread writes the script and reads Calls; the ping threads append to Calls and read the
// script. Changed has two kinds of waiters, tests counting calls and echoes held at the gate,
// which is why it is signalled with notify_all.
struct TFakeEchoes {
  std::mutex M;
  std::condition_variable Changed;
  // Guarded by M: all below.
  std::vector<TEchoCall> Calls;
  std::string Gate;  // echoes to this address wait for Release
  bool Released = false;
  bool Raise = false;     // echoes raise ENetUtilError
  bool Reply = true;      // echoes succeed
  uint32_t RTT = 3, TTL = 64;

  // Clearing Released lets the same object hold echoes again after an earlier Release. Set the
  // gate before the threads start, or an echo may pass before it is closed.
  void SetGate(const std::string& Address) {
    std::lock_guard<std::mutex> G(M);
    Gate = Address;
    Released = false;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> G(M);
      Released = true;
    }
    // Released was set under M, so a waiter cannot miss it between its check and its sleep.
    Changed.notify_all();
  }
  size_t Count(const std::string& Address) {
    std::lock_guard<std::mutex> G(M);
    return CountLocked(Address);
  }
  // Counts from the last clearing of Calls, so earlier echoes count too. A held echo is already
  // counted.
  bool WaitCount(const std::string& Address, size_t Times) {
    std::unique_lock<std::mutex> L(M);
    return Changed.wait_for(L, PING_WAIT_LIMIT, [&] { return CountLocked(Address) >= Times; });
  }
  std::vector<TEchoCall> CallsCopy() {
    std::lock_guard<std::mutex> G(M);
    return Calls;
  }

 private:
  // The caller holds M. The wait predicate needs this version, because std::mutex cannot be locked
  // twice by one thread.
  size_t CountLocked(const std::string& Address) const {
    size_t N = 0;
    for (const TEchoCall& C : Calls) N += C.Address == Address ? 1 : 0;
    return N;
  }
};

class TFakePing : public TPing {
 public:
  explicit TFakePing(std::shared_ptr<TFakeEchoes> Echoes) : FEchoes(std::move(Echoes)) {}
  void DoSendEchoV4(uint32_t V4, uint32_t Timeout, TEchoReply& Reply) override {
    Answer(TIPAddr::Create(V4), Timeout, Reply);
  }
  void DoSendEchoV6(const TIn6_addr& V6, uint32_t Scope, uint32_t Timeout, TEchoReply& Reply) override {
    TIPAddr A = TIPAddr::Create(V6);
    // The scope arrives apart from the address bytes and must be set before the address becomes
    // the text used in Calls and Gate.
    A.Scope = Scope;
    Answer(A, Timeout, Reply);
  }
  THWAddrResolveStatus ResolveHWAddr(const TIPAddr&, uint32_t, THWAddr&) override {
    return THWAddrResolveStatus::hrsNotSupported;
  }

 private:
  void Answer(const TIPAddr& Addr, uint32_t Timeout, TEchoReply& Reply) {
    const std::string Text = Addr.GetAsString();
    std::unique_lock<std::mutex> L(FEchoes->M);
    // Recorded before the gate is checked, so WaitCount can tell the test that a thread is inside
    // its echo.
    FEchoes->Calls.push_back({Text, Timeout});
    FEchoes->Changed.notify_all();
    if (Text == FEchoes->Gate) {
      // The wait gives up M while it blocks, so Release and echoes to other addresses can go on.
      // After a time-out the check fails, but the echo is still answered.
      EXPECT_TRUE(FEchoes->Changed.wait_for(L, PING_WAIT_LIMIT, [&] { return FEchoes->Released; }))
          << "the test never released the echo to " << Text;
    }
    // The refusal travels in Reply as a status and a text. The script is read after the gate, so
    // changes made while the echo was held apply to it.
    if (FEchoes->Raise) {
      Reply.Status = TEchoStatus::esDenied;
      Reply.ErrorText = "echo refused by the test";
      return;
    }
    Reply.Status = FEchoes->Reply ? TEchoStatus::esSuccess : TEchoStatus::esTimeout;
    Reply.RTT = FEchoes->Reply ? FEchoes->RTT : 0;
    Reply.TTL = FEchoes->Reply ? FEchoes->TTL : 0;
  }
  std::shared_ptr<TFakeEchoes> FEchoes;
};

// Name -> addresses of each family; every lookup recorded as "name/4" or "name/6".
struct TFakeAddresses {
  std::mutex M;
  std::map<std::string, std::vector<std::string>> V4, V6;
  std::vector<std::string> Asked;

  size_t Count(const std::string& Key) {
    std::lock_guard<std::mutex> G(M);
    size_t N = 0;
    for (const std::string& A : Asked) N += A == Key ? 1 : 0;
    return N;
  }
};

class TFakeResolver : public THostInfo {
 public:
  explicit TFakeResolver(std::shared_ptr<TFakeAddresses> Table) : FTable(std::move(Table)) {}
  bool GetNameByAddr(const TIPAddr&, std::string& Name, bool) override {
    Name.clear();
    return false;
  }
  bool GetAddrByName(std::string_view Name, TAddrType AddrType, TIPAddrList& List) override {
    List.clear();
    std::lock_guard<std::mutex> G(FTable->M);
    const bool V6 = AddrType == TAddrType::atIPv6;
    // Recorded before the search, so lookups that find nothing are counted as well.
    FTable->Asked.push_back(std::string(Name) + (V6 ? "/6" : "/4"));
    auto& Map = V6 ? FTable->V6 : FTable->V4;
    const auto It = Map.find(std::string(Name));
    if (It == Map.end()) return false;
    for (const std::string& Text : It->second) {
      TIPAddr A;
      EXPECT_TRUE(TryStrToIP(Text, A)) << Text;
      // Checks the test's own table: an IPv6 literal entered under V4 fails here.
      EXPECT_EQ(A.AddrType, AddrType) << Text;
      List.push_back(A);
    }
    return !List.empty();
  }

 private:
  std::shared_ptr<TFakeAddresses> FTable;
};

// Installs both fakes for as long as it lives; either may be left out (nullptr).
class TFakeNetScope {
 public:
  TFakeNetScope(std::shared_ptr<TFakeEchoes> Echoes, std::shared_ptr<TFakeAddresses> Table) {
    if (Echoes)
      FPreviousPing = TPing::SetFactory([Echoes] { return std::make_unique<TFakePing>(Echoes); });
    if (Table)
      FPreviousHostInfo = THostInfo::SetFactory([Table] { return std::make_unique<TFakeResolver>(Table); });
    FPing = Echoes != nullptr;
    FHostInfo = Table != nullptr;
  }
  ~TFakeNetScope() {
    // Only a factory that was replaced is put back; otherwise an empty one would be installed over
    // the factory in use.
    if (FPing) TPing::SetFactory(std::move(FPreviousPing));
    if (FHostInfo) THostInfo::SetFactory(std::move(FPreviousHostInfo));
  }
  // A copy would put the previous factories back when it died, while the first scope was still in
  // use.
  TFakeNetScope(const TFakeNetScope&) = delete;
  TFakeNetScope& operator=(const TFakeNetScope&) = delete;

 private:
  TPing::TFactory FPreviousPing;
  THostInfo::TFactory FPreviousHostInfo;
  bool FPing = false, FHostInfo = false;
};

}  // namespace hwtest

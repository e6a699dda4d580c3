// A scripted reverse resolver for tests: answers GetNameByAddr from a table, records every
// address it was asked for, and can hold one lookup until the test releases it. Installed with
// TFakeHostInfoScope, which restores the previous factory when it ends. The state is shared, so
// a resolver made while the scope was active stays valid after it ends.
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

// Every wait of the fakes is bounded by this; a test that hits it fails instead of hanging.
inline constexpr auto FAKE_WAIT_LIMIT = std::chrono::seconds(30);

struct TFakeNames {
  std::mutex M;
  std::condition_variable Changed;
  // Guarded by M: all below.
  std::map<std::string, std::string> Answers;  // address text -> name; absent: no reverse record
  std::vector<std::string> Asked;               // every lookup, in order
  std::string Gate;                             // a lookup of this address waits for Release
  bool Released = false;
  // When set, lookups absent from Answers go to this resolver (loopback lookups only).
  std::unique_ptr<THostInfo> Delegate;

  void SetAnswer(const std::string& Address, const std::string& Name) {
    std::lock_guard<std::mutex> G(M);
    Answers[Address] = Name;
  }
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
    Changed.notify_all();
  }
  // True when Address has been asked for at least Times times within the wait limit.
  bool WaitAsked(const std::string& Address, size_t Times = 1) {
    std::unique_lock<std::mutex> L(M);
    return Changed.wait_for(L, FAKE_WAIT_LIMIT, [&] { return CountLocked(Address) >= Times; });
  }
  size_t Count(const std::string& Address) {
    std::lock_guard<std::mutex> G(M);
    return CountLocked(Address);
  }
  std::vector<std::string> AskedCopy() {
    std::lock_guard<std::mutex> G(M);
    return Asked;
  }

 private:
  size_t CountLocked(const std::string& Address) const {
    size_t N = 0;
    for (const std::string& A : Asked) N += A == Address ? 1 : 0;
    return N;
  }
};

class TFakeHostInfo : public THostInfo {
 public:
  explicit TFakeHostInfo(std::shared_ptr<TFakeNames> Names) : FNames(std::move(Names)) {}

  bool GetNameByAddr(const TIPAddr& Addr, std::string& Name, bool ShortName) override {
    EXPECT_FALSE(ShortName) << "the cache asks for fully qualified names";
    const std::string Text = Addr.GetAsString();
    std::unique_lock<std::mutex> L(FNames->M);
    FNames->Asked.push_back(Text);
    FNames->Changed.notify_all();
    if (Text == FNames->Gate) {
      EXPECT_TRUE(FNames->Changed.wait_for(L, FAKE_WAIT_LIMIT, [&] { return FNames->Released; }))
          << "the test never released the lookup of " << Text;
    }
    const auto It = FNames->Answers.find(Text);
    if (It != FNames->Answers.end()) {
      Name = It->second;
      return !Name.empty();
    }
    if (FNames->Delegate) {
      EXPECT_TRUE(Addr.GetIsLoopback()) << "tests resolve only loopback addresses: " << Text;
      return FNames->Delegate->GetNameByAddr(Addr, Name, ShortName);
    }
    Name.clear();
    return false;
  }

  bool GetAddrByName(std::string_view, TAddrType, TIPAddrList& List) override {
    List.clear();
    return false;
  }

 private:
  std::shared_ptr<TFakeNames> FNames;
};

// Installs a factory that makes TFakeHostInfo over Names for as long as it lives.
class TFakeHostInfoScope {
 public:
  explicit TFakeHostInfoScope(std::shared_ptr<TFakeNames> Names)
      : FPrevious(THostInfo::SetFactory([Names] { return std::make_unique<TFakeHostInfo>(Names); })) {}
  ~TFakeHostInfoScope() { THostInfo::SetFactory(std::move(FPrevious)); }
  TFakeHostInfoScope(const TFakeHostInfoScope&) = delete;
  TFakeHostInfoScope& operator=(const TFakeHostInfoScope&) = delete;

 private:
  THostInfo::TFactory FPrevious;
};

}  // namespace hwtest

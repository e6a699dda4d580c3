// TDnsCache: host names of IP addresses for display (the route view's hop names). Addresses are
// submitted by whoever shows them; one background thread, TDnsResolverThread, looks them up in
// submission order, so neither the route tracers nor the main thread ever wait for DNS.
// Every answer is kept for the life of the program, a failed lookup as the empty name.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/Base.Sync.h"
#include "core/Common.Thread.h"

class THostInfo;

using TDnsNameMap = std::unordered_map<std::string, std::string>;

// The resolver thread of one cache. Started at creation, not freed on termination; the cache
// terminates, awaits and frees it.
//
// It wakes on WakeEvent (set by every Enqueue and by Terminate), drains the whole queue and
// sleeps again. An error escaping the work loop ends the thread quietly.
class TDnsResolverThread : public TWaitableThread {
 public:
  // Names and Lock belong to the cache and must outlive the thread.
  TDnsResolverThread(TDnsNameMap& Names, TCriticalSection& Lock);
  // Terminates and awaits the thread before its fields go away.
  ~TDnsResolverThread() override;

  // Appends Address to the queue and wakes the thread. Any thread may call it.
  void Enqueue(std::string_view Address);

 protected:
  void ProtectedExecute() override;

 private:
  // Looks up every queued address until the queue is empty or termination is requested.
  void DrainQueue(THostInfo& HostInfo);
  bool TakeNext(std::string& Address);

  // Guarded by QueueLock: Queue. Never held together with Lock.
  TCriticalSection QueueLock;
  std::deque<std::string> Queue;
  // Not owned: the cache's table and its lock.
  TDnsNameMap& Names;
  TCriticalSection& Lock;
};

class TDnsCache {
 public:
  // Creates the table and starts the resolver thread.
  TDnsCache();
  // Terminates the resolver (a lookup in progress is finished first, queued addresses are left
  // unresolved), awaits and frees it.
  ~TDnsCache();
  TDnsCache(const TDnsCache&) = delete;
  TDnsCache& operator=(const TDnsCache&) = delete;

  // The cached name of Address, "" when it has none yet or its lookup failed. Never starts a
  // lookup. Any thread may call it.
  std::string Lookup(std::string_view Address) const;
  // Queues Address for a lookup unless the table already has an entry for it. Address is the
  // text form TIPAddr::GetAsString makes; any other text is stored with an empty name. Any
  // thread may call it.
  void Submit(std::string_view Address);

  TDnsResolverThread& GetResolver() { return *Resolver; }

 private:
  // Guarded by Lock: Names. Lock is held only for one map operation and never together with
  // the resolver's queue lock.
  mutable TCriticalSection Lock;
  TDnsNameMap Names;
  std::unique_ptr<TDnsResolverThread> Resolver;
};

// The process-wide cache, created (and its thread started) on first use; concurrent first calls
// create one instance. It is freed when the program ends.
TDnsCache& DnsCache();

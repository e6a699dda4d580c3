#include "core/Core.DnsCache.h"

#include <utility>

#include "core/NetUtil.h"

// --- TDnsResolverThread -----------------------------------------------------------------------

TDnsResolverThread::TDnsResolverThread(TDnsNameMap& Names, TCriticalSection& Lock)
    : TWaitableThread(TThreadStart::tsSuspended), Names(Names), Lock(Lock) {
  // Started only now: a thread started by the base constructor could run before the fields
  // above exist.
  Start();
}

TDnsResolverThread::~TDnsResolverThread() {
  // The base destructor would wait too, but only after this object's fields are gone.
  TerminateAndWait();
}

void TDnsResolverThread::Enqueue(std::string_view Address) {
  {
    TLockGuard Guard(QueueLock);
    Queue.emplace_back(Address);
  }
  WakeEvent.SetEvent();
}

void TDnsResolverThread::ProtectedExecute() {
  const std::unique_ptr<THostInfo> HostInfo = THostInfo::CreateInstance();
  while (!Terminated()) {
    WakeEvent.WaitFor(TEvent::INFINITE);
    if (Terminated()) break;
    DrainQueue(*HostInfo);
  }
}

bool TDnsResolverThread::TakeNext(std::string& Address) {
  TLockGuard Guard(QueueLock);
  if (Queue.empty()) return false;
  Address = std::move(Queue.front());
  Queue.pop_front();
  return true;
}

void TDnsResolverThread::DrainQueue(THostInfo& HostInfo) {
  std::string Address;
  while (!Terminated() && TakeNext(Address)) {
    {
      TLockGuard Guard(Lock);
      // An earlier duplicate of this address has been resolved meanwhile.
      if (Names.count(Address) != 0) continue;
    }
    // The lookup runs without any lock: it may take seconds.
    std::string Name;
    TIPAddr Addr;
    if (TryStrToIP(Address, Addr) && !HostInfo.GetNameByAddr(Addr, Name, false)) Name.clear();
    TLockGuard Guard(Lock);
    Names[Address] = std::move(Name);
  }
}

// --- TDnsCache --------------------------------------------------------------------------------

TDnsCache::TDnsCache() : Resolver(std::make_unique<TDnsResolverThread>(Names, Lock)) {}

TDnsCache::~TDnsCache() {
  // Explicitly first: the thread uses Names and Lock until it has ended.
  Resolver.reset();
}

std::string TDnsCache::Lookup(std::string_view Address) const {
  TLockGuard Guard(Lock);
  const auto It = Names.find(std::string(Address));
  return It == Names.end() ? std::string() : It->second;
}

void TDnsCache::Submit(std::string_view Address) {
  {
    TLockGuard Guard(Lock);
    if (Names.count(std::string(Address)) != 0) return;
  }
  // Lock is released first: the two locks are never held together.
  Resolver->Enqueue(Address);
}

TDnsCache& DnsCache() {
  // A function-local static: concurrent first calls create one instance, and it is destroyed
  // (its thread awaited) when the program ends.
  static TDnsCache Instance;
  return Instance;
}

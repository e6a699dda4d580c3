// THostManager (HostManager()): the process-wide owner of every host, in the user's order, under
// one lock. It loads and saves hosts in HOST and their tags in HOST_TAG, edits tag lists, holds
// the tag filter of the views and hands out snapshot lists and status counts. The views never
// read hosts directly: they get snapshots (Core.Snapshot).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Sync.h"
#include "core/Common.Types.h"
#include "core/Core.Host.h"
#include "core/Core.Snapshot.h"

class THostManager {
 public:
  // Raises the allocator's trim threshold: each refresh tick frees the previous tick's
  // snapshots and builds new ones, and should reuse those pages rather than fault them in anew.
  THostManager();
  ~THostManager();
  THostManager(const THostManager&) = delete;
  THostManager& operator=(const THostManager&) = delete;

  // The host lock, public so that the user interface can edit a host's fields consistently and
  // then call Update.
  void Lock() { FHostLock.Lock(); }
  void Unlock() { FHostLock.Unlock(); }

  // Lookups; the caller holds the host lock (or no other thread can change the list). A host
  // reference stays valid until RemoveById or LoadFromDB frees it.
  int32_t GetCount() const { return static_cast<int32_t>(FHosts.size()); }
  THost* GetHost(int32_t Index) const { return FHosts[static_cast<size_t>(Index)].get(); }
  THost* FindById(int32_t Id) const;
  // The first host whose address equals Address ignoring ASCII letter case.
  THost* FindByAddress(std::string_view Address) const;

  // Changes; each takes the host lock itself. Database failures (ESQLiteException) reach the
  // caller after every lock has been released.
  // Appends a host (SortOrder = number of hosts) and saves it, which assigns its Id. When the
  // insert fails the host stays in the list with Id 0.
  THost* Add(std::string_view Address, std::string_view DisplayName);
  // Deletes the host's row (its tag and statistics rows go with it) and frees it; an unknown
  // id does nothing.
  void RemoveById(int32_t Id);
  // Saves the host's fields. The caller changed them under Lock; a changed address also empties
  // ResolvedAddress and clears ResolveFailed.
  void Update(THost& Host);
  // Replaces the host's tag list in memory (when loaded) and its HOST_TAG rows (always), the
  // rows in one transaction. An empty list means no tags.
  void SaveHostTags(int32_t HostId, const TIntegerList& TagIds);
  // Adds the tags to the hosts, at most 8 per host; returns the number of hosts that did not
  // take every tag. Only changed hosts are written.
  int32_t AddTagsToHosts(const TIntegerList& HostIds, const TIntegerList& TagIds);
  void RemoveTagsFromHosts(const TIntegerList& HostIds, const TIntegerList& TagIds);
  // Puts the named hosts first, in the given order (SortOrder 0, 1, ...), the others behind them
  // unchanged; stores the new positions in one transaction.
  void UpdateSortOrder(const TIntegerList& HostIds);

  // Persistence. LoadFromDB replaces the whole list (no ping thread may run); the caller holds
  // the host lock for SaveToDB and DeleteFromDB.
  void LoadFromDB();
  void SaveToDB(THost& Host);
  void DeleteFromDB(const THost& Host);

  // The tag filter of the views: any of the tags matches; empty means no filter.
  void SetFilterTags(const TIntegerList& TagIds);
  TIntegerList GetFilterTags() const;
  bool HasFilter() const;
  // The caller holds the host lock.
  bool HostMatchesTags(const THost& Host) const;
  // The host's status group; a disabled host counts as paused.
  static TStatusGroup HostGroup(const THost& Host);
  // Snapshots of the hosts passing the tag filter (when UseTagFilter) and in Group (sgAll: all);
  // a host without a status yet is listed under every group. The caller owns the list.
  THostSnapshotList GetSnapshot(bool UseTagFilter, TStatusGroup Group) const;
  // Counts of the hosts passing the tag filter (always applied), by group.
  void GetStatusCounts(TStatusCounts& Counts) const;

 private:
  // Guarded by FHostLock: FHosts, every host's fields, results, buckets and probes, FFilterTags.
  // Lock order: the host lock before the database lock; the database lock is never held while
  // taking the host lock, and the tag manager's lock is never held together with it.
  mutable TCriticalSection FHostLock;
  std::vector<std::unique_ptr<THost>> FHosts;  // display order; removing an entry frees the host
  TIntegerList FFilterTags;
};

// RAII guard for the host lock.
class [[nodiscard]] THostLockGuard {
 public:
  explicit THostLockGuard(THostManager& Manager) : FManager(Manager) { FManager.Lock(); }
  ~THostLockGuard() { FManager.Unlock(); }
  THostLockGuard(const THostLockGuard&) = delete;
  THostLockGuard& operator=(const THostLockGuard&) = delete;

 private:
  THostManager& FManager;
};

// The process-wide host manager, created with an empty list on the first call.
THostManager& HostManager();
// Frees it (program end; tests).
void FreeHostManager();

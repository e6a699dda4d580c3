#include "core/Core.HostManager.h"

#include <algorithm>
#include <cassert>
#include <thread>
#include <unordered_map>

#include "base/Base.Ascii.h"
#include "core/Common.Thread.h"
#include "core/Core.PingWorker.h"
#include "core/Core.Storage.h"

namespace {

bool Contains(const TIntegerList& List, int32_t Value) {
  return std::find(List.begin(), List.end(), Value) != List.end();
}

std::unique_ptr<THostManager>& Instance() {
  static std::unique_ptr<THostManager> Manager;
  return Manager;
}

}  // namespace

THostManager::THostManager() : FSchedulerFactory([this] { return CreateCheckScheduler(*this); }) {}

THostManager::~THostManager() { StopPinging(); }

THost* THostManager::FindById(int32_t Id) const {
  assert(MayReadList() && "a worker thread looks hosts up under the host lock");
  if (Id > 0) {
    auto It = FById.find(Id);
    return It != FById.end() ? It->second : nullptr;
  }
  // Hosts whose insert failed keep Id 0 and are not indexed.
  for (const auto& Host : FHosts)
    if (Host->Id == Id) return Host.get();
  return nullptr;
}

void THostManager::RebuildIndex() {
  FById.clear();
  FById.reserve(FHosts.size());
  for (const auto& Host : FHosts)
    if (Host->Id > 0) FById.emplace(Host->Id, Host.get());
}

THost* THostManager::FindByAddress(std::string_view Address) const {
  assert(MayReadList() && "a worker thread looks hosts up under the host lock");
  for (const auto& Host : FHosts)
    if (AsciiSameText(Host->Address, Address)) return Host.get();
  return nullptr;
}

THost* THostManager::Add(std::string_view Address, std::string_view DisplayName) {
  TLockGuard Guard(FHostLock);
  auto Owned = std::make_unique<THost>();
  THost* Host = Owned.get();
  Host->FManager = this;
  Host->Address = Address;
  Host->DisplayName = DisplayName;
  Host->SortOrder = GetCount();
  FHosts.push_back(std::move(Owned));
  SaveToDB(*Host);
  if (FPinging && Host->Enabled && !Host->Paused) StartHostThread(*Host);
  return Host;
}

void THostManager::RemoveById(int32_t Id) {
  TLockGuard Guard(FHostLock);
  if (FindById(Id) == nullptr) return;
  StopHostThread(Id);
  // The host lock was released while the thread ended: look the host up again.
  THost* Host = FindById(Id);
  if (Host == nullptr) return;
  DeleteFromDB(*Host);
  FById.erase(Id);
  std::erase_if(FHosts, [Host](const auto& Entry) { return Entry.get() == Host; });
}

void THostManager::Update(THost& Host) {
  TLockGuard Guard(FHostLock);
  SaveToDB(Host);
}

void THostManager::SaveHostTags(int32_t HostId, const TIntegerList& TagIds) {
  {
    TLockGuard Guard(FHostLock);
    if (THost* Host = FindById(HostId)) Host->TagIds = TagIds;
  }
  THostwatchDB& Db = DB();
  RunInTransaction(Db, [&] {
    {
      TQueryGuard Query(Db);
      Db.OpenQuery("DELETE FROM HOST_TAG WHERE HOST_ID = :HOST_ID");
      Db.SetParamByNameAsInt("HOST_ID", HostId);
      Db.Exec();
      Db.FreeQuery();
    }
    if (TagIds.empty()) return;
    TQueryGuard Query(Db);
    Db.OpenQuery("INSERT INTO HOST_TAG (HOST_ID, TAG_ID) VALUES (:HOST_ID, :TAG_ID)");
    for (int32_t TagId : TagIds) {
      Db.SetParamByNameAsInt("HOST_ID", HostId);
      Db.SetParamByNameAsInt("TAG_ID", TagId);
      Db.Exec();  // steps and resets
    }
    Db.FreeQuery();
  });
}

int32_t THostManager::AddTagsToHosts(const TIntegerList& HostIds, const TIntegerList& TagIds) {
  constexpr size_t MaxTagsPerHost = 8;
  std::vector<std::pair<int32_t, TIntegerList>> Changed;
  int32_t Skipped = 0;
  {
    TLockGuard Guard(FHostLock);
    for (int32_t HostId : HostIds) {
      const THost* Host = FindById(HostId);
      if (Host == nullptr) continue;
      TIntegerList Tags = Host->TagIds;
      bool HostChanged = false;
      for (int32_t TagId : TagIds) {
        if (Contains(Tags, TagId)) continue;
        if (Tags.size() >= MaxTagsPerHost) {
          ++Skipped;
          break;
        }
        Tags.push_back(TagId);
        HostChanged = true;
      }
      if (HostChanged) Changed.emplace_back(HostId, std::move(Tags));
    }
  }
  for (const auto& [HostId, Tags] : Changed) SaveHostTags(HostId, Tags);
  return Skipped;
}

void THostManager::RemoveTagsFromHosts(const TIntegerList& HostIds, const TIntegerList& TagIds) {
  std::vector<std::pair<int32_t, TIntegerList>> Changed;
  {
    TLockGuard Guard(FHostLock);
    for (int32_t HostId : HostIds) {
      const THost* Host = FindById(HostId);
      if (Host == nullptr) continue;
      TIntegerList Tags = Host->TagIds;
      bool HostChanged = false;
      for (int32_t TagId : TagIds) {
        auto It = std::find(Tags.begin(), Tags.end(), TagId);
        if (It == Tags.end()) continue;
        Tags.erase(It);
        HostChanged = true;
      }
      if (HostChanged) Changed.emplace_back(HostId, std::move(Tags));
    }
  }
  for (const auto& [HostId, Tags] : Changed) SaveHostTags(HostId, Tags);
}

void THostManager::UpdateSortOrder(const TIntegerList& HostIds) {
  {
    TLockGuard Guard(FHostLock);
    // The named hosts are moved out of FHosts in the given order, the others follow in theirs.
    std::unordered_map<const THost*, size_t> Position;
    Position.reserve(FHosts.size());
    for (size_t I = 0; I < FHosts.size(); ++I) Position.emplace(FHosts[I].get(), I);
    std::vector<std::unique_ptr<THost>> Ordered;
    Ordered.reserve(FHosts.size());
    for (size_t I = 0; I < HostIds.size(); ++I) {
      THost* Host = FindById(HostIds[I]);
      if (Host == nullptr) continue;
      std::unique_ptr<THost>& Entry = FHosts[Position.at(Host)];
      if (!Entry) continue;  // named twice
      Entry->SortOrder = static_cast<int32_t>(I);
      Ordered.push_back(std::move(Entry));
    }
    for (auto& Host : FHosts)
      if (Host) Ordered.push_back(std::move(Host));
    FHosts = std::move(Ordered);
  }
  THostwatchDB& Db = DB();
  RunInTransaction(Db, [&] {
    TQueryGuard Query(Db);
    Db.OpenQuery("UPDATE HOST SET SORT_ORDER = :SORT_ORDER WHERE ID = :ID");
    for (size_t I = 0; I < HostIds.size(); ++I) {
      Db.SetParamByNameAsInt("SORT_ORDER", static_cast<int32_t>(I));
      Db.SetParamByNameAsInt("ID", HostIds[I]);
      Db.Exec();
    }
    Db.FreeQuery();
  });
}

void THostManager::LoadFromDB() {
  TLockGuard Guard(FHostLock);
  assert(!FMonitoring.load() && "the host list is loaded while no monitoring thread runs");
  THostwatchDB& Db = DB();
  TDBLockGuard DbLock(Db);
  FHosts.clear();
  FById.clear();
  // Counts kept from a failed flush belong to the hosts being replaced; their ids may name
  // other hosts in what is loaded now (an imported configuration).
  FUnflushedHours.clear();
  FUnflushedMinutes.clear();
  {
    TQueryGuard Query(Db);
    Db.OpenQuery("SELECT ID, ADDRESS, DISPLAY_NAME, ENABLED, SORT_ORDER, USE_CUSTOM_SETTINGS, "
                 "THRESHOLD_GOOD, THRESHOLD_DEGRADED, THRESHOLD_CRITICAL, CREATED_AT, PAUSED, "
                 "EXTRA_CHECKS FROM HOST ORDER BY SORT_ORDER");
    while (Db.Next()) {
      auto Host = std::make_unique<THost>();
      Host->FManager = this;
      Host->Id = Db.GetFieldAsInt(0);
      Host->Address = Db.GetFieldAsString(1);
      Host->DisplayName = Db.GetFieldAsString(2);
      Host->Enabled = Db.GetFieldAsBool(3);
      Host->SortOrder = Db.GetFieldAsInt(4);
      Host->UseCustomSettings = Db.GetFieldAsBool(5);
      Host->ThresholdGood = Db.GetFieldAsInt(6);
      Host->ThresholdDegraded = Db.GetFieldAsInt(7);
      Host->ThresholdCritical = Db.GetFieldAsInt(8);
      if (!Db.GetFieldIsNull(9)) Host->CreatedAt = Db.GetFieldAsDateTime(9);
      Host->Paused = Db.GetFieldAsBool(10);
      Host->Checks.LoadFromJSON(Db.GetFieldAsString(11));
      FHosts.push_back(std::move(Host));
    }
    Db.FreeQuery();
  }
  RebuildIndex();
  TQueryGuard Query(Db);
  Db.OpenQuery("SELECT HOST_ID, TAG_ID FROM HOST_TAG");
  while (Db.Next())
    if (THost* Host = FindById(Db.GetFieldAsInt(0))) Host->TagIds.push_back(Db.GetFieldAsInt(1));
  Db.FreeQuery();
}

namespace {

constexpr const char* INSERT_HOST_SQL =
    "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, ENABLED, SORT_ORDER, USE_CUSTOM_SETTINGS, "
    "THRESHOLD_GOOD, THRESHOLD_DEGRADED, THRESHOLD_CRITICAL, CREATED_AT, PAUSED, "
    "EXTRA_CHECKS) VALUES (:ADDRESS, :DISPLAY_NAME, :ENABLED, :SORT_ORDER, "
    ":USE_CUSTOM_SETTINGS, :THRESHOLD_GOOD, :THRESHOLD_DEGRADED, :THRESHOLD_CRITICAL, "
    ":CREATED_AT, :PAUSED, :EXTRA_CHECKS)";

// Binds the host's stored fields to the current INSERT_HOST_SQL or UPDATE statement; the
// creation time only on insert, the id only on update.
void BindHostRow(THostwatchDB& Db, const THost& Host, bool Insert) {
  Db.SetParamByNameAsString("ADDRESS", Host.Address);
  Db.SetParamByNameAsString("DISPLAY_NAME", Host.DisplayName);
  Db.SetParamByNameAsBool("ENABLED", Host.Enabled);
  Db.SetParamByNameAsInt("SORT_ORDER", Host.SortOrder);
  Db.SetParamByNameAsBool("USE_CUSTOM_SETTINGS", Host.UseCustomSettings);
  Db.SetParamByNameAsInt("THRESHOLD_GOOD", Host.ThresholdGood);
  Db.SetParamByNameAsInt("THRESHOLD_DEGRADED", Host.ThresholdDegraded);
  Db.SetParamByNameAsInt("THRESHOLD_CRITICAL", Host.ThresholdCritical);
  Db.SetParamByNameAsBool("PAUSED", Host.Paused);
  Db.SetParamByNameAsString("EXTRA_CHECKS", Host.Checks.SaveToJSON());
  if (Insert)
    Db.SetParamByNameAsDateTime("CREATED_AT", Host.CreatedAt);
  else
    Db.SetParamByNameAsInt("ID", Host.Id);
}

}  // namespace

void THostManager::SaveToDB(THost& Host) {
  assert(HoldsHostLock() && "SaveToDB needs the host lock");
  THostwatchDB& Db = DB();
  TDBLockGuard DbLock(Db);
  TQueryGuard Query(Db);
  const bool Insert = Host.Id == 0;
  if (Insert)
    Db.OpenQuery(INSERT_HOST_SQL);
  else
    Db.OpenQuery("UPDATE HOST SET ADDRESS = :ADDRESS, DISPLAY_NAME = :DISPLAY_NAME, ENABLED = "
                 ":ENABLED, SORT_ORDER = :SORT_ORDER, USE_CUSTOM_SETTINGS = :USE_CUSTOM_SETTINGS, "
                 "THRESHOLD_GOOD = :THRESHOLD_GOOD, THRESHOLD_DEGRADED = :THRESHOLD_DEGRADED, "
                 "THRESHOLD_CRITICAL = :THRESHOLD_CRITICAL, PAUSED = :PAUSED, EXTRA_CHECKS = "
                 ":EXTRA_CHECKS WHERE ID = :ID");
  BindHostRow(Db, Host, Insert);
  Db.Exec();
  Db.FreeQuery();
  if (Insert) {
    Host.Id = static_cast<int32_t>(Db.GetLastInsertRowID());
    // Indexed only when the host is in the list (Add appends it before saving).
    const bool Listed = (!FHosts.empty() && FHosts.back().get() == &Host) ||
                        std::any_of(FHosts.begin(), FHosts.end(), [&](const auto& H) { return H.get() == &Host; });
    if (Host.Id > 0 && Listed) FById[Host.Id] = &Host;
  }
}

int32_t THostManager::AddHosts(const std::vector<TNewHost>& Hosts) {
  if (Hosts.empty()) return 0;
  TLockGuard Guard(FHostLock);
  std::vector<std::unique_ptr<THost>> Added;
  Added.reserve(Hosts.size());
  for (const TNewHost& New : Hosts) {
    auto Host = std::make_unique<THost>();
    Host->FManager = this;
    Host->Address = New.Address;
    Host->DisplayName = New.DisplayName;
    Host->TagIds = New.TagIds;
    Host->SortOrder = GetCount() + static_cast<int32_t>(Added.size());
    Added.push_back(std::move(Host));
  }
  // One transaction for every row: a failure leaves neither the table nor the list changed.
  THostwatchDB& Db = DB();
  RunInTransaction(Db, [&] {
    {
      TQueryGuard Query(Db);
      Db.OpenQuery(INSERT_HOST_SQL);
      for (const auto& Host : Added) {
        BindHostRow(Db, *Host, true);
        Db.Exec();
        Host->Id = static_cast<int32_t>(Db.GetLastInsertRowID());
      }
      Db.FreeQuery();
    }
    TQueryGuard Query(Db);
    Db.OpenQuery("INSERT OR IGNORE INTO HOST_TAG (HOST_ID, TAG_ID) VALUES (:HOST_ID, :TAG_ID)");
    for (const auto& Host : Added)
      for (int32_t TagId : Host->TagIds) {
        Db.SetParamByNameAsInt("HOST_ID", Host->Id);
        Db.SetParamByNameAsInt("TAG_ID", TagId);
        Db.Exec();
      }
    Db.FreeQuery();
  });
  FHosts.reserve(FHosts.size() + Added.size());
  for (auto& Host : Added) {
    THost& H = *Host;
    FHosts.push_back(std::move(Host));
    FById[H.Id] = &H;
    if (FPinging && H.Enabled && !H.Paused) StartHostThread(H);
  }
  return static_cast<int32_t>(Added.size());
}

void THostManager::DeleteFromDB(const THost& Host) {
  assert(HoldsHostLock() && "DeleteFromDB needs the host lock");
  if (Host.Id == 0) return;
  THostwatchDB& Db = DB();
  TDBLockGuard DbLock(Db);
  TQueryGuard Query(Db);
  Db.OpenQuery("DELETE FROM HOST WHERE ID = :ID");
  Db.SetParamByNameAsInt("ID", Host.Id);
  Db.Exec();
  Db.FreeQuery();
}

void THostManager::SetFilterTags(const TIntegerList& TagIds) {
  TLockGuard Guard(FHostLock);
  FFilterTags = TagIds;
}

TIntegerList THostManager::GetFilterTags() const {
  TLockGuard Guard(FHostLock);
  return FFilterTags;
}

bool THostManager::HasFilter() const {
  TLockGuard Guard(FHostLock);
  return !FFilterTags.empty();
}

bool THostManager::HostMatchesTags(const THost& Host) const {
  assert(HoldsHostLock() && "HostMatchesTags needs the host lock");
  if (FFilterTags.empty()) return true;
  return std::any_of(Host.TagIds.begin(), Host.TagIds.end(),
                     [this](int32_t TagId) { return Contains(FFilterTags, TagId); });
}

TStatusGroup THostManager::HostGroup(const THost& Host) {
  return StatusGroupOf(Host.Status, Host.Paused || !Host.Enabled);
}

THostSnapshotList THostManager::GetSnapshot(bool UseTagFilter, TStatusGroup Group) const {
  THostSnapshotList List;
  TLockGuard Guard(FHostLock);
  List.reserve(FHosts.size());
  for (const auto& Host : FHosts) {
    if (UseTagFilter && !HostMatchesTags(*Host)) continue;
    if (Group != TStatusGroup::sgAll) {
      const TStatusGroup Own = HostGroup(*Host);
      if (Own != Group && Own != TStatusGroup::sgAll) continue;
    }
    List.push_back(THostSnapshot::CreateFrom(*Host));
  }
  return List;
}

void THostManager::RefreshSnapshot(THostSnapshotList& List) const {
  THostSnapshotList Previous;
  Previous.swap(List);
  const TThresholdDefaults Defaults = TThresholdDefaults::FromSettings();
  // A host's last copy is usually at its own position; after hosts were added, removed or moved
  // the others are found through an index of last tick's positions, made when first needed.
  std::unordered_map<int32_t, size_t> PositionOf;
  auto TakePrevious = [&](size_t I, int32_t Id) -> std::unique_ptr<THostSnapshot> {
    if (I < Previous.size() && Previous[I] && Previous[I]->Id == Id) return std::move(Previous[I]);
    if (PositionOf.empty())
      for (size_t P = 0; P < Previous.size(); ++P)
        if (Previous[P]) PositionOf.emplace(Previous[P]->Id, P);
    auto It = PositionOf.find(Id);
    return It != PositionOf.end() ? std::move(Previous[It->second]) : nullptr;
  };
  // The copies are brought up to date in batches, each under the lock, so that ping threads never
  // wait for the whole list. Between batches only results and fields of hosts change: hosts are
  // added, removed and moved on the main thread alone, which is running this.
  constexpr size_t BATCH = 1024;
  size_t Count;
  {
    TLockGuard Guard(FHostLock);
    Count = FHosts.size();
  }
  List.reserve(Count);
  for (size_t First = 0; First < Count; First += BATCH) {
    {
      TLockGuard Guard(FHostLock);
      const size_t Last = std::min(First + BATCH, FHosts.size());
      for (size_t I = First; I < Last; ++I) {
        const THost& Host = *FHosts[I];
        std::unique_ptr<THostSnapshot> Snap = TakePrevious(I, Host.Id);
        if (Snap)
          Snap->UpdateFrom(Host, Defaults);
        else
          Snap = THostSnapshot::CreateFrom(Host, Defaults);
        List.push_back(std::move(Snap));
      }
    }
    // A waiting ping thread was woken by the unlock: let it take the lock before the next batch.
    std::this_thread::yield();
  }
  // Copies of removed hosts are freed with Previous, after the lock is released.
}

void THostManager::GetStatusCounts(TStatusCounts& Counts) const {
  Counts = TStatusCounts{};
  TLockGuard Guard(FHostLock);
  for (const auto& Host : FHosts) {
    if (!HostMatchesTags(*Host)) continue;
    ++Counts[TStatusGroup::sgAll];
    const TStatusGroup Group = HostGroup(*Host);
    if (Group != TStatusGroup::sgAll) ++Counts[Group];
  }
}

THostManager& HostManager() {
  auto& Manager = Instance();
  if (!Manager) Manager = std::make_unique<THostManager>();
  return *Manager;
}

void FreeHostManager() { Instance().reset(); }

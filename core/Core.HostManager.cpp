#include "core/Core.HostManager.h"

#include <algorithm>
#include <chrono>
#include <cassert>
#include <cstdint>
#include <exception>
#include <iterator>
#include <thread>
#include <unordered_set>
#include <unordered_map>

#include "base/Base.Ascii.h"
#include "core/Common.Thread.h"
#include "core/Core.HostImport.h"
#include "core/Core.PingWorker.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"

namespace {

// Rows written between two progress reports of a bulk write.
constexpr int32_t PROGRESS_STEP = 100;

bool Contains(const TIntegerList& List, int32_t Value) {
  return std::find(List.begin(), List.end(), Value) != List.end();
}

// Releases every level of the lock the calling thread holds, for a wait or a write, and takes it
// back to the same depth when it goes (also when the work fails).
class [[nodiscard]] TLockReleased {
 public:
  explicit TLockReleased(TCriticalSection& Lock) : FLock(Lock), FDepth(Lock.ReleaseAll()) {}
  ~TLockReleased() { FLock.RestoreDepth(FDepth); }
  TLockReleased(const TLockReleased&) = delete;
  TLockReleased& operator=(const TLockReleased&) = delete;

 private:
  TCriticalSection& FLock;
  const int FDepth;
};

std::unique_ptr<THostManager>& Instance() {
  static std::unique_ptr<THostManager> Manager;
  return Manager;
}

constexpr const char* INSERT_HOST_SQL =
    "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, ENABLED, SORT_ORDER, USE_CUSTOM_SETTINGS, "
    "THRESHOLD_GOOD, THRESHOLD_DEGRADED, THRESHOLD_CRITICAL, CREATED_AT, PAUSED, "
    "EXTRA_CHECKS) VALUES (:ADDRESS, :DISPLAY_NAME, :ENABLED, :SORT_ORDER, "
    ":USE_CUSTOM_SETTINGS, :THRESHOLD_GOOD, :THRESHOLD_DEGRADED, :THRESHOLD_CRITICAL, "
    ":CREATED_AT, :PAUSED, :EXTRA_CHECKS)";

constexpr const char* UPDATE_HOST_SQL =
    "UPDATE HOST SET ADDRESS = :ADDRESS, DISPLAY_NAME = :DISPLAY_NAME, ENABLED = "
    ":ENABLED, SORT_ORDER = :SORT_ORDER, USE_CUSTOM_SETTINGS = :USE_CUSTOM_SETTINGS, "
    "THRESHOLD_GOOD = :THRESHOLD_GOOD, THRESHOLD_DEGRADED = :THRESHOLD_DEGRADED, "
    "THRESHOLD_CRITICAL = :THRESHOLD_CRITICAL, PAUSED = :PAUSED, EXTRA_CHECKS = "
    ":EXTRA_CHECKS WHERE ID = :ID";

// A host's stored fields, copied under the host lock and written after releasing it.
struct THostRow {
  int32_t Id = 0;
  std::string Address, DisplayName, Checks;
  bool Enabled = true, UseCustomSettings = false, Paused = false;
  int32_t SortOrder = 0, ThresholdGood = 0, ThresholdDegraded = 0, ThresholdCritical = 0;
  TDateTime CreatedAt = 0;
};

THostRow RowOf(const THost& Host) {
  THostRow Row;
  Row.Id = Host.Id;
  Row.Address = Host.Address;
  Row.DisplayName = Host.DisplayName;
  Row.Checks = Host.Checks.SaveToJSON();
  Row.Enabled = Host.Enabled;
  Row.UseCustomSettings = Host.UseCustomSettings;
  Row.Paused = Host.Paused;
  Row.SortOrder = Host.SortOrder;
  Row.ThresholdGood = Host.ThresholdGood;
  Row.ThresholdDegraded = Host.ThresholdDegraded;
  Row.ThresholdCritical = Host.ThresholdCritical;
  Row.CreatedAt = Host.CreatedAt;
  return Row;
}

// Binds the row to the current INSERT_HOST_SQL or UPDATE_HOST_SQL statement; the creation time
// only on insert, the id only on update.
void BindHostRow(THostwatchDB& Db, const THostRow& Row, bool Insert) {
  Db.SetParamByNameAsString("ADDRESS", Row.Address);
  Db.SetParamByNameAsString("DISPLAY_NAME", Row.DisplayName);
  Db.SetParamByNameAsBool("ENABLED", Row.Enabled);
  Db.SetParamByNameAsInt("SORT_ORDER", Row.SortOrder);
  Db.SetParamByNameAsBool("USE_CUSTOM_SETTINGS", Row.UseCustomSettings);
  Db.SetParamByNameAsInt("THRESHOLD_GOOD", Row.ThresholdGood);
  Db.SetParamByNameAsInt("THRESHOLD_DEGRADED", Row.ThresholdDegraded);
  Db.SetParamByNameAsInt("THRESHOLD_CRITICAL", Row.ThresholdCritical);
  Db.SetParamByNameAsBool("PAUSED", Row.Paused);
  Db.SetParamByNameAsString("EXTRA_CHECKS", Row.Checks);
  if (Insert)
    Db.SetParamByNameAsDateTime("CREATED_AT", Row.CreatedAt);
  else
    Db.SetParamByNameAsInt("ID", Row.Id);
}

// Hosts read their thresholds from the settings store under the host lock (each new result):
// the store is made, which loads it from the database, before any host joins the list.
void LoadSettingsFirst() { (void)Settings(); }

// Inserts the row and returns the id it got.
int32_t InsertHostRow(const THostRow& Row) {
  THostwatchDB& Db = DB();
  TDBLockGuard DbLock(Db);
  TQueryGuard Query(Db);
  Db.OpenQuery(INSERT_HOST_SQL);
  BindHostRow(Db, Row, true);
  Db.Exec();
  Db.FreeQuery();
  return static_cast<int32_t>(Db.GetLastInsertRowID());
}

// Replaces the host's HOST_TAG rows; the caller holds the database lock inside a transaction.
void WriteHostTags(THostwatchDB& Db, int32_t HostId, const TIntegerList& TagIds) {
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
}

}  // namespace

THostManager::THostManager() : FSchedulerFactory([this] { return CreateCheckScheduler(*this); }) {}

THostManager::~THostManager() {
  StopStatsWorker();
  StopPinging();
}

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
  const TLockReleased Released(FHostLock);
  LoadSettingsFirst();
  auto Owned = std::make_unique<THost>();
  THost* Host = Owned.get();
  Host->FManager = this;
  Host->Address = Address;
  Host->DisplayName = DisplayName;
  Host->SortOrder = GetCount();
  // Written before it joins the list: no other thread can see the host yet.
  std::exception_ptr Failure;
  try {
    Host->Id = InsertHostRow(RowOf(*Host));
  } catch (...) {
    Failure = std::current_exception();
  }
  {
    TLockGuard Guard(FHostLock);
    FHosts.push_back(std::move(Owned));
    if (Host->Id > 0) FById[Host->Id] = Host;
    if (!Failure && FPinging && Host->Enabled && !Host->Paused) StartHostThread(*Host);
  }
  if (Failure) std::rethrow_exception(Failure);
  return Host;
}

void THostManager::RemoveById(int32_t Id) {
  const TLockReleased Released(FHostLock);
  RemoveHosts(TIntegerList{Id});
}

void THostManager::Update(THost& Host) { SaveToDB(Host); }

void THostManager::SaveHostTags(int32_t HostId, const TIntegerList& TagIds) {
  {
    TLockGuard Guard(FHostLock);
    if (THost* Host = FindById(HostId)) Host->TagIds = TagIds;
  }
  THostwatchDB& Db = DB();
  RunInTransaction(Db, [&] { WriteHostTags(Db, HostId, TagIds); });
}

int32_t THostManager::AddTagsToHosts(const TIntegerList& HostIds, const TIntegerList& TagIds,
                                     const THostProgress& Progress) {
  const TLockReleased Released(FHostLock);
  int32_t Skipped = 0;
  PrepareAddTags(HostIds, TagIds, Skipped).Finish(Progress);
  return Skipped;
}

void THostManager::RemoveTagsFromHosts(const TIntegerList& HostIds, const TIntegerList& TagIds,
                                       const THostProgress& Progress) {
  const TLockReleased Released(FHostLock);
  PrepareRemoveTags(HostIds, TagIds).Finish(Progress);
}

THostBatch THostManager::PrepareTagChange(const TIntegerList& HostIds,
                                          const std::function<bool(TIntegerList& Tags)>& Change) {
  THostBatch Batch;
  TLockGuard Guard(FHostLock);
  for (int32_t HostId : HostIds) {
    THost* Host = FindById(HostId);
    if (Host == nullptr) continue;
    TIntegerList Tags = Host->TagIds;
    if (!Change(Tags)) continue;
    Host->TagIds = Tags;
    Batch.FTagRows.emplace_back(HostId, std::move(Tags));
  }
  Batch.FCount = static_cast<int32_t>(Batch.FTagRows.size());
  return Batch;
}

THostBatch THostManager::PrepareAddTags(const TIntegerList& HostIds, const TIntegerList& TagIds, int32_t& Skipped) {
  Skipped = 0;
  return PrepareTagChange(HostIds, [&](TIntegerList& Tags) {
    bool Changed = false;
    for (int32_t TagId : TagIds) {
      if (Contains(Tags, TagId)) continue;
      if (Tags.size() >= static_cast<size_t>(MAX_TAGS_PER_HOST)) {
        ++Skipped;
        break;
      }
      Tags.push_back(TagId);
      Changed = true;
    }
    return Changed;
  });
}

THostBatch THostManager::PrepareRemoveTags(const TIntegerList& HostIds, const TIntegerList& TagIds) {
  return PrepareTagChange(HostIds, [&](TIntegerList& Tags) {
    bool Changed = false;
    for (int32_t TagId : TagIds)
      if (auto It = std::find(Tags.begin(), Tags.end(), TagId); It != Tags.end()) {
        Tags.erase(It);
        Changed = true;
      }
    return Changed;
  });
}

int32_t THostManager::RemoveHosts(const TIntegerList& Ids, const THostProgress& Progress) {
  const TLockReleased Released(FHostLock);
  THostBatch Batch = PrepareRemoveHosts(Ids);
  Batch.Finish(Progress);
  return Batch.Count();
}

int32_t THostManager::SetHostsPaused(const TIntegerList& Ids, bool Paused, const THostProgress& Progress) {
  const TLockReleased Released(FHostLock);
  THostBatch Batch = PrepareSetHostsPaused(Ids, Paused);
  Batch.Finish(Progress);
  return Batch.Count();
}

THostBatch THostManager::PrepareRemoveHosts(const TIntegerList& Ids) {
  assert(!HoldsHostLock() && "hosts are removed without the host lock: their threads are awaited");
  THostBatch Batch;
  Batch.FManager = this;
  std::unordered_set<const THost*> Leaving;
  TLockGuard Guard(FHostLock);
  for (int32_t Id : Ids) {
    THost* Host = FindById(Id);
    if (Host == nullptr || !Leaving.insert(Host).second) continue;
    if (auto Thread = DetachHostThread(Id)) Batch.FStopped.push_back(std::move(Thread));
    if (Host->Id > 0) Batch.FDeleteIds.push_back(Host->Id);
    FById.erase(Host->Id);
  }
  if (Leaving.empty()) return Batch;
  // One pass over the list, whatever the number removed. A ping thread still running looks its
  // host up by id under the lock, so it finds none from now on.
  std::vector<std::unique_ptr<THost>> Kept;
  Kept.reserve(FHosts.size() - Leaving.size());
  for (auto& Host : FHosts)
    if (Leaving.count(Host.get()) != 0)
      Batch.FRemoved.push_back(std::move(Host));
    else
      Kept.push_back(std::move(Host));
  FHosts = std::move(Kept);
  Batch.FCount = static_cast<int32_t>(Batch.FRemoved.size());
  return Batch;
}

THostBatch THostManager::PrepareSetHostsPaused(const TIntegerList& Ids, bool Paused) {
  assert(!HoldsHostLock() && "hosts are paused without the host lock: their threads are awaited");
  THostBatch Batch;
  Batch.FManager = this;
  std::vector<std::pair<int32_t, std::string>> Resumed;
  {
    TLockGuard Guard(FHostLock);
    for (int32_t Id : Ids) {
      THost* Host = FindById(Id);
      if (Host == nullptr || Host->Paused == Paused) continue;
      Host->Paused = Paused;
      Batch.FPausedRows.emplace_back(Id, Paused);
      if (Paused) {
        if (auto Thread = DetachHostThread(Id)) Batch.FStopped.push_back(std::move(Thread));
      } else if (FPinging && Host->Enabled) {
        Resumed.emplace_back(Id, Host->Address);
      }
    }
  }
  Batch.FCount = static_cast<int32_t>(Batch.FPausedRows.size());
  StartThreadsInBatches(Resumed);
  return Batch;
}

THostBatch::THostBatch() = default;
THostBatch::THostBatch(THostBatch&&) noexcept = default;
THostBatch& THostBatch::operator=(THostBatch&&) noexcept = default;

THostBatch::~THostBatch() { AwaitThreads(); }

void THostBatch::AwaitThreads() {
  // All are woken before any is awaited, so the wait is about the slowest one's current echo.
  // Woken a group at a time: thousands of threads ending at once keep every processor busy for
  // a moment, the window's and the display server's included, and the window stops answering.
  // Left alone they would end at their next pass, spread over their interval; the groups keep
  // about that pace and never take longer.
  for (size_t I = 0; I < FStopped.size(); ++I) {
    if (I > 0 && I % WAKE_GROUP == 0) std::this_thread::sleep_for(std::chrono::milliseconds(WAKE_SPACING_MS));
    FManager->WakeStoppedThread(*FStopped[I]);
  }
  for (auto& Thread : FStopped) Thread->WaitFor();
  FStopped.clear();
  FRemoved.clear();
}

void THostBatch::Finish(const THostProgress& Progress) {
  AwaitThreads();
  const int32_t Total =
      static_cast<int32_t>(FDeleteIds.size() + FPausedRows.size() + FTagRows.size());
  if (Total == 0) return;
  int32_t Done = 0;
  auto Step = [&] {
    ++Done;
    if (Progress && (Done % PROGRESS_STEP == 0 || Done == Total)) Progress(Done, Total);
  };
  THostwatchDB& Db = DB();
  RunInTransaction(Db, [&] {
    if (!FDeleteIds.empty()) {
      TQueryGuard Query(Db);
      Db.OpenQuery("DELETE FROM HOST WHERE ID = :ID");
      for (int32_t Id : FDeleteIds) {
        Db.SetParamByNameAsInt("ID", Id);
        Db.Exec();
        Step();
      }
      Db.FreeQuery();
    }
    if (!FPausedRows.empty()) {
      TQueryGuard Query(Db);
      Db.OpenQuery("UPDATE HOST SET PAUSED = :PAUSED WHERE ID = :ID");
      for (const auto& [Id, Paused] : FPausedRows) {
        Db.SetParamByNameAsBool("PAUSED", Paused);
        Db.SetParamByNameAsInt("ID", Id);
        Db.Exec();
        Step();
      }
      Db.FreeQuery();
    }
    for (const auto& [HostId, Tags] : FTagRows) {
      WriteHostTags(Db, HostId, Tags);
      Step();
    }
  });
  FDeleteIds.clear();
  FPausedRows.clear();
  FTagRows.clear();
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
  assert(!HoldsHostLock() && "the hosts are read without the host lock; the list is swapped under it");
  assert(!FMonitoring.load() && "the host list is loaded while no monitoring thread runs");
  LoadSettingsFirst();
  std::vector<std::unique_ptr<THost>> Loaded;
  std::unordered_map<int32_t, THost*> ById;
  {
    THostwatchDB& Db = DB();
    TDBLockGuard DbLock(Db);
    {
      TQueryGuard Query(Db);
      Db.OpenQuery("SELECT ID, ADDRESS, DISPLAY_NAME, ENABLED, SORT_ORDER, USE_CUSTOM_SETTINGS, "
                   "THRESHOLD_GOOD, THRESHOLD_DEGRADED, THRESHOLD_CRITICAL, CREATED_AT, PAUSED, "
                   "EXTRA_CHECKS FROM HOST ORDER BY SORT_ORDER");
      while (Db.Next()) {
        auto Host = std::make_unique<THost>();
        Host->FManager = this;
        Host->Id = Db.GetFieldAsInt(0);
        // Rows come from a file nothing checked on its way in (a configuration from elsewhere,
        // a damaged file): they are cut to the limits the dialog and the import keep, so no view
        // measures unbounded text. The program starts whatever the rows hold.
        Host->Address = LimitHostAddress(Db.GetFieldAsString(1));
        Host->DisplayName = LimitHostName(Db.GetFieldAsString(2));
        Host->Enabled = Db.GetFieldAsBool(3);
        Host->SortOrder = Db.GetFieldAsInt(4);
        Host->UseCustomSettings = Db.GetFieldAsBool(5);
        Host->ThresholdGood = Db.GetFieldAsInt(6);
        Host->ThresholdDegraded = Db.GetFieldAsInt(7);
        Host->ThresholdCritical = Db.GetFieldAsInt(8);
        if (!Db.GetFieldIsNull(9)) Host->CreatedAt = Db.GetFieldAsDateTime(9);
        Host->Paused = Db.GetFieldAsBool(10);
        Host->Checks.LoadFromJSON(Db.GetFieldAsString(11));
        if (Host->Id > 0) ById.emplace(Host->Id, Host.get());
        Loaded.push_back(std::move(Host));
      }
      Db.FreeQuery();
    }
    TQueryGuard Query(Db);
    Db.OpenQuery("SELECT HOST_ID, TAG_ID FROM HOST_TAG");
    while (Db.Next()) {
      auto It = ById.find(Db.GetFieldAsInt(0));
      if (It != ById.end() && It->second->TagIds.size() < static_cast<size_t>(MAX_TAGS_PER_HOST))
        It->second->TagIds.push_back(Db.GetFieldAsInt(1));
    }
    Db.FreeQuery();
  }
  std::vector<std::unique_ptr<THost>> Replaced;
  {
    TLockGuard Guard(FHostLock);
    Replaced.swap(FHosts);
    FHosts = std::move(Loaded);
    FById = std::move(ById);
    // Counts kept from a failed flush belong to the hosts being replaced; their ids may name
    // other hosts in what is loaded now (an imported configuration).
    FUnflushedHours.clear();
    FUnflushedMinutes.clear();
  }
}

void THostManager::SaveToDB(THost& Host) {
  THostRow Row;
  {
    TLockGuard Guard(FHostLock);
    Row = RowOf(Host);
  }
  const TLockReleased Released(FHostLock);
  if (Row.Id == 0) {
    const int32_t Id = InsertHostRow(Row);
    TLockGuard Guard(FHostLock);
    Host.Id = Id;
    // Indexed only when the host is in the list.
    const bool Listed = std::any_of(FHosts.begin(), FHosts.end(), [&](const auto& H) { return H.get() == &Host; });
    if (Host.Id > 0 && Listed) FById[Host.Id] = &Host;
    return;
  }
  THostwatchDB& Db = DB();
  TDBLockGuard DbLock(Db);
  TQueryGuard Query(Db);
  Db.OpenQuery(UPDATE_HOST_SQL);
  BindHostRow(Db, Row, false);
  Db.Exec();
  Db.FreeQuery();
}

int32_t THostManager::AddHosts(const std::vector<TNewHost>& Hosts) {
  if (Hosts.empty()) return 0;
  const TLockReleased Released(FHostLock);
  return JoinNewHosts(WriteNewHosts(Hosts, GetCount()));
}

std::vector<std::unique_ptr<THost>> THostManager::WriteNewHosts(const std::vector<TNewHost>& Hosts,
                                                                int32_t FirstSortOrder,
                                                                const THostProgress& Progress) {
  assert(!HoldsHostLock() && "rows are written without the host lock");
  std::vector<std::unique_ptr<THost>> Added;
  if (Hosts.empty()) return Added;
  Added.reserve(Hosts.size());
  for (const TNewHost& New : Hosts) {
    auto Host = std::make_unique<THost>();
    Host->FManager = this;
    Host->Address = New.Address;
    Host->DisplayName = New.DisplayName;
    Host->TagIds = New.TagIds;
    Host->SortOrder = FirstSortOrder + static_cast<int32_t>(Added.size());
    Added.push_back(std::move(Host));
  }
  // One transaction for every row, before the hosts join the list: a failure leaves neither the
  // table nor the list changed.
  const int32_t Total = static_cast<int32_t>(Added.size());
  THostwatchDB& Db = DB();
  RunInTransaction(Db, [&] {
    TQueryGuard Query(Db);
    Db.OpenQuery(INSERT_HOST_SQL);
    int32_t Done = 0;
    for (const auto& Host : Added) {
      BindHostRow(Db, RowOf(*Host), true);
      Db.Exec();
      Host->Id = static_cast<int32_t>(Db.GetLastInsertRowID());
      if (Progress && (++Done % PROGRESS_STEP == 0 || Done == Total)) Progress(Done, Total);
    }
    Db.FreeQuery();
    TQueryGuard TagQuery(Db);
    Db.OpenQuery("INSERT OR IGNORE INTO HOST_TAG (HOST_ID, TAG_ID) VALUES (:HOST_ID, :TAG_ID)");
    for (const auto& Host : Added)
      for (int32_t TagId : Host->TagIds) {
        Db.SetParamByNameAsInt("HOST_ID", Host->Id);
        Db.SetParamByNameAsInt("TAG_ID", TagId);
        Db.Exec();
      }
    Db.FreeQuery();
  });
  return Added;
}

int32_t THostManager::JoinNewHosts(std::vector<std::unique_ptr<THost>> Hosts) {
  assert(!HoldsHostLock() && "hosts join the list without the host lock: their threads are made");
  const auto Count = static_cast<int32_t>(Hosts.size());
  if (Count == 0) return 0;
  LoadSettingsFirst();
  std::vector<std::pair<int32_t, std::string>> Wanted;
  {
    TLockGuard Guard(FHostLock);
    FHosts.reserve(FHosts.size() + Hosts.size());
    for (auto& Host : Hosts) {
      THost& H = *Host;
      FHosts.push_back(std::move(Host));
      FById[H.Id] = &H;
      if (FPinging && H.Enabled && !H.Paused) Wanted.emplace_back(H.Id, H.Address);
    }
  }
  StartThreadsInBatches(Wanted);
  return Count;
}

void THostManager::DeleteFromDB(const THost& Host) {
  if (Host.Id == 0) return;
  const TLockReleased Released(FHostLock);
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
  // Read before the lock: the settings store may have to load from the database first.
  const TThresholdDefaults Defaults = TThresholdDefaults::FromSettings();
  TLockGuard Guard(FHostLock);
  List.reserve(FHosts.size());
  for (const auto& Host : FHosts) {
    if (UseTagFilter && !HostMatchesTags(*Host)) continue;
    if (Group != TStatusGroup::sgAll) {
      const TStatusGroup Own = HostGroup(*Host);
      if (Own != Group && Own != TStatusGroup::sgAll) continue;
    }
    List.push_back(THostSnapshot::CreateFrom(*Host, Defaults));
  }
  return List;
}

void THostManager::RefreshSnapshot(THostSnapshotList& List) const {
  const TThresholdDefaults Defaults = TThresholdDefaults::FromSettings();
  // While the hosts stand where they stood last tick, each copy is brought up to date in its
  // place and the list keeps its storage: a tick allocates and frees nothing for the list. From
  // the first host whose copy is not at its position on (hosts were added, removed or moved),
  // the rest of last tick's copies go to Previous and are found there: usually at the same offset,
  // else through an index of their positions, made when first needed.
  constexpr size_t InPlace = SIZE_MAX;
  size_t Moved = InPlace;  // position of the first host whose copy was not at its position
  THostSnapshotList Previous;
  std::unordered_map<int32_t, size_t> PositionOf;
  auto TakePrevious = [&](size_t I, int32_t Id) -> std::unique_ptr<THostSnapshot> {
    const size_t P = I - Moved;
    if (P < Previous.size() && Previous[P] && Previous[P]->Id == Id) return std::move(Previous[P]);
    if (PositionOf.empty())
      for (size_t Q = 0; Q < Previous.size(); ++Q)
        if (Previous[Q]) PositionOf.emplace(Previous[Q]->Id, Q);
    auto It = PositionOf.find(Id);
    return It != PositionOf.end() ? std::move(Previous[It->second]) : nullptr;
  };
  // The copies are brought up to date in batches under the lock, and between batches the lock is
  // handed over to every ping thread waiting for it, so that none waits for more than one batch.
  // Between batches only results and fields of hosts change: hosts are added, removed and moved
  // on the main thread alone, which is running this.
  TLockGuard Guard(FHostLock);
  const size_t Count = FHosts.size();
  for (size_t First = 0; First < Count; First += SNAPSHOT_BATCH) {
    if (First > 0) FHostLock.HandOver();
    if (FOnSnapshotBatch) FOnSnapshotBatch(First);
    const size_t Last = std::min(First + SNAPSHOT_BATCH, FHosts.size());
    for (size_t I = First; I < Last; ++I) {
      const THost& Host = *FHosts[I];
      if (Moved == InPlace) {
        if (I < List.size() && List[I] && List[I]->Id == Host.Id) {
          List[I]->UpdateFrom(Host, Defaults);
          continue;
        }
        Moved = I;
        Previous.assign(std::make_move_iterator(List.begin() + static_cast<ptrdiff_t>(std::min(I, List.size()))),
                        std::make_move_iterator(List.end()));
        List.resize(std::min(I, List.size()));
        List.reserve(Count);
      }
      std::unique_ptr<THostSnapshot> Snap = TakePrevious(I, Host.Id);
      if (Snap)
        Snap->UpdateFrom(Host, Defaults);
      else
        Snap = THostSnapshot::CreateFrom(Host, Defaults);
      List.push_back(std::move(Snap));
    }
  }
  // Copies of hosts removed from the end of the list.
  if (Moved == InPlace && List.size() > Count) {
    Previous.assign(std::make_move_iterator(List.begin() + static_cast<ptrdiff_t>(Count)),
                    std::make_move_iterator(List.end()));
    List.resize(Count);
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

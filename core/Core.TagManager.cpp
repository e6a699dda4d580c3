/*
 * Keeps the tags as owned objects in list order, with an index by id beside them, and writes
 * changes through to the TAG table. Adding stores the row first, because its row id becomes the
 * key; updating changes memory first; deleting removes the row, then the object, then the id from
 * the hosts. These writers hold FTagLock apart from the database and host locks; LoadFromDB alone
 * takes the database lock under it.
 */
#include "core/Core.TagManager.h"

#include <algorithm>

#include "base/Base.Ascii.h"
#include "brisel/source/tagbar/Brisel.TagBar.Colors.h"
#include "core/Core.HostImport.h"
#include "core/Core.HostManager.h"
#include "core/Core.Storage.h"

namespace {

std::unique_ptr<TTagManager>& Instance() {
  static std::unique_ptr<TTagManager> Manager;
  return Manager;
}

}  // namespace

void TTagManager::LoadFromDB() {
  TLockGuard Tags(FTagLock);
  THostwatchDB& Db = DB();
  TDBLockGuard DbLock(Db);
  // Frees the old tag objects, so a TTag pointer obtained earlier is invalid after a reload.
  FTags.clear();
  FById.clear();
  TQueryGuard Query(Db);
  Db.OpenQuery("SELECT ID, NAME, COLOR, LEAD_ICON, TRAIL_ICON, SORT_ORDER FROM TAG ORDER BY SORT_ORDER, NAME");
  while (Db.Next()) {
    FTags.push_back(std::make_unique<TTag>(Db.GetFieldAsInt(0), LimitHostName(Db.GetFieldAsString(1)),
                                           Db.GetFieldAsInt(2), Db.GetFieldAsString(3),
                                           Db.GetFieldAsString(4), Db.GetFieldAsInt(5)));
    // Points at the object, not at its slot in the list, so it stays valid when FTags grows.
    FById.emplace(FTags.back()->Id, FTags.back().get());
  }
  Db.FreeQuery();
}

TTag* TTagManager::AddTag(std::string_view Name, TColor Color, std::string_view LeadIcon,
                          std::string_view TrailIcon) {
  auto Tag = std::make_unique<TTag>(0, std::string(Name), Color, std::string(LeadIcon),
                                    std::string(TrailIcon), 0);
  const int32_t Order = GetCount();
  {
    THostwatchDB& Db = DB();
    TDBLockGuard DbLock(Db);
    TQueryGuard Query(Db);
    Db.OpenQuery("INSERT INTO TAG (NAME, COLOR, LEAD_ICON, TRAIL_ICON, SORT_ORDER) VALUES "
                 "(:NAME, :COLOR, :LEAD_ICON, :TRAIL_ICON, :SORT_ORDER)");
    Db.SetParamByNameAsString("NAME", Tag->Name);
    Db.SetParamByNameAsInt("COLOR", Tag->Color);
    Db.SetParamByNameAsString("LEAD_ICON", Tag->LeadIcon);
    Db.SetParamByNameAsString("TRAIL_ICON", Tag->TrailIcon);
    Db.SetParamByNameAsInt("SORT_ORDER", Order);
    Db.Exec();
    Db.FreeQuery();
    // Read while the database lock is still held: SQLite keeps one last row id per connection, and
    // another insert would replace it.
    Tag->Id = static_cast<int32_t>(Db.GetLastInsertRowID());
  }
  TLockGuard Tags(FTagLock);
  Tag->SortOrder = static_cast<int32_t>(FTags.size());
  FById[Tag->Id] = Tag.get();
  FTags.push_back(std::move(Tag));
  return FTags.back().get();
}

void TTagManager::UpdateTag(int32_t Id, std::string_view Name, TColor Color,
                            std::string_view LeadIcon, std::string_view TrailIcon) {
  {
    TLockGuard Tags(FTagLock);
    TTag* Tag = FindById(Id);
    if (Tag == nullptr) return;
    Tag->Name = Name;
    Tag->Color = Color;
    Tag->LeadIcon = LeadIcon;
    Tag->TrailIcon = TrailIcon;
  }
  THostwatchDB& Db = DB();
  TDBLockGuard DbLock(Db);
  TQueryGuard Query(Db);
  Db.OpenQuery("UPDATE TAG SET NAME = :NAME, COLOR = :COLOR, LEAD_ICON = :LEAD_ICON, "
               "TRAIL_ICON = :TRAIL_ICON WHERE ID = :ID");
  Db.SetParamByNameAsString("NAME", Name);
  Db.SetParamByNameAsInt("COLOR", Color);
  Db.SetParamByNameAsString("LEAD_ICON", LeadIcon);
  Db.SetParamByNameAsString("TRAIL_ICON", TrailIcon);
  Db.SetParamByNameAsInt("ID", Id);
  Db.Exec();
  Db.FreeQuery();
}

void TTagManager::DeleteTag(int32_t Id) {
  {
    THostwatchDB& Db = DB();
    TDBLockGuard DbLock(Db);
    TQueryGuard Query(Db);
    Db.OpenQuery("DELETE FROM TAG WHERE ID = :ID");
    Db.SetParamByNameAsInt("ID", Id);
    Db.Exec();
    Db.FreeQuery();
  }
  {
    TLockGuard Tags(FTagLock);
    FById.erase(Id);
    for (size_t I = FTags.size(); I-- > 0;)
      if (FTags[I]->Id == Id) FTags.erase(FTags.begin() + static_cast<ptrdiff_t>(I));
  }
  THostManager& Hosts = HostManager();
  THostLockGuard HostLock(Hosts);
  for (int32_t H = 0; H < Hosts.GetCount(); ++H) {
    TIntegerList& TagIds = Hosts.GetHost(H)->TagIds;
    for (size_t I = TagIds.size(); I-- > 0;)
      if (TagIds[I] == Id) TagIds.erase(TagIds.begin() + static_cast<ptrdiff_t>(I));
  }
}

TTag* TTagManager::FindById(int32_t Id) const {
  const auto It = FById.find(Id);
  return It != FById.end() ? It->second : nullptr;
}

TTag* TTagManager::FindByName(std::string_view Name) const {
  // The table accepts names that differ only in letter case, so "Web" and "web" can both match;
  // the earlier one in the list wins.
  for (const auto& Tag : FTags)
    if (AsciiSameText(Tag->Name, Name)) return Tag.get();
  return nullptr;
}

TTag* TTagManager::FindOrCreateByName(std::string_view Name, bool& Created) {
  Created = false;
  if (TTag* Found = FindByName(Name)) return Found;
  const TBriselTagPaletteArray Palette = BriselTagDefaultPalette();
  // With twelve tags and a palette of ten colours this picks index 2; the colours start over
  // instead of running past the end.
  const TBriselWebColor Color = Palette[static_cast<size_t>(GetCount()) % Palette.size()];
  TTag* Tag = AddTag(Name, WebColorToTColor(Color), "", "");
  // Set after AddTag has returned, so a failing insert leaves it false.
  Created = true;
  return Tag;
}

TTagList TTagManager::GetSnapshot() const {
  TLockGuard Tags(FTagLock);
  TTagList Copies;
  Copies.reserve(FTags.size());
  for (const auto& Tag : FTags) Copies.push_back(std::make_unique<TTag>(*Tag));
  return Copies;
}

int32_t TTagManager::GetCount() const {
  TLockGuard Tags(FTagLock);
  return static_cast<int32_t>(FTags.size());
}

TTagManager& TagManager() {
  auto& Manager = Instance();
  // The new manager reads nothing by itself; LoadFromDB has to fill it.
  if (!Manager) Manager = std::make_unique<TTagManager>();
  return *Manager;
}

void FreeTagManager() { Instance().reset(); }

// TTagManager (TagManager()): every tag in the user's order, stored in the TAG table; hands the
// user interface copies and gives tags created by name the colours of the default palette.
// All callers are on the main thread; TagLock keeps the list whole for GetSnapshot and the loader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Base.Sync.h"
#include "core/Core.Tag.h"

using TTagList = std::vector<std::unique_ptr<TTag>>;

class TTagManager {
 public:
  TTagManager() = default;
  TTagManager(const TTagManager&) = delete;
  TTagManager& operator=(const TTagManager&) = delete;

  // Replaces the list with the stored tags, by SORT_ORDER, then name; a name is cut to the
  // limits of a typed one (LimitHostName), in memory only.
  void LoadFromDB();
  // Stores a new tag at the end (SortOrder = number of tags) and returns it; the manager owns
  // it. A failing insert (a name that exists in the same letter case) leaves the list unchanged.
  TTag* AddTag(std::string_view Name, TColor Color, std::string_view LeadIcon,
               std::string_view TrailIcon);
  // Changes name, colour and icons of tag Id (not its SortOrder), in memory first, then in the
  // database. An unknown id changes nothing and runs no statement.
  void UpdateTag(int32_t Id, std::string_view Name, TColor Color, std::string_view LeadIcon,
                 std::string_view TrailIcon);
  // Deletes the row (its HOST_TAG rows go with it), the tag and the id from every host's list.
  void DeleteTag(int32_t Id);

  // Lookups without TagLock: the list changes only on the main thread, where they are used
  // (the host manager's snapshot calls FindById under the host lock). FindById takes constant
  // time: every refresh tick looks up each tag of every host.
  TTag* FindById(int32_t Id) const;
  // The first tag whose name equals Name ignoring ASCII letter case.
  TTag* FindByName(std::string_view Name) const;
  // The tag named Name; when there is none, a new one with the palette colour at (number of
  // tags) modulo the palette's length and no icons, with Created set.
  TTag* FindOrCreateByName(std::string_view Name, bool& Created);

  // New copies of all tags, in list order; the caller owns them.
  TTagList GetSnapshot() const;
  int32_t GetCount() const;

 private:
  // Guarded by FTagLock: FTags and FById, the index of FTags by tag id. Lock order: FTagLock may be held when the database lock is
  // taken (LoadFromDB); it is never held together with the host lock.
  mutable TCriticalSection FTagLock;
  TTagList FTags;
  std::unordered_map<int32_t, TTag*> FById;
};

// The process-wide tag manager, created with an empty list on the first call.
TTagManager& TagManager();
// Frees it (program end; tests).
void FreeTagManager();

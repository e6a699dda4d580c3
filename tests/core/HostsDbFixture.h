// A fixture for tests of the host and tag managers: a private data folder (and so a fresh
// database and settings store) per test, and the process-wide managers freed around it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "support/TempHome.h"

class THostsDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeHostManager();
    FreeTagManager();
  }
  void TearDown() override {
    FreeHostManager();
    FreeTagManager();
    FreeSettings();
    FreeDB();
  }

  // Closes and reopens the database and forgets the managers, as a restart does.
  static void Restart() {
    FreeHostManager();
    FreeTagManager();
    FreeSettings();
    FreeDB();
  }

  // Count hosts 192.0.2.x in one transaction, loaded into the host manager.
  static void LoadDocumentationHosts(size_t Count) {
    {
      THostwatchDB& Db = DB();
      TDBLockGuard Lock(Db);
      Db.BeginTrans();
      for (size_t I = 0; I < Count; ++I)
        Db.ExecSQL("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (" + std::to_string(I + 1) + ", '192.0.2." +
                   std::to_string(I % 250) + "', " + std::to_string(I) + ")");
      Db.CommitTrans();
    }
    HostManager().LoadFromDB();
  }

  // The (HOST_ID, TAG_ID) rows of HOST_TAG, ordered.
  static std::vector<std::pair<int32_t, int32_t>> HostTagRows() {
    std::vector<std::pair<int32_t, int32_t>> Rows;
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    Db.OpenQuery("SELECT HOST_ID, TAG_ID FROM HOST_TAG ORDER BY HOST_ID, TAG_ID");
    while (Db.Next()) Rows.emplace_back(Db.GetFieldAsInt(0), Db.GetFieldAsInt(1));
    Db.FreeQuery();
    return Rows;
  }

  static int32_t CountRows(const std::string& SQL) {
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    Db.OpenQuery(SQL);
    int32_t Count = Db.Next() ? Db.GetFieldAsInt(0) : -1;
    Db.FreeQuery();
    return Count;
  }

  static void ExecSQL(const std::string& SQL) {
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    Db.ExecSQL(SQL);
  }

  TTempHome FHome;
};

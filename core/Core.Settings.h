// TSettingsManager (Settings()): the named settings of the SETTING table held in memory, read
// with a default supplied by every reader and written back in one transaction by Flush.
// TLocalSettings (LocalSettings()): the per-machine values in the INI file beside the database
// (interface language, recent configuration files), which a configuration export leaves out.
// "EMAIL_PASS" never enters the table or the INI file: it lives in the credential store, or,
// when no credential store answers, in memory for this session only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Base.SecureBytes.h"
#include "base/Base.Sync.h"

class THostwatchDB;
class TCredentialStore;
class TLocalSettings;

class TSettingsManager {
 public:
  // The setting kept in the credential store.
  static constexpr std::string_view EMAIL_PASS = "EMAIL_PASS";

  // Loads at once. Database and Local (the INI file that names the interface language) must
  // outlive the store.
  TSettingsManager(THostwatchDB& Database, std::unique_ptr<TCredentialStore> Credentials,
                   TLocalSettings& Local);
  // Flushes first; a failing flush is dropped (there is no caller left to tell).
  ~TSettingsManager();
  TSettingsManager(const TSettingsManager&) = delete;
  TSettingsManager& operator=(const TSettingsManager&) = delete;

  // Re-reads every row, then selects the interface language (the INI file's choice, else the
  // one derived from the user's preferred languages). A plain "EMAIL_PASS" row is moved into the
  // credential store and deleted from the table once the store has taken it; while the store
  // cannot take it, the row stays and the value is used for this session.
  void Load();
  // Writes every value in one transaction when something changed; on failure rolls back, keeps
  // Dirty set and passes the failure on.
  void Flush();

  // The value, or Default when it is missing or empty. Names ignore letter case.
  std::string GetString(std::string_view Name, std::string_view Default);
  // Default when the value is missing, empty or not a decimal 32-bit integer.
  int32_t GetInteger(std::string_view Name, int32_t Default);
  bool GetBoolean(std::string_view Name, bool Default);
  // A TColor (0x00BBGGRR) stored as its decimal integer.
  int32_t GetColor(std::string_view Name, int32_t Default);

  // Stores the value (adding the name when new) and marks the store dirty, even when the value
  // did not change.
  void SetString(std::string_view Name, std::string_view Value);
  void SetInteger(std::string_view Name, int32_t Value);
  void SetBoolean(std::string_view Name, bool Value);
  void SetColor(std::string_view Name, int32_t Value);

  bool Dirty() const;
  // True when "EMAIL_PASS" is held in memory for this session only because the credential store
  // could not take it; CredentialError() then says why (the user interface tells the user).
  bool PasswordKeptForSession() const;
  std::string CredentialError() const;

 private:
  using TValues = std::vector<std::pair<std::string, std::string>>;

  std::string GetPassword(std::string_view Default);
  void SetPassword(std::string_view Value);
  // Index of Name in FValues or -1; FSettingsLock held.
  int FindValue(std::string_view Name) const;

  THostwatchDB& FDB;
  std::unique_ptr<TCredentialStore> FCredentials;
  TLocalSettings& FLocal;

  // Guarded by FSettingsLock: FValues, FDirty, FSessionPassword, FPasswordInSession,
  // FCredentialError. Lock order: the host lock may be held when it is taken; it may be held
  // while taking the database lock (Flush); no other lock is taken while it is held. The
  // credential store is called without it.
  mutable TCriticalSection FSettingsLock;
  TValues FValues;
  bool FDirty = false;
  TSecureBytes FSessionPassword;
  bool FPasswordInSession = false;
  std::string FCredentialError;
};

class TLocalSettings {
 public:
  // Reads IniFileName when it exists. A file that cannot be read (other than missing) or is
  // larger than the INI size limit is left alone: values are then kept in memory only.
  explicit TLocalSettings(std::string IniFileName);
  TLocalSettings(const TLocalSettings&) = delete;
  TLocalSettings& operator=(const TLocalSettings&) = delete;

  const std::string& FileName() const { return FFileName; }

  std::string GetString(std::string_view Section, std::string_view Key, std::string_view Default);
  // Writes the file at once. A value with a line break cannot be kept in an INI line and is
  // not stored.
  void SetString(std::string_view Section, std::string_view Key, std::string_view Value);

  // The recent files, most recent first; entries whose file no longer exists are left out.
  std::vector<std::string> GetMRUList();
  void SetMRUList(const std::vector<std::string>& List);

 private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
  };
  TSection* FindSection(std::string_view Name);
  void Save();

  std::string FFileName;
  std::vector<TSection> FSections;
  bool FWritable = true;
};

// The process-wide settings store, created (and loaded) on the first call.
TSettingsManager& Settings();
// Frees it (flushing first); program end, before FreeLocalSettings and FreeDB.
void FreeSettings();
// The process-wide INI file beside the database, created on the first call.
TLocalSettings& LocalSettings();
void FreeLocalSettings();

// TSettingsManager (Settings()): the named settings of the SETTING table held in memory, read
// with a default supplied by every reader and written back in one transaction by Flush.
// TLocalSettings (LocalSettings()): the per-machine values in the INI file beside the database
// (interface language, recent configuration files), which a configuration export leaves out.
// "EMAIL_PASS" never enters the table or the INI file: it lives in the credential store, or,
// when no credential store answers, in memory for this session only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.SecureBytes.h"
#include "base/Base.Sync.h"
#include "base/Base.Thread.h"

class THostwatchDB;
class TCredentialStore;
class TLocalSettings;

// The settings the monitoring threads need at every echo and every result, with the defaults
// their readers pass. EngineSettings() hands out a copy that is read from the store only when
// the store changed.
struct TEngineSettings {
  int32_t PingInterval = 1000;  // PING_INTERVAL, ms, as LimitPingInterval takes it
  int32_t Timeout = 1000;       // TIMEOUT, ms, as LimitPingTimeout takes it
  int32_t ThresholdGood = 50;   // THRESHOLD_GOOD, ms
  int32_t ThresholdDegraded = 200;
  int32_t ThresholdCritical = 500;
};

// The range the engine keeps the stored interval and time-out in, whatever the store holds (a
// configuration from elsewhere, a damaged file). The settings dialog offers 1 to 300 s and 1 to
// 60 s; shorter intervals the store may hold (500 ms) work down to a tenth of a second, below
// which a few thousand hosts would flood the machine.
inline constexpr int32_t MIN_PING_INTERVAL_MS = 100;
inline constexpr int32_t MAX_PING_INTERVAL_MS = 300 * 1000;
inline constexpr int32_t MAX_PING_TIMEOUT_MS = 60 * 1000;
// A stored PING_INTERVAL: 0 or less counts as unset (the default, 1000 ms); anything else is
// taken to MIN_PING_INTERVAL_MS .. MAX_PING_INTERVAL_MS.
int32_t LimitPingInterval(int32_t Stored);
// A stored TIMEOUT taken to 0 .. MAX_PING_TIMEOUT_MS (a ping thread lowers it further to the
// interval).
int32_t LimitPingTimeout(int32_t Stored);

// A value the per-machine INI file cannot keep (a section name it cannot write back, or a file
// that would grow past its size limit). Nothing has changed when it is raised.
class ELocalSettingsError : public Exception {
 public:
  using Exception::Exception;
};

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
  // Changes with every Set call and every Load, and never repeats, not even across stores freed
  // and made again: a reader that kept values together with the version they were read at
  // knows they are current while the version is the same. A plain atomic read, no lock.
  uint64_t Version() const { return FVersion.load(std::memory_order_acquire); }
  // The engine settings, read under one lock, and the version they belong to.
  TEngineSettings ReadEngineSettings(uint64_t& AtVersion);
  // How many values were read (by GetString, GetInteger and the readers built on them, and
  // ReadEngineSettings) since the store was made; tests count with it how often a hot path
  // reads the store.
  uint64_t LookupCount() const;
  // True when "EMAIL_PASS" is held in memory for this session only because the credential store
  // could not take it; CredentialError() then says why (the user interface tells the user).
  bool PasswordKeptForSession() const;
  std::string CredentialError() const;
  // Reaches the credential store on a worker of its own, so that the first secret read on the
  // window's thread (opening Settings) does not wait while the desktop's bus is found or
  // started. Called once at start; the store joins the worker when it is freed.
  void ConnectCredentialsInBackground();

 private:
  using TValues = std::vector<std::pair<std::string, std::string>>;

  std::string GetPassword(std::string_view Default);
  void SetPassword(std::string_view Value);
  // Index of Name in FValues or -1; FSettingsLock held.
  int FindValue(std::string_view Name) const;
  // The value of Name as GetInteger reads it; FSettingsLock held.
  int32_t IntegerValue(std::string_view Name, int32_t Default) const;
  // Gives the store a new version; FSettingsLock held, after the change.
  void Changed();

  THostwatchDB& FDB;
  std::unique_ptr<TCredentialStore> FCredentials;
  TLocalSettings& FLocal;
  // Runs the credential store's Connect; joined when it is freed.
  std::unique_ptr<TThread> FCredentialConnector;

  // Guarded by FSettingsLock: FValues, FDirty, FLookups, FSessionPassword, FPasswordInSession,
  // FCredentialError. FVersion is written under it and read without it. Lock order: the host
  // lock may be held when it is taken; it may be held while taking the database lock (Flush); no
  // other lock is taken while it is held. The credential store is called without it.
  mutable TCriticalSection FSettingsLock;
  TValues FValues;
  bool FDirty = false;
  std::atomic<uint64_t> FVersion{0};
  mutable uint64_t FLookups = 0;
  TSecureBytes FSessionPassword;
  bool FPasswordInSession = false;
  std::string FCredentialError;
};

// The INI file stays readable by people: "[Section]" lines, then "Key=Value" lines. A key or
// value that would not read back as written (blanks at either end, a line break or other
// control character, a key that is empty, holds "=" or starts with ";", "#", "[" or a double
// quote, a value that starts with a double quote) is written between double quotes with
// backslash escapes (\\ \" \n \r \t \xHH); everything else is written as it is, so
// existing files read as before.
class TLocalSettings {
 public:
  // The largest file this class reads whole or writes.
  static constexpr std::size_t MAX_INI_SIZE = 1 << 20;

  // Reads IniFileName when it exists; only a regular file is opened, without blocking, so a
  // FIFO or device in its place cannot hold up start-up. A larger file than MAX_INI_SIZE keeps
  // every line that fits (lines longer than the limit are dropped). A file that cannot be read
  // (other than missing) or is not a regular file is left alone: values are then kept in memory
  // only, and every write raises EOSError saying why.
  explicit TLocalSettings(std::string IniFileName);
  TLocalSettings(const TLocalSettings&) = delete;
  TLocalSettings& operator=(const TLocalSettings&) = delete;

  const std::string& FileName() const { return FFileName; }

  std::string GetString(std::string_view Section, std::string_view Key, std::string_view Default);
  // Writes the file at once; the value reads back exactly as given. A section name with a
  // control character or blanks at either end, or a value that would make the file larger than
  // MAX_INI_SIZE, raises ELocalSettingsError and changes nothing.
  void SetString(std::string_view Section, std::string_view Key, std::string_view Value);

  // The recent files, most recent first; entries whose file no longer exists are left out.
  std::vector<std::string> GetMRUList();
  // Empty entries are left out. Raises ELocalSettingsError, changing nothing, when the list
  // would make the file larger than MAX_INI_SIZE.
  void SetMRUList(const std::vector<std::string>& List);

 private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
  };
  using TSections = std::vector<TSection>;
  static TSection& SectionIn(TSections& Sections, std::string_view Name);
  void ReadText(std::string_view Text);
  // Writes Sections to the file and keeps them; What names the change in a refusal.
  void Commit(TSections Sections, const std::string& What);

  std::string FFileName;
  TSections FSections;
  // Why the file was left alone at start-up; empty while it is ours to write.
  std::string FLeftAlone;
  int FLeftAloneCode = 0;
};

// The process-wide settings store, created (and loaded) on the first call.
TSettingsManager& Settings();
// The engine settings of the process-wide store. Each thread keeps its own copy and reads the
// store again only after it changed, so the usual call is one atomic read and no lock: the
// ping threads call it at every pass, the hosts at every result.
TEngineSettings EngineSettings();
// Frees it (flushing first); program end, before FreeLocalSettings and FreeDB.
void FreeSettings();
// The process-wide INI file beside the database, created on the first call.
TLocalSettings& LocalSettings();
void FreeLocalSettings();

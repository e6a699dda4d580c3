/*
 * Keeps the program's settings in two stores and hands out one shared instance of each. One store
 * holds the rows of the SETTING table in memory, changes them under its lock and writes them back
 * in Flush; the password is diverted to the credential store instead. The other holds an INI file
 * named after the database and rewrites it whole at each change. A change to the table values
 * takes a new version number, by which EngineSettings tells whether a thread's own copy is still
 * current. The settings refer to the local settings, so they are freed first.
 */
#include "core/Core.Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include "core/Common.Lang.h"
#include "core/Core.Storage.h"
#include "core/OSUtil.h"
#include "platform/system/System.Credentials.h"

namespace {

// The credential store's service attribute of the program's items.
constexpr const char* CREDENTIAL_SERVICE = "com.quentara.Hostwatch";

char UpperAscii(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }

// Ignores case for ASCII letters only, whatever the locale: "Timeout" equals "TIMEOUT", while the
// bytes of any other letter must match exactly.
bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (UpperAscii(A[I]) != UpperAscii(B[I])) return false;
  return true;
}

// Decides which names bypass the table values. The string accessors and Load ask it first, so
// FValues never holds the password and Flush cannot write it to the table.
bool IsPasswordName(std::string_view Name) { return SameName(Name, TSettingsManager::EMAIL_PASS); }

// Accepts a text only when the number takes up all of it. On failure Value may already be changed:
// "12ms" leaves 12 there and returns false, so callers must replace it themselves.
bool ParseInt32(std::string_view Text, int32_t& Value) {
  if (Text.empty()) return false;
  const auto [Ptr, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Ec == std::errc() && Ptr == Text.data() + Text.size();
}

// The carriage return is dropped at the end only, which makes lines ending in CR LF read like
// those ending in LF.
std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r')) S.remove_suffix(1);
  return S;
}

// The last version handed to any store; shared by all of them, so that a store made after
// another was freed never repeats a version a reader still holds.
std::atomic<uint64_t> GLastVersion{0};

bool FileExists(const std::string& Path) {
  struct stat St {};
  return ::stat(Path.c_str(), &St) == 0;
}

}  // namespace

// ---- TSettingsManager ---------------------------------------------------------------------

TSettingsManager::TSettingsManager(THostwatchDB& Database,
                                   std::unique_ptr<TCredentialStore> Credentials,
                                   TLocalSettings& Local)
    : FDB(Database), FCredentials(std::move(Credentials)), FLocal(Local) {
  Load();
}

// The connector thread works on the credential store this object owns, so it has to end before the
// members go. Flush may raise, and an exception must not leave a destructor.
TSettingsManager::~TSettingsManager() {
  if (FCredentialConnector) FCredentialConnector->WaitFor();
  try {
    Flush();
  } catch (const std::exception&) {
    // Program end: nobody is left to report the failure to.
  }
}

// Works in three steps: read all rows under the database lock, move passwords out of the table,
// then publish the values under FSettingsLock. The two locks are not nested here, and the
// credential store is called with neither held.
void TSettingsManager::Load() {
  TValues Rows;
  std::vector<std::pair<std::string, std::string>> Passwords;  // name as stored, value
  {
    TDBLockGuard Guard(FDB);
    TQueryGuard Query(FDB);
    FDB.OpenQuery("SELECT NAME, VALUE FROM SETTING");
    while (FDB.Next()) {
      std::string Name = FDB.GetFieldAsString(0);
      std::string Value = FDB.GetFieldAsString(1);
      if (IsPasswordName(Name)) {
        Passwords.emplace_back(std::move(Name), std::move(Value));
        continue;
      }
      // Names differing only in case share one entry: the first spelling stays and the value read
      // last wins. FindValue stops at the first match, so a second entry would never be seen.
      bool Replaced = false;
      for (auto& Entry : Rows)
        if (SameName(Entry.first, Name)) {
          Entry.second = std::move(Value);
          Replaced = true;
          break;
        }
      if (!Replaced) Rows.emplace_back(std::move(Name), std::move(Value));
    }
    FDB.FreeQuery();
  }

  // A password left in the table by an older version moves into the credential store; the row
  // goes only once the store holds the value.
  std::string PlainPassword;
  std::string StoreError;
  for (auto& [Name, Value] : Passwords) {
    // A row with an empty password has nothing to move and is deleted at once. When the store
    // refuses a value, its row stays, so the next start tries again.
    bool DeleteRow = Value.empty();
    if (!Value.empty()) {
      std::string Error;
      if (FCredentials->Store(std::string(EMAIL_PASS), Value, Error) == TCredentialStatus::csOk) {
        DeleteRow = true;
      } else {
        PlainPassword = Value;
        StoreError = Error;
      }
    }
    if (DeleteRow) {
      TDBLockGuard Guard(FDB);
      TQueryGuard Query(FDB);
      FDB.OpenQuery("DELETE FROM SETTING WHERE NAME = :NAME");
      // Uses the name as it was stored, not EMAIL_PASS, because the spelling in the row may differ
      // in case.
      FDB.SetParamByNameAsString("NAME", Name);
      FDB.Exec();
      FDB.FreeQuery();
    }
    SecureWipe(Value.data(), Value.size());
  }

  {
    TLockGuard Guard(FSettingsLock);
    FValues = std::move(Rows);
    // The values now equal the table, so there is nothing to flush, yet the version must still
    // move on for readers holding an older copy.
    FDirty = false;
    Changed();
    // A password the store did not take is served from memory, and the reason is kept for
    // CredentialError.
    if (!PlainPassword.empty()) {
      FSessionPassword.assign(PlainPassword.begin(), PlainPassword.end());
      FPasswordInSession = true;
      FCredentialError = StoreError;
      SecureWipe(PlainPassword.data(), PlainPassword.size());
    }
  }

  TLanguage& Language = Lang();
  Language.SetCurrLang(FLocal.GetString("General", "Language", Language.GetDefaultLang()));
}

// Writes every value, not just the changed ones, in one transaction. No row needs deleting, since
// entries are never removed from FValues. FSettingsLock is held throughout and the database is
// used inside it, so code holding the database lock must not wait for FSettingsLock.
void TSettingsManager::Flush() {
  TLockGuard Guard(FSettingsLock);
  if (!FDirty) return;
  RunInTransaction(FDB, [this] {
    TQueryGuard Query(FDB);
    FDB.OpenQuery("INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES (:NAME, :VALUE)");
    for (const auto& [Name, Value] : FValues) {
      FDB.SetParamByNameAsString("NAME", Name);
      FDB.SetParamByNameAsString("VALUE", Value);
      FDB.Exec();
    }
    FDB.FreeQuery();
  });
  // Reached only when the transaction did not raise; after a failure the values stay dirty and the
  // next Flush writes them again.
  FDirty = false;
}

int TSettingsManager::FindValue(std::string_view Name) const {
  for (std::size_t I = 0; I < FValues.size(); ++I)
    if (SameName(FValues[I].first, Name)) return static_cast<int>(I);
  return -1;
}

// An empty stored value counts as missing and gives Default, so an empty string cannot be told
// from an absent setting.
std::string TSettingsManager::GetString(std::string_view Name, std::string_view Default) {
  if (IsPasswordName(Name)) return GetPassword(Default);
  TLockGuard Guard(FSettingsLock);
  ++FLookups;
  const int I = FindValue(Name);
  if (I < 0 || FValues[static_cast<std::size_t>(I)].second.empty()) return std::string(Default);
  return FValues[static_cast<std::size_t>(I)].second;
}

int32_t TSettingsManager::GetInteger(std::string_view Name, int32_t Default) {
  if (IsPasswordName(Name)) return Default;
  TLockGuard Guard(FSettingsLock);
  return IntegerValue(Name, Default);
}

// The caller must hold FSettingsLock; this is what lets ReadEngineSettings take several values in
// one step. Missing, empty, malformed or overflowing text gives Default.
int32_t TSettingsManager::IntegerValue(std::string_view Name, int32_t Default) const {
  ++FLookups;
  const int I = FindValue(Name);
  int32_t Value = 0;
  if (I < 0 || !ParseInt32(FValues[static_cast<std::size_t>(I)].second, Value)) return Default;
  return Value;
}

// Zero and negative values mean "not set" and give the default, while a positive value that is too
// small is raised to the minimum. So 0 becomes the default interval, but 1 becomes
// MIN_PING_INTERVAL_MS.
int32_t LimitPingInterval(int32_t Stored) {
  if (Stored <= 0) return TEngineSettings{}.PingInterval;
  return std::clamp(Stored, MIN_PING_INTERVAL_MS, MAX_PING_INTERVAL_MS);
}

// Unlike the interval, 0 is kept as it is, and a negative value becomes 0 rather than the default.
int32_t LimitPingTimeout(int32_t Stored) { return std::clamp(Stored, 0, MAX_PING_TIMEOUT_MS); }

// Takes the version and the values under the same lock that SetString holds while changing both,
// so the version belongs to exactly these values. The lock already gives the ordering, hence the
// relaxed load. The list fills TEngineSettings by position and must follow the order of its
// fields.
TEngineSettings TSettingsManager::ReadEngineSettings(uint64_t& AtVersion) {
  const TEngineSettings Defaults;
  TLockGuard Guard(FSettingsLock);
  AtVersion = FVersion.load(std::memory_order_relaxed);
  return {LimitPingInterval(IntegerValue("PING_INTERVAL", Defaults.PingInterval)),
          LimitPingTimeout(IntegerValue("TIMEOUT", Defaults.Timeout)),
          IntegerValue("THRESHOLD_GOOD", Defaults.ThresholdGood),
          IntegerValue("THRESHOLD_DEGRADED", Defaults.ThresholdDegraded),
          IntegerValue("THRESHOLD_CRITICAL", Defaults.ThresholdCritical)};
}

// Counts each search of the table values, found or not; one ReadEngineSettings adds five, and
// password reads add none.
uint64_t TSettingsManager::LookupCount() const {
  TLockGuard Guard(FSettingsLock);
  return FLookups;
}

// Call it with FSettingsLock held, after the values have changed. fetch_add returns the number
// before the addition, so the first version is 0 + 1 = 1 and 0 stays free to mean "nothing read
// yet".
void TSettingsManager::Changed() {
  FVersion.store(GLastVersion.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Booleans are stored as numbers: any number but 0 is true, and a text such as "true" is no number
// and gives Default.
bool TSettingsManager::GetBoolean(std::string_view Name, bool Default) {
  return GetInteger(Name, Default ? 1 : 0) != 0;
}

int32_t TSettingsManager::GetColor(std::string_view Name, int32_t Default) {
  return GetInteger(Name, Default);
}

// Changes memory only; the table follows at the next Flush. Setting the value already held still
// marks the store dirty and takes a new version. An existing entry keeps its spelling.
void TSettingsManager::SetString(std::string_view Name, std::string_view Value) {
  if (IsPasswordName(Name)) {
    SetPassword(Value);
    return;
  }
  TLockGuard Guard(FSettingsLock);
  const int I = FindValue(Name);
  if (I < 0)
    FValues.emplace_back(std::string(Name), std::string(Value));
  else
    FValues[static_cast<std::size_t>(I)].second.assign(Value);
  FDirty = true;
  Changed();
}

void TSettingsManager::SetInteger(std::string_view Name, int32_t Value) {
  SetString(Name, std::to_string(Value));
}

void TSettingsManager::SetBoolean(std::string_view Name, bool Value) {
  SetInteger(Name, Value ? 1 : 0);
}

void TSettingsManager::SetColor(std::string_view Name, int32_t Value) { SetInteger(Name, Value); }

bool TSettingsManager::Dirty() const {
  TLockGuard Guard(FSettingsLock);
  return FDirty;
}

bool TSettingsManager::PasswordKeptForSession() const {
  TLockGuard Guard(FSettingsLock);
  return FPasswordInSession;
}

std::string TSettingsManager::CredentialError() const {
  TLockGuard Guard(FSettingsLock);
  return FCredentialError;
}

namespace {

// Runs the store's Connect away from the calling thread. It keeps only a reference, so the store
// must outlive it, which the manager's destructor ensures by waiting.
class TCredentialConnectThread : public TThread {
 public:
  explicit TCredentialConnectThread(TCredentialStore& Store) : FStore(Store) {}

 protected:
  void Execute() override { FStore.Connect(); }

 private:
  TCredentialStore& FStore;
};

}  // namespace

// Starts at most one connector in the manager's life, as the pointer is not reset once the thread
// has ended. FSettingsLock does not guard the pointer, so calls must not overlap.
void TSettingsManager::ConnectCredentialsInBackground() {
  if (FCredentialConnector) return;
  FCredentialConnector = std::make_unique<TCredentialConnectThread>(*FCredentials);
  FCredentialConnector->Start();
}

// A password kept for the session takes precedence over the credential store. The lock is released
// before the store is asked, so a slow store does not hold up readers of other settings.
std::string TSettingsManager::GetPassword(std::string_view Default) {
  {
    TLockGuard Guard(FSettingsLock);
    if (FPasswordInSession)
      return FSessionPassword.empty()
                 ? std::string(Default)
                 : std::string(FSessionPassword.begin(), FSessionPassword.end());
  }
  TSecureBytes Secret;
  std::string Error;
  if (FCredentials->Load(std::string(EMAIL_PASS), Secret, Error) != TCredentialStatus::csOk ||
      Secret.empty())
    return std::string(Default);
  return std::string(Secret.begin(), Secret.end());
}

// An empty Value removes the stored item. The store is called before the lock is taken, and its
// status then decides whether the password lives in this session. No version is taken, since the
// engine settings do not include the password.
void TSettingsManager::SetPassword(std::string_view Value) {
  std::string Error;
  const TCredentialStatus Status =
      Value.empty() ? FCredentials->Remove(std::string(EMAIL_PASS), Error)
                    : FCredentials->Store(std::string(EMAIL_PASS), Value, Error);
  TLockGuard Guard(FSettingsLock);
  if (Status == TCredentialStatus::csUnavailable && !Value.empty()) {
    // Not stored anywhere: usable until the program ends, and the user is told.
    FSessionPassword.assign(Value.begin(), Value.end());
    FPasswordInSession = true;
    FCredentialError = Error;
    return;
  }
  // Drops an earlier session password, which GetPassword would otherwise go on returning in place
  // of the stored one.
  FSessionPassword.clear();
  FPasswordInSession = false;
  FCredentialError = Status == TCredentialStatus::csUnavailable ? Error : std::string();
}

// ---- TLocalSettings -----------------------------------------------------------------------

namespace {

// A file that large is not ours at all: it is left alone rather than read.
constexpr uint64_t MAX_INI_SCAN = 64ull << 20;

bool IsBlank(char C) { return C == ' ' || C == '\t'; }
// Without the cast, the bytes of UTF-8 letters would be negative where char is signed, and would
// count as control characters.
bool IsControl(char C) { return static_cast<unsigned char>(C) < 0x20 || C == 0x7F; }

bool HasControl(std::string_view Text) {
  for (char C : Text)
    if (IsControl(C)) return true;
  return false;
}

bool HasOuterBlank(std::string_view Text) {
  return !Text.empty() && (IsBlank(Text.front()) || IsBlank(Text.back()));
}

// Texts that read back as written without quotes.
bool IsPlainValue(std::string_view Value) {
  // Trim would cut outer blanks, a line break would end the entry early, and a leading double
  // quote would make ReadText unquote the value.
  return !HasOuterBlank(Value) && !HasControl(Value) && (Value.empty() || Value.front() != '"');
}

// A key has more ways to be misread: '=' would split it too early, a leading ';' or '#' makes a
// comment, '[' can make a section header, and an empty key is skipped.
bool IsPlainKey(std::string_view Key) {
  return IsPlainValue(Key) && !Key.empty() && Key.find('=') == Key.npos &&
         std::string_view(";#[").find(Key.front()) == std::string_view::npos;
}

// Escapes so that the result stays on one line and Unquote restores it exactly. A control
// character without a short form becomes two hex digits: the byte 31 has the halves 1 and 15 and
// is written as \x1F.
std::string Quote(std::string_view Text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string Out = "\"";
  for (char C : Text) {
    switch (C) {
      case '\\': Out += "\\\\"; break;
      case '"': Out += "\\\""; break;
      case '\n': Out += "\\n"; break;
      case '\r': Out += "\\r"; break;
      case '\t': Out += "\\t"; break;
      default:
        if (IsControl(C)) {
          const auto B = static_cast<unsigned char>(C);
          Out += "\\x";
          Out += HEX[B >> 4];
          Out += HEX[B & 15];
        } else {
          Out += C;
        }
    }
  }
  return Out + '"';
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Reads a quoted text at the start of Text (which starts with a double quote) into Out and
// returns the length read including both quotes; 0 when there is no closing quote. An escape
// this class never writes stands for itself.
std::size_t Unquote(std::string_view Text, std::string& Out) {
  Out.clear();
  for (std::size_t I = 1; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '"') return I + 1;
    // A backslash as the very last character has nothing to escape and is taken literally; the
    // text then has no closing quote and the result is 0.
    if (C != '\\' || I + 1 == Text.size()) {
      Out += C;
      continue;
    }
    const char E = Text[++I];
    switch (E) {
      case 'n': Out += '\n'; break;
      case 'r': Out += '\r'; break;
      case 't': Out += '\t'; break;
      case 'x':
        if (I + 2 < Text.size() && HexDigit(Text[I + 1]) >= 0 && HexDigit(Text[I + 2]) >= 0) {
          Out += static_cast<char>(HexDigit(Text[I + 1]) * 16 + HexDigit(Text[I + 2]));
          I += 2;
        } else {
          Out += "\\x";
        }
        break;
      case '\\':
      case '"': Out += E; break;
      default:
        Out += '\\';
        Out += E;
    }
  }
  return 0;
}

void PutValue(std::vector<std::pair<std::string, std::string>>& Values, std::string_view Key,
              std::string_view Value) {
  for (auto& Entry : Values)
    if (SameName(Entry.first, Key)) {
      Entry.second.assign(Value);
      return;
    }
  Values.emplace_back(std::string(Key), std::string(Value));
}

}  // namespace

// A file that does not exist simply means no settings yet. Any other failure is remembered in
// FLeftAlone, which leaves the sections empty and makes Commit refuse to write, so a file that
// could not be read is not overwritten.
TLocalSettings::TLocalSettings(std::string IniFileName) : FFileName(std::move(IniFileName)) {
  int Fd = -1;
  try {
    Fd = OpenRegularFileForReading(FFileName);
  } catch (const EOSError& E) {
    if (E.ErrorCode() != ENOENT) {
      FLeftAlone = E.what();
      FLeftAloneCode = E.ErrorCode();
    }
    return;
  }
  // Lines are kept while the text kept stays within the size limit; a longer line (not one this
  // class writes) is skipped, so whatever follows it is still read.
  std::string Kept, Line;
  bool Overlong = false;
  uint64_t Scanned = 0;
  char Buffer[65536];
  const auto EndLine = [&] {
    // The 1 is for the line break added. A line that does not fit is dropped alone; a shorter one
    // after it may still fit.
    if (!Overlong && Kept.size() + Line.size() + 1 <= MAX_INI_SIZE) Kept += Line + '\n';
    Line.clear();
    Overlong = false;
  };
  for (;;) {
    const ssize_t N = ::read(Fd, Buffer, sizeof(Buffer));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      FLeftAlone = "cannot read '" + FFileName + "': " + std::strerror(errno);
      FLeftAloneCode = errno;
      break;
    }
    if (N == 0) break;
    Scanned += static_cast<uint64_t>(N);
    if (Scanned > MAX_INI_SCAN) {
      FLeftAlone = "'" + FFileName + "' is larger than " + std::to_string(MAX_INI_SCAN) + " bytes";
      FLeftAloneCode = EFBIG;
      break;
    }
    for (ssize_t I = 0; I < N; ++I) {
      if (Buffer[I] == '\n') {
        // Line never grows beyond MAX_INI_SIZE, however long the line in the file is; further
        // bytes only mark it as overlong.
        EndLine();
      } else if (Line.size() < MAX_INI_SIZE) {
        Line += Buffer[I];
      } else {
        Overlong = true;
      }
    }
  }
  ::close(Fd);
  if (!FLeftAlone.empty()) return;
  // Takes in a last line without a line break. After a final line break this adds at most an empty
  // line, which ReadText skips.
  EndLine();
  ReadText(Kept);
}

// Reads line by line and passes over what it cannot use: comments, entries before the first
// section and lines without a key or '='. Sections of the same name are merged, and for a repeated
// key the last value wins.
void TLocalSettings::ReadText(std::string_view Rest) {
  if (Rest.substr(0, 3) == "\xEF\xBB\xBF") Rest.remove_prefix(3);
  TSection* Current = nullptr;
  std::string Key, Value;
  while (!Rest.empty()) {
    const std::size_t End = Rest.find('\n');
    const std::string_view Line = Trim(Rest.substr(0, End));
    Rest = End == std::string_view::npos ? std::string_view() : Rest.substr(End + 1);
    if (Line.empty() || Line.front() == ';' || Line.front() == '#') continue;
    if (Line.front() == '[' && Line.back() == ']') {
      // Adding a section may move the others in memory, so Current is taken anew here and not used
      // across such a call.
      Current = &SectionIn(FSections, Trim(Line.substr(1, Line.size() - 2)));
      continue;
    }
    if (Current == nullptr) continue;
    std::size_t Eq;
    if (Line.front() == '"') {
      const std::size_t Length = Unquote(Line, Key);
      if (Length == 0) continue;
      const std::string_view After = Trim(Line.substr(Length));
      if (After.empty() || After.front() != '=') continue;
      // Finds the '=' after a quoted key by counting from the end, as Line has no trailing blanks.
      // For "a=b" = 1 the line has 9 characters and After, "= 1", has 3, so Eq is 6 and the '='
      // inside the quotes is passed over.
      Eq = Line.size() - After.size();
    } else {
      Eq = Line.find('=');
      if (Eq == std::string_view::npos) continue;
      Key.assign(Trim(Line.substr(0, Eq)));
      if (Key.empty()) continue;
    }
    const std::string_view Text = Trim(Line.substr(Eq + 1));
    // A value without a closing quote is kept as written, its opening quote included; anything
    // after a closing quote is ignored.
    if (Text.empty() || Text.front() != '"' || Unquote(Text, Value) == 0) Value.assign(Text);
    PutValue(Current->Values, Key, Value);
  }
}

// Finds or adds the section. The reference holds only until another section is added to the same
// list.
TLocalSettings::TSection& TLocalSettings::SectionIn(TSections& Sections, std::string_view Name) {
  for (TSection& S : Sections)
    if (SameName(S.Name, Name)) return S;
  Sections.push_back({std::string(Name), {}});
  return Sections.back();
}

// Unlike the table settings, an empty stored value is returned as it is; Default is for a missing
// key only.
std::string TLocalSettings::GetString(std::string_view Section, std::string_view Key,
                                      std::string_view Default) {
  for (const TSection& S : FSections)
    if (SameName(S.Name, Section))
      for (const auto& Entry : S.Values)
        if (SameName(Entry.first, Key)) return Entry.second;
  return std::string(Default);
}

void TLocalSettings::SetString(std::string_view Section, std::string_view Key,
                               std::string_view Value) {
  const std::string Where = "[" + std::string(Section) + "] " + std::string(Key);
  // Section names are written without quotes or escapes: a line break would split the header, and
  // ReadText would trim outer blanks, so the name would not be found again.
  if (HasControl(Section) || HasOuterBlank(Section))
    throw ELocalSettingsError("cannot keep " + Where + " in '" + FFileName +
                              "': the section name has a control character or outer blanks");
  // The change is made to a copy, so a text that Commit finds too large leaves the current
  // settings as they were.
  TSections Sections = FSections;
  PutValue(SectionIn(Sections, Section).Values, Key, Value);
  Commit(std::move(Sections), "the value of " + Where);
}

std::vector<std::string> TLocalSettings::GetMRUList() {
  std::vector<std::string> List;
  int32_t Count = 0;
  // Resets Count because a text such as "3x" fails but may leave 3 behind.
  if (!ParseInt32(GetString("MRU", "Count", "0"), Count)) Count = 0;
  // There cannot be more files than keys in the section, whatever Count claims.
  std::size_t Keys = 0;
  for (const TSection& S : FSections)
    if (SameName(S.Name, "MRU")) Keys = S.Values.size();
  // With Count, File1 and File2 the section has 3 keys, so a Count of 1000 becomes 3; File3 is
  // then missing and skipped. A negative Count is also replaced by the number of keys.
  if (Count < 0 || static_cast<std::size_t>(Count) > Keys) Count = static_cast<int32_t>(Keys);
  for (int32_t I = 1; I <= Count; ++I) {
    std::string Path = GetString("MRU", "File" + std::to_string(I), "");
    // Paths that do not exist now are left out of the result but stay in the file, so they return
    // once the path exists again.
    if (!Path.empty() && FileExists(Path)) List.push_back(std::move(Path));
  }
  return List;
}

void TLocalSettings::SetMRUList(const std::vector<std::string>& List) {
  TSections Sections = FSections;
  auto& Values = SectionIn(Sections, "MRU").Values;
  // Removes the entries of a longer earlier list, which would otherwise stay behind the new ones.
  Values.clear();
  std::size_t Count = 0;
  for (const std::string& Path : List)
    if (!Path.empty()) Values.emplace_back("File" + std::to_string(++Count), Path);
  Values.emplace(Values.begin(), "Count", std::to_string(Count));
  Commit(std::move(Sections), "the list of recent files");
}

// Builds the whole file from the sections, so comments and lines that ReadText skipped are not
// written back. The size limit is the one used in reading, so what is written can be read again in
// full.
void TLocalSettings::Commit(TSections Sections, const std::string& What) {
  std::string Text;
  for (const TSection& S : Sections) {
    if (!Text.empty()) Text += '\n';
    Text += '[' + S.Name + "]\n";
    for (const auto& [Key, Value] : S.Values)
      Text += (IsPlainKey(Key) ? Key : Quote(Key)) + '=' +
              (IsPlainValue(Value) ? Value : Quote(Value)) + '\n';
  }
  if (Text.size() > MAX_INI_SIZE)
    throw ELocalSettingsError("cannot keep " + What + " in '" + FFileName + "': the file would exceed " +
                              std::to_string(MAX_INI_SIZE) + " bytes");
  // Taken over before the write: if the file is left alone or the write fails, the caller gets an
  // exception, but the new value still holds in memory.
  FSections = std::move(Sections);
  if (!FLeftAlone.empty()) throw EOSError(FLeftAloneCode, "cannot write " + What + ": " + FLeftAlone);
  // Written beside the file and renamed over it, so a crash never leaves half a file.
  WriteFileAtomically(FFileName, Text);
}

// ---- accessors ----------------------------------------------------------------------------

namespace {

std::mutex& SettingsMutex() {
  static std::mutex M;
  return M;
}

// Separate from SettingsMutex because Settings calls LocalSettings while holding that one, and a
// std::mutex must not be locked twice by one thread. The order is SettingsMutex first, then
// LocalMutex.
std::mutex& LocalMutex() {
  static std::mutex M;
  return M;
}

std::unique_ptr<TSettingsManager>& SettingsInstance() {
  static std::unique_ptr<TSettingsManager> P;
  return P;
}

std::atomic<TSettingsManager*>& SettingsPointer() {
  static std::atomic<TSettingsManager*> P{nullptr};
  return P;
}

std::unique_ptr<TLocalSettings>& LocalInstance() {
  static std::unique_ptr<TLocalSettings> P;
  return P;
}

// Replaces the extension, but only when the last dot is in the file name itself: "/data/hosts.db"
// gives "/data/hosts.ini", while "/my.dir/hosts" has its dot before the last slash and gives
// "/my.dir/hosts.ini".
std::string IniFileNameOf(const std::string& DatabaseFile) {
  const std::size_t Slash = DatabaseFile.find_last_of('/');
  const std::size_t Dot = DatabaseFile.find_last_of('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
    return DatabaseFile + ".ini";
  return DatabaseFile.substr(0, Dot) + ".ini";
}

}  // namespace

TSettingsManager& Settings() {
  // Read at every pass by the ping threads: no mutex once the store exists.
  if (TSettingsManager* P = SettingsPointer().load(std::memory_order_acquire)) return *P;
  std::lock_guard<std::mutex> G(SettingsMutex());
  auto& Instance = SettingsInstance();
  // Checked again under the mutex, since another thread may have made the store meanwhile. The
  // pointer is published only after construction, so the path without the mutex sees a loaded
  // store. If construction raises, nothing is kept and the next call tries again.
  if (!Instance) {
    Instance = std::make_unique<TSettingsManager>(
        DB(), CreateSecretServiceStore(CREDENTIAL_SERVICE), LocalSettings());
    SettingsPointer().store(Instance.get(), std::memory_order_release);
  }
  return *Instance;
}

TEngineSettings EngineSettings() {
  // Version 0 is never handed out, so the first call of every thread reads the store.
  thread_local TEngineSettings Cached;
  thread_local uint64_t CachedVersion = 0;
  TSettingsManager& Store = Settings();
  // ReadEngineSettings also sets CachedVersion to the version it really read, so a change between
  // the comparison and the read is neither lost nor read twice.
  if (Store.Version() != CachedVersion) Cached = Store.ReadEngineSettings(CachedVersion);
  return Cached;
}

// Destroying the store flushes it, so the database must still be usable. References from Settings
// end here, so threads using them, such as those in EngineSettings, must be done first. A later
// Settings call makes a new store.
void FreeSettings() {
  std::lock_guard<std::mutex> G(SettingsMutex());
  SettingsPointer().store(nullptr, std::memory_order_release);
  SettingsInstance().reset();
}

TLocalSettings& LocalSettings() {
  std::lock_guard<std::mutex> G(LocalMutex());
  auto& Instance = LocalInstance();
  if (!Instance) Instance = std::make_unique<TLocalSettings>(IniFileNameOf(DB().FileName()));
  return *Instance;
}

// Call it after FreeSettings, as the settings store keeps a reference to this object. Nothing
// needs saving here, since each change was already written by Commit.
void FreeLocalSettings() {
  std::lock_guard<std::mutex> G(LocalMutex());
  LocalInstance().reset();
}

#include "core/General.SQLiteDB.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>

#include "base/Base.Ascii.h"
#include "core/OSUtil.h"

namespace {

// ---- date-time text ----------------------------------------------------------------------

// Reads Text as a non-negative decimal integer made of digits only.
bool ReadField(std::string_view Text, int& Value) {
  // The digit test comes first because from_chars would accept a minus sign. A number too large
  // for int fails in from_chars and gives false as well.
  if (Text.empty()) return false;
  for (char C : Text)
    if (C < '0' || C > '9') return false;
  const auto [Ptr, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Ec == std::errc() && Ptr == Text.data() + Text.size();
}

// ---- collations and functions -------------------------------------------------------------

// Decodes UTF-8 leniently (an invalid byte stands for itself) for case mapping.
std::u32string DecodeLenient(const char* Text, int Length) {
  // Bytes C3 A9 give 3 from the lead byte, then (3 << 6) | 0x29 = U+00E9. A byte that starts no
  // valid sequence becomes the code point of its own value, so 0xFF is later written back as the
  // two bytes of U+00FF.
  std::u32string Out;
  Out.reserve(static_cast<std::size_t>(Length));
  const auto* P = reinterpret_cast<const unsigned char*>(Text);
  const auto* End = P + Length;
  while (P < End) {
    const unsigned char B = *P;
    int Extra = 0;
    char32_t C = B;
    if (B >= 0xC2 && B <= 0xDF) {
      Extra = 1;
      C = B & 0x1F;
    } else if (B >= 0xE0 && B <= 0xEF) {
      Extra = 2;
      C = B & 0x0F;
    } else if (B >= 0xF0 && B <= 0xF4) {
      Extra = 3;
      C = B & 0x07;
    }
    // End - P counts the lead byte too, so it must exceed Extra for the last continuation byte to
    // lie inside the text; a sequence cut off at the end falls through to the single-byte case.
    if (Extra > 0 && End - P > Extra) {
      bool Ok = true;
      for (int I = 1; I <= Extra; ++I) {
        if ((P[I] & 0xC0) != 0x80) {
          Ok = false;
          break;
        }
        C = (C << 6) | (P[I] & 0x3F);
      }
      if (Ok) {
        Out.push_back(C);
        P += Extra + 1;
        continue;
      }
    }
    // Consumes just the one byte, so the bytes after a broken lead byte are decoded afresh and a
    // valid character among them is kept.
    Out.push_back(B);
    ++P;
  }
  return Out;
}

// Writes the shortest form for the size of C: U+00E9 gives C3 A9, and U+20AC, from 0x800 up, gives
// E2 82 AC.
void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

enum class TCaseMap : uint8_t { cmUpper, cmLower };

// Maps one character to one character, so no letter can grow into two, though the byte length may
// change. Which letters beyond ASCII are mapped depends on LC_CTYPE, which Open adopts before it
// connects.
std::string MapCase(const char* Text, int Length, TCaseMap Map) {
  std::string Out;
  Out.reserve(static_cast<std::size_t>(Length));
  for (char32_t C : DecodeLenient(Text, Length)) {
    const wint_t W = static_cast<wint_t>(C);
    const wint_t M = Map == TCaseMap::cmUpper ? std::towupper(W) : std::towlower(W);
    AppendUtf8(Out, static_cast<char32_t>(M));
  }
  return Out;
}

int ReduceSign(int Value) { return Value < 0 ? -1 : (Value > 0 ? 1 : 0); }

// SQLite hands over text with a length and no promise of a terminator, while strcoll needs one,
// hence the copies. The order follows LC_COLLATE.
int CollateUser(void*, int Length1, const void* Text1, int Length2, const void* Text2) {
  const std::string A(static_cast<const char*>(Text1), static_cast<std::size_t>(Length1));
  const std::string B(static_cast<const char*>(Text2), static_cast<std::size_t>(Length2));
  return ReduceSign(std::strcoll(A.c_str(), B.c_str()));
}

// Folds both sides to upper case and then compares by locale, so texts that differ in case alone
// are equal to SQLite, in a unique index as well.
int CollateUserNoCase(void*, int Length1, const void* Text1, int Length2, const void* Text2) {
  const std::string A = MapCase(static_cast<const char*>(Text1), Length1, TCaseMap::cmUpper);
  const std::string B = MapCase(static_cast<const char*>(Text2), Length2, TCaseMap::cmUpper);
  return ReduceSign(std::strcoll(A.c_str(), B.c_str()));
}

void MapCaseFunction(sqlite3_context* Context, sqlite3_value* Value, TCaseMap Map) {
  // The text must be fetched before its byte count, because fetching may convert the value. An SQL
  // NULL comes out as an empty string, unlike with SQLite's own upper and lower, which return
  // NULL.
  const auto* Text = reinterpret_cast<const char*>(sqlite3_value_text(Value));
  if (Text == nullptr) {
    sqlite3_result_text(Context, "", 0, SQLITE_STATIC);
    return;
  }
  const std::string Out = MapCase(Text, sqlite3_value_bytes(Value), Map);
  // SQLITE_TRANSIENT makes SQLite copy the bytes before Out is destroyed.
  sqlite3_result_text(Context, Out.data(), static_cast<int>(Out.size()), SQLITE_TRANSIENT);
}

void UUpper(sqlite3_context* Context, int, sqlite3_value** Values) {
  MapCaseFunction(Context, Values[0], TCaseMap::cmUpper);
}

void ULower(sqlite3_context* Context, int, sqlite3_value** Values) {
  MapCaseFunction(Context, Values[0], TCaseMap::cmLower);
}

// The collations follow the user's locale: take it from the environment once, unless the
// program has set one already.
void AdoptEnvironmentLocale() {
  // The two categories are tested separately, so one that the program has set stays. Number
  // formatting is a category of its own and is left alone.
  static std::once_flag Once;
  std::call_once(Once, [] {
    const char* Current = std::setlocale(LC_COLLATE, nullptr);
    if (Current != nullptr && std::strcmp(Current, "C") == 0) std::setlocale(LC_COLLATE, "");
    Current = std::setlocale(LC_CTYPE, nullptr);
    if (Current != nullptr && std::strcmp(Current, "C") == 0) std::setlocale(LC_CTYPE, "");
  });
}

// Collations belong to a connection, not to the file: a connection that touches an index or query
// using these names has to register them itself.
void RegisterCollations(sqlite3* Handle) {
  sqlite3_create_collation(Handle, "USER", SQLITE_UTF8, nullptr, CollateUser);
  sqlite3_create_collation(Handle, "USERNOCASE", SQLITE_UTF8, nullptr, CollateUserNoCase);
}

void RegisterFunctions(sqlite3* Handle) {
  // The fixed count of one argument makes SQLite reject other calls, so Values[0] exists in the
  // callbacks. SQLITE_DETERMINISTIC promises the same result for the same input, which also
  // permits use in an index.
  sqlite3_create_function(Handle, "uupper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, UUpper,
                          nullptr, nullptr);
  sqlite3_create_function(Handle, "ulower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, ULower,
                          nullptr, nullptr);
}

std::string ToCString(std::string_view Text) { return std::string(Text); }

// ---- restore helpers ----------------------------------------------------------------------

std::string FolderOf(const std::string& Path) {
  // "/var/lib/a.db" gives "/var/lib", "/a.db" gives "/" and a bare "a.db" gives ".", so the result
  // is a folder that can be opened.
  const auto Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

// Removes a database file and every companion file SQLite may have made beside it.
void RemoveDatabaseFiles(const std::string& Path) {
  // The empty suffix stands for the database file itself. Results are ignored because a missing
  // companion is the normal case.
  for (const char* Suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((Path + Suffix).c_str());
}

// ScrubSQL run with secure_delete on, so the rows it deletes are overwritten in the file.
std::string ScrubStatements(std::string_view ScrubSQL) {
  return "PRAGMA secure_delete = ON; " + std::string(ScrubSQL);
}

// Stops a connection to a file from outside running code of its own while it is read.
void MakeDefensive(sqlite3* Handle) {
  // Turns off writes to the schema and other SQL that could damage the file, distrusts functions
  // used in the schema, and disables triggers and views. The settings are per connection, so they
  // have to be made again after each open.
  int Unused = 0;
  sqlite3_db_config(Handle, SQLITE_DBCONFIG_DEFENSIVE, 1, &Unused);
  sqlite3_db_config(Handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &Unused);
  sqlite3_db_config(Handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &Unused);
  sqlite3_db_config(Handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &Unused);
  sqlite3_exec(Handle, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr);
}

// A connection closed on every path.
class TConnection {
 public:
  // SQLite usually gives a handle even when the open fails; it carries the error text and still
  // has to be closed. Callers therefore check OpenCode before using the handle.
  TConnection(const std::string& Path, int Flags) {
    FCode = sqlite3_open_v2(Path.c_str(), &FHandle, Flags, nullptr);
  }
  // close_v2 accepts a null handle, which is what remains when SQLite could not allocate one.
  ~TConnection() { sqlite3_close_v2(FHandle); }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  int OpenCode() const { return FCode; }
  sqlite3* Handle() const { return FHandle; }
  std::string Message() const { return FHandle != nullptr ? sqlite3_errmsg(FHandle) : ""; }

 private:
  sqlite3* FHandle = nullptr;
  int FCode = SQLITE_OK;
};

// Copies the database Source into a new owner-only file beside Target through SQLite's backup
// interface and returns its path. The source is opened read-only, so every committed row
// arrives, those still in its write-ahead log included, and nothing in it changes. The copy is
// left in rollback-journal mode: no -wal or -shm file of it appears when it is opened again.
// Failures raise (ESQLiteException prefixed with Prefix, or EOSError); nothing is left behind.
std::string CopyDatabaseToTemporary(const std::string& Source, const std::string& Target,
                                    const std::string& Prefix) {
  // The copy lies in the target's own folder so that it can later be renamed over the target,
  // which works only within one file system. mkostemp replaces the X characters in place, so Temp
  // holds the real name afterwards.
  std::string Temp = Target + ".restore-XXXXXX";
  const int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
  if (Fd < 0) RaiseOSError(errno, "cannot create a temporary file beside '" + Target + "'");
  ::close(Fd);
  try {
    {
      // The enclosing block closes both connections before the path is returned, so the caller
      // finds a finished file that nothing has open.
      TConnection From(Source, SQLITE_OPEN_READONLY);
      TConnection To(Temp, SQLITE_OPEN_READWRITE);
      const auto Fail = [&](int Code, const std::string& Text) {
        throw ESQLiteException(Prefix + TSQLiteDB::GetErrorText(Code) + ": " + Text);
      };
      if (From.OpenCode() != SQLITE_OK) Fail(From.OpenCode(), From.Message());
      if (To.OpenCode() != SQLITE_OK) Fail(To.OpenCode(), To.Message());
      MakeDefensive(From.Handle());
      // Waits up to ten seconds for a lock that another program holds on the source.
      sqlite3_busy_timeout(From.Handle(), 10000);
      // A null result leaves its error in the destination connection, which is why that one is
      // asked for the code and the text.
      sqlite3_backup* Backup = sqlite3_backup_init(To.Handle(), "main", From.Handle(), "main");
      if (Backup == nullptr) Fail(sqlite3_errcode(To.Handle()), To.Message());
      // -1 copies all remaining pages in one step; anything but SQLITE_DONE is a failure. The
      // finish must follow in either case to release the backup object.
      int Rc = sqlite3_backup_step(Backup, -1);
      sqlite3_backup_finish(Backup);
      // The step's failure may belong to either connection: name it by its code.
      if (Rc != SQLITE_DONE) Fail(Rc, sqlite3_errstr(Rc));
      char* Error = nullptr;
      // The journal mode is stored in the file header, which the page copy brings along, so a
      // source in WAL mode would otherwise give a copy in WAL mode.
      Rc = sqlite3_exec(To.Handle(), "PRAGMA journal_mode = DELETE", nullptr, nullptr, &Error);
      // The text is copied and freed before Fail can throw; sqlite3_free accepts null.
      const std::string Message = Error != nullptr ? Error : "";
      sqlite3_free(Error);
      if (Rc != SQLITE_OK) Fail(Rc, Message);
    }
  } catch (...) {
    RemoveDatabaseFiles(Temp);
    throw;
  }
  return Temp;
}

std::string ColumnText(sqlite3_stmt* Stmt, int Column) {
  // Text first and byte count second: the count refers to the converted text.
  const auto* Text = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, Column));
  if (Text == nullptr) return {};
  return std::string(Text, static_cast<std::size_t>(sqlite3_column_bytes(Stmt, Column)));
}

using TRow = std::vector<std::string>;

// Runs a query and hands every row (each column as text, NULL as "") to Row; returns SQLite's
// result code.
template <typename F>
int QueryRows(sqlite3* Handle, const char* SQL, F&& Row) {
  sqlite3_stmt* Stmt = nullptr;
  // A failed prepare leaves no statement, so this early return has nothing to finalize.
  int Rc = sqlite3_prepare_v2(Handle, SQL, -1, &Stmt, nullptr);
  if (Rc != SQLITE_OK) return Rc;
  while ((Rc = sqlite3_step(Stmt)) == SQLITE_ROW) {
    TRow Values;
    for (int I = 0; I < sqlite3_column_count(Stmt); ++I) Values.push_back(ColumnText(Stmt, I));
    Row(Values);
  }
  sqlite3_finalize(Stmt);
  // The code comes from the last step, since a failed step ends the loop just as the end of the
  // rows does; SQLITE_DONE is turned into SQLITE_OK for the callers.
  return Rc == SQLITE_DONE ? SQLITE_OK : Rc;
}

// One entry of sqlite_schema.
struct TSchemaObject {
  std::string Type;
  std::string Name;
  std::string Sql;
};

// Appends to Objects without clearing it. Indexes that SQLite makes itself for a UNIQUE or PRIMARY
// KEY constraint have a NULL statement, read here as "", so they compare equal on that field.
int ReadSchema(sqlite3* Handle, std::vector<TSchemaObject>& Objects) {
  return QueryRows(Handle, "SELECT type, name, sql FROM sqlite_schema ORDER BY rowid",
                   [&](const TRow& Row) { Objects.push_back({Row[0], Row[1], Row[2]}); });
}

// The first few words of a statement, to say which one failed without quoting all of it.
std::string FirstWords(std::string_view SQL) {
  // "SELECT a, b FROM t" becomes "SELECT a, b FROM …": four words joined by single blanks, and a
  // mark because more follows.
  constexpr int WORDS = 4;
  constexpr std::size_t MAX_LENGTH = 60;
  const auto IsSpace = [](char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; };
  std::string Out;
  std::size_t I = 0;
  for (int Word = 0; Word < WORDS; ++Word) {
    while (I < SQL.size() && IsSpace(SQL[I])) ++I;
    if (I == SQL.size()) break;
    const std::size_t Start = I;
    while (I < SQL.size() && !IsSpace(SQL[I])) ++I;
    if (!Out.empty()) Out += ' ';
    Out.append(SQL.substr(Start, I - Start));
  }
  while (I < SQL.size() && IsSpace(SQL[I])) ++I;
  // Trailing white space has been skipped by now, so it does not count as something cut off.
  bool Cut = I < SQL.size();
  if (Out.size() > MAX_LENGTH) {
    // Moves back from byte 60 while it stands on a continuation byte, so the cut does not split a
    // UTF-8 character.
    std::size_t End = MAX_LENGTH;
    while (End > 0 && (static_cast<unsigned char>(Out[End]) & 0xC0) == 0x80) --End;
    Out.resize(End);
    Cut = true;
  }
  if (Cut) Out += " …";
  return Out;
}

}  // namespace

// ---- date texts ---------------------------------------------------------------------------

std::string SQLDateToStr(TDateTime Value, bool WithTime) {
  // The full text is 19 characters long and its first 10 are the date, so the length passed to the
  // string cuts the time off. This holds for years of up to four digits; fractions of a second are
  // dropped.
  const TDateTimeParts P = DecodeDateTime(Value);
  char Buffer[48];
  std::snprintf(Buffer, sizeof(Buffer), "%04d-%02d-%02d %02d:%02d:%02d", P.Year, P.Month, P.Day,
                P.Hour, P.Minute, P.Second);
  return std::string(Buffer, WithTime ? 19 : 10);
}

// The length decides between date and date with time. Fields are read at fixed positions and the
// separators are not looked at, so "2024-03-05T07:08:09" is read like the form with a blank.
// Whatever does not parse gives 0, which a caller cannot tell from a stored zero date.
TDateTime SQLStrToDate(std::string_view Text) {
  if (Text.size() != 19 && Text.size() != 10) return 0;
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  if (!ReadField(Text.substr(0, 4), Year) || !ReadField(Text.substr(5, 2), Month) ||
      !ReadField(Text.substr(8, 2), Day))
    return 0;
  if (Text.size() == 19 &&
      (!ReadField(Text.substr(11, 2), Hour) || !ReadField(Text.substr(14, 2), Minute) ||
       !ReadField(Text.substr(17, 2), Second)))
    return 0;
  TDateTime Result = 0;
  if (!TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, 0, Result)) return 0;
  return Result;
}

// ---- TSQLiteDB ----------------------------------------------------------------------------

TSQLiteDB::TSQLiteDB(std::string FileName) : FFileName(std::move(FileName)) {}

// The statement goes before the handle, because a connection with an open statement cannot be
// closed completely.
TSQLiteDB::~TSQLiteDB() {
  FColumnNames.clear();
  ReleaseTable();
  if (FStatement != nullptr) {
    sqlite3_finalize(FStatement);
    FStatement = nullptr;
  }
  if (FHandle != nullptr) {
    // A destructor cannot raise; close_v2 defers the close if anything is still open.
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
  }
}

// The locale is set before the connection exists, so its collations compare by one order from the
// first statement on. A failure in either step leaves the object closed, not half open.
void TSQLiteDB::Open() {
  AdoptEnvironmentLocale();
  try {
    OpenConnection();
    InitSchema();
  } catch (...) {
    CloseConnection();
    throw;
  }
}

void TSQLiteDB::OpenConnection() {
  sqlite3* Handle = nullptr;
  const int Rc = sqlite3_open(FFileName.c_str(), &Handle);
  // Stored before the check: DBCheck reads the message from FHandle, and Open closes the handle
  // after a failed open as well.
  FHandle = Handle;
  DBCheck(Rc);
  // Counts commits in FCommits. The hook keeps the address of that member, so the object has to
  // stay in place while the connection is open; a nonzero result would turn the commit into a
  // rollback.
  sqlite3_commit_hook(
      FHandle,
      [](void* Counter) {
        static_cast<std::atomic<uint64_t>*>(Counter)->fetch_add(1, std::memory_order_relaxed);
        return 0;  // let the commit go ahead
      },
      &FCommits);
  RegisterCollations(FHandle);
  RegisterFunctions(FHandle);
}

// Leaves the table of FetchTable alone, as it is separate memory that does not depend on the
// connection.
void TSQLiteDB::CloseConnection() {
  if (FStatement != nullptr) {
    sqlite3_finalize(FStatement);
    FStatement = nullptr;
    FColumnNames.clear();
  }
  if (FHandle != nullptr) sqlite3_close_v2(FHandle);
  FHandle = nullptr;
}

// Clears the sizes with the pointer, so GetResultSet answers "" and a repeated call does nothing.
void TSQLiteDB::ReleaseTable() {
  if (FTable != nullptr) sqlite3_free_table(FTable);
  FTable = nullptr;
  FTableRows = 0;
  FTableColumns = 0;
}

std::string TSQLiteDB::GetErrorText(int Code) {
  // Knows just the codes listed. Others, such as 26 for a file that is not a database, give
  // "Unknown DB error (26)", and the SQLite message that callers append carries the meaning.
  switch (Code) {
    case 0: return "Successful result";
    case 1: return "SQL error or missing database";
    case 2: return "An internal logic error in SQLite";
    case 3: return "Access permission denied";
    case 4: return "Callback routine requested an abort";
    case 5: return "The database file is locked";
    case 6: return "A table in the database is locked";
    case 7: return "A malloc() failed";
    case 8: return "Attempt to write a readonly database";
    case 9: return "Operation terminated by sqlite_interrupt()";
    case 10: return "Disk I/O error occurred";
    case 11: return "The database disk image is malformed";
    case 12: return "(Internal Only) Table or record not found";
    case 13: return "Insertion failed because database is full";
    case 14: return "Unable to open the database file";
    case 15: return "Database lock protocol error";
    case 16: return "(Internal Only) Database table is empty";
    case 17: return "The database schema changed";
    case 18: return "Too much data for one row of a table";
    case 19: return "Abort due to constraint violation";
    case 20: return "Data type mismatch";
    case 21: return "Library used incorrectly";
    case 22: return "Used OS features not supported on host";
    case 23: return "Authorization denied";
    case 100: return "sqlite_step() has another row ready";
    case 101: return "sqlite_step() has finished executing";
    default: return "Unknown DB error (" + std::to_string(Code) + ")";
  }
}

// The result code's text, then ": " and SQLite's message when it gave one (freed when
// FreeMessage).
static std::string ErrorMessage(int Code, const char* Message, bool FreeMessage) {
  std::string Text = TSQLiteDB::GetErrorText(Code);
  if (Message != nullptr) {
    Text += ": ";
    Text += Message;
    // The text has been copied by now; the caller must not use Message afterwards.
    if (FreeMessage) sqlite3_free(const_cast<char*>(Message));
  }
  return Text;
}

// For failures on a connection other than the live one, such as a backup target: it adds no
// context, because FailureContext would name the live database and its statement.
void TSQLiteDB::RaiseException(int Code, const char* Message, bool FreeMessage) {
  throw ESQLiteException(ErrorMessage(Code, Message, FreeMessage));
}

// With no SQL given, the context names the current statement, which suits calls that work on
// FStatement.
void TSQLiteDB::DBCheck(int Code) const { CheckFor(Code, {}); }

void TSQLiteDB::CheckFor(int Code, std::string_view SQL) const {
  // A row and the end of the rows are results, not errors. Call this right after the SQLite call
  // it checks, since the next call on the connection replaces the message read below.
  if (Code == SQLITE_OK || Code == SQLITE_ROW || Code == SQLITE_DONE) return;
  Fail(Code, FHandle != nullptr ? sqlite3_errmsg(FHandle) : nullptr, false, SQL);
}

std::string TSQLiteDB::FailureContext(std::string_view SQL, std::string_view Parameter) const {
  std::string Context = "database '" + FFileName + "'";
  // Gives for example "database 'a.db', statement 'SELECT x FROM t …', no parameter ':id'".
  // sqlite3_sql returns the text with its placeholders, so bound values do not appear in it.
  if (SQL.empty() && FStatement != nullptr) {
    const char* Current = sqlite3_sql(FStatement);
    if (Current != nullptr) SQL = Current;
  }
  if (!SQL.empty()) Context += ", statement '" + FirstWords(SQL) + "'";
  if (!Parameter.empty()) Context += ", no parameter ':" + std::string(Parameter) + "'";
  return Context;
}

void TSQLiteDB::Fail(int Code, const char* Message, bool FreeMessage, std::string_view SQL) const {
  const std::string Text = ErrorMessage(Code, Message, FreeMessage);
  throw ESQLiteException(Text, FailureContext(SQL));
}

void TSQLiteDB::ExecSQL(std::string_view SQL) {
  CheckLock();
  char* Message = nullptr;
  // Runs all statements in the text and stops at the first that fails; the earlier ones keep their
  // effect unless a transaction is rolled back. Fail takes over Message and frees it.
  const int Rc = sqlite3_exec(FHandle, ToCString(SQL).c_str(), nullptr, nullptr, &Message);
  if (Rc != SQLITE_OK) Fail(Rc, Message, true, SQL);
  if (Message != nullptr) sqlite3_free(Message);
}

void TSQLiteDB::FetchTable(std::string_view SQL) {
  CheckLock();
  char** Table = nullptr;
  int Rows = 0, Columns = 0;
  char* Message = nullptr;
  const int Rc =
      sqlite3_get_table(FHandle, ToCString(SQL).c_str(), &Table, &Rows, &Columns, &Message);
  if (Rc != SQLITE_OK) {
    if (Table != nullptr) sqlite3_free_table(Table);
    Fail(Rc, Message, true, SQL);
  }
  if (Message != nullptr) sqlite3_free(Message);
  // The old table is released after the new one has arrived, so a failed fetch leaves the previous
  // result readable.
  ReleaseTable();
  FTable = Table;
  FTableRows = Rows;
  FTableColumns = Columns;
}

std::string TSQLiteDB::GetResultSet(int32_t Index) const {
  if (FTable == nullptr || Index < 0) return {};
  // The cells form one flat array whose first row holds the column names: with two columns, the
  // first data row starts at index 2. The 64-bit product cannot overflow for large tables.
  const int64_t Cells = (static_cast<int64_t>(FTableRows) + 1) * FTableColumns;
  if (Index >= Cells) return {};
  const char* Cell = FTable[Index];
  return Cell != nullptr ? std::string(Cell) : std::string();
}

int32_t TSQLiteDB::GetVersion() {
  CheckLock();
  FetchTable("PRAGMA user_version");
  // Index 0 is the column name "user_version" and index 1 its value. The call replaces the result
  // of an earlier FetchTable.
  const std::string Text = GetResultSet(1);
  int32_t Version = 0;
  const auto [Ptr, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Version);
  if (Ec != std::errc() || Ptr != Text.data() + Text.size())
    throw ESQLiteException("invalid user_version '" + Text + "'");
  return Version;
}

void TSQLiteDB::SetVersion(int32_t Version) {
  CheckLock();
  ExecSQL("PRAGMA user_version = " + std::to_string(Version));
}

void TSQLiteDB::BeginTrans() {
  CheckLock();
  // A plain BEGIN takes no file lock until the first read or write. Transactions do not nest: a
  // second BEGIN fails and raises.
  ExecSQL("BEGIN");
}

void TSQLiteDB::CommitTrans() {
  CheckLock();
  ExecSQL("COMMIT");
}

void TSQLiteDB::RollbackTrans() {
  CheckLock();
  // Raises when no transaction is open, which can also happen after SQLite has rolled back on its
  // own, as it may on a full disk or an I/O error.
  ExecSQL("ROLLBACK");
}

int64_t TSQLiteDB::GetLastInsertRowID() {
  CheckLock();
  // The value belongs to the connection, so read it under the same lock as the insert, before
  // another thread adds a row. It is 0 when nothing was inserted yet.
  return sqlite3_last_insert_rowid(FHandle);
}

int64_t TSQLiteDB::GetChanges() {
  CheckLock();
  // Counts the rows of the latest INSERT, UPDATE or DELETE; other statements leave the number as
  // it was.
  return sqlite3_changes64(FHandle);
}

void TSQLiteDB::SetBusyTimeout(int32_t Milliseconds) {
  // Zero or a negative number turns waiting off, so a locked database fails at once.
  DBCheck(sqlite3_busy_timeout(FHandle, Milliseconds));
}

// ---- the current statement ----------------------------------------------------------------

void TSQLiteDB::OpenQuery(std::string_view SQL) {
  CheckLock();
  assert(FStatement == nullptr && "a query is opened while another is open on the connection");
  // Without asserts, a statement the caller left open would otherwise stay prepared for good
  // (and block the close of a restore); it is finalized without a report, its failure stale.
  if (FStatement != nullptr) {
    sqlite3_finalize(FStatement);
    FStatement = nullptr;
  }
  sqlite3_stmt* Stmt = nullptr;
  const std::string Text(SQL);
  // Just the first statement in the text is prepared and the rest is ignored. FStatement is set
  // after the check, so a failed prepare leaves no query open.
  CheckFor(sqlite3_prepare_v2(FHandle, Text.c_str(), -1, &Stmt, nullptr), Text);
  FStatement = Stmt;
  FColumnNames.clear();
  if (FStatement == nullptr) return;  // the text held no statement
  const int Count = sqlite3_column_count(FStatement);
  // The names are cached here because the by-name getters search them for each field they read.
  FColumnNames.reserve(static_cast<std::size_t>(Count));
  for (int I = 0; I < Count; ++I) {
    const char* Name = sqlite3_column_name(FStatement, I);
    FColumnNames.emplace_back(Name != nullptr ? Name : "");
  }
}

bool TSQLiteDB::Next() {
  CheckLock();
  if (FStatement == nullptr) return false;
  // False means the end of the rows or a failure alike. The failure is kept by the statement and
  // raised by FreeQuery, so a loop over Next must be followed by an explicit FreeQuery before its
  // result counts as complete.
  return sqlite3_step(FStatement) == SQLITE_ROW;
}

void TSQLiteDB::Exec() {
  CheckLock();
  // A row the statement returns is dropped. The reset makes it ready to run again and keeps its
  // bindings, so a repeated insert has to set just the values that change.
  DBCheck(sqlite3_step(FStatement));
  DBCheck(sqlite3_reset(FStatement));
}

void TSQLiteDB::Reset() {
  CheckLock();
  // sqlite3_reset repeats the error of the last step, so a failure that Next reported as false is
  // raised here.
  DBCheck(sqlite3_reset(FStatement));
}

void TSQLiteDB::FreeQuery() {
  CheckLock();
  // The finalize ends the statement's text too: keep it for a failure's context.
  const char* Current = FStatement != nullptr ? sqlite3_sql(FStatement) : nullptr;
  const std::string SQL = Current != nullptr ? Current : "";
  // Finalizing returns the error of the last step and accepts null, so a second FreeQuery does
  // nothing. The fields are cleared before the check, and the next query can be opened even when
  // this one raises.
  const int Rc = sqlite3_finalize(FStatement);
  FStatement = nullptr;
  FColumnNames.clear();
  CheckFor(Rc, SQL);
}

void TSQLiteDB::SetParamAsInt(int32_t Index, int32_t Value) {
  // Parameter indexes start at 1. SQLite refuses to bind while a statement is between its first
  // row and a reset, and DBCheck raises that.
  CheckParam();
  DBCheck(sqlite3_bind_int(FStatement, Index, Value));
}

void TSQLiteDB::SetParamAsInt64(int32_t Index, int64_t Value) {
  CheckParam();
  DBCheck(sqlite3_bind_int64(FStatement, Index, Value));
}

void TSQLiteDB::SetParamAsBool(int32_t Index, bool Value) { SetParamAsInt(Index, Value ? 1 : 0); }

void TSQLiteDB::SetParamAsString(int32_t Index, std::string_view Value) {
  // With this switch on, an empty text is stored as NULL, so a condition such as "= ''" will not
  // find it.
  if (EmptyStringAsNull && Value.empty()) {
    ParamSetNull(Index);
    return;
  }
  CheckParam();
  // Bound by length, as a view need not end in a terminator, and copied by SQLite, so Value may go
  // away before the statement runs.
  DBCheck(sqlite3_bind_text64(FStatement, Index, Value.data(), Value.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
}

void TSQLiteDB::SetParamAsDateTime(int32_t Index, TDateTime Value) {
  SetParamAsString(Index, SQLDateToStr(Value, true));
}

void TSQLiteDB::ParamSetNull(int32_t Index) {
  CheckParam();
  DBCheck(sqlite3_bind_null(FStatement, Index));
}

int32_t TSQLiteDB::GetParamIndex(std::string_view Name) const {
  // Finds parameters written with a colon, matching case, and gives 0 when the statement has none
  // of that name.
  const std::string Key = ":" + std::string(Name);
  return sqlite3_bind_parameter_index(FStatement, Key.c_str());
}

// A name used several times in a statement has one index, so a single call binds every occurrence.
// Bind is one of the setters by index, which keep their own checks and conversions.
template <typename TBind>
void TSQLiteDB::BindByName(std::string_view Name, TBind&& Bind) {
  const int32_t Index = GetParamIndex(Name);
  if (Index > 0) {
    Bind(Index);
    return;
  }
  // Index 0 binds nothing: SQLite reports a range error, which is kept as the text; the
  // context says which name the statement lacks.
  try {
    Bind(Index);
  } catch (const ESQLiteException& E) {
    throw ESQLiteException(E.what(), FailureContext({}, Name));
  }
}

// The named setters differ in the setter they pass on, so for strings EmptyStringAsNull applies
// here too.
void TSQLiteDB::SetParamByNameAsInt(std::string_view Name, int32_t Value) {
  BindByName(Name, [&](int32_t Index) { SetParamAsInt(Index, Value); });
}
void TSQLiteDB::SetParamByNameAsInt64(std::string_view Name, int64_t Value) {
  BindByName(Name, [&](int32_t Index) { SetParamAsInt64(Index, Value); });
}
void TSQLiteDB::SetParamByNameAsBool(std::string_view Name, bool Value) {
  BindByName(Name, [&](int32_t Index) { SetParamAsBool(Index, Value); });
}
void TSQLiteDB::SetParamByNameAsString(std::string_view Name, std::string_view Value) {
  BindByName(Name, [&](int32_t Index) { SetParamAsString(Index, Value); });
}
void TSQLiteDB::SetParamByNameAsDateTime(std::string_view Name, TDateTime Value) {
  BindByName(Name, [&](int32_t Index) { SetParamAsDateTime(Index, Value); });
}
void TSQLiteDB::ParamByNameSetNull(std::string_view Name) {
  BindByName(Name, [&](int32_t Index) { ParamSetNull(Index); });
}

std::string TSQLiteDB::GetFieldAsString(int32_t Column) {
  CheckColumn();
  // Columns count from 0, unlike parameters. The pointer lasts until the next step, reset,
  // finalize or conversion, so the text is copied out; its byte count keeps embedded zero bytes,
  // and NULL gives "".
  const auto* Text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, Column));
  if (Text == nullptr) return {};
  return std::string(Text, static_cast<std::size_t>(sqlite3_column_bytes(FStatement, Column)));
}

int32_t TSQLiteDB::GetFieldAsInt(int32_t Column) {
  CheckColumn();
  // SQLite converts what it finds: NULL gives 0, and of a larger integer the low 32 bits remain,
  // so ids and sizes belong in GetFieldAsInt64.
  return sqlite3_column_int(FStatement, Column);
}

int64_t TSQLiteDB::GetFieldAsInt64(int32_t Column) {
  CheckColumn();
  return sqlite3_column_int64(FStatement, Column);
}

bool TSQLiteDB::GetFieldAsBool(int32_t Column) { return GetFieldAsInt(Column) != 0; }

bool TSQLiteDB::GetFieldIsNull(int32_t Column) {
  CheckColumn();
  // Ask this before reading the field by another getter: after a conversion SQLite leaves the
  // reported type undefined.
  return sqlite3_column_type(FStatement, Column) == SQLITE_NULL;
}

TDateTime TSQLiteDB::GetFieldAsDateTime(int32_t Column) {
  // The NULL test comes before the text is read. NULL and text that does not parse both give 0.
  if (GetFieldIsNull(Column)) return 0;
  return SQLStrToDate(GetFieldAsString(Column));
}

int32_t TSQLiteDB::ColumnIndex(std::string_view Name) const {
  // Ignores the case of ASCII letters. When a join returns two columns of one name, the first
  // wins, so the second needs an alias.
  for (std::size_t I = 0; I < FColumnNames.size(); ++I)
    if (AsciiSameText(FColumnNames[I], Name)) return static_cast<int32_t>(I);
  return -1;
}

std::string TSQLiteDB::GetFieldByNameAsString(std::string_view Name) {
  // In these getters a name the query does not have gives the same default as NULL, so a
  // misspelled column goes unreported.
  CheckColumn();
  const int32_t I = ColumnIndex(Name);
  return I < 0 ? std::string() : GetFieldAsString(I);
}

int32_t TSQLiteDB::GetFieldByNameAsInt(std::string_view Name) {
  CheckColumn();
  const int32_t I = ColumnIndex(Name);
  return I < 0 ? 0 : GetFieldAsInt(I);
}

int64_t TSQLiteDB::GetFieldByNameAsInt64(std::string_view Name) {
  CheckColumn();
  const int32_t I = ColumnIndex(Name);
  return I < 0 ? 0 : GetFieldAsInt64(I);
}

bool TSQLiteDB::GetFieldByNameAsBool(std::string_view Name) {
  CheckColumn();
  const int32_t I = ColumnIndex(Name);
  return I < 0 ? false : GetFieldAsBool(I);
}

TDateTime TSQLiteDB::GetFieldByNameAsDateTime(std::string_view Name) {
  CheckColumn();
  const int32_t I = ColumnIndex(Name);
  return I < 0 ? 0 : GetFieldAsDateTime(I);
}

bool TSQLiteDB::GetFieldByNameIsNull(std::string_view Name) {
  CheckColumn();
  const int32_t I = ColumnIndex(Name);
  // An absent column counts as NULL, in line with the defaults of the other getters.
  return I < 0 ? true : GetFieldIsNull(I);
}

// ---- backup and restore -------------------------------------------------------------------

void TSQLiteDB::CreateBackup(const std::string& BackupFileName, bool Vacuum, std::string_view ScrubSQL) {
  // Copies first and then scrubs and compacts the copy, so the live database is just read. A
  // failure raises and leaves the target file on disk.
  sqlite3* Target = nullptr;
  int Rc = sqlite3_open(BackupFileName.c_str(), &Target);
  // Close the target on every path; a failed close raises unless a failure is already leaving.
  auto CloseTarget = [&](bool Raise) {
    // sqlite3_close refuses while something is still open on the handle, which then stays valid:
    // its message can be read before close_v2 gives it up.
    const int CloseRc = sqlite3_close(Target);
    if (Raise && CloseRc != SQLITE_OK) {
      const std::string Message = sqlite3_errmsg(Target);
      sqlite3_close_v2(Target);
      RaiseException(CloseRc, Message.c_str(), false);
    }
  };
  try {
    if (Rc != SQLITE_OK) RaiseException(Rc, Target ? sqlite3_errmsg(Target) : nullptr, false);
    // Registered before ScrubSQL and VACUUM, which may have to work on indexes ordered by these
    // collations. The functions are not registered here, so ScrubSQL cannot call uupper or ulower.
    RegisterCollations(Target);
    sqlite3_backup* Backup = sqlite3_backup_init(Target, "main", FHandle, "main");
    if (Backup == nullptr) RaiseException(sqlite3_errcode(Target), sqlite3_errmsg(Target), false);
    // Copies everything in one step and does not retry: a busy or locked result raises.
    Rc = sqlite3_backup_step(Backup, -1);
    sqlite3_backup_finish(Backup);
    if (Rc != SQLITE_OK && Rc != SQLITE_DONE) RaiseException(Rc, sqlite3_errmsg(Target), false);
    if (!ScrubSQL.empty()) {
      char* Message = nullptr;
      Rc = sqlite3_exec(Target, ScrubStatements(ScrubSQL).c_str(), nullptr, nullptr, &Message);
      if (Rc != SQLITE_OK) RaiseException(Rc, Message, true);
      if (Message != nullptr) sqlite3_free(Message);
    }
    // VACUUM comes after the scrub so that the pages the deletes have freed are dropped from the
    // file as well.
    if (Vacuum) {
      char* Message = nullptr;
      Rc = sqlite3_exec(Target, "VACUUM", nullptr, nullptr, &Message);
      if (Rc != SQLITE_OK) RaiseException(Rc, Message, true);
      if (Message != nullptr) sqlite3_free(Message);
    }
  } catch (...) {
    CloseTarget(false);
    throw;
  }
  CloseTarget(true);
}

// No value means that the version is unknown, so a class that does not supply its schema refuses
// each restore.
std::optional<std::vector<std::string>> TSQLiteDB::RestoreSchema(int32_t) const {
  return std::nullopt;
}

// An empty text means no objection; other text becomes the reason for the refusal.
std::string TSQLiteDB::CheckRestoreContent(const TCandidateQuery&) const { return {}; }
std::vector<std::string> TSQLiteDB::OptionalRestoreSchema(int32_t) const { return {}; }

// Raises on the first objection and changes nothing. The order matters: the file must be intact
// before its schema is read, the version selects the schema to compare with, and the content is
// queried last, when its tables are known to have the expected columns. Errors name SourceName, as
// the user does not know the temporary file.
void TSQLiteDB::CheckRestoreCandidate(const std::string& CandidatePath,
                                      const std::string& SourceName) const {
  const std::string Prefix = "cannot restore from '" + SourceName + "': ";
  TConnection Check(CandidatePath, SQLITE_OPEN_READONLY);
  if (Check.OpenCode() != SQLITE_OK)
    throw ESQLiteException(Prefix + GetErrorText(Check.OpenCode()) + ": " + Check.Message());
  sqlite3* H = Check.Handle();
  MakeDefensive(H);
  const auto Refuse = [&](const std::string& Why) { return ESQLiteException(Prefix + Why); };
  // Reads the message from the connection, so use it directly after the query that failed.
  const auto Failed = [&](int Rc) { return Refuse(GetErrorText(Rc) + ": " + sqlite3_errmsg(H)); };

  std::vector<std::string> Problems;
  int Rc = QueryRows(H, "PRAGMA quick_check", [&](const TRow& Row) {
    if (Row[0] != "ok" && Problems.size() < 3) Problems.push_back(Row[0]);
  });
  if (Rc != SQLITE_OK) throw Failed(Rc);
  if (!Problems.empty()) throw Refuse("integrity check failed: " + Problems[0]);

  std::vector<TSchemaObject> Objects;
  Rc = ReadSchema(H, Objects);
  if (Rc != SQLITE_OK) throw Failed(Rc);
  // Checked before the comparison, so that such a file gets this reason and not that of an unknown
  // object.
  for (const TSchemaObject& O : Objects)
    if (O.Type == "trigger" || O.Type == "view")
      throw Refuse("the file contains a " + O.Type + " '" + O.Name + "'");

  // Stays -1 when the value cannot be read, which ends in the refusal for an unsupported version,
  // as a negative version does.
  int64_t Version = -1;
  Rc = QueryRows(H, "PRAGMA user_version", [&](const TRow& Row) {
    std::from_chars(Row[0].data(), Row[0].data() + Row[0].size(), Version);
  });
  if (Rc != SQLITE_OK) throw Failed(Rc);
  const std::optional<std::vector<std::string>> Statements =
      Version >= 0 && Version <= INT32_MAX ? RestoreSchema(static_cast<int32_t>(Version))
                                           : std::nullopt;
  if (!Statements)
    throw Refuse("schema version " + std::to_string(Version) + " is not supported");

  // The schema this program builds for that version, made afresh in memory: the candidate must
  // be the same object for object, down to the text SQLite keeps of each statement, so no
  // column, type, constraint or index differs and nothing is added. Objects of the optional
  // statements may be missing, but must match when present.
  std::vector<TSchemaObject> Expected;
  std::vector<TSchemaObject> Optional;
  {
    TConnection Reference(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
    if (Reference.OpenCode() != SQLITE_OK)
      throw ESQLiteException(GetErrorText(Reference.OpenCode()) + ": " + Reference.Message());
    // Runs a list and then appends the whole schema, not just what the list added. Both lists run
    // on one connection, so an optional index may refer to a table from the first list.
    const auto Build = [&](const std::vector<std::string>& List, std::vector<TSchemaObject>& Into) {
      for (const std::string& Statement : List) {
        char* Message = nullptr;
        Rc = sqlite3_exec(Reference.Handle(), Statement.c_str(), nullptr, nullptr, &Message);
        if (Rc != SQLITE_OK) RaiseException(Rc, Message, true);
      }
      Rc = ReadSchema(Reference.Handle(), Into);
      if (Rc != SQLITE_OK) RaiseException(Rc, sqlite3_errmsg(Reference.Handle()), false);
    };
    Build(*Statements, Expected);
    // Read back whole: the objects that Expected lacks are the optional ones.
    Build(OptionalRestoreSchema(static_cast<int32_t>(Version)), Optional);
  }
  // Ignores ASCII case, as SQLite does for names. The result points into the vector, which must
  // not change while it is in use.
  const auto Find = [](const std::vector<TSchemaObject>& In, const std::string& Name) {
    for (const TSchemaObject& O : In)
      if (AsciiSameText(O.Name, Name)) return &O;
    return static_cast<const TSchemaObject*>(nullptr);
  };
  // If the first list makes T and the optional one adds X, Optional was read as T and X; removing
  // what Expected has leaves X.
  std::erase_if(Optional, [&](const TSchemaObject& O) { return Find(Expected, O.Name) != nullptr; });
  // Tables go first in a pass of their own, so a lost table is named itself and not through one of
  // its indexes.
  for (const TSchemaObject& Want : Expected)
    if (Want.Type == "table" && Find(Objects, Want.Name) == nullptr)
      throw Refuse("table " + Want.Name + " is missing");
  for (const TSchemaObject& Want : Expected) {
    const TSchemaObject* Have = Find(Objects, Want.Name);
    if (Have == nullptr) throw Refuse(Want.Type + " " + Want.Name + " is missing");
    if (Have->Type != Want.Type || Have->Sql != Want.Sql)
      throw Refuse(Want.Type + " " + Want.Name + " does not match the program's schema");
  }
  // The opposite direction: what the file has beyond the expected objects must be optional and
  // identical. The sqlite_stat1 table that ANALYZE makes, for instance, passes only if one of the
  // lists creates it.
  for (const TSchemaObject& Have : Objects) {
    if (Find(Expected, Have.Name) != nullptr) continue;
    const TSchemaObject* Allowed = Find(Optional, Have.Name);
    if (Allowed == nullptr) throw Refuse("the file contains an unknown " + Have.Type + " '" + Have.Name + "'");
    if (Have.Type != Allowed->Type || Have.Sql != Allowed->Sql)
      throw Refuse(Allowed->Type + " " + Allowed->Name + " does not match the program's schema");
  }

  // The content check gets a query function on this restricted connection. A query that fails
  // raises from inside it, so the check has to return nothing but its own objections.
  const std::string Why = CheckRestoreContent([&](const char* SQL, const TRowReader& Row) {
    const int QueryRc = QueryRows(H, SQL, Row);
    if (QueryRc != SQLITE_OK) throw Failed(QueryRc);
  });
  if (!Why.empty()) throw Refuse(Why);
}

void TSQLiteDB::RestoreBackup(const std::string& BackupFileName, std::string_view ScrubSQL) {
  // The chosen file is checked, copied and the copy checked before anything of the live
  // database changes.
  ::close(OpenRegularFileForReading(BackupFileName));
  // From here on the copy is what gets checked and swapped in, so a change to the chosen file
  // after this point has no effect. Its failures carry the same prefix as those of the check.
  const std::string Temp = CopyDatabaseToTemporary(
      BackupFileName, FFileName, "cannot restore from '" + BackupFileName + "': ");
  // Deletes the temporary file and its companions on each way out, until the swap clears Path.
  struct TTempRemover {
    std::string Path;
    ~TTempRemover() {
      if (!Path.empty()) RemoveDatabaseFiles(Path);
    }
  } Remover{Temp};
  CheckRestoreCandidate(Temp, BackupFileName);
  // Scrubbing happens before the swap, so a failure here leaves the live database as it was. The
  // block closes this connection before the file is renamed.
  if (!ScrubSQL.empty()) {
    // The copy has passed the check: no trigger or view runs code of the file's own.
    TConnection Scrub(Temp, SQLITE_OPEN_READWRITE);
    const std::string Prefix = "cannot restore from '" + BackupFileName + "': ";
    if (Scrub.OpenCode() != SQLITE_OK)
      throw ESQLiteException(Prefix + GetErrorText(Scrub.OpenCode()) + ": " + Scrub.Message());
    MakeDefensive(Scrub.Handle());
    char* Message = nullptr;
    const int Rc = sqlite3_exec(Scrub.Handle(), ScrubStatements(ScrubSQL).c_str(), nullptr, nullptr, &Message);
    const std::string Text = Message != nullptr ? Message : "";
    sqlite3_free(Message);
    if (Rc != SQLITE_OK) throw ESQLiteException(Prefix + GetErrorText(Rc) + ": " + Text);
  }
  // Close; a statement still open keeps the connection as it was.
  const int CloseRc = sqlite3_close(FHandle);
  // Checked while FHandle is still set, as the message is read from it.
  DBCheck(CloseRc);
  FHandle = nullptr;
  // The fetched table came from the database that is about to be replaced.
  ReleaseTable();

  // The live file keeps a second name until the restored file has passed the schema step, so
  // a file that the schema step cannot take is swapped back out again.
  const std::string Previous = FFileName + ".previous";
  int SwapError = 0;
  ::unlink(Previous.c_str());
  // link gives the old file a second name without moving it, and rename then replaces the live
  // name in one step, so that name does not go missing in between. A leftover of an earlier run is
  // removed first because link refuses an existing name.
  if (::link(FFileName.c_str(), Previous.c_str()) != 0) {
    SwapError = errno;
  } else if (::rename(Temp.c_str(), FFileName.c_str()) != 0) {
    // Saved before the unlink below can change errno.
    SwapError = errno;
    ::unlink(Previous.c_str());
  } else {
    // The temporary name went away with the rename, so the remover has nothing left to delete.
    Remover.Path.clear();
  }
  const bool Swapped = SwapError == 0;

  // Reopen in every case, on the restored file or the untouched old one.
  try {
    // The same two steps as in Open, so the new connection gets its hook, collations and functions
    // again.
    OpenConnection();
    InitSchema();
  } catch (const std::exception& E) {
    // Without a swap it was the old file that failed to open, so there is nothing to put back.
    if (!Swapped) throw;
    const std::string Failure = E.what();
    // Closed before the rename, so that the rejected file is not still open when the old one takes
    // its name. The rename also removes the ".previous" name.
    CloseConnection();
    if (::rename(Previous.c_str(), FFileName.c_str()) != 0)
      RaiseOSError(errno, "cannot put '" + FFileName + "' back after a failed restore");
    OpenConnection();
    InitSchema();
    // The database is open again on its old content at this point; the exception tells the caller
    // that the restore did not take place.
    throw ESQLiteException("cannot restore from '" + BackupFileName + "': " + Failure);
  }
  if (Swapped) {
    ::unlink(Previous.c_str());
    // Comes last, after the rename and the removal of the second name, so one call covers both
    // changes in the folder.
    SyncFolder(FolderOf(FFileName));
  } else {
    // Reached with the old database open again, so the caller can go on using it after this
    // exception.
    RaiseOSError(SwapError, "cannot replace '" + FFileName + "' with '" + BackupFileName + "'");
  }
}

// ---- the lock -----------------------------------------------------------------------------

void TSQLiteDBEx::Lock() {
  // A statement may wait for the disk (a commit syncs it).
  AssertMayBlock("uses the database");
  FLock.Lock();
  // Counted after the lock is held and, in Unlock, uncounted before it is given up, so a thread
  // that keeps the pairs balanced finds a count of at least 1 while it holds the lock.
  FLockCount.fetch_add(1, std::memory_order_acq_rel);
}

void TSQLiteDBEx::Unlock() {
  FLockCount.fetch_sub(1, std::memory_order_acq_rel);
  // An Unlock without Lock leaves the count below zero for CheckLock to report; there is no
  // section to leave then.
  if (FLock.HeldByCurrentThread()) FLock.Unlock();
}

void TSQLiteDBEx::CheckLock() {
  // An extra Unlock takes the count from 0 to -1 and gives the second message; 0 means that no
  // thread has locked.
  const int32_t Count = FLockCount.load(std::memory_order_acquire);
  if (Count == 0) throw ESQLiteException("Database access requires locking");
  if (Count < 0) throw ESQLiteException("Database locking is not balanced");
  // The count is shared by every thread: it is above zero too while another thread holds the
  // lock, so ask whether this one does.
  if (!FLock.HeldByCurrentThread()) throw ESQLiteException("Database access requires locking");
}

// Covers the paths on which an exception leaves. Its errors are swallowed, so code that succeeds
// must call FreeQuery itself to learn of a failed step; the guard then finds no statement and does
// nothing.
TQueryGuard::~TQueryGuard() {
  try {
    FDB.FreeQuery();
  } catch (...) {
    // The failure was the one already leaving, or is repeated by FreeQuery on the success path.
  }
}

TPragmaGuard::TPragmaGuard(TSQLiteDB& DB, std::string_view Name, std::string_view Value) : FDB(DB), FName(Name) {
  {
    TQueryGuard Query(FDB);
    FDB.OpenQuery("PRAGMA " + FName);
    const bool Read = FDB.Next();
    if (Read) FPrevious = FDB.GetFieldAsInt64(0);
    FDB.FreeQuery();
    // Without the value there is nothing to set back: the setting is left alone.
    if (!Read) throw ESQLiteException("pragma " + FName + " gave no value");
  }
  FDB.ExecSQL("PRAGMA " + FName + " = " + std::string(Value));
}

// ExecSQL asks for the lock, so this guard has to go out of scope while the lock is still held:
// declare it after whatever takes the lock.
TPragmaGuard::~TPragmaGuard() {
  try {
    FDB.ExecSQL("PRAGMA " + FName + " = " + std::to_string(FPrevious));
  } catch (...) {
    // Setting a pragma reads and writes nothing in the file; it fails only when SQLite runs out
    // of memory, and a destructor has no one to tell.
  }
}

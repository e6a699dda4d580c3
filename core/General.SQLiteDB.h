// TSQLiteDB: one SQLite connection with one current prepared statement, named parameters,
// typed column getters, whole-table queries, transactions, the schema version and copying the
// whole database to a file and back. TSQLiteDBEx adds the counted database lock that every
// statement-level operation checks. Texts are UTF-8; a NULL cell or column reads as "".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Exception.h"
#include "base/Base.Sync.h"

struct sqlite3;
struct sqlite3_stmt;

using TSQLiteDBHandle = sqlite3*;

// "yyyy-mm-dd hh:nn:ss" (19 characters) with WithTime, else its first 10; literal separators.
// A value outside the date-time range raises EConvertError.
std::string SQLDateToStr(TDateTime Value, bool WithTime);
// The inverse for texts of exactly 19 or 10 characters (fields read by position, separators
// not examined); 0 for any other length, a field that is not a decimal number, or a date or
// time that does not exist.
TDateTime SQLStrToDate(std::string_view Text);

// Every SQLite failure and every misuse of the database lock. The text is the result code's
// text, then ": " and SQLite's message when it gave one. Where a failure happened travels
// beside the text (Context): the database file, the first words of the statement and a
// parameter name the statement does not have; FullMessage joins both.
class ESQLiteException : public Exception {
 public:
  using Exception::Exception;
  ESQLiteException(const std::string& Message, std::string Context)
      : Exception(Message), FContext(std::move(Context)) {}

  // "database '/home/a/.config/…/Hostwatch.db', statement 'INSERT INTO HOST (ADDRESS, …'";
  // "" when the failure belongs to no database.
  const std::string& Context() const { return FContext; }
  // The text, then the context in parentheses when there is one.
  std::string FullMessage() const {
    return FContext.empty() ? std::string(what()) : std::string(what()) + " (" + FContext + ")";
  }

 private:
  std::string FContext;
};

class TSQLiteDB {
 public:
  // Keeps the file name; the most derived constructor then calls Open(), which opens the file
  // (created when missing) read-write, registers the collations and functions and runs the
  // virtual InitSchema (a base constructor cannot reach the override).
  explicit TSQLiteDB(std::string FileName);
  virtual ~TSQLiteDB();
  TSQLiteDB(const TSQLiteDB&) = delete;
  TSQLiteDB& operator=(const TSQLiteDB&) = delete;

  const std::string& FileName() const { return FFileName; }
  // When true, an empty text parameter is bound as SQL NULL.
  bool EmptyStringAsNull = false;

  // Whole statements without a current statement.
  void ExecSQL(std::string_view SQL);
  void FetchTable(std::string_view SQL);
  // Cell Index of the fetched table, row 0 (the column names) counted. NULL cells and indexes
  // outside the table give "".
  std::string GetResultSet(int32_t Index) const;
  int32_t GetVersion();
  void SetVersion(int32_t Version);
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  int64_t GetLastInsertRowID();
  // Rows the last finished INSERT, UPDATE or DELETE changed.
  int64_t GetChanges();
  void SetBusyTimeout(int32_t Milliseconds);
  // How many write transactions were committed on this connection since it opened, explicit
  // ones and single statements alike: each is one sync of the file.
  uint64_t CommitCount() const { return FCommits.load(std::memory_order_relaxed); }

  // The current statement (one at a time; every OpenQuery is ended by FreeQuery). Opening one
  // while another is open is a programming error, asserted in builds with asserts: it would end
  // the outer one, and an outer loop over its rows with it.
  void OpenQuery(std::string_view SQL);
  // True when a row is ready. A failed step reads as the end of the rows; FreeQuery reports it.
  bool Next();
  // Steps once and resets; bindings stay for the next run.
  void Exec();
  void Reset();
  void FreeQuery();
  bool HasQuery() const { return FStatement != nullptr; }

  void SetParamAsInt(int32_t Index, int32_t Value);
  void SetParamAsInt64(int32_t Index, int64_t Value);
  void SetParamAsBool(int32_t Index, bool Value);
  void SetParamAsString(int32_t Index, std::string_view Value);
  void SetParamAsDateTime(int32_t Index, TDateTime Value);
  void ParamSetNull(int32_t Index);
  // 1-based index of ":Name" in the statement; 0 when there is none.
  int32_t GetParamIndex(std::string_view Name) const;
  void SetParamByNameAsInt(std::string_view Name, int32_t Value);
  void SetParamByNameAsInt64(std::string_view Name, int64_t Value);
  void SetParamByNameAsBool(std::string_view Name, bool Value);
  void SetParamByNameAsString(std::string_view Name, std::string_view Value);
  void SetParamByNameAsDateTime(std::string_view Name, TDateTime Value);
  void ParamByNameSetNull(std::string_view Name);

  // Column getters by 0-based column.
  std::string GetFieldAsString(int32_t Column);
  int32_t GetFieldAsInt(int32_t Column);
  int64_t GetFieldAsInt64(int32_t Column);
  bool GetFieldAsBool(int32_t Column);
  bool GetFieldIsNull(int32_t Column);
  TDateTime GetFieldAsDateTime(int32_t Column);
  // By column name (any letter case, first match wins); a name that is not a result column
  // reads as SQL NULL: "", 0, false, date 0, is-null true.
  std::string GetFieldByNameAsString(std::string_view Name);
  int32_t GetFieldByNameAsInt(std::string_view Name);
  int64_t GetFieldByNameAsInt64(std::string_view Name);
  bool GetFieldByNameAsBool(std::string_view Name);
  TDateTime GetFieldByNameAsDateTime(std::string_view Name);
  bool GetFieldByNameIsNull(std::string_view Name);

  // Copies the whole database into FileName (created when missing), then runs ScrubSQL on the
  // copy when given (with secure_delete on, so removed rows leave no trace in the file), then
  // VACUUMs the copy when Vacuum is set. The target gets the collations. The caller holds the
  // lock.
  void CreateBackup(const std::string& BackupFileName, bool Vacuum, std::string_view ScrubSQL = {});
  // Replaces the database with a copy of BackupFileName. The chosen file must be a regular file
  // (checked without opening anything else, so a FIFO or device cannot block the caller, who
  // holds the lock). SQLite copies it, read-only and with its write-ahead log, into a temporary
  // file beside the database, which is checked (quick_check, the schema of its user_version
  // exactly as RestoreSchema builds it, with or without each object of OptionalRestoreSchema:
  // no other table, index, trigger or view; then its rows by CheckRestoreContent) before it is
  // renamed over the live file. A copy or check that fails leaves the live database untouched,
  // and so does a restored file that fails the schema step (the previous file is put back);
  // nothing is left behind in the database's folder. The connection is open again on return on
  // every path except a failed reopen. A file that cannot be read or swapped in raises EOSError
  // (core/OSUtil.h). ScrubSQL, when given, runs on the checked copy before it is swapped in
  // (with secure_delete on), so what it removes never reaches the live file. The caller holds
  // the lock and has no statement open.
  void RestoreBackup(const std::string& BackupFileName, std::string_view ScrubSQL = {});

  static std::string GetErrorText(int Code);
  void DBCheck(int Code) const;
  [[noreturn]] static void RaiseException(int Code, const char* Message, bool FreeMessage);

 protected:
  // Opens the file and runs the schema step; called at the end of the most derived
  // constructor. On failure the connection is closed again and the exception passes on.
  void Open();

  // Called first by every checked operation. Nothing here.
  virtual void CheckLock() {}
  // The schema step: run after opening and after every restore.
  virtual void InitSchema() = 0;
  // The statements that build the schema a file of user_version Version carries, for comparing
  // a restore candidate with; none when files of that version are not accepted. Nothing is
  // accepted here.
  virtual std::optional<std::vector<std::string>> RestoreSchema(int32_t Version) const;
  // Runs one query on a restore candidate and hands every row to Row, each column as text (NULL
  // as ""); a failing query raises ESQLiteException.
  using TRowReader = std::function<void(const std::vector<std::string>& Row)>;
  using TCandidateQuery = std::function<void(const char* SQL, const TRowReader& Row)>;
  // Why the rows of a restore candidate that has passed the schema check must not replace the
  // database, naming the row; empty to take it. Query reads the candidate (read-only, none of its
  // own code runs). Every candidate is taken here.
  virtual std::string CheckRestoreContent(const TCandidateQuery& Query) const;
  // The statements of objects that a file of that version may carry or lack (an index that
  // opening the file adds when it is missing), run after RestoreSchema's for the comparison:
  // each object they make must match when the file has it. None here.
  virtual std::vector<std::string> OptionalRestoreSchema(int32_t Version) const;

 private:
  void CheckParam() { CheckLock(); }
  // Where a failure happened, for ESQLiteException::Context: the file, the first words of SQL
  // (of the current statement when SQL is empty) and the parameter name when one was asked for.
  std::string FailureContext(std::string_view SQL, std::string_view Parameter = {}) const;
  // Raises Code with SQLite's Message (freed when FreeMessage) and the failure's context.
  [[noreturn]] void Fail(int Code, const char* Message, bool FreeMessage, std::string_view SQL) const;
  // DBCheck for a statement other than the current one.
  void CheckFor(int Code, std::string_view SQL) const;
  // Binds through Bind(index of :Name); a failure names Name when the statement lacks it.
  template <typename TBind>
  void BindByName(std::string_view Name, TBind&& Bind);
  void CheckColumn() { CheckLock(); }
  int32_t ColumnIndex(std::string_view Name) const;
  void OpenConnection();
  void CloseConnection();
  void CheckRestoreCandidate(const std::string& CandidatePath, const std::string& SourceName) const;
  void ReleaseTable();

  char** FTable = nullptr;
  int FTableRows = 0;
  int FTableColumns = 0;
  sqlite3_stmt* FStatement = nullptr;
  std::vector<std::string> FColumnNames;
  sqlite3* FHandle = nullptr;
  std::string FFileName;
  std::atomic<uint64_t> FCommits{0};  // counted by SQLite's commit hook
};

// TSQLiteDBEx: the database with its lock. Every user, on whatever thread, holds Lock around
// each statement, each whole query (OpenQuery .. FreeQuery), CreateBackup and RestoreBackup.
// The lock is re-entrant. CheckLock refuses a caller that does not hold the lock itself (also
// while another thread holds it) and a count left below zero by an Unlock without its Lock.
class TSQLiteDBEx : public TSQLiteDB {
 public:
  explicit TSQLiteDBEx(std::string FileName) : TSQLiteDB(std::move(FileName)) {}

  void Lock();
  void Unlock();
  int32_t LockCount() const { return FLockCount.load(std::memory_order_acquire); }
  // The caller holds the lock once, between two transactions of a long task: every thread
  // already waiting for the lock gets it first, then the caller takes it back.
  void HandOver() { FLock.HandOver(); }

 protected:
  void CheckLock() override;

 private:
  TCriticalSection FLock;
  std::atomic<int32_t> FLockCount{0};
};

// RAII guard for the database lock.
class [[nodiscard]] TDBLockGuard {
 public:
  explicit TDBLockGuard(TSQLiteDBEx& DB) : FDB(DB) { FDB.Lock(); }
  ~TDBLockGuard() { FDB.Unlock(); }
  TDBLockGuard(const TDBLockGuard&) = delete;
  TDBLockGuard& operator=(const TDBLockGuard&) = delete;

 private:
  TSQLiteDBEx& FDB;
};

// Runs Body inside one transaction under the database lock. Any failure rolls the whole
// transaction back and is passed on; a failing rollback is swallowed, since the first failure
// is the one worth reporting.
template <typename TBody>
void RunInTransaction(TSQLiteDBEx& DB, TBody&& Body) {
  TDBLockGuard Guard(DB);
  DB.BeginTrans();
  try {
    Body();
    DB.CommitTrans();
  } catch (...) {
    try {
      DB.RollbackTrans();
    } catch (...) {
    }
    throw;
  }
}

// Ends the current statement on the clean-up path. Callers still call FreeQuery themselves on
// the success path, where its failure must be reported; the guard's FreeQuery is then a no-op.
class [[nodiscard]] TQueryGuard {
 public:
  explicit TQueryGuard(TSQLiteDB& DB) : FDB(DB) {}
  ~TQueryGuard();
  TQueryGuard(const TQueryGuard&) = delete;
  TQueryGuard& operator=(const TQueryGuard&) = delete;

 private:
  TSQLiteDB& FDB;
};

// Sets one setting of the connection (a pragma such as cache_size or secure_delete, named by
// the caller's own constant) to Value for the guard's life, then back to the number it read
// first. A setting read as a number must take that number back: secure_delete does for OFF (0)
// and ON (1), while FAST reads as 2, which sets it ON, the stricter. A setting that gives no
// value raises ESQLiteException and is left alone. The caller holds the lock over the guard's
// whole life.
class [[nodiscard]] TPragmaGuard {
 public:
  TPragmaGuard(TSQLiteDB& DB, std::string_view Name, std::string_view Value);
  ~TPragmaGuard();
  TPragmaGuard(const TPragmaGuard&) = delete;
  TPragmaGuard& operator=(const TPragmaGuard&) = delete;

 private:
  TSQLiteDB& FDB;
  std::string FName;
  int64_t FPrevious = 0;
};

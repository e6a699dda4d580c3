// Configuration export and import on real database files: an export is owner-only, carries no
// password and imports back to the same hosts, tags and settings; hostile files (not a
// database, a trigger, a view, a foreign schema, other columns, an unknown version, a FIFO,
// hosts and tags beyond the limits of typed ones) are refused with the live data unchanged and nothing left in the data folder; an export never
// replaces a pipe, a socket, a device or a folder; an imported
// password never reaches the live file or the credential store; an imported configuration that
// names another alert program arrives with the program switched off.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Core.ConfigTransfer.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/OSUtil.h"
#include "platform/system/System.Credentials.h"
#include "HostsDbFixture.h"

namespace {

// Remembers every secret handed to it.
class TRecordingStore : public TCredentialStore {
 public:
  // The settings manager takes ownership of the store, so the record is kept in a vector outside
  // it that the test can still read.
  explicit TRecordingStore(std::vector<std::string>& Stored) : FStored(Stored) {}
  // Reports every name as absent and leaves both output arguments alone, so a secret seen by a
  // test cannot have come from here.
  TCredentialStatus Load(const std::string&, TSecureBytes&, std::string&) override {
    return TCredentialStatus::csNotFound;
  }
  TCredentialStatus Store(const std::string&, std::string_view Value, std::string&) override {
    // Copies the characters, because a string_view does not keep them alive after the call.
    FStored.emplace_back(Value);
    return TCredentialStatus::csOk;
  }
  TCredentialStatus Remove(const std::string&, std::string&) override { return TCredentialStatus::csNotFound; }

 private:
  // Not owned: the vector has to outlive the store.
  std::vector<std::string>& FStored;
};

// Reads the raw bytes of a file, so a search also finds text in database pages that no query would
// return. A file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Runs statements on a database file with a plain connection of its own.
void ExecOnFile(const std::string& Path, const std::string& SQL) {
  sqlite3* H = nullptr;
  // Creates the file when it does not exist, which is how foreign.db comes into being below.
  ASSERT_EQ(sqlite3_open(Path.c_str(), &H), SQLITE_OK);
  char* Error = nullptr;
  const int Rc = sqlite3_exec(H, SQL.c_str(), nullptr, nullptr, &Error);
  // The message is copied before sqlite3_free releases it, and the connection is closed before the
  // result is asserted, because a failing ASSERT returns at once and would leave the file open.
  const std::string Message = Error != nullptr ? Error : "";
  sqlite3_free(Error);
  sqlite3_close(H);
  ASSERT_EQ(Rc, SQLITE_OK) << Message;
}

// Gives each test a live database, a settings manager working on it and a credential store that
// records what it is handed.
class ConfigTransferTest : public THostsDbTest {
 protected:
  void SetUp() override {
    // Goes first, because the lines below use the home folder and the database.
    THostsDbTest::SetUp();
    FLocal = std::make_unique<TLocalSettings>(FHome.Root() + "/local.ini");
    FSettings = std::make_unique<TSettingsManager>(DB(), std::make_unique<TRecordingStore>(FStored), *FLocal);
  }
  void TearDown() override {
    // Reverse order of SetUp: the settings manager was built on the local settings and the
    // database, so it goes before both.
    FSettings.reset();
    FLocal.reset();
    THostsDbTest::TearDown();
  }

  // Test files are put in the root of the home, while DataFolderFiles lists the data folder, so
  // they do not disturb its before-and-after comparison.
  std::string Path(const std::string& Name) const { return FHome.Root() + "/" + Name; }

  static std::vector<std::string> HostRows() {
    std::vector<std::string> Rows;
    THostwatchDB& Db = DB();
    // Held from opening the query to freeing it, because the current row is state of the shared
    // database object and another user of it could move the cursor.
    TDBLockGuard Lock(Db);
    Db.OpenQuery("SELECT ADDRESS, DISPLAY_NAME FROM HOST ORDER BY ID");
    while (Db.Next()) Rows.push_back(Db.GetFieldAsString(0) + "/" + Db.GetFieldAsString(1));
    Db.FreeQuery();
    return Rows;
  }

  // Compares names only, not contents; the sorted set makes the result independent of the order in
  // which the folder is listed.
  std::set<std::string> DataFolderFiles() const {
    std::set<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(FHome.DataFolder()))
      Names.insert(E.path().filename().string());
    return Names;
  }

  void SetAlertProgram(const std::string& Program, const std::string& Args, bool On) {
    FSettings->SetString("EXEC_PROGRAM", Program);
    FSettings->SetString("EXEC_ARGS", Args);
    FSettings->SetBoolean("ALERT_EXEC", On);
    // ExportConfiguration is given the database and not the settings manager, so the values have
    // to be written out before an export can contain them.
    FSettings->Flush();
  }

  // Declared before FSettings, so it is destroyed after it; the store inside FSettings holds a
  // reference to this vector.
  std::vector<std::string> FStored;
  std::unique_ptr<TLocalSettings> FLocal;
  std::unique_ptr<TSettingsManager> FSettings;
};

TEST_F(ConfigTransferTest, ExportIsOwnerOnlyWithoutPasswordAndImportsBack) {
  HostManager().Add("127.0.0.1", "one");
  HostManager().Add("::1", "six");
  bool Created = false;
  const int32_t Tag = TagManager().FindOrCreateByName("lab", Created)->Id;
  // Host 2 is the second one added above; the test counts on a fresh database numbering hosts from
  // 1.
  HostManager().SaveHostTags(2, {Tag});
  FSettings->SetString("PING_INTERVAL", "2000");
  FSettings->Flush();
  // Written by SQL, past the settings manager, and in mixed case, so the export has to recognise
  // the name whatever its letter case.
  ExecSQL("INSERT INTO SETTING (NAME, VALUE) VALUES ('Email_Pass', 's3cret-of-export')");

  const std::string File = Path("export.db");
  // The temporary stream closes at the end of the statement, so the old file is complete on disk.
  // With its wider mode of 0644 set next, the export has to replace the mode as well as the
  // contents.
  std::ofstream(File) << "an older file in the way";
  ::chmod(File.c_str(), 0644);
  ExportConfiguration(DB(), File);
  struct stat St {};
  ASSERT_EQ(::stat(File.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  // Searches the bytes rather than the rows, because the text of a deleted row can stay in the
  // file until its space is reused.
  EXPECT_EQ(FileBytes(File).find("s3cret-of-export"), std::string::npos) << "no trace of the password";
  // The header must be at offset 0, which shows that the older text was replaced and that the file
  // could be read at all.
  EXPECT_EQ(FileBytes(File).find("SQLite format 3"), 0u);
  for (const auto& E : std::filesystem::directory_iterator(FHome.Root()))
    EXPECT_EQ(E.path().filename().string().find(".export-"), std::string::npos) << "no temporary file is left";
  EXPECT_NE(FileBytes(DB().FileName()).find("s3cret-of-export"), std::string::npos)
      << "the live database is not touched by an export";

  // Exporting onto the database in use is refused.
  EXPECT_THROW(ExportConfiguration(DB(), DB().FileName()), EOSError);

  // The live configuration changes; the import brings the exported one back.
  ExecSQL("DELETE FROM SETTING WHERE NAME = 'Email_Pass'");
  HostManager().RemoveById(1);
  // This host is not in the export, so an import that merged instead of replacing would leave it
  // behind and fail the comparison of hosts.
  HostManager().Add("127.0.0.9", "later");
  FSettings->SetString("PING_INTERVAL", "5000");
  FSettings->Flush();
  const auto Before = DataFolderFiles();
  const TConfigImportResult R = ImportConfiguration(DB(), *FSettings, File);
  EXPECT_FALSE(R.AlertProgramSwitchedOff);
  EXPECT_EQ(HostRows(), (std::vector<std::string>{"127.0.0.1/one", "::1/six"}));
  // The link still names host 2, so the import has to keep the IDs and not number the hosts again.
  EXPECT_EQ(HostTagRows(), (std::vector<std::pair<int32_t, int32_t>>{{2, Tag}}));
  // The manager held 5000 just before, so 2000 can only appear if the import made it read the
  // database again.
  EXPECT_EQ(FSettings->GetString("PING_INTERVAL", ""), "2000") << "the settings are loaded again";
  EXPECT_EQ(DataFolderFiles(), Before) << "no rollback copy or temporary file is left behind";
}

// Renaming the copy over a special file would replace it by a plain file: a device node made
// here stands for /dev/full.
TEST_F(ConfigTransferTest, ExportRefusesPipesSocketsDevicesAndFolders) {
  const struct {
    const char* Why;
    const char* Name;
    std::function<bool(const std::string&)> Make;  // false: this machine cannot make it
    mode_t Kind;
    const char* Text;
  } Rows[] = {
      {"a named pipe", "pipe.db", [](const std::string& P) { return ::mkfifo(P.c_str(), 0600) == 0; }, S_IFIFO,
       "a named pipe"},
      {"a socket", "socket.db",
       [](const std::string& P) {
         const int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un A{};
         A.sun_family = AF_UNIX;
         // At most one byte less than the array is copied into a zeroed structure, so the path
         // keeps its terminating zero.
         std::strncpy(A.sun_path, P.c_str(), sizeof A.sun_path - 1);
         // Binding creates the socket's file, and closing the descriptor does not remove it, so
         // the file is still there for the export to meet.
         const bool Bound = ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
         ::close(Fd);
         return Bound;
       },
       S_IFSOCK, "a socket"},
      {"a character device", "full.db",
       [](const std::string& P) { return ::mknod(P.c_str(), S_IFCHR | 0600, ::makedev(1, 7)) == 0; }, S_IFCHR,
       "a character device"},
      {"a folder", "folder.db", [](const std::string& P) { return ::mkdir(P.c_str(), 0700) == 0; }, S_IFDIR,
       "a folder"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const std::string Target = Path(Row.Name);
    if (!Row.Make(Target)) {
      // Only root makes device nodes; the other kinds every user can make.
      if (Row.Kind == S_IFCHR && errno == EPERM) continue;
      ADD_FAILURE() << "cannot make " << Row.Why << " here: " << std::strerror(errno);
      continue;
    }
    try {
      ExportConfiguration(DB(), Target);
      // Reached only when the export did not throw.
      ADD_FAILURE() << "exported onto " << Row.Why;
    } catch (const EOSError& E) {
      EXPECT_EQ(std::string(E.what()),
                "cannot export to '" + Target + "': it is " + Row.Text + ", not a regular file");
    }
    struct stat St {};
    // lstat does not follow links, so it reports what is now at the path itself; a copy renamed
    // over it would show as a regular file.
    ASSERT_EQ(::lstat(Target.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & S_IFMT, Row.Kind) << "left as it was";
    // Through a symbolic link too.
    const std::string Link = Target + ".link";
    // A check that looked only at the given path would see a link and not the special file behind
    // it.
    ASSERT_EQ(::symlink(Target.c_str(), Link.c_str()), 0);
    EXPECT_THROW(ExportConfiguration(DB(), Link), EOSError);
    ASSERT_EQ(::lstat(Target.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & S_IFMT, Row.Kind);
  }
  for (const auto& E : std::filesystem::directory_iterator(FHome.Root()))
    EXPECT_EQ(E.path().filename().string().find(".export-"), std::string::npos) << "no temporary file is left";
}

TEST_F(ConfigTransferTest, HostileFilesAreRefusedWithTheLiveDataUnchanged) {
  HostManager().Add("127.0.0.1", "live");
  FSettings->SetString("MARK", "live");
  FSettings->Flush();
  const std::string Good = Path("good.db");
  ExportConfiguration(DB(), Good);

  struct TRow {
    const char* Name;
    std::string Make;  // statements run on a copy of a good export; "" for files made otherwise
    const char* Error;
  };
  // Each file starts as a copy of the same good export, so the one change made to it is what
  // causes the refusal. hex() writes two characters for each byte: zeroblob(129) becomes 258
  // characters, just over the limit of 256, and zeroblob(32768) becomes 65536. The byte ff never
  // occurs in UTF-8.
  const TRow Rows[] = {
      {"trigger.db", "CREATE TRIGGER T AFTER INSERT ON TAG BEGIN DELETE FROM HOST; END", "contains a trigger"},
      {"view.db", "CREATE VIEW V AS SELECT * FROM HOST", "contains a view"},
      {"columns.db", "ALTER TABLE HOST ADD COLUMN EVIL TEXT", "HOST does not match"},
      {"extra.db", "CREATE TABLE NOTES (X)", "unknown table 'NOTES'"},
      {"version.db", "PRAGMA user_version = 99", "schema version 99 is not supported"},
      {"missing-table.db", "DROP TABLE HOST_TAG", "HOST_TAG is missing"},
      // Rows beyond what the host dialog and the host import take.
      {"long-name.db", "UPDATE HOST SET DISPLAY_NAME = hex(zeroblob(32768))",
       "host 1 has a display name longer than 256 characters"},
      {"bytes.db", "UPDATE HOST SET DISPLAY_NAME = CAST(x'61ff62' AS TEXT)",
       "host 1 has a display name that is not UTF-8 text"},
      {"address.db", "UPDATE HOST SET ADDRESS = '-c 1 127.0.0.1'",
       "host 1 has an address that is neither an IP address nor a host name"},
      {"long-address.db", "UPDATE HOST SET ADDRESS = hex(zeroblob(32768))", "host 1 has an address longer than 253 bytes"},
      {"long-tag.db", "INSERT INTO TAG (ID, NAME, COLOR) VALUES (7, hex(zeroblob(129)), 0)",
       "tag 7 has a name longer than 256 characters"},
      {"many-tags.db",
       "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 100000) "
       "INSERT INTO TAG (ID, NAME, COLOR) SELECT I, 't' || I, 0 FROM N; "
       "INSERT INTO HOST_TAG (HOST_ID, TAG_ID) SELECT 1, ID FROM TAG",
       "host 1 has 100000 tags, more than 8"},
  };
  std::vector<std::pair<std::string, std::string>> Files;  // path, expected text
  for (const TRow& R : Rows) {
    std::filesystem::copy_file(Good, Path(R.Name));
    ExecOnFile(Path(R.Name), R.Make);
    Files.emplace_back(Path(R.Name), R.Error);
  }
  std::ofstream(Path("text.db")) << "Address,Name\n127.0.0.2,not a database\n";
  Files.emplace_back(Path("text.db"), "file is not a database");
  ExecOnFile(Path("foreign.db"), "CREATE TABLE SETTING (K, V); CREATE TABLE HOST (ID, URL)");
  Files.emplace_back(Path("foreign.db"), "");
  // SQLite opens a file of zero length as an empty database, so the refusal comes from the missing
  // tables and not from the file format.
  std::ofstream(Path("empty.db")).flush();
  Files.emplace_back(Path("empty.db"), "is missing");
  // Opening a pipe for reading normally blocks until a writer appears, so the import has to look
  // at the file type first or this test would hang.
  ASSERT_EQ(::mkfifo(Path("fifo.db").c_str(), 0600), 0);
  Files.emplace_back(Path("fifo.db"), "is not a regular file");
  Files.emplace_back(Path("absent.db"), "cannot open");

  // Taken once, before the first import, so a leftover from one file also fails the checks of
  // those after it.
  const auto Before = DataFolderFiles();
  for (const auto& [File, Error] : Files) {
    SCOPED_TRACE(File);
    // Stays in place only when the import returns normally, which the first check below then
    // reports.
    std::string Text = "(nothing raised)";
    try {
      ImportConfiguration(DB(), *FSettings, File);
    } catch (const std::exception& E) {
      Text = E.what();
    }
    EXPECT_NE(Text, "(nothing raised)");
    EXPECT_NE(Text.find(Error), std::string::npos) << Text;
    EXPECT_EQ(HostRows(), (std::vector<std::string>{"127.0.0.1/live"}));
    // Asks the database itself, since the settings manager could answer from memory.
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM SETTING WHERE NAME = 'MARK' AND VALUE = 'live'"), 1);
    EXPECT_EQ(DataFolderFiles(), Before);
  }
  // Shows that the refusals left the live database usable, and that the export on which the
  // changed copies were based is accepted without their changes.
  ImportConfiguration(DB(), *FSettings, Good);
  EXPECT_EQ(HostRows(), (std::vector<std::string>{"127.0.0.1/live"})) << "the live database still takes a good file";
}

TEST_F(ConfigTransferTest, AnImportedPasswordIsLeftOut) {
  const std::string File = Path("with-password.db");
  ExportConfiguration(DB(), File);
  // Added after the export, because an export leaves the password out.
  ExecOnFile(File, "INSERT INTO SETTING (NAME, VALUE) VALUES ('EMAIL_PASS', 's3cret-of-import')");
  ImportConfiguration(DB(), *FSettings, File);
  // upper() makes the count cover the name in any letter case.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM SETTING WHERE upper(NAME) = 'EMAIL_PASS'"), 0);
  EXPECT_TRUE(FStored.empty()) << "nothing went to the credential store";
  EXPECT_NE(FSettings->GetString("EMAIL_PASS", "none"), "s3cret-of-import");
  // Looking at the bytes also catches a password that was written to the live file and deleted
  // afterwards, so it has to be dropped before the data gets there.
  EXPECT_EQ(FileBytes(DB().FileName()).find("s3cret-of-import"), std::string::npos);
}

TEST_F(ConfigTransferTest, AnotherAlertProgramArrivesSwitchedOff) {
  struct TRow {
    // Program and arguments are compared as a pair: the third row keeps the program and changes
    // only the arguments, and is still switched off.
    const char *LiveProgram, *LiveArgs, *FileProgram, *FileArgs;
    // WantSwitchedOff reports a change made by the import, not just the final state: in the last
    // row the file already had the program off, so the result is off but the flag stays false.
    bool FileOn, WantOn, WantSwitchedOff;
    const char* Why;
  };
  const TRow Rows[] = {
      {"/usr/bin/notify", "-a", "/usr/bin/notify", "-a", true, true, false, "the same program stays on"},
      {"/usr/bin/notify", "-a", "/tmp/other", "-a", true, false, true, "another program"},
      {"/usr/bin/notify", "-a", "/usr/bin/notify", "-c 'rm -rf ~'", true, false, true, "other arguments"},
      {"", "", "/tmp/other", "", true, false, true, "a program where there was none"},
      {"/usr/bin/notify", "", "/tmp/other", "", false, false, false, "another program, off already"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    // The live database serves for both sides: it first takes the file's values to be exported,
    // then the live ones, so these steps cannot be swapped.
    SetAlertProgram(R.FileProgram, R.FileArgs, R.FileOn);
    const std::string File = Path("alert.db");
    ExportConfiguration(DB(), File);
    // The live switch is on in every row, so an off state afterwards comes from the import.
    SetAlertProgram(R.LiveProgram, R.LiveArgs, true);
    const TConfigImportResult Result = ImportConfiguration(DB(), *FSettings, File);
    EXPECT_EQ(Result.AlertProgramSwitchedOff, R.WantSwitchedOff);
    EXPECT_EQ(FSettings->GetBoolean("ALERT_EXEC", false), R.WantOn);
    EXPECT_EQ(FSettings->GetString("EXEC_PROGRAM", ""), R.FileProgram) << "the rest is imported as it is";
    // Checks the stored row as well as the manager's answer, so a switch turned off only in memory
    // would fail here.
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM SETTING WHERE NAME = 'ALERT_EXEC' AND VALUE = '1'"), R.WantOn ? 1 : 0)
        << "stored as well";
  }
}

}  // namespace

#include "core/Core.ConfigTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "base/Base.FileDescriptor.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/OSUtil.h"

namespace {

// Drops the password row, whatever the letter case of its name (names ignore letter case).
const std::string& ScrubPasswordSQL() {
  static const std::string SQL =
      "DELETE FROM SETTING WHERE upper(NAME) = '" + std::string(TSettingsManager::EMAIL_PASS) + "'";
  return SQL;
}

const char* FileKindName(mode_t Mode) {
  if (S_ISFIFO(Mode)) return "a named pipe";
  if (S_ISSOCK(Mode)) return "a socket";
  if (S_ISCHR(Mode)) return "a character device";
  if (S_ISBLK(Mode)) return "a block device";
  if (S_ISDIR(Mode)) return "a folder";
  return "not a regular file";
}

// The copy is renamed over the target: that is right for a regular file and a new path, but
// would turn a pipe, a socket or a device (/dev/full, say) into a plain file.
void CheckExportTarget(const std::string& FileName) {
  struct stat St {};
  if (::stat(FileName.c_str(), &St) != 0) {
    if (errno == ENOENT) return;
    RaiseOSError(errno, "cannot write '" + FileName + "'");
  }
  if (!S_ISREG(St.st_mode))
    throw EOSError(EINVAL, "cannot export to '" + FileName + "': it is " + FileKindName(St.st_mode) +
                               ", not a regular file");
}

void RemoveCopy(const std::string& Path) {
  for (const char* Suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((Path + Suffix).c_str());
}

}  // namespace

void ExportConfiguration(THostwatchDB& Database, const std::string& FileName) {
  // Renaming the copy over the open database would leave the program writing to a file that
  // has lost its name.
  struct stat Target {}, Live {};
  if (::stat(FileName.c_str(), &Target) == 0 && ::stat(Database.FileName().c_str(), &Live) == 0 &&
      Target.st_dev == Live.st_dev && Target.st_ino == Live.st_ino)
    throw EOSError(EINVAL, "cannot export to '" + FileName + "': it is the database in use");
  CheckExportTarget(FileName);
  // The copy is made in an owner-only file beside the target and renamed over it when whole,
  // so the target never holds a part of a copy and never is readable by others.
  std::string Temp = FileName + ".export-XXXXXX";
  TFileDescriptor File(::mkostemp(Temp.data(), O_CLOEXEC));
  if (!File.Valid()) RaiseOSError(errno, "cannot write '" + FileName + "'");
  File.Close();
  try {
    {
      TDBLockGuard Guard(Database);
      Database.CreateBackup(Temp, true, ScrubPasswordSQL());
    }
    // Once more: the path may have changed while the copy was made.
    CheckExportTarget(FileName);
    if (::rename(Temp.c_str(), FileName.c_str()) != 0) RaiseOSError(errno, "cannot write '" + FileName + "'");
  } catch (...) {
    RemoveCopy(Temp);
    throw;
  }
  const auto Slash = FileName.find_last_of('/');
  SyncFolder(Slash == std::string::npos ? "." : Slash == 0 ? "/" : FileName.substr(0, Slash));
}

TConfigImportResult ImportConfiguration(THostwatchDB& Database, TSettingsManager& Settings,
                                        const std::string& FileName) {
  const std::string Program = Settings.GetString("EXEC_PROGRAM", "");
  const std::string Args = Settings.GetString("EXEC_ARGS", "");
  {
    TDBLockGuard Guard(Database);
    Database.RestoreBackup(FileName, ScrubPasswordSQL());
  }
  Settings.Load();
  TConfigImportResult Result;
  if (Settings.GetBoolean("ALERT_EXEC", false) &&
      (Settings.GetString("EXEC_PROGRAM", "") != Program || Settings.GetString("EXEC_ARGS", "") != Args)) {
    Settings.SetBoolean("ALERT_EXEC", false);
    Settings.Flush();
    Result.AlertProgramSwitchedOff = true;
  }
  return Result;
}

// Configuration export and import: the whole database written to a file the user chose, and
// such a file taken back in place of the database. The stored e-mail password never travels
// either way, an exported file is readable by its owner only, and an imported file is checked
// as the database's restore checks it before anything changes. An imported configuration that
// names another alert program than the one in use arrives with that program switched off, so
// a file from elsewhere cannot make this program run a command of its choosing.
#pragma once

#include <string>

class THostwatchDB;
class TSettingsManager;

// Writes a compacted copy of the database to FileName, owner-only (0600), replacing the file
// there only once the copy is complete; the password row is left out. Takes the database lock.
// FileName must be a new path or a regular file: a pipe, a socket, a device or a folder is
// refused (EOSError) and left as it is.
// Failures raise (ESQLiteException, EOSError) and leave no temporary file behind.
void ExportConfiguration(THostwatchDB& Database, const std::string& FileName);

struct TConfigImportResult {
  // The imported settings had the alert program on and named another program or other
  // arguments than before: it was switched off and the user is to be told.
  bool AlertProgramSwitchedOff = false;
};

// Replaces the database with the file (THostwatchDB::RestoreBackup under the database lock:
// opened read-only and defensively, checked for the program's schema, a known user_version and
// no triggers or views, copied in with the previous file kept until the new one opens), leaving
// out any stored password, then reloads the settings. No monitoring thread may run. A refused
// or failed restore raises with the database as it was.
TConfigImportResult ImportConfiguration(THostwatchDB& Database, TSettingsManager& Settings,
                                        const std::string& FileName);

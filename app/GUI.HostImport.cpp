#include "app/GUI.HostImport.h"

#include <sys/stat.h>

#include <exception>
#include <functional>
#include <utility>

#include "app/GUI.MessageBox.h"
#include "app/GUI.Translate.h"
#include "app/General.MRUFiles.h"
#include "base/Base.Format.h"
#include "core/Common.Lang.h"
#include "core/Core.ConfigTransfer.h"
#include "core/Core.HostImport.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "core/General.SQLiteDB.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Dialogs.h"

namespace {

constexpr const char* CONFIG_FILTER = "Database files (*.db)|*.db|All files (*.*)|*.*";
constexpr uint8_t RECENT_FILES = 9;

// The text a failure shows the user, with where it happened when the database says so.
std::string FailureText(const std::exception& E) {
  if (const auto* Sql = dynamic_cast<const ESQLiteException*>(&E)) return Sql->FullMessage();
  return E.what();
}

bool FileExists(const std::string& Path) {
  struct stat St {};
  return ::stat(Path.c_str(), &St) == 0;
}

// The window's ticks switched off for the lifetime of the guard and on again after it, on every
// path.
class [[nodiscard]] TTimerPause {
 public:
  explicit TTimerPause(const std::function<void(bool)>& Enable) : FEnable(Enable) { FEnable(false); }
  ~TTimerPause() { FEnable(true); }
  TTimerPause(const TTimerPause&) = delete;
  TTimerPause& operator=(const TTimerPause&) = delete;

 private:
  const std::function<void(bool)>& FEnable;
};

}  // namespace

TTransferCommands::TTransferCommands(TTransferWindow Window, TActionList& List) : FWindow(std::move(Window)) {
  auto Make = [&](const char* Caption, const char* Hint, auto Handler) {
    auto* A = new TAction(FWindow.Owner);
    A->SetActionList(&List);
    A->SetCaption(TranslatedText(*A, TTextSlot::tsCaption, Caption));
    if (*Hint != 0) A->SetHint(TranslatedText(*A, TTextSlot::tsHint, Hint));
    A->OnExecute = [this, Handler](TComponent*) { (this->*Handler)(); };
    return A;
  };
  acAddSampleHosts = Make("Add Sample Hosts", "Add a set of well-known hosts for monitoring",
                          &TTransferCommands::acAddSampleHostsExecute);
  acImportHosts = Make("Import Hosts...", "Import hosts from a text file", &TTransferCommands::acImportHostsExecute);
  acExportConfig = Make("Export Configuration...", "", &TTransferCommands::acExportConfigExecute);
  acImportConfig = Make("Import Configuration...", "", &TTransferCommands::acImportConfigExecute);

  FRecent = new TMRUFiles(FWindow.Owner);
  FRecent->SetFullPath(false);
  FRecent->SetMaxEntries(RECENT_FILES);
  FRecent->OnClick = [this](TComponent* Sender, const std::string& FileName) { MRUConfigClick(Sender, FileName); };
}

void TTransferCommands::BindRecentFiles(TMenuItem* Anchor) {
  FRecent->SetMenuItem(Anchor);
  LoadMRU();
}

void TTransferCommands::LoadMRU() {
  const std::vector<std::string> Files = LocalSettings().GetMRUList();
  // From the oldest to the most recent, so that the stored order holds.
  for (auto It = Files.rbegin(); It != Files.rend(); ++It) FRecent->Add(*It);
}

void TTransferCommands::SaveMRU() {
  try {
    LocalSettings().SetMRUList(FRecent->Files());
  } catch (const std::exception& E) {
    // The list still works for this run; the user learns why it will not be there next time.
    ShowError(FailureText(E), T("Recent Files"));
  }
}

void TTransferCommands::acImportHostsExecute() {
  TOpenDialog Dialog(FWindow.Owner);
  Dialog.Title = T("Import Hosts");
  Dialog.Filter = T("Text files") + " (*.txt;*.csv)|*.txt;*.csv|" + T("All files") + " (*.*)|*.*";
  if (!Dialog.Execute()) return;
  THostImportResult Result;
  int32_t WithoutAddress = 0;
  try {
    // Reading, parsing and writing the rows run off the loop (a large file takes a while), the
    // window showing how far the write has got; the checks against the host list, the tags and
    // joining the hosts to the list stay here, on the main thread.
    const std::vector<std::string> HeaderWords = HostImportHeaderWords();
    const std::string FileName = Dialog.FileName;
    const std::string ProgressFormat = T("Importing hosts: %d%%");
    std::vector<THostImportEntry> Entries;
    RunOffLoop(
        [&](const THostProgress&) {
          Entries = ParseHostImportText(ReadHostImportFile(FileName), HeaderWords, &WithoutAddress);
        },
        ProgressFormat);
    THostImportPlan Plan = PlanHostImport(HostManager(), TagManager(), Entries);
    Result = Plan.Result;
    std::vector<std::unique_ptr<THost>> Written;
    RunOffLoop(
        [&](const THostProgress& Progress) {
          Written = HostManager().WriteNewHosts(Plan.NewHosts, Plan.FirstSortOrder, Progress);
        },
        ProgressFormat);
    Result.HostsImported = HostManager().JoinNewHosts(std::move(Written));
  } catch (const std::exception& E) {
    FWindow.RefreshTagBars();
    FWindow.RefreshHosts();
    ShowError(FailureText(E), T("Import Hosts"));
    return;
  }
  // New tags show in the filter bars at once.
  if (Result.TagsCreated > 0) FWindow.RefreshTagBars();
  FWindow.RefreshHosts();
  if (Result.HostLimitExceeded) {
    ShowError(Format(T("The file would take the host list past %d hosts, the most Hostwatch supports. Nothing was "
                       "imported."),
                     {MAX_HOST_COUNT}),
              T("Import Hosts"));
    return;
  }
  ShowInformation(HostImportReport(Result, WithoutAddress), T("Import Hosts"));
}

std::string HostImportReport(const THostImportResult& Result, int32_t WithoutAddress) {
  std::string Message;
  if (Result.HostsImported > 0) {
    Message = Lang().PluralFmt("Imported %d host.", "Imported %d hosts.", Result.HostsImported);
    if (Result.TagsCreated > 0)
      Message += " " + Lang().PluralFmt("Created %d new tag.", "Created %d new tags.", Result.TagsCreated);
  } else {
    Message = T("No new hosts were found in the file.");
  }
  // Lines that brought no host, and why: the user can mend the file.
  const struct {
    int32_t Count;
    const char* Text;
  } Reasons[] = {
      {Result.AlreadyKnown, "Already in the list: %d"},
      {WithoutAddress, "Without an address: %d"},
      {Result.SkippedInvalidText, "Lines skipped (not valid text): %d"},
      {Result.SkippedTooLong, "Lines skipped (address or name too long): %d"},
      {Result.SkippedInvalidAddress, "Lines skipped (not a valid IP address or host name): %d"},
  };
  int32_t Skipped = 0;
  for (const auto& Reason : Reasons) Skipped += Reason.Count;
  if (Skipped > 0) {
    Message += "\n\n" + Format(T("Lines skipped: %d"), {Skipped});
    for (const auto& Reason : Reasons)
      if (Reason.Count > 0) Message += "\n" + Format(T(Reason.Text), {Reason.Count});
  }
  return Message;
}

void TTransferCommands::RunOffLoop(const std::function<void(const THostProgress& Progress)>& Work,
                                   const std::string& ProgressFormat) {
  if (FWindow.RunInBackground)
    FWindow.RunInBackground(Work, ProgressFormat);
  else
    Work({});
}

void TTransferCommands::acAddSampleHostsExecute() {
  if (!Confirm(T("This will add a set of well-known hosts from around the world for monitoring. Continue?"),
               T("Add Sample Hosts")))
    return;
  int32_t Added = 0;
  try {
    Added = AddSampleHosts(HostManager());
  } catch (const std::exception& E) {
    ShowError(FailureText(E), T("Add Sample Hosts"));
    return;
  }
  if (Added == 0) return;
  FWindow.RefreshHosts();
}

void TTransferCommands::acExportConfigExecute() {
  TSaveDialog Dialog(FWindow.Owner);
  Dialog.Title = T("Export Configuration");
  Dialog.Filter = CONFIG_FILTER;
  Dialog.DefaultExt = ".db";
  Dialog.FileName = "Hostwatch.db";
  if (!Dialog.Execute()) return;
  try {
    ExportConfiguration(DB(), Dialog.FileName);
  } catch (const std::exception& E) {
    ShowError(FailureText(E), T("Export Error"));
    return;
  }
  FRecent->Add(Dialog.FileName);
  SaveMRU();
}

void TTransferCommands::acImportConfigExecute() {
  TOpenDialog Dialog(FWindow.Owner);
  Dialog.Title = T("Import Configuration");
  Dialog.Filter = CONFIG_FILTER;
  if (!Dialog.Execute()) return;
  if (!Confirm(T("This will replace the current configuration with the imported one. Continue?"), T("Import")))
    return;
  ImportConfigFromFile(Dialog.FileName);
}

void TTransferCommands::MRUConfigClick(TComponent*, const std::string& FileName) {
  if (!FileExists(FileName)) {
    ShowWarning(T("The selected file no longer exists."), T("Import"));
    FRecent->Remove(FileName);
    SaveMRU();
    return;
  }
  if (!Confirm(T("This will replace the current configuration with the imported one. Continue?"), T("Import")))
    return;
  ImportConfigFromFile(FileName);
}

void TTransferCommands::ImportConfigFromFile(const std::string& FileName) {
  THostManager& Hosts = HostManager();
  std::string Failure;
  TConfigImportResult Result;
  {
    const TTimerPause TimersPaused(FWindow.EnableTimers);
    // A flush in progress holds counts of the hosts being replaced: it must not reach the
    // imported file.
    Hosts.StopStatsWorker();
    // A trace of a host that may not survive the import ends now; the route view starts empty.
    FWindow.StopRouteTrace();
    Hosts.StopPinging();
    try {
      Result = ImportConfiguration(DB(), Settings(), FileName);
      TagManager().LoadFromDB();
      Hosts.LoadFromDB();
      Hosts.SetFilterTags({});
      FWindow.ResetAlerts();
      // The bars show the imported tags, none checked.
      FWindow.RefreshTagBars();
      FRecent->Add(FileName);
    } catch (const std::exception& E) {
      Failure = FailureText(E);
      try {
        Hosts.LoadFromDB();
      } catch (const std::exception& Reload) {
        Failure += "\n" + FailureText(Reload);
      }
    }
    FWindow.ResetRouteView();
    Hosts.StartPinging();
  }
  FWindow.RefreshHosts();
  // Monitoring runs again before a box waits for the user.
  if (!Failure.empty()) {
    ShowError(Failure, T("Import Error"));
    return;
  }
  SaveMRU();
  std::string Message = T("Configuration imported successfully.");
  if (Result.AlertProgramSwitchedOff)
    Message += "\n\n" + T("The imported configuration names another alert program than before. Running it has "
                            "been switched off: check it in the alert settings before switching it on again.");
  ShowInformation(Message, T("Import"));
}

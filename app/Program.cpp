#include "app/Program.h"

#include <cassert>
#include <cstdio>
#include <exception>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.MessageBox.h"
#include "app/Net.UrlClient.h"
#include "base/Base.Format.h"
#include "core/Common.Lang.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "core/General.Email.h"
#include "core/General.SQLiteDB.h"
#include "core/NetUtil.Linux.h"
#include "core/OSUtil.Linux.h"
#include "platform/system/System.Process.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Gtk.h"

namespace {

// Main thread only: set while the program runs a main window.
struct TRunState {
  bool RestartRequested = false;
  std::function<void()> Quit;
};
TRunState* GRunState = nullptr;

// Clears the restart hook of the operating-system helper whatever way the loop ends.
class [[nodiscard]] TRestartHookScope {
 public:
  explicit TRestartHookScope(TPlatformOSUtil* OS) : FOS(OS) {
    if (FOS != nullptr) FOS->OnRestartShutdown = [] { RequestRestart(); };
  }
  ~TRestartHookScope() {
    if (FOS != nullptr) FOS->OnRestartShutdown = nullptr;
  }
  TRestartHookScope(const TRestartHookScope&) = delete;
  TRestartHookScope& operator=(const TRestartHookScope&) = delete;

 private:
  TPlatformOSUtil* FOS;
};

// Module shutdown of the engine, in reverse order of creation: the mail threads are awaited
// (bounded) first, the settings store writes its changes on the way, the database closes last.
void ShutdownEngine() {
  FreeEmailSender();
  FreeTagManager();
  FreeHostManager();
  FreeSettings();
  FreeLocalSettings();
  FreeDB();
}

// A start that cannot go on: the reason goes to stderr always, and into an error box when a
// display can be opened (a program started from a desktop menu has no terminal to show it).
void ReportStartFailure(TApplication& App, const TProgramOptions& Options, const std::string& Why) {
  // English on stderr: a log or a support request should read the same on every machine.
  std::fprintf(stderr, "Hostwatch cannot start: %s\n", Why.c_str());
  std::fflush(stderr);
  try {
    const std::string Text = Format(T("Hostwatch cannot start: %s"), {Why});
    if (!App.Initialized())
      App.Initialize(Options.CreateBackend ? Options.CreateBackend() : std::make_unique<TGtkBackend>());
    // The text is translated already; the box must not look it up again.
    BoxSetup().Translate = nullptr;
    ShowError(Text, "Hostwatch");
  } catch (const std::exception&) {
    // No display (or no usable one): stderr has said it.
  }
}

bool SpawnSelf(const std::vector<std::string>& Argv) {
  std::string Error;
  return SpawnDetached(OwnImagePath(), Argv, Error);
}

}  // namespace

void RequestRestart() {
  assert(IsMainThread() && "a restart is asked for on the main thread");
  if (GRunState == nullptr) return;
  GRunState->RestartRequested = true;
  if (GRunState->Quit)
    GRunState->Quit();
  else if (Application != nullptr)
    Application->Terminate();
}

int HostwatchMain(const std::vector<std::string>& Args, TProgramOptions Options) {
  MarkMainThread();
  auto App = std::make_unique<TApplication>();

  InitAppInstance(Args);
  if (!GAppInstance()->IsFirstInstance()) {
    const std::string Refusal = GAppInstance()->StartRefusal();
    FreeAppInstance();
    if (Refusal.empty()) return 0;  // handed over to the running instance
    ReportStartFailure(*App, Options, Refusal);
    return 1;
  }
  InitColorSchemes();
  // libcurl's process-wide set-up, before any thread could start a request.
  UrlClientInitialize();
  RaiseOpenFilesLimit();

  if (!Options.CreateMainWindow) {
    std::puts("Hostwatch: the libraries are built; the main window is not built yet.");
    FreeAppInstance();
    return 0;
  }

  App->Title = "Hostwatch";
  BoxSetup().Title = "Hostwatch";
  BoxSetup().Translate = [](const std::string& English) { return Lang().GetItemName(English); };
  // Opening the data folder and the database, the display and the main window can fail for
  // reasons outside the program (a config home that is a file, a folder without write access,
  // a database file that is not one, no display): each ends the start with its reason and a
  // non-zero exit code, never with an abort, and leaves the files as they are.
  std::unique_ptr<TRestartHookScope> Hook;
  TMainWindow Window;
  TRunState State;
  try {
    // The first settings access: opens the data folder and the database.
    App->ShowMainForm = !Settings().GetBoolean("START_MINIMISED", false);
    // Now, while the process is small: finding the desktop's bus may fork it.
    Settings().ConnectCredentialsInBackground();
    App->Initialize(Options.CreateBackend ? Options.CreateBackend() : std::make_unique<TGtkBackend>());
    GRunState = &State;
    Hook = std::make_unique<TRestartHookScope>(dynamic_cast<TPlatformOSUtil*>(&GOSUtil()));
    Window = Options.CreateMainWindow(*App);
  } catch (const std::exception& E) {
    GRunState = nullptr;
    Hook.reset();
    std::string Why = E.what();
    if (const auto* Sql = dynamic_cast<const ESQLiteException*>(&E)) Why = Sql->FullMessage();
    ReportStartFailure(*App, Options, Why);
    App->DestroyComponents();
    ShutdownEngine();
    FreeColorSchemes();
    FreeAppInstance();
    App.reset();
    return 1;
  }
  {
    State.Quit = Window.Quit;
    if (Window.Form != nullptr) {
      GAppInstance()->SetOnSecondInstance(Window.HandleSecondInstance);
      App->Run();
      GAppInstance()->SetOnSecondInstance(nullptr);
    }
  }
  Hook.reset();
  GRunState = nullptr;

  // The windows go first: they stop the engine's threads and store their state.
  App->DestroyComponents();
  ShutdownEngine();
  FreeColorSchemes();
  FreeAppInstance();
  App.reset();

  if (State.RestartRequested) {
    std::vector<std::string> Argv{OwnExecutablePath(Args.empty() ? std::string() : Args[0])};
    const std::vector<std::string> Rest = RestartArguments(
        Args.empty() ? std::vector<std::string>() : std::vector<std::string>(Args.begin() + 1, Args.end()));
    Argv.insert(Argv.end(), Rest.begin(), Rest.end());
    if (!(Options.Relaunch ? Options.Relaunch(Argv) : SpawnSelf(Argv))) return 1;
  }
  return 0;
}

#include "app/Program.h"

#include <cassert>
#include <cstdio>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.MessageBox.h"
#include "core/Common.Lang.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "core/General.Email.h"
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

bool SpawnSelf(const std::vector<std::string>& Argv) {
  std::string Error;
  return SpawnDetached("/proc/self/exe", Argv, Error);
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
    FreeAppInstance();
    return 0;
  }
  InitColorSchemes();
  RaiseOpenFilesLimit();

  if (!Options.CreateMainWindow) {
    std::puts("Hostwatch: the libraries are built; the main window is not built yet.");
    FreeAppInstance();
    return 0;
  }

  App->Title = "Hostwatch";
  BoxSetup().Title = "Hostwatch";
  BoxSetup().Translate = [](const std::string& English) { return Lang().GetItemName(English); };
  // The first settings access: opens the data folder and the database.
  App->ShowMainForm = !Settings().GetBoolean("START_MINIMISED", false);
  App->Initialize(Options.CreateBackend ? Options.CreateBackend() : std::make_unique<TGtkBackend>());

  TRunState State;
  GRunState = &State;
  {
    TRestartHookScope Hook(dynamic_cast<TPlatformOSUtil*>(&GOSUtil()));
    const TMainWindow Window = Options.CreateMainWindow(*App);
    State.Quit = Window.Quit;
    if (Window.Form != nullptr) {
      GAppInstance()->SetOnSecondInstance(Window.HandleSecondInstance);
      App->Run();
      GAppInstance()->SetOnSecondInstance(nullptr);
    }
  }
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

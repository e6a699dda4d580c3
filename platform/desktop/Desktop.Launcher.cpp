/*
 * Connects the TDesktopLauncher interface to the sound, URI and process helpers, passing each call
 * straight through and keeping no state.
 */
#include "platform/desktop/Desktop.Launcher.h"

#include "platform/desktop/Desktop.Open.h"
#include "platform/desktop/Desktop.Sound.h"
#include "platform/system/System.Process.h"

namespace {

class TSystemDesktopLauncher : public TDesktopLauncher {
 public:
  bool PlaySoundFile(const std::string& Path) override {
    // The interface returns only success or failure here, so the helper's message is dropped.
    std::string Error;
    return StartSoundPlayback(Path, Error);
  }
  bool OpenUri(const std::string& Uri) override {
    std::string Error;
    return OpenUriWithDefaultApp(Uri, Error);
  }
  bool Spawn(const std::string& Program, const std::vector<std::string>& Argv,
             std::string& Error) override {
    return SpawnDetached(Program, Argv, Error);
  }
};

}  // namespace

std::unique_ptr<TDesktopLauncher> CreateDesktopLauncher() {
  return std::make_unique<TSystemDesktopLauncher>();
}

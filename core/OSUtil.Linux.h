// TPlatformOSUtil: the operating-system helpers on Linux. Data folder from XDG_CONFIG_HOME
// (else ~/.config); dark mode from GTK when a display exists; sound, URLs, folders and the
// relaunch go through a TDesktopLauncher (GStreamer, GIO, posix_spawn), so no shell is ever
// involved and tests can record what would have been started. URL and folder targets are
// checked first: only http, https, mailto and file targets, and nothing starting with "-".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/OSUtil.h"

class TDesktopLauncher;

// The user's cache folder, without a trailing "/": $XDG_CACHE_HOME when it is absolute, else
// ~/.cache. Creates nothing.
std::string UserCachePath();

class TPlatformOSUtil : public TOSUtil {
 public:
  TPlatformOSUtil();
  explicit TPlatformOSUtil(std::unique_ptr<TDesktopLauncher> Launcher);
  ~TPlatformOSUtil() override;

  bool IsSystemDarkMode() override;
  bool IsUserAdmin() override;
  std::string GetUserName() override;
  std::string GetCompName() override;
  std::string GetDataPath() override;
  std::string GetCommonPath() override;
  TIconSize GetSmallIconSize() override;
  int32_t GetDefaultWeekStart() override;
  bool GetDiskSpace(const std::string& Path, uint64_t& Available, uint64_t& Total) override;
  bool IsPathWritable(const std::string& Folder) override;
  std::string ExpandEnvironment(const std::string& Text) override;
  bool GetFileInfo(const std::string& Path, TDateTime& Created, TDateTime& Modified,
                   uint64_t& Size) override;
  bool GetMemoryInfo(uint64_t& Available, uint64_t& Total) override;
  bool OpenURL(const std::string& Target) override;
  bool ShowInFolder(const std::string& Path) override;
  bool PlaySound(const std::string& Path) override;
  // With OnRestartShutdown set, only calls it: the program body runs its ordinary shutdown and
  // then starts the new instance itself (RestartArguments), once the database is closed.
  // Without one, starts "/proc/self/exe" with "-restart" and this process's arguments (every
  // "-restart" dropped, whatever its case) and exits with code 0; raises EOSError when the new
  // instance cannot be started, and this one goes on running.
  void RestartApplication() override;

  // The program body's ordinary quit (timers stopped, statistics flushed, state stored),
  // followed by the start of the new instance.
  std::function<void()> OnRestartShutdown;

  using TOSUtil::GetDataPath;

  // Puts another launcher in place and returns the one it replaces: tests of the whole program
  // record through it what would have been played, opened or started.
  std::unique_ptr<TDesktopLauncher> ReplaceLauncher(std::unique_ptr<TDesktopLauncher> Launcher);

 protected:
  bool GetWindowBackground(uint8_t& Red, uint8_t& Green, uint8_t& Blue) override;

 private:
  std::unique_ptr<TDesktopLauncher> FLauncher;
};

// Checks an OpenURL target and turns it into the URI handed to the desktop: http, https,
// mailto and file URIs as they are, an existing local path as a file URI. Empty when refused
// (a leading "-", another scheme, control characters, a path that does not exist).
std::string CheckedOpenTarget(std::string_view Target);
// "file://" and the absolute path with every byte outside RFC 3986's unreserved set and "/"
// percent-encoded.
std::string FileUriOf(std::string_view AbsolutePath);
// The arguments of a relaunch: "-restart" followed by ProgramArgs (without the program name)
// except every one equal to "-restart" in any letter case.
std::vector<std::string> RestartArguments(const std::vector<std::string>& ProgramArgs);
// Whether the file's first bytes are those of a WAV (RIFF/WAVE) or MP3 (ID3 tag or MPEG audio
// frame) file, the formats the program plays.
bool LooksLikeSound(std::string_view Header);

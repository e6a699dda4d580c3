// TDesktopLauncher: the seam through which the operating-system helpers reach the desktop:
// sound playback, handing a URI to its default application, and starting a program by
// argument vector. The real one (CreateDesktopLauncher) uses GStreamer, GIO and posix_spawn;
// tests pass a recording fake, so no sound device, browser or child process is needed.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TDesktopLauncher {
 public:
  virtual ~TDesktopLauncher() = default;
  // Starts playing an existing sound file (absolute path) and returns at once.
  virtual bool PlaySoundFile(const std::string& Path) = 0;
  // Opens a URI that the caller has checked (http, https, mailto or file) with its default
  // application, without waiting.
  virtual bool OpenUri(const std::string& Uri) = 0;
  // Starts Program with Argv, not waited for; false with Error set when it could not start.
  virtual bool Spawn(const std::string& Program, const std::vector<std::string>& Argv,
                     std::string& Error) = 0;
};

std::unique_ptr<TDesktopLauncher> CreateDesktopLauncher();

// TOSUtil: the few services the monitor needs from the operating system behind one abstract
// class: data folder, dark appearance, sound playback, opening URLs and folders, relaunch, and
// small helpers (disk and memory figures, file times). GOSUtil returns the one instance, the
// Linux half (OSUtil.Linux) created on first use from the main thread during start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Base.DateTime.h"
#include "base/Base.Exception.h"

// An operating-system call that failed: the errno value and the system's text.
class EOSError : public Exception {
 public:
  EOSError(int Code, const std::string& Message) : Exception(Message), FCode(Code) {}
  int ErrorCode() const { return FCode; }

 private:
  int FCode;
};

// "<What>: <strerror> (code <Code>)" as an EOSError, for the errno value Code.
[[noreturn]] void RaiseOSError(int Code, const std::string& What);

// Opens Path read-only and returns the descriptor when it names a regular file. The type is
// checked first and the file opened without blocking, so a FIFO, socket or device never makes
// the caller wait; such a file raises EOSError (EINVAL) "'<Path>' is not a regular file", and
// a failing call raises EOSError with its errno.
int OpenRegularFileForReading(const std::string& Path);
// Replaces FileName with Data so that a crash leaves the old file or the new one, never a part
// of either: written to an owner-only temporary file beside it, flushed to disk, renamed over
// it, and the folder flushed so the rename itself lasts. A failure removes the temporary file
// and raises EOSError "cannot write 'FileName'"; the old file is then untouched. The new file
// gets the permission bits Mode (owner-only unless the caller asks for more).
void WriteFileAtomically(const std::string& FileName, std::string_view Data, unsigned Mode = 0600);
// Flushes a folder's entries (a file renamed or made in it) to disk; failures are ignored, as
// nothing can be done about them after the change.
void SyncFolder(const std::string& Folder);

struct TIconSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

class TOSUtil {
 public:
  virtual ~TOSUtil() = default;

  virtual bool IsSystemDarkMode() = 0;
  // Dark when the window background's luminance is below one half.
  virtual bool IsAppDarkMode();
  virtual bool IsUserAdmin() = 0;
  virtual std::string GetUserName() = 0;
  virtual std::string GetCompName() = 0;
  // The per-user settings folder, without a trailing "/".
  virtual std::string GetDataPath() = 0;
  virtual std::string GetCommonPath() = 0;
  virtual TIconSize GetSmallIconSize() = 0;
  // 1 for Sunday up to 7 for Saturday.
  virtual int32_t GetDefaultWeekStart() = 0;
  virtual bool GetDiskSpace(const std::string& Path, uint64_t& Available, uint64_t& Total) = 0;
  virtual bool IsPathWritable(const std::string& Folder) = 0;
  virtual std::string ExpandEnvironment(const std::string& Text) = 0;
  virtual bool GetFileInfo(const std::string& Path, TDateTime& Created, TDateTime& Modified,
                           uint64_t& Size) = 0;
  virtual bool GetMemoryInfo(uint64_t& Available, uint64_t& Total) = 0;
  virtual bool OpenURL(const std::string& Target) = 0;
  virtual bool ShowInFolder(const std::string& Path) = 0;
  // Starts playing the file and returns at once; false when it is missing or not playable.
  virtual bool PlaySound(const std::string& Path) = 0;
  // Starts a new instance with "-restart", then ends this one through the ordinary shutdown.
  virtual void RestartApplication() = 0;

  // GetDataPath(), then "/" Company and "/" Product for each that is not empty. Creates nothing.
  std::string GetDataPath(const std::string& Company, const std::string& Product);

 protected:
  // The window background as red, green and blue bytes; false when there is no display.
  virtual bool GetWindowBackground(uint8_t& Red, uint8_t& Green, uint8_t& Blue) = 0;
};

// The luminance rule of IsAppDarkMode: (0.2126 R + 0.7152 G + 0.0722 B) / 255 below 0.5.
bool IsDarkBackground(uint8_t Red, uint8_t Green, uint8_t Blue);

// The process-wide instance (created on the first call).
TOSUtil& GOSUtil();

/*
 * Implements the operating-system helpers that need nothing desktop-specific: errno failures as
 * exceptions, guarded opening, atomic replacement of files, and the TOSUtil methods that only
 * build on the virtual ones. Failures pass through RaiseOSError, so errno is saved before any
 * cleanup call can change it. GOSUtil joins the abstract class to its Linux implementation.
 */
#include "core/OSUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/Base.FileDescriptor.h"
#include "core/OSUtil.Linux.h"

void RaiseOSError(int Code, const std::string& What) {
  throw EOSError(Code, What + ": " + std::strerror(Code) + " (code " + std::to_string(Code) + ")");
}

int OpenRegularFileForReading(const std::string& Path) {
  // EINVAL is chosen here because no system call failed and errno holds nothing useful.
  const auto NotRegular = [&Path] {
    throw EOSError(EINVAL, "'" + Path + "' is not a regular file");
  };
  struct stat Before {};
  if (::stat(Path.c_str(), &Before) != 0) RaiseOSError(errno, "cannot open '" + Path + "'");
  if (!S_ISREG(Before.st_mode)) NotRegular();
  // Non-blocking: the name may have been swapped for a FIFO since the check above.
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) RaiseOSError(errno, "cannot open '" + Path + "'");
  // Asks the descriptor, not the name, so the answer concerns the very file that was opened.
  struct stat After {};
  if (::fstat(Fd, &After) != 0) {
    const int Error = errno;
    ::close(Fd);
    RaiseOSError(Error, "cannot read '" + Path + "'");
  }
  if (!S_ISREG(After.st_mode)) {
    ::close(Fd);
    NotRegular();
  }
  return Fd;
}

void WriteFileAtomically(const std::string& FileName, std::string_view Data, unsigned Mode) {
  // Beside the target, because rename cannot cross file systems; mkostemp replaces the six X's in
  // this string.
  std::string Temp = FileName + ".XXXXXX";
  TFileDescriptor File(::mkostemp(Temp.data(), O_CLOEXEC));
  if (!File.Valid()) RaiseOSError(errno, "cannot write '" + FileName + "'");
  std::size_t Done = 0;
  int Error = 0;
  // mkostemp makes the file owner-only; wider bits are set on the descriptor, before any data.
  if (Mode != 0600 && ::fchmod(File.Get(), static_cast<mode_t>(Mode)) != 0) Error = errno;
  while (Error == 0 && Done < Data.size()) {
    const ssize_t N = ::write(File.Get(), Data.data() + Done, Data.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      Error = errno;
      break;
    }
    // A write may take fewer bytes than offered; the next round offers the rest.
    Done += static_cast<std::size_t>(N);
  }
  if (Error == 0 && ::fsync(File.Get()) != 0) Error = errno;
  // An error from closing counts as well, but never hides an earlier one.
  if (File.Close() != 0 && Error == 0) Error = errno;
  if (Error == 0 && ::rename(Temp.c_str(), FileName.c_str()) != 0) Error = errno;
  if (Error != 0) {
    ::unlink(Temp.c_str());
    RaiseOSError(Error, "cannot write '" + FileName + "'");
  }
  const auto Slash = FileName.find_last_of('/');
  // "a" gives ".", "/a" gives "/", and "/a/b" gives "/a".
  SyncFolder(Slash == std::string::npos ? "." : Slash == 0 ? "/" : FileName.substr(0, Slash));
}

void SyncFolder(const std::string& Folder) {
  const TFileDescriptor Handle(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Handle.Valid()) ::fsync(Handle.Get());
}

bool IsDarkBackground(uint8_t Red, uint8_t Green, uint8_t Blue) {
  // Green weighs most: pure green gives 0.7152 and is light, pure red gives 0.2126 and is dark.
  const double Luminance = (0.2126 * Red + 0.7152 * Green + 0.0722 * Blue) / 255.0;
  return Luminance < 0.5;
}

bool TOSUtil::IsAppDarkMode() {
  uint8_t Red = 0, Green = 0, Blue = 0;
  // Without a display the answer is light.
  if (!GetWindowBackground(Red, Green, Blue)) return false;
  return IsDarkBackground(Red, Green, Blue);
}

std::string TOSUtil::GetDataPath(const std::string& Company, const std::string& Product) {
  std::string Path = GetDataPath();
  if (!Company.empty()) Path += "/" + Company;
  if (!Product.empty()) Path += "/" + Product;
  return Path;
}

TOSUtil& GOSUtil() {
  static const std::unique_ptr<TOSUtil> Instance = std::make_unique<TPlatformOSUtil>();
  return *Instance;
}

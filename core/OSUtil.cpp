#include "core/OSUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/OSUtil.Linux.h"

void RaiseOSError(int Code, const std::string& What) {
  throw EOSError(Code, What + ": " + std::strerror(Code) + " (code " + std::to_string(Code) + ")");
}

int OpenRegularFileForReading(const std::string& Path) {
  const auto NotRegular = [&Path] {
    throw EOSError(EINVAL, "'" + Path + "' is not a regular file");
  };
  struct stat Before {};
  if (::stat(Path.c_str(), &Before) != 0) RaiseOSError(errno, "cannot open '" + Path + "'");
  if (!S_ISREG(Before.st_mode)) NotRegular();
  // Non-blocking: the name may have been swapped for a FIFO since the check above.
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) RaiseOSError(errno, "cannot open '" + Path + "'");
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

bool IsDarkBackground(uint8_t Red, uint8_t Green, uint8_t Blue) {
  const double Luminance = (0.2126 * Red + 0.7152 * Green + 0.0722 * Blue) / 255.0;
  return Luminance < 0.5;
}

bool TOSUtil::IsAppDarkMode() {
  uint8_t Red = 0, Green = 0, Blue = 0;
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

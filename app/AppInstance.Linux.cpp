#include "app/AppInstance.Linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/Core.Storage.h"
#include "core/OSUtil.Linux.h"

namespace {

// How long one sender may take to deliver its message before the listener drops it.
constexpr int MESSAGE_TIMEOUT_MS = 2000;

using TDeadline = std::chrono::steady_clock::time_point;

TDeadline DeadlineIn(uint32_t Ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms); }

// Sets the socket's send time-out to what is left until Deadline: on a Unix stream socket it
// bounds a connect() that waits for room in the listener's backlog as well as every send().
// False, with errno ETIMEDOUT, when nothing is left.
bool LimitSendTime(int Fd, TDeadline Deadline) {
  const auto Left = std::chrono::duration_cast<std::chrono::microseconds>(Deadline - std::chrono::steady_clock::now());
  if (Left.count() <= 0) {
    errno = ETIMEDOUT;
    return false;
  }
  timeval Limit{};
  Limit.tv_sec = static_cast<time_t>(Left.count() / 1000000);
  Limit.tv_usec = static_cast<suseconds_t>(Left.count() % 1000000);
  return ::setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Limit, sizeof Limit) == 0;
}

bool MakeAddress(const std::string& Path, sockaddr_un& Address) {
  std::memset(&Address, 0, sizeof Address);
  Address.sun_family = AF_UNIX;
  if (Path.size() >= sizeof Address.sun_path) return false;
  std::memcpy(Address.sun_path, Path.data(), Path.size());
  return true;
}

void CloseFd(int& Fd) {
  if (Fd < 0) return;
  // Close once: on EINTR the descriptor is released already.
  ::close(Fd);
  Fd = -1;
}

// The peer of a connected Unix socket runs as this user.
bool PeerIsSelf(int Fd) {
  ucred Cred{};
  socklen_t Len = sizeof Cred;
  return ::getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Cred, &Len) == 0 && Len == sizeof Cred &&
         Cred.uid == ::getuid();
}

enum class TPathState : uint8_t { psMissing, psOwnSocket, psForeign };

// What sits at Path, without following a symbolic link.
TPathState SocketPathState(const std::string& Path) {
  struct stat St{};
  if (::lstat(Path.c_str(), &St) != 0) return errno == ENOENT ? TPathState::psMissing : TPathState::psForeign;
  if (!S_ISSOCK(St.st_mode) || St.st_uid != ::getuid()) return TPathState::psForeign;
  return TPathState::psOwnSocket;
}

// Removes Path when it is a regular file or socket of this user (never through a link).
void RemoveOwnFile(const std::string& Path) {
  struct stat St{};
  if (::lstat(Path.c_str(), &St) != 0 || St.st_uid != ::getuid()) return;
  if (S_ISREG(St.st_mode) || S_ISSOCK(St.st_mode)) ::unlink(Path.c_str());
}

// Connects before Deadline. A listener whose backlog is full (its instance is too busy to accept)
// keeps connect() waiting: past the deadline Error is ETIMEDOUT.
int ConnectTo(const std::string& Path, TDeadline Deadline, int& Error) {
  sockaddr_un Address;
  Error = ENAMETOOLONG;
  if (!MakeAddress(Path, Address)) return -1;
  int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) {
    Error = errno;
    return -1;
  }
  int Rc;
  do {
    Rc = LimitSendTime(Fd, Deadline) ? ::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) : -1;
  } while (Rc != 0 && errno == EINTR);
  if (Rc != 0) {
    Error = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
    CloseFd(Fd);
    return -1;
  }
  Error = 0;
  return Fd;
}

// Writes all of Data to a file; false on failure.
bool WriteAll(int Fd, std::string_view Data) {
  while (!Data.empty()) {
    const ssize_t N = ::write(Fd, Data.data(), Data.size());
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Data.remove_prefix(static_cast<size_t>(N));
  }
  return true;
}

// Sends all of Data on a connected socket before Deadline; false, with Error, when the reader
// went away (never SIGPIPE) or did not take it in time (ETIMEDOUT).
bool SendAll(int Fd, std::string_view Data, TDeadline Deadline, int& Error) {
  while (!Data.empty()) {
    if (!LimitSendTime(Fd, Deadline)) {
      Error = errno;
      return false;
    }
    const ssize_t N = ::send(Fd, Data.data(), Data.size(), MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      Error = N == 0 ? EPIPE : errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
      return false;
    }
    Data.remove_prefix(static_cast<size_t>(N));
  }
  return true;
}

}  // namespace

std::string PrivateFolder(const std::string& Path, std::string* Error) {
  const auto Fail = [&](const std::string& Why) {
    if (Error != nullptr) *Error = "cannot use the folder '" + Path + "': " + Why;
    return std::string();
  };
  const auto Slash = Path.find_last_of('/');
  if (Slash != std::string::npos && Slash > 0) {
    try {
      ForceFolders(Path.substr(0, Slash));
    } catch (const std::exception& E) {
      return Fail(E.what());
    }
  }
  if (::mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return Fail(std::strerror(errno));
  // Opened without following a link, so the checks and the mode change below concern the
  // folder itself and nothing another user put in its place.
  int Fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) {
    const int Code = errno;
    return Fail(Code == ELOOP || Code == ENOTDIR ? "it is not a folder" : std::strerror(Code));
  }
  struct stat St{};
  std::string Why;
  if (::fstat(Fd, &St) != 0)
    Why = std::strerror(errno);
  else if (St.st_uid != ::getuid())
    Why = "it belongs to user " + std::to_string(St.st_uid);
  else if ((St.st_mode & 077) != 0 && ::fchmod(Fd, 0700) != 0)
    Why = std::string("it is open to other users and cannot be closed: ") + std::strerror(errno);
  CloseFd(Fd);
  if (!Why.empty()) return Fail(Why);
  return Path;
}

std::string FallbackRuntimeDirectory() { return UserCachePath() + "/hostwatch"; }

std::string RuntimeDirectory(std::string* Error) {
  const char* Dir = std::getenv("XDG_RUNTIME_DIR");
  if (Dir != nullptr && Dir[0] == '/') {
    struct stat St{};
    if (::stat(Dir, &St) == 0 && S_ISDIR(St.st_mode) && St.st_uid == ::getuid() && (St.st_mode & 077) == 0)
      return Dir;
  }
  return PrivateFolder(FallbackRuntimeDirectory(), Error);
}

// ---- listener --------------------------------------------------------------------------------

TSocketListenerThread::TSocketListenerThread(TAppInstance& Owner, int Socket, int PipeRead)
    : TAppInstanceThread(Owner), FSocket(Socket), FPipeRead(PipeRead) {}

void TSocketListenerThread::Execute() {
  while (!Terminated()) {
    pollfd Fds[2] = {{FSocket, POLLIN, 0}, {FPipeRead, POLLIN, 0}};
    const int N = ::poll(Fds, 2, -1);
    if (N < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (Fds[1].revents != 0) return;
    if ((Fds[0].revents & POLLIN) == 0) {
      if (Fds[0].revents != 0) return;
      continue;
    }
    int Connection = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (Connection < 0) continue;
    const bool GoOn = Serve(Connection);
    CloseFd(Connection);
    if (!GoOn) return;
  }
}

bool TSocketListenerThread::Serve(int Connection) {
  if (!PeerIsSelf(Connection)) return true;
  std::string Message;
  char Buffer[4096];
  while (Message.size() < TLinuxAppInstance::MAX_MESSAGE) {
    pollfd Fds[2] = {{Connection, POLLIN, 0}, {FPipeRead, POLLIN, 0}};
    const int N = ::poll(Fds, 2, MESSAGE_TIMEOUT_MS);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return true;
    if (Fds[1].revents != 0) return false;
    // A sender that stalls loses its message: the listener never waits for it for long.
    if (N == 0) return true;
    const size_t Want = std::min(sizeof Buffer, TLinuxAppInstance::MAX_MESSAGE - Message.size());
    const ssize_t Got = ::recv(Connection, Buffer, Want, 0);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) break;
    Message.append(Buffer, static_cast<size_t>(Got));
  }
  if (!Message.empty()) Deliver(DeserializeParams(Message));
  return true;
}

// ---- the guard -------------------------------------------------------------------------------

TLinuxAppInstance::TLinuxAppInstance(std::string Name, const std::string& Directory)
    : TAppInstance(std::move(Name)) {
  const std::string Base = Directory + "/.AppInstance-" + std::to_string(::getuid()) + "-" + this->Name();
  FSocketPath = Base + ".sock";
  FPidFilePath = Base + ".pid";
}

TLinuxAppInstance::~TLinuxAppInstance() {
  StopThreads();
  CloseDescriptors();
  if (HoldsLock()) {
    RemoveOwnFile(FSocketPath);
    RemoveOwnFile(FPidFilePath);
  }
}

void TLinuxAppInstance::StopThreads() {
  if (FPipeWrite >= 0) {
    const char Wake = 1;
    while (::write(FPipeWrite, &Wake, 1) < 0 && errno == EINTR) {
    }
  }
  TAppInstance::StopThreads();
}

void TLinuxAppInstance::CloseDescriptors() {
  CloseFd(FPipeRead);
  CloseFd(FPipeWrite);
  CloseFd(FSocket);
}

TLinuxAppInstance::TOrphanCheck TLinuxAppInstance::CleanupOrphanedSocket() {
  switch (SocketPathState(FSocketPath)) {
    case TPathState::psMissing:
      break;
    case TPathState::psForeign:
      return TOrphanCheck::ocForeign;
    case TPathState::psOwnSocket: {
      int Error = 0;
      const int Fd = ConnectTo(FSocketPath, DeadlineIn(FHandOverTimeoutMs), Error);
      if (Fd >= 0) {
        int Probe = Fd;
        CloseFd(Probe);
        return TOrphanCheck::ocReady;  // a live instance: binding will fail
      }
      // Alive but too busy to accept: the socket stays its own.
      if (Error == ETIMEDOUT) return TOrphanCheck::ocSilent;
      if (Error != ECONNREFUSED) return TOrphanCheck::ocReady;
      ::unlink(FSocketPath.c_str());
      break;
    }
  }
  RemoveOwnFile(FPidFilePath);
  return TOrphanCheck::ocReady;
}

std::string TLinuxAppInstance::SilentText() const {
  return "another instance is running ('" + FSocketPath + "') but did not answer within " +
         std::to_string((FHandOverTimeoutMs + 999) / 1000) + " s";
}

void TLinuxAppInstance::WritePidFile() {
  const int Fd = ::open(FPidFilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (Fd < 0) return;
  struct stat St{};
  // Another user's file in a shared folder is never written into.
  if (::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_uid == ::getuid()) {
    const std::string Text = std::to_string(::getpid()) + "\n";
    WriteAll(Fd, Text);
  }
  int Closing = Fd;
  CloseFd(Closing);
}

bool TLinuxAppInstance::DoTryLock() {
  if (HoldsLock()) return true;
  SetLockFailure({});
  const auto Fail = [&](const std::string& Why) {
    SetLockFailure("cannot use '" + FSocketPath + "': " + Why);
    return false;
  };
  switch (CleanupOrphanedSocket()) {
    case TOrphanCheck::ocReady:
      break;
    case TOrphanCheck::ocForeign:
      return Fail("it is not a socket of this user");
    case TOrphanCheck::ocSilent:
      SetLockFailure(SilentText());
      return false;
  }
  sockaddr_un Address;
  if (!MakeAddress(FSocketPath, Address)) return Fail("the path is too long for a socket");
  int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return Fail(std::strerror(errno));
  if (::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    const int Code = errno;
    CloseFd(Fd);
    // In use: the socket file belongs to the running instance.
    if (Code == EADDRINUSE) return false;
    return Fail(std::strerror(Code));
  }
  // Owner-only, so nobody else even reaches the peer check.
  ::chmod(FSocketPath.c_str(), 0600);
  int Pipe[2];
  if (::listen(Fd, 5) != 0 || ::pipe2(Pipe, O_CLOEXEC) != 0) {
    const int Code = errno;
    CloseFd(Fd);
    ::unlink(FSocketPath.c_str());
    return Fail(std::strerror(Code));
  }
  FSocket = Fd;
  FPipeRead = Pipe[0];
  FPipeWrite = Pipe[1];
  WritePidFile();
  LockTaken(std::make_unique<TSocketListenerThread>(*this, FSocket, FPipeRead));
  return true;
}

bool TLinuxAppInstance::DoSendToFirstInstance(const TParamList& Params) {
  if (SocketPathState(FSocketPath) != TPathState::psOwnSocket) return false;
  // One time limit for connecting and writing: a first instance that neither accepts nor reads
  // keeps this one waiting no longer.
  const TDeadline Deadline = DeadlineIn(FHandOverTimeoutMs);
  int Error = 0;
  int Fd = ConnectTo(FSocketPath, Deadline, Error);
  bool Sent = false;
  if (Fd >= 0 && PeerIsSelf(Fd)) {
    const std::string Bytes = SerializeParams(Params);
    Sent = Bytes.empty() || SendAll(Fd, Bytes, Deadline, Error);
  }
  CloseFd(Fd);
  if (Error == ETIMEDOUT) SetLockFailure(SilentText());
  return Sent;
}

// TLinuxAppInstance: the single-instance channel on Linux. The lock is a Unix-domain socket
// ".AppInstance-<uid>-<name>.sock" bound in the user's runtime folder ($XDG_RUNTIME_DIR when
// it is the user's own private folder, else a private folder in the user's own cache folder),
// with a pid file ".pid" beside it. Only the user's own files are trusted: a path that is a
// symbolic link, not a socket, or owned by someone else is neither removed nor connected to;
// both ends check the peer's uid (SO_PEERCRED), so no other user can receive or inject an
// argument list. A socket file left by a crashed instance is recognised by a refused connection
// (pids are reused) and removed. Every connect and write of a start has a time limit, so a
// first instance too busy to answer never keeps a second start waiting for long.
#pragma once

#include <string>

#include "app/AppInstance.h"

// Path, made with mode 0700 when missing (and its missing parents with it). An existing one must
// be a folder (not a link) owned by this user; one open to others is closed (0700). Anything
// else gives an empty result and, in Error, a text naming the path and the reason.
std::string PrivateFolder(const std::string& Path, std::string* Error = nullptr);
// "<cache folder>/hostwatch" (UserCachePath): a name in the user's own folder, which no other
// user can make first, unlike a fixed name in /tmp; short, since a socket path holds at most 107
// bytes.
std::string FallbackRuntimeDirectory();
// The folder of the channel: $XDG_RUNTIME_DIR when set, absolute, a directory owned by this
// user and closed to others; otherwise PrivateFolder(FallbackRuntimeDirectory()). Empty, with
// Error, when neither can be used.
std::string RuntimeDirectory(std::string* Error = nullptr);

// The listener of the Linux guard: waits on the socket and on the wake-up pipe.
class TSocketListenerThread : public TAppInstanceThread {
 public:
  TSocketListenerThread(TAppInstance& Owner, int Socket, int PipeRead);

 protected:
  void Execute() override;

 private:
  // Reads one message (at most 65536 bytes, until the peer closes); false when the wake-up
  // pipe fired meanwhile.
  bool Serve(int Connection);
  int FSocket;
  int FPipeRead;
};

class TLinuxAppInstance : public TAppInstance {
 public:
  // The largest message the listener reads.
  static constexpr size_t MAX_MESSAGE = 65536;
  // How long a start waits for the instance holding the socket: to accept the probe of
  // DoTryLock, and to accept and read the hand-over. An instance too busy for that is not taken
  // over (it holds the lock); the start gives up and says why (LockFailure).
  static constexpr uint32_t HANDOVER_TIMEOUT_MS = 3000;

  TLinuxAppInstance(std::string Name, const std::string& Directory);
  // Stops the threads, closes the descriptors and, when it holds the lock, deletes the socket
  // and pid files.
  ~TLinuxAppInstance() override;

  const std::string& SocketPath() const { return FSocketPath; }
  const std::string& PidFilePath() const { return FPidFilePath; }
  // Tests shorten the wait.
  void SetHandOverTimeout(uint32_t Ms) { FHandOverTimeoutMs = Ms; }

 protected:
  void StopThreads() override;
  bool DoTryLock() override;
  bool DoSendToFirstInstance(const TParamList& Params) override;

 private:
  enum class TOrphanCheck : uint8_t {
    ocReady,    // nothing there, a stale socket removed, or a live instance that answered
    ocForeign,  // the path is taken by something this user must not touch
    ocSilent,   // an instance holds the socket but did not accept within the time limit
  };
  // Removes a socket file that no instance listens on any more (and its pid file).
  TOrphanCheck CleanupOrphanedSocket();
  // The LockFailure text of an instance that did not answer in time.
  std::string SilentText() const;
  void WritePidFile();
  void CloseDescriptors();

  int FSocket = -1;
  int FPipeRead = -1;
  int FPipeWrite = -1;
  std::string FSocketPath;
  std::string FPidFilePath;
  uint32_t FHandOverTimeoutMs = HANDOVER_TIMEOUT_MS;
};

// TLinuxAppInstance: the single-instance channel on Linux. The lock is a Unix-domain socket
// ".AppInstance-<uid>-<name>.sock" bound in the user's runtime folder ($XDG_RUNTIME_DIR when
// it is the user's own private folder, else a private folder of the user's own in /tmp), with a
// pid file ".pid" beside it. Only the
// user's own files are trusted: a path that is a symbolic link, not a socket, or owned by
// someone else is neither removed nor connected to; both ends check the peer's uid
// (SO_PEERCRED), so no other user can receive or inject an argument list. A socket file left by
// a crashed instance is recognised by a refused connection (pids are reused) and removed.
#pragma once

#include <string>

#include "app/AppInstance.h"

// "<SharedTemp>/hostwatch-<uid>", made with mode 0700 when missing. An existing one must be a
// folder (not a link) owned by this user; one open to others is closed (0700). Anything else,
// for example a folder another user made there first, gives an empty result and, in Error, a
// text naming the path and the reason.
std::string PrivateTempFolder(const std::string& SharedTemp, std::string* Error = nullptr);
// The folder of the channel: $XDG_RUNTIME_DIR when set, absolute, a directory owned by this
// user and closed to others; otherwise PrivateTempFolder("/tmp"), so no other user can take
// the channel's names first. Empty, with Error, when neither can be used.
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

  TLinuxAppInstance(std::string Name, const std::string& Directory);
  // Stops the threads, closes the descriptors and, when it holds the lock, deletes the socket
  // and pid files.
  ~TLinuxAppInstance() override;

  const std::string& SocketPath() const { return FSocketPath; }
  const std::string& PidFilePath() const { return FPidFilePath; }

 protected:
  void StopThreads() override;
  bool DoTryLock() override;
  bool DoSendToFirstInstance(const TParamList& Params) override;

 private:
  // Removes a socket file that no instance listens on any more (and its pid file). False when
  // the path is taken by something this user must not touch.
  bool CleanupOrphanedSocket();
  void WritePidFile();
  void CloseDescriptors();

  int FSocket = -1;
  int FPipeRead = -1;
  int FPipeWrite = -1;
  std::string FSocketPath;
  std::string FPidFilePath;
};

/*
 * Runs scripted TCP servers on the loopback address, so that a client can be tested against a peer
 * whose behaviour is fixed in advance. An accept thread polls the listener and gives each
 * connection a thread of its own, which runs the script and then closes the socket. The server's
 * stop flag is shared with its connections: the accept loop and the waiting helpers watch it, and
 * the destructor sets it before joining. One mutex guards both the recorded heads and the list of
 * threads.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

// Upper bound of every wait in a script: long enough never to matter in a passing test.
constexpr int SCRIPT_WAIT_MS = 15000;

int ListenOn(bool IPv6, int Backlog, uint16_t& Port) {
  const int Fd = ::socket(IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) throw std::runtime_error("test server: socket failed");
  const int One = 1;
  ::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  // Zeroed storage leaves the port at 0, which asks the system for a free one; getsockname below
  // reads back the choice.
  sockaddr_storage Storage{};
  socklen_t Length;
  if (IPv6) {
    auto* A = reinterpret_cast<sockaddr_in6*>(&Storage);
    A->sin6_family = AF_INET6;
    A->sin6_addr = in6addr_loopback;
    Length = sizeof(sockaddr_in6);
  } else {
    auto* A = reinterpret_cast<sockaddr_in*>(&Storage);
    A->sin_family = AF_INET;
    A->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Length = sizeof(sockaddr_in);
  }
  if (::bind(Fd, reinterpret_cast<sockaddr*>(&Storage), Length) != 0 || ::listen(Fd, Backlog) != 0) {
    ::close(Fd);
    throw std::runtime_error("test server: bind/listen failed");
  }
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Storage), &Length);
  Port = ntohs(IPv6 ? reinterpret_cast<sockaddr_in6*>(&Storage)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&Storage)->sin_port);
  return Fd;
}

// A closed or broken connection also counts as readable, so the recv that follows is what tells
// data from the end.
bool WaitReadable(int Fd, int Ms) {
  pollfd P{Fd, POLLIN, 0};
  return ::poll(&P, 1, Ms) > 0;
}

}  // namespace

// The result can run past the blank line when the first body bytes came along; ReadBody picks
// those up. The time limit applies to each wait, not to the whole head.
std::string TServerConnection::ReadHead() {
  std::string Data;
  char Buffer[4096];
  while (Data.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReadable(Fd, SCRIPT_WAIT_MS)) return "";
    const ssize_t N = ::recv(Fd, Buffer, sizeof Buffer, 0);
    if (N <= 0) return "";
    Data.append(Buffer, static_cast<std::size_t>(N));
  }
  return Data;
}

// Head must be a non-empty result of ReadHead, because the cut relies on the blank line being
// there.
std::string TServerConnection::ReadBody(const std::string& Head) {
  const std::size_t End = Head.find("\r\n\r\n") + 4;
  std::string Body = Head.substr(End);
  const std::size_t Key = Head.find("Content-Length: ");
  if (Key == std::string::npos) return Body;
  // 16 is the length of "Content-Length: ". With a length of 10 and 4 body bytes already in Head,
  // the loop below reads until 6 more have come; a time-out or close returns what there is.
  const std::size_t Want = std::stoul(Head.substr(Key + 16));
  char Buffer[4096];
  while (Body.size() < Want) {
    if (!WaitReadable(Fd, SCRIPT_WAIT_MS)) break;
    const ssize_t N = ::recv(Fd, Buffer, sizeof Buffer, 0);
    if (N <= 0) break;
    Body.append(Buffer, static_cast<std::size_t>(N));
  }
  return Body;
}

bool TServerConnection::Write(const std::string& Bytes) {
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; otherwise SIGPIPE could end the whole test program.
    const ssize_t N = ::send(Fd, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
    if (N <= 0) return false;
    Done += static_cast<std::size_t>(N);
  }
  return true;
}

void TServerConnection::Pause(int Milliseconds) {
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (!Stop->load() && std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void TServerConnection::WaitForPeerClose() {
  char Buffer[4096];
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SCRIPT_WAIT_MS);
  while (!Stop->load() && std::chrono::steady_clock::now() < Until) {
    // Short waits let the stop flag be noticed within about 20 ms. Whatever the peer sends
    // meanwhile is read and dropped.
    if (!WaitReadable(Fd, 20)) continue;
    if (::recv(Fd, Buffer, sizeof Buffer, 0) <= 0) return;
  }
}

TScriptedServer::TScriptedServer(TScript Script, bool IPv6) : FScript(std::move(Script)) {
  // Listening starts before the thread does, so the port is known and clients can connect as soon
  // as the constructor returns.
  FListener = ListenOn(IPv6, 64, FPort);
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

// The order matters: once the accept thread has ended, no connection can be added. The threads are
// then joined without the lock, since a script still running may need it in RecordHead.
TScriptedServer::~TScriptedServer() {
  FStop = true;
  FAcceptThread.join();
  std::vector<std::thread> Connections;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    Connections.swap(FConnections);
  }
  for (std::thread& T : Connections) T.join();
  ::close(FListener);
}

void TScriptedServer::AcceptLoop() {
  while (!FStop.load()) {
    if (!WaitReadable(FListener, 20)) continue;
    const int Fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd < 0) continue;
    ++FAccepted;
    std::lock_guard<std::mutex> Guard(FLock);
    FConnections.emplace_back([this, Fd] {
      // The pointers into the server stay valid for the script's whole run, because the destructor
      // joins this thread before the members go away.
      TServerConnection Connection{Fd, &FStop, this};
      FScript(Connection);
      ::close(Fd);
    });
  }
}

std::vector<std::string> TScriptedServer::Heads() {
  std::lock_guard<std::mutex> Guard(FLock);
  return FHeads;
}

void TScriptedServer::RecordHead(const std::string& Head) {
  std::lock_guard<std::mutex> Guard(FLock);
  FHeads.push_back(Head);
}

TFullBacklogListener::TFullBacklogListener() {
  FListener = ListenOn(false, 0, FPort);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(FPort);
  // Fill the accept queue: connect until an attempt is no longer answered.
  for (int I = 0; I < 16; ++I) {
    // Non-blocking, so connect returns at once and the poll below decides: no answer within 300 ms
    // means the queue is full.
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    FFillers.push_back(Fd);
    ::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    pollfd P{Fd, POLLOUT, 0};
    if (::poll(&P, 1, 300) <= 0) break;
  }
}

TFullBacklogListener::~TFullBacklogListener() {
  for (int Fd : FFillers) ::close(Fd);
  ::close(FListener);
}

uint16_t UnusedLoopbackPort() {
  uint16_t Port = 0;
  const int Fd = ListenOn(false, 1, Port);
  ::close(Fd);
  return Port;
}

TScriptedServer::TScript Respond(std::string Response) {
  return [Response](TServerConnection& C) {
    const std::string Head = C.ReadHead();
    if (Head.empty()) return;
    // Recorded before the answer goes out, so a client that has its response finds the head in
    // Heads().
    C.Server->RecordHead(Head);
    C.Write(Response);
  };
}

// Start and Piece are copied into the script, but Outlasted is held by reference and must outlive
// the server.
TScriptedServer::TScript Endless(std::string Start, std::string Piece, int PauseMs, std::atomic<bool>& Outlasted) {
  return [Start, Piece, PauseMs, &Outlasted](TServerConnection& C) {
    if (C.ReadHead().empty()) return;
    // A blocked send gives up after a second, so the cap below always comes round.
    timeval Limit{1, 0};
    ::setsockopt(C.Fd, SOL_SOCKET, SO_SNDTIMEO, &Limit, sizeof Limit);
    const auto Cap = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    if (!C.Write(Start)) return;
    while (std::chrono::steady_clock::now() < Cap && !C.Stop->load()) {
      if (!C.Write(Piece)) return;
      if (PauseMs > 0) C.Pause(PauseMs);
    }
    Outlasted = true;
  };
}

// Scripted loopback servers for the network tests: each accepted connection runs a script
// (a function over the connection) on its own thread. Ports are chosen by the system at run
// time; every wait is bounded so a failing test cannot hang.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TScriptedServer;

struct TServerConnection {
  int Fd = -1;
  const std::atomic<bool>* Stop = nullptr;
  TScriptedServer* Server = nullptr;

  // Reads up to the end of the request head (CR LF CR LF); "" when the peer closed first.
  std::string ReadHead();
  // Reads the rest of the body announced by Content-Length in Head (bounded wait).
  std::string ReadBody(const std::string& Head);
  bool Write(const std::string& Bytes);
  // Sleeps in small steps, ending early when the server stops.
  void Pause(int Milliseconds);
  // Waits until the peer closes or the server stops.
  void WaitForPeerClose();
};

class TScriptedServer {
 public:
  using TScript = std::function<void(TServerConnection&)>;

  // Listens on 127.0.0.1 (or ::1) at a free port.
  explicit TScriptedServer(TScript Script, bool IPv6 = false);
  ~TScriptedServer();

  uint16_t Port() const { return FPort; }
  int Accepted() const { return FAccepted.load(); }
  // Every request head the scripts read, in order of arrival.
  std::vector<std::string> Heads();
  void RecordHead(const std::string& Head);

 private:
  void AcceptLoop();

  TScript FScript;
  int FListener = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FAccepted{0};
  std::thread FAcceptThread;
  std::mutex FLock;
  std::vector<std::thread> FConnections;
  std::vector<std::string> FHeads;
};

// A listener whose accept queue is full: further connection attempts are never answered
// (their SYNs are dropped), which is how a silent host looks to a client.
class TFullBacklogListener {
 public:
  TFullBacklogListener();
  ~TFullBacklogListener();
  uint16_t Port() const { return FPort; }

 private:
  int FListener = -1;
  uint16_t FPort = 0;
  std::vector<int> FFillers;
};

// A port on 127.0.0.1 where nothing listens (bound once and closed).
uint16_t UnusedLoopbackPort();

// Common scripts.
TScriptedServer::TScript Respond(std::string Response);
// After the request head: Start, then Piece again and again (PauseMs apart) until the client
// closes. Outlasted becomes true when the client still held on after 15 s: the cap keeps a client
// that never lets go from holding the test forever.
TScriptedServer::TScript Endless(std::string Start, std::string Piece, int PauseMs, std::atomic<bool>& Outlasted);

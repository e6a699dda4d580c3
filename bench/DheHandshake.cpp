// Full TLS 1.2 DHE handshakes (DHE-RSA-AES128-GCM-SHA256 in the ffdhe2048 group, an RSA-2048
// leaf signed by a test root) from our client against `openssl s_server` on 127.0.0.1, beside
// `openssl s_time -new` making the same handshakes against the same server in the same run.
// Both clients verify the server's chain against the test root, and each closes the connection
// right after its handshake. Both are rated in handshakes per second of the client's user CPU
// time (s_time prints that rate itself), so the server's work and the loopback wait count for
// neither. Ours and OpenSSL run back to back, twice, and the better of each is kept, since other
// work may share the cores. Target: >= 0.5.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"
#include "varrow/Varrow.Sync.h"
#include "varrow/tls/Varrow.Tls.h"

namespace {

namespace fs = std::filesystem;

constexpr double Target = 0.5;
constexpr int Handshakes = 150;

// Starts Args with both outputs going to Log; the process id, or 0.
pid_t Spawn(const std::vector<std::string>& Args, const std::string& Log) {
  std::vector<char*> Argv;
  for (const auto& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  pid_t Pid = 0;
  const int Rc = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  return Rc == 0 ? Pid : 0;
}

bool Run(const std::vector<std::string>& Args) {
  const pid_t Pid = Spawn(Args, "/dev/null");
  int Status = 0;
  return Pid != 0 && waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

std::string ReadText(const fs::path& P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// A port on 127.0.0.1 that was free a moment ago.
uint16_t FreeLoopbackPort() {
  const int Fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof A;
  bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
  getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len);
  close(Fd);
  return ntohs(A.sin_port);
}

// openssl s_server on Port, stopped when the object goes; Started() once it accepts.
class TServer {
 public:
  TServer(const std::vector<std::string>& Args, const fs::path& Log) : FPid(Spawn(Args, Log.string())) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (FPid != 0 && std::chrono::steady_clock::now() < Deadline) {
      if (ReadText(Log).find("ACCEPT") != std::string::npos) {
        FReady = true;
        return;
      }
      int Status = 0;
      if (waitpid(FPid, &Status, WNOHANG) == FPid) FPid = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~TServer() {
    if (FPid == 0) return;
    kill(FPid, SIGTERM);
    int Status = 0;
    waitpid(FPid, &Status, 0);
  }
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;
  bool Started() const { return FReady; }

 private:
  pid_t FPid;
  bool FReady = false;
};

double UserSeconds() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return static_cast<double>(Usage.ru_utime.tv_sec) + static_cast<double>(Usage.ru_utime.tv_usec) * 1e-6;
}

// One handshake of our client, then close_notify; false when it did not complete.
bool Handshake(uint16_t Port) {
  TVarrowTcpSocket Socket;
  Socket.SetConnectTimeout(5000);
  Socket.SetTimeout(10000);
  Socket.Connect("127.0.0.1", Port);
  TVarrowTlsClient Client("127.0.0.1");
  uint8_t Buffer[16384];
  const auto Flush = [&] {
    while (Client.PendingOutgoing() > 0) {
      const int32_t Count = Client.TakeOutgoing(Buffer, 0, sizeof Buffer);
      Socket.Send(Buffer, static_cast<uint64_t>(Count));
    }
  };
  Client.StartHandshake();
  Flush();
  while (Client.IsHandshaking()) {
    const uint64_t Count = Socket.Receive(Buffer, sizeof Buffer);
    if (Count == 0) break;
    Client.ProcessInput(std::span<const uint8_t>(Buffer, Count));
    Flush();
  }
  if (!Client.HandshakeComplete()) {
    std::fprintf(stderr, "handshake failed: %s\n", Client.FailureMessage().c_str());
    return false;
  }
  Client.SendClose();
  Flush();
  return true;
}

// Handshakes per user-CPU second of ours, or 0 on a failure.
double OursRate(uint16_t Port) {
  if (!Handshake(Port)) return 0;
  const double Start = UserSeconds();
  for (int I = 0; I < Handshakes; ++I)
    if (!Handshake(Port)) return 0;
  return Handshakes / (UserSeconds() - Start);
}

// s_time's "N connections in T; R connections/user sec" line: R, or 0.
double OpenSslRate(uint16_t Port, const std::string& RootFile) {
  const std::string Out =
      RunCapture({"openssl", "s_time", "-connect", "127.0.0.1:" + std::to_string(Port), "-new", "-time", "3",
                  "-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256", "-CAfile", RootFile, "-verify", "2"});
  const size_t At = Out.find("connections/user sec");
  if (At == std::string::npos) return 0;
  const size_t Start = Out.rfind(' ', Out.find_last_not_of(' ', At - 1)) + 1;
  return std::atof(Out.substr(Start, At - Start).c_str());
}

bool MakePki(const fs::path& Dir) {
  const auto P = [&](const char* Name) { return (Dir / Name).string(); };
  std::ofstream(P("leaf.ext")) << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                                  "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n";
  const std::vector<std::string> Rsa = {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"};
  auto Key = [&](const char* Name) {
    std::vector<std::string> Args = {"openssl", "genpkey", "-out", P(Name)};
    Args.insert(Args.end(), Rsa.begin(), Rsa.end());
    return Run(Args);
  };
  return Key("root.key") && Key("leaf.key") &&
         Run({"openssl", "req", "-new", "-x509", "-key", P("root.key"), "-subj", "/CN=Bench Root", "-days",
                       "2", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign", "-out", P("root.crt")}) &&
         Run({"openssl", "req", "-new", "-key", P("leaf.key"), "-subj", "/CN=127.0.0.1", "-out",
                       P("leaf.csr")}) &&
         Run({"openssl", "x509", "-req", "-in", P("leaf.csr"), "-CA", P("root.crt"), "-CAkey",
                       P("root.key"), "-CAcreateserial", "-out", P("leaf.crt"), "-extfile", P("leaf.ext"), "-days",
                       "2"}) &&
         Run({"openssl", "genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048", "-out",
                       P("dh.pem")});
}

}  // namespace

int main() {
  std::string Template = (fs::temp_directory_path() / "hw-dhebench-XXXXXX").string();
  if (mkdtemp(Template.data()) == nullptr) return 1;
  const fs::path Dir = Template;
  struct TCleanup {
    fs::path Dir;
    ~TCleanup() {
      std::error_code Ec;
      fs::remove_all(Dir, Ec);
    }
  } Cleanup{Dir};
  if (!MakePki(Dir)) {
    std::fprintf(stderr, "openssl could not make the test certificates\n");
    return 1;
  }
  const std::string Root = (Dir / "root.crt").string();
  setenv("SSL_CERT_FILE", Root.c_str(), 1);
  unsetenv("SSL_CERT_DIR");

  std::unique_ptr<TServer> Server;
  uint16_t Port = 0;
  for (int Attempt = 0; Attempt < 3 && Port == 0; ++Attempt) {
    const uint16_t Try = FreeLoopbackPort();
    Server = std::make_unique<TServer>(
        std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(Try), "-cert",
                                 (Dir / "leaf.crt").string(), "-key", (Dir / "leaf.key").string(), "-dhparam",
                                 (Dir / "dh.pem").string(), "-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256", "-www"},
        Dir / "server.log");
    if (Server->Started()) Port = Try;
  }
  if (Port == 0) {
    std::fprintf(stderr, "openssl s_server did not start\n");
    return 1;
  }

  double Best = 0, BestRef = 0;
  for (int Round = 1; Round <= 2; ++Round) {
    const double Ours = OursRate(Port);
    const double Ref = OpenSslRate(Port, Root);
    std::printf("round %d  ours %8.1f  openssl s_time %8.1f handshakes per user CPU second\n", Round, Ours, Ref);
    Best = std::max(Best, Ours);
    BestRef = std::max(BestRef, Ref);
  }
  const double Ratio = BestRef > 0 ? Best / BestRef : 0;
  std::printf("\n%-28s %12s %12s %8s %8s\n", "operation", "ours hs/s", "openssl", "ratio", "target");
  std::printf("%-28s %12.1f %12.1f %8.2f %8.2f%s\n", "TLS 1.2 DHE-RSA ffdhe2048", Best, BestRef, Ratio, Target,
              Ratio >= Target ? "" : "  (below target)");
  std::printf("reference: openssl s_time -new -tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256 against the same s_server\n");
  return Ratio >= Target ? 0 : 2;
}

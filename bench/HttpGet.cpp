// HTTP GET throughput of the asynchronous client against a local nginx, beside ApacheBench on
// the same nginx in the same run. The benchmark starts nginx itself (a minimal configuration
// in a temporary folder, a free loopback port, its own pid and log files, run as the current
// user) and stops it at the end. Both clients make 10,000 GET requests with 256 in flight,
// one connection per request ("Connection: close" for ours, HTTP/1.0 for ab); ours runs on one
// engine thread. Prints requests/s of both and the ratio (target: at least 0.5x ab).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/system/System.Clock.h"
#include "varrow/protocols/Varrow.Http.Async.h"

namespace {

constexpr int REQUESTS = 10000;
constexpr int IN_FLIGHT = 256;

uint16_t FreeLoopbackPort() {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
  socklen_t Length = sizeof A;
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Length);
  ::close(Fd);
  return ntohs(A.sin_port);
}

bool PortAnswers(uint16_t Port) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  A.sin_port = htons(Port);
  const bool Ok = ::connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
  ::close(Fd);
  return Ok;
}

class TNginx {
 public:
  bool Start() {
    char Template[] = "/tmp/hw-bench-nginx-XXXXXX";
    if (!mkdtemp(Template)) return false;
    FDir = Template;
    ::chmod(FDir.c_str(), 0755);
    FPort = FreeLoopbackPort();
    std::ofstream(FDir + "/index.html") << "Hostwatch benchmark page\n";
    std::ofstream Conf(FDir + "/nginx.conf");
    // As root, nginx would hand its workers to "nobody"; keep them with the current user.
    if (geteuid() == 0) Conf << "user " << getpwuid(geteuid())->pw_name << ";\n";
    Conf << "worker_processes 1;\n"
         << "pid " << FDir << "/nginx.pid;\n"
         << "error_log " << FDir << "/error.log;\n"
         << "events { worker_connections 4096; }\n"
         << "http {\n"
         << "  access_log off;\n"
         << "  client_body_temp_path " << FDir << "/body;\n"
         << "  proxy_temp_path " << FDir << "/proxy;\n"
         << "  fastcgi_temp_path " << FDir << "/fastcgi;\n"
         << "  uwsgi_temp_path " << FDir << "/uwsgi;\n"
         << "  scgi_temp_path " << FDir << "/scgi;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << FPort << " backlog=4096;\n"
         << "    root " << FDir << ";\n"
         << "  }\n"
         << "}\n";
    Conf.close();
    FPid = fork();
    if (FPid == 0) {
      execl("/usr/sbin/nginx", "nginx", "-p", FDir.c_str(), "-c", (FDir + "/nginx.conf").c_str(), "-g",
            "daemon off;", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int I = 0; I < 200; ++I) {
      if (PortAnswers(FPort)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  ~TNginx() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
    if (!FDir.empty()) std::system(("rm -rf '" + FDir + "'").c_str());
  }

  uint16_t Port() const { return FPort; }

 private:
  std::string FDir;
  uint16_t FPort = 0;
  pid_t FPid = -1;
};

double RunAb(const std::string& Url) {
  const std::string Command =
      "ab -q -n " + std::to_string(REQUESTS) + " -c " + std::to_string(IN_FLIGHT) + " " + Url + " 2>/dev/null";
  FILE* Pipe = popen(Command.c_str(), "r");
  if (!Pipe) return 0;
  char Line[512];
  double Rate = 0;
  while (fgets(Line, sizeof Line, Pipe)) {
    if (std::strncmp(Line, "Requests per second:", 20) == 0) Rate = std::strtod(Line + 20, nullptr);
  }
  pclose(Pipe);
  return Rate;
}

double RunVarrow(const std::string& Url, int& Failures) {
  TVarrowAsyncEngine Engine;
  TVarrowHttpAsync Client(&Engine);
  int Started = 0;
  int Finished = 0;
  Failures = 0;
  std::string FirstError;
  std::function<void()> StartOne;
  Client.OnResponse = [&](TVarrowHttpAsyncRequest* R) {
    ++Finished;
    if (R->GetStatusCode() != 200) ++Failures;
    if (Started < REQUESTS) StartOne();
  };
  Client.OnError = [&](TVarrowHttpAsyncRequest* R) {
    ++Finished;
    ++Failures;
    if (FirstError.empty()) FirstError = R->ErrorText;
    if (Started < REQUESTS) StartOne();
  };
  StartOne = [&] {
    ++Started;
    Client.Get(Url);
  };
  const auto Begin = std::chrono::steady_clock::now();
  while (Started < IN_FLIGHT) StartOne();
  while (Finished < REQUESTS) {
    const int32_t Wait = Client.Service(GetTickCount64());
    Engine.Poll(Wait < 100 ? Wait : 100);
  }
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
  if (!FirstError.empty()) std::fprintf(stderr, "first failure: %s\n", FirstError.c_str());
  return REQUESTS / Seconds;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  TNginx Nginx;
  if (!Nginx.Start()) {
    std::fprintf(stderr, "could not start nginx\n");
    return 1;
  }
  const std::string Url = "http://127.0.0.1:" + std::to_string(Nginx.Port()) + "/index.html";
  int Failures = 0;
  RunVarrow(Url, Failures);  // warm-up of both sides
  RunAb(Url);
  double Best = 0;
  double BestAb = 0;
  for (int Round = 0; Round < 3; ++Round) {
    const double Ab = RunAb(Url);
    const double Ours = RunVarrow(Url, Failures);
    std::printf("round %d: varrow %.0f requests/s (%d failed), ab %.0f requests/s\n", Round + 1, Ours, Failures, Ab);
    if (Ours > Best) Best = Ours;
    if (Ab > BestAb) BestAb = Ab;
  }
  std::printf("HttpGet: %d GET requests, %d in flight, one engine thread, local nginx\n", REQUESTS, IN_FLIGHT);
  std::printf("  varrow (TVarrowHttpAsync): %.0f requests/s\n", Best);
  std::printf("  ab -n %d -c %d:            %.0f requests/s\n", REQUESTS, IN_FLIGHT, BestAb);
  std::printf("  ratio varrow/ab: %.2fx (target >= 0.50x)\n", BestAb > 0 ? Best / BestAb : 0.0);
  return 0;
}

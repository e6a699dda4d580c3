// TNginx: a local nginx for the HTTP benchmarks, started with a minimal configuration in a
// temporary folder on a free loopback port (its own pid and log files, run as the current user,
// one static page "index.html") and stopped with the benchmark.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace hwbench {

inline uint16_t FreeLoopbackPort() {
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

inline bool PortAnswers(uint16_t Port) {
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

}  // namespace hwbench

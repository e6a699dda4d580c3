// TNginx: a local nginx for the HTTP benchmarks, started with a minimal configuration in a
// temporary folder on a free loopback port (its own pid and log files, run as the current user,
// one static page "index.html") and stopped with the benchmark. Over TLS it also serves
// "big.bin" (1 MiB of pseudo-random bytes) with a certificate for 127.0.0.1 and localhost from
// a CA that openssl makes in the same folder (CaFile), ECDSA P-256 keys.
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

// Runs a throwaway nginx as a child process that lives as long as one TNginx object. Start
// prepares the folder, port, page and configuration, plus certificates and the large file for TLS,
// then forks and polls the port until a connection succeeds. FDir, FPort and FPid carry that state
// to the accessors and to the destructor, which ends the child before it deletes the folder.
inline uint16_t FreeLoopbackPort() {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind lets the kernel pick an unused one and getsockname reads it back.
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
  socklen_t Length = sizeof A;
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Length);
  ::close(Fd);
  return ntohs(A.sin_port);
}

// A completed TCP connect is enough: no request or TLS handshake follows, so the same probe serves
// both transports.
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

enum class TNginxTransport : uint8_t { ntPlain, ntTls };

class TNginx {
 public:
  static constexpr size_t BigFileBytes = 1048576;

  bool Start(TNginxTransport Transport = TNginxTransport::ntPlain) {
    char Template[] = "/tmp/hw-bench-nginx-XXXXXX";
    // mkdtemp fills in the X's in place, hence the writable array. On failure FDir stays empty and
    // the destructor removes nothing.
    if (!mkdtemp(Template)) return false;
    FDir = Template;
    ::chmod(FDir.c_str(), 0755);
    FPort = FreeLoopbackPort();
    std::ofstream(FDir + "/index.html") << "Hostwatch benchmark page\n";
    const bool Tls = Transport == TNginxTransport::ntTls;
    if (Tls && !MakeCertificates()) return false;
    if (Tls) WriteBigFile();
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
         << "    listen 127.0.0.1:" << FPort << (Tls ? " ssl" : "") << " backlog=4096;\n";
    if (Tls)
      Conf << "    ssl_certificate " << FDir << "/server.pem;\n"
           << "    ssl_certificate_key " << FDir << "/server.key;\n";
    Conf
         << "    root " << FDir << ";\n"
         << "  }\n"
         << "}\n";
    // Closing flushes the configuration to disk before the child can read it.
    Conf.close();
    FPid = fork();
    if (FPid == 0) {
      // With the daemon mode off nginx stays in the foreground, so FPid remains the process to
      // signal and wait for.
      execl("/usr/sbin/nginx", "nginx", "-p", FDir.c_str(), "-c", (FDir + "/nginx.conf").c_str(), "-g",
            "daemon off;", static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit skips the exit handlers and stream flushing the child
      // copied from its parent.
      _exit(127);
    }
    // Up to 200 tries with 25 ms pauses, so about five seconds before giving up.
    for (int I = 0; I < 200; ++I) {
      if (PortAnswers(FPort)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  ~TNginx() {
    // FPid is -1 before a fork or after a failed one, and kill with -1 would signal every process
    // the user may signal.
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      // Reaps the child and ensures it has exited before its folder goes.
      waitpid(FPid, nullptr, 0);
    }
    if (!FDir.empty()) std::system(("rm -rf '" + FDir + "'").c_str());
  }

  uint16_t Port() const { return FPort; }
  std::string CaFile() const { return FDir + "/ca.pem"; }


 private:
  bool MakeCertificates() const {
    const std::string D = "'" + FDir + "'";
    std::ofstream(FDir + "/server.ext") << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                        << "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n";
    // Unencrypted keys (-nodes) keep openssl and nginx from asking for a passphrase.
    const std::string Key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The && chain stops at the first failing step, whose exit status makes the function return
    // false.
    const std::string Commands =
        "cd " + D + " && (openssl req -x509" + Key + " -keyout ca.key -out ca.pem -days 2 -subj /CN=Bench-CA" +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
        " && openssl req" + Key + " -keyout server.key -out server.csr -subj /CN=localhost" +
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem" +
        " -days 2 -extfile server.ext) >/dev/null 2>&1";
    return std::system(Commands.c_str()) == 0;
  }

  void WriteBigFile() const {
    std::string Bytes(BigFileBytes, '\0');
    // A fixed seed gives the same bytes on every run; it must not be zero, which these shifts and
    // XORs would never leave.
    uint32_t Seed = 2463534242u;
    for (char& C : Bytes) {
      Seed ^= Seed << 13, Seed ^= Seed >> 17, Seed ^= Seed << 5;
      C = static_cast<char>(Seed);
    }
    std::ofstream(FDir + "/big.bin", std::ios::binary) << Bytes;
  }

  std::string FDir;
  uint16_t FPort = 0;
  pid_t FPid = -1;
};

}  // namespace hwbench

// Helpers of the TLS client tests that talk to real peers: running openssl, gnutls-serv and the
// tls_connect tool as child processes, a test PKI made with openssl in a temporary folder (and
// trusted through SSL_CERT_FILE for the whole test program), and the reading of wire captures.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildRun.h"
#include "varrow/crypto/Varrow.Crypto.Types.h"

namespace tlspeer {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const fs::path& P) {
  std::ifstream In(P, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), {});
}

inline std::string ReadText(const fs::path& P) {
  const Bytes B = ReadFile(P);
  return std::string(B.begin(), B.end());
}

// Starts Args with stdout and stderr going to Log (or nowhere); returns the process id, or 0.
inline pid_t Spawn(const std::vector<std::string>& Args, const std::string& Log = "/dev/null") {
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

inline int WaitExit(pid_t Pid) {
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Runs Args to the end; true on exit code 0. Output goes to Log.
inline bool Run(const std::vector<std::string>& Args, const std::string& Log = "/dev/null") {
  const pid_t Pid = Spawn(Args, Log);
  return Pid != 0 && WaitExit(Pid) == 0;
}

// A port on 127.0.0.1 that was free a moment ago.
inline uint16_t FreeLoopbackPort() {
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

// A server started for one group of tests; stopped (SIGTERM, then waited for) when destroyed.
class TServer {
 public:
  TServer() = default;
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;
  ~TServer() { Stop(); }

  // Starts Args (logging to Log) and waits, at most 10 s, for Ready to appear in the log.
  // Returns false when the server exits or never gets ready.
  bool Start(const std::vector<std::string>& Args, const fs::path& Log, const std::string& Ready) {
    Stop();
    FLog = Log;
    FPid = Spawn(Args, Log.string());
    if (FPid == 0) return false;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < Deadline) {
      if (ReadText(Log).find(Ready) != std::string::npos) return true;
      int Status = 0;
      if (waitpid(FPid, &Status, WNOHANG) == FPid) {
        FPid = 0;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void Stop() {
    if (FPid == 0) return;
    kill(FPid, SIGTERM);
    WaitExit(FPid);
    FPid = 0;
  }

  std::string LogText() const { return ReadText(FLog); }

 private:
  pid_t FPid = 0;
  fs::path FLog;
};

// The test PKI of one test program: a root CA (the only trust anchor, through SSL_CERT_FILE)
// made at first use, and each other certificate made when a test first asks for it (ctest runs
// every test in its own process, so making only what a test uses keeps the key generation
// short). Leaf certificates name "localhost" and 127.0.0.1.
//   rsa               RSA 2048 leaf signed by the root
//   ec256/384/521     ECDSA leaves on P-256, P-384, P-521 signed by the root
//   pss               RSA leaf whose certificate the root signed with RSA-PSS
//   inter, chained    an intermediate CA and an RSA leaf signed by it
//   expired, notyet, wrongname, md5 (signed with MD5), unknownca (signed by otherroot, which is
//   not trusted), leafca (signed by the rsa leaf, which is no CA): refused by the verification
class TTestPki {
 public:
  static TTestPki& Shared() {
    static TTestPki Pki;
    return Pki;
  }

  bool Ready() const { return FReady; }
  // Makes the certificate Name (and what it needs) unless it exists; false when openssl fails.
  bool Make(const std::string& Name) {
    if (!FReady) return false;
    if (fs::exists(Cert(Name))) return true;
    return MakeCertificate(Name);
  }
  std::string Cert(const std::string& Name) const { return (FDir / (Name + ".crt")).string(); }
  std::string Key(const std::string& Name) const { return (FDir / (Name + ".key")).string(); }
  // The certificate followed by the ones that lead to the root (for gnutls-serv), and those
  // others alone (for openssl's -cert_chain).
  std::string Chain(const std::string& Name) const { return (FDir / (Name + ".chain")).string(); }
  std::string Extra(const std::string& Name) const { return (FDir / (Name + ".extra")).string(); }
  // DER bytes of a certificate (made when needed).
  Bytes Der(const std::string& Name) {
    if (!Make(Name)) return {};
    const std::string Out = (FDir / (Name + ".der")).string();
    Run({"openssl", "x509", "-in", Cert(Name), "-outform", "DER", "-out", Out});
    return ReadFile(Out);
  }
  // The private scalar of an EC P-256 key (SEC1 DER: 30 77 02 01 01 04 20 <32 bytes> ...).
  Bytes Ec256Scalar(const std::string& Name) {
    if (!Make(Name)) return {};
    const std::string Out = (FDir / (Name + ".sec1")).string();
    Run({"openssl", "ec", "-in", Key(Name), "-outform", "DER", "-out", Out});
    const Bytes Der = ReadFile(Out);
    return Der.size() >= 39 ? Bytes(Der.begin() + 7, Der.begin() + 39) : Bytes{};
  }

  ~TTestPki() {
    std::error_code Ec;
    fs::remove_all(FDir, Ec);
  }

 private:
  TTestPki() {
    std::string Template = (fs::temp_directory_path() / "hw-tlspki-XXXXXX").string();
    if (mkdtemp(Template.data()) == nullptr) return;
    FDir = Template;
    FReady = SelfSigned("root", "/CN=Hostwatch Test Root", Rsa());
    if (FReady) setenv("SSL_CERT_FILE", Cert("root").c_str(), 1);
    unsetenv("SSL_CERT_DIR");
  }

  static std::vector<std::string> Rsa() { return {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}; }
  static std::vector<std::string> Ec(const std::string& Curve = "P-256") {
    return {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:" + Curve};
  }
  static std::string LeafExtensions(const std::string& Names = "DNS:localhost,IP:127.0.0.1") {
    return "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\nsubjectAltName=" + Names + "\n";
  }

  std::string P(const std::string& Name) const { return (FDir / Name).string(); }

  bool NewKey(const std::string& Name, const std::vector<std::string>& Options) const {
    std::vector<std::string> Args = {"openssl", "genpkey", "-out", Key(Name)};
    Args.insert(Args.end(), Options.begin(), Options.end());
    return Run(Args);
  }

  bool SelfSigned(const std::string& Name, const std::string& Subject, const std::vector<std::string>& KeyOptions) {
    return NewKey(Name, KeyOptions) &&
           Run({"openssl", "req", "-new", "-x509", "-key", Key(Name), "-subj", Subject, "-days", "30", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out",
                Cert(Name)});
  }

  bool Request(const std::string& Name, const std::string& Extensions) const {
    std::ofstream(P(Name + ".ext")) << Extensions;
    return Run({"openssl", "req", "-new", "-key", Key(Name), "-subj", "/CN=" + Name, "-out", P(Name + ".csr")});
  }

  // A certificate for Name's key, signed by Issuer, with extra `openssl x509` options.
  bool Sign(const std::string& Name, const std::string& Issuer, const std::string& Extensions,
            const std::vector<std::string>& Extra = {}) const {
    if (!Request(Name, Extensions)) return false;
    std::vector<std::string> Args = {"openssl", "x509", "-req", "-in", P(Name + ".csr"), "-CA", Cert(Issuer),
                                     "-CAkey", Key(Issuer), "-CAcreateserial", "-out", Cert(Name),
                                     "-extfile", P(Name + ".ext"), "-days", "30"};
    Args.insert(Args.end(), Extra.begin(), Extra.end());
    return Run(Args);
  }

  // As Sign, with a validity period given as YYMMDDHHMMSSZ (through `openssl ca`, which alone
  // takes explicit dates).
  bool SignDated(const std::string& Name, const std::string& Issuer, const std::string& Start,
                 const std::string& End) const {
    fs::create_directories(FDir / "ca");
    std::ofstream(P("ca/index.txt"), std::ios::app);
    if (!fs::exists(P("ca/serial"))) std::ofstream(P("ca/serial")) << "1000\n";
    std::ofstream(P("ca.cnf")) << "[ca]\ndefault_ca=d\n[d]\ndatabase=" << P("ca/index.txt")
                               << "\nnew_certs_dir=" << P("ca") << "\nserial=" << P("ca/serial")
                               << "\ndefault_md=sha256\npolicy=p\nunique_subject=no\n[p]\ncommonName=supplied\n";
    return Request(Name, LeafExtensions()) &&
           Run({"openssl", "ca", "-batch", "-notext", "-config", P("ca.cnf"), "-cert", Cert(Issuer), "-keyfile",
                Key(Issuer), "-in", P(Name + ".csr"), "-out", Cert(Name), "-startdate", Start, "-enddate", End,
                "-extfile", P(Name + ".ext")});
  }

  // The leaf and what leads from it to (but not including) the trust anchor.
  void WriteChain(const std::string& Name, const std::string& Issuer) const {
    std::ofstream(Chain(Name)) << ReadText(Cert(Name)) << ReadText(Cert(Issuer));
    std::ofstream(Extra(Name)) << ReadText(Cert(Issuer));
  }

  bool MakeCertificate(const std::string& Name) {
    const std::string Ca = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    if (Name == "rsa") return NewKey(Name, Rsa()) && Sign(Name, "root", LeafExtensions());
    if (Name == "ec256") return NewKey(Name, Ec("P-256")) && Sign(Name, "root", LeafExtensions());
    if (Name == "ec384") return NewKey(Name, Ec("P-384")) && Sign(Name, "root", LeafExtensions());
    if (Name == "ec521") return NewKey(Name, Ec("P-521")) && Sign(Name, "root", LeafExtensions());
    if (Name == "pss")
      return NewKey(Name, Rsa()) && Sign(Name, "root", LeafExtensions(),
                                         {"-sha256", "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32"});
    if (Name == "inter") return NewKey(Name, Rsa()) && Sign(Name, "root", Ca);
    if (Name == "chained") {
      if (!Make("inter") || !NewKey(Name, Rsa()) || !Sign(Name, "inter", LeafExtensions())) return false;
      WriteChain(Name, "inter");
      return true;
    }
    if (Name == "expired") return NewKey(Name, Ec()) && SignDated(Name, "root", "200101000000Z", "200201000000Z");
    if (Name == "notyet") return NewKey(Name, Ec()) && SignDated(Name, "root", "450101000000Z", "450201000000Z");
    if (Name == "wrongname")
      return NewKey(Name, Ec()) && Sign(Name, "root", LeafExtensions("DNS:other.example,IP:10.9.9.9"));
    if (Name == "otherroot") return SelfSigned(Name, "/CN=Untrusted Root", Ec());
    if (Name == "unknownca") return Make("otherroot") && NewKey(Name, Ec()) && Sign(Name, "otherroot", LeafExtensions());
    if (Name == "leafca") {
      if (!Make("rsa") || !NewKey(Name, Ec()) || !Sign(Name, "rsa", LeafExtensions())) return false;
      WriteChain(Name, "rsa");
      return true;
    }
    if (Name == "md5") return NewKey(Name, Ec()) && Sign(Name, "root", LeafExtensions(), {"-md5"});
    return false;
  }

  fs::path FDir;
  bool FReady = false;
};

// One TLS record from a captured stream.
struct TWireRecord {
  uint8_t Type = 0;
  uint16_t Version = 0;
  Bytes Fragment;
};

inline std::vector<TWireRecord> SplitRecords(const Bytes& Stream) {
  std::vector<TWireRecord> Out;
  size_t At = 0;
  while (At + 5 <= Stream.size()) {
    const size_t Length = static_cast<size_t>(Stream[At + 3] << 8 | Stream[At + 4]);
    if (At + 5 + Length > Stream.size()) break;
    Out.push_back({Stream[At], static_cast<uint16_t>(Stream[At + 1] << 8 | Stream[At + 2]),
                   Bytes(Stream.begin() + static_cast<long>(At + 5), Stream.begin() + static_cast<long>(At + 5 + Length))});
    At += 5 + Length;
  }
  return Out;
}

// NSS key-log lines ("LABEL <client random> <secret>") for one client random, by label.
inline std::map<std::string, TBytes> KeyLogFor(const std::string& Text, const std::string& ClientRandomHex) {
  std::map<std::string, TBytes> Out;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find('\n', Pos);
    if (End == std::string::npos) End = Text.size();
    const std::string Line = Text.substr(Pos, End - Pos);
    Pos = End + 1;
    const size_t A = Line.find(' ');
    const size_t B = A == std::string::npos ? A : Line.find(' ', A + 1);
    if (B == std::string::npos) continue;
    std::string Random = Line.substr(A + 1, B - A - 1);
    for (char& C : Random) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    if (Random != ClientRandomHex) continue;
    TBytes Secret;
    const std::string Hex = Line.substr(B + 1);
    for (size_t I = 0; I + 1 < Hex.size(); I += 2) Secret.push_back(static_cast<uint8_t>(std::stoi(Hex.substr(I, 2), nullptr, 16)));
    Out[Line.substr(0, A)] = Secret;
  }
  return Out;
}

}  // namespace tlspeer

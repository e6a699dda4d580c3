// HTTP GET throughput of the asynchronous client against a local nginx, beside ApacheBench on
// the same nginx in the same run. The benchmark starts nginx itself (a minimal configuration
// in a temporary folder, a free loopback port, its own pid and log files, run as the current
// user) and stops it at the end. Both clients make 10,000 GET requests with 256 in flight,
// one connection per request ("Connection: close" for ours, HTTP/1.0 for ab); ours runs on one
// engine thread. Prints requests/s of both and the ratio (target: at least 0.5x ab).
//
// Then large bodies over HTTPS: a second nginx with TLS (its own CA, trusted through
// SSL_CERT_FILE) serves 1 MiB, fetched 50 times, one connection each, by our asynchronous
// client on this thread (first one at a time, then all 50 at once), by our blocking client one
// after another, and by curl (one process, the same 50 URLs with "Connection: close", as many
// at a time as our asynchronous client runs: --parallel --parallel-immediate when more than
// one), in turns. Prints MB/s of each, the ratio of ours to curl
// (target >= 0.8x) and the processor time of the asynchronous client against the blocking one
// (target <= 1.2x); every body is checked to be the file's 1 MiB. "https" as the only argument
// runs this part alone.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BenchNginx.h"
#include "BenchProcess.h"
#include "BenchTiming.h"
#include "platform/system/System.Clock.h"
#include "varrow/protocols/Varrow.Http.Async.h"
#include "varrow/protocols/Varrow.Http.Sync.h"

using hwbench::TNginx;
using hwbench::TNginxTransport;

namespace {

constexpr int REQUESTS = 10000;
constexpr int IN_FLIGHT = 256;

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

constexpr int DOWNLOADS = 50;
constexpr double CURL_TARGET = 0.8;
constexpr double CPU_TARGET = 1.2;

struct TDownloads {
  double Seconds = 0;  // wall-clock
  double Cpu = 0;      // processor time of the client
  int Failures = 0;
};

double ProcessCpuSeconds(const rusage& U) {
  auto S = [](const timeval& T) { return double(T.tv_sec) + double(T.tv_usec) / 1e6; };
  return S(U.ru_utime) + S(U.ru_stime);
}

TDownloads RunAsyncHttps(const std::string& Url, int Parallel) {
  TVarrowAsyncEngine Engine;
  TVarrowHttpsAsync Client(&Engine);
  TDownloads R;
  int Finished = 0;
  Client.OnResponse = [&](TVarrowHttpAsyncRequest* Q) {
    if (Q->GetStatusCode() != 200 || Q->BodyLength != int32_t(TNginx::BigFileBytes)) ++R.Failures;
    if (++Finished + Parallel <= DOWNLOADS) Client.Get(Url);
  };
  Client.OnError = [&](TVarrowHttpAsyncRequest* Q) {
    if (R.Failures++ == 0) std::fprintf(stderr, "async HTTPS failure: %s\n", Q->ErrorText.c_str());
    if (++Finished + Parallel <= DOWNLOADS) Client.Get(Url);
  };
  const auto Begin = std::chrono::steady_clock::now();
  const double CpuBegin = ThreadCpuSeconds();
  for (int I = 0; I < Parallel; ++I) Client.Get(Url);
  while (Finished < DOWNLOADS) {
    const int32_t Wait = Client.Service(GetTickCount64());
    Engine.Poll(Wait < 100 ? Wait : 100);
  }
  R.Cpu = ThreadCpuSeconds() - CpuBegin;
  R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
  return R;
}

TDownloads RunBlockingHttps(const std::string& Url) {
  TVarrowHttpsClient Client;
  TDownloads R;
  const auto Begin = std::chrono::steady_clock::now();
  const double CpuBegin = ThreadCpuSeconds();
  for (int I = 0; I < DOWNLOADS; ++I) {
    if (!Client.Request("GET", Url) || Client.GetStatusCode() != 200 || Client.Body.size() != TNginx::BigFileBytes) {
      if (R.Failures++ == 0) std::fprintf(stderr, "blocking HTTPS failure: %s\n", Client.ErrorText.c_str());
    }
  }
  R.Cpu = ThreadCpuSeconds() - CpuBegin;
  R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
  return R;
}

TDownloads RunCurl(const std::string& Url, const std::string& CaFile, int Parallel) {
  // --no-progress-meter as well: -s alone leaves the meter of parallel transfers on.
  std::vector<std::string> Args = {"curl", "-s", "-S", "--no-progress-meter", "--fail", "--cacert", CaFile,
                                   "-H", "Connection: close"};
  // Immediate: a new connection for every transfer at once, as ours makes, rather than waiting
  // to reuse one.
  if (Parallel > 1)
    Args.insert(Args.end(), {"--parallel", "--parallel-immediate", "--parallel-max", std::to_string(Parallel)});
  for (int I = 0; I < DOWNLOADS; ++I) Args.insert(Args.end(), {"-o", "/dev/null", Url});
  std::vector<char*> Argv;
  for (auto& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  TDownloads R;
  const auto Begin = std::chrono::steady_clock::now();
  pid_t Pid = 0;
  if (posix_spawnp(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0) {
    R.Failures = DOWNLOADS;
    return R;
  }
  int Status = 0;
  rusage Usage{};
  wait4(Pid, &Status, 0, &Usage);
  R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
  R.Cpu = ProcessCpuSeconds(Usage);
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) R.Failures = DOWNLOADS;
  return R;
}

// One line of results per round and the medians, for our asynchronous client and curl running
// Parallel downloads at a time (the blocking client always runs one at a time).
int MeasureHttpsDownloads(const std::string& Url, const std::string& CaFile, int Parallel) {
  const double Megabytes = double(TNginx::BigFileBytes) * DOWNLOADS / 1e6;
  std::vector<double> CurlRatios, CpuRatios, Async, Blocking, Curl;
  int Failures = 0;
  for (int Round = 0; Round < 5; ++Round) {
    const TDownloads C = RunCurl(Url, CaFile, Parallel);
    const TDownloads A = RunAsyncHttps(Url, Parallel);
    const TDownloads B = RunBlockingHttps(Url);
    Failures += A.Failures + B.Failures + C.Failures;
    std::printf("round %d: async %.0f MB/s (%.3f s CPU), blocking %.0f MB/s (%.3f s CPU), curl %.0f MB/s "
                "(%.3f s CPU)\n",
                Round + 1, Megabytes / A.Seconds, A.Cpu, Megabytes / B.Seconds, B.Cpu, Megabytes / C.Seconds, C.Cpu);
    Async.push_back(Megabytes / A.Seconds);
    Blocking.push_back(Megabytes / B.Seconds);
    Curl.push_back(Megabytes / C.Seconds);
    CurlRatios.push_back(C.Seconds / A.Seconds);
    CpuRatios.push_back(A.Cpu / B.Cpu);
  }
  const double CurlRatio = Median(CurlRatios), CpuRatio = Median(CpuRatios);
  std::printf("HttpsDownload: %d x 1 MiB over TLS from a local nginx, one connection each, %d at a time in the "
              "asynchronous client and curl; medians of 5 rounds\n",
              DOWNLOADS, Parallel);
  std::printf("  varrow async (TVarrowHttpsAsync):     %.0f MB/s\n", Median(Async));
  std::printf("  varrow blocking (TVarrowHttpsClient): %.0f MB/s\n", Median(Blocking));
  std::printf("  curl:                                 %.0f MB/s\n", Median(Curl));
  std::printf("  ratio async/curl: %.2fx (target >= %.2fx)%s\n", CurlRatio, CURL_TARGET,
              CurlRatio >= CURL_TARGET ? "" : "  NOT met");
  std::printf("  CPU async/blocking: %.2fx (target <= %.2fx)%s\n", CpuRatio, CPU_TARGET,
              CpuRatio <= CPU_TARGET ? "" : "  NOT met");
  if (Failures > 0) std::printf("  %d downloads failed or came back short\n", Failures);
  return Failures;
}

int RunHttpsDownloads() {
  TNginx Nginx;
  if (!Nginx.Start(TNginxTransport::ntTls)) {
    std::fprintf(stderr, "could not start nginx with TLS\n");
    return 1;
  }
  setenv("SSL_CERT_FILE", Nginx.CaFile().c_str(), 1);
  unsetenv("SSL_CERT_DIR");
  const std::string Url = "https://127.0.0.1:" + std::to_string(Nginx.Port()) + "/big.bin";
  RunAsyncHttps(Url, 1);  // warm-up of every side
  RunBlockingHttps(Url);
  RunCurl(Url, Nginx.CaFile(), 1);
  int Failures = MeasureHttpsDownloads(Url, Nginx.CaFile(), 1);
  Failures += MeasureHttpsDownloads(Url, Nginx.CaFile(), DOWNLOADS);
  return Failures == 0 ? 0 : 1;
}

}  // namespace

int main(int Argc, char** Argv) {
  signal(SIGPIPE, SIG_IGN);
  if (Argc == 2 && std::strcmp(Argv[1], "https") == 0) return RunHttpsDownloads();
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
  return RunHttpsDownloads();
}

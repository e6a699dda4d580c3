// HTTP GET throughput of the asynchronous client against a local nginx, beside ApacheBench on
// the same nginx in the same run. The benchmark starts nginx itself (a minimal configuration
// in a temporary folder, a free loopback port, its own pid and log files, run as the current
// user) and stops it at the end. Both clients make 10,000 GET requests with 256 in flight,
// one connection per request ("Connection: close" for ours, HTTP/1.0 for ab); ours runs on one
// engine thread. Prints requests/s of both and the ratio (target: at least 0.5x ab).
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "BenchNginx.h"
#include "platform/system/System.Clock.h"
#include "varrow/protocols/Varrow.Http.Async.h"

using hwbench::TNginx;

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

// The probe scheduler against loopback servers started here: scripted HTTP servers, a plain
// listener, a refusing port and a silent one (a full accept queue). Most tests hand the thread
// fixed jobs through a scripted host side; the last ones run it on the host manager and read the
// outcome texts the views show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "HostsDbFixture.h"
#include "core/Core.CheckScheduler.h"
#include "core/Core.Host.h"
#include "platform/system/System.Clock.h"
#include "varrow/HttpsPeers.h"
#include "varrow/LoopbackServer.h"
#include "varrow/Varrow.Sys.h"

namespace {

using enum TCheckOutcome;

// Upper bound for the waits in these tests, so a probe that never reports ends in a failed
// expectation and not in a hang. Probe budgets have to stay well below it.
constexpr auto WAIT_LIMIT = std::chrono::seconds(20);

// A folder for the TLS test server's files, removed when the test program ends.
const std::string& TestTempDir() {
  // The static is built on the first call, so a run without TLS tests creates no folder, and it is
  // destroyed at program exit.
  static const struct TDir {
    std::string Path;
    TDir() {
      std::string Template = (std::filesystem::temp_directory_path() / "hw-checks-XXXXXX").string();
      // mkdtemp replaces the X characters in the buffer itself, which is why it needs a writable
      // string. If it fails, Path stays empty and the destructor has nothing to remove.
      if (mkdtemp(Template.data()) != nullptr) Path = Template;
    }
    ~TDir() {
      std::error_code Ec;
      // The error code form keeps a failed removal from throwing out of the destructor.
      if (!Path.empty()) std::filesystem::remove_all(Path, Ec);
    }
  } Dir;
  return Dir.Path;
}

// A scheduler whose host side is this test: Offer hands out jobs (each again only once its last
// run was applied, as the host manager does), and the outcomes are kept for the test to read.
class TScriptedScheduler : public TCheckSchedulerThread {
 public:
  TScriptedScheduler() : TCheckSchedulerThread(FUnusedManager) {}
  // The thread calls the overrides below, which use this class's members. It has to end here,
  // before those members are destroyed and the object is reduced to its base.
  ~TScriptedScheduler() override { TerminateAndWait(); }

  // Jobs handed out at the next collection; with Repeat, at every collection while not in flight.
  void Offer(std::vector<TCheckJob> TheJobs, bool TheRepeat = false) {
    std::lock_guard<std::mutex> Guard(FLock);
    // Replaces an earlier offer instead of adding to it. The thread is not woken here, so the
    // tests offer their jobs before Start.
    FOffered = std::move(TheJobs);
    FRepeat = TheRepeat;
  }

  // Waits (bounded) until Count outcomes have arrived and returns them in arrival order.
  std::vector<TCheckProbeResult> WaitForResults(size_t Count) {
    std::unique_lock<std::mutex> Guard(FLock);
    // The predicate is checked before waiting as well, so results that came in earlier are not
    // missed. After the limit the list may be shorter than Count, and callers have to check its
    // size.
    FChanged.wait_for(Guard, WAIT_LIMIT, [&] { return FResults.size() >= Count; });
    return FResults;
  }

  int Dispatched() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FDispatched;
  }
  int Collections() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FCollections;
  }

 protected:
  // Hands the offered jobs to the scheduler thread, which passes in the keys of the probes still
  // running. The lock is held throughout, since the test thread changes the offer and reads the
  // counters.
  void CollectDueChecks(uint64_t, const TCheckKeySet& InFlight, std::vector<TCheckJob>& Jobs,
                        int32_t& WaitMs) override {
    std::lock_guard<std::mutex> Guard(FLock);
    ++FCollections;
    for (const TCheckJob& Job : FOffered) {
      // The key joins host and check, so equal check ids on two hosts do not block each other.
      if (InFlight.count(CheckKey(Job.HostId, Job.CheckId)) != 0) continue;
      Jobs.push_back(Job);
      ++FDispatched;
    }
    // The offer is dropped after one collection, even for a job that was skipped as in flight;
    // only Repeat brings such a job back.
    if (!FRepeat) FOffered.clear();
    // A repeated offer asks for the next collection after 20 ms; otherwise the longest possible
    // wait is requested, as there is nothing more to hand out.
    WaitMs = FRepeat ? 20 : INT32_MAX;
  }

  void ApplyCheckResults(const std::vector<TCheckProbeResult>& Results) override {
    std::lock_guard<std::mutex> Guard(FLock);
    // Appending keeps the order of arrival across batches, which WaitForResults promises.
    FResults.insert(FResults.end(), Results.begin(), Results.end());
    FChanged.notify_all();
  }

 private:
  THostManager FUnusedManager;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TCheckJob> FOffered;
  bool FRepeat = false;
  std::vector<TCheckProbeResult> FResults;
  int FDispatched = 0;
  int FCollections = 0;
};

// Builds a probe of host 1 on loopback. As the host id is fixed, jobs in one run need different
// check ids, or their results cannot be told apart.
TCheckJob TcpJob(int32_t CheckId, uint16_t Port, int32_t TimeoutMs = 5000) {
  TCheckJob Job;
  Job.HostId = 1;
  Job.CheckId = CheckId;
  Job.Kind = TCheckKind::ckTcp;
  Job.Address = "127.0.0.1";
  Job.HostName = "127.0.0.1";
  Job.Port = Port;
  Job.TimeoutMs = TimeoutMs;
  return Job;
}

TCheckJob HttpJob(int32_t CheckId, uint16_t Port, std::string Path = "/", int32_t TimeoutMs = 10000) {
  // Starts from the TCP job, so address, host name and ids are set in one place, and only the HTTP
  // fields are added.
  TCheckJob Job = TcpJob(CheckId, Port, TimeoutMs);
  Job.Kind = TCheckKind::ckHttp;
  Job.Path = std::move(Path);
  Job.ExpectedStatus = 200;
  return Job;
}

// Runs the jobs on a fresh scheduler and returns one outcome per job, in job order.
std::vector<TCheckProbeResult> RunJobs(const std::vector<TCheckJob>& Jobs) {
  TScriptedScheduler Scheduler;
  // The jobs must be in place before the thread starts, because its first collection already takes
  // them.
  Scheduler.Offer(Jobs);
  Scheduler.Start();
  std::vector<TCheckProbeResult> Results = Scheduler.WaitForResults(Jobs.size());
  // EXPECT is used because the ASSERT forms return without a value, which a function with a result
  // does not allow. Callers check the size themselves before indexing.
  EXPECT_EQ(Results.size(), Jobs.size()) << "every probe reports once, within the wait limit";
  std::vector<TCheckProbeResult> Ordered;
  // Probes run side by side and finish in any order, for example a refused one before one that
  // times out. Matching by host and check id restores job order, so callers can compare by index;
  // a missing or double result changes the size checked below.
  for (const TCheckJob& Job : Jobs)
    for (const TCheckProbeResult& R : Results)
      if (R.HostId == Job.HostId && R.CheckId == Job.CheckId) Ordered.push_back(R);
  EXPECT_EQ(Ordered.size(), Jobs.size()) << "one outcome per probe";
  return Ordered;
}

TCheckProbeResult RunJob(const TCheckJob& Job) {
  const std::vector<TCheckProbeResult> Results = RunJobs({Job});
  // The empty case has already been recorded as a failure by RunJobs; the default value only
  // avoids reading past the end.
  return Results.empty() ? TCheckProbeResult{} : Results[0];
}

// Builds a complete response with a matching length. Extra is put between the status line and the
// length, so each header in it must bring its own line end. Reply(404, "") gives the status line,
// "Content-Length: 0" and the blank line.
std::string Reply(int Status, const std::string& Body, const std::string& Extra = "") {
  return "HTTP/1.1 " + std::to_string(Status) + " X\r\n" + Extra + "Content-Length: " + std::to_string(Body.size()) +
         "\r\n\r\n" + Body;
}

// The request line and the Host line of a recorded head.
std::string LineAndHost(const std::string& Head) {
  const std::string Line = Head.substr(0, Head.find("\r\n"));
  // The search includes the preceding line end, so only a header that starts a line matches.
  // Adding 2 below skips that line end, and the search for the next one starts behind it. A result
  // looks like "GET /final HTTP/1.1 | Host: web.test:8080".
  const size_t Host = Head.find("\r\nHost: ");
  if (Host == std::string::npos) return Line;
  return Line + " | " + Head.substr(Host + 2, Head.find("\r\n", Host + 2) - Host - 2);
}

// --- TCP probes --------------------------------------------------------------------------------

TEST(CheckScheduler, TcpProbesOpenRefusedAndSilent) {
  // The peer keeps its side open until the probe closes, so success rests on the connect alone and
  // no data is exchanged.
  TScriptedServer Open([](TServerConnection& C) { C.WaitForPeerClose(); });
  TFullBacklogListener Silent;
  const uint16_t Closed = UnusedLoopbackPort();
  // The three probes share one scheduler, and the silent one has just 300 ms, which keeps the test
  // short. Refused and timed out are separate outcomes: one port answers with a refusal, the other
  // not at all.
  const std::vector<TCheckProbeResult> Results =
      RunJobs({TcpJob(1, Open.Port()), TcpJob(2, Closed), TcpJob(3, Silent.Port(), 300)});
  ASSERT_EQ(Results.size(), 3u);
  EXPECT_EQ(Results[0].Outcome, coOk);
  EXPECT_EQ(Results[1].Outcome, coRefused);
  EXPECT_EQ(Results[2].Outcome, coTimedOut) << "no answer within the probe's budget";
  for (const TCheckProbeResult& R : Results) EXPECT_EQ(R.Value, 0);
}

// --- HTTP outcomes -----------------------------------------------------------------------------

TEST(CheckScheduler, HttpOutcomes) {
  TScriptedServer Server([](TServerConnection& C) {
    const std::string Head = C.ReadHead();
    // An empty head means that no request arrived on this connection, so there is nothing to
    // record or answer.
    if (Head.empty()) return;
    C.Server->RecordHead(Head);
    // The blank after the path ends the match, so "/ok " does not accept a longer path that merely
    // begins the same way.
    if (Head.rfind("GET /ok ", 0) == 0) C.Write(Reply(200, "All Systems GO"));
    if (Head.rfind("GET /busy ", 0) == 0) C.Write(Reply(503, "later"));
    if (Head.rfind("GET /notfound ", 0) == 0) C.Write(Reply(404, ""));
    // One byte over the limit here and exactly the limit in the next line pin the comparison from
    // both sides.
    if (Head.rfind("GET /big ", 0) == 0) C.Write(Reply(200, std::string(TCheckSchedulerThread::MAX_BODY_SIZE + 1, 'x')));
    if (Head.rfind("GET /limit ", 0) == 0) C.Write(Reply(200, std::string(TCheckSchedulerThread::MAX_BODY_SIZE, 'x')));
    if (Head.rfind("GET /stream ", 0) == 0) {
      // No length: the body runs until the server closes, past the limit.
      C.Write("HTTP/1.1 200 OK\r\n\r\n");
      const std::string Block(65536, 'y');
      // Up to 40 blocks of 65536 bytes make 2.5 MiB, well past the limit. A failed write ends the
      // loop early, as the probe hangs up once it has read too much.
      for (int I = 0; I < 40 && C.Write(Block); ++I) {
      }
    }
    // Takes the request and stays silent, so the budget runs out after the connect. That counts as
    // coFailed, while a connect without an answer is coTimedOut.
    if (Head.rfind("GET /mute ", 0) == 0) C.WaitForPeerClose();
  });
  TFullBacklogListener Silent;
  const uint16_t Closed = UnusedLoopbackPort();
  struct TRow {
    TCheckJob Job;
    TCheckOutcome Outcome;
    int32_t Value;
    const char* Why;
  };
  // Works on its own copy of the job, so a row can change the expected status and text without
  // touching the helper's defaults.
  auto Expect = [](TCheckJob Job, int32_t Status, std::string Text) {
    Job.ExpectedStatus = Status;
    Job.ExpectedText = std::move(Text);
    return Job;
  };
  // Speaks TLS to the plain HTTP server, which waits for a request head that never comes. The job
  // keeps the default budget of 10000 ms, still below the 20 seconds of WAIT_LIMIT.
  TCheckJob Https = HttpJob(11, Server.Port(), "/ok");
  Https.Scheme = TCheckScheme::csHttps;
  // Check ids differ from row to row because all rows go into one run. Value is the HTTP status
  // whenever a response was judged, also for a wrong status or missing text, and 0 when none was
  // completed.
  const TRow Rows[] = {
      {HttpJob(1, Server.Port(), "/ok"), coOk, 200, "the expected status"},
      {Expect(HttpJob(2, Server.Port(), "/ok"), 200, "systems go"), coOk, 200, "the text, letter case ignored"},
      {Expect(HttpJob(3, Server.Port(), "/ok"), 200, "down"), coContentMismatch, 200, "the text is missing"},
      {HttpJob(4, Server.Port(), "/busy"), coBadStatus, 503, "another status"},
      {Expect(HttpJob(5, Server.Port(), "/notfound"), 404, ""), coOk, 404, "an expected error status"},
      {HttpJob(6, Server.Port(), "/limit"), coOk, 200, "a body of exactly 1 MiB"},
      {HttpJob(7, Server.Port(), "/big"), coFailed, 0, "a body over 1 MiB by its length"},
      {HttpJob(8, Server.Port(), "/stream"), coFailed, 0, "a body over 1 MiB until close"},
      {HttpJob(9, Closed), coRefused, 0, "a closed port"},
      {HttpJob(10, Silent.Port(), "/", 300), coTimedOut, 0, "no answer to the connect within the budget"},
      {Https, coTimedOut, 0, "https to a server that never answers the TLS hello"},
      {HttpJob(12, Server.Port(), "/mute", 1000), coFailed, 0, "the budget ran out after connecting"},
  };
  std::vector<TCheckJob> Jobs;
  for (const TRow& Row : Rows) Jobs.push_back(Row.Job);
  const std::vector<TCheckProbeResult> Results = RunJobs(Jobs);
  ASSERT_EQ(Results.size(), std::size(Rows));
  for (size_t I = 0; I < Results.size(); ++I) {
    SCOPED_TRACE(Rows[I].Why);
    EXPECT_EQ(Results[I].Outcome, Rows[I].Outcome);
    EXPECT_EQ(Results[I].Value, Rows[I].Value);
  }
}

// Only the recorded request lines matter here. The second probe finds no "x" in the empty body,
// but its outcome is not looked at.
TEST(CheckScheduler, HeadOnlyWithoutExpectedText) {
  TScriptedServer Server(Respond(Reply(200, "")));
  TCheckJob Head = HttpJob(1, Server.Port(), "/h");
  Head.Method = TCheckMethod::cmHead;
  TCheckJob HeadWithText = Head;
  HeadWithText.CheckId = 2;
  HeadWithText.Path = "/t";
  HeadWithText.ExpectedText = "x";
  // Two separate runs, one after the other, fix the order of the recorded heads; in one run either
  // request could arrive first.
  RunJobs({Head});
  RunJobs({HeadWithText});
  const std::vector<std::string> Heads = Server.Heads();
  ASSERT_EQ(Heads.size(), 2u);
  EXPECT_EQ(Heads[0].rfind("HEAD /h HTTP/1.1\r\n", 0), 0u) << Heads[0];
  EXPECT_EQ(Heads[1].rfind("GET /t HTTP/1.1\r\n", 0), 0u) << "a text test needs the body: " << Heads[1];
}

// --- Redirects ---------------------------------------------------------------------------------

TEST(CheckScheduler, RedirectRules) {
  // Both names lead to loopback, so the redirects can move between hosts while the one server sees
  // every plain request. The names are taken back at the end of the test.
  VarrowSetTestHosts({{"web.test", {"127.0.0.1"}}, {"other.test", {"127.0.0.1"}}});
  // Answers by path: /r/<n>/<rest> redirects to <rest> (with the remaining n-1 hops chained),
  // anything else answers 200.
  std::string PortText;
  uint16_t TlsPort = 0;
  // The handler needs ports that are known only after the servers have started, so it captures
  // both variables by reference. They are filled in before the first probe runs and are declared
  // ahead of the server that uses them.
  TScriptedServer Server([&PortText, &TlsPort](TServerConnection& C) {
    const std::string Head = C.ReadHead();
    if (Head.empty()) return;
    C.Server->RecordHead(Head);
    // Cuts out what lies between the first blank and " HTTP/". In "GET /same HTTP/1.1" these are
    // at 3 and 9, so 5 characters from position 4 give "/same".
    const std::string Target = Head.substr(Head.find(' ') + 1, Head.find(" HTTP/") - Head.find(' ') - 1);
    auto Redirect = [&](const std::string& Location) { C.Write(Reply(302, "", "Location: " + Location + "\r\n")); };
    // The blanks and the tab around the path are deliberate: a Location value has to be trimmed
    // before it is followed.
    if (Target == "/same") Redirect("  /final\t");
    else if (Target == "/loop1") Redirect("/loop2");
    else if (Target == "/loop2") Redirect("/loop3");
    else if (Target == "/loop3") Redirect("/loop4");
    else if (Target == "/loop4") Redirect("/final");
    else if (Target == "/relative") Redirect("final");
    else if (Target == "/scheme-relative") Redirect("//web.test/final");
    else if (Target == "/none") C.Write(Reply(301, ""));
    else if (Target == "/by-name") Redirect("http://WEB.test:" + PortText + "/final");
    else if (Target == "/elsewhere") Redirect("http://other.test:" + PortText + "/there");
    else if (Target == "/there") Redirect("/final");
    else if (Target == "/to-https") Redirect("https://web.test:" + PortText + "/secure");
    else if (Target == "/to-tls") Redirect("https://localhost:" + std::to_string(TlsPort) + "/secure");
    else C.Write(Reply(200, "done"));
  });
  // Must be set before the first request, as the absolute redirects are built from it.
  PortText = std::to_string(Server.Port());
  const std::string P = PortText;
  struct TRow {
    const char* Path;
    const char* HostName;
    TCheckOutcome Outcome;
    int32_t Value;
    std::vector<std::string> Requests;  // request line | Host line of each request
    const char* Why;
  };
  // The request line and Host line a request for Path with that Host header shows.
  auto Get = [&P](const std::string& Path, const std::string& Host) {
    // The port belongs in the expected Host line because the test server does not listen on the
    // default HTTP port.
    return "GET " + Path + " HTTP/1.1 | Host: " + Host + ":" + P;
  };
  // Each row lists every request the plain server must see, in order. From /loop1 the probe
  // follows to /loop2, /loop3 and /loop4; the redirect sent by /loop4 would be the fourth and so
  // becomes the result, 302. For the two https rows only the first request shows here, since the
  // next step is not a plain HTTP request to this server.
  const TRow Rows[] = {
      {"/same", "web.test", coOk, 200,
       {Get("/same", "web.test"), Get("/final", "web.test")},
       "a path on the same server, trimmed; the name stays in the Host header"},
      {"/same", "127.0.0.1", coOk, 200,
       {Get("/same", "127.0.0.1"), Get("/final", "127.0.0.1")},
       "an address literal host sends the URL's own Host"},
      {"/loop1", "web.test", coBadStatus, 302,
       {Get("/loop1", "web.test"), Get("/loop2", "web.test"),
        Get("/loop3", "web.test"), Get("/loop4", "web.test")},
       "three redirects are followed, the fourth is the answer"},
      {"/relative", "web.test", coBadStatus, 302, {Get("/relative", "web.test")},
       "a relative path without a slash is not followed"},
      {"/scheme-relative", "web.test", coBadStatus, 302, {Get("/scheme-relative", "web.test")},
       "a scheme-relative location is not followed"},
      {"/none", "web.test", coBadStatus, 301, {Get("/none", "web.test")},
       "a redirect without Location is the answer"},
      {"/by-name", "web.test", coOk, 200,
       {Get("/by-name", "web.test"), Get("/final", "web.test")},
       "an absolute URL naming the host (any letter case) stays on the resolved address"},
      {"/elsewhere", "web.test", coOk, 200,
       {Get("/elsewhere", "web.test"), Get("/there", "other.test"),
        Get("/final", "other.test")},
       "another host is fetched by name; its relative redirect stays on it"},
      {"/to-https", "web.test", coTimedOut, 0, {Get("/to-https", "web.test")},
       "http to https on the same host switches the scheme and port; that port never answers the TLS hello"},
      {"/to-tls", "localhost", coOk, 200, {Get("/to-tls", "localhost")},
       "http to https on the same host, where a TLS server answers"},
  };
  tlspeer::TServer TlsServer;
  // Has to come before the loop, because the handler puts this port into the Location of /to-tls.
  TlsPort = httpspeer::Start(TlsServer, "https", TestTempDir());
  ASSERT_NE(TlsPort, 0) << "the https test server did not start";
  int32_t CheckId = 0;
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // The server keeps the heads of all rows, so those from this position on belong to the current
    // row.
    const size_t Before = Server.Heads().size();
    TCheckJob Job = HttpJob(++CheckId, Server.Port(), Row.Path);
    // Only the name changes; the job's address stays 127.0.0.1. The first connection goes to that
    // address while the Host header carries the name.
    Job.HostName = Row.HostName;
    const TCheckProbeResult R = RunJob(Job);
    EXPECT_EQ(R.Outcome, Row.Outcome);
    EXPECT_EQ(R.Value, Row.Value);
    std::vector<std::string> Seen;
    const std::vector<std::string> Heads = Server.Heads();
    for (size_t I = Before; I < Heads.size(); ++I) Seen.push_back(LineAndHost(Heads[I]));
    // Comparing the whole list also catches a request too many, for example a redirect followed
    // that should have been the answer.
    EXPECT_EQ(Seen, Row.Requests);
  }
  // Removes the test names again, so later tests do not resolve them.
  VarrowSetTestHosts({});
}

// --- HTTPS -------------------------------------------------------------------------------------

TEST(CheckScheduler, HttpsProbes) {
  tlspeer::TServer TlsServer;
  const uint16_t Port = httpspeer::Start(TlsServer, "https", TestTempDir());
  ASSERT_NE(Port, 0) << "the https test server did not start";
  // Connects to loopback whatever the name says, so HostName alone decides which name the
  // certificate is checked against.
  auto Job = [Port](int32_t CheckId, const std::string& HostName, const std::string& Text) {
    TCheckJob J = HttpJob(CheckId, Port, "/");
    J.Scheme = TCheckScheme::csHttps;
    J.HostName = HostName;
    J.ExpectedText = Text;
    return J;
  };
  // No expected text is given, since a text test would turn the request into a GET.
  TCheckJob Head = Job(4, "localhost", "");
  Head.Method = TCheckMethod::cmHead;
  // In the third row the address and port are right and only the name differs from the
  // certificate's. The probe fails before any HTTP status is known, hence the value 0.
  const struct {
    TCheckJob Job;
    TCheckOutcome Outcome;
    int32_t Value;
    const char* Why;
  } Rows[] = {
      {Job(1, "localhost", "over TLS"), coOk, 200, "the certificate names the host; the text is found"},
      {Job(2, "localhost", "missing"), coContentMismatch, 200, "the text is checked in the decrypted body"},
      {Job(3, "web.test", ""), coFailed, 0, "the host's name is the one the certificate must carry"},
      {Head, coOk, 200, "HEAD over TLS"},
  };
  std::vector<TCheckJob> Jobs;
  for (const auto& Row : Rows) Jobs.push_back(Row.Job);
  const std::vector<TCheckProbeResult> Results = RunJobs(Jobs);
  ASSERT_EQ(Results.size(), std::size(Rows));
  for (size_t I = 0; I < Results.size(); ++I) {
    SCOPED_TRACE(Rows[I].Why);
    EXPECT_EQ(Results[I].Outcome, Rows[I].Outcome);
    EXPECT_EQ(Results[I].Value, Rows[I].Value);
  }
}

// --- Deadlines ---------------------------------------------------------------------------------

TEST(CheckScheduler, SlowAndEndlessPeersEndWithinTheProbeBudget) {
  std::string Continues;
  // 2000 interim responses of 25 bytes each make one piece of 50000 bytes, so the probe has input
  // waiting nearly all the time.
  for (int I = 0; I < 2000; ++I) Continues += "HTTP/1.1 100 Continue\r\n\r\n";
  struct TRow {
    std::string Start;
    std::string Piece;
    int PauseMs;
    const char* Why;
  } Rows[] = {
      {"HTTP/1.1 200 OK\r\nX-Slow: ", "a", 20, "a header trickling one byte at a time"},
      {"", Continues, 0, "endless interim 100 Continue responses as fast as the socket takes them"},
  };
  // Both peers keep the connection busy without ever completing a response, so a deadline that
  // restarts with each byte received would never end. With a byte every 20 ms, about 50 arrive
  // within the budget of 1000 ms.
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Shared with the server's handler, hence atomic, and declared first so that it outlives the
    // server.
    std::atomic<bool> Outlasted{false};
    TScriptedServer Server(Endless(Row.Start, Row.Piece, Row.PauseMs, Outlasted));
    const TCheckProbeResult R = RunJob(HttpJob(1, Server.Port(), "/", 1000));
    EXPECT_EQ(R.Outcome, coFailed) << "the budget ran out after connecting";
    EXPECT_FALSE(Outlasted) << "the probe let go of the peer when its budget ended";
  }
}

// The server holds back its answers until the test releases them, which keeps both probes in
// flight while the scheduler goes on collecting. Only after the release may the same probes start
// again.
TEST(CheckScheduler, ProbeIsNotStartedAgainWhileInFlight) {
  std::mutex Lock;
  std::condition_variable Released;
  bool Release = false;
  TScriptedServer Server([&](TServerConnection& C) {
    if (C.ReadHead().empty()) return;
    std::unique_lock<std::mutex> Guard(Lock);
    // The bounded wait lets the handler finish even if the release never comes.
    Released.wait_for(Guard, WAIT_LIMIT, [&] { return Release; });
    // Writing needs no lock, and giving it up lets the other connection's handler go on at the
    // same time.
    Guard.unlock();
    C.Write(Reply(200, ""));
  });
  TScriptedScheduler Scheduler;
  // Same probe id on two hosts: two independent probes.
  TCheckJob Other = HttpJob(1, Server.Port());
  Other.HostId = 2;
  Scheduler.Offer({HttpJob(1, Server.Port()), Other}, true);
  Scheduler.Start();
  // Counts from the present number, so five more collections must pass while the probes are held.
  // At 20 ms each this takes about 100 ms.
  const int Seen = Scheduler.Collections();
  const auto Limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (Scheduler.Collections() < Seen + 5 && std::chrono::steady_clock::now() < Limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Scheduler.Dispatched(), 2) << "collected again and again, started once each";
  {
    // The flag changes under the lock, so a handler that has just found it false cannot miss the
    // notification that follows.
    std::lock_guard<std::mutex> Guard(Lock);
    Release = true;
  }
  Released.notify_all();
  // Two results come from the held probes; two more can only come from a second start. The checks
  // below ask for less, at least two results and three starts, since the exact number depends on
  // timing.
  const std::vector<TCheckProbeResult> Results = Scheduler.WaitForResults(4);
  ASSERT_GE(Results.size(), 2u);
  EXPECT_EQ(Results[0].Outcome, coOk);
  EXPECT_GE(Scheduler.Dispatched(), 3) << "started again once its result was applied";
}

// --- On the host manager -----------------------------------------------------------------------

class CheckSchedulerHostsTest : public THostsDbTest {};

// Runs the real collection and application of results on the host manager instead of the scripted
// ones, with one host per row, so each summary shows a single check.
TEST_F(CheckSchedulerHostsTest, OutcomesReachTheHostsAsTheirTexts) {
  TScriptedServer Server([](TServerConnection& C) {
    const std::string Head = C.ReadHead();
    if (Head.empty()) return;
    if (Head.rfind("GET /ok ", 0) == 0) C.Write(Reply(200, "fine"));
    if (Head.rfind("GET /busy ", 0) == 0) C.Write(Reply(503, ""));
    if (Head.rfind("GET /mute ", 0) == 0) C.WaitForPeerClose();
  });
  TScriptedServer Open([](TServerConnection& C) { C.WaitForPeerClose(); });
  TFullBacklogListener Silent;
  const uint16_t Closed = UnusedLoopbackPort();
  struct TRow {
    TCheckKind Kind;
    uint16_t Port;
    const char* Path;
    const char* Text;
    const char* Expected;
  };
  // These texts are kept in named strings because the rows store only pointers to their
  // characters.
  const std::string ClosedText = "TCP " + std::to_string(Closed) + " refused";
  const std::string SilentText = "TCP " + std::to_string(Silent.Port()) + " timed out";
  const TRow Rows[] = {
      {TCheckKind::ckHttp, Server.Port(), "/ok", "", "1/1 OK"},
      {TCheckKind::ckHttp, Server.Port(), "/busy", "", "HTTP 503"},
      {TCheckKind::ckHttp, Server.Port(), "/ok", "missing", "Content mismatch"},
      {TCheckKind::ckHttp, Closed, "/", "", "HTTP refused"},
      {TCheckKind::ckHttp, Silent.Port(), "/", "", "HTTP timed out"},
      {TCheckKind::ckHttp, Server.Port(), "/mute", "", "HTTP failed"},
      {TCheckKind::ckTcp, Open.Port(), "", "", "1/1 OK"},
      {TCheckKind::ckTcp, Closed, "", "", ClosedText.c_str()},
      {TCheckKind::ckTcp, Silent.Port(), "", "", SilentText.c_str()},
  };
  THostManager& M = HostManager();
  std::vector<int32_t> Ids;
  for (const TRow& Row : Rows) {
    const int32_t Id = M.Add("127.0.0.1", "")->Id;
    Ids.push_back(Id);
    // The host pointer from FindById is used only while this lock is held; it is released at the
    // end of each round.
    THostLockGuard Lock(M);
    THost& Host = *M.FindById(Id);
    // Entered directly, so the probe has an address without waiting for a name lookup.
    Host.ResolvedAddress = "127.0.0.1";
    Host.Checks.Interval = 1;  // every budget is capped at one second
    THostCheck* Check = Host.Checks.AddNew(Row.Kind);
    Check->Port = Row.Port;
    // TCP rows have no path of their own, so the field keeps the default of a new check.
    if (Row.Kind == TCheckKind::ckHttp) Check->Path = Row.Path;
    Check->ExpectedText = Row.Text;
  }
  TCheckSchedulerThread Scheduler(M);
  Scheduler.Start();
  auto AllRan = [&] {
    // Taken afresh for every poll and released in between, so the scheduler can get at the hosts
    // to store its results.
    THostLockGuard Lock(M);
    for (int32_t Id : Ids)
      if (M.FindById(Id)->Checks.Items[0]->Outcome == coNone) return false;
    return true;
  };
  // When the time runs out the test goes on, and a host whose check never ran shows up as a wrong
  // summary below.
  const auto Limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (!AllRan() && std::chrono::steady_clock::now() < Limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The thread is stopped before the lock is taken for the comparison. With an interval of 1 the
  // checks would otherwise run again, and joining a thread while holding a lock it may be waiting
  // for could block for good.
  Scheduler.Terminate();
  Scheduler.WaitFor();
  THostLockGuard Lock(M);
  for (size_t I = 0; I < Ids.size(); ++I) {
    SCOPED_TRACE(Rows[I].Expected);
    EXPECT_EQ(FormatCheckSummary(M.FindById(Ids[I])->Checks.GetSummary()), Rows[I].Expected);
  }
}

// A scheduler whose probe handling fails: applying the first outcome it gets throws.
class TFailingScheduler : public TCheckSchedulerThread {
 public:
  TFailingScheduler(THostManager& Manager, std::atomic<int>& Failures)
      : TCheckSchedulerThread(Manager), FFailures(Failures) {}
  // Stops the thread while this class's override and its counter reference are still valid.
  ~TFailingScheduler() override { TerminateAndWait(); }

 protected:
  void ApplyCheckResults(const std::vector<TCheckProbeResult>&) override {
    // Counted before the throw, so the number covers every attempt. The counter lives in the test,
    // because it has to add up over several scheduler objects.
    ++FFailures;
    throw std::runtime_error("probe outcome could not be applied");
  }

 private:
  std::atomic<int>& FFailures;
};

// A scheduler that fails is replaced once; when the replacement fails too the probes stay
// stopped and the host manager gives the reason (the status line shows it). A new monitoring
// run starts afresh.
TEST_F(CheckSchedulerHostsTest, AFailedSchedulerIsReplacedOnceAndThenReported) {
  TScriptedServer Open([](TServerConnection& C) { C.WaitForPeerClose(); });
  THostManager& M = HostManager();
  const int32_t Id = M.Add("127.0.0.1", "")->Id;
  {
    THostLockGuard Lock(M);
    THost& Host = *M.FindById(Id);
    Host.ResolvedAddress = "127.0.0.1";
    Host.Checks.Interval = 1;
    // One open port with one check is enough: the probe succeeds, and the failure comes only when
    // its result is applied.
    Host.Checks.AddNew(TCheckKind::ckTcp)->Port = Open.Port();
  }
  std::atomic<int> Made{0}, Failures{0};
  // Takes the place of the normal construction, so Made tells how many schedulers the manager has
  // asked for, first ones and replacements alike.
  M.SetSchedulerFactory([&]() -> std::unique_ptr<TWaitableThread> {
    ++Made;
    return std::make_unique<TFailingScheduler>(M, Failures);
  });
  // The window's refresh tick, until Done or the wait limit.
  const auto TickUntil = [&M](const auto& Done) {
    const auto Limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (!Done() && std::chrono::steady_clock::now() < Limit) {
      // A failed scheduler is noticed and replaced in this call, not by itself, so the test has to
      // keep ticking while it waits.
      M.ReviveScheduler();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Done();
  };
  M.StartPinging();
  // The first scheduler comes from StartPinging, the second from a tick after the first has
  // thrown.
  ASSERT_TRUE(TickUntil([&] { return Made.load() == 2; })) << "the failed scheduler was not replaced";
  EXPECT_EQ(M.GetSchedulerFailure(), "") << "probes run again after the first failure";
  // The replacement runs into the same exception. From then on the manager keeps the exception's
  // message, which the next line compares word for word.
  ASSERT_TRUE(TickUntil([&] { return !M.GetSchedulerFailure().empty(); }));
  EXPECT_EQ(M.GetSchedulerFailure(), "probe outcome could not be applied");
  EXPECT_EQ(Failures.load(), 2);
  // One more tick after the second failure must leave the count at 2.
  M.ReviveScheduler();
  EXPECT_EQ(Made.load(), 2) << "replaced once only";

  // Stopping and starting clears the stored reason and the used-up replacement, and makes a third
  // scheduler at once, without a tick.
  M.StopPinging();
  M.StartPinging();
  EXPECT_EQ(M.GetSchedulerFailure(), "") << "a new monitoring run starts afresh";
  EXPECT_EQ(Made.load(), 3);
  // Ends monitoring while the counters and the listener used by the scheduler still exist.
  M.StopPinging();
}

}  // namespace

#include "core/Core.CheckScheduler.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <string_view>
#include <utility>

#include "platform/system/System.Clock.h"
#include "varrow/Varrow.Sys.Types.h"
#include "varrow/protocols/Varrow.Http.Protocol.h"

namespace {

constexpr int32_t COLLECT_EVERY_MS = 1000;
constexpr int32_t IDLE_WAIT_MS = 1000;
constexpr int32_t BUSY_WAIT_MS = 250;

char FoldAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + ('a' - 'A')) : C; }

// Whether Text contains Part, ASCII letters compared without regard to case.
bool ContainsIgnoringCase(std::string_view Text, std::string_view Part) {
  const auto Found = std::search(Text.begin(), Text.end(), Part.begin(), Part.end(),
                                 [](char A, char B) { return FoldAscii(A) == FoldAscii(B); });
  return Found != Text.end() || Part.empty();
}

}  // namespace

// ---- TTcpProbeRequest ------------------------------------------------------------------------

TTcpProbeRequest::TTcpProbeRequest(TCheckSchedulerThread& TheOwner, TCheckJob TheJob)
    : Owner(TheOwner), Job(std::move(TheJob)) {}

void TTcpProbeRequest::Advance(uint64_t Now) {
  if (!Started) {
    Started = true;
    TEndpoint Endpoint;
    Endpoint.Family = Job.Address.find(':') != std::string::npos ? TAddressFamily::afIPv6 : TAddressFamily::afIPv4;
    Endpoint.Address = Job.Address;
    Endpoint.Port = static_cast<uint16_t>(std::clamp(Job.Port, 0, 65535));
    TVarrowAsyncTcp* Tcp = Owner.GetEngine()->CreateTcp();
    Tcp->OnConnect = [this](TVarrowAsyncHandle*) { HandleConnect(); };
    Tcp->OnDisconnect = [this](TVarrowAsyncHandle*, int32_t Code) { HandleDisconnect(Code); };
    Handle = Tcp;
    Deadline = Now + static_cast<uint64_t>(std::max(Job.TimeoutMs, 1));
    try {
      Tcp->Connect(Endpoint);
    } catch (const EVarrowException&) {
      // A connect interrupted by a signal fails this probe only, not the whole scheduler.
      Outcome = TCheckOutcome::coFailed;
      Deadline = 0;
    }
    return;
  }
  if (Outcome != TCheckOutcome::coNone) {
    Finish(Outcome);
  } else if (Now >= Deadline) {
    Finish(TCheckOutcome::coTimedOut);
  }
}

void TTcpProbeRequest::HandleConnect() {
  Outcome = TCheckOutcome::coOk;
  Deadline = 0;
}

void TTcpProbeRequest::HandleDisconnect(int32_t ErrorCode) {
  // The engine closes the handle right after this event.
  Handle = nullptr;
  if (Outcome == TCheckOutcome::coNone)
    Outcome = ErrorCode == ECONNREFUSED ? TCheckOutcome::coRefused : TCheckOutcome::coFailed;
  Deadline = 0;
}

void TTcpProbeRequest::Finish(TCheckOutcome TheOutcome) {
  Owner.RecordResult(Job, TheOutcome, 0);
  Detach();  // closes a connection that was made; nothing is sent on it
  Done = true;
}

// ---- TTcpProbeManager ------------------------------------------------------------------------

TTcpProbeManager::TTcpProbeManager(TVarrowAsyncEngine* TheEngine, std::string TheName)
    : TVarrowAsyncRequestManager(TheEngine, std::move(TheName)) {}

void TTcpProbeManager::StartProbe(TCheckSchedulerThread& Thread, const TCheckJob& Job) {
  Track(std::make_unique<TTcpProbeRequest>(Thread, Job));
}

// ---- TCheckSchedulerThread -------------------------------------------------------------------

TCheckSchedulerThread::TCheckSchedulerThread(THostManager& TheManager)
    : TWaitableThread(TThreadStart::tsSuspended), Manager(TheManager) {}

TCheckSchedulerThread::~TCheckSchedulerThread() { TerminateAndWait(); }

void TCheckSchedulerThread::CollectDueChecks(uint64_t Now, const TCheckKeySet& TheInFlight,
                                             std::vector<TCheckJob>& TheJobs, int32_t& WaitMs) {
  Manager.CollectDueChecks(Now, TheInFlight, TheJobs, WaitMs);
}

void TCheckSchedulerThread::ApplyCheckResults(const std::vector<TCheckProbeResult>& TheResults) {
  Manager.ApplyCheckResults(TheResults);
}

void TCheckSchedulerThread::ProtectedExecute() {
  struct TNetworkGuard {
    TCheckSchedulerThread& Thread;
    ~TNetworkGuard() { Thread.FreeNetwork(); }
  } Guard{*this};
  Engine = std::make_unique<TVarrowAsyncEngine>();
  Http = std::make_unique<TCheckHttpClient>(Engine.get());
  Http->OnResponse = [this](TCheckHttpRequest* Request) { HttpResponse(Request); };
  Http->OnError = [this](TCheckHttpRequest* Request) { HttpError(Request); };
  Tcp = std::make_unique<TTcpProbeManager>(Engine.get(), "checks/tcp");
  uint64_t NextCollect = 0;
  while (!Terminated()) {
    const uint64_t Now = GetTickCount64();
    int32_t WaitMs = INT32_MAX;
    if (Now < NextCollect) {
      WaitMs = static_cast<int32_t>(std::min<uint64_t>(NextCollect - Now, INT32_MAX));
    } else {
      Jobs.clear();
      CollectDueChecks(Now, InFlight, Jobs, WaitMs);
      NextCollect = Now + static_cast<uint64_t>(std::clamp(WaitMs, 0, COLLECT_EVERY_MS));
      for (const TCheckJob& Job : Jobs) {
        InFlight.insert(CheckKey(Job.HostId, Job.CheckId));
        Dispatch(Job);
      }
    }
    // Finished probes record their results during these passes.
    const int32_t ServiceWait = std::min(Tcp->Service(Now), Http->Service(Now));
    if (!Results.empty()) {
      for (const TCheckProbeResult& Result : Results) InFlight.erase(CheckKey(Result.HostId, Result.CheckId));
      ApplyCheckResults(Results);
      Results.clear();
    }
    const bool Idle = Engine->GetCount() == 0 && Tcp->GetInFlight() == 0 && Http->GetInFlight() == 0;
    const int32_t Timeout = std::max(0, std::min({ServiceWait, WaitMs, Idle ? IDLE_WAIT_MS : BUSY_WAIT_MS}));
    if (Terminated()) break;
    if (Engine->GetCount() > 0) {
      try {
        Engine->Poll(Timeout);
      } catch (const EVarrowInterrupted&) {
        // A signal cut the poll short: the next round simply polls again.
      }
    } else if (WakeEvent.WaitFor(static_cast<uint32_t>(std::max(1, Timeout))) == TWaitResult::wrSignaled) {
      break;
    }
  }
}

void TCheckSchedulerThread::FreeNetwork() {
  // Results not yet applied and probes in flight are dropped: their NextDue was advanced when
  // they were collected, so a later scheduler starts them afresh when due.
  Tcp.reset();
  Http.reset();
  Engine.reset();
  HttpStates.clear();
  Results.clear();
  InFlight.clear();
}

void TCheckSchedulerThread::RecordResult(const TCheckJob& Job, TCheckOutcome Outcome, int32_t Value) {
  Results.push_back(TCheckProbeResult{Job.HostId, Job.CheckId, Outcome, Value});
}

void TCheckSchedulerThread::Dispatch(const TCheckJob& Job) {
  if (Job.Kind == TCheckKind::ckTcp) {
    Tcp->StartProbe(*this, Job);
    return;
  }
  const uint64_t Now = GetTickCount64();
  DispatchHTTP(Job, MAX_REDIRECTS, Now + static_cast<uint64_t>(std::max(Job.TimeoutMs, 0)), "");
}

void TCheckSchedulerThread::DispatchHTTP(const TCheckJob& Job, int32_t RedirectsLeft, uint64_t Deadline,
                                         const std::string& URL) {
  const uint64_t Now = GetTickCount64();
  const int64_t Left = static_cast<int64_t>(Deadline - Now);
  if (Left <= 0) {
    RecordResult(Job, TCheckOutcome::coTimedOut, 0);
    return;
  }
  const bool UseUrlHost = !URL.empty() || IsAddressLiteralText(Job.HostName);
  // Without an explicit URL the connection goes to the host's resolved address: the probe never
  // resolves the host's name itself.
  const std::string RequestURL = !URL.empty() ? URL : BuildCheckURL(Job.Address, Job.Scheme, Job.Port, Job.Path);
  // The client's time limits all come from the probe's one remaining budget.
  const int32_t Remaining = static_cast<int32_t>(std::min<int64_t>(Left, INT32_MAX));
  Http->TotalTimeout = Remaining;
  Http->Timeout = Remaining;
  Http->ConnectTimeout = std::min(Remaining, MAX_CONNECT_TIMEOUT_MS);
  Http->MaxBodySize = MAX_BODY_SIZE;
  // Connecting to the resolved address, the certificate must still name the host.
  Http->ServerName = UseUrlHost ? std::string() : Job.HostName;
  // A text test needs the body.
  TCheckHttpRequest* Request = Job.Method == TCheckMethod::cmHead && Job.ExpectedText.empty()
                                   ? Http->Head(RequestURL)
                                   : Http->Get(RequestURL);
  if (!UseUrlHost) {
    std::string Host = Job.HostName;
    if (Job.Port != DefaultPortForScheme(Job.Scheme)) Host += ":" + std::to_string(Job.Port);
    Request->GetRequestHeaders().Add("Host", Host);
  }
  auto State = std::make_unique<THttpProbeState>(THttpProbeState{Job, RedirectsLeft, Deadline, URL});
  Request->Data = State.get();
  HttpStates.push_back(std::move(State));
}

THttpProbeState TCheckSchedulerThread::TakeState(TCheckHttpRequest* Request) {
  auto It = std::find_if(HttpStates.begin(), HttpStates.end(),
                         [Request](const std::unique_ptr<THttpProbeState>& S) { return S.get() == Request->Data; });
  assert(It != HttpStates.end() && "every probe request carries its state until it reports");
  THttpProbeState State = std::move(**It);
  // Order does not matter: swap the last one in.
  std::swap(*It, HttpStates.back());
  HttpStates.pop_back();
  Request->Data = nullptr;
  return State;
}

void TCheckSchedulerThread::HttpResponse(TCheckHttpRequest* Request) {
  THttpProbeState State = TakeState(Request);
  const int32_t Status = Request->GetStatusCode();
  std::string NewURL;
  if (Status >= 300 && Status <= 399 && State.RedirectsLeft > 0 &&
      RedirectTarget(Request, State.Job, State.URL, NewURL)) {
    // Every redirect runs within the probe's one time budget.
    DispatchHTTP(State.Job, State.RedirectsLeft - 1, State.Deadline, NewURL);
    return;
  }
  if (Status != State.Job.ExpectedStatus)
    RecordResult(State.Job, TCheckOutcome::coBadStatus, Status);
  else if (!State.Job.ExpectedText.empty() && !ContainsIgnoringCase(Request->GetBodyText(), State.Job.ExpectedText))
    RecordResult(State.Job, TCheckOutcome::coContentMismatch, Status);
  else
    RecordResult(State.Job, TCheckOutcome::coOk, Status);
}

void TCheckSchedulerThread::HttpError(TCheckHttpRequest* Request) {
  const THttpProbeState State = TakeState(Request);
  TCheckOutcome Outcome = TCheckOutcome::coFailed;
  if (Request->LastConnectError == ECONNREFUSED)
    Outcome = TCheckOutcome::coRefused;
  else if (Request->LastConnectError == ETIMEDOUT)
    Outcome = TCheckOutcome::coTimedOut;
  RecordResult(State.Job, Outcome, 0);
}

bool TCheckSchedulerThread::RedirectTarget(const TCheckHttpRequest* Request, TCheckJob& Job,
                                           const std::string& CurrentURL, std::string& NewURL) {
  NewURL.clear();
  const std::string Location(VarrowHttpTrim(Request->GetResponseHeaders().Get("Location")));
  if (Location.empty()) return false;
  if (Location[0] == '/' && Location.compare(0, 2, "//") != 0) {
    // A path on the same server.
    if (CurrentURL.empty()) {
      Job.Path = Location;
      return true;
    }
    TVarrowUrl Current;
    if (!VarrowParseUrl(CurrentURL, Current)) return false;
    NewURL = Current.Scheme + "://" + VarrowUrlAuthority(Current) + Location;
    return true;
  }
  // Only absolute http and https URLs are followed; relative paths without "/" and
  // scheme-relative "//" forms are not.
  TVarrowUrl Target;
  if (!VarrowParseUrl(Location, Target)) return false;
  if (VarrowHttpSameText(Target.Host, Job.HostName) || VarrowHttpSameText(Target.Host, Job.Address)) {
    // The same host: keep connecting to the resolved address, with the host's name in the Host
    // header (and as the TLS server name).
    Job.Scheme = VarrowHttpSameText(Target.Scheme, "https") ? TCheckScheme::csHttps : TCheckScheme::csHttp;
    Job.Port = Target.Port;
    Job.Path = Target.Target.empty() ? std::string("/") : Target.Target;
    return true;
  }
  // Another host is fetched by name through the client's resolver.
  NewURL = Location;
  return true;
}

std::unique_ptr<TWaitableThread> CreateCheckScheduler(THostManager& Manager) {
  return std::make_unique<TCheckSchedulerThread>(Manager);
}

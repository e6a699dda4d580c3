// Core.CheckScheduler: runs every TCP and HTTP(S) probe of every host on one thread,
// TCheckSchedulerThread, which owns its own asynchronous engine with one HTTP client and one TCP
// probe manager on it. The host manager hands out due probes and takes the outcomes back in
// batches; the thread never touches a host itself and never holds the host lock while the
// network runs.
//
// Every probe has one time budget (its time-out, already capped at the host's probe interval):
// redirects, slow peers and endless interim responses all end inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Common.Thread.h"
#include "core/Core.HostCheck.h"
#include "core/Core.HostManager.h"
#include "varrow/Varrow.Async.Request.h"
#include "varrow/protocols/Varrow.Http.Async.h"

class TCheckSchedulerThread;

// The client that carries the HTTP and HTTPS probes.
using TCheckHttpClient = TVarrowHttpsAsync;
using TCheckHttpRequest = TVarrowHttpAsyncRequest;

// One TCP probe: connects to the job's address and port, reports how the attempt ended and
// closes the connection at once without sending anything.
//   new -> connecting [first Advance] -> finished [Advance once Outcome is set or Deadline passed]
class TTcpProbeRequest : public TVarrowAsyncRequest {
 public:
  TTcpProbeRequest(TCheckSchedulerThread& TheOwner, TCheckJob TheJob);
  void Advance(uint64_t Now) override;

  TCheckSchedulerThread& Owner;
  TCheckJob Job;
  bool Started = false;
  TCheckOutcome Outcome = TCheckOutcome::coNone;  // set by the handle's events

 private:
  void HandleConnect();
  void HandleDisconnect(int32_t ErrorCode);
  void Finish(TCheckOutcome TheOutcome);
};

// The TCP probes' request manager ("checks/tcp"); no admission limit.
class TTcpProbeManager : public TVarrowAsyncRequestManager {
 public:
  TTcpProbeManager(TVarrowAsyncEngine* TheEngine, std::string TheName);
  void StartProbe(TCheckSchedulerThread& Thread, const TCheckJob& Job);
};

// One HTTP probe in flight, attached to its current request as Data. Job's Scheme, Port and
// Path follow same-host redirects; URL is set only after a redirect to another host.
struct THttpProbeState {
  TCheckJob Job;
  int32_t RedirectsLeft = 0;
  uint64_t Deadline = 0;  // fixed when the probe first starts; redirects share it
  std::string URL;
};

class TCheckSchedulerThread : public TWaitableThread {
 public:
  static constexpr int32_t MAX_REDIRECTS = 3;
  static constexpr int64_t MAX_BODY_SIZE = 1048576;
  static constexpr int32_t MAX_CONNECT_TIMEOUT_MS = 5000;

  // Created suspended; Manager must outlive the thread. The network objects are made on the
  // thread when it runs.
  explicit TCheckSchedulerThread(THostManager& TheManager);
  // Terminates and awaits the thread before its lists go away.
  ~TCheckSchedulerThread() override;

  // Appends a finished probe's outcome; applied to the hosts at the end of the round.
  void RecordResult(const TCheckJob& Job, TCheckOutcome Outcome, int32_t Value);
  // The engine of the running loop (null outside it). Scheduler thread only.
  TVarrowAsyncEngine* GetEngine() const { return Engine.get(); }

 protected:
  void ProtectedExecute() override;
  // The host side, the host manager's by default; each takes the host lock itself.
  virtual void CollectDueChecks(uint64_t Now, const TCheckKeySet& TheInFlight, std::vector<TCheckJob>& TheJobs,
                                int32_t& WaitMs);
  virtual void ApplyCheckResults(const std::vector<TCheckProbeResult>& TheResults);

 private:
  void Dispatch(const TCheckJob& Job);
  void DispatchHTTP(const TCheckJob& Job, int32_t RedirectsLeft, uint64_t Deadline, const std::string& URL);
  void HttpResponse(TCheckHttpRequest* Request);
  void HttpError(TCheckHttpRequest* Request);
  // Where a 3xx answer points, under the host and scheme rules: a same-host target updates Job
  // and leaves NewURL empty; any other host gives NewURL. False when it cannot be followed.
  static bool RedirectTarget(const TCheckHttpRequest* Request, TCheckJob& Job, const std::string& CurrentURL,
                             std::string& NewURL);
  // Removes the request's state from HttpStates and hands its fields out.
  THttpProbeState TakeState(TCheckHttpRequest* Request);
  // Frees the network objects (managers before the engine) and every HTTP state.
  void FreeNetwork();

  THostManager& Manager;
  // Scheduler thread only, every one of them.
  std::unique_ptr<TVarrowAsyncEngine> Engine;
  std::unique_ptr<TCheckHttpClient> Http;
  std::unique_ptr<TTcpProbeManager> Tcp;
  TCheckKeySet InFlight;  // probes dispatched and not yet applied
  std::vector<std::unique_ptr<THttpProbeState>> HttpStates;
  std::vector<TCheckProbeResult> Results;
  std::vector<TCheckJob> Jobs;
};

/*
 * Owns asynchronous requests and drives them from one Service call per tick. A pass admits
 * requests up to MaxInFlight, advances the admitted ones, frees those that are done, and returns
 * how long the caller may wait. Admission follows tracking order, so the list must stay in that
 * order.
 */
#include "varrow/Varrow.Async.Request.h"

TVarrowAsyncRequest::~TVarrowAsyncRequest() { Detach(); }

void TVarrowAsyncRequest::Detach() {
  if (!Handle) return;
  TVarrowAsyncHandle* Taken = Handle;
  // Cleared first so a second Detach does nothing. The callbacks go before Close, so that closing
  // cannot call into a request being destroyed.
  Handle = nullptr;
  Taken->OnConnect = nullptr;
  Taken->OnReceive = nullptr;
  Taken->OnSendReady = nullptr;
  Taken->OnDisconnect = nullptr;
  if (auto* Tcp = dynamic_cast<TVarrowAsyncTcp*>(Taken)) Tcp->OnAccept = nullptr;
  Taken->Close();
}

TVarrowAsyncRequestManager::TVarrowAsyncRequestManager(TVarrowAsyncEngine* TheEngine, std::string TheName)
    : Engine(TheEngine), Name(std::move(TheName)) {
  if (!Engine) throw EVarrowException(Name + ": an async manager needs an engine", 0);
}

TVarrowAsyncRequestManager::~TVarrowAsyncRequestManager() { FreeRequests(); }

void TVarrowAsyncRequestManager::FreeRequests() {
  // Freed one by one from the back, so a destructor never sees a half-destroyed list.
  while (!Requests.empty()) {
    std::unique_ptr<TVarrowAsyncRequest> Last = std::move(Requests.back());
    Requests.pop_back();
  }
}

// The manager owns the request; the returned pointer is valid until a pass sweeps it as done or
// FreeRequests runs.
TVarrowAsyncRequest* TVarrowAsyncRequestManager::Track(std::unique_ptr<TVarrowAsyncRequest> Request) {
  TVarrowAsyncRequest* Result = Request.get();
  Requests.push_back(std::move(Request));
  return Result;
}

int32_t TVarrowAsyncRequestManager::GetInFlight() const {
  int32_t Count = 0;
  for (const auto& Request : Requests)
    if (!Request->Done) ++Count;
  return Count;
}

int32_t TVarrowAsyncRequestManager::Service(uint64_t TheNow) {
  if (Servicing)
    throw EVarrowException(Name + ": Service is already running: " + "a handler must not pump its own manager", 0);
  Servicing = true;
  // Clears the flag on every way out, including an exception from a request.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } Reset{Servicing};
  Now = TheNow;
  return ServicePass(TheNow);
}

void TVarrowAsyncRequestManager::Admit(std::size_t Last) {
  int32_t InFlight = 0;
  for (const auto& Request : Requests)
    if (Request->Admitted && !Request->Done) ++InFlight;
  for (std::size_t I = 0; I <= Last && I < Requests.size(); ++I) {
    TVarrowAsyncRequest* Request = Requests[I].get();
    if (Request->Admitted || Request->Done) continue;
    // Goes in even when the limit is already reached.
    if (Request->AdmitAlways) {
      Request->Admitted = true;
    } else if (InFlight < MaxInFlight) {
      Request->Admitted = true;
      ++InFlight;
    }
  }
}

int32_t TVarrowAsyncRequestManager::ServicePass(uint64_t TheNow) {
  const bool Limited = MaxInFlight > 0;
  if (!Requests.empty()) {
    // Fixed before the loop, so requests tracked by a handler wait for the next pass.
    const std::size_t Last = Requests.size() - 1;
    if (Limited) Admit(Last);
    for (std::size_t I = 0; I <= Last && I < Requests.size(); ++I) {
      // A plain pointer stays valid if Advance tracks a request and the vector reallocates.
      TVarrowAsyncRequest* Request = Requests[I].get();
      if (Request->Done) continue;
      if (!Limited || Request->Admitted) {
        Request->Admitted = true;
        Request->Advance(TheNow);
      }
    }
  }
  // Free the finished requests in one stable sweep (tracking order is kept for admission).
  std::size_t Kept = 0;
  for (std::size_t I = 0; I < Requests.size(); ++I) {
    if (Requests[I]->Done) {
      Requests[I].reset();
    } else {
      if (Kept != I) Requests[Kept] = std::move(Requests[I]);
      ++Kept;
    }
  }
  Requests.resize(Kept);
  // Fills the freed places now, so the new deadlines count in the wait below.
  if (Limited && !Requests.empty()) Admit(Requests.size() - 1);

  uint64_t Earliest = ~uint64_t{0};
  for (const auto& Request : Requests)
    if ((!Limited || Request->Admitted) && Request->Deadline < Earliest) Earliest = Request->Deadline;
  // No deadline at all gives the longest wait.
  if (Earliest == ~uint64_t{0}) return NO_WAIT_LIMIT;
  if (Earliest <= TheNow) return 0;
  const uint64_t Wait = Earliest - TheNow;
  // Now 1000 and deadline 1250 give 250; the cap keeps the cast within int32_t.
  return Wait > static_cast<uint64_t>(NO_WAIT_LIMIT) ? NO_WAIT_LIMIT : static_cast<int32_t>(Wait);
}

// Varrow.Async.Request: long-running network operations as small state machines that a
// manager advances in service passes on top of the asynchronous engine. The caller's loop
// alternates one Service per manager with one Poll of the engine and waits at most the
// smallest answer. Times are caller-supplied monotonic ticks in ms: nothing here reads a
// clock. Handle events (inside Poll) use the manager's Now.
//
// The request's side: Deadline 0 asks for a pass at once, all ones for none; Advance does what
// is due and sets the next Deadline; a handle event that makes progress records it and sets
// Deadline := 0; a finished request Detaches its handle and sets Done inside Advance, and the
// manager frees it at the end of that same pass.
//
// One thread (the engine's); nothing is locked. Managers are destroyed before their engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "varrow/Varrow.Async.h"

class TVarrowAsyncRequest {
 public:
  TVarrowAsyncRequest() = default;
  virtual ~TVarrowAsyncRequest();
  TVarrowAsyncRequest(const TVarrowAsyncRequest&) = delete;
  TVarrowAsyncRequest& operator=(const TVarrowAsyncRequest&) = delete;

  virtual void Advance(uint64_t Now) = 0;
  // Takes the handle out of the request, clears all its events and closes it. After Detach no
  // event of that handle can reach the request. Nothing happens without a handle.
  void Detach();

  bool Admitted = false;
  TVarrowAsyncHandle* Handle = nullptr;  // owned by the engine
  bool Done = false;
  bool AdmitAlways = false;  // admitted without counting against the limit
  uint64_t Deadline = 0;     // 0 = as soon as possible, all ones = no deadline
};

class TVarrowAsyncRequestManager {
 public:
  static constexpr int32_t NO_WAIT_LIMIT = 2147483647;

  // A null engine raises EVarrowException "<name>: an async manager needs an engine".
  TVarrowAsyncRequestManager(TVarrowAsyncEngine* TheEngine, std::string TheName);
  virtual ~TVarrowAsyncRequestManager();
  TVarrowAsyncRequestManager(const TVarrowAsyncRequestManager&) = delete;
  TVarrowAsyncRequestManager& operator=(const TVarrowAsyncRequestManager&) = delete;

  // Takes ownership; the request is first advanced by the next pass.
  TVarrowAsyncRequest* Track(std::unique_ptr<TVarrowAsyncRequest> Request);
  // Tracked requests that are not Done, admitted or still waiting.
  int32_t GetInFlight() const;
  // One pass; returns how many ms the caller may wait before the next (0 to 2147483647).
  int32_t Service(uint64_t TheNow);
  void FreeRequests();

  TVarrowAsyncEngine* Engine;
  std::vector<std::unique_ptr<TVarrowAsyncRequest>> Requests;
  bool Servicing = false;
  uint64_t Now = 0;
  std::string Name;
  int32_t MaxInFlight = 0;  // 0 or less: no limit

 private:
  int32_t ServicePass(uint64_t TheNow);
  void Admit(std::size_t Last);
};

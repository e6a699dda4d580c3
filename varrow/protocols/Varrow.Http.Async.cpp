#include "varrow/protocols/Varrow.Http.Async.h"

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "varrow/tls/Varrow.Tls.h"

namespace {

constexpr uint64_t ALL_ONES = ~uint64_t{0};
constexpr std::size_t INCOMING_START = 8192;
constexpr std::size_t BODY_START = 8192;
// A body's announced length is reserved up front only this far; a longer body grows as its
// bytes arrive, so a length the server merely claims never costs more memory than this.
constexpr int64_t BODY_RESERVE_LIMIT = 16777216;

// Body storage of at least this size is populated ahead of the bytes that land in it, this
// much at a time.
constexpr std::size_t POPULATE_STEP = 262144;

// A large body lands in fresh storage, whose pages the kernel otherwise faults in one 4 KiB
// trap at a time while the body is copied in; that costs far more than the copy itself
// (several times more under a hypervisor). One madvise call faults in a whole stretch at once.
// The pages are only committed earlier, never altered; a kernel without MADV_POPULATE_WRITE
// declines and the pages fault in as before. Populates the whole pages inside [From, To) and
// returns where they end (From when there are none), so the next stretch starts on a page.
uint8_t* PopulateForWrite(uint8_t* From, uint8_t* To) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t Page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  static std::atomic<bool> Declined{false};
  const uintptr_t Start = (reinterpret_cast<uintptr_t>(From) + Page - 1) & ~(Page - 1);
  const uintptr_t End = reinterpret_cast<uintptr_t>(To) & ~(Page - 1);
  if (End <= Start || Declined.load(std::memory_order_relaxed)) return From;
  if (madvise(reinterpret_cast<void*>(Start), End - Start, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
    Declined.store(true, std::memory_order_relaxed);
  return From + (End - reinterpret_cast<uintptr_t>(From));
#else
  (void)To;
  return From;
#endif
}

// Storage of large bodies that finished requests leave behind, kept for the next large body
// of any client in the process. Each page of fresh storage costs a fault when the body is
// written into it, and a burst of concurrent downloads needs all its bodies at once, so
// without this every burst pays for every page again. Bounded: only storage of at least
// KEEP_SMALLEST bytes, KEEP_LIMIT bytes in all, each piece for at most KEEP_MS (by the
// managers' ticks, checked whenever a request ends). Thread-safe: clients on several engine
// threads share it.
class TBodyStorageStore {
 public:
  static constexpr std::size_t KEEP_SMALLEST = 262144;
  static constexpr std::size_t KEEP_LIMIT = 67108864;
  static constexpr uint64_t KEEP_MS = 10000;

  // Never destroyed: a request freed during the program's exit may still hand its storage in.
  static TBodyStorageStore& Instance() {
    static TBodyStorageStore* const Store = new TBodyStorageStore;
    return *Store;
  }

  // Keeps Storage's memory (not its bytes) when it is large and there is room; drops pieces
  // kept for longer than KEEP_MS either way.
  void Give(TVarrowBytes&& Storage, uint64_t Now) {
    const bool Keep = Storage.capacity() >= KEEP_SMALLEST;
    if (!Keep && FKeptBytes.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> Guard(FLock);
    DropStale(Now);
    if (!Keep || FKeptBytes + Storage.capacity() > KEEP_LIMIT) return;
    Storage.clear();
    FKeptBytes += Storage.capacity();
    FPieces.push_back({std::move(Storage), Now});
  }

  // Replaces Storage with the smallest kept piece that holds Wanted bytes without wasting more
  // than as much again; false when there is none.
  bool Take(TVarrowBytes& Storage, std::size_t Wanted, uint64_t Now) {
    if (FKeptBytes.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard<std::mutex> Guard(FLock);
    DropStale(Now);
    std::size_t Best = FPieces.size();
    for (std::size_t I = 0; I < FPieces.size(); ++I) {
      const std::size_t Capacity = FPieces[I].Storage.capacity();
      if (Capacity >= Wanted && Capacity / 2 <= Wanted &&
          (Best == FPieces.size() || Capacity < FPieces[Best].Storage.capacity()))
        Best = I;
    }
    if (Best == FPieces.size()) return false;
    FKeptBytes -= FPieces[Best].Storage.capacity();
    Storage = std::move(FPieces[Best].Storage);
    FPieces.erase(FPieces.begin() + static_cast<std::ptrdiff_t>(Best));
    return true;
  }

 private:
  struct TPiece {
    TVarrowBytes Storage;
    uint64_t Since;
  };

  void DropStale(uint64_t Now) {
    std::size_t Kept = 0;
    for (std::size_t I = 0; I < FPieces.size(); ++I) {
      // A tick from before Since comes from another manager's clock: the piece stays.
      if (Now > FPieces[I].Since && Now - FPieces[I].Since > KEEP_MS) {
        FKeptBytes -= FPieces[I].Storage.capacity();
        continue;
      }
      if (Kept != I) FPieces[Kept] = std::move(FPieces[I]);
      ++Kept;
    }
    FPieces.resize(Kept);
  }

  std::mutex FLock;
  // Guarded by FLock: FPieces; FKeptBytes is written under it and read without it as a hint.
  std::vector<TPiece> FPieces;
  std::atomic<std::size_t> FKeptBytes{0};
};

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

std::string CodeAndText(int32_t Code) { return "[" + std::to_string(Code) + "]: " + VarrowSystemErrorText(Code); }

}  // namespace

// ---- TVarrowHttpAsyncRequest ---------------------------------------------------------------

TVarrowHttpAsyncRequest::TVarrowHttpAsyncRequest(TVarrowHttpAsync* TheOwner)
    : Owner(TheOwner),
      UserAgent(TheOwner->UserAgent),
      UserName(TheOwner->UserName),
      Password(TheOwner->Password),
      ConnectTimeout(TheOwner->ConnectTimeout),
      MaxBodySize(TheOwner->MaxBodySize),
      OnResponse(TheOwner->OnResponse),
      OnError(TheOwner->OnError),
      Timeout(TheOwner->Timeout) {}

TVarrowHttpAsyncRequest::~TVarrowHttpAsyncRequest() {
  if (Resolving) {
    if (Owner->Resolver)
      Owner->Resolver->Release(Resolving);
    else if (!Resolving->Owner)
      delete Resolving;
    Resolving = nullptr;
  }
  Detach();
  TBodyStorageStore::Instance().Give(std::move(Body), Owner->Now);
}

std::string TVarrowHttpAsyncRequest::GetBodyText() const {
  return std::string(reinterpret_cast<const char*>(Body.data()), static_cast<std::size_t>(BodyLength));
}

void TVarrowHttpAsyncRequest::SetupFailure(const std::string& Text) {
  AdmitAlways = true;
  ErrorText = Text;
  Schedule(TVarrowHttpStep::hstFail);
}

void TVarrowHttpAsyncRequest::FailWith(const std::string& Text) {
  ErrorText = Text;
  Schedule(TVarrowHttpStep::hstFail);
}

void TVarrowHttpAsyncRequest::Schedule(TVarrowHttpStep Step) {
  Pending = Step;
  Deadline = 0;
}

void TVarrowHttpAsyncRequest::Arm(uint64_t Now, int32_t Ms) {
  Deadline = Ms <= 0 ? ALL_ONES : Now + static_cast<uint64_t>(Ms);
  if (FinalDeadline != 0 && FinalDeadline < Deadline) Deadline = FinalDeadline;
}

bool TVarrowHttpAsyncRequest::AllowedScheme(const std::string& Scheme) { return VarrowHttpSameText(Scheme, "http"); }

void TVarrowHttpAsyncRequest::Start(const std::string& TheMethod, const std::string& TheUrl, TVarrowBytes TheBody,
                                    const std::string& TheContentType) {
  Method = TheMethod;
  RequestBody = std::move(TheBody);
  ContentType = TheContentType;
  if (!VarrowParseUrl(TheUrl, Url)) {
    SetupFailure("HTTP: malformed or unsupported URL: " + VarrowUrlForMessage(TheUrl));
    return;
  }
  // WireSent and BodyLength are 32-bit counts: a request of 2 GiB or more is refused.
  if (RequestBody.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) - 65536) {
    SetupFailure("HTTP: the request body of " + std::to_string(RequestBody.size()) + " bytes is too large");
    return;
  }
  if (!AllowedScheme(Url.Scheme)) {
    SetupFailure("HTTP: " + Url.Scheme + " is not supported by this client");
    return;
  }
  Resolving = Owner->NeedResolver()->Resolve(Url.Host, Url.Port, TSocketKind::skStream);
  Phase = TVarrowHttpPhase::hphResolving;
}

void TVarrowHttpAsyncRequest::Advance(uint64_t Now) {
  if (TotalTimeout > 0 && FinalDeadline == 0) FinalDeadline = Now + static_cast<uint64_t>(TotalTimeout);
  const TVarrowHttpStep Step = Pending;
  Pending = TVarrowHttpStep::hstNone;
  if (Step == TVarrowHttpStep::hstNone && Phase == TVarrowHttpPhase::hphResolving) {
    const TVarrowResolveStatus Status = Resolving->GetStatus();
    if (Status != TVarrowResolveStatus::rsPending) {
      CollectResolve(Now, Status);
      return;
    }
    if (Deadline == 0) Arm(Now, Timeout);
    if (Now >= Deadline) {
      ErrorText = "HTTP: resolving " + Quoted(Url.Host) + " timed out";
      Fail();
    }
    return;
  }
  switch (Step) {
    case TVarrowHttpStep::hstConnect:
      Connect(Now);
      return;
    case TVarrowHttpStep::hstComplete:
      Complete();
      return;
    case TVarrowHttpStep::hstFail:
      Fail();
      return;
    case TVarrowHttpStep::hstNone:
      break;
  }
  if (Done || Now < Deadline) return;
  if (Phase == TVarrowHttpPhase::hphConnecting) {
    // An attempt that gets no answer in time failed like a connect the system timed out, so
    // callers that tell a silent host from a refusing one see the same code either way.
    LastAddress = Endpoints[EndpointIndex].Address;
    LastConnectError = ETIMEDOUT;
  }
  if ((FinalDeadline != 0 && Now >= FinalDeadline) || Phase != TVarrowHttpPhase::hphConnecting) {
    ErrorText = "HTTP: the exchange timed out";
    Fail();
    return;
  }
  // The current connect attempt took too long: the next address gets its turn.
  if (ErrorText.empty())
    ErrorText = "HTTP: no answer from " + Endpoints[EndpointIndex].Address + ":" + std::to_string(Url.Port);
  NextEndpoint(Now);
}

void TVarrowHttpAsyncRequest::CollectResolve(uint64_t Now, TVarrowResolveStatus Status) {
  if (Status == TVarrowResolveStatus::rsFailed) {
    ErrorText = "HTTP: cannot resolve " + Quoted(Url.Host);
    Fail();
    return;
  }
  Endpoints = Resolving->GetEndpoints();
  Owner->NeedResolver()->Release(Resolving);
  Resolving = nullptr;
  EndpointIndex = 0;
  Connect(Now);
}

void TVarrowHttpAsyncRequest::Connect(uint64_t Now) {
  Detach();
  if (EndpointIndex >= 0 && static_cast<std::size_t>(EndpointIndex) < Endpoints.size()) {
    Parser.Reset(Method);
    Parser.MaxBodySize = MaxBodySize;
    if (Incoming.empty()) Incoming.resize(INCOMING_START);
    Body.clear();
    BodyLength = 0;
    PopulatedBase = nullptr;
    PopulatedEnd = 0;
    WireSent = 0;
    ReadPos = 0;
    IncomingLength = 0;
    TVarrowAsyncTcp* Tcp = Owner->Engine->CreateTcp();
    Tcp->OnConnect = [this](TVarrowAsyncHandle* H) { HandleConnect(H); };
    Tcp->OnReceive = [this](TVarrowAsyncHandle* H) { HandleReceive(H); };
    Tcp->OnSendReady = [this](TVarrowAsyncHandle* H) { HandleSendReady(H); };
    Tcp->OnDisconnect = [this](TVarrowAsyncHandle* H, int32_t Code) { HandleDisconnect(H, Code); };
    Handle = Tcp;
    Phase = TVarrowHttpPhase::hphConnecting;
    Arm(Now, ConnectTimeout);
    Tcp->Connect(Endpoints[EndpointIndex]);
    return;
  }
  if (ErrorText.empty()) {
    if (!LastAddress.empty())
      ErrorText = "HTTP: cannot connect to " + LastAddress + ":" + std::to_string(Url.Port) + " " +
                  CodeAndText(LastConnectError);
    else
      ErrorText = "HTTP: no usable address for " + Quoted(Url.Host);
  }
  Fail();
}

void TVarrowHttpAsyncRequest::NextEndpoint(uint64_t Now) {
  ++EndpointIndex;
  Connect(Now);
}

void TVarrowHttpAsyncRequest::HandleConnect(TVarrowAsyncHandle*) {
  if (Pending != TVarrowHttpStep::hstNone) return;
  LastAddress.clear();
  LastConnectError = 0;
  TransportConnected();
}

void TVarrowHttpAsyncRequest::TransportConnected() {
  Wire = BuildRequest();
  WireSent = 0;
  Phase = TVarrowHttpPhase::hphSending;
  Arm(Owner->Now, Timeout);
  PushRequest();
}

TVarrowBytes TVarrowHttpAsyncRequest::BuildRequest() {
  Builder.Prepare(Method, Url, UserName, Password);
  Builder.ContentLength = static_cast<int64_t>(RequestBody.size());
  Builder.KeepAlive = false;
  Builder.UserAgent = UserAgent;
  Builder.ContentType = ContentType;
  const std::string Head = Builder.Build();
  TVarrowBytes Result;
  Result.reserve(Head.size() + RequestBody.size());
  Result.insert(Result.end(), Head.begin(), Head.end());
  Result.insert(Result.end(), RequestBody.begin(), RequestBody.end());
  return Result;
}

bool TVarrowHttpAsyncRequest::PushWire() {
  while (static_cast<std::size_t>(WireSent) < Wire.size()) {
    auto* Tcp = static_cast<TVarrowAsyncTcp*>(Handle);
    if (!Tcp) return false;
    const uint64_t Sent = Tcp->Send(Wire.data() + WireSent, Wire.size() - static_cast<std::size_t>(WireSent));
    if (Sent == 0) return false;
    WireSent += static_cast<int32_t>(Sent);
    Arm(Owner->Now, Timeout);
  }
  Wire.clear();
  WireSent = 0;
  return true;
}

void TVarrowHttpAsyncRequest::PushRequest() {
  if (PushWire()) {
    Phase = TVarrowHttpPhase::hphReceiving;
    Arm(Owner->Now, Timeout);
  }
}

void TVarrowHttpAsyncRequest::HandleSendReady(TVarrowAsyncHandle*) {
  if (Pending != TVarrowHttpStep::hstNone) return;
  if (PushWire() && Phase == TVarrowHttpPhase::hphSending) {
    Phase = TVarrowHttpPhase::hphReceiving;
    Arm(Owner->Now, Timeout);
  }
}

uint64_t TVarrowHttpAsyncRequest::ReserveIncoming() {
  if (ReadPos > 0) {
    std::memmove(Incoming.data(), Incoming.data() + ReadPos, IncomingLength - ReadPos);
    IncomingLength -= ReadPos;
    ReadPos = 0;
  }
  if (IncomingLength == Incoming.size()) Incoming.resize(Incoming.empty() ? INCOMING_START : Incoming.size() * 2);
  return Incoming.size() - IncomingLength;
}

void TVarrowHttpAsyncRequest::HandleReceive(TVarrowAsyncHandle* TheHandle) {
  auto* Tcp = static_cast<TVarrowAsyncTcp*>(TheHandle);
  uint64_t Taken = 0;
  while (Pending == TVarrowHttpStep::hstNone && Taken < RECEIVE_BUDGET) {
    const uint64_t Free = ReserveIncoming();
    const uint64_t Received = Tcp->Receive(Incoming.data() + IncomingLength, Free);
    if (Received == 0) return;
    Taken += Received;
    IncomingLength += Received;
    Arm(Owner->Now, Timeout);
    Feed();
  }
}

void TVarrowHttpAsyncRequest::Feed() {
  while (Pending == TVarrowHttpStep::hstNone) {
    uint64_t Consumed = 0;
    const uint8_t* Start = Incoming.data() + ReadPos;
    const TVarrowHttpParseEvent Event = Parser.Parse(Start, IncomingLength - ReadPos, Consumed);
    ReadPos += Consumed;
    if (ReadPos == IncomingLength) {
      ReadPos = 0;
      IncomingLength = 0;
    }
    switch (Event) {
      case TVarrowHttpParseEvent::hpeNone:
        return;
      case TVarrowHttpParseEvent::hpeHeaders:
        ReserveBody();
        break;
      case TVarrowHttpParseEvent::hpeBody:
        AppendBody(Parser.Chunk, Parser.ChunkLength);
        break;
      case TVarrowHttpParseEvent::hpeComplete:
        Schedule(TVarrowHttpStep::hstComplete);
        return;
      case TVarrowHttpParseEvent::hpeError:
        FailWith("HTTP: " + Parser.ErrorText);
        return;
    }
  }
}

void TVarrowHttpAsyncRequest::ReserveBody() {
  const int64_t Announced =
      Parser.State == TVarrowHttpParseState::hpsBody ? std::min(Parser.Remaining, BODY_RESERVE_LIMIT) : 0;
  if (Announced <= 0 || Body.capacity() >= static_cast<std::size_t>(Announced)) return;
  if (static_cast<std::size_t>(Announced) >= TBodyStorageStore::KEEP_SMALLEST &&
      TBodyStorageStore::Instance().Take(Body, static_cast<std::size_t>(Announced), Owner->Now))
    return;
  Body.reserve(static_cast<std::size_t>(Announced));
}

void TVarrowHttpAsyncRequest::AppendBody(const uint8_t* Bytes, uint64_t Count) {
  // BodyLength is a 32-bit count: a body that would reach 2 GiB (possible only without a
  // MaxBodySize) is refused rather than wrapped.
  constexpr uint64_t Largest = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (Count > Largest - static_cast<uint64_t>(BodyLength)) {
    FailWith("HTTP: body exceeds " + std::to_string(Largest) + " bytes");
    return;
  }
  // Body holds exactly the bytes received. Appending copies each piece once and never clears
  // memory first; without an announced length the storage grows by doubling (from at least
  // BODY_START), so every byte moves at most about once more.
  if (Body.capacity() == 0) Body.reserve(BODY_START);
  if (Body.capacity() >= POPULATE_STEP) {
    const std::size_t Needed = Body.size() + Count;
    if (Body.data() != PopulatedBase) {
      // New storage: what the vector moved into it is already resident.
      PopulatedBase = Body.data();
      PopulatedEnd = Body.size();
    }
    if (Needed > PopulatedEnd && Needed <= Body.capacity()) {
      const std::size_t End = std::min(Body.capacity(), Needed + POPULATE_STEP);
      const uint8_t* Reached = PopulateForWrite(Body.data() + PopulatedEnd, Body.data() + End);
      // Short of a whole page, the rest faults in on its own; either way do not ask again.
      PopulatedEnd = std::max<std::size_t>(static_cast<std::size_t>(Reached - Body.data()), Needed);
    }
  }
  Body.insert(Body.end(), Bytes, Bytes + Count);
  BodyLength += static_cast<int32_t>(Count);
}

void TVarrowHttpAsyncRequest::HandleDisconnect(TVarrowAsyncHandle*, int32_t Code) {
  // The engine closes the handle after this event.
  Handle = nullptr;
  if (Pending != TVarrowHttpStep::hstNone) return;
  switch (Phase) {
    case TVarrowHttpPhase::hphConnecting:
      LastAddress = Endpoints[EndpointIndex].Address;
      LastConnectError = Code;
      ++EndpointIndex;
      Schedule(TVarrowHttpStep::hstConnect);
      break;
    case TVarrowHttpPhase::hphReceiving:
      if (Code != 0)
        FailWith("HTTP: the connection failed " + CodeAndText(Code));
      else
        EndOfStream();
      break;
    default:
      FailWith("HTTP: the connection failed while sending " + CodeAndText(Code));
      break;
  }
}

void TVarrowHttpAsyncRequest::EndOfStream() {
  if (Parser.Finish() == TVarrowHttpParseEvent::hpeComplete)
    Schedule(TVarrowHttpStep::hstComplete);
  else
    FailWith("HTTP: " + Parser.ErrorText);
}

void TVarrowHttpAsyncRequest::Complete() {
  Detach();
  Phase = TVarrowHttpPhase::hphCompleted;
  Body.resize(static_cast<std::size_t>(BodyLength));
  Done = true;
  if (OnResponse) OnResponse(this);
}

void TVarrowHttpAsyncRequest::Fail() {
  Detach();
  Phase = TVarrowHttpPhase::hphFailed;
  Done = true;
  Body.clear();
  BodyLength = 0;
  if (ErrorText.empty()) ErrorText = "HTTP: the request failed";
  if (OnError) OnError(this);
}

// ---- TVarrowHttpAsync ----------------------------------------------------------------------

TVarrowHttpAsync::TVarrowHttpAsync(TVarrowAsyncEngine* TheEngine) : TVarrowAsyncRequestManager(TheEngine, "HTTP") {}

TVarrowHttpAsync::~TVarrowHttpAsync() {
  FreeRequests();
  FOwnedResolver.reset();
  Resolver = nullptr;
}

std::unique_ptr<TVarrowHttpAsyncRequest> TVarrowHttpAsync::CreateRequest() {
  return std::make_unique<TVarrowHttpAsyncRequest>(this);
}

TVarrowHttpAsyncRequest* TVarrowHttpAsync::Fresh() {
  std::unique_ptr<TVarrowHttpAsyncRequest> Request = CreateRequest();
  TVarrowHttpAsyncRequest* Result = Request.get();
  Track(std::move(Request));
  return Result;
}

TVarrowAsyncResolver* TVarrowHttpAsync::NeedResolver() {
  if (!Resolver) {
    FOwnedResolver = std::make_unique<TVarrowAsyncResolver>(ResolverThreads);
    Resolver = FOwnedResolver.get();
    OwnsResolver = true;
  }
  return Resolver;
}

TVarrowHttpAsyncRequest* TVarrowHttpAsync::Send(const std::string& Method, const std::string& Url, TVarrowBytes Body,
                                                const std::string& ContentType) {
  TVarrowHttpAsyncRequest* Request = Fresh();
  Request->TotalTimeout = TotalTimeout;
  if (Timeout < 1) {
    Request->SetupFailure("HTTP: Timeout must be positive, not " + std::to_string(Timeout));
  } else if (ConnectTimeout < 1) {
    Request->SetupFailure("HTTP: ConnectTimeout must be positive, not " + std::to_string(ConnectTimeout));
  } else {
    try {
      Request->Start(Method, Url, std::move(Body), ContentType);
    } catch (const std::exception& E) {
      Request->SetupFailure(std::string("HTTP: ") + E.what());
    }
  }
  return Request;
}

// ---- TVarrowHttpsAsyncRequest --------------------------------------------------------------

namespace {

constexpr std::size_t RECEIVE_SCRATCH = 32768;
constexpr std::size_t SEND_SCRATCH = 73728;
constexpr std::size_t PLAINTEXT_BLOCK = 65536;
constexpr uint8_t INTERNAL_ERROR_ALERT = 80;

}  // namespace

TVarrowHttpsAsyncRequest::TVarrowHttpsAsyncRequest(TVarrowHttpsAsync* TheOwner)
    : TVarrowHttpAsyncRequest(TheOwner), ServerName(TheOwner->ServerName) {}

TVarrowHttpsAsyncRequest::~TVarrowHttpsAsyncRequest() { Tls.reset(); }

TVarrowHttpsAsync* TVarrowHttpsAsyncRequest::HttpsOwner() const { return static_cast<TVarrowHttpsAsync*>(Owner); }

bool TVarrowHttpsAsyncRequest::AllowedScheme(const std::string& Scheme) {
  return TVarrowHttpAsyncRequest::AllowedScheme(Scheme) || VarrowHttpSameText(Scheme, "https");
}

void TVarrowHttpsAsyncRequest::TransportConnected() {
  UsesTls = VarrowHttpSameText(Url.Scheme, "https");
  if (!UsesTls) {
    TVarrowHttpAsyncRequest::TransportConnected();
    return;
  }
  Wire.clear();
  WireSent = 0;
  try {
    Tls.reset();
    Tls = VarrowTlsCreateClient(ServerName.empty() ? Url.Host : ServerName);
    Arm(Owner->Now, Timeout);
    Tls->StartHandshake();
    PumpOutgoing();
  } catch (const std::exception& E) {
    FailWith(std::string("TLS: ") + E.what());
  }
}

void TVarrowHttpsAsyncRequest::PumpOutgoing() {
  if (!Tls) return;
  TVarrowBytes& Out = TVarrowHttpsAsync::Scratch(HttpsOwner()->SendScratch, SEND_SCRATCH);
  while (Tls->PendingOutgoing() > 0) {
    const int32_t N = Tls->TakeOutgoing(Out, 0, static_cast<int64_t>(Out.size()));
    if (N <= 0) throw EVarrowTlsError("outgoing pump stalled", INTERNAL_ERROR_ALERT);
    Wire.insert(Wire.end(), Out.begin(), Out.begin() + N);
  }
  PushWire();
}

void TVarrowHttpsAsyncRequest::HandleReceive(TVarrowAsyncHandle* TheHandle) {
  if (!UsesTls) {
    TVarrowHttpAsyncRequest::HandleReceive(TheHandle);
    return;
  }
  try {
    ReceiveTls(TheHandle);
  } catch (const std::exception& E) {
    FailWith(std::string("TLS: ") + E.what());
  }
}

void TVarrowHttpsAsyncRequest::ReceiveTls(TVarrowAsyncHandle* TheHandle) {
  auto* Tcp = static_cast<TVarrowAsyncTcp*>(TheHandle);
  TVarrowBytes& In = TVarrowHttpsAsync::Scratch(HttpsOwner()->ReceiveScratch, RECEIVE_SCRATCH);
  uint64_t Taken = 0;
  // The same per-event budget as plain HTTP: a peer that keeps the socket readable cannot hold
  // the engine's thread inside one event.
  while (Pending == TVarrowHttpStep::hstNone && Taken < RECEIVE_BUDGET && Tls) {
    const uint64_t Received = Tcp->Receive(In.data(), In.size());
    if (Received == 0) return;
    Taken += Received;
    Arm(Owner->Now, Timeout);
    const bool WasHandshaking = Tls->IsHandshaking();
    const TVarrowTlsProcessResult Result = Tls->ProcessInput(In, 0, static_cast<int64_t>(Received));
    if (Result == TVarrowTlsProcessResult::tprFailed) {
      const std::string Text = Tls->FailureMessage().empty() ? "the TLS session failed" : Tls->FailureMessage();
      try {
        PumpOutgoing();
      } catch (...) {
      }
      FailWith("TLS: " + Text);
      return;
    }
    PumpOutgoing();
    if (WasHandshaking && !Tls->IsHandshaking()) SendRequestOverTls();
    DrainPlaintext();
    if (Pending == TVarrowHttpStep::hstNone && Tls->PeerClosed()) {
      EndOfStream();
      return;
    }
  }
}

void TVarrowHttpsAsyncRequest::SendRequestOverTls() {
  if (Tls->CloseSent() || Tls->PeerClosed()) {
    FailWith("TLS: the peer closed the session before the request could be sent");
    return;
  }
  TVarrowBytes Bytes = BuildRequest();
  Phase = TVarrowHttpPhase::hphReceiving;
  Arm(Owner->Now, Timeout);
  for (std::size_t At = 0; At < Bytes.size(); At += PLAINTEXT_BLOCK) {
    const std::size_t Count = std::min(PLAINTEXT_BLOCK, Bytes.size() - At);
    const int32_t Accepted =
        Tls->Write(std::span<const uint8_t>(Bytes.data() + At, Count), 0, static_cast<int64_t>(Count));
    if (Accepted != static_cast<int32_t>(Count)) throw EVarrowTlsError("plaintext write stalled", INTERNAL_ERROR_ALERT);
    PumpOutgoing();
  }
}

void TVarrowHttpsAsyncRequest::DrainPlaintext() {
  while (Pending == TVarrowHttpStep::hstNone && Tls->PendingAppData() > 0) {
    const uint64_t Free = ReserveIncoming();
    const int32_t Got = Tls->ReadAppData(std::span<uint8_t>(Incoming.data() + IncomingLength, Free), 0,
                                         static_cast<int64_t>(std::min<uint64_t>(Free, 0x7fffffff)));
    if (Got <= 0) return;
    IncomingLength += static_cast<uint64_t>(Got);
    Arm(Owner->Now, Timeout);
    Feed();
  }
}

void TVarrowHttpsAsyncRequest::Complete() {
  if (UsesTls && Tls && !Tls->CloseSent()) {
    try {
      Tls->SendClose();
      PumpOutgoing();
    } catch (...) {
    }
  }
  TVarrowHttpAsyncRequest::Complete();
}

// ---- TVarrowHttpsAsync ---------------------------------------------------------------------

std::unique_ptr<TVarrowHttpAsyncRequest> TVarrowHttpsAsync::CreateRequest() {
  return std::make_unique<TVarrowHttpsAsyncRequest>(this);
}

TVarrowBytes& TVarrowHttpsAsync::Scratch(TVarrowBytes& Buffer, std::size_t Size) {
  if (Buffer.size() < Size) Buffer.resize(Size);
  return Buffer;
}

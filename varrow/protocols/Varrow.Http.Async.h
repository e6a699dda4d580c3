// Varrow.Http.Async: HTTP/1.1 exchanges on the asynchronous engine. TVarrowHttpAsync is a
// request manager (name "HTTP") that owns its requests; each request resolves its host on the
// resolver's worker threads, tries the addresses one after another, sends the head and body,
// feeds the response into the parser and reports exactly once, through OnResponse or OnError,
// from inside a Service pass (never inside Send or Poll). One connection per exchange with
// "Connection: close"; redirects are not followed. The plain client accepts only "http";
// TVarrowHttpsAsync adds "https", running the TLS client over the request's connection.
// The storage of a large body outlives its request for a while: the next large body of any
// client in the process may take it over (bounded in size and time; see the source).
//
// Request phases, each entered in the function named:
//   hphIdle -> hphResolving [Start] -> hphConnecting [Connect] -> hphSending [TransportConnected]
//   -> hphReceiving [PushRequest, HandleSendReady] -> hphCompleted [Complete] | hphFailed [Fail]
//   hphConnecting -> hphConnecting (next address) [HandleDisconnect, Advance on ConnectTimeout]
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "varrow/Varrow.Async.Request.h"
#include "varrow/Varrow.Resolver.Async.h"
#include "varrow/protocols/Varrow.Http.Protocol.h"

class TVarrowHttpAsync;
class TVarrowHttpsAsync;
class TVarrowTlsClient;

enum class TVarrowHttpPhase : uint8_t {
  hphIdle = 0,
  hphResolving = 1,
  hphConnecting = 2,  // TCP connect (and for HTTPS the TLS handshake)
  hphSending = 3,
  hphReceiving = 4,   // request handed over; waiting for or reading the response
  hphCompleted = 5,
  hphFailed = 6,
};

// A step that a handle event leaves for the next pass.
enum class TVarrowHttpStep : uint8_t { hstNone = 0, hstConnect = 1, hstComplete = 2, hstFail = 3 };

class TVarrowHttpAsyncRequest : public TVarrowAsyncRequest {
 public:
  using TEvent = std::function<void(TVarrowHttpAsyncRequest*)>;

  explicit TVarrowHttpAsyncRequest(TVarrowHttpAsync* TheOwner);
  // Releases the resolve handle and detaches the socket handle, without any event.
  ~TVarrowHttpAsyncRequest() override;

  void Advance(uint64_t Now) override;

  // Bytes one receive event takes at most. A peer that keeps the socket readable (a flood of
  // interim "100 Continue" responses) would otherwise hold the engine's thread inside one event,
  // where no deadline is ever looked at; the rest stays readable for the next Poll.
  static constexpr uint64_t RECEIVE_BUDGET = 65536;

  // Results, valid inside OnResponse (ErrorText and LastConnectError inside OnError).
  int32_t GetStatusCode() const { return Parser.StatusCode; }
  const TVarrowHttpHeaders& GetResponseHeaders() const { return Parser.Headers; }
  std::string GetBodyText() const;
  TVarrowHttpHeaders& GetRequestHeaders() { return Builder.Headers; }

  TVarrowHttpAsync* Owner;
  std::string Method;
  TVarrowUrl Url;
  TVarrowHttpRequest Builder;
  TVarrowResolveHandle* Resolving = nullptr;
  TEndpointArray Endpoints;
  int32_t EndpointIndex = 0;
  uint64_t ReadPos = 0;
  TVarrowBytes Body;
  int32_t BodyLength = 0;
  // Body's storage is populated up to PopulatedEnd while its data is PopulatedBase.
  const uint8_t* PopulatedBase = nullptr;
  std::size_t PopulatedEnd = 0;
  TVarrowBytes RequestBody;
  std::string ContentType;
  std::string UserAgent;
  std::string UserName;
  std::string Password;
  int32_t ConnectTimeout;
  int64_t MaxBodySize;
  int32_t TotalTimeout = 0;
  uint64_t FinalDeadline = 0;  // 0: none
  std::string ErrorText;
  std::string LastAddress;     // of the last failed connect attempt
  int32_t LastConnectError = 0;
  void* Data = nullptr;        // the caller's; never touched here
  TEvent OnResponse;
  TEvent OnError;
  TVarrowHttpPhase Phase = TVarrowHttpPhase::hphIdle;
  TVarrowHttpStep Pending = TVarrowHttpStep::hstNone;
  TVarrowHttpResponseParser Parser;
  TVarrowBytes Wire;           // bytes waiting to be sent
  int32_t WireSent = 0;
  TVarrowBytes Incoming;
  uint64_t IncomingLength = 0;
  int32_t Timeout;

  // Steps used by the client and by the HTTPS request.
  void Start(const std::string& TheMethod, const std::string& TheUrl, TVarrowBytes TheBody,
             const std::string& TheContentType);
  void SetupFailure(const std::string& Text);
  void FailWith(const std::string& Text);
  void Schedule(TVarrowHttpStep Step);
  void Arm(uint64_t Now, int32_t Ms);

 protected:
  virtual void Complete();
  virtual bool AllowedScheme(const std::string& Scheme);
  virtual void TransportConnected();
  virtual void HandleReceive(TVarrowAsyncHandle* TheHandle);

  void CollectResolve(uint64_t Now, TVarrowResolveStatus Status);
  void Connect(uint64_t Now);
  void NextEndpoint(uint64_t Now);
  void Fail();
  TVarrowBytes BuildRequest();
  bool PushWire();
  void PushRequest();
  void HandleConnect(TVarrowAsyncHandle* TheHandle);
  void HandleSendReady(TVarrowAsyncHandle* TheHandle);
  void HandleDisconnect(TVarrowAsyncHandle* TheHandle, int32_t Code);
  uint64_t ReserveIncoming();
  void Feed();
  // Once the headers are read: room in Body for the announced length, up to a bound.
  void ReserveBody();
  void AppendBody(const uint8_t* Bytes, uint64_t Count);
  void EndOfStream();
};

class TVarrowHttpAsync : public TVarrowAsyncRequestManager {
 public:
  explicit TVarrowHttpAsync(TVarrowAsyncEngine* TheEngine);
  // Frees every request (no events), then the resolver when owned (joining its threads).
  ~TVarrowHttpAsync() override;

  TVarrowHttpAsyncRequest* Get(const std::string& Url) { return Send("GET", Url, {}, ""); }
  TVarrowHttpAsyncRequest* Head(const std::string& Url) { return Send("HEAD", Url, {}, ""); }
  // The new request, tracked and owned by the client. Never raises for a bad URL, setting or
  // resolver problem: such a request fails at the next pass. Until the next Service the
  // caller may add request headers, replace OnResponse/OnError and set Data.
  TVarrowHttpAsyncRequest* Send(const std::string& Method, const std::string& Url, TVarrowBytes Body,
                                const std::string& ContentType);

  virtual std::unique_ptr<TVarrowHttpAsyncRequest> CreateRequest();
  TVarrowHttpAsyncRequest* Fresh();
  TVarrowAsyncResolver* NeedResolver();

  TVarrowAsyncResolver* Resolver = nullptr;
  bool OwnsResolver = false;
  int32_t ResolverThreads = 1;
  int32_t Timeout = 10000;        // inactivity limit while resolving, sending and receiving
  int32_t ConnectTimeout = 5000;  // per connect attempt
  int32_t TotalTimeout = 0;       // whole exchange; 0 or less: none
  std::string UserAgent = "Varrow/1.0";
  std::string UserName;
  std::string Password;
  int64_t MaxBodySize = 16777216;
  TVarrowHttpAsyncRequest::TEvent OnResponse;
  TVarrowHttpAsyncRequest::TEvent OnError;

 private:
  std::unique_ptr<TVarrowAsyncResolver> FOwnedResolver;
};

// A request that accepts "http" and "https". For https the TLS client runs over the TCP
// connection: its output goes out through Wire, received blocks are fed into it and the
// decrypted bytes go to the same parser as plain HTTP. The phase stays hphConnecting during
// the handshake, so a handshake that stalls past Timeout or breaks moves on to the next address
// like a failed connect; every deadline is still capped by the exchange's total one.
class TVarrowHttpsAsyncRequest : public TVarrowHttpAsyncRequest {
 public:
  explicit TVarrowHttpsAsyncRequest(TVarrowHttpsAsync* TheOwner);
  ~TVarrowHttpsAsyncRequest() override;

  std::unique_ptr<TVarrowTlsClient> Tls;  // per connection
  bool UsesTls = false;
  std::string ServerName;  // when not empty, the TLS server name instead of the URL's host

 protected:
  void Complete() override;
  bool AllowedScheme(const std::string& Scheme) override;
  void TransportConnected() override;
  void HandleReceive(TVarrowAsyncHandle* TheHandle) override;

 private:
  TVarrowHttpsAsync* HttpsOwner() const;
  void PumpOutgoing();
  void SendRequestOverTls();
  void DrainPlaintext();
  void ReceiveTls(TVarrowAsyncHandle* TheHandle);
};

class TVarrowHttpsAsync : public TVarrowHttpAsync {
 public:
  using TVarrowHttpAsync::TVarrowHttpAsync;

  std::unique_ptr<TVarrowHttpAsyncRequest> CreateRequest() override;
  // Grows Buffer to at least Size bytes and returns it.
  static TVarrowBytes& Scratch(TVarrowBytes& Buffer, std::size_t Size);

  // Shared by every request of this client: all run on the engine's thread and none keeps them
  // across a call.
  TVarrowBytes ReceiveScratch;
  TVarrowBytes SendScratch;
  std::string ServerName;
};

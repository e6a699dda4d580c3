// Varrow.Http.Sync: TVarrowHttpClient performs one HTTP/1.1 exchange at a time on the
// caller's thread: Request parses the URL, opens (or reuses) a connection, sends the head and
// body, reads the response into Body and returns true (any status code) or false with
// ErrorText. It raises nothing of the library's own. A whole exchange can be bounded by
// TotalTimeout; otherwise each operation by Timeout and each address by ConnectTimeout.
// TVarrowHttpClient serves "http" only; TVarrowHttpsClient adds "https" through a TLS transport.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "varrow/Varrow.Transport.Sync.h"
#include "varrow/protocols/Varrow.Http.Protocol.h"

class TVarrowHttpClient {
 public:
  using TProgressEvent =
      std::function<void(TVarrowHttpClient* Sender, int64_t ContentLength, int64_t Received, bool& Cancel)>;

  TVarrowHttpClient();
  virtual ~TVarrowHttpClient();
  TVarrowHttpClient(const TVarrowHttpClient&) = delete;
  TVarrowHttpClient& operator=(const TVarrowHttpClient&) = delete;

  // True when a complete response was read. At most two tries: the second only when a kept
  // connection turned out dead before any response byte arrived, and then only when no byte of
  // the request got out (its first write failed) or its method is idempotent (a POST the server
  // may have received, even its head alone, is never sent again). After a successful second
  // try no error is reported.
  bool Request(const std::string& Method, const std::string& UrlText);
  int32_t GetStatusCode() const { return Parser.StatusCode; }
  const std::string& GetStatusText() const { return Parser.StatusText; }
  void Disconnect();

  // Its Headers go out with every request.
  TVarrowHttpRequest RequestHead;
  TVarrowHttpResponseParser Parser;
  std::unique_ptr<TVarrowStreamTransport> Transport;
  // The request body before Request; the response body once the first response byte arrived.
  std::string Body;
  std::string ConnectedScheme;
  std::string ConnectedHost;
  uint16_t ConnectedPort = 0;
  int32_t Timeout = 10000;
  int32_t ConnectTimeout = 10000;
  bool KeepAlive = false;
  std::string UserAgent = "Varrow";
  std::string ContentType;
  std::string UserName;
  std::string Password;
  std::string ErrorText;
  int32_t ErrorCode = 0;
  int64_t MaxBodySize = 16777216;
  int32_t TotalTimeout = 0;
  uint64_t Deadline = 0;
  TProgressEvent OnProgress;

 protected:
  virtual std::unique_ptr<TVarrowStreamTransport> CreateTransport(const TVarrowUrl& Url);
  std::unique_ptr<TVarrowTcpSocket> Connect(const TVarrowUrl& Url);

 private:
  void SetError(const std::string& Text, int32_t Code);
  bool Matches(const TVarrowUrl& Url) const;
  int32_t RemainingBudget() const;
  bool ArmTimeout();
  // Writes the head and the body; BytesOut becomes true as soon as a write has gone through.
  void SendRequest(const std::string& Method, const TVarrowUrl& Url, bool& BytesOut);
  bool ReadResponse(const std::string& Method, bool& GotResponseBytes);
  bool FailResponse(const std::string& Text);

  TVarrowBytes FBuffer;
  int32_t FBufferStart = 0;
  int32_t FBufferEnd = 0;
};

// The blocking client with TLS for "https" URLs (the URL's host is the server name the
// certificate is checked against); "http" is served as by the plain client. The handshake runs
// within the first write of the request, under the same time limits.
class TVarrowHttpsClient : public TVarrowHttpClient {
 protected:
  std::unique_ptr<TVarrowStreamTransport> CreateTransport(const TVarrowUrl& Url) override;
};

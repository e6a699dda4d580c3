/*
 * Runs one blocking request and response at a time over a connection that may be kept from the
 * previous call. Request parses the URL, reuses or opens the transport and passes control to
 * SendRequest and then ReadResponse, which share the transport, Body and the parser. Received
 * bytes wait in FBuffer between FBufferStart and FBufferEnd: the parser consumes from the front,
 * reads append at the back. With a total timeout, Deadline is set once per Request and the time
 * left is turned into a new transport timeout before the send and before each read. Library
 * exceptions end in Request, which stores them as error text and code.
 */
#include "varrow/protocols/Varrow.Http.Sync.h"

#include <cstring>

#include "platform/system/System.Clock.h"

namespace {

constexpr std::size_t BUFFER_START = 32768;
constexpr std::size_t SINGLE_WRITE_BODY = 8192;
const char* const TOTAL_TIMEOUT_TEXT = "exchange exceeded its total timeout";

// Methods whose effect is the same when a server receives them twice.
bool IsIdempotent(const std::string& Method) {
  for (const char* Name : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"})
    if (VarrowHttpSameText(Method, Name)) return true;
  return false;
}

}  // namespace

TVarrowHttpClient::TVarrowHttpClient() : FBuffer(BUFFER_START) {}

TVarrowHttpClient::~TVarrowHttpClient() = default;

void TVarrowHttpClient::SetError(const std::string& Text, int32_t Code) {
  ErrorText = Text;
  ErrorCode = Code;
}

bool TVarrowHttpClient::Matches(const TVarrowUrl& Url) const {
  // Port, host and scheme must all agree, so an "http" URL that names port 443 does not borrow a
  // TLS connection to the same host.
  return ConnectedPort == Url.Port && VarrowHttpSameText(Url.Host, ConnectedHost) &&
         VarrowHttpSameText(Url.Scheme, ConnectedScheme);
}

int32_t TVarrowHttpClient::RemainingBudget() const {
  const uint64_t Now = GetTickCount64();
  // Tested before the subtraction because both values are unsigned: a deadline already passed
  // would wrap to a huge remainder.
  if (Now >= Deadline) return 0;
  const uint64_t Left = Deadline - Now;
  return Left > 2147483647u ? 2147483647 : static_cast<int32_t>(Left);
}

bool TVarrowHttpClient::ArmTimeout() {
  if (TotalTimeout > 0) {
    const int32_t Remaining = RemainingBudget();
    // A spent budget is reported as false and not handed to the transport as a timeout of 0.
    if (Remaining == 0) return false;
    Transport->SetTimeout(Remaining);
  } else {
    Transport->SetTimeout(Timeout);
  }
  return true;
}

void TVarrowHttpClient::Disconnect() {
  Transport.reset();
  // Unread bytes go with the connection they came from; kept, they would be parsed as the start of
  // the next response. Parser and Body are left alone, so the result stays readable after the
  // close.
  FBufferStart = 0;
  FBufferEnd = 0;
  ConnectedHost.clear();
  ConnectedPort = 0;
  ConnectedScheme.clear();
}

std::unique_ptr<TVarrowTcpSocket> TVarrowHttpClient::Connect(const TVarrowUrl& Url) {
  // -1 stands for no total limit, so the later Budget > 0 test holds only while a deadline is
  // running.
  int32_t Budget = -1;
  if (TotalTimeout > 0) {
    Budget = RemainingBudget();
    if (Budget == 0) throw EVarrowTimeoutError(TOTAL_TIMEOUT_TEXT, 0);
  }
  auto Socket = std::make_unique<TVarrowTcpSocket>();
  Socket->SetTimeout(Timeout);
  Socket->SetConnectTimeout(ConnectTimeout);
  // The tighter limit wins: with ConnectTimeout 10000 and 3000 ms left, connecting gets 3000. A
  // ConnectTimeout of 0 counts as unlimited here and gives way to the budget.
  if (Budget > 0 && (ConnectTimeout == 0 || Budget < ConnectTimeout)) Socket->SetConnectTimeout(Budget);
  Socket->Connect(Url.Host, Url.Port);
  return Socket;
}

std::unique_ptr<TVarrowStreamTransport> TVarrowHttpClient::CreateTransport(const TVarrowUrl& Url) {
  if (!VarrowHttpSameText(Url.Scheme, "http")) throw EVarrowException(Url.Scheme + " is not supported by this client", 0);
  return std::make_unique<TVarrowSocketTransport>(Connect(Url));
}

bool TVarrowHttpClient::Request(const std::string& Method, const std::string& UrlText) {
  bool Result = false;
  ErrorText.clear();
  ErrorCode = 0;
  // Done before anything can fail, so a bad URL or a failed connect is not reported next to the
  // previous response's state.
  Parser.Reset("");
  TVarrowUrl Url;
  if (!VarrowParseUrl(UrlText, Url)) {
    SetError("malformed or unsupported URL: " + VarrowUrlForMessage(UrlText), 0);
    return false;
  }
  // Set outside the loop: a second try spends what the first one left over and gets no new
  // allowance.
  if (TotalTimeout > 0) Deadline = GetTickCount64() + static_cast<uint64_t>(TotalTimeout);
  int Attempt = 0;
  for (;;) {
    const bool Reused = Transport && Transport->Active() && Matches(Url);
    if (!Reused) Disconnect();
    bool GotResponseBytes = false;
    bool BytesOut = false;
    try {
      if (!Transport) {
        Transport = CreateTransport(Url);
        ConnectedScheme = Url.Scheme;
        ConnectedHost = Url.Host;
        ConnectedPort = Url.Port;
      }
      // Without a total timeout this is the one arming of the exchange, as ReadResponse arms again
      // only when TotalTimeout is set.
      if (ArmTimeout()) {
        SendRequest(Method, Url, BytesOut);
        Result = ReadResponse(Method, GotResponseBytes);
      } else {
        SetError(TOTAL_TIMEOUT_TEXT, 0);
        Result = false;
      }
    } catch (const EVarrowException& E) {
      SetError(E.what(), E.ErrorCode());
      Result = false;
    }
    if (Result) {
      if (!KeepAlive || !Parser.KeepAlive) Disconnect();
      return true;
    }
    Disconnect();
    // A kept-alive connection may have been closed by the server while it lay idle: send the
    // request once more on a new one, but only when that cannot act twice, because not a byte
    // of the request got out or its method is idempotent. A body written after its head counts
    // as sent once the head is: the server may act on what it received.
    if (Reused && !GotResponseBytes && (!BytesOut || IsIdempotent(Method)) && Attempt == 0) {
      ++Attempt;
      ErrorText.clear();
      ErrorCode = 0;
      continue;
    }
    return false;
  }
}

void TVarrowHttpClient::SendRequest(const std::string& Method, const TVarrowUrl& Url, bool& BytesOut) {
  RequestHead.Prepare(Method, Url, UserName, Password);
  RequestHead.ContentLength = static_cast<int64_t>(Body.size());
  RequestHead.KeepAlive = KeepAlive;
  RequestHead.UserAgent = UserAgent;
  RequestHead.ContentType = ContentType;
  std::string Head = RequestHead.Build();
  // A body of up to 8192 bytes shares one write with the head; from 8193 on it is written
  // separately and not copied. In the separate case BytesOut is already true when the body write
  // fails.
  if (!Body.empty() && Body.size() <= SINGLE_WRITE_BODY) {
    Head += Body;
    Transport->Write(Head.data(), Head.size());
    BytesOut = true;
  } else {
    Transport->Write(Head.data(), Head.size());
    BytesOut = true;
    if (!Body.empty()) Transport->Write(Body.data(), Body.size());
  }
}

bool TVarrowHttpClient::FailResponse(const std::string& Text) {
  SetError(Text, 0);
  return false;
}

bool TVarrowHttpClient::ReadResponse(const std::string& Method, bool& GotResponseBytes) {
  Parser.Reset(Method);
  Parser.MaxBodySize = MaxBodySize;
  int64_t ContentLength = -1;
  for (;;) {
    if (FBufferEnd > FBufferStart && !GotResponseBytes) {
      // Until this point Body is still the request body, which a second try has to send again; it
      // is given up only when a retry is ruled out.
      GotResponseBytes = true;
      Body.clear();
    }
    uint64_t Consumed = 0;
    const TVarrowHttpParseEvent Event =
        Parser.Parse(FBuffer.data() + FBufferStart, static_cast<uint64_t>(FBufferEnd - FBufferStart), Consumed);
    FBufferStart += static_cast<int32_t>(Consumed);
    // Only the indexes are rewound. No byte moves, so Parser.Chunk still points at valid data in
    // the body case below.
    if (FBufferStart == FBufferEnd) FBufferStart = FBufferEnd = 0;
    switch (Event) {
      case TVarrowHttpParseEvent::hpeHeaders:
        // For chunked bodies and bodies read until close, ContentLength stays -1, and OnProgress
        // gets that as its total.
        if (Parser.BodyMode == TVarrowHttpBodyMode::hbmLength) {
          int64_t Value;
          if (VarrowHttpParseDigits(Parser.Headers.Get("Content-Length"), Value)) ContentLength = Value;
        }
        break;
      case TVarrowHttpParseEvent::hpeBody: {
        Body.append(reinterpret_cast<const char*>(Parser.Chunk), Parser.ChunkLength);
        if (OnProgress) {
          bool Cancel = false;
          OnProgress(this, ContentLength, static_cast<int64_t>(Body.size()), Cancel);
          if (Cancel) {
            Disconnect();
            return FailResponse("request cancelled");
          }
        }
        break;
      }
      case TVarrowHttpParseEvent::hpeComplete:
        return true;
      case TVarrowHttpParseEvent::hpeError:
        return FailResponse(Parser.ErrorText);
      case TVarrowHttpParseEvent::hpeNone: {
        if (FBufferStart > 0) {
          std::memmove(FBuffer.data(), FBuffer.data() + FBufferStart, static_cast<std::size_t>(FBufferEnd - FBufferStart));
          FBufferEnd -= FBufferStart;
          FBufferStart = 0;
        }
        // Guarantees room for at least one byte. A read into no space would return 0, which is
        // taken below as the end of the input.
        if (static_cast<std::size_t>(FBufferEnd) == FBuffer.size()) FBuffer.resize(FBuffer.size() * 2);
        if (TotalTimeout > 0 && !ArmTimeout()) return FailResponse(TOTAL_TIMEOUT_TEXT);
        const uint64_t Count = Transport->Read(FBuffer.data() + FBufferEnd, FBuffer.size() - static_cast<std::size_t>(FBufferEnd));
        if (Count > 0) {
          FBufferEnd += static_cast<int32_t>(Count);
          break;
        }
        // A read of 0 bytes means the peer closed. Finish accepts that only for a body that runs
        // until close.
        if (Parser.Finish() == TVarrowHttpParseEvent::hpeComplete) return true;
        return FailResponse(Parser.ErrorText);
      }
    }
  }
}

std::unique_ptr<TVarrowStreamTransport> TVarrowHttpsClient::CreateTransport(const TVarrowUrl& Url) {
  if (!VarrowHttpSameText(Url.Scheme, "https")) return TVarrowHttpClient::CreateTransport(Url);
  auto Socket = Connect(Url);
  try {
    return std::make_unique<TVarrowTlsTransport>(std::move(Socket), Url.Host);
  } catch (const EVarrowException&) {
    throw;
  } catch (const std::exception& E) {
    // Request catches only EVarrowException, so other failures of the TLS setup are converted
    // here; the library's own pass through above with their error code intact.
    throw EVarrowException(std::string("TLS: ") + E.what(), 0);
  }
}

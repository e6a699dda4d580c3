#include <gtest/gtest.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "varrow/protocols/Varrow.Http.Sync.h"

namespace {

// Wraps the plain transport to see how the client writes.
class TCountingTransport : public TVarrowStreamTransport {
 public:
  TCountingTransport(std::unique_ptr<TVarrowStreamTransport> TheInner, std::vector<uint64_t>& TheWrites)
      : Inner(std::move(TheInner)), Writes(TheWrites) {}
  uint64_t Read(void* Buffer, uint64_t Count) override { return Inner->Read(Buffer, Count); }
  void Write(const void* Buffer, uint64_t Count) override {
    Writes.push_back(Count);
    Inner->Write(Buffer, Count);
  }
  void Close() override { Inner->Close(); }
  bool Active() override { return Inner->Active(); }
  void SetTimeout(int32_t Ms) override { Inner->SetTimeout(Ms); }

  std::unique_ptr<TVarrowStreamTransport> Inner;
  std::vector<uint64_t>& Writes;
};

class TCountingClient : public TVarrowHttpClient {
 public:
  std::vector<uint64_t> Writes;

 protected:
  std::unique_ptr<TVarrowStreamTransport> CreateTransport(const TVarrowUrl& Url) override {
    return std::make_unique<TCountingTransport>(TVarrowHttpClient::CreateTransport(Url), Writes);
  }
};

std::string UrlFor(uint16_t Port, const std::string& Path = "/") {
  return "http://127.0.0.1:" + std::to_string(Port) + Path;
}

TEST(TVarrowHttpClient, RefusedUrlsAndSchemes) {
  TVarrowHttpClient C;
  const struct {
    const char* Url;
    const char* Error;
  } Rows[] = {{"not a url", "malformed or unsupported URL: not a url"},
              {"ftp://127.0.0.1/", "malformed or unsupported URL: ftp://127.0.0.1/"},
              {"http://me:pass word@127.0.0.1/", "malformed or unsupported URL: http://me:***@127.0.0.1/"},
              {"http://me:pa/ss@127.0.0.1/", "malformed or unsupported URL: http://me:***@127.0.0.1/"},
              {"http://me:pa?ss@127.0.0.1/", "malformed or unsupported URL: http://me:***@127.0.0.1/"},
              {"http://me:pa#ss@127.0.0.1/", "malformed or unsupported URL: http://me:***@127.0.0.1/"},
              {"http://me:p@/?#ss@127.0.0.1/", "malformed or unsupported URL: http://me:***@127.0.0.1/"},
              {"me:secret@127.0.0.1", "malformed or unsupported URL: me:***@127.0.0.1"},
              {"https://127.0.0.1:1/", "https is not supported by this client"}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Url);
    EXPECT_FALSE(C.Request("GET", Row.Url));
    EXPECT_EQ(C.ErrorText, Row.Error);
    EXPECT_EQ(C.ErrorCode, 0);
    EXPECT_EQ(C.GetStatusCode(), 0);
  }
  const uint16_t Closed = UnusedLoopbackPort();
  EXPECT_FALSE(C.Request("GET", UrlFor(Closed)));
  EXPECT_EQ(C.ErrorText, "connect 127.0.0.1:" + std::to_string(Closed) + " [" + std::to_string(ECONNREFUSED) +
                             "]: " + std::strerror(ECONNREFUSED));
  EXPECT_EQ(C.ErrorCode, ECONNREFUSED);
}

TEST(TVarrowHttpClient, ResponseShapes) {
  const std::string Big(200000, 'z');
  const struct {
    const char* Why;
    std::string Response;
    const char* Method;
    bool Ok;
    int32_t Status;
    std::string Body;
    std::string Error;
  } Rows[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", "GET", true, 200, "abc", ""},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1\r\nc\r\n0\r\n\r\n", "GET", true,
       200, "abc", ""},
      {"until close", "HTTP/1.0 200 OK\r\n\r\n" + Big, "GET", true, 200, Big, ""},
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", "HEAD", true, 200, "", ""},
      {"500 is a response", "HTTP/1.1 500 Oops\r\nContent-Length: 1\r\n\r\n!", "GET", true, 500, "!", ""},
      {"malformed status", "HTTP/1.1 abc OK\r\n\r\n", "GET", false, 0, "", "malformed status code"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab", "GET", false, 200, "",
       "connection closed before the response was complete"},
      {"header line limit", "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'h') + "\r\n\r\n", "GET", false, 200, "",
       "header line exceeds 8192 bytes"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TScriptedServer Server(Respond(Row.Response));
    TVarrowHttpClient C;
    EXPECT_EQ(C.Request(Row.Method, UrlFor(Server.Port())), Row.Ok);
    EXPECT_EQ(C.ErrorText, Row.Error);
    EXPECT_EQ(C.GetStatusCode(), Row.Status);
    if (Row.Ok) {
      EXPECT_EQ(C.Body, Row.Body);
    }
    EXPECT_EQ(C.Transport, nullptr) << "closed after the exchange";
  }
}

// Answers every request on one connection; closes after Limit responses.
TScriptedServer::TScript KeepAliveServer(int Limit) {
  return [Limit](TServerConnection& C) {
    for (int I = 0; I < Limit; ++I) {
      const std::string Head = C.ReadHead();
      if (Head.empty()) return;
      C.Server->RecordHead(Head);
      C.Write("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n" + std::to_string(I));
    }
  };
}

TEST(TVarrowHttpClient, KeepAliveReusesAndRetriesOnceOnADeadConnection) {
  TScriptedServer Server(KeepAliveServer(1));  // closes after each response, keep-alive notwithstanding
  TVarrowHttpClient C;
  C.KeepAlive = true;
  ASSERT_TRUE(C.Request("GET", UrlFor(Server.Port(), "/1"))) << C.ErrorText;
  EXPECT_NE(C.Transport, nullptr) << "kept";
  // The server has closed meanwhile: the second request goes out once more on a new connection.
  for (int I = 0; I < 100 && Server.Accepted() < 1; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(C.Request("GET", UrlFor(Server.Port(), "/2"))) << C.ErrorText;
  EXPECT_EQ(C.Body, "0");
  EXPECT_EQ(Server.Accepted(), 2);

  TScriptedServer Lasting(KeepAliveServer(3));
  TVarrowHttpClient K;
  K.KeepAlive = true;
  for (const char* Expected : {"0", "1", "2"}) {
    ASSERT_TRUE(K.Request("GET", UrlFor(Lasting.Port()))) << K.ErrorText;
    EXPECT_EQ(K.Body, Expected);
  }
  EXPECT_EQ(Lasting.Accepted(), 1) << "one connection for all three";
  EXPECT_NE(Lasting.Heads()[0].find("Connection: keep-alive\r\n"), std::string::npos);
}

// The first connection answers one request and reads the next whole (head and body) before it
// closes without a word; later connections answer every request.
TScriptedServer::TScript DiesAfterReceivingTheSecond() {
  auto Connections = std::make_shared<std::atomic<int>>(0);
  return [Connections](TServerConnection& C) {
    const int N = (*Connections)++;
    for (int I = 0;; ++I) {
      const std::string Head = C.ReadHead();
      if (Head.empty()) return;
      C.Server->RecordHead(Head);
      C.ReadBody(Head);
      if (N == 0 && I == 1) return;
      C.Write("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n" + std::to_string(N));
    }
  };
}

// Refuses one write (the RefuseAt-th, counted from 1) of its client's first connection, as a
// dead connection does before a byte leaves.
class TRefusingClient : public TVarrowHttpClient {
 public:
  bool Refuse = false;
  int RefuseAt = 2;

 protected:
  class TRefusing : public TVarrowStreamTransport {
   public:
    TRefusing(std::unique_ptr<TVarrowStreamTransport> TheInner, bool Armed, int At)
        : Inner(std::move(TheInner)), FArmed(Armed), FAt(At) {}
    uint64_t Read(void* Buffer, uint64_t Count) override { return Inner->Read(Buffer, Count); }
    void Write(const void* Buffer, uint64_t Count) override {
      if (FArmed && ++FWrites == FAt) throw EVarrowSocketError("send", EPIPE);
      Inner->Write(Buffer, Count);
    }
    void Close() override { Inner->Close(); }
    bool Active() override { return Inner->Active(); }
    void SetTimeout(int32_t Ms) override { Inner->SetTimeout(Ms); }
    std::unique_ptr<TVarrowStreamTransport> Inner;

   private:
    bool FArmed;
    int FAt;
    int FWrites = 0;
  };
  std::unique_ptr<TVarrowStreamTransport> CreateTransport(const TVarrowUrl& Url) override {
    const bool Armed = Refuse && FCreated++ == 0;
    return std::make_unique<TRefusing>(TVarrowHttpClient::CreateTransport(Url), Armed, RefuseAt);
  }

 private:
  int FCreated = 0;
};

TEST(TVarrowHttpClient, OnlyWhatCannotActTwiceIsSentAgain) {
  // A body over 8 KiB goes out in a write of its own after the head.
  const std::string Small = "payload", Large(8193, 'b');
  const struct {
    const char* Why;
    const char* Method;
    const std::string& Body;
    int RefuseWrite;  // the write of the first connection that fails (the GET is the first); 0: none
    bool Ok;
    std::size_t Heads;  // requests the server received, the first GET included
    int Connections;
  } Rows[] = {
      {"POST the server received", "POST", Small, 0, false, 2, 1},
      {"PATCH the server received", "PATCH", Small, 0, false, 2, 1},
      {"PUT is idempotent", "PUT", Small, 0, true, 3, 2},
      {"DELETE is idempotent", "DELETE", Small, 0, true, 3, 2},
      {"POST that never got out", "POST", Small, 2, true, 2, 2},
      {"large POST that never got out", "POST", Large, 2, true, 2, 2},
      {"large POST whose head got out before its body failed", "POST", Large, 3, false, 2, 1},
      {"large PUT whose head got out is idempotent", "PUT", Large, 3, true, 3, 2},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TScriptedServer Server(DiesAfterReceivingTheSecond());
    TRefusingClient C;
    C.KeepAlive = true;
    C.Refuse = Row.RefuseWrite != 0;
    C.RefuseAt = Row.RefuseWrite;
    ASSERT_TRUE(C.Request("GET", UrlFor(Server.Port()))) << C.ErrorText;
    C.Body = Row.Body;
    EXPECT_EQ(C.Request(Row.Method, UrlFor(Server.Port())), Row.Ok);
    if (Row.Ok) {
      EXPECT_EQ(C.Body, "1");
      EXPECT_EQ(C.ErrorText, "") << "the failed first try is not reported";
      EXPECT_EQ(C.ErrorCode, 0);
    } else if (Row.RefuseWrite == 0) {
      EXPECT_EQ(C.ErrorText, "connection closed before the response was complete");
    } else {
      EXPECT_NE(C.ErrorText, "") << "the failed write is reported";
    }
    C.Disconnect();
    for (int I = 0; I < 200 && Server.Heads().size() < Row.Heads; ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Server.Heads().size(), Row.Heads);
    EXPECT_EQ(Server.Accepted(), Row.Connections);
  }
}

TEST(TVarrowHttpClient, WithoutKeepAliveEveryRequestCloses) {
  TScriptedServer Server(KeepAliveServer(5));
  TVarrowHttpClient C;
  ASSERT_TRUE(C.Request("GET", UrlFor(Server.Port())));
  ASSERT_TRUE(C.Request("GET", UrlFor(Server.Port())));
  EXPECT_EQ(Server.Accepted(), 2);
  EXPECT_NE(Server.Heads()[0].find("Connection: close\r\n"), std::string::npos);
  EXPECT_NE(Server.Heads()[0].find("User-Agent: Varrow\r\n"), std::string::npos);
}

TEST(TVarrowHttpClient, TimeLimits) {
  TScriptedServer Server([](TServerConnection& C) {
    C.ReadHead();
    C.WaitForPeerClose();
  });
  {
    SCOPED_TRACE("total budget");
    TVarrowHttpClient C;
    C.TotalTimeout = 300;
    EXPECT_FALSE(C.Request("GET", UrlFor(Server.Port())));
    EXPECT_TRUE(C.ErrorText == "exchange exceeded its total timeout" || C.ErrorText.rfind("recv timed out", 0) == 0)
        << C.ErrorText;
  }
  {
    SCOPED_TRACE("per operation");
    TVarrowHttpClient C;
    C.Timeout = 200;
    EXPECT_FALSE(C.Request("GET", UrlFor(Server.Port())));
    EXPECT_EQ(C.ErrorText.rfind("recv timed out", 0), 0u) << C.ErrorText;
  }
  {
    SCOPED_TRACE("connect");
    TFullBacklogListener Silent;
    TVarrowHttpClient C;
    C.ConnectTimeout = 200;
    EXPECT_FALSE(C.Request("GET", UrlFor(Silent.Port())));
    EXPECT_EQ(C.ErrorText, "connect 127.0.0.1:" + std::to_string(Silent.Port()) + " timed out");
  }
}

TEST(TVarrowHttpClient, SmallBodiesGoOutWithTheHead) {
  TScriptedServer Server([](TServerConnection& C) {
    const std::string Head = C.ReadHead();
    C.Server->RecordHead(C.ReadBody(Head));
    C.Write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  for (std::size_t Size : {std::size_t{8192}, std::size_t{8193}}) {
    SCOPED_TRACE(Size);
    TCountingClient C;
    C.ContentType = "application/json";
    C.Body.assign(Size, 'j');
    ASSERT_TRUE(C.Request("POST", UrlFor(Server.Port(), "/common/sendmail"))) << C.ErrorText;
    EXPECT_EQ(C.Writes.size(), Size == 8192 ? 1u : 2u);
    EXPECT_EQ(C.Body, "") << "the body now holds the (empty) response";
  }
  ASSERT_EQ(Server.Heads().size(), 2u);
  EXPECT_EQ(Server.Heads()[0], std::string(8192, 'j'));
  EXPECT_EQ(Server.Heads()[1], std::string(8193, 'j'));
}

TEST(TVarrowHttpClient, ProgressCanCancel) {
  TScriptedServer Server(Respond("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef"));
  TVarrowHttpClient C;
  std::vector<std::pair<int64_t, int64_t>> Calls;
  C.OnProgress = [&Calls](TVarrowHttpClient*, int64_t Length, int64_t Received, bool& Cancel) {
    Calls.emplace_back(Length, Received);
    Cancel = true;
  };
  EXPECT_FALSE(C.Request("GET", UrlFor(Server.Port())));
  EXPECT_EQ(C.ErrorText, "request cancelled");
  EXPECT_EQ(C.Transport, nullptr);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].first, 6);
  EXPECT_GT(Calls[0].second, 0);
}

}  // namespace

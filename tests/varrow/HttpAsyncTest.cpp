#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "LoopbackServer.h"
#include "platform/system/System.Clock.h"
#include "varrow/Varrow.Sys.h"
#include "varrow/protocols/Varrow.Http.Async.h"

namespace {

// One finished exchange, copied out of the request inside its event.
struct TOutcome {
  int Events = 0;
  bool Ok = false;
  int32_t Status = 0;
  std::string Body;
  std::string Error;
  int32_t LastConnectError = -1;
  std::string ContentType;
};

class THttpAsyncTest : public ::testing::Test {
 protected:
  TVarrowAsyncEngine Engine;
  std::unique_ptr<TVarrowHttpAsync> Client = std::make_unique<TVarrowHttpAsync>(&Engine);

  void TearDown() override { VarrowSetTestHosts({}); }

  TVarrowHttpAsyncRequest* Start(const std::string& Url, TOutcome& Out, const std::string& Method = "GET") {
    TVarrowHttpAsyncRequest* R = Client->Send(Method, Url, {}, "");
    R->OnResponse = [&Out](TVarrowHttpAsyncRequest* Q) {
      ++Out.Events;
      Out.Ok = true;
      Out.Status = Q->GetStatusCode();
      Out.Body = Q->GetBodyText();
      Out.LastConnectError = Q->LastConnectError;
      Out.ContentType = Q->GetResponseHeaders().Get("Content-Type");
    };
    R->OnError = [&Out](TVarrowHttpAsyncRequest* Q) {
      ++Out.Events;
      Out.Ok = false;
      Out.Error = Q->ErrorText;
      Out.LastConnectError = Q->LastConnectError;
    };
    return R;
  }

  // The caller's loop as the probe scheduler runs it, bounded by a safety limit.
  void Run(const std::function<bool()>& Done) {
    const uint64_t Limit = GetTickCount64() + 20000;
    while (!Done() && GetTickCount64() < Limit) {
      const int32_t Wait = Client->Service(GetTickCount64());
      if (Done()) break;
      const int32_t Slice = Wait < 10 ? Wait : 10;
      if (Engine.GetCount() > 0)
        Engine.Poll(Slice);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(Slice));
    }
  }

  TOutcome Fetch(const std::string& Url, const std::string& Method = "GET") {
    TOutcome Out;
    Start(Url, Out, Method);
    Run([&] { return Out.Events > 0; });
    EXPECT_EQ(Out.Events, 1);
    return Out;
  }

  static std::string UrlFor(uint16_t Port, const std::string& Path = "/") {
    return "http://127.0.0.1:" + std::to_string(Port) + Path;
  }
};

TEST_F(THttpAsyncTest, SetupFailuresArriveAtTheNextService) {
  const struct {
    int32_t Timeout;
    int32_t ConnectTimeout;
    const char* Url;
    const char* Error;
  } Rows[] = {
      {10000, 5000, "ftp://host/", "HTTP: malformed or unsupported URL: ftp://host/"},
      {10000, 5000, "http://u:p w@host/", "HTTP: malformed or unsupported URL: http://u:***@host/"},
      {10000, 5000, "http://u:p/w@host/", "HTTP: malformed or unsupported URL: http://u:***@host/"},
      {10000, 5000, "http://u:p?w@host/x", "HTTP: malformed or unsupported URL: http://u:***@host/x"},
      {10000, 5000, "http://u:p#w@host/", "HTTP: malformed or unsupported URL: http://u:***@host/"},
      {10000, 5000, "https://127.0.0.1/", "HTTP: https is not supported by this client"},
      {0, 5000, "http://127.0.0.1/", "HTTP: Timeout must be positive, not 0"},
      {10000, -1, "http://127.0.0.1/", "HTTP: ConnectTimeout must be positive, not -1"},
  };
  TFullBacklogListener Silent;
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Error);
    Client->MaxInFlight = 1;
    TOutcome Blocker;
    Start(UrlFor(Silent.Port()), Blocker);  // takes the only place
    Client->Service(GetTickCount64());
    Client->Timeout = Row.Timeout;
    Client->ConnectTimeout = Row.ConnectTimeout;
    TOutcome Out;
    Start(Row.Url, Out);
    EXPECT_EQ(Out.Events, 0) << "never reported from inside Send";
    Client->Service(GetTickCount64());
    EXPECT_EQ(Out.Events, 1);
    EXPECT_EQ(Out.Error, Row.Error);
    EXPECT_EQ(Blocker.Events, 0);
    Client = std::make_unique<TVarrowHttpAsync>(&Engine);
  }
}

TEST_F(THttpAsyncTest, GetSendsTheHeadAndReadsTheResponse) {
  TScriptedServer Server(Respond("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello"));
  const TOutcome Out = Fetch(UrlFor(Server.Port(), "/a b?x=1#frag"));
  EXPECT_TRUE(Out.Ok) << Out.Error;
  EXPECT_EQ(Out.Status, 200);
  EXPECT_EQ(Out.Body, "hello");
  EXPECT_EQ(Out.ContentType, "text/plain");
  EXPECT_EQ(Out.LastConnectError, 0);
  ASSERT_EQ(Server.Heads().size(), 1u);
  EXPECT_EQ(Server.Heads()[0], "GET /a%20b?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Server.Port()) +
                                   "\r\nConnection: close\r\nUser-Agent: Varrow/1.0\r\n\r\n");
  EXPECT_EQ(Client->GetInFlight(), 0);
}

TEST_F(THttpAsyncTest, ResponseShapes) {
  const std::string Big(100000, 'b');
  // Large enough that the body's storage is committed ahead of the bytes, in steps, both when
  // the length is announced and when the storage grows as the bytes come.
  std::string Huge(1500000, '\0');
  for (size_t I = 0; I < Huge.size(); ++I) Huge[I] = static_cast<char>('a' + I % 23);
  // Smaller, after the huge one: it may land in the storage the huge one left behind, and must
  // come out as exactly its own bytes.
  std::string Reused(1000000, '\0');
  for (size_t I = 0; I < Reused.size(); ++I) Reused[I] = static_cast<char>('A' + I % 19);
  const struct {
    const char* Why;
    std::string Response;
    const char* Method;
    bool Ok;
    int32_t Status;
    std::string Body;
    std::string Error;
  } Rows[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4;x=y\r\ndefg\r\n0\r\n\r\n", "GET",
       true, 200, "abcdefg", ""},
      {"delimited by the close", "HTTP/1.0 200 OK\r\n\r\n" + Big, "GET", true, 200, Big, ""},
      {"large with length", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + Big, "GET", true, 200, Big, ""},
      {"huge with length", "HTTP/1.1 200 OK\r\nContent-Length: 1500000\r\n\r\n" + Huge, "GET", true, 200, Huge, ""},
      {"huge delimited by the close", "HTTP/1.0 200 OK\r\n\r\n" + Huge, "GET", true, 200, Huge, ""},
      {"large after huge", "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + Reused, "GET", true, 200, Reused,
       ""},
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", "HEAD", true, 200, "", ""},
      {"an error status is a completed exchange", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", "GET",
       true, 404, "gone", ""},
      {"malformed status line", "HTTP/1.1 2x0 OK\r\n\r\n", "GET", false, 0, "", "HTTP: malformed status code"},
      {"not HTTP", "220 smtp.example ESMTP\r\n", "GET", false, 0, "", "HTTP: not an HTTP/1.x response"},
      {"malformed header", "HTTP/1.1 200 OK\r\nContent-Length : 2\r\n\r\nok", "GET", false, 0, "",
       "HTTP: whitespace before the colon on Content-Length"},
      {"too large", "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n", "GET", false, 0, "",
       "HTTP: Content-Length exceeds 16777216 bytes"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "GET", false, 0, "",
       "HTTP: connection closed before the response was complete"},
      {"closed without a byte", "", "GET", false, 0, "", "HTTP: connection closed before the response was complete"},
      {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "GET", false, 0, "",
       "HTTP: malformed chunk size"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TScriptedServer Server(Respond(Row.Response));
    const TOutcome Out = Fetch(UrlFor(Server.Port()), Row.Method);
    EXPECT_EQ(Out.Ok, Row.Ok);
    EXPECT_EQ(Out.Error, Row.Error);
    if (Row.Ok) {
      EXPECT_EQ(Out.Status, Row.Status);
      EXPECT_EQ(Out.Body, Row.Body);
    }
  }
}

TEST_F(THttpAsyncTest, RefusedEverywhere) {
  const uint16_t Port = UnusedLoopbackPort();
  const TOutcome Out = Fetch(UrlFor(Port));
  EXPECT_FALSE(Out.Ok);
  EXPECT_EQ(Out.Error, "HTTP: cannot connect to 127.0.0.1:" + std::to_string(Port) + " [" +
                           std::to_string(ECONNREFUSED) + "]: " + std::strerror(ECONNREFUSED));
  EXPECT_EQ(Out.LastConnectError, ECONNREFUSED);
}

TEST_F(THttpAsyncTest, FallsBackFromIPv6ToIPv4) {
  TScriptedServer Server(Respond("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nv4"));
  VarrowSetTestHosts({{"dual.test", {"::1", "127.0.0.1"}}});
  const TOutcome Out = Fetch("http://dual.test:" + std::to_string(Server.Port()) + "/");
  EXPECT_TRUE(Out.Ok) << Out.Error;
  EXPECT_EQ(Out.Body, "v4");
  EXPECT_EQ(Out.LastConnectError, 0) << "cleared by the successful connect";
  ASSERT_EQ(Server.Heads().size(), 1u);
  EXPECT_NE(Server.Heads()[0].find("Host: dual.test:" + std::to_string(Server.Port()) + "\r\n"), std::string::npos);
}

TEST_F(THttpAsyncTest, SilentAddressIsAbandonedAndItsTextStays) {
  TFullBacklogListener Silent;
  Client->ConnectTimeout = 200;
  const std::string Expected = "HTTP: no answer from 127.0.0.1:" + std::to_string(Silent.Port());
  {
    SCOPED_TRACE("one silent address");
    const TOutcome Out = Fetch(UrlFor(Silent.Port()));
    EXPECT_EQ(Out.Error, Expected);
    EXPECT_EQ(Out.LastConnectError, ETIMEDOUT) << "an unanswered attempt fails as a timed-out connect";
  }
  {
    SCOPED_TRACE("silent, then refused");
    VarrowSetTestHosts({{"silent-first.test", {"127.0.0.1", "::1"}}});
    const TOutcome Out = Fetch("http://silent-first.test:" + std::to_string(Silent.Port()) + "/");
    EXPECT_EQ(Out.Error, Expected);
    EXPECT_NE(Out.LastConnectError, 0) << "the refusal of ::1 is still recorded";
  }
}

TEST_F(THttpAsyncTest, SilenceAfterTheRequestTimesOut) {
  TScriptedServer Server([](TServerConnection& C) {
    C.ReadHead();
    C.WaitForPeerClose();
  });
  Client->Timeout = 300;
  const TOutcome Out = Fetch(UrlFor(Server.Port()));
  EXPECT_EQ(Out.Error, "HTTP: the exchange timed out");
}

TScriptedServer::TScript Trickle(std::string Response, int PauseMs) {
  return [Response, PauseMs](TServerConnection& C) {
    if (C.ReadHead().empty()) return;
    for (char Byte : Response) {
      if (!C.Write(std::string(1, Byte))) return;
      C.Pause(PauseMs);
    }
  };
}

TEST_F(THttpAsyncTest, TrickleKeepsTheExchangeAliveUntilTheTotalLimit) {
  const std::string Response = "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n01234567890123456789";
  {
    SCOPED_TRACE("every byte renews the inactivity limit");
    TScriptedServer Server(Trickle(Response, 40));
    Client->Timeout = 1000;  // far less than the whole response takes (about 2.4 s)
    const TOutcome Out = Fetch(UrlFor(Server.Port()));
    EXPECT_TRUE(Out.Ok) << Out.Error;
    EXPECT_EQ(Out.Body, "01234567890123456789");
  }
  {
    SCOPED_TRACE("the total limit ends it");
    TScriptedServer Server(Trickle(Response, 50));
    Client->Timeout = 1000;
    Client->TotalTimeout = 300;
    const TOutcome Out = Fetch(UrlFor(Server.Port()));
    EXPECT_EQ(Out.Error, "HTTP: the exchange timed out");
  }
}

TEST_F(THttpAsyncTest, EndlessInterimResponsesEndAtTheTotalLimit) {
  // Interim responses as fast as the socket takes them keep it readable all the time: each
  // receive event must hand the thread back, or no deadline is ever looked at.
  std::string Continues;
  for (int I = 0; I < 2000; ++I) Continues += "HTTP/1.1 100 Continue\r\n\r\n";
  std::atomic<bool> Outlasted{false};
  TScriptedServer Server(Endless("", Continues, 0, Outlasted));
  Client->TotalTimeout = 300;
  const TOutcome Out = Fetch(UrlFor(Server.Port()));
  EXPECT_EQ(Out.Error, "HTTP: the exchange timed out");
  EXPECT_FALSE(Outlasted) << "the client let go of the peer at its total limit";
}

TEST_F(THttpAsyncTest, CallerHeadersAndCredentials) {
  TScriptedServer Server(Respond("HTTP/1.1 204 No Content\r\n\r\n"));
  Client->UserName = "client";
  Client->Password = "secret";
  TOutcome Out;
  TVarrowHttpAsyncRequest* R = Start("http://u%40x:p@127.0.0.1:" + std::to_string(Server.Port()) + "/", Out);
  R->GetRequestHeaders().Add("Host", "probe.example");
  Run([&] { return Out.Events > 0; });
  ASSERT_TRUE(Out.Ok) << Out.Error;
  ASSERT_EQ(Server.Heads().size(), 1u);
  const std::string Head = Server.Heads()[0];
  EXPECT_EQ(Head.find("Host: 127.0.0.1"), std::string::npos);
  EXPECT_NE(Head.find("Host: probe.example\r\n"), std::string::npos);
  EXPECT_NE(Head.find("Authorization: Basic " + VarrowBase64Encode("u@x:p") + "\r\n"), std::string::npos)
      << "the URL's credentials win";
}

TEST_F(THttpAsyncTest, PostSendsTheBody) {
  TScriptedServer Server([](TServerConnection& C) {
    const std::string Head = C.ReadHead();
    C.Server->RecordHead(Head.substr(0, Head.find("\r\n\r\n") + 4));
    C.Server->RecordHead(C.ReadBody(Head));
    C.Write("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
  });
  TOutcome Out;
  const std::string Body(300000, 'p');
  TVarrowHttpAsyncRequest* R = Client->Send("POST", UrlFor(Server.Port()), TVarrowBytes(Body.begin(), Body.end()),
                                            "application/json");
  R->OnResponse = [&Out](TVarrowHttpAsyncRequest* Q) {
    ++Out.Events;
    Out.Status = Q->GetStatusCode();
  };
  R->OnError = [&Out](TVarrowHttpAsyncRequest* Q) {
    ++Out.Events;
    Out.Error = Q->ErrorText;
  };
  Run([&] { return Out.Events > 0; });
  EXPECT_EQ(Out.Status, 201) << Out.Error;
  ASSERT_EQ(Server.Heads().size(), 2u);
  EXPECT_EQ(Server.Heads()[1].size(), Body.size());
  EXPECT_NE(Server.Heads()[0].find("Content-Type: application/json\r\nContent-Length: 300000\r\n"), std::string::npos);
}

TEST_F(THttpAsyncTest, NamesResolveOnTheWorker) {
  TScriptedServer Server(Respond("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nL"));
  VarrowSetTestHosts({{"bad.test", {"no-address"}}});
  const TOutcome Good = Fetch("http://localhost:" + std::to_string(Server.Port()) + "/");
  EXPECT_EQ(Good.Body, "L") << Good.Error;
  const TOutcome Bad = Fetch("http://bad.test/");
  EXPECT_EQ(Bad.Error, "HTTP: cannot resolve \"bad.test\"");
  EXPECT_TRUE(Client->OwnsResolver);
  EXPECT_EQ(Client->Resolver->WorkerCount(), 1);
}

TEST_F(THttpAsyncTest, DestroyingTheClientMidExchangeCallsNothing) {
  TScriptedServer Server([](TServerConnection& C) {
    C.ReadHead();
    C.WaitForPeerClose();
  });
  TOutcome Out;
  Start(UrlFor(Server.Port()), Out);
  Start("http://localhost:" + std::to_string(Server.Port()) + "/", Out);
  for (int I = 0; I < 20; ++I) {
    Client->Service(GetTickCount64());
    Engine.Poll(5);
  }
  Client.reset();
  Engine.Poll(0);
  EXPECT_EQ(Out.Events, 0);
  EXPECT_EQ(Engine.GetCount(), 0);
}

TEST_F(THttpAsyncTest, ManyInFlightUnderAnAdmissionLimit) {
  TScriptedServer Server(Respond("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  Client->MaxInFlight = 4;
  std::vector<TOutcome> Outs(24);
  for (TOutcome& Out : Outs) Start(UrlFor(Server.Port()), Out);
  Run([&] {
    for (const TOutcome& Out : Outs)
      if (Out.Events == 0) return false;
    return true;
  });
  for (const TOutcome& Out : Outs) {
    EXPECT_EQ(Out.Events, 1);
    EXPECT_EQ(Out.Body, "ok") << Out.Error;
  }
}

}  // namespace

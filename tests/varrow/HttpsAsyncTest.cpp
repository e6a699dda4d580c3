// HTTPS on the asynchronous engine against a python3 TLS server on 127.0.0.1 presenting a leaf
// of the test CA, and against scripted peers that misbehave during the handshake.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "HttpsPeers.h"
#include "LoopbackServer.h"
#include "platform/system/System.Clock.h"
#include "varrow/Varrow.Sys.h"
#include "varrow/protocols/Varrow.Http.Async.h"

namespace {

struct TOutcome {
  int Events = 0;
  bool Ok = false;
  int32_t Status = 0;
  std::string Body;
  std::string Error;
};

class HttpsAsync : public ::testing::Test {
 protected:
  TVarrowAsyncEngine Engine;
  std::unique_ptr<TVarrowHttpsAsync> Client = std::make_unique<TVarrowHttpsAsync>(&Engine);
  std::string FDir;
  tlspeer::TServer FServer;

  void SetUp() override {
    std::string Template = (std::filesystem::temp_directory_path() / "hw-httpsa-XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    FDir = Template;
  }
  void TearDown() override {
    VarrowSetTestHosts({});
    FServer.Stop();
    std::error_code Ec;
    std::filesystem::remove_all(FDir, Ec);
  }

  TOutcome Fetch(const std::string& Url, const std::string& Method = "GET") {
    TOutcome Out;
    TVarrowHttpAsyncRequest* R = Client->Send(Method, Url, {}, "");
    R->OnResponse = [&Out](TVarrowHttpAsyncRequest* Q) {
      ++Out.Events;
      Out.Ok = true;
      Out.Status = Q->GetStatusCode();
      Out.Body = Q->GetBodyText();
    };
    R->OnError = [&Out](TVarrowHttpAsyncRequest* Q) {
      ++Out.Events;
      Out.Error = Q->ErrorText;
    };
    const uint64_t Limit = GetTickCount64() + 20000;
    while (Out.Events == 0 && GetTickCount64() < Limit) {
      const int32_t Wait = Client->Service(GetTickCount64());
      if (Out.Events > 0) break;
      const int32_t Slice = Wait < 10 ? Wait : 10;
      if (Engine.GetCount() > 0)
        Engine.Poll(Slice);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(Slice));
    }
    EXPECT_EQ(Out.Events, 1);
    return Out;
  }
};

TEST_F(HttpsAsync, ExchangesOverTls) {
  const uint16_t Port = httpspeer::Start(FServer, "https", FDir);
  ASSERT_NE(Port, 0) << "the https test server did not start";
  const std::string Base = "https://localhost:" + std::to_string(Port);
  Client->TotalTimeout = 10000;

  TOutcome Out = Fetch(Base + "/");
  EXPECT_TRUE(Out.Ok) << Out.Error;
  EXPECT_EQ(Out.Status, 200);
  EXPECT_EQ(Out.Body, "hello over tls");

  Out = Fetch(Base + "/", "HEAD");
  EXPECT_TRUE(Out.Ok) << Out.Error;
  EXPECT_EQ(Out.Body, "");

  // Several receive events and several TLS records.
  Out = Fetch(Base + "/big");
  EXPECT_TRUE(Out.Ok) << Out.Error;
  EXPECT_EQ(Out.Body, std::string(100000, 'x'));

  // The client's server name replaces the URL's host, here one the certificate does not carry.
  VarrowSetTestHosts({{"web.test", {"127.0.0.1"}}});
  const std::string ByOtherName = "https://web.test:" + std::to_string(Port) + "/";
  Out = Fetch(ByOtherName);
  EXPECT_FALSE(Out.Ok);
  EXPECT_EQ(Out.Error.rfind("TLS: ", 0), 0u) << Out.Error;
  Client->ServerName = "localhost";
  Out = Fetch(ByOtherName);
  EXPECT_TRUE(Out.Ok) << Out.Error;
  EXPECT_EQ(Out.Body, "hello over tls");
}

// The bytes of a gzip stream unpacked; empty when it is not one whole gzip stream.
std::string Gunzip(const std::string& Packed) {
  z_stream Z{};
  if (inflateInit2(&Z, 16 + MAX_WBITS) != Z_OK) return {};
  std::string Out;
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Packed.data()));
  Z.avail_in = static_cast<uInt>(Packed.size());
  int Rc = Z_OK;
  char Buffer[65536];
  while (Rc == Z_OK) {
    Z.next_out = reinterpret_cast<Bytef*>(Buffer);
    Z.avail_out = sizeof Buffer;
    Rc = inflate(&Z, Z_NO_FLUSH);
    Out.append(Buffer, sizeof Buffer - Z.avail_out);
  }
  inflateEnd(&Z);
  return Rc == Z_STREAM_END ? Out : std::string();
}

// Bodies whose ends fall just before, on and after TLS record boundaries (16384 bytes of
// plaintext, the response head taking the first ~70 of the first record) and the client's own
// 8192-byte receive buffer, whole, chunked and gzipped: every byte arrives, in order, once.
TEST_F(HttpsAsync, BodiesArriveByteForByteAcrossRecordBoundaries) {
  const uint16_t Port = httpspeer::Start(FServer, "https", FDir);
  ASSERT_NE(Port, 0) << "the https test server did not start";
  const std::string Base = "https://localhost:" + std::to_string(Port);
  Client->TotalTimeout = 20000;
  const size_t Sizes[] = {0, 1, 8191, 8192, 8193, 16313, 16314, 16315, 16384, 16385, 32767, 32768, 32769,
                          65535, 65536, 65537, 1048576 + 7};
  struct TMode {
    const char* Path;
    bool Gzipped;
  } Modes[] = {{"/bytes/", false}, {"/chunked/", false}, {"/gzip/", true}};
  for (const TMode& Mode : Modes) {
    for (const size_t Size : Sizes) {
      SCOPED_TRACE(std::string(Mode.Path) + std::to_string(Size));
      const TOutcome Out = Fetch(Base + Mode.Path + std::to_string(Size));
      ASSERT_TRUE(Out.Ok) << Out.Error;
      EXPECT_EQ(Out.Status, 200);
      const std::string Body = Mode.Gzipped ? Gunzip(Out.Body) : Out.Body;
      ASSERT_EQ(Body.size(), Size);
      EXPECT_TRUE(Body == httpspeer::BodyPattern(Size)) << "the body differs from what the server sent";
    }
  }
}

TEST_F(HttpsAsync, PlainHttpAndPeersThatDoNotSpeakTls) {
  TScriptedServer Plain(Respond("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nplain"));
  TOutcome Out = Fetch("http://127.0.0.1:" + std::to_string(Plain.Port()) + "/");
  EXPECT_TRUE(Out.Ok) << Out.Error;
  EXPECT_EQ(Out.Body, "plain");

  // An HTTP answer to the ClientHello is no TLS record.
  TScriptedServer Http([](TServerConnection& Conn) {
    char Hello[4096];
    (void)::recv(Conn.Fd, Hello, sizeof Hello, 0);
    Conn.Write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    Conn.WaitForPeerClose();
  });
  Out = Fetch("https://127.0.0.1:" + std::to_string(Http.Port()) + "/");
  EXPECT_FALSE(Out.Ok);
  EXPECT_EQ(Out.Error.rfind("TLS: ", 0), 0u) << Out.Error;

  // A fatal alert from the server is reported with its code, and nothing is sent back.
  TScriptedServer Alert([](TServerConnection& Conn) {
    char Hello[4096];
    (void)::recv(Conn.Fd, Hello, sizeof Hello, 0);
    Conn.Write(std::string("\x15\x03\x03\x00\x02\x02\x28", 7));
    Conn.WaitForPeerClose();
  });
  Out = Fetch("https://127.0.0.1:" + std::to_string(Alert.Port()) + "/");
  EXPECT_FALSE(Out.Ok);
  EXPECT_NE(Out.Error.find("40"), std::string::npos) << Out.Error;
  EXPECT_EQ(Out.Error.rfind("TLS: ", 0), 0u) << Out.Error;
}

// A server that takes the connection and then stays silent, or trickles a record one byte at a
// time: the handshake counts as a connect attempt that got no answer, and the exchange's total
// deadline ends the request however often bytes arrive.
TEST_F(HttpsAsync, SilentAndTricklingHandshakesEndInTime) {
  TScriptedServer Silent([](TServerConnection& Conn) { Conn.WaitForPeerClose(); });
  Client->Timeout = 500;
  TOutcome Out = Fetch("https://127.0.0.1:" + std::to_string(Silent.Port()) + "/");
  EXPECT_FALSE(Out.Ok);
  EXPECT_EQ(Out.Error, "HTTP: no answer from 127.0.0.1:" + std::to_string(Silent.Port()));

  std::atomic<bool> Outlasted{false};
  TScriptedServer Trickle([&](TServerConnection& Conn) { httpspeer::TrickleHandshake(Conn, Outlasted); });
  Client->Timeout = 5000;
  Client->TotalTimeout = 1000;
  Out = Fetch("https://127.0.0.1:" + std::to_string(Trickle.Port()) + "/");
  EXPECT_FALSE(Out.Ok);
  EXPECT_EQ(Out.Error, "HTTP: the exchange timed out");
  EXPECT_FALSE(Outlasted.load());
}

}  // namespace

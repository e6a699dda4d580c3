// The TLS stream transport and the blocking HTTPS client against a python3 TLS server on
// 127.0.0.1 that presents a leaf of the test CA (trusted through SSL_CERT_FILE).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/socket.h>

#include "HttpsPeers.h"
#include "LoopbackServer.h"
#include "varrow/Varrow.Sys.h"
#include "varrow/Varrow.Transport.Sync.h"
#include "varrow/protocols/Varrow.Http.Sync.h"
#include "varrow/tls/Varrow.Tls.h"

namespace {

class HttpsSync : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Template = (std::filesystem::temp_directory_path() / "hw-https-XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    FDir = Template;
  }
  void TearDown() override {
    FServer.Stop();
    std::error_code Ec;
    std::filesystem::remove_all(FDir, Ec);
  }
  uint16_t StartServer(const std::string& Mode) { return httpspeer::Start(FServer, Mode, FDir); }

  std::string FDir;
  tlspeer::TServer FServer;
};

std::unique_ptr<TVarrowTcpSocket> ConnectLoopback(uint16_t Port) {
  auto Socket = std::make_unique<TVarrowTcpSocket>();
  Socket->SetTimeout(5000);
  Socket->Connect("127.0.0.1", Port);
  return Socket;
}

TEST_F(HttpsSync, GetHeadPostAndLargeBodies) {
  const uint16_t Port = StartServer("https");
  ASSERT_NE(Port, 0) << "the https test server did not start";
  const std::string Base = "https://localhost:" + std::to_string(Port);
  TVarrowHttpsClient C;
  C.TotalTimeout = 10000;
  ASSERT_TRUE(C.Request("GET", Base + "/")) << C.ErrorText;
  EXPECT_EQ(C.GetStatusCode(), 200);
  EXPECT_EQ(C.Body, "hello over tls");

  ASSERT_TRUE(C.Request("HEAD", Base + "/")) << C.ErrorText;
  EXPECT_EQ(C.GetStatusCode(), 200);
  EXPECT_EQ(C.Body, "");

  ASSERT_TRUE(C.Request("GET", Base + "/big")) << C.ErrorText;
  EXPECT_EQ(C.Body, std::string(100000, 'x'));

  // More than one plaintext block each way: 65536 + 34464 bytes.
  C.Body = std::string(100000, 'p');
  C.ContentType = "application/octet-stream";
  ASSERT_TRUE(C.Request("POST", Base + "/echo")) << C.ErrorText;
  EXPECT_EQ(C.Body, std::string(100000, 'p'));

  // The address literal is checked against the certificate's IP name.
  C.Body.clear();
  ASSERT_TRUE(C.Request("GET", "https://127.0.0.1:" + std::to_string(Port) + "/")) << C.ErrorText;
  EXPECT_EQ(C.Body, "hello over tls");
}

TEST_F(HttpsSync, RefusalsBecomeErrorTexts) {
  const uint16_t Port = StartServer("https");
  ASSERT_NE(Port, 0);
  TVarrowHttpClient Plain;
  EXPECT_FALSE(Plain.Request("GET", "https://localhost:" + std::to_string(Port) + "/"));
  EXPECT_EQ(Plain.ErrorText, "https is not supported by this client");

  TVarrowHttpsClient C;
  C.TotalTimeout = 10000;
  EXPECT_FALSE(C.Request("GET", "ftp://localhost/"));

  // The certificate names localhost and 127.0.0.1 only; web.test reaches the same server.
  VarrowSetTestHosts({{"web.test", {"127.0.0.1"}}});
  EXPECT_FALSE(C.Request("GET", "https://web.test:" + std::to_string(Port) + "/"));
  VarrowSetTestHosts({});
  EXPECT_EQ(C.ErrorText.rfind("TLS: ", 0), 0u) << C.ErrorText;
  EXPECT_EQ(C.GetStatusCode(), 0);
  EXPECT_EQ(C.Transport, nullptr);

  // Without the test CA the server is not trusted.
  const std::string Saved = std::getenv("SSL_CERT_FILE") ? std::getenv("SSL_CERT_FILE") : "";
  setenv("SSL_CERT_FILE", (FDir + "/no-such-file.pem").c_str(), 1);
  const bool Trusted = C.Request("GET", "https://localhost:" + std::to_string(Port) + "/");
  setenv("SSL_CERT_FILE", Saved.c_str(), 1);
  EXPECT_FALSE(Trusted);
  EXPECT_EQ(C.ErrorText.rfind("TLS: ", 0), 0u) << C.ErrorText;
}

TEST_F(HttpsSync, PlainHttpStillWorksOnTheHttpsClient) {
  TScriptedServer Server(Respond("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nplain"));
  TVarrowHttpsClient C;
  ASSERT_TRUE(C.Request("GET", "http://127.0.0.1:" + std::to_string(Server.Port()) + "/")) << C.ErrorText;
  EXPECT_EQ(C.Body, "plain");
}

// A peer that is not TLS at all, one that closes during the handshake, and one that trickles a
// record one byte at a time: each ends within the call's limit with a clear text.
TEST_F(HttpsSync, HandshakeFailuresAndTheDeadline) {
  TScriptedServer Closer([](TServerConnection& Conn) {
    char Hello[4096];
    (void)::recv(Conn.Fd, Hello, sizeof Hello, 0);
  });
  {
    TVarrowTlsTransport T(ConnectLoopback(Closer.Port()), "localhost");
    try {
      T.Handshake();
      ADD_FAILURE() << "handshake succeeded";
    } catch (const EVarrowException& E) {
      EXPECT_STREQ(E.what(), "TLS: the peer closed during the handshake");
    }
    EXPECT_FALSE(T.Secure());
    EXPECT_FALSE(T.Active());
    EXPECT_NO_THROW(T.Close());
  }

  TScriptedServer Garbage([](TServerConnection& Conn) {
    char Hello[4096];
    (void)::recv(Conn.Fd, Hello, sizeof Hello, 0);
    Conn.Write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    Conn.WaitForPeerClose();
  });
  {
    TVarrowTlsTransport T(ConnectLoopback(Garbage.Port()), "localhost");
    T.SetTimeout(5000);
    std::string Text;
    try {
      T.Handshake();
    } catch (const EVarrowException& E) {
      Text = E.what();
    }
    EXPECT_EQ(Text.rfind("TLS: ", 0), 0u) << Text;
    // A failed client stays failed.
    std::string Again;
    try {
      T.Handshake();
    } catch (const EVarrowException& E) {
      Again = E.what();
    }
    EXPECT_EQ(Again, Text);
    EXPECT_NO_THROW(T.Close());
  }

  std::atomic<bool> Outlasted{false};
  TScriptedServer Trickle([&](TServerConnection& Conn) { httpspeer::TrickleHandshake(Conn, Outlasted); });
  {
    TVarrowTlsTransport T(ConnectLoopback(Trickle.Port()), "localhost");
    T.SetTimeout(1000);
    try {
      T.Handshake();
      ADD_FAILURE() << "handshake succeeded";
    } catch (const EVarrowTimeoutError&) {
      // "the operation timed out", or the socket's own time-out when the last wait, which was
      // given just what was left, ran out first.
    }
  }
  EXPECT_FALSE(Outlasted.load());
}

TEST_F(HttpsSync, TransportArguments) {
  EXPECT_THROW(TVarrowTlsTransport(std::unique_ptr<TVarrowStreamTransport>(), "localhost"), std::invalid_argument);
  EXPECT_THROW(TVarrowTlsTransport(std::unique_ptr<TVarrowTcpSocket>(), "localhost"), std::invalid_argument);
  TScriptedServer Server(Respond(""));
  TVarrowTlsTransport T(ConnectLoopback(Server.Port()), "localhost");
  EXPECT_THROW(T.SetTimeout(-1), std::out_of_range);
  char Byte;
  EXPECT_EQ(T.Read(&Byte, 0), 0u);  // no handshake started
  EXPECT_EQ(T.Client->State(), TVarrowTlsClientState::tcsIdle);
  EXPECT_EQ(T.PeerCertificateCount(), 0);
  TVarrowSocketTransport Plain(ConnectLoopback(Server.Port()));
  EXPECT_THROW(Plain.PeerCertificate(3), std::out_of_range);
}

// An open plain connection upgraded in place: the greeting and the STARTTLS reply are read
// plainly, then the same connection carries TLS.
TEST_F(HttpsSync, StartTlsUpgradesTheOpenConnection) {
  const uint16_t Port = StartServer("starttls");
  ASSERT_NE(Port, 0);
  std::unique_ptr<TVarrowStreamTransport> Transport = std::make_unique<TVarrowSocketTransport>(ConnectLoopback(Port));
  auto ReadLine = [&] {
    std::string Line;
    char C;
    while (Line.size() < 200 && Transport->Read(&C, 1) == 1) {
      Line += C;
      if (Line.ends_with("\r\n")) break;
    }
    return Line;
  };
  EXPECT_EQ(ReadLine(), "220 ready\r\n");
  Transport->Write("STARTTLS\r\n", 10);
  EXPECT_EQ(ReadLine(), "220 go\r\n");
  EXPECT_FALSE(Transport->Secure());

  auto Tls = std::make_unique<TVarrowTlsTransport>(std::move(Transport), "localhost");
  TVarrowTlsTransport* Upgraded = Tls.get();
  Transport = std::move(Tls);
  Transport->SetTimeout(5000);
  Upgraded->Handshake();
  EXPECT_TRUE(Transport->Secure());
  EXPECT_TRUE(Transport->Active());
  ASSERT_GE(Transport->PeerCertificateCount(), 1);
  EXPECT_FALSE(Transport->PeerCertificate(0).empty());
  Transport->Write("hello\r\n", 7);
  EXPECT_EQ(ReadLine(), "echo: hello\r\n");
  Transport->Close();
  EXPECT_FALSE(Transport->Active());
}

}  // namespace

/*
 * Exercises the blocking TCP socket and the transport built on it against real connections on the
 * loopback interface. Small scripted servers play the peer: each test passes a function that
 * writes, waits or returns, and the client side then checks what it receives or which exception is
 * raised. Host names come from a test table set with VarrowSetTestHosts, which the fixture empties
 * after each test. Exception texts are compared with their errno number and strerror text, so they
 * are built at run time instead of being written out.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "LoopbackServer.h"
#include "varrow/Varrow.Sync.h"
#include "varrow/Varrow.Transport.Sync.h"

namespace {

std::string Refused(uint16_t Port) {
  return "connect 127.0.0.1:" + std::to_string(Port) + " [" + std::to_string(ECONNREFUSED) + "]: " +
         std::strerror(ECONNREFUSED);
}

// The using-declaration makes NeedHandle callable from the tests, so the address family rule can
// be checked without a connection.
class TExposedSocket : public TVarrowTcpSocket {
 public:
  using TVarrowSocketBase::NeedHandle;
};

// TearDown also runs when an ASSERT has left the test early, so test names cannot leak into later
// tests.
class TSyncSocketTest : public ::testing::Test {
 protected:
  void TearDown() override { VarrowSetTestHosts({}); }
};

TEST_F(TSyncSocketTest, ConnectTriesEveryAddressInOrder) {
  TScriptedServer Server([](TServerConnection& C) { C.Write("hi"); });
  VarrowSetTestHosts({{"dual.test", {"::1", "127.0.0.1"}}});
  TVarrowTcpSocket S;
  S.SetConnectTimeout(2000);
  S.Connect("dual.test", Server.Port());
  EXPECT_TRUE(S.Connected);
  EXPECT_EQ(S.Endpoint.Address, "127.0.0.1");
  char Buffer[8];
  EXPECT_EQ(S.Receive(Buffer, sizeof Buffer), 2u);
}

TEST_F(TSyncSocketTest, ConnectFailures) {
  TFullBacklogListener Silent;
  const uint16_t Closed = UnusedLoopbackPort();
  VarrowSetTestHosts({{"bad.test", {"no-address"}}});
  // The refused port is tried with and without a connect timeout, and both ways must raise the
  // same error. A timeout carries code 0 and no errno text because no system call failed.
  // "no-address" is not an address literal, which gives EINVAL.
  const struct {
    const char* Host;
    uint16_t Port;
    int32_t ConnectTimeout;
    std::string Text;
    int32_t Code;
    const char* Kind;
  } Rows[] = {
      {"127.0.0.1", Closed, 0, Refused(Closed), ECONNREFUSED, "connect"},
      {"127.0.0.1", Closed, 500, Refused(Closed), ECONNREFUSED, "connect"},
      {"127.0.0.1", Silent.Port(), 300, "connect 127.0.0.1:" + std::to_string(Silent.Port()) + " timed out", 0,
       "timeout"},
      {"bad.test", 80, 0, "cannot resolve bad.test [" + std::to_string(EINVAL) + "]: " + std::strerror(EINVAL), EINVAL,
       "resolve"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    TVarrowTcpSocket S;
    S.SetConnectTimeout(Row.ConnectTimeout);
    try {
      S.Connect(Row.Host, Row.Port);
      ADD_FAILURE() << "connected";
    } catch (const EVarrowException& E) {
      EXPECT_EQ(std::string(E.what()), Row.Text);
      EXPECT_EQ(E.ErrorCode(), Row.Code);
      const std::string Kind = Row.Kind;
      // The catch takes the common base class, so the casts check which concrete type was thrown.
      if (Kind == "connect") {
        EXPECT_NE(dynamic_cast<const EVarrowConnectError*>(&E), nullptr);
      }
      if (Kind == "timeout") {
        EXPECT_NE(dynamic_cast<const EVarrowTimeoutError*>(&E), nullptr);
      }
      if (Kind == "resolve") {
        EXPECT_NE(dynamic_cast<const EVarrowResolveError*>(&E), nullptr);
      }
    }
    EXPECT_FALSE(S.GetOpen()) << "a failed connect leaves no socket";
  }
}

TEST_F(TSyncSocketTest, TimeoutsAreAppliedToBothDirections) {
  // The script holds the connection open without sending. S is declared after Server and therefore
  // destroyed first, which closes the connection and lets the script end.
  TScriptedServer Server([](TServerConnection& C) { C.WaitForPeerClose(); });
  TVarrowTcpSocket S;
  S.SetTimeout(-5);
  EXPECT_EQ(S.GetTimeout(), 0);
  S.SetConnectTimeout(-1);
  EXPECT_EQ(S.GetConnectTimeout(), 0);
  S.Connect("127.0.0.1", Server.Port());
  // Set after connecting, the timeout must still reach the open socket. 1500 ms become 1 second
  // and 500000 microseconds.
  S.SetTimeout(1500);
  for (int Option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    timeval Tv{};
    socklen_t Length = sizeof Tv;
    ASSERT_EQ(getsockopt(S.Handle, SOL_SOCKET, Option, &Tv, &Length), 0);
    EXPECT_EQ(Tv.tv_sec, 1);
    EXPECT_EQ(Tv.tv_usec, 500000);
  }
  // The server stays silent, so only the new timeout can end Receive. The system reports it as
  // EAGAIN.
  S.SetTimeout(100);
  char Byte;
  try {
    S.Receive(&Byte, 1);
    ADD_FAILURE() << "received";
  } catch (const EVarrowTimeoutError& E) {
    EXPECT_EQ(std::string(E.what()), "recv timed out [" + std::to_string(EAGAIN) + "]: " + std::strerror(EAGAIN));
  }
}

TEST_F(TSyncSocketTest, EndOfStreamAndReset) {
  {
    SCOPED_TRACE("orderly end");
    // The script returns at once, which closes the connection, and the client reads 0 bytes
    // instead of getting an exception.
    TScriptedServer Server([](TServerConnection&) {});
    TVarrowTcpSocket S;
    S.Connect("127.0.0.1", Server.Port());
    char Byte;
    EXPECT_EQ(S.Receive(&Byte, 1), 0u);
    EXPECT_FALSE(S.Connected);
    EXPECT_TRUE(S.GetOpen()) << "the socket stays until Close";
  }
  {
    SCOPED_TRACE("reset");
    TScriptedServer Server([](TServerConnection& C) {
      // Lingering with a time of zero makes close send a reset instead of an orderly end.
      linger Hard{1, 0};
      setsockopt(C.Fd, SOL_SOCKET, SO_LINGER, &Hard, sizeof Hard);
    });
    TVarrowTcpSocket S;
    S.Connect("127.0.0.1", Server.Port());
    // A reset also makes the socket readable, so after this wait Receive finds it already there.
    ASSERT_TRUE(S.Wait(TPollEvent::peRead, 5000));
    char Byte;
    try {
      S.Receive(&Byte, 1);
      ADD_FAILURE() << "no reset";
    } catch (const EVarrowDisconnected& E) {
      EXPECT_EQ(std::string(E.what()).rfind("recv: connection lost", 0), 0u) << E.what();
      EXPECT_EQ(E.ErrorCode(), ECONNRESET);
    }
  }
}

TEST_F(TSyncSocketTest, MisuseRaises) {
  TExposedSocket S;
  try {
    S.Wait(TPollEvent::peRead, 0);
    ADD_FAILURE();
  } catch (const EVarrowSocketError& E) {
    EXPECT_STREQ(E.what(), "socket is not open");
  }
  // The first call opens the socket, and the second finds it open for the same family and must
  // accept it.
  S.NeedHandle(TAddressFamily::afIPv4);
  S.NeedHandle(TAddressFamily::afIPv4);
  try {
    S.NeedHandle(TAddressFamily::afIPv6);
    ADD_FAILURE();
  } catch (const EVarrowSocketError& E) {
    EXPECT_STREQ(E.what(), "socket already open for a different address family");
  }
  S.Close();
  EXPECT_FALSE(S.GetOpen());
  // Closing twice is allowed and does nothing more.
  S.Close();
}

TEST_F(TSyncSocketTest, SocketTransport) {
  EXPECT_THROW(TVarrowSocketTransport(nullptr), std::invalid_argument);
  // Reads up to the blank line, sends it back and then returns, which ends the stream for the
  // client.
  TScriptedServer Server([](TServerConnection& C) {
    const std::string Head = C.ReadHead();
    C.Write(Head);
  });
  auto Socket = std::make_unique<TVarrowTcpSocket>();
  Socket->Connect("127.0.0.1", Server.Port());
  // The transport takes ownership of the connected socket, and Socket is null from here on.
  TVarrowSocketTransport T(std::move(Socket));
  EXPECT_TRUE(T.Active());
  EXPECT_FALSE(T.Secure());
  EXPECT_EQ(T.PeerCertificateCount(), 0);
  try {
    T.PeerCertificate(2);
    ADD_FAILURE();
  } catch (const std::out_of_range& E) {
    EXPECT_STREQ(E.what(), "peer certificate index 2 is out of range");
  }
  T.SetTimeout(5000);
  T.Write("ping\r\n\r\n", 8);
  std::string Echo;
  char Buffer[64];
  // Reads until 0, since the echo may arrive in several pieces. That end also turns Active to
  // false, before Close is called.
  for (uint64_t N; (N = T.Read(Buffer, sizeof Buffer)) > 0;) Echo.append(Buffer, N);
  EXPECT_EQ(Echo, "ping\r\n\r\n");
  EXPECT_FALSE(T.Active());
  T.Close();
}

}  // namespace

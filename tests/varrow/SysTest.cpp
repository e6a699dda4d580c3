/*
 * Checks the thin layer over the system's socket calls, which reports results as TVarrowIoStatus
 * values and leaves the errno value to VarrowSocketLastError. The first tests need no connection:
 * they cover the mapping from errno to status, the exception text, polling, name resolution and
 * the conversion between endpoints and socket addresses. The later ones open real sockets on the
 * loopback interface and close each handle themselves. Output arguments are often preset to odd
 * values, so that a call which forgets to write them is noticed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#include "LoopbackServer.h"
#include "platform/system/System.Clock.h"
#include "varrow/Varrow.Sys.h"
#include "varrow/sys/Varrow.Sys.Linux.h"

namespace {

using S = TVarrowIoStatus;

// The same errno can mean different things during a connect. EAGAIN is then an attempt under way
// rather than a call that would block, and ECONNREFUSED is a failed attempt rather than the loss
// of an existing connection.
TEST(SysClassifyError, Table) {
  const struct {
    int Code;
    bool Connecting;
    S Status;
  } Rows[] = {
      {EINTR, false, S::iosInterrupted},     {EAGAIN, false, S::iosWouldBlock},   {EAGAIN, true, S::iosInProgress},
      {EINPROGRESS, false, S::iosInProgress}, {EPIPE, false, S::iosClosed},       {ECONNABORTED, false, S::iosClosed},
      {ECONNRESET, true, S::iosClosed},      {ENOTCONN, false, S::iosClosed},     {ECONNREFUSED, true, S::iosFailed},
      {ECONNREFUSED, false, S::iosClosed},   {ETIMEDOUT, false, S::iosTimedOut},  {EBADF, false, S::iosFailed},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(std::to_string(Row.Code) + (Row.Connecting ? " connecting" : ""));
    EXPECT_EQ(SysClassifyError(Row.Code, Row.Connecting), Row.Status);
  }
  EXPECT_EQ(VarrowClassifyError(0, true), S::iosOk);
  // A new status placed before iosInProgress could push it past 2 and break callers that compare
  // by order.
  EXPECT_LE(static_cast<int>(S::iosInProgress), 2) << "callers rely on the order";
}

TEST(EVarrowException, CreateErrorFormat) {
  // With code 0 the text stays as given, without brackets or a system message.
  EXPECT_STREQ(EVarrowException("plain", 0).what(), "plain");
  const EVarrowConnectError E("connect x:1", ECONNREFUSED);
  EXPECT_EQ(std::string(E.what()), "connect x:1 [" + std::to_string(ECONNREFUSED) + "]: " + std::strerror(ECONNREFUSED));
  EXPECT_EQ(E.ErrorCode(), ECONNREFUSED);
  // The code must also be readable through the base class, as handlers usually catch that.
  const EVarrowException& AsBase = E;
  EXPECT_EQ(AsBase.ErrorCode(), ECONNREFUSED);
}

TEST(VarrowSocketPoll, EmptyArrayReturnsAtOnce) {
  TPollItemArray Items;
  // Preset to 7, so that the 0 below proves the call wrote it.
  int32_t Ready = 7;
  const uint64_t Before = GetTickCount64();
  EXPECT_EQ(VarrowSocketPoll(Items, 5000, Ready), S::iosOk);
  EXPECT_EQ(Ready, 0);
  // The bound lies below the 5000 ms passed in, so a call that waits fails, while a slow machine
  // still has ample room.
  EXPECT_LT(GetTickCount64() - Before, 4000u) << "must not wait for the time-out";
}

TEST(VarrowResolve, LiteralsAndFailures) {
  TEndpointArray Endpoints;
  ASSERT_EQ(VarrowResolve("127.0.0.1", 8080, TSocketKind::skStream, Endpoints), S::iosOk);
  ASSERT_EQ(Endpoints.size(), 1u);
  EXPECT_EQ(Endpoints[0].Family, TAddressFamily::afIPv4);
  EXPECT_EQ(Endpoints[0].Address, "127.0.0.1");
  EXPECT_EQ(Endpoints[0].Port, 8080);

  ASSERT_EQ(VarrowResolve("::1", 443, TSocketKind::skStream, Endpoints), S::iosOk);
  ASSERT_EQ(Endpoints.size(), 1u);
  EXPECT_EQ(Endpoints[0].Family, TAddressFamily::afIPv6);
  EXPECT_EQ(Endpoints[0].Address, "::1");

  // What localhost resolves to depends on the machine, so only a non-empty result is required.
  ASSERT_EQ(VarrowResolve("localhost", 80, TSocketKind::skStream, Endpoints), S::iosOk);
  EXPECT_FALSE(Endpoints.empty());

  // Cleared so that EINVAL below must come from this call. Endpoints still holds the localhost
  // result, and a failure has to empty it.
  errno = 0;
  EXPECT_EQ(VarrowResolve("1.2.3.4.5", 80, TSocketKind::skStream, Endpoints), S::iosFailed);
  EXPECT_EQ(VarrowSocketLastError(), EINVAL);
  EXPECT_TRUE(Endpoints.empty());

  // The order of the table must be kept, because a connect tries the addresses in turn.
  VarrowSetTestHosts({{"dual.test", {"::1", "127.0.0.1"}}});
  ASSERT_EQ(VarrowResolve("dual.test", 81, TSocketKind::skStream, Endpoints), S::iosOk);
  ASSERT_EQ(Endpoints.size(), 2u);
  EXPECT_EQ(Endpoints[0].Address, "::1");
  EXPECT_EQ(Endpoints[1].Address, "127.0.0.1");
  // These tests have no fixture to clean up, so the table is emptied by hand.
  VarrowSetTestHosts({});
}

TEST(EncodeEndpoint, RejectsNamesAndEmptyText) {
  // Only a literal of the stated family can be encoded: the rows are an empty text, a name, and an
  // address of the other family in both directions.
  const TEndpoint Rows[] = {{TAddressFamily::afIPv4, "", 1, 0},
                            {TAddressFamily::afIPv4, "localhost", 1, 0},
                            {TAddressFamily::afIPv6, "127.0.0.1", 1, 0},
                            {TAddressFamily::afIPv4, "::1", 1, 0}};
  for (const TEndpoint& Row : Rows) {
    SCOPED_TRACE(Row.Address);
    TSockAddrBuffer Buffer;
    uint32_t Length = 99;
    errno = 0;
    EXPECT_FALSE(EncodeEndpoint(Row, Buffer, Length));
    EXPECT_EQ(errno, EINVAL);
  }
  TSockAddrBuffer Buffer;
  uint32_t Length;
  ASSERT_TRUE(EncodeEndpoint({TAddressFamily::afIPv6, "fe80::1", 9, 3}, Buffer, Length));
  // 28 bytes is the size of an IPv6 socket address on Linux. Decoding must bring back text, port
  // and scope.
  EXPECT_EQ(Length, 28u);
  TEndpoint Back;
  ASSERT_TRUE(DecodeEndpoint(Buffer, Back));
  EXPECT_EQ(Back.Address, "fe80::1");
  EXPECT_EQ(Back.Port, 9);
  EXPECT_EQ(Back.ScopeId, 3u);
  TSockAddrBuffer Unknown{};
  // Back still holds the values from before, so the checks below prove that a failed decode clears
  // it.
  EXPECT_FALSE(DecodeEndpoint(Unknown, Back));
  EXPECT_EQ(Back.Port, 0);
  EXPECT_TRUE(Back.Address.empty());
}

TEST(VarrowSocket, RefusedConnectAndLaterRefusalsClassifyDifferently) {
  TSocketHandle H;
  ASSERT_EQ(VarrowSocketCreate(TAddressFamily::afIPv4, TSocketKind::skStream, H), S::iosOk);
  // This connect blocks, so the refusal is its direct result. The error is read before the close,
  // which could overwrite it.
  EXPECT_EQ(VarrowSocketConnect(H, {TAddressFamily::afIPv4, "127.0.0.1", UnusedLoopbackPort(), 0}), S::iosFailed);
  EXPECT_EQ(VarrowSocketLastError(), ECONNREFUSED);
  EXPECT_EQ(VarrowSocketClose(H), S::iosOk);

  ASSERT_EQ(VarrowSocketCreate(TAddressFamily::afIPv4, TSocketKind::skStream, H), S::iosOk);
  ASSERT_EQ(VarrowSocketSetNonBlocking(H, true), S::iosOk);
  const S Status = VarrowSocketConnect(H, {TAddressFamily::afIPv4, "127.0.0.1", UnusedLoopbackPort(), 0});
  // Without blocking, the loopback interface may refuse at once or only later, so both answers are
  // accepted.
  EXPECT_TRUE(Status == S::iosInProgress || Status == S::iosFailed);
  VarrowSocketClose(H);
}

TEST(VarrowSocket, SendAfterPeerClosedIsClosedNotSignal) {
  TScriptedServer Server([](TServerConnection&) {});  // closes at once
  TSocketHandle H;
  ASSERT_EQ(VarrowSocketCreate(TAddressFamily::afIPv4, TSocketKind::skStream, H), S::iosOk);
  ASSERT_EQ(VarrowSocketConnect(H, {TAddressFamily::afIPv4, "127.0.0.1", Server.Port(), 0}), S::iosOk);
  char Byte;
  uint64_t Count = 9;
  // Reading 0 bytes proves that the peer's close has arrived before the first send.
  ASSERT_EQ(VarrowSocketReceive(H, &Byte, 1, Count), S::iosOk);
  EXPECT_EQ(Count, 0u) << "orderly end";
  // Writing into a closed connection ends in EPIPE or ECONNRESET, never in SIGPIPE.
  S Status = S::iosOk;
  const std::string Data(65536, 'x');
  // The first send may still succeed, because the peer's reset comes only in response to it. The
  // loop goes on until a send fails, at most 50 times.
  for (int I = 0; I < 50 && Status == S::iosOk; ++I) Status = VarrowSocketSend(H, Data.data(), Data.size(), Count);
  EXPECT_EQ(Status, S::iosClosed);
  VarrowSocketClose(H);
}

TEST(VarrowSocket, OptionsTimeoutsAndHostName) {
  TSocketHandle H;
  // A datagram socket is enough here, as timeouts and the pending error need no connection.
  ASSERT_EQ(VarrowSocketCreate(TAddressFamily::afIPv4, TSocketKind::skDatagram, H), S::iosOk);
  EXPECT_EQ(VarrowSocketSetTimeout(H, TTimeoutKind::tkReceive, 1500), S::iosOk);
  timeval Tv{};
  socklen_t Length = sizeof Tv;
  ASSERT_EQ(getsockopt(H, SOL_SOCKET, SO_RCVTIMEO, &Tv, &Length), 0);
  EXPECT_EQ(Tv.tv_sec, 1);
  EXPECT_EQ(Tv.tv_usec, 500000);
  int32_t Code = -1;
  EXPECT_EQ(VarrowSocketPendingError(H, Code), S::iosOk);
  EXPECT_EQ(Code, 0);
  VarrowSocketClose(H);
  // The handle is closed by now, so the query fails, yet it must still set Code to a defined
  // value.
  EXPECT_EQ(VarrowSocketPendingError(H, Code), S::iosFailed);
  EXPECT_EQ(Code, 0);
  std::string Name;
  EXPECT_EQ(VarrowGetHostName(Name), S::iosOk);
  EXPECT_FALSE(Name.empty());
  EXPECT_TRUE(VarrowIsAddressLiteral("10.0.0.1"));
  // An IPv4 address mapped into IPv6 counts as a literal too, while names and empty text do not.
  EXPECT_TRUE(VarrowIsAddressLiteral("::ffff:1.2.3.4"));
  EXPECT_FALSE(VarrowIsAddressLiteral("localhost"));
  EXPECT_FALSE(VarrowIsAddressLiteral(""));
}

}  // namespace

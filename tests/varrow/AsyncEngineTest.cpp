/*
 * Exercises the socket engine over real loopback connections, and the request manager with
 * scripted requests and hand-fed times. An engine test takes a handle from the engine, sets
 * handlers that write into the test's locals, connects, and calls Poll until a handler has run.
 * Close leaves the handle in place until a Poll sweeps it, so a test reads a handle before that
 * Poll and GetCount after it. The manager tests open no socket: each request sets its own Deadline
 * or Done when advanced, and the test compares Service's answer with the time it passed in.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "platform/system/System.Clock.h"
#include "varrow/Varrow.Async.Request.h"
#include "varrow/Varrow.Async.h"
#include "varrow/Varrow.Sys.h"

// The engine's internal steps, for what no public call reaches: a listening handle (the
// engine has no listen call of its own) and the list of handles polled in the last cycle.
struct TVarrowAsyncTestSeam {
  // Gives the handle a ready-made socket and puts it straight into the listening state. State is
  // written after Adopt, so that listening is what stands, whatever Adopt leaves there.
  static void Listen(TVarrowAsyncTcp& Handle, TSocketHandle Socket, TAddressFamily Family) {
    Handle.Adopt(Socket, Family);
    Handle.State = TVarrowAsyncHandleState::ahsListening;
  }
  static const std::vector<TVarrowAsyncHandle*>& PollHandles(const TVarrowAsyncEngine& Engine) {
    return Engine.PollHandles;
  }
};

namespace {

TEndpoint Loopback(uint16_t Port) { return {TAddressFamily::afIPv4, "127.0.0.1", Port, 0}; }

// Polls until Done() holds; bounded so a broken engine fails instead of hanging.
bool PumpUntil(TVarrowAsyncEngine& Engine, const std::function<bool()>& Done) {
  // Done is tested before the first Poll, so a condition that already holds costs no cycle. The 10
  // s limit is looked at only between cycles, which is why each Poll gets a short 20 ms timeout.
  const uint64_t Limit = GetTickCount64() + 10000;
  while (!Done()) {
    if (GetTickCount64() > Limit) return false;
    Engine.Poll(20);
  }
  return true;
}

// Each of the three Polls may wait 5 s, while the whole test must stay under 4 s: a single Poll
// that sat out its timeout for want of sockets would fail it.
TEST(TVarrowAsyncEngine, EmptyPollReturnsAtOnce) {
  TVarrowAsyncEngine Engine;
  const uint64_t Before = GetTickCount64();
  EXPECT_FALSE(Engine.Poll(5000));
  TVarrowAsyncTcp* Idle = Engine.CreateTcp();
  EXPECT_FALSE(Engine.Poll(5000)) << "an idle handle has no socket to poll";
  Idle->Close();
  EXPECT_FALSE(Engine.Poll(5000));
  EXPECT_EQ(Engine.GetCount(), 0) << "the closed handle was swept";
  EXPECT_LT(GetTickCount64() - Before, 4000u);
}

// A refused connection reaches the owner through OnDisconnect with the errno value, without
// OnConnect before it. The extra Poll at the end shows that the event is not delivered a second
// time.
TEST(TVarrowAsyncEngine, RefusedConnectIsOneDeferredDisconnect) {
  TVarrowAsyncEngine Engine;
  TVarrowAsyncTcp* H = Engine.CreateTcp();
  int Disconnects = 0;
  int32_t Code = 0;
  bool Connected = false;
  H->OnConnect = [&](TVarrowAsyncHandle*) { Connected = true; };
  H->OnDisconnect = [&](TVarrowAsyncHandle*, int32_t C) {
    ++Disconnects;
    Code = C;
  };
  H->Connect(Loopback(UnusedLoopbackPort()));
  ASSERT_TRUE(PumpUntil(Engine, [&] { return Disconnects > 0; }));
  EXPECT_EQ(Disconnects, 1);
  EXPECT_EQ(Code, ECONNREFUSED);
  EXPECT_FALSE(Connected);
  EXPECT_EQ(Engine.GetCount(), 0) << "gone after the Poll that delivered it";
  Engine.Poll(0);
  EXPECT_EQ(Disconnects, 1);
}

// No Poll runs between the two calls, so the handle counts as open from Connect on, not from the
// moment OnConnect reports it. The exception is caught by hand because its text is compared too.
TEST(TVarrowAsyncEngine, SecondConnectRaises) {
  TScriptedServer Server([](TServerConnection& C) { C.WaitForPeerClose(); });
  TVarrowAsyncEngine Engine;
  TVarrowAsyncTcp* H = Engine.CreateTcp();
  H->Connect(Loopback(Server.Port()));
  try {
    H->Connect(Loopback(Server.Port()));
    FAIL() << "no exception";
  } catch (const EVarrowSocketError& E) {
    EXPECT_STREQ(E.what(), "this handle is already open -- create another");
  }
}

TEST(TVarrowAsyncEngine, ReentrantPollRaisesAndOuterPollSurvives) {
  TScriptedServer Server([](TServerConnection& C) { C.WaitForPeerClose(); });
  TVarrowAsyncEngine Engine;
  TVarrowAsyncTcp* H = Engine.CreateTcp();
  std::string Inner;
  bool Connected = false;
  H->OnConnect = [&](TVarrowAsyncHandle*) {
    Connected = true;
    // Caught inside the handler, so that the exception does not leave the outer Poll as well. The
    // outer cycle must then finish normally: polling flag cleared, handle still open.
    try {
      Engine.Poll(0);
    } catch (const EVarrowSocketError& E) {
      Inner = E.what();
    }
  };
  H->Connect(Loopback(Server.Port()));
  ASSERT_TRUE(PumpUntil(Engine, [&] { return Connected; }));
  EXPECT_EQ(Inner, "Poll is already running: a handler must not pump its own engine");
  EXPECT_FALSE(Engine.IsPolling());
  EXPECT_EQ(H->GetState(), TVarrowAsyncHandleState::ahsOpen);
  H->Close();
  Engine.Poll(0);
}

TEST(TVarrowAsyncEngine, PeerCloseDeliversReceiveThenOrderlyDisconnect) {
  // The script returns right after writing, which ends the server's side, so the client finds the
  // data followed by an orderly end of stream.
  TScriptedServer Server([](TServerConnection& C) { C.Write("hello"); });
  TVarrowAsyncEngine Engine;
  TVarrowAsyncTcp* H = Engine.CreateTcp();
  std::string Received;
  int ZeroReads = 0;
  int Disconnects = 0;
  // Starts at -1, so that the 0 expected for an orderly close can only have come from the handler.
  int32_t Code = -1;
  H->OnReceive = [&](TVarrowAsyncHandle* Handle) {
    char Buffer[64];
    // Reads until Receive gives 0. That alone may just mean that nothing more has arrived yet;
    // GetEndOfStream tells the real end apart, and it must be seen exactly once.
    for (;;) {
      const uint64_t N = static_cast<TVarrowAsyncTcp*>(Handle)->Receive(Buffer, sizeof Buffer);
      if (N == 0) {
        if (Handle->GetEndOfStream()) ++ZeroReads;
        return;
      }
      Received.append(Buffer, N);
    }
  };
  H->OnDisconnect = [&](TVarrowAsyncHandle*, int32_t C) {
    ++Disconnects;
    Code = C;
  };
  H->Connect(Loopback(Server.Port()));
  ASSERT_TRUE(PumpUntil(Engine, [&] { return Disconnects > 0; }));
  EXPECT_EQ(Received, "hello");
  EXPECT_EQ(ZeroReads, 1);
  EXPECT_EQ(Code, 0);
  EXPECT_EQ(Engine.GetCount(), 0);
}

TEST(TVarrowAsyncEngine, ShortSendAddsWriteInterestUntilWritable) {
  // Declared before Server, whose script reads it by reference: locals are destroyed in reverse
  // order, so the flag outlives the server.
  std::atomic<bool> StartReading{false};
  // Reads nothing until the test allows it, so the client's data backs up and a short send is
  // certain. Watching Stop as well lets the script end when the test gives up early.
  TScriptedServer Server([&](TServerConnection& C) {
    while (!StartReading.load() && !C.Stop->load()) C.Pause(5);
    C.WaitForPeerClose();
  });
  TVarrowAsyncEngine Engine;
  TVarrowAsyncTcp* H = Engine.CreateTcp();
  bool Connected = false;
  int SendReady = 0;
  H->OnConnect = [&](TVarrowAsyncHandle*) { Connected = true; };
  H->OnSendReady = [&](TVarrowAsyncHandle*) { ++SendReady; };
  H->Connect(Loopback(Server.Port()));
  ASSERT_TRUE(PumpUntil(Engine, [&] { return Connected; }));
  EXPECT_EQ(SendReady, 0) << "no write interest after connecting";
  // 33,554,432 bytes, far more than the socket takes while the peer is not reading. Send returns
  // the part it took, and the shortfall is what turns write interest on.
  const std::string Big(32 * 1024 * 1024, 'x');
  const uint64_t Sent = H->Send(Big.data(), Big.size());
  ASSERT_LT(Sent, Big.size()) << "the socket buffer cannot take 32 MiB";
  EXPECT_TRUE(H->GetWantWrite());
  EXPECT_TRUE(H->GetInterest().Contains(TPollEvent::peWrite));
  StartReading = true;
  ASSERT_TRUE(PumpUntil(Engine, [&] { return SendReady > 0; }));
  // The handler sends nothing more, so the interest must be gone after one report. Left on, a
  // socket with room in its buffer would wake Poll again and again.
  EXPECT_FALSE(H->GetWantWrite());
  EXPECT_FALSE(H->GetInterest().Contains(TPollEvent::peWrite));
  H->Close();
  Engine.Poll(0);
}

TEST(TVarrowAsyncEngine, CloseInAnEarlierEventSuppressesALaterDispatch) {
  TScriptedServer Server([](TServerConnection& C) {
    C.Write("x");
    C.WaitForPeerClose();
  });
  TVarrowAsyncEngine Engine;
  TVarrowAsyncTcp* A = Engine.CreateTcp();
  TVarrowAsyncTcp* B = Engine.CreateTcp();
  int Opened = 0;
  A->OnConnect = [&](TVarrowAsyncHandle*) { ++Opened; };
  B->OnConnect = [&](TVarrowAsyncHandle*) { ++Opened; };
  A->Connect(Loopback(Server.Port()));
  B->Connect(Loopback(Server.Port()));
  ASSERT_TRUE(PumpUntil(Engine, [&] { return Opened == 2; }));
  int BReceived = 0;
  bool AReceived = false;
  A->OnReceive = [&](TVarrowAsyncHandle*) {
    AReceived = true;
    B->Close();
  };
  B->OnReceive = [&](TVarrowAsyncHandle*) { ++BReceived; };
  // Both become readable ("x" each); A comes first in the cycle and closes B.
  const uint64_t Limit = GetTickCount64() + 10000;
  // Polls both sockets outside the engine first: were B not yet readable in the cycle in which A
  // closes it, BReceived would stay 0 without proving anything. The loop must also end once A has
  // received, because B is swept by then and B->GetSocket() would use a handle that is gone.
  while (!AReceived && GetTickCount64() < Limit) {
    int32_t Ready = 0;
    TPollItemArray Items{{A->GetSocket(), {TPollEvent::peRead}, {}}, {B->GetSocket(), {TPollEvent::peRead}, {}}};
    VarrowSocketPoll(Items, 20, Ready);
    if (Ready < 2) continue;  // wait until both are readable, then run one cycle
    Engine.Poll(100);
  }
  ASSERT_TRUE(AReceived);
  EXPECT_EQ(BReceived, 0);
  EXPECT_EQ(Engine.GetCount(), 1) << "B was swept";
  A->Close();
  Engine.Poll(0);
}

TEST(TVarrowAsyncEngine, ExceptionFromAnEventLeavesTheEngineUsable) {
  TScriptedServer Server([](TServerConnection& C) { C.WaitForPeerClose(); });
  TVarrowAsyncEngine Engine;
  TVarrowAsyncTcp* H = Engine.CreateTcp();
  TVarrowAsyncTcp* Closed = Engine.CreateTcp();
  // Closed before the first Poll, so that if this Poll is the one that throws, it must still sweep
  // on its way out.
  Closed->Close();
  H->OnConnect = [&](TVarrowAsyncHandle*) { throw std::runtime_error("boom"); };
  H->Connect(Loopback(Server.Port()));
  bool Thrown = false;
  const uint64_t Limit = GetTickCount64() + 10000;
  // PumpUntil would let the exception through, so the loop is written out here. A runtime_error
  // with another text does not count, and the loop goes on to its limit.
  while (!Thrown && GetTickCount64() < Limit) {
    try {
      Engine.Poll(20);
    } catch (const std::runtime_error& E) {
      Thrown = std::string(E.what()) == "boom";
    }
  }
  ASSERT_TRUE(Thrown);
  EXPECT_FALSE(Engine.IsPolling());
  EXPECT_EQ(Engine.GetCount(), 1) << "the closed handle was swept";
  // A pointer left in this list could outlive its handle, since closed handles are swept between
  // cycles.
  EXPECT_TRUE(TVarrowAsyncTestSeam::PollHandles(Engine).empty());
  H->Close();
  EXPECT_FALSE(Engine.Poll(0));
  EXPECT_EQ(Engine.GetCount(), 0);
}

TEST(TVarrowAsyncEngine, ThrowingDisconnectHandlerStillClosesItsHandle) {
  TVarrowAsyncEngine Engine;
  TVarrowAsyncTcp* H = Engine.CreateTcp();
  int Calls = 0;
  H->OnDisconnect = [&](TVarrowAsyncHandle*, int32_t) {
    ++Calls;
    throw std::runtime_error("handler failed");
  };
  H->Connect(Loopback(UnusedLoopbackPort()));
  // Noted now because the handle is gone after the Poll that throws. fcntl fails on a closed
  // descriptor; the check below relies on nothing having opened a new one in between, which could
  // be given the same number.
  const TSocketHandle Socket = H->GetSocket();
  bool Thrown = false;
  const uint64_t Limit = GetTickCount64() + 10000;
  while (!Thrown && GetTickCount64() < Limit) {
    try {
      Engine.Poll(20);
    } catch (const std::runtime_error& E) {
      Thrown = std::string(E.what()) == "handler failed";
    }
  }
  ASSERT_TRUE(Thrown);
  EXPECT_EQ(Engine.GetCount(), 0) << "the handle was closed and swept";
  EXPECT_EQ(::fcntl(Socket, F_GETFD), -1) << "its socket is closed";
  Engine.Poll(0);
  EXPECT_EQ(Calls, 1);
}

TEST(TVarrowAsyncEngine, ListeningHandleAcceptsIntoNewHandles) {
  const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
  ASSERT_EQ(::listen(Listener, 8), 0);
  // bind was given port 0, so the kernel chose a free one. getsockname writes it into Address,
  // where the client's Connect picks it up.
  socklen_t Length = sizeof Address;
  ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length);

  TVarrowAsyncEngine Engine;
  TVarrowAsyncTcp* L = Engine.CreateTcp();
  TVarrowAsyncTestSeam::Listen(*L, Listener, TAddressFamily::afIPv4);
  std::vector<TVarrowAsyncTcp*> Accepted;
  L->OnAccept = [&](TVarrowAsyncTcp*, TVarrowAsyncTcp* New) { Accepted.push_back(New); };
  TVarrowAsyncTcp* Client = Engine.CreateTcp();
  Client->Connect(Loopback(ntohs(Address.sin_port)));
  ASSERT_TRUE(PumpUntil(Engine, [&] { return !Accepted.empty(); }));
  EXPECT_EQ(Accepted[0]->GetState(), TVarrowAsyncHandleState::ahsOpen);
  EXPECT_EQ(Accepted[0]->GetRemoteEndpoint().Address, "127.0.0.1");
  // The listener, the client and the accepted handle: the engine that accepts a connection also
  // keeps its new handle.
  EXPECT_EQ(Engine.GetCount(), 3);
}

// ---- Request manager -----------------------------------------------------------------------

class TScriptedRequest : public TVarrowAsyncRequest {
 public:
  std::function<void(TScriptedRequest&, uint64_t)> OnAdvance;
  int Advances = 0;
  // Counts the call, then lets OnAdvance play the request by changing Deadline or Done. Without
  // OnAdvance the request keeps its state and stays in flight.
  void Advance(uint64_t Now) override {
    ++Advances;
    if (OnAdvance) OnAdvance(*this, Now);
  }
};

// Service(Now) answers how many milliseconds remain until the nearest deadline, held between 0 and
// 2147483647. At Now = 1000 a deadline of 2500 gives 1500, one of 999 gives 0 rather than -1, and
// one 3,000,000,000 ms ahead is cut to the maximum.
TEST(TVarrowAsyncRequestManager, ServiceAnswers) {
  TVarrowAsyncEngine Engine;
  TVarrowAsyncRequestManager M(&Engine, "test");
  EXPECT_EQ(M.Service(1000), 2147483647) << "empty manager";
  const struct {
    uint64_t Deadline;
    int32_t Answer;
    const char* Why;
  } Rows[] = {{0, 0, "as soon as possible"},
              {2500, 1500, "1500 ms ahead"},
              {999, 0, "in the past"},
              {1000 + 3000000000ull, 2147483647, "beyond the 32-bit range"},
              {~uint64_t{0}, 2147483647, "no deadline"}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // A fresh manager for each row, since the nearest deadline wins and one from an earlier row
    // would hide this row's.
    TVarrowAsyncRequestManager One(&Engine, "one");
    auto R = std::make_unique<TScriptedRequest>();
    const uint64_t Deadline = Row.Deadline;
    R->OnAdvance = [Deadline](TScriptedRequest& Self, uint64_t) { Self.Deadline = Deadline; };
    One.Track(std::move(R));
    EXPECT_EQ(One.Service(1000), Row.Answer);
  }
  EXPECT_THROW(TVarrowAsyncRequestManager(nullptr, "x"), EVarrowException);
  try {
    TVarrowAsyncRequestManager Bad(nullptr, "checks/tcp");
  } catch (const EVarrowException& E) {
    EXPECT_STREQ(E.what(), "checks/tcp: an async manager needs an engine");
  }
}

TEST(TVarrowAsyncRequestManager, AdmissionIsFirstComeFirstServed) {
  TVarrowAsyncEngine Engine;
  TVarrowAsyncRequestManager M(&Engine, "test");
  M.MaxInFlight = 2;
  std::vector<TScriptedRequest*> R;
  for (int I = 0; I < 5; ++I) {
    auto Request = std::make_unique<TScriptedRequest>();
    // Deadlines 1100, 1200, 1300 and so on. With two places only the first two requests are
    // advanced, so the answer at 1000 is 1100 - 1000 = 100. GetInFlight counts the waiting ones
    // too, hence 5.
    Request->OnAdvance = [I](TScriptedRequest& Self, uint64_t) { Self.Deadline = 1000 + 100 * (I + 1); };
    R.push_back(Request.get());
    M.Track(std::move(Request));
  }
  EXPECT_EQ(M.Service(1000), 100);
  EXPECT_EQ(R[0]->Advances, 1);
  EXPECT_EQ(R[1]->Advances, 1);
  EXPECT_EQ(R[2]->Advances, 0);
  EXPECT_EQ(M.GetInFlight(), 5);

  // The first finishes: the third is admitted in the same pass and its deadline counts.
  R[0]->OnAdvance = [](TScriptedRequest& Self, uint64_t) { Self.Done = true; };
  R[1]->OnAdvance = [](TScriptedRequest& Self, uint64_t) { Self.Deadline = 5000; };
  // Set by hand because the request is admitted too late in this pass for its own Advance to do
  // it. With the first request done and the second at 5000, 1300 is nearest: 1300 - 1000 = 300.
  // R[0] must not be touched after this pass.
  R[2]->Deadline = 1300;
  EXPECT_EQ(M.Service(1000), 300);
  EXPECT_TRUE(R[2]->Admitted);
  EXPECT_EQ(R[2]->Advances, 0) << "admitted after the advancing loop";
  EXPECT_FALSE(R[3]->Admitted);
  EXPECT_EQ(M.GetInFlight(), 4) << "the finished request was freed";

  // A request that only reports a failure is admitted beyond the limit and takes no place.
  auto Failing = std::make_unique<TScriptedRequest>();
  // The second and third requests hold both places, yet this one is advanced in the very next
  // pass, while the fourth keeps waiting.
  Failing->AdmitAlways = true;
  TScriptedRequest* F = Failing.get();
  M.Track(std::move(Failing));
  M.Service(1000);
  EXPECT_EQ(F->Advances, 1);
  EXPECT_FALSE(R[3]->Admitted);
}

TEST(TVarrowAsyncRequestManager, ReentrantServiceIsRefused) {
  TVarrowAsyncEngine Engine;
  TVarrowAsyncRequestManager M(&Engine, "HTTP");
  std::string Message;
  bool StillServicing = false;
  auto R = std::make_unique<TScriptedRequest>();
  R->OnAdvance = [&](TScriptedRequest& Self, uint64_t Now) {
    try {
      M.Service(Now);
    } catch (const EVarrowException& E) {
      Message = E.what();
    }
    // Read after the refused inner call: the refusal must not clear the flag of the pass still
    // running, or a further nested call would get through.
    StillServicing = M.Servicing;
    Self.Done = true;
  };
  M.Track(std::move(R));
  M.Service(5);
  EXPECT_EQ(Message, "HTTP: Service is already running: a handler must not pump its own manager");
  EXPECT_TRUE(StillServicing);
  EXPECT_FALSE(M.Servicing);
  EXPECT_EQ(M.GetInFlight(), 0);
}

TEST(TVarrowAsyncRequestManager, RequestsTrackedDuringAPassWaitForTheNext) {
  TVarrowAsyncEngine Engine;
  TVarrowAsyncRequestManager M(&Engine, "test");
  TScriptedRequest* Child = nullptr;
  auto Parent = std::make_unique<TScriptedRequest>();
  Parent->OnAdvance = [&](TScriptedRequest& Self, uint64_t) {
    // The parent has no deadline of its own, so the 0 answered by the first pass can only be due
    // to the child, telling the caller to come back at once. After the second pass neither has a
    // deadline and the answer is the maximum.
    Self.Deadline = ~uint64_t{0};
    // The parent is advanced again in the second pass and must not track another child there.
    if (Child) return;
    auto New = std::make_unique<TScriptedRequest>();
    New->OnAdvance = [](TScriptedRequest& S, uint64_t) { S.Deadline = ~uint64_t{0}; };
    Child = New.get();
    M.Track(std::move(New));
  };
  M.Track(std::move(Parent));
  EXPECT_EQ(M.Service(0), 0) << "the new request has not been advanced yet";
  EXPECT_EQ(Child->Advances, 0);
  EXPECT_EQ(M.Service(0), 2147483647);
  EXPECT_EQ(Child->Advances, 1);
}

TEST(TVarrowAsyncRequest, DetachClearsEventsAndCloses) {
  TVarrowAsyncEngine Engine;
  TScriptedRequest R;
  R.Detach();  // nothing to do
  TVarrowAsyncTcp* H = Engine.CreateTcp();
  H->OnConnect = [](TVarrowAsyncHandle*) {};
  H->OnReceive = [](TVarrowAsyncHandle*) {};
  H->OnSendReady = [](TVarrowAsyncHandle*) {};
  H->OnDisconnect = [](TVarrowAsyncHandle*, int32_t) {};
  H->OnAccept = [](TVarrowAsyncTcp*, TVarrowAsyncTcp*) {};
  R.Handle = H;
  R.Detach();
  EXPECT_EQ(R.Handle, nullptr);
  // Handlers usually refer to their request, so one left set could still be called after the
  // request has let go. H may be read here because no Poll has swept it yet.
  EXPECT_FALSE(H->OnConnect || H->OnReceive || H->OnSendReady || H->OnDisconnect || H->OnAccept);
  EXPECT_TRUE(H->IsClosed());
  Engine.Poll(0);
  EXPECT_EQ(Engine.GetCount(), 0);
}

}  // namespace

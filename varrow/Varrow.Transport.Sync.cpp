/*
 * Runs TLS over a blocking stream: Client handles the protocol in memory, and the pump methods
 * here move its encrypted bytes to and from Inner. Read and Write each arm a deadline, finish the
 * handshake if needed, and then loop between Client and Inner, shortening Inner's time-out as the
 * deadline nears. Both directions share the same buffers and deadline, so one transport serves one
 * call at a time.
 */
#include "varrow/Varrow.Transport.Sync.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/system/System.Clock.h"
#include "varrow/tls/Varrow.Tls.h"

// The base class reports no certificates, so every index is out of range.
TVarrowBytes TVarrowStreamTransport::PeerCertificate(int32_t Index) {
  throw std::out_of_range("peer certificate index " + std::to_string(Index) + " is out of range");
}

TVarrowSocketTransport::TVarrowSocketTransport(std::unique_ptr<TVarrowTcpSocket> TheSocket)
    : Socket(std::move(TheSocket)) {
  // Tests the member, because the parameter is already empty after the move.
  if (!Socket) throw std::invalid_argument("socket");
}

namespace {

constexpr std::size_t READ_BUFFER_SIZE = 32768;
constexpr std::size_t OUT_BUFFER_SIZE = 32768;
constexpr std::size_t PLAIN_BUFFER_SIZE = 65536;
const char* const PEER_CLOSED_IN_HANDSHAKE = "TLS: the peer closed during the handshake";

// Runs Step; library exceptions pass unchanged, any other becomes EVarrowException "TLS: ...".
template <typename TStep>
auto Wrapped(TStep&& Step) -> decltype(Step()) {
  try {
    // Returning the call directly also works for a Step that returns void, as in Handshake and
    // Write.
    return Step();
  } catch (const EVarrowException&) {
    throw;
  } catch (const std::exception& E) {
    throw EVarrowException(std::string("TLS: ") + E.what(), 0);
  }
}

}  // namespace

TVarrowTlsTransport::TVarrowTlsTransport(std::unique_ptr<TVarrowStreamTransport> TheInner, std::string_view ServerName) {
  Initialize(std::move(TheInner), ServerName);
}

TVarrowTlsTransport::TVarrowTlsTransport(std::unique_ptr<TVarrowTcpSocket> Socket, std::string_view ServerName) {
  // A failure frees the socket transport, and with it the socket, on the way out.
  Initialize(std::make_unique<TVarrowSocketTransport>(std::move(Socket)), ServerName);
}

void TVarrowTlsTransport::Initialize(std::unique_ptr<TVarrowStreamTransport> TheInner, std::string_view ServerName) {
  if (!TheInner) throw std::invalid_argument("inner transport");
  // ClampTimeout never computes -1, so its first call is certain to set Inner's time-out.
  FAppliedTimeout = -1;
  Client = VarrowTlsCreateClient(ServerName);
  FReadBuffer.resize(READ_BUFFER_SIZE);
  FOutBuffer.resize(OUT_BUFFER_SIZE);
  FPlainBuffer.resize(PLAIN_BUFFER_SIZE);
  // Taken last: if a step above throws, the parameter still owns the stream and frees it.
  Inner = std::move(TheInner);
}

TVarrowTlsTransport::~TVarrowTlsTransport() {
  // Close discards errors from sending but not those from Inner->Close, and an exception leaving a
  // destructor would end the process.
  try {
    Close();
  } catch (...) {
  }
  Client.reset();
  Inner.reset();
}

// A deadline of 0 means no limit. With FTimeout 5000 at tick 100000 the deadline is 105000.
void TVarrowTlsTransport::ArmDeadline() {
  FDeadline = FTimeout > 0 ? GetTickCount64() + static_cast<uint64_t>(FTimeout) : 0;
}

void TVarrowTlsTransport::ClampTimeout() {
  int32_t Remaining = 0;
  if (FDeadline != 0) {
    const uint64_t Now = GetTickCount64();
    // Raises instead of passing 0 on, since 0 would mean no limit to Inner. With a deadline of
    // 105000, tick 103500 leaves 1500 ms, and tick 105000 raises.
    if (Now >= FDeadline) throw EVarrowTimeoutError("the operation timed out", 0);
    const uint64_t Left = FDeadline - Now;
    Remaining = Left > 2147483647u ? 2147483647 : static_cast<int32_t>(Left);
  }
  // Inner is told only when the value changes, which spares needless socket option calls.
  if (Remaining != FAppliedTimeout) {
    Inner->SetTimeout(Remaining);
    FAppliedTimeout = Remaining;
  }
}

void TVarrowTlsTransport::PumpOutgoing() {
  while (Client->PendingOutgoing() > 0) {
    const int32_t N = Client->TakeOutgoing(FOutBuffer, 0, static_cast<int64_t>(FOutBuffer.size()));
    // Without this check, a client that reports pending bytes but hands none over would keep the
    // loop spinning forever.
    if (N <= 0) throw EVarrowException("TLS: outgoing pump stalled", 0);
    ClampTimeout();
    Inner->Write(FOutBuffer.data(), static_cast<uint64_t>(N));
  }
}

void TVarrowTlsTransport::RaiseTlsFailure() {
  const std::string& Message = Client->FailureMessage();
  // Code 0 keeps an unrelated errno text out of the message.
  throw EVarrowException("TLS: " + (Message.empty() ? std::string("the TLS session failed") : Message), 0);
}

// Feeds Count bytes of FReadBuffer to the client and sends what it answers; a failure sends
// the client's alert as far as it can and raises the client's reason.
void TVarrowTlsTransport::ProcessReceived(uint64_t Count) {
  const auto Result = Client->ProcessInput(FReadBuffer, 0, static_cast<int64_t>(Count));
  if (Result == TVarrowTlsProcessResult::tprFailed) {
    // An error while sending the alert must not replace the client's own reason, which is raised
    // below.
    try {
      PumpOutgoing();
    } catch (...) {
    }
    RaiseTlsFailure();
  }
  PumpOutgoing();
}

void TVarrowTlsTransport::PumpHandshake() {
  using enum TVarrowTlsClientState;
  // Checked first so that each call after a failure raises the reason again instead of going on
  // with a dead session.
  if (Client->State() == tcsFailed) RaiseTlsFailure();
  if (Client->HandshakeComplete()) return;
  if (Client->State() == tcsIdle) Client->StartHandshake();
  while (!Client->HandshakeComplete()) {
    // Must come before the read: the server answers only once it has the client's message, so
    // reading first would leave both sides waiting. The client's last messages go out through
    // ProcessReceived before the loop ends.
    PumpOutgoing();
    const auto State = Client->State();
    if (State == tcsFailed) RaiseTlsFailure();
    if (State == tcsClosing || State == tcsClosed) throw EVarrowException(PEER_CLOSED_IN_HANDSHAKE, 0);
    ClampTimeout();
    const uint64_t N = Inner->Read(FReadBuffer.data(), FReadBuffer.size());
    if (N == 0) throw EVarrowException(PEER_CLOSED_IN_HANDSHAKE, 0);
    ProcessReceived(N);
  }
}

void TVarrowTlsTransport::Handshake() {
  Wrapped([&] {
    ArmDeadline();
    PumpHandshake();
  });
}

uint64_t TVarrowTlsTransport::Read(void* Buffer, uint64_t Count) {
  // A zero count returns without starting the handshake.
  if (Count == 0) return 0;
  return Wrapped([&] { return ReadPlain(Buffer, Count); });
}

uint64_t TVarrowTlsTransport::ReadPlain(void* Buffer, uint64_t Count) {
  ArmDeadline();
  PumpHandshake();
  for (;;) {
    // Data already decrypted is handed out first, so it is neither held up by a blocking read nor
    // lost once the peer has closed.
    if (Client->PendingAppData() > 0) {
      // One call returns at most one buffer: a Count of 100000 asks for 65536, and the caller
      // reads again for the rest.
      const int64_t Want = static_cast<int64_t>(std::min<uint64_t>(Count, FPlainBuffer.size()));
      const int32_t Got = Client->ReadAppData(FPlainBuffer, 0, Want);
      if (Got > 0) {
        std::memcpy(Buffer, FPlainBuffer.data(), static_cast<std::size_t>(Got));
        // Wiped at once so that decrypted data does not linger in the reused buffer.
        SecureWipe(FPlainBuffer.data(), static_cast<std::size_t>(Got));
        return static_cast<uint64_t>(Got);
      }
    }
    if (Client->PeerClosed()) return 0;
    ClampTimeout();
    const uint64_t N = Inner->Read(FReadBuffer.data(), FReadBuffer.size());
    if (N == 0) return 0;
    // The bytes may hold only part of a record or no application data, hence another round.
    ProcessReceived(N);
  }
}

void TVarrowTlsTransport::Write(const void* Buffer, uint64_t Count) {
  if (Count == 0) return;
  Wrapped([&] { WritePlain(Buffer, Count); });
}

void TVarrowTlsTransport::WritePlain(const void* Buffer, uint64_t Count) {
  ArmDeadline();
  PumpHandshake();
  const auto* Bytes = static_cast<const uint8_t*>(Buffer);
  uint64_t Done = 0;
  while (Done < Count) {
    // A Count of 150000 goes out as chunks of 65536, 65536 and 18928 bytes.
    const std::size_t K = static_cast<std::size_t>(std::min<uint64_t>(FPlainBuffer.size(), Count - Done));
    std::memcpy(FPlainBuffer.data(), Bytes + Done, K);
    int32_t Accepted = -1;
    try {
      Accepted = Client->Write(FPlainBuffer, 0, static_cast<int64_t>(K));
    } catch (...) {
      // The plaintext copy is wiped on the failure path as well as after a normal write.
      SecureWipe(FPlainBuffer.data(), K);
      throw;
    }
    SecureWipe(FPlainBuffer.data(), K);
    if (Accepted != static_cast<int32_t>(K)) throw EVarrowException("TLS: plaintext write stalled", 0);
    // Sending after each chunk keeps encrypted output from piling up in Client. If a later chunk
    // fails, the earlier ones have already gone out.
    PumpOutgoing();
    Done += K;
  }
}

void TVarrowTlsTransport::Close() {
  // A repeated Close sends no second close_notify, and Inner is closed even when sending fails.
  if (Client && !Client->CloseSent()) {
    try {
      Client->SendClose();
      PumpOutgoing();
    } catch (...) {
    }
  }
  if (Inner) Inner->Close();
}

bool TVarrowTlsTransport::Active() {
  if (!Client) return false;
  // Decrypted data still waiting counts as active even after Inner has closed. Otherwise the
  // session must be established, so a new transport is inactive until its handshake is done.
  if (Client->PendingAppData() > 0) return true;
  return Inner && Inner->Active() && Client->State() == TVarrowTlsClientState::tcsEstablished && !Client->CloseSent();
}

void TVarrowTlsTransport::SetTimeout(int32_t Milliseconds) {
  if (Milliseconds < 0) throw std::out_of_range("timeout");
  FTimeout = Milliseconds;
  // Makes the next ClampTimeout set Inner's time-out again. The new limit counts from the next
  // ArmDeadline; a deadline already armed stays as it is.
  FAppliedTimeout = -1;
}

bool TVarrowTlsTransport::Secure() { return Client && Client->State() == TVarrowTlsClientState::tcsEstablished; }

int32_t TVarrowTlsTransport::PeerCertificateCount() { return Client ? Client->PeerCertificateCount() : 0; }

TVarrowBytes TVarrowTlsTransport::PeerCertificate(int32_t Index) {
  // The base version raises std::out_of_range for any index.
  if (!Client) return TVarrowStreamTransport::PeerCertificate(Index);
  const TBytes Der = Client->PeerCertificate(Index);
  return TVarrowBytes(Der.begin(), Der.end());
}

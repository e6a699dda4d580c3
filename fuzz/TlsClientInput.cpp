// Arbitrary bytes as what a server sends to our TLS client after its ClientHello, fed in two
// pieces (the first byte says where to cut). Plaintext records reach the ServerHello, the
// HelloRetryRequest and the whole TLS 1.0-1.2 server flight. ProcessInput must never raise for
// received data: every failure has to end as a failed client with an alert queued.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "varrow/tls/Varrow.Tls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const std::span<const uint8_t> Input(Data + 1, Size - 1);
  const size_t Cut = Input.empty() ? 0 : Data[0] % (Input.size() + 1);
  TVarrowTlsClient Client("www.example.test");
  Client.StartHandshake();
  uint8_t Sink[4096];
  while (Client.TakeOutgoing(Sink, 0, sizeof Sink) > 0) {
  }
  try {
    Client.ProcessInput(Input.first(Cut));
    Client.ProcessInput(Input.subspan(Cut));
  } catch (...) {
    abort();
  }
  if (Client.State() == TVarrowTlsClientState::tcsFailed && Client.FailureMessage().empty()) abort();
  while (Client.TakeOutgoing(Sink, 0, sizeof Sink) > 0) {
  }
  return 0;
}

// Feeds arbitrary bytes to the HTTP response parser in pieces whose sizes the input chooses,
// as the clients do (unconsumed bytes offered again with the next piece), then ends the
// input. Checks the parser's own promises: consumed never exceeds what was offered, body
// pieces lie inside the offered bytes, and the body total never passes the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "varrow/protocols/Varrow.Http.Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const uint8_t Flags = Data[0];
  const size_t Step = 1 + Data[1];
  Data += 2;
  Size -= 2;

  TVarrowHttpResponseParser P;
  P.Reset((Flags & 1) ? "HEAD" : "GET");
  if (Flags & 2) P.MaxBodySize = 4096;
  if (Flags & 4) P.MaxHeaderCount = 4;

  std::string Pending;
  size_t Offset = 0;
  int64_t BodyTotal = 0;
  for (;;) {
    if (Offset < Size) {
      const size_t N = Step < Size - Offset ? Step : Size - Offset;
      Pending.append(reinterpret_cast<const char*>(Data + Offset), N);
      Offset += N;
    }
    TVarrowHttpParseEvent E;
    do {
      uint64_t Consumed = 0;
      const auto* Start = reinterpret_cast<const uint8_t*>(Pending.data());
      E = P.Parse(Start, Pending.size(), Consumed);
      if (Consumed > Pending.size()) abort();
      if (E == TVarrowHttpParseEvent::hpeBody) {
        if (P.Chunk < Start || P.Chunk + P.ChunkLength > Start + Pending.size()) abort();
        BodyTotal += static_cast<int64_t>(P.ChunkLength);
      }
      Pending.erase(0, Consumed);
      if (E == TVarrowHttpParseEvent::hpeComplete || E == TVarrowHttpParseEvent::hpeError) break;
    } while (E != TVarrowHttpParseEvent::hpeNone);
    if (E == TVarrowHttpParseEvent::hpeComplete || E == TVarrowHttpParseEvent::hpeError) break;
    if (Offset >= Size) {
      P.Finish();
      break;
    }
  }
  if (P.MaxBodySize > 0 && BodyTotal > P.MaxBodySize) abort();
  if (P.Headers.Count() > P.MaxHeaderCount) abort();
  return 0;
}

// Arbitrary bytes as a server's certificate chain. The first byte says how many certificates
// (1 to 4) the rest is cut into; the chain is verified for a fixed name against anchors made of
// the same pieces, so a chain that parses also exercises path building and signature checks.
// Any failure must be an EVarrowTlsError; anything else, or a crash, is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "varrow/tls/Varrow.Tls.Types.h"
#include "varrow/tls/Varrow.Tls.Verify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const size_t Count = 1 + Data[0] % 4;
  const size_t Piece = (Size - 1) / Count;
  if (Piece == 0) return 0;
  std::vector<TBytes> Chain;
  std::vector<std::vector<uint8_t>> AnchorDer;
  for (size_t I = 0; I < Count; ++I) {
    const uint8_t* First = Data + 1 + I * Piece;
    Chain.emplace_back(First, First + Piece);
    AnchorDer.emplace_back(First, First + Piece);
  }
  const TVarrowTlsTrustAnchors Anchors(AnchorDer);
  try {
    VarrowTlsVerifyServerCertificates(Chain, "www.example.test", Anchors, 1700000000);
  } catch (const EVarrowTlsError&) {
  } catch (...) {
    abort();
  }
  return 0;
}

// A by-hand check that the NIST-curve routines holding a secret neither branch nor index memory
// on it. The private key and every nonce are marked undefined for valgrind's memcheck, which then
// reports each conditional jump, and each address, that depends on them. Results are marked
// defined again before they are looked at, since they are public.
//
// Build it in an optimised build without sanitizers (CMake adds the target when the Debian
// package valgrind is installed), then run it under memcheck:
//   bash tools/build.sh release && cmake --build build/release --target nistec_ct_check
//   valgrind -q --track-origins=yes build/release/nistec_ct_check
// Each operation prints the number of reports it caused; read the reports' locations. Expected:
// none inside the scalar multiplications, the table scans, the field arithmetic or the
// inversions, only the branches that decide on a verdict or on a value that is public or thrown
// away: the private key's range check (one branch on the combined verdict), the test of the
// result for the point at infinity, and in signing the nonce's range check before the nonce is
// used, the zero tests of r and s, and the DER encoding of r and s (it skips their leading zero
// bytes). That is 2 reports for a public key or a shared secret and about 10 for a signature
// (the count follows the nonce: a rejected draw or leading zero bytes in r or s add some).
#include <valgrind/memcheck.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "varrow/crypto/Varrow.Crypto.NistEc.h"
#include "varrow/crypto/Varrow.Crypto.Rng.h"

namespace {

// The system's entropy, marked secret.
int SecretEntropy(void* Buffer, size_t Length) {
  const int Result = getentropy(Buffer, Length);
  VALGRIND_MAKE_MEM_UNDEFINED(Buffer, Length);
  return Result;
}

template <typename TFunction>
void Report(const char* Name, TFunction&& F) {
  const unsigned Before = VALGRIND_COUNT_ERRORS;
  F();
  std::printf("%-28s %u reports\n", Name, VALGRIND_COUNT_ERRORS - Before);
}

}  // namespace

int main() {
  struct TCurve {
    TVarrowCryptoNistCurve Curve;
    const char* Name;
  } Curves[] = {{TVarrowCryptoNistCurve::ncP256, "P-256"},
                {TVarrowCryptoNistCurve::ncP384, "P-384"},
                {TVarrowCryptoNistCurve::ncP521, "P-521"}};
  for (const TCurve& C : Curves) {
    const size_t Size = static_cast<size_t>(VarrowCryptoNistSize(C.Curve));
    // Below n on every curve: the top byte is small.
    std::vector<uint8_t> Key(Size, 0x5A), PeerKey(Size, 0x3C), Digest(32, 0x11);
    Key[0] = PeerKey[0] = 0x01;
    // The peer's public key is public; ours is derived under the check.
    const TBytes Peer = VarrowCryptoNistPublicKey(C.Curve, PeerKey);
    VALGRIND_MAKE_MEM_UNDEFINED(Key.data(), Key.size());
    std::printf("%s\n", C.Name);
    Report("  public key", [&] {
      TBytes Public = VarrowCryptoNistPublicKey(C.Curve, Key);
      VALGRIND_MAKE_MEM_DEFINED(Public.data(), Public.size());
    });
    Report("  shared secret", [&] {
      TBytes Secret = VarrowCryptoNistSharedSecret(C.Curve, Key, Peer);
      VALGRIND_MAKE_MEM_DEFINED(Secret.data(), Secret.size());
    });
    VarrowCryptoSetEntropyFunction(&SecretEntropy);
    Report("  ECDSA signature", [&] {
      TBytes Signature = VarrowCryptoNistEcdsaSign(C.Curve, Digest, Key);
      VALGRIND_MAKE_MEM_DEFINED(Signature.data(), Signature.size());
    });
    VarrowCryptoSetEntropyFunction(nullptr);
  }
  return 0;
}

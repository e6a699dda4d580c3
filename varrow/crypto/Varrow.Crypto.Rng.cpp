/*
 * Fills memory with random bytes by calling a replaceable entropy function in small pieces. Both
 * Random overloads end in VarrowCryptoFillRandom, which throws on the first piece that fails. The
 * function pointer is atomic and shared by the whole process, so a replacement affects every fill
 * that starts after it.
 */
#include "varrow/crypto/Varrow.Crypto.Rng.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "varrow/crypto/Varrow.Crypto.Support.h"

namespace {

int SystemEntropy(void* Buffer, size_t Length) { return getentropy(Buffer, Length); }

std::atomic<TVarrowCryptoEntropyFunction>& EntropyFunction() {
  static std::atomic<TVarrowCryptoEntropyFunction> Function{&SystemEntropy};
  return Function;
}

constexpr int64_t MaxEntropyRequest = 256;

}  // namespace

TVarrowCryptoEntropyFunction VarrowCryptoSetEntropyFunction(TVarrowCryptoEntropyFunction Function) {
  return EntropyFunction().exchange(Function != nullptr ? Function : &SystemEntropy);
}

void VarrowCryptoFillRandom(void* Buffer, int64_t Count) {
  if (Count < 0) throw EVarrowCryptoError("Random byte count must not be negative");
  if (Count == 0) return;
  if (Buffer == nullptr) throw EVarrowCryptoError("Random buffer must not be nil");
  // Loaded once, so a fill that has begun keeps its source even if another thread swaps the
  // function.
  const TVarrowCryptoEntropyFunction Entropy = EntropyFunction().load();
  auto* P = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    // A request for 600 bytes goes out as pieces of 256, 256 and 88.
    const int64_t Piece = std::min(MaxEntropyRequest, Count);
    if (Entropy(P, static_cast<size_t>(Piece)) != 0) {
      // errno is saved first because building the message may change it.
      const int Error = errno;
      throw EVarrowCryptoError(std::string("System entropy request failed: ") + strerror(Error));
    }
    P += Piece;
    Count -= Piece;
  }
}

void TVarrowCryptoSystemRandom::Random(std::span<uint8_t> Bytes, int64_t Offset, int64_t Count) {
  const auto Size = static_cast<int64_t>(Bytes.size());
  // Size - Offset cannot overflow once Offset is known to lie in 0 .. Size, whereas Offset + Count
  // could.
  if (Offset < 0 || Count < 0 || Offset > Size || Size - Offset < Count)
    throw EVarrowCryptoError("Random buffer range is out of bounds");
  if (Count == 0) return;
  VarrowCryptoFillRandom(Bytes.data() + Offset, Count);
}

void TVarrowCryptoSystemRandom::Random(void* Buffer, int32_t Count) {
  VarrowCryptoFillRandom(Buffer, Count);
}

IVarrowCryptoRandom& GRandom() {
  static TVarrowCryptoSystemRandom Instance;
  return Instance;
}

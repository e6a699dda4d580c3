// The only source of randomness of the networking library: every byte comes from the
// operating system's getentropy, at most 256 bytes a call. There is no generator of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Fills Count bytes at Buffer. Count 0 returns at once (Buffer may be null); a negative
// count, a null buffer or a failed request raise EVarrowCryptoError.
void VarrowCryptoFillRandom(void* Buffer, int64_t Count);

class IVarrowCryptoRandom {
 public:
  virtual ~IVarrowCryptoRandom() = default;
  // Fills Count bytes of Bytes from Offset; the range must lie inside the array.
  virtual void Random(std::span<uint8_t> Bytes, int64_t Offset, int64_t Count) = 0;
  virtual void Random(void* Buffer, int32_t Count) = 0;
};

class TVarrowCryptoSystemRandom : public IVarrowCryptoRandom {
 public:
  void Random(std::span<uint8_t> Bytes, int64_t Offset, int64_t Count) override;
  void Random(void* Buffer, int32_t Count) override;
};

// The process-wide generator, created on first use (it has no state).
IVarrowCryptoRandom& GRandom();

// Test seam: replaces the entropy call (same contract as getentropy: 0 on success, -1 with
// errno on failure) and returns the previous one; nullptr restores getentropy.
using TVarrowCryptoEntropyFunction = int (*)(void* Buffer, size_t Length);
TVarrowCryptoEntropyFunction VarrowCryptoSetEntropyFunction(TVarrowCryptoEntropyFunction Function);

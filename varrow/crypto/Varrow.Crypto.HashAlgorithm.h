// THashAlgorithm: the base of every digest and of HMAC. It owns the last finished digest
// (HashValue, wiped whenever it is replaced) and the message framing: TransformBlock
// absorbs, TransformFinalBlock finishes (without starting a new message), ComputeHash is
// one whole message and leaves the object ready for the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "varrow/crypto/Varrow.Crypto.CryptoTransform.h"
#include "varrow/crypto/Varrow.Crypto.Types.h"

class THashAlgorithm : public IHashTransform {
 public:
  virtual ~THashAlgorithm();
  THashAlgorithm(const THashAlgorithm&) = delete;
  THashAlgorithm& operator=(const THashAlgorithm&) = delete;

  // Absorbs the bytes; State becomes 1.
  void TransformBlock(std::span<const uint8_t> Data);
  // The same, then copies the input to the output unless they are the same place.
  void TransformBlock(std::span<const uint8_t> Input, std::span<uint8_t> Output);
  // Absorbs the bytes (also none), finishes and stores the digest in HashValue; State
  // becomes 0. A further message on the object needs Initialize first.
  void TransformFinalBlock(std::span<const uint8_t> Data);
  // One whole message; returns a copy of the digest and re-initialises the object.
  TBytes ComputeHash(std::span<const uint8_t> Data) override;
  // Wipes and frees HashValue.
  void ClearHashBlock();

  // Back to the initial state, ready for a new message.
  virtual void Initialize() = 0;
  // Digest length in bytes.
  virtual int GetHashSize() const { return 0; }
  int HashSize() const override { return GetHashSize(); }

  const TBytes& HashValue() const { return FHashValue; }
  int32_t State() const { return FState; }

 protected:
  THashAlgorithm() = default;
  virtual void HashCore(const uint8_t* Data, size_t Count) = 0;
  virtual TBytes HashFinal() = 0;

 private:
  void StoreDigest(TBytes Digest);

  TBytes FHashValue;
  int32_t FState = 0;
};

// A hash class reference: makes a fresh, initialised instance (the virtual constructor).
using THashAlgorithmClass = std::unique_ptr<THashAlgorithm> (*)();

template <typename T>
std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() {
  return std::make_unique<T>();
}

// THMAC: HMAC (RFC 2104) over any hash class. The key is kept only as the two pads (and
// a copy in KeyValue), all wiped when the object goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "varrow/crypto/Varrow.Crypto.HashAlgorithm.h"

class TKeyedHashAlgorithm : public THashAlgorithm {
 public:
  const TBytes& KeyValue() const { return FKeyValue; }

 protected:
  TBytes FKeyValue;
};

class THMAC : public TKeyedHashAlgorithm {
 public:
  // A missing hash class raises EVarrowCryptoError (seInvalidInputArgs). A key longer
  // than the hash's block is replaced by its digest.
  THMAC(THashAlgorithmClass HashClass, std::span<const uint8_t> Key);
  ~THMAC() override;

  void Initialize() override;
  int GetHashSize() const override { return FHash->GetHashSize(); }
  int BlockSize() const { return FBlockSize; }

 protected:
  void HashCore(const uint8_t* Data, size_t Count) override;
  TBytes HashFinal() override;

 private:
  std::unique_ptr<THashAlgorithm> FHash;
  TBytes FInnerPad, FOuterPad;
  int FBlockSize = 64;
  bool FInnerPadFed = false;
};

// The two transform interfaces of the cryptography: IHashTransform (what every hash and
// HMAC offers) and ICryptoTransform (the symmetric ciphers' message operations). The
// system owns the objects directly; nothing in it calls through these interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "varrow/crypto/Varrow.Crypto.Types.h"

class IHashTransform {
 public:
  virtual ~IHashTransform() = default;
  virtual TBytes ComputeHash(std::span<const uint8_t> Data) = 0;
  virtual int HashSize() const = 0;
};

enum class TCipherMode : uint8_t { cmECB = 0, cmCBC = 1, cmCTR = 2, cmGCM = 3 };

class ICryptoTransform {
 public:
  virtual ~ICryptoTransform() = default;
  virtual void SetIV(const uint8_t* Buffer, size_t Length) = 0;
  virtual void IncBlockCounter() = 0;
  virtual TBytes ComputeAEAD(std::span<const uint8_t> Data) = 0;
  virtual void SetAAD(std::span<const uint8_t> Data) = 0;
  virtual void SetReceivedTag(std::span<const uint8_t> Tag) = 0;
  virtual TCipherMode GetMode() const = 0;
  virtual void SetMode(TCipherMode Mode) = 0;
  virtual TBytes GetAEADTag() const = 0;
  virtual int GetOutputBlockSize() const = 0;
};

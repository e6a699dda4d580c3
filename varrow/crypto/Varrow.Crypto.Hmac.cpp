/*
 * Computes H(outer pad, H(inner pad, message)), using one hash object for both passes; the pads
 * are built once from the key and serve every later message.
 */
#include "varrow/crypto/Varrow.Crypto.Hmac.h"

#include "varrow/crypto/Varrow.Crypto.Support.h"

THMAC::THMAC(THashAlgorithmClass HashClass, std::span<const uint8_t> Key) {
  if (HashClass == nullptr) throw EVarrowCryptoError(TVarrowCryptoErrorCode::seInvalidInputArgs);
  FHash = HashClass();
  // A digest over 32 bytes implies 128-byte blocks: SHA-384 (48) gives 128, SHA-256 (32) gives 64.
  // A 100-byte key is therefore hashed first under SHA-256 but only zero-padded under SHA-512.
  FBlockSize = FHash->GetHashSize() > 32 ? 128 : 64;
  FKeyValue.assign(Key.begin(), Key.end());
  TBytes Material = Key.size() > static_cast<size_t>(FBlockSize) ? FHash->ComputeHash(Key)
                                                                   : TBytes(Key.begin(), Key.end());
  Material.resize(static_cast<size_t>(FBlockSize), 0);
  FInnerPad.resize(Material.size());
  FOuterPad.resize(Material.size());
  for (size_t I = 0; I < Material.size(); ++I) {
    FInnerPad[I] = Material[I] ^ 0x36;
    FOuterPad[I] = Material[I] ^ 0x5C;
  }
  Initialize();
}

THMAC::~THMAC() {
  if (FHash) FHash->Initialize();
}

void THMAC::Initialize() {
  FHash->Initialize();
  FInnerPadFed = false;
}

void THMAC::HashCore(const uint8_t* Data, size_t Count) {
  if (!FInnerPadFed) {
    FHash->TransformBlock(FInnerPad);
    FInnerPadFed = true;
  }
  if (Data != nullptr && Count > 0) FHash->TransformBlock(std::span<const uint8_t>(Data, Count));
}

TBytes THMAC::HashFinal() {
  FHash->TransformFinalBlock({});
  const TBytes Inner = FHash->HashValue();
  FHash->Initialize();
  FHash->TransformBlock(FOuterPad);
  FHash->TransformFinalBlock(Inner);
  // FHash is left finished, not reset, so another message needs Initialize first; ComputeHash
  // calls it itself.
  FInnerPadFed = false;
  return FHash->HashValue();
}

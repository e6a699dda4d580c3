/*
 * Drives the hooks a digest supplies: HashCore absorbs bytes, HashFinal yields the digest, and
 * StoreDigest keeps it as the last result.
 */
#include "varrow/crypto/Varrow.Crypto.HashAlgorithm.h"

#include <algorithm>
#include <cstring>

THashAlgorithm::~THashAlgorithm() { ClearHashBlock(); }

void THashAlgorithm::TransformBlock(std::span<const uint8_t> Data) {
  FState = 1;
  HashCore(Data.data(), Data.size());
}

void THashAlgorithm::TransformBlock(std::span<const uint8_t> Input, std::span<uint8_t> Output) {
  TransformBlock(Input);
  // The input is hashed before this copy, so an overlapping output cannot change what was
  // absorbed; a shorter output gets only the leading bytes.
  if (Output.data() != Input.data() && !Input.empty())
    std::memmove(Output.data(), Input.data(), std::min(Input.size(), Output.size()));
}

void THashAlgorithm::StoreDigest(TBytes Digest) {
  ClearHashBlock();
  FHashValue = std::move(Digest);
}

void THashAlgorithm::TransformFinalBlock(std::span<const uint8_t> Data) {
  // Called even for empty data, since THMAC feeds its inner pad from HashCore.
  HashCore(Data.data(), Data.size());
  StoreDigest(HashFinal());
  FState = 0;
}

TBytes THashAlgorithm::ComputeHash(std::span<const uint8_t> Data) {
  HashCore(Data.data(), Data.size());
  StoreDigest(HashFinal());
  Initialize();
  return FHashValue;
}

void THashAlgorithm::ClearHashBlock() {
  // TBytes wipes its storage when freed.
  TBytes().swap(FHashValue);
}

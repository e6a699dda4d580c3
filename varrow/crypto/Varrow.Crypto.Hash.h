// The message digests: MD5 (RFC 1321), SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512
// (FIPS 180-4). Whole blocks are compressed straight from the caller's memory; runs of
// blocks go to the processor's SHA routine in one call when the backend offers one
// (chosen at every Initialize), and to the portable compression otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varrow/crypto/Varrow.Crypto.Backend.h"
#include "varrow/crypto/Varrow.Crypto.HashAlgorithm.h"

// The 64-byte-block family: a block buffer, up to eight 32-bit state words, a byte count.
class THash_MDBase : public THashAlgorithm {
 public:
  ~THash_MDBase() override;

 protected:
  void HashCore(const uint8_t* Data, size_t Count) override;
  TBytes HashFinal() override;
  // Compresses one block.
  virtual void Transform(const uint8_t* Block) = 0;
  // Compresses Count consecutive blocks.
  virtual void TransformBlocks(const uint8_t* Blocks, size_t Count);
  // Padding, the length field and the last compression.
  virtual void Done();
  // SHA: big-endian length field and digest words; MD5: little-endian.
  virtual bool BigEndian() const { return true; }
  void ResetState(const uint32_t* Initial, int Words);

  uint8_t FBuffer[64] = {};
  uint32_t FDigest[8] = {};
  uint64_t FCount = 0;
};

class THash_MD5 : public THash_MDBase {
 public:
  THash_MD5() { Initialize(); }
  static std::unique_ptr<THashAlgorithm> Create() { return CreateHashAlgorithm<THash_MD5>(); }
  void Initialize() override;
  int GetHashSize() const override { return 16; }

 protected:
  void Transform(const uint8_t* Block) override;
  void TransformBlocks(const uint8_t* Blocks, size_t Count) override;
  bool BigEndian() const override { return false; }
};

// The SHA classes of 64-byte blocks share the processor-routine hand-off.
class THash_SHA : public THash_MDBase {
 protected:
  void Transform(const uint8_t* Block) override;
  void TransformBlocks(const uint8_t* Blocks, size_t Count) override;
  virtual void Compress(const uint8_t* Blocks, size_t Count) = 0;
  TVarrowCryptoHashFunction FHashFunction = nullptr;
};

class THash_SHA1 : public THash_SHA {
 public:
  THash_SHA1() { Initialize(); }
  static std::unique_ptr<THashAlgorithm> Create() { return CreateHashAlgorithm<THash_SHA1>(); }
  void Initialize() override;
  int GetHashSize() const override { return 20; }

 protected:
  void Compress(const uint8_t* Blocks, size_t Count) override;
};

class THash_SHA2_256 : public THash_SHA {
 public:
  THash_SHA2_256() { Initialize(); }
  static std::unique_ptr<THashAlgorithm> Create() { return CreateHashAlgorithm<THash_SHA2_256>(); }
  void Initialize() override;
  int GetHashSize() const override { return 32; }

 protected:
  void Compress(const uint8_t* Blocks, size_t Count) override;
};

class THash_SHA2_224 : public THash_SHA2_256 {
 public:
  THash_SHA2_224() { Initialize(); }
  static std::unique_ptr<THashAlgorithm> Create() { return CreateHashAlgorithm<THash_SHA2_224>(); }
  void Initialize() override;
  int GetHashSize() const override { return 28; }
};

// The 128-byte-block family.
class THash_SHA2_512 : public THashAlgorithm {
 public:
  THash_SHA2_512() { Initialize(); }
  ~THash_SHA2_512() override;
  static std::unique_ptr<THashAlgorithm> Create() { return CreateHashAlgorithm<THash_SHA2_512>(); }
  void Initialize() override;
  int GetHashSize() const override { return 64; }

 protected:
  void HashCore(const uint8_t* Data, size_t Count) override;
  TBytes HashFinal() override;
  void ResetState(const uint64_t* Initial);
  void TransformBlocks(const uint8_t* Blocks, size_t Count);

  uint8_t FBuffer[128] = {};
  uint64_t FDigest[8] = {};
  uint64_t FCount = 0;
  TVarrowCryptoHashFunction FHashFunction = nullptr;
};

class THash_SHA2_384 : public THash_SHA2_512 {
 public:
  THash_SHA2_384() { Initialize(); }
  static std::unique_ptr<THashAlgorithm> Create() { return CreateHashAlgorithm<THash_SHA2_384>(); }
  void Initialize() override;
  int GetHashSize() const override { return 48; }
};

// The portable compressions, also used by the tests to compare the native routines with.
void Md5CompressPortable(uint32_t* State, const uint8_t* Blocks, size_t Count);
void Sha1CompressPortable(uint32_t* State, const uint8_t* Blocks, size_t Count);
void Sha256CompressPortable(uint32_t* State, const uint8_t* Blocks, size_t Count);
void Sha512CompressPortable(uint64_t* State, const uint8_t* Blocks, size_t Count);

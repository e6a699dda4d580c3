// The concrete ciphers: AES (FIPS 197) with GCM (NIST SP 800-38D), DES (FIPS 46-3),
// triple DES (NIST SP 800-67, keying options 1 and 2) and ChaCha20-Poly1305 (RFC 8439).
// Each declares its sizes to TSymmetricAlgorithm and plugs its MAC into the authenticated
// mode. Native routines are taken from Varrow.Crypto.Backend when a key is set; the
// portable code is always complete and constant-time (no secret-dependent table index or
// branch in AES, GHASH, ChaCha20 and Poly1305).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "varrow/crypto/Varrow.Crypto.Backend.h"
#include "varrow/crypto/Varrow.Crypto.SymmetricAlgorithm.h"

struct TPoly64;

class TCipher_Rijndael : public TSymmetricAlgorithm {
 public:
  static std::unique_ptr<TCipher_Rijndael> Create();
  ~TCipher_Rijndael() override;
  const char* ClassName() const override { return "TCipher_Rijndael"; }
  int Rounds() const { return FRounds; }
  // In cmGCM exactly 12 bytes (the counter block becomes IV || 00000001); in the other
  // modes 1 to 16 bytes over the start of the IV.
  void SetIV(const uint8_t* Buffer, size_t Length) override;
  using TSymmetricAlgorithm::SetIV;
  // inc32 of the last four bytes in cmGCM, the whole-block increment otherwise.
  void IncBlockCounter() override;

 protected:
  TCipher_Rijndael() = default;
  void GetContext(int& BufSize, int& UserSize, TKeySizes& KeySizes) override;
  void Init(std::span<const uint8_t> Key, const uint8_t* IV) override;
  void Encode(uint8_t* Block) override;
  void Decode(uint8_t* Block) override;
  void InitAEAD() override;
  void PrepareAAD() override;
  void CalcAAD(const uint8_t* Data, size_t Length) override;
  void EmitAAD(uint64_t TotalLength) override;
  size_t CtrBulkBlockCount(size_t Blocks) override;
  void CtrTransformBulk(uint8_t* Data, size_t Blocks, bool IncrementFirst) override;

 private:
  void MultiplyH(uint8_t* X);
  void WipeAead();

  int FRounds = 0;
  TBytes FDecryptionKeys;  // equivalent-inverse-cipher order, only with a native decryptor
  TBytes FAccumulator;     // GHASH accumulator, allocated by the first InitAEAD
  TBytes FH;               // the GHASH key
  TBytes FHPowers;         // H^1..H^8 for the multi-block GHASH
  TVarrowCryptoAesBlockFunction FEncryptBlock = nullptr;
  TVarrowCryptoAesBlockFunction FDecryptBlock = nullptr;
  TVarrowCryptoGhashFunction FGhash = nullptr;
  TVarrowCryptoAesCtrFunction FCtr = nullptr;
  TVarrowCryptoGhashBlocksFunction FGhashBlocks = nullptr;
};

class TCipher_1DES : public TSymmetricAlgorithm {
 public:
  static std::unique_ptr<TCipher_1DES> Create();
  const char* ClassName() const override { return "TCipher_1DES"; }

 protected:
  TCipher_1DES() = default;
  void GetContext(int& BufSize, int& UserSize, TKeySizes& KeySizes) override;
  void Init(std::span<const uint8_t> Key, const uint8_t* IV) override;
  void Encode(uint8_t* Block) override;
  void Decode(uint8_t* Block) override;
};

class TCipher_3DES : public TSymmetricAlgorithm {
 public:
  static std::unique_ptr<TCipher_3DES> Create();
  const char* ClassName() const override { return "TCipher_3DES"; }

 protected:
  TCipher_3DES() = default;
  void GetContext(int& BufSize, int& UserSize, TKeySizes& KeySizes) override;
  void Init(std::span<const uint8_t> Key, const uint8_t* IV) override;
  void Encode(uint8_t* Block) override;
  void Decode(uint8_t* Block) override;
};

class TCipher_Chacha20Poly1305 : public TSymmetricAlgorithm {
 public:
  static std::unique_ptr<TCipher_Chacha20Poly1305> Create();
  ~TCipher_Chacha20Poly1305() override;
  const char* ClassName() const override { return "TCipher_Chacha20Poly1305"; }
  // Exactly 12 bytes: the nonce in words 13 to 15, the block counter 0.
  void SetIV(const uint8_t* Buffer, size_t Length) override;
  using TSymmetricAlgorithm::SetIV;
  // Word 12 plus one, wrapping in 32 bits.
  void IncBlockCounter() override;
  uint32_t BlockCounter() const;

 protected:
  TCipher_Chacha20Poly1305() = default;
  void GetContext(int& BufSize, int& UserSize, TKeySizes& KeySizes) override;
  void Init(std::span<const uint8_t> Key, const uint8_t* IV) override;
  bool SupportsAEAD() const override { return true; }
  // Block: a copy of the state on entry, the keystream block on return.
  void Encode(uint8_t* Block) override;
  void Decode(uint8_t* Block) override { Encode(Block); }
  void PrepareAAD() override;
  void CalcAAD(const uint8_t* Data, size_t Length) override;
  void EmitAAD(uint64_t TotalLength) override;
  size_t CtrBulkBlockCount(size_t Blocks) override;
  void CtrTransformBulk(uint8_t* Data, size_t Blocks, bool IncrementFirst) override;
  // The whole message in one pass: the Poly1305 key block comes out of the same vector call
  // as the first data blocks.
  void ProcessGcm(uint8_t* Data, size_t Length, bool Encrypting) override;

 private:
  void SetBlockCounter(uint32_t Value);
  void WipePoly();
  // XORs the keystream from State's counter over Length bytes (any length) and advances the
  // counter past the blocks used: the widest lanes over whole groups, then each narrower
  // width, then the last few blocks (a partial one included) from one short-stream call.
  void XorKeystream(uint8_t* Data, size_t Length, uint32_t* State) const;
  // Keystream blocks State[12] .. State[12] + Blocks - 1 (at most 4) into Out.
  void StreamBlocks(uint8_t* Out, const uint32_t* State, size_t Blocks) const;
  // From one group of the lead routine's lanes on (1 KiB with sixteen lanes, 512 bytes with
  // eight): the key block comes out of the first group's call. Where the MAC can ride along
  // the rounds (eight lanes), the later groups carry it: encryption's MAC of each group
  // written before, decryption's of each group's own ciphertext. False (nothing changed)
  // when the lead routine declines.
  bool CryptWithLead(uint8_t* Data, size_t Length, bool Encrypting);
  // Otherwise: the key block from a short-stream call, shared with the data when it is short.
  void CryptWithKeyBlock(uint8_t* Data, size_t Length, bool Encrypting);
  // Up to three data blocks: the key block and the data's keystream from one short-stream
  // call, the MAC and the tag computed in radix 2^64 on the stack, without the limb record.
  static constexpr size_t ShortMessage = 192;
  void CryptShort(uint8_t* Data, size_t Length, bool Encrypting);
  // Takes r and s from the 32-byte one-time key and absorbs the AAD (the limb record, for
  // the MAC hooks of the base class).
  void StartPoly(const uint8_t* OneTimeKey);
  // The same for one message in radix 2^64 on the caller's stack.
  void StartMessageMac(TPoly64& Poly, const uint8_t* OneTimeKey);
  // Absorbs Data padded to whole blocks: the vector routine over long runs, the rest scalar.
  void MacMessage(TPoly64& Poly, const uint8_t* Data, size_t Length);

  TVarrowCryptoPoly1305State FPoly{};
  uint32_t FPolyS[4] = {};
  alignas(32) uint32_t FPolyTable[VarrowCryptoPoly1305TableWords] = {};
  // The power table is built on the first input long enough for the vector routine: short
  // messages never pay for it.
  bool FPolyTableReady = false;
  TVarrowCryptoChachaBlockFunction FBlock = nullptr;
  // The bulk routines of 16, 8 and 4 lanes, null where the processor lacks them.
  TVarrowCryptoChachaBulkFunction FBulkOf[3] = {};
  TVarrowCryptoChachaStreamFunction FStream = nullptr;
  TVarrowCryptoChachaLeadFunction FLead = nullptr;
  int FLeadLanes = 0;
  TVarrowCryptoChachaMacFunction FMac = nullptr;
  int FMacLanes = 0;
  TVarrowCryptoPoly64BlocksFunction FPoly64Blocks = nullptr;
  TVarrowCryptoPoly1305Backend FPolyBackend = 0;
};

// The ChaCha20 block function of RFC 8439 in portable code: Out = 20 rounds of State plus State.
void ChachaBlockPortable(uint32_t* Out, const uint32_t* State);

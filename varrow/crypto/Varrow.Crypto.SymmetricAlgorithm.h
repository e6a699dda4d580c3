// TSymmetricAlgorithm: the base of every block and stream cipher. It owns the key-size
// rules, the IV, chaining and scratch blocks, the modes (ECB, CBC, counter mode and the
// authenticated mode cmGCM, in which ChaCha20-Poly1305 runs too) and the hooks through
// which an authenticated cipher feeds its MAC; the concrete ciphers supply the block
// function, the key schedule and the MAC hooks. All modes work in place; every buffer that
// held key or keystream material is wiped when replaced or released.
//
// Lifecycle: Create (mode cmCBC, no key) -> SetMode -> SetKey (IV zeros; MAC key in cmGCM)
// -> per message SetIV (and SetAAD, SetReceivedTag) -> EncodeBuffer / DecodeBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "varrow/crypto/Varrow.Crypto.CryptoTransform.h"
#include "varrow/crypto/Varrow.Crypto.Types.h"

// Allowed key lengths in bits: MinSize + k * SkipSize up to MaxSize (only MinSize when
// SkipSize is 0).
class TKeySizes {
 public:
  int MinSize = 0;
  int MaxSize = 0;
  int SkipSize = 0;
  bool Valid(int Bits) const;
  // "128, 192, 256"
  std::string List() const;
};

class TSymmetricAlgorithm : public ICryptoTransform {
 public:
  ~TSymmetricAlgorithm() override;
  TSymmetricAlgorithm(const TSymmetricAlgorithm&) = delete;
  TSymmetricAlgorithm& operator=(const TSymmetricAlgorithm&) = delete;

  // Builds the key schedule; the IV is all zeros afterwards until SetIV.
  void SetKey(std::span<const uint8_t> Key);
  void SetIV(const uint8_t* Buffer, size_t Length) override;
  void SetIV(std::span<const uint8_t> Bytes, size_t Offset, size_t Length);
  // The IV property: an empty array does nothing.
  void SetIVBytes(std::span<const uint8_t> Bytes);
  TCipherMode GetMode() const override { return FMode; }
  void SetMode(TCipherMode Mode) override;
  void SetAAD(std::span<const uint8_t> Data) override;
  void SetReceivedTag(std::span<const uint8_t> Tag) override;
  // The 16 tag bytes of the last authenticated message (cmGCM only).
  TBytes GetAEADTag() const override;
  // The same bytes copied into Out, with nothing allocated: for callers that seal message
  // after message.
  void CopyAEADTag(std::span<uint8_t, 16> Out) const;
  // Copy Length bytes from Source to Destination (when they differ), then transform them
  // in place. A failed authenticated decryption raises EVarrowCryptoAuthenticationError
  // and wipes the destination.
  void EncodeBuffer(const uint8_t* Source, size_t Length, uint8_t* Destination);
  void DecodeBuffer(const uint8_t* Source, size_t Length, uint8_t* Destination);
  // The tag over AAD and the given ciphertext, without decrypting.
  TBytes ComputeAEAD(std::span<const uint8_t> Data) override;
  void IncBlockCounter() override;
  int GetOutputBlockSize() const override { return FBufSize; }
  bool ValidKeySize(int Bits) const { return FKeySizes.Valid(Bits); }
  // BufSize random bytes as the IV / KeySize random bytes as the key.
  virtual void GenerateIV();
  virtual void GenerateKey();

  int BufSize() const { return FBufSize; }
  int KeySize() const { return FKeySize; }
  bool Initialized() const { return FInitialized; }
  std::span<const uint8_t> Vector() const { return FVector; }
  virtual const char* ClassName() const = 0;

 protected:
  TSymmetricAlgorithm() = default;
  // The second half of construction: asks the cipher for its sizes and allocates.
  void AfterConstruction();

  virtual void InitAEAD() {}
  virtual void PrepareAAD() {}
  virtual void CalcAAD(const uint8_t* /*Data*/, size_t /*Length*/) {}
  virtual void EmitAAD(uint64_t /*TotalLength*/) {}
  virtual void Done();
  virtual void GetContext(int& BufSize, int& UserSize, TKeySizes& KeySizes) = 0;
  virtual bool SupportsAEAD() const { return FBufSize == 16; }
  // One block in place.
  virtual void Encode(uint8_t* Block) = 0;
  virtual void Decode(uint8_t* Block) = 0;
  // How many of Blocks whole blocks a native multi-block keystream routine should take.
  virtual size_t CtrBulkBlockCount(size_t /*Blocks*/) { return 0; }
  virtual void CtrTransformBulk(uint8_t* /*Data*/, size_t /*Blocks*/, bool /*IncrementFirst*/) {}
  // Key schedule framed by InitBegin and InitEnd; IV null means "no IV".
  virtual void Init(std::span<const uint8_t> Key, const uint8_t* IV) = 0;

  void InitBegin(size_t KeyLength);
  void InitEnd(const uint8_t* IV);
  // Forgets the key: every block and the schedule wiped, AAD and received tag freed.
  void Protect();
  void CheckInitialized() const;
  void InternalEncodeBuffer(uint8_t* Data, size_t Length);
  void InternalDecodeBuffer(uint8_t* Data, size_t Length);
  // One authenticated message in place: counter-mode keystream, and the MAC over the
  // ciphertext (taken after encrypting, before decrypting) through the AAD hooks. Leaves the
  // computed tag in FTag. A cipher may replace it with a single pass of its own.
  virtual void ProcessGcm(uint8_t* Data, size_t Length, bool Encrypting);

  int FBufSize = 0;
  int FWordsPerBlock = 0;
  int FUserSize = 0;
  int FKeySize = 0;
  TKeySizes FKeySizes;
  TBytes FVector, FFeedback, FBuffer, FUser;
  TBytes FTag;
  TBytes FAAD, FReceivedTag;
  TCipherMode FMode = TCipherMode::cmCBC;
  bool FInitialized = false;

 private:
  void RequireWholeBlocks(size_t Length) const;
  void ProcessCtr(uint8_t* Data, size_t Length);
};

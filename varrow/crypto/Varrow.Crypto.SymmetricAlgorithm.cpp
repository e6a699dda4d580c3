/*
 * Runs the cipher modes over a block function that derived classes supply, and keeps the state
 * that links one call to the next. A key passes through SetKey to the cipher's Init, which
 * InitBegin and InitEnd frame; only then does CheckInitialized let data through. EncodeBuffer and
 * DecodeBuffer move the data to its destination and transform it there, branching on FMode. CBC
 * carries its chain in FFeedback, while the counter modes advance FVector itself, so a message
 * that must start afresh needs SetIV first.
 */
#include "varrow/crypto/Varrow.Crypto.SymmetricAlgorithm.h"

#include <algorithm>
#include <cstring>

#include "varrow/crypto/Varrow.Crypto.DecUtil.h"
#include "varrow/crypto/Varrow.Crypto.Rng.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

namespace {

// Overwrites the contents but keeps the size, so the fixed-size blocks stay usable for the next
// key.
void Zero(TBytes& Bytes) {
  if (!Bytes.empty()) SecureWipe(Bytes.data(), Bytes.size());
}

// Swapping with an empty array gives the storage up, which clear() would not do.
void Release(TBytes& Bytes) { TBytes().swap(Bytes); }

}  // namespace

// With sizes 128 to 256 in steps of 64, 192 passes (64 % 64 = 0) and 200 fails (72 % 64 = 8). The
// test for a zero step must come before the remainder, which would otherwise divide by zero.
bool TKeySizes::Valid(int Bits) const {
  if (Bits < MinSize || Bits > MaxSize) return false;
  if (SkipSize == 0) return Bits == MinSize;
  return (Bits - MinSize) % SkipSize == 0;
}

std::string TKeySizes::List() const {
  std::string Out = std::to_string(MinSize);
  if (SkipSize > 0)
    for (int Bits = MinSize + SkipSize; Bits <= MaxSize; Bits += SkipSize) Out += ", " + std::to_string(Bits);
  return Out;
}

// GetContext is pure virtual here, so this cannot run from the base constructor; it has to be
// called once the derived object exists. FKeySize starts at the longest key, for example 256 / 8 =
// 32 bytes, which is what GenerateKey makes if no key was set before.
void TSymmetricAlgorithm::AfterConstruction() {
  GetContext(FBufSize, FUserSize, FKeySizes);
  FKeySize = FKeySizes.MaxSize / 8;
  FWordsPerBlock = FBufSize / 4;
  FVector.assign(static_cast<size_t>(FBufSize), 0);
  FFeedback.assign(static_cast<size_t>(FBufSize), 0);
  FBuffer.assign(static_cast<size_t>(FBufSize), 0);
  FUser.assign(static_cast<size_t>(FUserSize), 0);
  FTag.assign(16, 0);
  FMode = TCipherMode::cmCBC;
}

TSymmetricAlgorithm::~TSymmetricAlgorithm() { Protect(); }

void TSymmetricAlgorithm::Protect() {
  FInitialized = false;
  Zero(FVector);
  Zero(FFeedback);
  Zero(FBuffer);
  Zero(FUser);
  Zero(FTag);
  Release(FAAD);
  Release(FReceivedTag);
}

void TSymmetricAlgorithm::InitBegin(size_t KeyLength) {
  FInitialized = false;
  Protect();
  // The length is capped before it is multiplied and narrowed: 2^20 · 8 = 2^23 still fits an int,
  // so a huge length cannot wrap round to a valid key size.
  if (!ValidKeySize(static_cast<int>(std::min<size_t>(KeyLength, 1 << 20) * 8)))
    throw EVarrowCryptoError::CreateFmt("Invalid key size for %s: expected %s bits",
                                        {ClassName(), FKeySizes.List()},
                                        TVarrowCryptoErrorCode::seInvalidInputArgs);
}

void TSymmetricAlgorithm::InitEnd(const uint8_t* IV) {
  // Without an IV the vector becomes the encryption of its present contents, which are zeros after
  // InitBegin. The key schedule must therefore be complete before InitEnd is called.
  if (IV == nullptr) {
    // SetKey passes FVector itself as the IV, and memcpy must not be given overlapping ranges.
    Encode(FVector.data());
  } else if (IV != FVector.data()) {
    std::memcpy(FVector.data(), IV, FVector.size());
  }
  FFeedback = FVector;
  FInitialized = true;
  // Comes last, so that the hook finds the key schedule, the vector and the initialized flag in
  // place.
  if (FMode == TCipherMode::cmGCM) InitAEAD();
}

void TSymmetricAlgorithm::SetKey(std::span<const uint8_t> Key) {
  FKeySize = static_cast<int>(Key.size());
  try {
    // The pointer refers to the vector that InitBegin wipes through Protect, so the IV the cipher
    // sees afterwards is all zeros, whatever SetIV stored before.
    Init(Key, FVector.data());
  } catch (...) {
    // A failed key schedule leaves no key behind.
    Protect();
    throw;
  }
}

void TSymmetricAlgorithm::SetIV(const uint8_t* Buffer, size_t Length) {
  if (Length == 0 || Length > static_cast<size_t>(FBufSize) || Buffer == nullptr)
    throw EVarrowCryptoError("The initialization vector is invalid");
  std::memcpy(FVector.data(), Buffer, Length);
  // CBC chains from FFeedback, not from FVector, so a new IV has to reach both.
  FFeedback = FVector;
}

void TSymmetricAlgorithm::SetIV(std::span<const uint8_t> Bytes, size_t Offset, size_t Length) {
  // Offset is checked first; otherwise the unsigned subtraction could wrap and let a bad range
  // through.
  if (Offset > Bytes.size() || Length > Bytes.size() - Offset)
    throw EVarrowCryptoError("The initialization vector is invalid");
  SetIV(Bytes.data() + Offset, Length);
}

void TSymmetricAlgorithm::SetIVBytes(std::span<const uint8_t> Bytes) {
  if (!Bytes.empty()) SetIV(Bytes.data(), Bytes.size());
}

void TSymmetricAlgorithm::SetMode(TCipherMode Mode) {
  if (Mode == FMode) return;
  if (Mode == TCipherMode::cmGCM && !SupportsAEAD())
    throw EVarrowCryptoError("GCM requires a 128-bit block cipher");
  FMode = Mode;
  // InitEnd calls InitAEAD only when the mode is already cmGCM, so a switch made after the key was
  // set has to catch up here.
  if (Mode == TCipherMode::cmGCM && FInitialized) InitAEAD();
}

void TSymmetricAlgorithm::SetAAD(std::span<const uint8_t> Data) {
  // A record layer sets associated data of the same few bytes for every message: reuse the
  // storage when it is large enough, wiping what the previous message left in it.
  if (Data.size() > FAAD.capacity()) {
    Release(FAAD);
  } else if (!FAAD.empty()) {
    SecureWipe(FAAD.data(), FAAD.size());
  }
  FAAD.assign(Data.begin(), Data.end());
}

void TSymmetricAlgorithm::SetReceivedTag(std::span<const uint8_t> Tag) {
  Release(FReceivedTag);
  FReceivedTag.assign(Tag.begin(), Tag.end());
}

TBytes TSymmetricAlgorithm::GetAEADTag() const {
  if (FMode != TCipherMode::cmGCM) throw EVarrowCryptoError("This operation requires GCM mode");
  return FTag;
}

void TSymmetricAlgorithm::CopyAEADTag(std::span<uint8_t, 16> Out) const {
  if (FMode != TCipherMode::cmGCM) throw EVarrowCryptoError("This operation requires GCM mode");
  std::memcpy(Out.data(), FTag.data(), Out.size());
}

// Keeps the last chaining block in FBuffer and rewinds the chain to the vector.
void TSymmetricAlgorithm::Done() {
  FBuffer = FFeedback;
  FFeedback = FVector;
}

void TSymmetricAlgorithm::GenerateIV() {
  TBytes IV(static_cast<size_t>(FBufSize));
  VarrowCryptoFillRandom(IV.data(), static_cast<int64_t>(IV.size()));
  SetIV(IV.data(), IV.size());
}

void TSymmetricAlgorithm::GenerateKey() {
  TBytes Key(static_cast<size_t>(FKeySize));
  VarrowCryptoFillRandom(Key.data(), static_cast<int64_t>(Key.size()));
  SetKey(Key);
}

// Adds one to the vector as a big-endian number: a last byte of FF becomes 00 and carries into the
// byte before it. The loop stops at the first byte that does not wrap; a vector of all FF bytes
// wraps to zeros.
void TSymmetricAlgorithm::IncBlockCounter() {
  for (size_t I = FVector.size(); I-- > 0;)
    if (++FVector[I] != 0) break;
}

void TSymmetricAlgorithm::CheckInitialized() const {
  if (!FInitialized)
    throw EVarrowCryptoError::CreateFmt("%s is not initialized; set its key first", {ClassName()});
}

void TSymmetricAlgorithm::EncodeBuffer(const uint8_t* Source, size_t Length, uint8_t* Destination) {
  // memmove, because the two ranges may overlap without being equal.
  if (Length > 0 && Source != Destination) std::memmove(Destination, Source, Length);
  InternalEncodeBuffer(Destination, Length);
}

void TSymmetricAlgorithm::DecodeBuffer(const uint8_t* Source, size_t Length, uint8_t* Destination) {
  if (Length > 0 && Source != Destination) std::memmove(Destination, Source, Length);
  try {
    InternalDecodeBuffer(Destination, Length);
  } catch (const EVarrowCryptoAuthenticationError&) {
    // The buffer holds unauthenticated plaintext: nobody may use it.
    if (Length > 0) SecureWipe(Destination, Length);
    throw;
  }
}

void TSymmetricAlgorithm::RequireWholeBlocks(size_t Length) const {
  if (Length % static_cast<size_t>(FBufSize) != 0)
    throw EVarrowCryptoError::CreateFmt("%s needs whole blocks of %d bytes in ECB and CBC modes",
                                        {ClassName(), std::to_string(FBufSize)});
}

// Encrypting and decrypting are the same operation here. With 16-byte blocks and no bulk part, 40
// bytes take three counter values, the last one for 8 bytes. The rest of that keystream block is
// dropped, so the next call starts on a fresh counter value.
void TSymmetricAlgorithm::ProcessCtr(uint8_t* Data, size_t Length) {
  const size_t B = static_cast<size_t>(FBufSize);
  const size_t Bulk = CtrBulkBlockCount(Length / B);
  // The bulk routine has to leave FVector advanced by Bulk blocks, because the loop below carries
  // on from it. The false argument matches this loop, which uses the counter first and increments
  // it afterwards.
  if (Bulk > 0) CtrTransformBulk(Data, Bulk, false);
  for (size_t Pos = Bulk * B; Pos < Length; Pos += B) {
    FBuffer = FVector;
    Encode(FBuffer.data());
    XorBuffers(Data + Pos, 0, FBuffer.data(), std::min(B, Length - Pos));
    IncBlockCounter();
  }
  Zero(FBuffer);
}

void TSymmetricAlgorithm::ProcessGcm(uint8_t* Data, size_t Length, bool Encrypting) {
  const size_t B = static_cast<size_t>(FBufSize);
  PrepareAAD();
  const size_t Bulk = CtrBulkBlockCount(Length / B);
  if (Bulk > 0) {
    // The MAC covers the ciphertext and the transform works in place, so decryption must
    // authenticate before the data is overwritten, and encryption after.
    if (!Encrypting) CalcAAD(Data, Bulk * B);
    CtrTransformBulk(Data, Bulk, true);
    if (Encrypting) CalcAAD(Data, Bulk * B);
  }
  for (size_t Pos = Bulk * B; Pos < Length; Pos += B) {
    const size_t N = std::min(B, Length - Pos);
    if (!Encrypting) CalcAAD(Data + Pos, N);
    // Incremented before use, unlike in ProcessCtr: the counter value that stands in FVector when
    // the loop starts is not spent on data.
    IncBlockCounter();
    FBuffer = FVector;
    Encode(FBuffer.data());
    XorBuffers(Data + Pos, 0, FBuffer.data(), N);
    if (Encrypting) CalcAAD(Data + Pos, N);
  }
  Zero(FBuffer);
  // Only the data length is passed on; the associated data's length has to come from the cipher's
  // own state.
  EmitAAD(Length);
}

void TSymmetricAlgorithm::InternalEncodeBuffer(uint8_t* Data, size_t Length) {
  CheckInitialized();
  const size_t B = static_cast<size_t>(FBufSize);
  switch (FMode) {
    case TCipherMode::cmECB:
      RequireWholeBlocks(Length);
      for (size_t Pos = 0; Pos < Length; Pos += B) Encode(Data + Pos);
      break;
    case TCipherMode::cmCBC: {
      RequireWholeBlocks(Length);
      // F points at the previous ciphertext block, first the stored one and then the one just
      // written in Data, so no block is copied inside the loop. The last one is saved below, which
      // lets the next call continue the chain.
      const uint8_t* F = FFeedback.data();
      for (size_t Pos = 0; Pos < Length; Pos += B) {
        XorBuffers(Data + Pos, 0, F, B);
        Encode(Data + Pos);
        F = Data + Pos;
      }
      if (Length > 0) std::memcpy(FFeedback.data(), F, B);
      break;
    }
    case TCipherMode::cmCTR:
      ProcessCtr(Data, Length);
      break;
    case TCipherMode::cmGCM:
      ProcessGcm(Data, Length, true);
      break;
  }
}

void TSymmetricAlgorithm::InternalDecodeBuffer(uint8_t* Data, size_t Length) {
  CheckInitialized();
  const size_t B = static_cast<size_t>(FBufSize);
  switch (FMode) {
    case TCipherMode::cmECB:
      RequireWholeBlocks(Length);
      for (size_t Pos = 0; Pos < Length; Pos += B) Decode(Data + Pos);
      break;
    case TCipherMode::cmCBC: {
      RequireWholeBlocks(Length);
      // FFeedback holds the previous ciphertext, FBuffer the current one saved aside.
      for (size_t Pos = 0; Pos < Length; Pos += B) {
        // Decode overwrites the ciphertext, which is still needed to unchain the block after it.
        std::memcpy(FBuffer.data(), Data + Pos, B);
        Decode(Data + Pos);
        XorBuffers(Data + Pos, 0, FFeedback.data(), B);
        FFeedback.swap(FBuffer);
      }
      Zero(FBuffer);
      break;
    }
    case TCipherMode::cmCTR:
      ProcessCtr(Data, Length);
      break;
    case TCipherMode::cmGCM: {
      ProcessGcm(Data, Length, false);
      // The size test comes first, so a missing or short tag counts as a failure and the
      // comparison reads no further than 16 bytes. The data is already decrypted at this point;
      // DecodeBuffer catches this exception to wipe it.
      if (FReceivedTag.size() != 16 || TimingSafeMemCompare(FTag.data(), FReceivedTag.data(), 16) != 0)
        throw EVarrowCryptoAuthenticationError("Ciphertext authentication failed");
      break;
    }
  }
}

TBytes TSymmetricAlgorithm::ComputeAEAD(std::span<const uint8_t> Data) {
  CheckInitialized();
  PrepareAAD();
  IncBlockCounter();
  const size_t B = static_cast<size_t>(FBufSize);
  // The MAC hook gets the data in block-sized pieces, the last one possibly shorter: 40 bytes go
  // in as 16, 16 and 8.
  for (size_t Pos = 0; Pos < Data.size(); Pos += B) CalcAAD(Data.data() + Pos, std::min(B, Data.size() - Pos));
  EmitAAD(Data.size());
  return FTag;
}

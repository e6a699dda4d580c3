/*
 * Gives callers hashing, HMAC, HKDF, ciphers, random bytes, ASN.1 reading and public-key
 * operations through one set of classes and functions, and hands the primitive work to the
 * specialised units. Calls check sizes and select an algorithm here, then pass data on; RSA
 * padding and HKDF expansion are carried out in this file itself. A hash or HMAC object keeps its
 * state between Update calls, and Final returns it ready for the next message. A cipher object
 * keeps its key, while each call supplies its IV or nonce. Misuse raises EVarrowCryptoError,
 * whereas a signature or tag that does not match gives false.
 */
#include "varrow/crypto/Varrow.Crypto.h"

#include <string.h>

#include <algorithm>

#include "base/Base.SecureBytes.h"
#include "varrow/crypto/Varrow.Crypto.Asn1.h"
#include "varrow/crypto/Varrow.Crypto.BigInteger.h"
#include "varrow/crypto/Varrow.Crypto.Cipher.h"
#include "varrow/crypto/Varrow.Crypto.Ec25519.h"
#include "varrow/crypto/Varrow.Crypto.Hash.h"
#include "varrow/crypto/Varrow.Crypto.Hmac.h"
#include "varrow/crypto/Varrow.Crypto.NistEc.h"
#include "varrow/crypto/Varrow.Crypto.Rng.h"
#include "varrow/crypto/Varrow.Crypto.SecretModPow.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

namespace {

// Exclusive upper bound: the largest accepted buffer is 2^31 - 1 bytes, which is also the largest
// int32_t. Both size checks in this file use it.
constexpr int64_t MaxBufferSize = int64_t{1} << 31;

// Returns a factory and not an object, because TVarrowCryptoHash calls it once while THMAC
// receives the factory itself. An enum value outside the listed cases falls out of the switch and
// reaches the throw.
THashAlgorithmClass HashClass(TVarrowCryptoHashKind Kind) {
  switch (Kind) {
    case TVarrowCryptoHashKind::hkMd5: return &THash_MD5::Create;
    case TVarrowCryptoHashKind::hkSha1: return &THash_SHA1::Create;
    case TVarrowCryptoHashKind::hkSha224: return &THash_SHA2_224::Create;
    case TVarrowCryptoHashKind::hkSha256: return &THash_SHA2_256::Create;
    case TVarrowCryptoHashKind::hkSha384: return &THash_SHA2_384::Create;
    case TVarrowCryptoHashKind::hkSha512: return &THash_SHA2_512::Create;
  }
  throw EVarrowCryptoError("Unsupported hash algorithm");
}

// What begins the error text, so the caller learns which of several inputs was too long. Exactly
// 2^31 - 1 bytes still pass.
void CheckCipherDataSize(std::span<const uint8_t> Bytes, const char* What) {
  if (Bytes.size() > static_cast<size_t>(MaxBufferSize - 1))
    throw EVarrowCryptoError::CreateFmt("%s size exceeds the supported limit", {What});
}

// The constructor of TVarrowCryptoAsn1Document calls this before it creates a reader, so an
// unknown format is reported as unsupported and not as a malformed document.
TVarrowCryptoASN1Description DescriptionOf(TVarrowCryptoAsn1Format Format) {
  switch (Format) {
    case TVarrowCryptoAsn1Format::afCertificate: return TVarrowCryptoASN1Description::asn1_CERTIFICATE_DESC;
    case TVarrowCryptoAsn1Format::afEcdsaSignature: return TVarrowCryptoASN1Description::asn1_EC_SIGN_DESC;
    case TVarrowCryptoAsn1Format::afRsaPublicKey: return TVarrowCryptoASN1Description::asn1_RSA_PUBLIC_KEY_PKCS1_DESC;
    case TVarrowCryptoAsn1Format::afRsaPrivateKey: return TVarrowCryptoASN1Description::asn1_RSA_PRIVATE_KEY_PKCS1_DESC;
    case TVarrowCryptoAsn1Format::afRsaPssParameters: return TVarrowCryptoASN1Description::asn1_RSASSA_PSS_PARAMS_DESC;
  }
  throw EVarrowCryptoError("Unsupported ASN.1 format");
}

// The shared Update forms of the hash and HMAC objects.
void UpdateRange(THashAlgorithm& Hash, std::span<const uint8_t> Bytes, int64_t Offset, int64_t Count) {
  VarrowCryptoCheckRange(Bytes.size(), Offset, Count);
  // The range was checked just above, so the casts cannot turn a negative number into a huge one.
  // A count of zero feeds nothing, even when Offset equals the size.
  if (Count > 0) Hash.TransformBlock(Bytes.subspan(static_cast<size_t>(Offset), static_cast<size_t>(Count)));
}

void UpdatePointer(THashAlgorithm& Hash, const void* Pointer, int64_t Length) {
  // Must come before the span is built: it rules out a negative length, which the cast to size_t
  // would make enormous, and a null pointer with a length above zero.
  VarrowCryptoCheckPointer(Pointer, Length);
  if (Length > 0) Hash.TransformBlock(std::span<const uint8_t>(static_cast<const uint8_t*>(Pointer), static_cast<size_t>(Length)));
}

// Finishes the message, copies the digest and starts a new message on the same object.
TBytes FinishMessage(THashAlgorithm& Hash) {
  Hash.TransformFinalBlock({});
  // Takes the copy while the digest is still there; the two calls that follow clear the hash state
  // and prepare the next message.
  TBytes Digest = Hash.HashValue();
  Hash.ClearHashBlock();
  Hash.Initialize();
  return Digest;
}

}  // namespace

// Offset may equal Size as long as Count is zero. With Size 10 and Offset 4, a Count of 6 passes
// because 10 - 4 is not less than 6, while 7 throws.
void VarrowCryptoCheckRange(size_t Size, int64_t Offset, int64_t Count) {
  // Clamped so that a size above INT64_MAX cannot become negative in the signed comparisons below.
  const auto Length = static_cast<int64_t>(std::min<size_t>(Size, INT64_MAX));
  // The remaining length is compared with Count instead of adding Offset and Count, since that sum
  // could overflow int64_t. The earlier tests have already put Offset between 0 and Length, so the
  // subtraction cannot overflow either.
  if (Offset < 0 || Count < 0 || Offset > Length || Length - Offset < Count)
    throw EVarrowCryptoError("Buffer range is out of bounds");
}

// A null pointer is accepted only together with size 0, which lets callers pass an empty buffer
// without inventing an address for it.
void VarrowCryptoCheckPointer(const void* Pointer, int64_t Size) {
  if (Size < 0) throw EVarrowCryptoError("Buffer size must not be negative");
  if (Size > 0 && Pointer == nullptr) throw EVarrowCryptoError("Buffer must not be nil");
  if (Size >= MaxBufferSize) throw EVarrowCryptoError("Buffer size exceeds the supported limit");
}

// ---- Hash and HMAC ------------------------------------------------------------------------

TVarrowCryptoHash::TVarrowCryptoHash(TVarrowCryptoHashKind Kind) : FKind(Kind), FHash(HashClass(Kind)()) {}
TVarrowCryptoHash::~TVarrowCryptoHash() = default;
int TVarrowCryptoHash::DigestSize() const { return FHash->GetHashSize(); }
void TVarrowCryptoHash::Update(std::span<const uint8_t> Bytes) { FHash->TransformBlock(Bytes); }
void TVarrowCryptoHash::Update(std::span<const uint8_t> Bytes, int64_t Offset, int64_t Count) {
  UpdateRange(*FHash, Bytes, Offset, Count);
}
void TVarrowCryptoHash::Update(const void* Pointer, int64_t Length) { UpdatePointer(*FHash, Pointer, Length); }
TBytes TVarrowCryptoHash::Final() { return FinishMessage(*FHash); }

TVarrowCryptoHmac::TVarrowCryptoHmac(TVarrowCryptoHashKind Kind, std::span<const uint8_t> Key)
    : FKind(Kind), FHmac(std::make_unique<THMAC>(HashClass(Kind), Key)) {}
TVarrowCryptoHmac::~TVarrowCryptoHmac() = default;
int TVarrowCryptoHmac::DigestSize() const { return FHmac->GetHashSize(); }
// Drops the message in progress and starts another under the same key. VarrowCryptoHkdfExpand
// depends on the key surviving this call, because it computes all its blocks with one object.
void TVarrowCryptoHmac::Reset() { FHmac->Initialize(); }
void TVarrowCryptoHmac::Update(std::span<const uint8_t> Bytes) { FHmac->TransformBlock(Bytes); }
void TVarrowCryptoHmac::Update(std::span<const uint8_t> Bytes, int64_t Offset, int64_t Count) {
  UpdateRange(*FHmac, Bytes, Offset, Count);
}
void TVarrowCryptoHmac::Update(const void* Pointer, int64_t Length) { UpdatePointer(*FHmac, Pointer, Length); }
TBytes TVarrowCryptoHmac::Final() { return FinishMessage(*FHmac); }

// ---- Cipher -------------------------------------------------------------------------------

TVarrowCryptoCipher::TVarrowCryptoCipher(TVarrowCryptoCipherAlgorithm Algorithm, TVarrowCryptoCipherMode Mode,
                                         std::span<const uint8_t> Key)
    : FAlgorithm(Algorithm), FMode(Mode) {
  using A = TVarrowCryptoCipherAlgorithm;
  using M = TVarrowCryptoCipherMode;
  // Mode later indexes BaseModes, so a value beyond the last mode has to be stopped here. The
  // combination checks follow before a cipher is created, and they leave ChaCha20-Poly1305 with
  // AEAD mode alone.
  if (Mode > M::vcmAead) throw EVarrowCryptoError("Unsupported cipher mode");
  if (Algorithm == A::caChaCha20Poly1305 && Mode != M::vcmAead)
    throw EVarrowCryptoError("ChaCha20-Poly1305 requires AEAD mode");
  if (Mode == M::vcmAead && Algorithm != A::caAes && Algorithm != A::caChaCha20Poly1305)
    throw EVarrowCryptoError("AEAD mode is not supported by this cipher");
  // TransformCfb works with fixed 16-byte blocks, which is the AES block size; a cipher with
  // 8-byte blocks such as DES would not fit its buffers.
  if (Mode == M::vcmCfb128 && Algorithm != A::caAes) throw EVarrowCryptoError("CFB128 mode requires AES");
  switch (Algorithm) {
    case A::caAes: FCipher = TCipher_Rijndael::Create(); break;
    case A::caDes: FCipher = TCipher_1DES::Create(); break;
    case A::caTripleDes: FCipher = TCipher_3DES::Create(); break;
    case A::caChaCha20Poly1305: FCipher = TCipher_Chacha20Poly1305::Create(); break;
    default: throw EVarrowCryptoError("Unsupported cipher algorithm");
  }
  // Indexed by the numeric value of the mode, so the entries must stay in the order of the enum.
  // CFB128 takes ECB as its base mode because TransformCfb does the chaining itself and needs only
  // single block encryptions. The last entry serves AEAD mode for both AES and ChaCha20-Poly1305.
  static constexpr TCipherMode BaseModes[] = {TCipherMode::cmECB, TCipherMode::cmCBC, TCipherMode::cmCTR,
                                              TCipherMode::cmECB, TCipherMode::cmGCM};
  FCipher->SetMode(BaseModes[static_cast<size_t>(Mode)]);
  FCipher->SetKey(Key);
}

TVarrowCryptoCipher::~TVarrowCryptoCipher() = default;

int TVarrowCryptoCipher::BlockSize() const { return FCipher->BufSize(); }

// Expected lengths: none for ECB, 12 bytes for AEAD mode, otherwise one cipher block, for example
// 16 bytes with AES and 8 with DES. Callers run it before they hand the IV to the cipher or copy
// from it.
void TVarrowCryptoCipher::CheckIV(std::span<const uint8_t> IV) const {
  if (FMode == TVarrowCryptoCipherMode::vcmEcb) {
    // A supplied IV is refused instead of ignored, so a caller who believes that it has an effect
    // in ECB finds out.
    if (!IV.empty()) throw EVarrowCryptoError("ECB mode does not use an IV");
    return;
  }
  const size_t Expected = FMode == TVarrowCryptoCipherMode::vcmAead ? 12 : static_cast<size_t>(BlockSize());
  if (IV.size() != Expected)
    throw EVarrowCryptoError::CreateFmt("Invalid IV or nonce size: expected %d bytes, received %d",
                                        {std::to_string(Expected), std::to_string(IV.size())});
}

TBytes TVarrowCryptoCipher::Encrypt(std::span<const uint8_t> Data, std::span<const uint8_t> IV) {
  return Transform(Data, IV, true);
}

TBytes TVarrowCryptoCipher::Decrypt(std::span<const uint8_t> Data, std::span<const uint8_t> IV) {
  return Transform(Data, IV, false);
}

// Shared path of Encrypt and Decrypt. The checks run before the test for empty data, so a wrong IV
// length throws even when there is nothing to process. The caller's input is left unchanged
// because the work is done on a copy.
TBytes TVarrowCryptoCipher::Transform(std::span<const uint8_t> Data, std::span<const uint8_t> IV, bool Encrypting) {
  // Encrypt and Decrypt have no parameter for a tag or associated data, so in AEAD mode the result
  // could not be authenticated.
  if (FMode == TVarrowCryptoCipherMode::vcmAead) throw EVarrowCryptoError("Call Seal or Open when using AEAD mode");
  CheckCipherDataSize(Data, "Cipher input");
  if (FMode == TVarrowCryptoCipherMode::vcmCfb128) return TransformCfb(Data, IV, Encrypting);
  CheckIV(IV);
  // No padding is added or removed here, so ECB and CBC need whole blocks. With AES, 20 bytes
  // throw in these modes, whereas the other non-AEAD modes accept them.
  if ((FMode == TVarrowCryptoCipherMode::vcmEcb || FMode == TVarrowCryptoCipherMode::vcmCbc) &&
      Data.size() % static_cast<size_t>(BlockSize()) != 0)
    throw EVarrowCryptoError("Input length must be a multiple of the block size");
  // Set on every call, so each message starts from the IV its caller gave and not from where the
  // previous message ended.
  if (FMode != TVarrowCryptoCipherMode::vcmEcb) FCipher->SetIV(IV.data(), IV.size());
  // The copy is then transformed in place, with the same buffer as source and destination. TBytes
  // wipes its storage on release, which covers the case where the cipher throws halfway.
  TBytes Out(Data.begin(), Data.end());
  if (Out.empty()) return Out;
  if (Encrypting)
    FCipher->EncodeBuffer(Out.data(), Out.size(), Out.data());
  else
    FCipher->DecodeBuffer(Out.data(), Out.size(), Out.data());
  return Out;
}

// Full-block cipher feedback: each keystream block is the encryption of the previous
// ciphertext block (the IV first).
TBytes TVarrowCryptoCipher::TransformCfb(std::span<const uint8_t> Data, std::span<const uint8_t> IV, bool Encrypting) {
  CheckIV(IV);
  TBytes Out(Data.size());
  uint8_t Register[16], Keystream[16];
  // CheckIV has confirmed 16 bytes, since this mode exists only with AES; without that check the
  // copy could read past the IV.
  std::memcpy(Register, IV.data(), 16);
  // A destructor does the wiping so that the feedback register and the keystream are overwritten
  // on a normal return and also when EncodeBuffer throws.
  struct TWipe {
    uint8_t* A;
    uint8_t* B;
    ~TWipe() {
      SecureWipe(A, 16);
      SecureWipe(B, 16);
    }
  } Wipe{Register, Keystream};
  // The last round may be short: 20 bytes are handled as pieces of 16 and 4, and the unused 12
  // keystream bytes are dropped. The output therefore has the length of the input, and no padding
  // is needed.
  for (size_t At = 0; At < Data.size(); At += 16) {
    const size_t Piece = std::min<size_t>(16, Data.size() - At);
    // Decryption uses the encoding direction too, because both directions XOR the data with the
    // same keystream.
    FCipher->EncodeBuffer(Register, 16, Keystream);
    for (size_t I = 0; I < Piece; ++I) Out[At + I] = Data[At + I] ^ Keystream[I];
    // The feedback is always ciphertext: the output when encrypting, the input when decrypting.
    // Feeding back plaintext would make the two directions disagree from the second block on. A
    // short piece replaces only part of the register, which does not matter because it is the last
    // one.
    std::memcpy(Register, Encrypting ? Out.data() + At : Data.data() + At, Piece);
  }
  return Out;
}

void TVarrowCryptoCipher::RequireAead() const {
  if (FMode != TVarrowCryptoCipherMode::vcmAead) throw EVarrowCryptoError("Cipher is not in AEAD mode");
}

// Ciphertext and Tag are separate results, and the ciphertext is as long as the plaintext. The
// input spans must not point into Ciphertext or Tag, because both are cleared before the inputs
// are read. A nonce must not be used twice under one key, and this method does not keep track of
// nonces.
void TVarrowCryptoCipher::Seal(std::span<const uint8_t> Plaintext, std::span<const uint8_t> Nonce,
                               std::span<const uint8_t> AssociatedData, TBytes& Ciphertext, TBytes& Tag) {
  // Cleared ahead of the checks, so a call that throws on its arguments does not leave the results
  // of an earlier message behind.
  Ciphertext.clear();
  Tag.clear();
  RequireAead();
  CheckCipherDataSize(Plaintext, "Cipher plaintext");
  CheckCipherDataSize(AssociatedData, "Cipher additional authenticated data");
  CheckIV(Nonce);
  FCipher->SetIV(Nonce.data(), Nonce.size());
  // Associated data is authenticated but not encrypted or returned. It is set after the nonce and
  // before the data, the same order as in Open and OpenInPlace.
  FCipher->SetAAD(AssociatedData);
  TBytes Out(Plaintext.begin(), Plaintext.end());
  FCipher->EncodeBuffer(Out.data(), Out.size(), Out.data());
  Ciphertext = std::move(Out);
  Tag.resize(16);
  // The tag covers the whole message, so it can be fetched only after EncodeBuffer has run. The
  // resize above gives the fixed 16-byte span real storage.
  FCipher->CopyAEADTag(std::span<uint8_t, 16>(Tag.data(), 16));
}

// Returns false when the message fails authentication and throws when the call itself is wrong,
// for example with an 11-byte nonce. Plaintext is filled only on success and is empty in the other
// cases. Ciphertext must not point into Plaintext, which is cleared first.
bool TVarrowCryptoCipher::Open(std::span<const uint8_t> Ciphertext, std::span<const uint8_t> Nonce,
                               std::span<const uint8_t> AssociatedData, std::span<const uint8_t> Tag,
                               TBytes& Plaintext) {
  Plaintext.clear();
  RequireAead();
  CheckCipherDataSize(Ciphertext, "Ciphertext");
  CheckCipherDataSize(AssociatedData, "Cipher additional authenticated data");
  CheckIV(Nonce);
  // A tag of another length cannot match, so it counts as failed authentication and not as misuse.
  // Shortened tags are refused for the same reason.
  if (Tag.size() != 16) return false;
  FCipher->SetIV(Nonce.data(), Nonce.size());
  FCipher->SetAAD(AssociatedData);
  // DecodeBuffer reports a mismatch by exception, so the expected tag has to be in place before it
  // runs.
  FCipher->SetReceivedTag(Tag);
  TBytes Out(Ciphertext.begin(), Ciphertext.end());
  try {
    // Only the authentication error becomes false; other exceptions pass through to the caller.
    FCipher->DecodeBuffer(Out.data(), Out.size(), Out.data());
  } catch (const EVarrowCryptoAuthenticationError&) {
    // The cipher has wiped the failed plaintext; Out is released (and wiped again) here.
    return false;
  }
  Plaintext = std::move(Out);
  return true;
}

// Variant of Open without a second buffer: on success Data holds the plaintext. After a false
// result the former contents are gone, so the caller cannot retry with the same buffer. A throw
// from the argument checks leaves Data as it was.
bool TVarrowCryptoCipher::OpenInPlace(std::span<uint8_t> Data, std::span<const uint8_t> Nonce,
                                      std::span<const uint8_t> AssociatedData, std::span<const uint8_t> Tag) {
  RequireAead();
  CheckCipherDataSize(Data, "Ciphertext");
  CheckCipherDataSize(AssociatedData, "Cipher additional authenticated data");
  CheckIV(Nonce);
  if (Tag.size() != 16) {
    // Wiped here because DecodeBuffer is not reached on this path; without it, one kind of false
    // result would leave the ciphertext in Data and the other would not.
    SecureWipe(Data.data(), Data.size());
    return false;
  }
  FCipher->SetIV(Nonce.data(), Nonce.size());
  FCipher->SetAAD(AssociatedData);
  FCipher->SetReceivedTag(Tag);
  try {
    FCipher->DecodeBuffer(Data.data(), Data.size(), Data.data());
  } catch (const EVarrowCryptoAuthenticationError&) {
    // DecodeBuffer has wiped the failed plaintext.
    return false;
  }
  return true;
}

// ---- One-shot routines --------------------------------------------------------------------

TBytes VarrowCryptoHash(TVarrowCryptoHashKind Kind, std::span<const uint8_t> Bytes) {
  TVarrowCryptoHash Hash(Kind);
  Hash.Update(Bytes);
  return Hash.Final();
}

TBytes VarrowCryptoHash(TVarrowCryptoHashKind Kind, const void* Pointer, int64_t Length) {
  // Update repeats this check, but running it first rejects a bad buffer before a hash object is
  // created.
  VarrowCryptoCheckPointer(Pointer, Length);
  TVarrowCryptoHash Hash(Kind);
  Hash.Update(Pointer, Length);
  return Hash.Final();
}

TBytes VarrowCryptoHmac(TVarrowCryptoHashKind Kind, std::span<const uint8_t> Key, std::span<const uint8_t> Data) {
  TVarrowCryptoHmac Mac(Kind, Key);
  Mac.Update(Data);
  return Mac.Final();
}

// The salt takes the place of the HMAC key and the keying material that of the message. Swapping
// them would still run but give a different key.
TBytes VarrowCryptoHkdfExtract(TVarrowCryptoHashKind Kind, std::span<const uint8_t> Salt,
                               std::span<const uint8_t> InputKeyingMaterial) {
  return VarrowCryptoHmac(Kind, Salt, InputKeyingMaterial);
}

// Each block is the HMAC of the previous block, Info and a one-byte counter that starts at 1. For
// 42 bytes with SHA-256 two blocks are made, of which 32 and then 10 bytes are taken. A length of
// 0 gives an empty array.
TBytes VarrowCryptoHkdfExpand(TVarrowCryptoHashKind Kind, std::span<const uint8_t> PseudoRandomKey,
                              std::span<const uint8_t> Info, int64_t Length) {
  if (Length < 0) throw EVarrowCryptoError("HKDF output length must not be negative");
  TVarrowCryptoHmac Mac(Kind, PseudoRandomKey);
  const int64_t DigestSize = Mac.DigestSize();
  // The counter is a single byte, so 255 blocks are the limit; with SHA-256 that is 8160 bytes.
  if (Length > 255 * DigestSize) throw EVarrowCryptoError("HKDF output is too long");
  // TBytes wipe themselves on release, so the blocks and a partial output on an error
  // never outlive this call.
  TBytes Output;
  // Reserving the full length up front avoids reallocations, each of which would have to copy and
  // wipe key bytes.
  Output.reserve(static_cast<size_t>(Length));
  TBytes Block;
  uint8_t Counter = 1;
  while (static_cast<int64_t>(Output.size()) < Length) {
    Mac.Reset();
    // Block is still empty in the first round, so the first HMAC covers only Info and the counter.
    Mac.Update(Block);
    Mac.Update(Info);
    Mac.Update(&Counter, 1);
    Block = Mac.Final();
    const size_t Take = static_cast<size_t>(std::min<int64_t>(Length - static_cast<int64_t>(Output.size()), DigestSize));
    Output.insert(Output.end(), Block.begin(), Block.begin() + static_cast<std::ptrdiff_t>(Take));
    // After a 255th block this wraps to 0, but the length check above guarantees that the loop
    // ends there, so the value 0 is never fed to the HMAC.
    ++Counter;
  }
  return Output;
}

void VarrowCryptoRandomBytes(std::span<uint8_t> Bytes) {
  if (!Bytes.empty()) VarrowCryptoFillRandom(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

TBytes VarrowCryptoRandomBytes(int64_t Count) {
  // Checked before the cast to size_t, where a negative count would turn into a huge allocation.
  if (Count < 0) throw EVarrowCryptoError("Random byte count must not be negative");
  TBytes Out(static_cast<size_t>(Count));
  VarrowCryptoRandomBytes(std::span<uint8_t>(Out));
  return Out;
}

// ---- ASN.1 document -----------------------------------------------------------------------

TVarrowCryptoAsn1Document::TVarrowCryptoAsn1Document(TVarrowCryptoAsn1Format Format, std::span<const uint8_t> Der) {
  // The format selects the structure that the bytes must follow; element names used later are
  // looked up in the result of this parse.
  const TVarrowCryptoASN1Description Description = DescriptionOf(Format);
  auto Reader = std::make_unique<TVarrowCryptoASN1Compiler>();
  if (!Reader->Parse(Description, Der)) throw EVarrowCryptoError("The ASN.1 document is malformed");
  // The reader is stored only after a successful parse. On malformed input the constructor throws,
  // so no document object exists with half-read contents.
  FReader = std::move(Reader);
}

TVarrowCryptoAsn1Document::~TVarrowCryptoAsn1Document() = default;

// Common lookup behind the three Read methods, which differ only in the conversion they ask of the
// element found.
const TVarrowCryptoLexemInfo& TVarrowCryptoAsn1Document::Element(std::string_view Name) const {
  if (Name.empty()) throw EVarrowCryptoError("ASN.1 element name must not be empty");
  if (!FReader) throw EVarrowCryptoError("ASN.1 document is not initialized");
  return *FReader->GetValueByName(Name);
}

TBytes TVarrowCryptoAsn1Document::ReadBytes(std::string_view Name) const { return Element(Name).GetAsBytes(); }

TBytes TVarrowCryptoAsn1Document::ReadUnsignedInteger(std::string_view Name) const {
  return Element(Name).GetAsBigInteger();
}

std::string TVarrowCryptoAsn1Document::ReadOid(std::string_view Name) const { return Element(Name).GetAsOID(); }

// ---- Public-key operations ----

namespace {

// The X25519 functions copy keys into fixed 32-byte arrays, so a longer key would overrun them and
// a shorter one would leave bytes unset. What names the offending key in the message.
void Check32ByteKey(std::span<const uint8_t> Key, const char* What) {
  if (Key.size() != 32) throw EVarrowCryptoError::CreateFmt("%s must be 32 bytes", {What});
}

TVarrowCryptoNistCurve NistCurveOf(TVarrowCryptoCurve Curve) {
  switch (Curve) {
    case TVarrowCryptoCurve::ccP256: return TVarrowCryptoNistCurve::ncP256;
    case TVarrowCryptoCurve::ccP384: return TVarrowCryptoNistCurve::ncP384;
    case TVarrowCryptoCurve::ccP521: return TVarrowCryptoNistCurve::ncP521;
  }
  throw EVarrowCryptoError("Unsupported elliptic curve");
}

// Collects the differences of all bytes with OR and tests them once at the end, so the running
// time does not show where the first difference lies. Unequal lengths return at once, so the
// length itself is not hidden.
bool ConstantTimeEqual(std::span<const uint8_t> A, std::span<const uint8_t> B) {
  if (A.size() != B.size()) return false;
  uint8_t Diff = 0;
  for (size_t I = 0; I < A.size(); ++I) Diff |= A[I] ^ B[I];
  return Diff == 0;
}

// Returns a view into the caller's bytes, not a copy: 00 00 01 becomes 01. A value of zero becomes
// an empty span, which VarrowCryptoRsaVerify relies on to reject it.
std::span<const uint8_t> TrimUnsigned(std::span<const uint8_t> V) {
  size_t Start = 0;
  while (Start < V.size() && V[Start] == 0) ++Start;
  return V.subspan(Start);
}

// A shorter array is smaller; equal lengths compare from the front.
bool UnsignedLessThan(std::span<const uint8_t> A, std::span<const uint8_t> B) {
  // This shortcut holds only for numbers without leading zeros. VarrowCryptoRsaVerify compares
  // arrays of equal length, so a signature that begins with zero bytes is still ordered correctly.
  if (A.size() != B.size()) return A.size() < B.size();
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end());
}

// Expects leading zeros to be trimmed. A 256-byte modulus starting with 0x80 gives 8 * 255 + 8 =
// 2048 bits, and one starting with 0x01 gives 2041.
int ModulusBitLength(std::span<const uint8_t> N) {
  if (N.empty()) return 0;
  int Bits = 0;
  for (uint32_t Top = N[0]; Top != 0; Top >>= 1) ++Bits;
  return 8 * static_cast<int>(N.size() - 1) + Bits;
}

// Meant for the literals in DigestInfoPrefix: characters are not validated and an odd last digit
// is dropped. Setting bit 0x20 maps upper case to lower case, so 3C becomes 3 * 16 + 12 = 0x3C.
TBytes FromHex(std::string_view Hex) {
  TBytes Out(Hex.size() / 2);
  auto Nibble = [](char C) { return C <= '9' ? C - '0' : (C | 0x20) - 'a' + 10; };
  for (size_t I = 0; I < Out.size(); ++I) Out[I] = static_cast<uint8_t>(Nibble(Hex[2 * I]) << 4 | Nibble(Hex[2 * I + 1]));
  return Out;
}

// The bytes that stand before the digest in a PKCS #1 v1.5 signature and name its hash algorithm.
// Including them in the comparison ties a signature to one hash, so a digest cannot be passed off
// as that of another algorithm.
TBytes DigestInfoPrefix(TVarrowCryptoHashKind Hash) {
  switch (Hash) {
    case TVarrowCryptoHashKind::hkMd5: return FromHex("3020300C06082A864886F70D020505000410");
    case TVarrowCryptoHashKind::hkSha1: return FromHex("3021300906052B0E03021A05000414");
    case TVarrowCryptoHashKind::hkSha224: return FromHex("302D300D06096086480165030402040500041C");
    case TVarrowCryptoHashKind::hkSha256: return FromHex("3031300D060960864801650304020105000420");
    case TVarrowCryptoHashKind::hkSha384: return FromHex("3041300D060960864801650304020205000430");
    case TVarrowCryptoHashKind::hkSha512: return FromHex("3051300D060960864801650304020305000440");
  }
  throw EVarrowCryptoError("Unsupported hash algorithm");
}

// Joins hashes of the seed and a four-byte big-endian counter, then cuts the result to Length. For
// 223 bytes with SHA-256 it makes seven blocks, 224 bytes, and drops the last one.
TBytes MGF1(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Seed, int64_t Length) {
  if (Length < 0) throw EVarrowCryptoError("Mask length must not be negative");
  TBytes Mask;
  TVarrowCryptoHash H(Hash);
  for (uint32_t Counter = 0; static_cast<int64_t>(Mask.size()) < Length; ++Counter) {
    const uint8_t C[4] = {static_cast<uint8_t>(Counter >> 24), static_cast<uint8_t>(Counter >> 16),
                          static_cast<uint8_t>(Counter >> 8), static_cast<uint8_t>(Counter)};
    // One object serves all rounds because Final starts a new message. The seed must be fed again
    // each time, before the counter.
    H.Update(Seed);
    H.Update(std::span<const uint8_t>(C, 4));
    const TBytes Block = H.Final();
    Mask.insert(Mask.end(), Block.begin(), Block.end());
  }
  Mask.resize(static_cast<size_t>(Length));
  return Mask;
}

// Encode-and-compare (RFC 8017 8.2.2).
bool VerifyRsaPkcs1V15(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Digest, std::span<const uint8_t> EM) {
  // The digest comes from the caller and may have any length, so it is matched to the hash before
  // it goes into the expected block.
  if (static_cast<int>(Digest.size()) != VarrowCryptoHashOutputSize(Hash)) return false;
  const TBytes Prefix = DigestInfoPrefix(Hash);
  // The 3 stands for the bytes 00 and 01 in front and the 00 after the padding. A 256-byte block
  // with SHA-256 leaves 256 - 19 - 32 - 3 = 202 padding bytes. Signed arithmetic lets a block that
  // is too short give a negative number, which the minimum of 8 rejects.
  const int64_t PsLength = static_cast<int64_t>(EM.size()) - static_cast<int64_t>(Prefix.size()) -
                           static_cast<int64_t>(Digest.size()) - 3;
  if (PsLength < 8) return false;
  TBytes Expected{0x00, 0x01};
  Expected.insert(Expected.end(), static_cast<size_t>(PsLength), 0xFF);
  Expected.push_back(0x00);
  Expected.insert(Expected.end(), Prefix.begin(), Prefix.end());
  Expected.insert(Expected.end(), Digest.begin(), Digest.end());
  // The whole block is compared instead of parsed, so there is exactly one accepted encoding and
  // no room for stray bytes in the padding or after the digest.
  return ConstantTimeEqual(Expected, EM);
}

// EMSA-PSS-VERIFY (RFC 8017 9.1.2).
bool VerifyRsaPss(TVarrowCryptoHashKind Hash, std::span<const uint8_t> MHash, std::span<const uint8_t> EMFull,
                  int ModulusBits, int SaltLength) {
  const int HLen = VarrowCryptoHashOutputSize(Hash);
  if (static_cast<int>(MHash.size()) != HLen) return false;
  // A salt length of -1 means as long as the digest; other negative values are rejected below.
  if (SaltLength == -1) SaltLength = HLen;
  const int EmBits = ModulusBits - 1;
  // The encoded message has one bit less than the modulus and can therefore be a byte shorter.
  // With 2049 bits, EmBits is 2048 and EmLen 256, while the block passed in has 257 bytes; the
  // loop below requires the extra byte to be zero.
  const int EmLen = (EmBits + 7) / 8;
  if (SaltLength < 0 || EmLen < 1 || static_cast<int>(EMFull.size()) < EmLen) return false;
  for (size_t I = 0; I + static_cast<size_t>(EmLen) < EMFull.size(); ++I)
    if (EMFull[I] != 0) return false;
  const auto EM = EMFull.subspan(EMFull.size() - static_cast<size_t>(EmLen));
  // The length test also keeps ZeroCount from going negative further down. The 2 covers the 0x01
  // separator and the closing 0xBC.
  if (EM.back() != 0xBC || EmLen < HLen + SaltLength + 2) return false;
  const size_t DbLength = static_cast<size_t>(EmLen - HLen - 1);
  const auto MaskedDB = EM.first(DbLength);
  const auto H = EM.subspan(DbLength, static_cast<size_t>(HLen));
  // Counts the bits of the first byte that lie above EmBits. A 2048-bit modulus gives 8 * 256 -
  // 2047 = 1 and the mask 0x7F; a 2049-bit one gives 0 and the mask 0xFF.
  const int TopBits = 8 * EmLen - EmBits;
  const uint8_t TopMask = static_cast<uint8_t>(0xFF >> TopBits);
  if ((MaskedDB[0] & ~TopMask) != 0) return false;
  TBytes DB = MGF1(Hash, H, static_cast<int64_t>(DbLength));
  for (size_t I = 0; I < DbLength; ++I) DB[I] ^= MaskedDB[I];
  // The mask from MGF1 covers full bytes, so the unused top bits may come out set after the XOR
  // and must be cleared before the zero check.
  DB[0] &= TopMask;
  // The data block is zeros, one 0x01 and the salt. With 2048 bits, SHA-256 and a 32-byte salt
  // these take 190 + 1 + 32 = 223 bytes, so the separator is expected at index 190.
  const size_t ZeroCount = static_cast<size_t>(EmLen - HLen - SaltLength - 2);
  for (size_t I = 0; I < ZeroCount; ++I)
    if (DB[I] != 0) return false;
  if (DB[ZeroCount] != 0x01) return false;
  // Rebuilds the hash over eight zero bytes, the message digest and the recovered salt. The
  // signature is good only if this equals the hash stored in the encoded message.
  TVarrowCryptoHash HPrime(Hash);
  const uint8_t Zeros[8] = {};
  HPrime.Update(std::span<const uint8_t>(Zeros, 8));
  HPrime.Update(MHash);
  HPrime.Update(std::span<const uint8_t>(DB).last(static_cast<size_t>(SaltLength)));
  return ConstantTimeEqual(HPrime.Final(), H);
}

}  // namespace

// Gives the digest length without creating a hash object; the RSA checks use it to validate the
// caller's digest.
int VarrowCryptoHashOutputSize(TVarrowCryptoHashKind Hash) {
  switch (Hash) {
    case TVarrowCryptoHashKind::hkMd5: return 16;
    case TVarrowCryptoHashKind::hkSha1: return 20;
    case TVarrowCryptoHashKind::hkSha224: return 28;
    case TVarrowCryptoHashKind::hkSha256: return 32;
    case TVarrowCryptoHashKind::hkSha384: return 48;
    case TVarrowCryptoHashKind::hkSha512: return 64;
  }
  throw EVarrowCryptoError("Unsupported hash algorithm");
}

TBytes VarrowCryptoX25519PublicKey(std::span<const uint8_t> PrivateKey) {
  Check32ByteKey(PrivateKey, "X25519 private key");
  T32Bytes Scalar, Base{}, Out;
  std::copy(PrivateKey.begin(), PrivateKey.end(), Scalar.begin());
  // The public key is the private scalar times the standard base point, whose coordinate is 9.
  // X25519 stores numbers with the lowest byte first, so the 9 goes into byte 0 and the rest stay
  // zero.
  Base[0] = 9;
  VarrowCryptoX25519(Out, Scalar, Base);
  TBytes Result(Out.begin(), Out.end());
  SecureWipe(Scalar.data(), Scalar.size());
  SecureWipe(Out.data(), Out.size());
  return Result;
}

TBytes VarrowCryptoX25519SharedSecret(std::span<const uint8_t> PrivateKey, std::span<const uint8_t> PeerPublicKey) {
  Check32ByteKey(PrivateKey, "X25519 private key");
  Check32ByteKey(PeerPublicKey, "X25519 public key");
  T32Bytes Scalar, Point, Out;
  std::copy(PrivateKey.begin(), PrivateKey.end(), Scalar.begin());
  std::copy(PeerPublicKey.begin(), PeerPublicKey.end(), Point.begin());
  VarrowCryptoX25519(Out, Scalar, Point);
  // ORs all bytes together instead of stopping at the first nonzero one, so the time taken does
  // not depend on the secret.
  uint8_t Or = 0;
  for (uint8_t B : Out) Or |= B;
  TBytes Result(Out.begin(), Out.end());
  SecureWipe(Scalar.data(), Scalar.size());
  SecureWipe(Point.data(), Point.size());
  SecureWipe(Out.data(), Out.size());
  // An all-zero result comes from a peer key of small order and does not depend on the private
  // key, so it must not be used as a secret. The test stands after the wipes so that the local
  // copies are cleared on this path as well.
  if (Or == 0) throw EVarrowCryptoError("X25519 produced an all-zero secret");
  return Result;
}

TBytes VarrowCryptoEcPublicKey(TVarrowCryptoCurve Curve, std::span<const uint8_t> PrivateKey) {
  return VarrowCryptoNistPublicKey(NistCurveOf(Curve), PrivateKey);
}

TBytes VarrowCryptoEcSharedSecret(TVarrowCryptoCurve Curve, std::span<const uint8_t> PrivateKey,
                                  std::span<const uint8_t> PeerPublicKey) {
  return VarrowCryptoNistSharedSecret(NistCurveOf(Curve), PrivateKey, PeerPublicKey);
}

// Takes a finished digest: no hashing happens here, so the caller must hash the message first and
// the verifier must use the same hash.
TBytes VarrowCryptoEcdsaSign(TVarrowCryptoCurve Curve, std::span<const uint8_t> Digest,
                             std::span<const uint8_t> PrivateKey) {
  return VarrowCryptoNistEcdsaSign(NistCurveOf(Curve), Digest, PrivateKey);
}

bool VarrowCryptoEcdsaVerify(TVarrowCryptoCurve Curve, std::span<const uint8_t> Digest,
                             std::span<const uint8_t> Signature, std::span<const uint8_t> PublicKey) {
  const TVarrowCryptoNistCurve Nist = NistCurveOf(Curve);
  // A single zero byte is the standard encoding of the point at infinity, which is not a valid
  // public key. An unsupported curve still throws, because the curve is mapped first.
  if (PublicKey.size() == 1 && PublicKey[0] == 0) return false;
  // All inputs are public: the fast field of the NIST-curve unit verifies; an undecodable key
  // gives false there.
  return VarrowCryptoNistEcdsaVerify(Nist, Digest, Signature, PublicKey);
}

TVarrowCryptoECParameters VarrowCryptoCurveParameters(TVarrowCryptoCurve Curve) {
  TVarrowCryptoECParameters R;
  R.CryptographyClass = &TVarrowCryptoECCryptographyFp::Create;
  switch (Curve) {
    case TVarrowCryptoCurve::ccP256:
      R.CurveId = 1;
      R.Size = 32;
      R.P = "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF";
      R.A = "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC";
      R.B = "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B";
      R.X = "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296";
      R.Y = "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";
      R.N = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";
      return R;
    case TVarrowCryptoCurve::ccP384:
      R.CurveId = 2;
      R.Size = 48;
      R.P = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF";
      R.A = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFC";
      R.B = "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF";
      R.X = "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7";
      R.Y = "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F";
      R.N = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973";
      return R;
    case TVarrowCryptoCurve::ccP521:
      R.CurveId = 3;
      // Size counts bytes: 521 bits need 65 full bytes and one more bit, hence 66. This is why the
      // constants of this curve begin with 00 or 01.
      R.Size = 66;
      R.P = "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
      R.A = "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC";
      R.B = "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF883D2C34F1EF451FD46B503F00";
      R.X = "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1856A429BF97E7E31C2E5BD66";
      R.Y = "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086A272C24088BE94769FD16650";
      R.N = "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899C47AEBB6FB71E91386409";
      return R;
  }
  throw EVarrowCryptoError("Unsupported elliptic curve");
}

// Raises the signature to the public exponent and checks the padding of the result against the
// digest. Unusable keys and signatures give false, not an exception. SaltLength matters only when
// Pss is true.
bool VarrowCryptoRsaVerify(TVarrowCryptoHashKind Hash, bool Pss, std::span<const uint8_t> Digest,
                           std::span<const uint8_t> Signature, std::span<const uint8_t> Modulus,
                           std::span<const uint8_t> Exponent, int SaltLength) {
  // Encoded integers often carry a leading zero byte, so a 257-byte modulus may stand for 256
  // significant bytes. Trimming first makes the length and bit counts below refer to the number
  // itself.
  const auto N = TrimUnsigned(Modulus), E = TrimUnsigned(Exponent);
  // The empty tests must come first, since back() needs at least one byte. Exponent 1 is refused
  // because the power would be the signature itself and prove nothing. A signature not below the
  // modulus is refused so that a value and the same value plus the modulus are not both accepted.
  if (N.empty() || E.empty() || Signature.size() != N.size() || (N.back() & 1) == 0 || (E.back() & 1) == 0 ||
      (E.size() == 1 && E[0] == 1) || !UnsignedLessThan(Signature, N))
    return false;
  const TBytes EM = VarrowCryptoBigEndianPublicModPow(Signature, E, N);
  if (!Pss) return VerifyRsaPkcs1V15(Hash, Digest, EM);
  return VerifyRsaPss(Hash, Digest, EM, ModulusBitLength(N), SaltLength);
}

// Intended for public values, as in signature checks; a secret exponent belongs in
// VarrowCryptoBigEndianSecretModPow.
TBytes VarrowCryptoBigEndianPublicModPow(std::span<const uint8_t> Base, std::span<const uint8_t> Exponent,
                                         std::span<const uint8_t> Modulus) {
  if (Exponent.empty() || Modulus.empty()) throw EVarrowCryptoError("Exponent and modulus must not be empty");
  const TBigInteger N(Modulus);
  // A modulus made up only of zero bytes is not empty and so passes the test above; it is stopped
  // here, before it is used as a divisor.
  if (N.IsNegativeOrZero()) throw EVarrowCryptoError("Modulus must be positive");
  // The result is requested at the length of the modulus, because the padding checks read it by
  // position and expect the leading zero byte of the encoding to be present.
  return TBigInteger(Base).ModPow(TBigInteger(Exponent), N).GetBytes(static_cast<int32_t>(Modulus.size()));
}

// Same big-endian arguments as the public variant, but the work goes to the constant-time unit, so
// that timing does not reveal the exponent.
TBytes VarrowCryptoBigEndianSecretModPow(std::span<const uint8_t> Base, std::span<const uint8_t> Exponent,
                                         std::span<const uint8_t> Modulus) {
  if (Exponent.empty()) throw EVarrowCryptoError("Secret exponent must not be empty");
  return VarrowCryptoSecretModPow(Base, Exponent, Modulus);
}

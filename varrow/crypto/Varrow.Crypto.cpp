#include "varrow/crypto/Varrow.Crypto.h"

#include <string.h>

#include <algorithm>

#include "varrow/crypto/Varrow.Crypto.Asn1.h"
#include "varrow/crypto/Varrow.Crypto.Cipher.h"
#include "varrow/crypto/Varrow.Crypto.Hash.h"
#include "varrow/crypto/Varrow.Crypto.Hmac.h"
#include "varrow/crypto/Varrow.Crypto.Rng.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

namespace {

constexpr int64_t MaxBufferSize = int64_t{1} << 31;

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

void CheckCipherDataSize(std::span<const uint8_t> Bytes, const char* What) {
  if (Bytes.size() > static_cast<size_t>(MaxBufferSize - 1))
    throw EVarrowCryptoError::CreateFmt("%s size exceeds the supported limit", {What});
}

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
  if (Count > 0) Hash.TransformBlock(Bytes.subspan(static_cast<size_t>(Offset), static_cast<size_t>(Count)));
}

void UpdatePointer(THashAlgorithm& Hash, const void* Pointer, int64_t Length) {
  VarrowCryptoCheckPointer(Pointer, Length);
  if (Length > 0) Hash.TransformBlock(std::span<const uint8_t>(static_cast<const uint8_t*>(Pointer), static_cast<size_t>(Length)));
}

// Finishes the message, copies the digest and starts a new message on the same object.
TBytes FinishMessage(THashAlgorithm& Hash) {
  Hash.TransformFinalBlock({});
  TBytes Digest = Hash.HashValue();
  Hash.ClearHashBlock();
  Hash.Initialize();
  return Digest;
}

}  // namespace

void VarrowCryptoCheckRange(size_t Size, int64_t Offset, int64_t Count) {
  const auto Length = static_cast<int64_t>(std::min<size_t>(Size, INT64_MAX));
  if (Offset < 0 || Count < 0 || Offset > Length || Length - Offset < Count)
    throw EVarrowCryptoError("Buffer range is out of bounds");
}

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
  if (Mode > M::vcmAead) throw EVarrowCryptoError("Unsupported cipher mode");
  if (Algorithm == A::caChaCha20Poly1305 && Mode != M::vcmAead)
    throw EVarrowCryptoError("ChaCha20-Poly1305 requires AEAD mode");
  if (Mode == M::vcmAead && Algorithm != A::caAes && Algorithm != A::caChaCha20Poly1305)
    throw EVarrowCryptoError("AEAD mode is not supported by this cipher");
  if (Mode == M::vcmCfb128 && Algorithm != A::caAes) throw EVarrowCryptoError("CFB128 mode requires AES");
  switch (Algorithm) {
    case A::caAes: FCipher = TCipher_Rijndael::Create(); break;
    case A::caDes: FCipher = TCipher_1DES::Create(); break;
    case A::caTripleDes: FCipher = TCipher_3DES::Create(); break;
    case A::caChaCha20Poly1305: FCipher = TCipher_Chacha20Poly1305::Create(); break;
    default: throw EVarrowCryptoError("Unsupported cipher algorithm");
  }
  static constexpr TCipherMode BaseModes[] = {TCipherMode::cmECB, TCipherMode::cmCBC, TCipherMode::cmCTR,
                                              TCipherMode::cmECB, TCipherMode::cmGCM};
  FCipher->SetMode(BaseModes[static_cast<size_t>(Mode)]);
  FCipher->SetKey(Key);
}

TVarrowCryptoCipher::~TVarrowCryptoCipher() = default;

int TVarrowCryptoCipher::BlockSize() const { return FCipher->BufSize(); }

void TVarrowCryptoCipher::CheckIV(std::span<const uint8_t> IV) const {
  if (FMode == TVarrowCryptoCipherMode::vcmEcb) {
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

TBytes TVarrowCryptoCipher::Transform(std::span<const uint8_t> Data, std::span<const uint8_t> IV, bool Encrypting) {
  if (FMode == TVarrowCryptoCipherMode::vcmAead) throw EVarrowCryptoError("Call Seal or Open when using AEAD mode");
  CheckCipherDataSize(Data, "Cipher input");
  if (FMode == TVarrowCryptoCipherMode::vcmCfb128) return TransformCfb(Data, IV, Encrypting);
  CheckIV(IV);
  if ((FMode == TVarrowCryptoCipherMode::vcmEcb || FMode == TVarrowCryptoCipherMode::vcmCbc) &&
      Data.size() % static_cast<size_t>(BlockSize()) != 0)
    throw EVarrowCryptoError("Input length must be a multiple of the block size");
  if (FMode != TVarrowCryptoCipherMode::vcmEcb) FCipher->SetIV(IV.data(), IV.size());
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
  std::memcpy(Register, IV.data(), 16);
  struct TWipe {
    uint8_t* A;
    uint8_t* B;
    ~TWipe() {
      SecureWipe(A, 16);
      SecureWipe(B, 16);
    }
  } Wipe{Register, Keystream};
  for (size_t At = 0; At < Data.size(); At += 16) {
    const size_t Piece = std::min<size_t>(16, Data.size() - At);
    FCipher->EncodeBuffer(Register, 16, Keystream);
    for (size_t I = 0; I < Piece; ++I) Out[At + I] = Data[At + I] ^ Keystream[I];
    std::memcpy(Register, Encrypting ? Out.data() + At : Data.data() + At, Piece);
  }
  return Out;
}

void TVarrowCryptoCipher::RequireAead() const {
  if (FMode != TVarrowCryptoCipherMode::vcmAead) throw EVarrowCryptoError("Cipher is not in AEAD mode");
}

void TVarrowCryptoCipher::Seal(std::span<const uint8_t> Plaintext, std::span<const uint8_t> Nonce,
                               std::span<const uint8_t> AssociatedData, TBytes& Ciphertext, TBytes& Tag) {
  Ciphertext.clear();
  Tag.clear();
  RequireAead();
  CheckCipherDataSize(Plaintext, "Cipher plaintext");
  CheckCipherDataSize(AssociatedData, "Cipher additional authenticated data");
  CheckIV(Nonce);
  FCipher->SetIV(Nonce.data(), Nonce.size());
  FCipher->SetAAD(AssociatedData);
  TBytes Out(Plaintext.begin(), Plaintext.end());
  FCipher->EncodeBuffer(Out.data(), Out.size(), Out.data());
  Ciphertext = std::move(Out);
  Tag = FCipher->GetAEADTag();
}

bool TVarrowCryptoCipher::Open(std::span<const uint8_t> Ciphertext, std::span<const uint8_t> Nonce,
                               std::span<const uint8_t> AssociatedData, std::span<const uint8_t> Tag,
                               TBytes& Plaintext) {
  Plaintext.clear();
  RequireAead();
  CheckCipherDataSize(Ciphertext, "Ciphertext");
  CheckCipherDataSize(AssociatedData, "Cipher additional authenticated data");
  CheckIV(Nonce);
  if (Tag.size() != 16) return false;
  FCipher->SetIV(Nonce.data(), Nonce.size());
  FCipher->SetAAD(AssociatedData);
  FCipher->SetReceivedTag(Tag);
  TBytes Out(Ciphertext.begin(), Ciphertext.end());
  try {
    FCipher->DecodeBuffer(Out.data(), Out.size(), Out.data());
  } catch (const EVarrowCryptoAuthenticationError&) {
    // The cipher has wiped the failed plaintext; Out is released (and wiped again) here.
    return false;
  }
  Plaintext = std::move(Out);
  return true;
}

// ---- One-shot routines --------------------------------------------------------------------

TBytes VarrowCryptoHash(TVarrowCryptoHashKind Kind, std::span<const uint8_t> Bytes) {
  TVarrowCryptoHash Hash(Kind);
  Hash.Update(Bytes);
  return Hash.Final();
}

TBytes VarrowCryptoHash(TVarrowCryptoHashKind Kind, const void* Pointer, int64_t Length) {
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

TBytes VarrowCryptoHkdfExtract(TVarrowCryptoHashKind Kind, std::span<const uint8_t> Salt,
                               std::span<const uint8_t> InputKeyingMaterial) {
  return VarrowCryptoHmac(Kind, Salt, InputKeyingMaterial);
}

TBytes VarrowCryptoHkdfExpand(TVarrowCryptoHashKind Kind, std::span<const uint8_t> PseudoRandomKey,
                              std::span<const uint8_t> Info, int64_t Length) {
  if (Length < 0) throw EVarrowCryptoError("HKDF output length must not be negative");
  TVarrowCryptoHmac Mac(Kind, PseudoRandomKey);
  const int64_t DigestSize = Mac.DigestSize();
  if (Length > 255 * DigestSize) throw EVarrowCryptoError("HKDF output is too long");
  // TBytes wipe themselves on release, so the blocks and a partial output on an error
  // never outlive this call.
  TBytes Output;
  Output.reserve(static_cast<size_t>(Length));
  TBytes Block;
  uint8_t Counter = 1;
  while (static_cast<int64_t>(Output.size()) < Length) {
    Mac.Reset();
    Mac.Update(Block);
    Mac.Update(Info);
    Mac.Update(&Counter, 1);
    Block = Mac.Final();
    const size_t Take = static_cast<size_t>(std::min<int64_t>(Length - static_cast<int64_t>(Output.size()), DigestSize));
    Output.insert(Output.end(), Block.begin(), Block.begin() + static_cast<std::ptrdiff_t>(Take));
    ++Counter;
  }
  return Output;
}

void VarrowCryptoRandomBytes(std::span<uint8_t> Bytes) {
  if (!Bytes.empty()) VarrowCryptoFillRandom(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

TBytes VarrowCryptoRandomBytes(int64_t Count) {
  if (Count < 0) throw EVarrowCryptoError("Random byte count must not be negative");
  TBytes Out(static_cast<size_t>(Count));
  VarrowCryptoRandomBytes(std::span<uint8_t>(Out));
  return Out;
}

// ---- ASN.1 document -----------------------------------------------------------------------

TVarrowCryptoAsn1Document::TVarrowCryptoAsn1Document(TVarrowCryptoAsn1Format Format, std::span<const uint8_t> Der) {
  const TVarrowCryptoASN1Description Description = DescriptionOf(Format);
  auto Reader = std::make_unique<TVarrowCryptoASN1Compiler>();
  if (!Reader->Parse(Description, Der)) throw EVarrowCryptoError("The ASN.1 document is malformed");
  FReader = std::move(Reader);
}

TVarrowCryptoAsn1Document::~TVarrowCryptoAsn1Document() = default;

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

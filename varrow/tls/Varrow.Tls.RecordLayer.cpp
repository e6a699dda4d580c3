/*
 * Turns plaintext into protected TLS records and back, for one direction of a connection. Seal and
 * OpenInPlace are the two paths: each checks that a sequence number is left, picks the CBC, TLS
 * 1.3 or TLS 1.2 AEAD routine from the suite and version, and advances the sequence only when that
 * routine returns without throwing. The sequence number feeds the MAC header, the nonce or the
 * additional data, so records must be opened in the order they were sealed. CBC opening relies on
 * the mask helpers and ConstantTimeHmac, which keep the padding length out of branches and memory
 * indexes.
 */
#include "varrow/tls/Varrow.Tls.RecordLayer.h"

#include <cstring>
#include <string.h>

#include "varrow/crypto/Varrow.Crypto.Hash.h"

namespace {

using enum TVarrowTlsVersion;

// The default alert marks a local misuse, such as a wrong key size; checks on received data pass
// the alert that fits the peer's mistake.
[[noreturn]] void Fail(const char* Message, uint8_t Alert = taInternalError) { throw EVarrowTlsError(Message, Alert); }

constexpr size_t MaxPlaintext = 16384;
constexpr size_t MaxCiphertext = 18432;     // TLS 1.2 and earlier: plaintext + 2048
constexpr size_t MaxTls13Ciphertext = 16640;  // plaintext + 256
constexpr size_t TagSize = 16;
constexpr size_t ExplicitNonceSize = 8;
// Highest usable sequence number; AdvanceSequence sets a flag here instead of wrapping to 0.
constexpr uint64_t LastSequence = ~uint64_t{0};
// Shared by the CBC and AEAD paths, so the text doesn't tell which check rejected a record.
constexpr const char* AuthenticationFailed = "TLS record authentication failed";

bool IsProtectedType(uint8_t Type) {
  return Type == VarrowTlsContentAlert || Type == VarrowTlsContentHandshake || Type == VarrowTlsContentApplicationData;
}

bool IsCbcVersion(TVarrowTlsVersion Version) { return Version == tvTls10 || Version == tvTls11 || Version == tvTls12; }

// ---- constant-time helpers: every result is a mask of all ones (true) or all zeros ----

inline uint64_t CtIsZero(uint64_t X) { return 0 - ((~X & (X - 1)) >> 63); }
// The XOR is 0 only for equal inputs, and CtIsZero then yields all ones: for X = 0 both ~X and X -
// 1 have the top bit set. For X = 5 the top bit of X - 1 is clear, so the mask is 0.
inline uint64_t CtEqual(uint64_t A, uint64_t B) { return CtIsZero(A ^ B); }
// For values below 2^63.
inline uint64_t CtLess(uint64_t A, uint64_t B) { return 0 - ((A - B) >> 63); }

// The compression function, initial state and block shape of one Merkle-Damgard hash.
template <typename Word>
struct TMdHash {
  size_t BlockSize;
  // Bytes that the message bit length takes at the end of the last block: 8 for SHA-1 and SHA-256,
  // 16 for SHA-384.
  size_t LengthFieldSize;
  // May be shorter than the state: SHA-384 keeps 48 of its 64 state bytes.
  size_t DigestSize;
  void (*Compress)(Word* State, const uint8_t* Blocks, size_t Count);
  Word Initial[8];
};

// Opens the hash classes' state so the initial values come from the one place that has them.
template <typename HashClass>
struct TInitialState : HashClass {
  using HashClass::FDigest;
};

// Relies on a default-constructed hash object already holding its initial state. Eight words are
// copied whatever the hash, so FDigest must span eight words of type Word, even for SHA-1, whose
// digest fills five.
template <typename HashClass, typename Word>
TMdHash<Word> MakeMdHash(size_t BlockSize, size_t LengthFieldSize, size_t DigestSize,
                         void (*Compress)(Word*, const uint8_t*, size_t)) {
  TMdHash<Word> H{BlockSize, LengthFieldSize, DigestSize, Compress, {}};
  TInitialState<HashClass> Fresh;
  std::memcpy(H.Initial, Fresh.FDigest, sizeof(H.Initial));
  return H;
}

// Writes the state words in big-endian order and stops after DigestSize bytes. With 4-byte words,
// byte 5 is State[1] >> 16, the second highest byte of the second word.
template <typename Word>
void StoreDigest(const Word* State, size_t DigestSize, uint8_t* Out) {
  for (size_t I = 0; I < DigestSize; ++I)
    Out[I] = static_cast<uint8_t>(State[I / sizeof(Word)] >> (8 * (sizeof(Word) - 1 - I % sizeof(Word))));
}

// Computes the HMAC by driving the compression function directly, because Length is secret and an
// ordinary hash call would run a number of blocks that depends on it. Each block that could be the
// last one is compressed, and masks pick the state that belongs to the real end.
template <typename Word>
TBytes ConstantTimeHmac(const TMdHash<Word>& H, TVarrowCryptoHashKind Kind, std::span<const uint8_t> MacKey,
                        std::span<const uint8_t> Header, std::span<const uint8_t> Data, size_t Length,
                        size_t MinLength) {
  const size_t B = H.BlockSize, LF = H.LengthFieldSize;
  // Log2 of the block size. The block number of the secret end is found with a shift, since a
  // division may take a time that depends on its operands.
  const unsigned Shift = B == 64 ? 6 : 7;
  // HMAC replaces a key longer than one block by its hash; a shorter key is padded with zeros in
  // StartWithPad.
  TBytes Key = MacKey.size() > B ? VarrowCryptoHash(Kind, MacKey) : TBytes(MacKey.begin(), MacKey.end());
  uint8_t Block[128];
  Word State[8], Result[8] = {};
  // Wipes the working buffers on every way out of the function, an exception included.
  struct TWipe {
    uint8_t* Block;
    Word* State;
    Word* Result;
    ~TWipe() {
      SecureWipe(Block, 128);
      SecureWipe(State, 8 * sizeof(Word));
      SecureWipe(Result, 8 * sizeof(Word));
    }
  } Wipe{Block, State, Result};

  // Restarts State and absorbs the key block, XORed with 0x36 for the inner hash and 0x5c for the
  // outer. It overwrites Block, so a caller must fill Block afresh afterwards.
  auto StartWithPad = [&](uint8_t PadByte) {
    std::memcpy(State, H.Initial, sizeof(State));
    for (size_t I = 0; I < B; ++I) Block[I] = static_cast<uint8_t>((I < Key.size() ? Key[I] : 0) ^ PadByte);
    H.Compress(State, Block, 1);
  };

  // Inner hash over ipad || Header || Length || Data[0, Length).
  StartWithPad(0x36);
  // Holds all of Data, not just the first Length bytes, so that the copy has a public size; the
  // loop below masks off what lies past the end.
  TBytes Message(Header.size() + 2 + Data.size());
  std::memcpy(Message.data(), Header.data(), Header.size());
  Message[Header.size()] = static_cast<uint8_t>(Length >> 8);
  Message[Header.size() + 1] = static_cast<uint8_t>(Length);
  if (!Data.empty()) std::memcpy(Message.data() + Header.size() + 2, Data.data(), Data.size());
  const uint64_t End = Header.size() + 2 + Length;           // secret
  const size_t ShortestEnd = Header.size() + 2 + MinLength;  // public
  // Blocks that lie wholly before the shortest possible end are the same for every length.
  const size_t CommonBlocks = ShortestEnd >> Shift;
  if (CommonBlocks > 0) H.Compress(State, Message.data(), CommonBlocks);
  // The padded message ends in block (End + LF) / B; try every block that could be the last.
  const size_t LastCandidate = (Message.size() + LF) >> Shift;
  // End + LF is the index of the last padded byte, after the message, the 0x80 byte and the length
  // field. With 64-byte blocks, End = 55 gives 63 >> 6 = 0 and still fits one block, while End =
  // 56 gives 64 >> 6 = 1 and spills into a second.
  const uint64_t FinalBlock = (End + LF) >> Shift;
  uint8_t LengthField[16] = {};
  // The key block was hashed before the message, so it counts towards the bit length.
  const uint64_t Bits = (B + End) * 8;
  // Fills the low 8 bytes of the big-endian field; with a 16-byte field the upper half stays zero.
  for (size_t I = 0; I < 8; ++I) LengthField[LF - 1 - I] = static_cast<uint8_t>(Bits >> (8 * I));
  // Runs through the last candidate even after the real final block. The extra compressions spoil
  // State, which does no harm because Result has already captured the wanted value.
  for (size_t J = CommonBlocks; J <= LastCandidate; ++J) {
    const uint64_t IsFinal = CtEqual(J, FinalBlock);
    for (size_t K = 0; K < B; ++K) {
      const size_t At = J * B + K;
      uint8_t Byte = At < Message.size() ? Message[At] : 0;
      const uint64_t AtEnd = CtEqual(At, End), PastEnd = CtLess(End, At);
      // Keeps message bytes before End, puts the 0x80 marker at End and zeros after it, without
      // branching on where End is.
      Byte = static_cast<uint8_t>((Byte & ~(AtEnd | PastEnd)) | (0x80 & AtEnd));
      // K is public, so this branch reveals nothing; only the choice between message byte and
      // length byte depends on the secret, and that goes through IsFinal.
      if (K >= B - LF) Byte = static_cast<uint8_t>((Byte & ~IsFinal) | (LengthField[K - (B - LF)] & IsFinal));
      Block[K] = Byte;
    }
    H.Compress(State, Block, 1);
    // IsFinal is all ones for exactly one J, so the OR leaves the state after that block and adds
    // zeros for the others.
    for (size_t W = 0; W < 8; ++W) Result[W] |= State[W] & static_cast<Word>(IsFinal);
  }
  uint8_t Inner[64];
  StoreDigest(Result, H.DigestSize, Inner);

  // Outer hash over opad || inner digest: one block of fixed shape.
  StartWithPad(0x5c);
  // Block still holds the key XORed with 0x5c; the bytes between the 0x80 marker and the length
  // must be zero.
  std::memset(Block, 0, B);
  std::memcpy(Block, Inner, H.DigestSize);
  Block[H.DigestSize] = 0x80;
  // One key block plus the inner digest, in bits: for SHA-1 (64 + 20) * 8 = 672.
  const uint64_t OuterBits = (B + H.DigestSize) * 8;
  for (size_t I = 0; I < 8; ++I) Block[B - 1 - I] = static_cast<uint8_t>(OuterBits >> (8 * I));
  H.Compress(State, Block, 1);
  TBytes Mac(H.DigestSize);
  StoreDigest(State, H.DigestSize, Mac.data());
  SecureWipe(Inner, sizeof(Inner));
  SecureWipe(LengthField, sizeof(LengthField));
  return Mac;
}

}  // namespace

TBytes VarrowTlsCbcRecordMac(TVarrowCryptoHashKind Hash, std::span<const uint8_t> MacKey,
                             std::span<const uint8_t> Header, std::span<const uint8_t> Data, size_t Length,
                             size_t MinLength) {
  // The length goes into two bytes of the MAC input, so a larger value would be cut.
  if (Data.size() > 65535) Fail("TLS MAC input is too large", taRecordOverflow);
  // These bounds keep the real end between the first and last candidate blocks; outside them no
  // block would be marked final and the digest would come out wrong.
  if (Length > Data.size() || MinLength > Length || Header.size() != 11) Fail("TLS CBC MAC input range is invalid");
  switch (Hash) {
    case TVarrowCryptoHashKind::hkSha1: {
      // Built on the first call and shared by later ones; initialisation of a function-local
      // static is thread-safe.
      static const auto H = MakeMdHash<THash_SHA1, uint32_t>(64, 8, 20, Sha1CompressPortable);
      return ConstantTimeHmac(H, Hash, MacKey, Header, Data, Length, MinLength);
    }
    case TVarrowCryptoHashKind::hkSha256: {
      static const auto H = MakeMdHash<THash_SHA2_256, uint32_t>(64, 8, 32, Sha256CompressPortable);
      return ConstantTimeHmac(H, Hash, MacKey, Header, Data, Length, MinLength);
    }
    case TVarrowCryptoHashKind::hkSha384: {
      // SHA-384 is the SHA-512 compression function with its own initial state and the output cut
      // to 48 bytes.
      static const auto H = MakeMdHash<THash_SHA2_384, uint64_t>(128, 16, 48, Sha512CompressPortable);
      return ConstantTimeHmac(H, Hash, MacKey, Header, Data, Length, MinLength);
    }
    default: break;
  }
  Fail("TLS CBC record MAC hash is not supported");
}

// ---- TVarrowTlsRecordProtection ----

TVarrowTlsRecordProtection::TVarrowTlsRecordProtection(TVarrowTlsVersion Version, const TVarrowTlsCipherInfo& Info,
                                                       std::span<const uint8_t> Key, std::span<const uint8_t> Iv,
                                                       std::span<const uint8_t> MacKey) {
  if (Info.Version != Version) Fail("TLS cipher version mismatch");
  if (static_cast<int64_t>(Key.size()) != Info.KeyLength) Fail("TLS traffic key has the wrong size");
  // For CBC under TLS 1.1 and 1.2 the expected length is 0, so the caller must pass an empty IV;
  // each record brings its own.
  if (static_cast<int64_t>(Iv.size()) != Info.IvLength) Fail("TLS traffic IV has the wrong size");
  if (Info.IsCbc) {
    if (static_cast<int64_t>(MacKey.size()) != Info.MacLength) Fail("TLS traffic MAC key has the wrong size");
  } else if (!MacKey.empty()) {
    Fail("TLS AEAD traffic has an unexpected MAC key");
  }
  FVersion = Version;
  FInfo = Info;
  FIv.assign(Iv.begin(), Iv.end());
  FMacKey.assign(MacKey.begin(), MacKey.end());
  if (Info.IsCbc) {
    FCipher = std::make_unique<TVarrowCryptoCipher>(Info.Cipher, TVarrowCryptoCipherMode::vcmCbc, Key);
    // The padding arithmetic divides by Info.BlockSize, so it must be non-zero and agree with the
    // block size the cipher really uses.
    if (FCipher->BlockSize() <= 0 || FCipher->BlockSize() != Info.BlockSize) Fail("TLS CBC block size mismatch");
  } else {
    FCipher = std::make_unique<TVarrowCryptoCipher>(Info.Cipher, TVarrowCryptoCipherMode::vcmAead, Key);
  }
}

TVarrowTlsRecordProtection::~TVarrowTlsRecordProtection() {
  VarrowTlsClearBytes(FIv);
  VarrowTlsClearBytes(FMacKey);
}

// Must run before a record is processed: once the last number is spent, a further record would
// reuse it, and with it an AEAD nonce.
void TVarrowTlsRecordProtection::CheckSequence() const {
  if (FExhausted) Fail("TLS record sequence exhausted");
}

// The last number may be used once. After that FSequence stays put and FExhausted, which nothing
// resets, blocks both directions of use until the object is replaced.
void TVarrowTlsRecordProtection::AdvanceSequence() {
  if (FSequence == LastSequence)
    FExhausted = true;
  else
    ++FSequence;
}

// Big-endian, the form shared by nonces, MAC headers and additional data; Out must have room for 8
// bytes.
void TVarrowTlsRecordProtection::SequenceBytes(uint8_t* Out) const {
  for (int I = 0; I < 8; ++I) Out[I] = static_cast<uint8_t>(FSequence >> (56 - 8 * I));
}

// XORs the sequence number into the last 8 bytes of a copy of the IV; FIv itself must stay as it
// is for the next record. With a 12-byte IV the first 4 bytes never change, and sequence 1 flips
// only the lowest bit of the last byte.
TBytes TVarrowTlsRecordProtection::XorNonce() const {
  if (FIv.size() < 8) Fail("TLS traffic IV is too short");
  TBytes Nonce = FIv;
  uint8_t Sequence[8];
  SequenceBytes(Sequence);
  for (size_t I = 0; I < 8; ++I) Nonce[Nonce.size() - 8 + I] ^= Sequence[I];
  return Nonce;
}

TBytes TVarrowTlsRecordProtection::BuildRecord(uint8_t ContentType, std::span<const uint8_t> Fragment) const {
  if (Fragment.size() > 65535) Fail("TLS record fragment is too large", taRecordOverflow);
  // TLS 1.3 keeps the TLS 1.2 code in the record header for compatibility, so its own code 0x0304
  // must not appear here.
  const uint16_t Version = FVersion == tvTls13 ? 0x0303 : VarrowTlsVersionCode(FVersion);
  TBytes Record(5 + Fragment.size());
  Record[0] = ContentType;
  Record[1] = static_cast<uint8_t>(Version >> 8);
  Record[2] = static_cast<uint8_t>(Version);
  // Big-endian length of the fragment without the 5 header bytes: 16401 bytes become 0x40, 0x11.
  Record[3] = static_cast<uint8_t>(Fragment.size() >> 8);
  Record[4] = static_cast<uint8_t>(Fragment.size());
  if (!Fragment.empty()) std::memcpy(Record.data() + 5, Fragment.data(), Fragment.size());
  return Record;
}

// Lays out sequence (8), type (1), version (2) and length (2) before the data, the same bytes that
// OpenCbc and ConstantTimeHmac put together on the receiving side. The two layouts must change
// together.
TBytes TVarrowTlsRecordProtection::BuildMacInput(uint8_t ContentType, uint16_t Version,
                                                 std::span<const uint8_t> Fragment) const {
  if (Fragment.size() > 65535) Fail("TLS MAC input is too large", taRecordOverflow);
  TBytes Input(13 + Fragment.size());
  SequenceBytes(Input.data());
  Input[8] = ContentType;
  Input[9] = static_cast<uint8_t>(Version >> 8);
  Input[10] = static_cast<uint8_t>(Version);
  Input[11] = static_cast<uint8_t>(Fragment.size() >> 8);
  Input[12] = static_cast<uint8_t>(Fragment.size());
  if (!Fragment.empty()) std::memcpy(Input.data() + 13, Fragment.data(), Fragment.size());
  return Input;
}

TBytes TVarrowTlsRecordProtection::Seal(uint8_t ContentType, std::span<const uint8_t> Plaintext) {
  CheckSequence();
  if (!IsProtectedType(ContentType)) Fail("Invalid protected TLS content type");
  if (Plaintext.size() > MaxPlaintext) Fail("TLS plaintext record is too large", taRecordOverflow);
  TBytes Record;
  if (FInfo.IsCbc) {
    if (!IsCbcVersion(FVersion)) Fail("TLS CBC has an invalid version");
    Record = SealCbc(ContentType, Plaintext);
  } else if (FVersion == tvTls13 || FVersion == tvTls12) {
    Record = SealAead(ContentType, Plaintext);
  } else {
    Fail("TLS record protection has no version");
  }
  // Reached only when the record was built; a throw above leaves the number unspent.
  AdvanceSequence();
  return Record;
}

TBytes TVarrowTlsRecordProtection::SealCbc(uint8_t ContentType, std::span<const uint8_t> Plaintext) {
  TBytes Mac = VarrowCryptoHmac(FInfo.MacHash, FMacKey,
                                BuildMacInput(ContentType, VarrowTlsVersionCode(FVersion), Plaintext));
  if (static_cast<int64_t>(Mac.size()) != FInfo.MacLength) Fail("TLS HMAC returned an invalid size");
  const size_t BlockSize = static_cast<size_t>(FInfo.BlockSize);
  // Picks the least padding that fills the last block. For 100 bytes of plaintext, a 20-byte MAC
  // and 16-byte blocks, 120 % 16 = 8 gives Pad = 7, and 100 + 20 + 7 + 1 = 128. If the data
  // already fills the blocks, a whole block is added.
  const size_t Pad = (BlockSize - 1) - (Mac.size() + Plaintext.size()) % BlockSize;
  TBytes Buffer;
  Buffer.reserve(Plaintext.size() + Mac.size() + Pad + 1);
  Buffer.insert(Buffer.end(), Plaintext.begin(), Plaintext.end());
  Buffer.insert(Buffer.end(), Mac.begin(), Mac.end());
  // Pad + 1 bytes, each of value Pad: the final one is the length byte that the receiver reads
  // first.
  Buffer.insert(Buffer.end(), Pad + 1, static_cast<uint8_t>(Pad));
  if (FVersion == tvTls10) {
    TBytes Ciphertext = FCipher->Encrypt(Buffer, FIv);
    // The last ciphertext block becomes the IV of the next record, so TLS 1.0 records must leave
    // in the order they were sealed.
    FIv.assign(Ciphertext.end() - static_cast<std::ptrdiff_t>(BlockSize), Ciphertext.end());
    return BuildRecord(ContentType, Ciphertext);
  }
  // The fresh IV doubles as the start of the fragment, because the receiver needs it in the clear
  // before the ciphertext.
  TBytes Fragment = VarrowCryptoRandomBytes(static_cast<int64_t>(BlockSize));
  TBytes Ciphertext = FCipher->Encrypt(Buffer, Fragment);
  Fragment.insert(Fragment.end(), Ciphertext.begin(), Ciphertext.end());
  return BuildRecord(ContentType, Fragment);
}

TBytes TVarrowTlsRecordProtection::SealAead(uint8_t ContentType, std::span<const uint8_t> Plaintext) {
  TBytes Nonce, AdditionalData, Input, Ciphertext, Tag, Fragment;
  uint8_t OuterType = ContentType;
  if (FVersion == tvTls13) {
    Input.assign(Plaintext.begin(), Plaintext.end());
    // The real type travels encrypted behind the content, and the outer header shows application
    // data.
    Input.push_back(ContentType);
    Nonce = XorNonce();
    // The additional data is the record header, so the final fragment length must be known before
    // encryption: 100 bytes of content give 100 + 1 + 16 = 117.
    const size_t Length = Input.size() + TagSize;
    AdditionalData = {VarrowTlsContentApplicationData, 0x03, 0x03, static_cast<uint8_t>(Length >> 8),
                      static_cast<uint8_t>(Length)};
    OuterType = VarrowTlsContentApplicationData;
  } else {
    Input.assign(Plaintext.begin(), Plaintext.end());
    uint8_t Sequence[8];
    SequenceBytes(Sequence);
    // AES-GCM joins the 4-byte IV and the 8-byte sequence number into the nonce and sends the
    // latter part in the record. ChaCha20 derives the whole nonce, so its fragment has no prefix.
    if (FInfo.Cipher == TVarrowCryptoCipherAlgorithm::caAes) {
      Nonce = FIv;
      Nonce.insert(Nonce.end(), Sequence, Sequence + 8);
      Fragment.assign(Sequence, Sequence + 8);
    } else {
      Nonce = XorNonce();
    }
    AdditionalData.assign(Sequence, Sequence + 8);
    // TLS 1.2 authenticates the plaintext length, not the fragment length with nonce and tag as
    // TLS 1.3 does.
    AdditionalData.insert(AdditionalData.end(), {ContentType, 0x03, 0x03, static_cast<uint8_t>(Plaintext.size() >> 8),
                                                 static_cast<uint8_t>(Plaintext.size())});
  }
  FCipher->Seal(Input, Nonce, AdditionalData, Ciphertext, Tag);
  if (Tag.size() != TagSize) Fail("TLS AEAD returned an invalid tag size");
  // The length in the additional data was fixed before encryption, so any other size would yield a
  // record the peer can't open.
  if (Ciphertext.size() != Input.size()) Fail("TLS AEAD returned an invalid ciphertext size");
  Fragment.insert(Fragment.end(), Ciphertext.begin(), Ciphertext.end());
  Fragment.insert(Fragment.end(), Tag.begin(), Tag.end());
  return BuildRecord(OuterType, Fragment);
}

void TVarrowTlsRecordProtection::Open(uint8_t ContentType, uint16_t RecordVersion, std::span<const uint8_t> Fragment,
                                      uint8_t& InnerType, TBytes& Plaintext) {
  // Emptied first so that a throw leaves no old data in it. Fragment is read only afterwards and
  // therefore must not point into Plaintext.
  VarrowTlsClearBytes(Plaintext);
  TBytes Work(Fragment.size());
  if (!Fragment.empty()) std::memcpy(Work.data(), Fragment.data(), Fragment.size());
  const std::span<uint8_t> Opened = OpenInPlace(ContentType, RecordVersion, Work, InnerType);
  Plaintext.resize(Opened.size());
  if (!Opened.empty()) std::memcpy(Plaintext.data(), Opened.data(), Opened.size());
}

std::span<uint8_t> TVarrowTlsRecordProtection::OpenInPlace(uint8_t ContentType, uint16_t RecordVersion,
                                                           std::span<uint8_t> Fragment, uint8_t& InnerType) {
  CheckSequence();
  const uint16_t Expected = FVersion == tvTls13 ? 0x0303 : VarrowTlsVersionCode(FVersion);
  if (RecordVersion != Expected) Fail("Invalid protected TLS record version", taProtocolVersion);
  std::span<uint8_t> Result;
  // Only TLS 1.3 replaces this; elsewhere the outer type is already the real one. InnerType is
  // written after success, so a failure leaves the caller's value alone.
  uint8_t Type = ContentType;
  if (FInfo.IsCbc) {
    if (!IsCbcVersion(FVersion)) Fail("TLS CBC has an invalid version");
    // The plaintext is shorter than the record, so it fits where the record was.
    const TBytes Plain = OpenCbc(ContentType, RecordVersion, Fragment);
    if (!Plain.empty()) std::memcpy(Fragment.data(), Plain.data(), Plain.size());
    Result = Fragment.first(Plain.size());
  } else if (FVersion == tvTls13) {
    Result = OpenTls13(ContentType, RecordVersion, Fragment, Type);
  } else if (FVersion == tvTls12) {
    Result = OpenTls12Aead(ContentType, RecordVersion, Fragment);
  } else {
    Fail("TLS record protection has no version");
  }
  AdvanceSequence();
  InnerType = Type;
  return Result;
}

TBytes TVarrowTlsRecordProtection::OpenCbc(uint8_t ContentType, uint16_t RecordVersion,
                                           std::span<const uint8_t> Fragment) {
  if (!IsProtectedType(ContentType)) Fail("Invalid protected TLS content type", taUnexpectedMessage);
  if (Fragment.size() > MaxCiphertext) Fail("TLS CBC record overflow", taRecordOverflow);
  const size_t BlockSize = static_cast<size_t>(FInfo.BlockSize);
  TBytes D;
  if (FVersion == tvTls10) {
    // At least one whole block must be there, which also makes D[N - 1] below a valid read.
    if (Fragment.size() < BlockSize || Fragment.size() % BlockSize != 0) Fail("Malformed TLS CBC record", taBadRecordMac);
    D = FCipher->Decrypt(Fragment, FIv);
    // Takes the last ciphertext block as the next IV. It must come from Fragment before
    // OpenInPlace copies the plaintext over those bytes.
    FIv.assign(Fragment.end() - static_cast<std::ptrdiff_t>(BlockSize), Fragment.end());
  } else {
    // The explicit IV block plus at least one block of ciphertext.
    if (Fragment.size() < 2 * BlockSize || (Fragment.size() - BlockSize) % BlockSize != 0)
      Fail("Malformed TLS CBC record", taBadRecordMac);
    D = FCipher->Decrypt(Fragment.subspan(BlockSize), Fragment.first(BlockSize));
  }

  // From here on nothing branches on, or indexes by, the padding length or the plaintext
  // length: only the record length n shapes the work.
  const size_t N = D.size();
  const size_t MacLength = static_cast<size_t>(FInfo.MacLength);
  const uint64_t Pad = D[N - 1];
  uint64_t Accumulator = 0;
  // The count stays at 256 because the padding takes 1 to 256 bytes. Only positions I <= Pad
  // count: with Pad = 7 the last 8 bytes must all equal 7. The test I < N depends on the record
  // length alone.
  for (size_t I = 0; I < 256; ++I) {
    const uint64_t Byte = I < N ? D[N - 1 - I] : 0;
    Accumulator |= (Byte ^ Pad) & ~CtLess(Pad, I);
  }
  uint64_t Bad = ~CtIsZero(Accumulator) | CtLess(N, Pad + 1);
  // For N = 128, Pad = 7 and a 20-byte MAC this is 128 - 1 - 7 - 20 = 100. A padding too long for
  // the record makes it negative, which shows in the top bit.
  const uint64_t Signed = static_cast<uint64_t>(static_cast<int64_t>(N) - 1 - static_cast<int64_t>(Pad) -
                                                static_cast<int64_t>(MacLength));
  const uint64_t Negative = 0 - (Signed >> 63);
  Bad |= Negative;
  // A negative value becomes 0, so the MAC call below still gets a length within its bounds; wrong
  // padding bytes alone leave the computed value in place.
  const uint64_t Length = Signed & ~Negative;  // the plaintext length; 0 when the record is bad
  // The plaintext lengths possible for padding bytes 0 and 255. With N = 320 and a 20-byte MAC
  // they are 299 and 44, and the real length lies between them.
  const size_t LongestPlaintext = N > MacLength ? N - 1 - MacLength : 0;
  const size_t ShortestPlaintext = N > 256 + MacLength ? N - 256 - MacLength : 0;

  // The received MAC sits at D[Length, Length + MacLength): gather it with masks over every
  // position it could start at.
  TBytes ReceivedMac(MacLength);
  const size_t ScanStart = ShortestPlaintext;
  for (size_t I = ScanStart; I < N; ++I)
    for (size_t J = 0; J < MacLength; ++J)
      ReceivedMac[J] |= static_cast<uint8_t>(D[I] & CtEqual(I, Length + J));
  for (auto& Byte : ReceivedMac) Byte = static_cast<uint8_t>(Byte & ~Bad);

  // Stops before the length field, which ConstantTimeHmac adds itself because the length is still
  // secret here.
  uint8_t Header[11];
  SequenceBytes(Header);
  Header[8] = ContentType;
  Header[9] = static_cast<uint8_t>(RecordVersion >> 8);
  Header[10] = static_cast<uint8_t>(RecordVersion);
  // Runs for records with bad padding too; skipping it would make those failures measurably
  // faster.
  const TBytes ExpectedMac = VarrowTlsCbcRecordMac(FInfo.MacHash, FMacKey, Header,
                                                   std::span<const uint8_t>(D.data(), LongestPlaintext),
                                                   static_cast<size_t>(Length),
                                                   std::min(ShortestPlaintext, LongestPlaintext));
  const uint64_t MacMatches = VarrowTlsConstantTimeEqual(ExpectedMac, ReceivedMac) ? ~uint64_t{0} : 0;
  // Padding and MAC results are merged before the first branch on either, so both failures take
  // the same path.
  if ((MacMatches & ~Bad) == 0) Fail(AuthenticationFailed, taBadRecordMac);
  // MaxCiphertext leaves room for more than 16384 bytes of plaintext, so the limit is tested again
  // once the length is authenticated.
  if (Length > MaxPlaintext) Fail("TLS CBC plaintext overflow", taRecordOverflow);
  D.resize(static_cast<size_t>(Length));
  return D;
}

std::span<uint8_t> TVarrowTlsRecordProtection::OpenTls13(uint8_t ContentType, uint16_t RecordVersion,
                                                         std::span<uint8_t> Fragment, uint8_t& InnerType) {
  if (Fragment.size() < TagSize) Fail("Truncated protected TLS record", taBadRecordMac);
  if (ContentType != VarrowTlsContentApplicationData) Fail("Invalid TLS 1.3 outer content type", taUnexpectedMessage);
  if (Fragment.size() > MaxTls13Ciphertext) Fail("TLS 1.3 record overflow", taRecordOverflow);
  const size_t CiphertextSize = Fragment.size() - TagSize;
  const TBytes Nonce = XorNonce();
  // Rebuilds the received record header, whose length covers ciphertext and tag.
  const uint8_t AdditionalData[5] = {ContentType, static_cast<uint8_t>(RecordVersion >> 8),
                                     static_cast<uint8_t>(RecordVersion), static_cast<uint8_t>(Fragment.size() >> 8),
                                     static_cast<uint8_t>(Fragment.size())};
  const std::span<uint8_t> Inner = Fragment.first(CiphertextSize);
  if (!FCipher->OpenInPlace(Inner, Nonce, AdditionalData, Fragment.subspan(CiphertextSize)))
    Fail(AuthenticationFailed, taBadRecordMac);
  // Zeros after the type byte are padding. If the decrypted bytes end in 0x17, 0, 0, End stops
  // just behind 0x17, which is the type, and the content is what precedes it. Content that itself
  // ends in zeros is kept, since the scan stops at the type.
  size_t End = Inner.size();
  while (End > 0 && Inner[End - 1] == 0) --End;
  // A record of nothing but zeros, or an empty one, carries no type.
  if (End == 0) Fail("TLS 1.3 inner plaintext has no content type", taUnexpectedMessage);
  const uint8_t Type = Inner[End - 1];
  if (!IsProtectedType(Type)) Fail("Invalid TLS 1.3 inner content type", taUnexpectedMessage);
  if (End - 1 > MaxPlaintext) Fail("TLS 1.3 plaintext overflow", taRecordOverflow);
  InnerType = Type;
  return Inner.first(End - 1);
}

std::span<uint8_t> TVarrowTlsRecordProtection::OpenTls12Aead(uint8_t ContentType, uint16_t RecordVersion,
                                                             std::span<uint8_t> Fragment) {
  if (Fragment.size() < TagSize) Fail("Truncated protected TLS record", taBadRecordMac);
  if (!IsProtectedType(ContentType)) Fail("Invalid protected TLS content type", taUnexpectedMessage);
  if (Fragment.size() > MaxCiphertext) Fail("TLS 1.2 record overflow", taRecordOverflow);
  TBytes Nonce;
  size_t Start = 0;
  if (FInfo.Cipher == TVarrowCryptoCipherAlgorithm::caAes) {
    // The earlier test covers only the tag; without this one, the subtraction that gives
    // CiphertextSize could wrap below zero.
    if (Fragment.size() < ExplicitNonceSize + TagSize) Fail("Truncated TLS 1.2 GCM record", taBadRecordMac);
    Nonce = FIv;
    // The second nonce part comes from the record, not from the local counter. The counter still
    // takes part through the additional data, so a replayed or reordered record fails
    // authentication.
    Nonce.insert(Nonce.end(), Fragment.begin(), Fragment.begin() + ExplicitNonceSize);
    Start = ExplicitNonceSize;
  } else {
    Nonce = XorNonce();
  }
  // An AES fragment of 124 bytes holds 124 - 8 - 16 = 100 bytes of ciphertext, and this length,
  // not 124, is authenticated.
  const size_t CiphertextSize = Fragment.size() - Start - TagSize;
  uint8_t AdditionalData[13];
  SequenceBytes(AdditionalData);
  AdditionalData[8] = ContentType;
  AdditionalData[9] = static_cast<uint8_t>(RecordVersion >> 8);
  AdditionalData[10] = static_cast<uint8_t>(RecordVersion);
  AdditionalData[11] = static_cast<uint8_t>(CiphertextSize >> 8);
  AdditionalData[12] = static_cast<uint8_t>(CiphertextSize);
  const std::span<uint8_t> Plaintext = Fragment.subspan(Start, CiphertextSize);
  if (!FCipher->OpenInPlace(Plaintext, Nonce, AdditionalData, Fragment.subspan(Start + CiphertextSize)))
    Fail(AuthenticationFailed, taBadRecordMac);
  if (Plaintext.size() > MaxPlaintext) Fail("TLS 1.2 plaintext overflow", taRecordOverflow);
  // For AES the returned span starts 8 bytes into the fragment, behind the explicit nonce.
  return Plaintext;
}

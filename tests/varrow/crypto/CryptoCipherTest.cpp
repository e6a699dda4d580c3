// AES, GCM, DES, triple DES and ChaCha20-Poly1305 against FIPS 197, SP 800-38D, FIPS 46-3,
// SP 800-67 and RFC 8439 values on each code path, and the behaviour of the modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "CryptoTestUtil.h"
#include "varrow/crypto/Varrow.Crypto.Cipher.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

using namespace cryptotest;

namespace {

// Gives ciphertext followed by the 16-byte tag, the layout that Open takes apart again. The order
// of calls matters: the IV starts the message, the AAD goes in before the data, and the tag is
// read once the data has been encoded. EncodeBuffer is called for an empty plaintext too, so a
// message of AAD alone, or of nothing, still takes the same route to its tag.
Bytes Seal(TSymmetricAlgorithm& C, const Bytes& IV, const Bytes& AAD, const Bytes& Plain) {
  C.SetIV(IV.data(), IV.size());
  C.SetAAD(AAD);
  Bytes Out(Plain.size());
  C.EncodeBuffer(Plain.data(), Plain.size(), Out.data());
  // The tag is fetched by both accessors and compared, so each test that seals through this helper
  // also checks that GetAEADTag and CopyAEADTag agree.
  const TBytes Tag = C.GetAEADTag();
  uint8_t Copied[16];
  C.CopyAEADTag(Copied);
  EXPECT_EQ(Bytes(Tag.begin(), Tag.end()), Bytes(Copied, Copied + 16)) << "the copied tag";
  Out.insert(Out.end(), Tag.begin(), Tag.end());
  return Out;
}

// Empty on an authentication failure.
std::optional<Bytes> Open(TSymmetricAlgorithm& C, const Bytes& IV, const Bytes& AAD, const Bytes& Sealed) {
  // Without this check a shorter input would make the unsigned subtraction below wrap round to a
  // huge length.
  if (Sealed.size() < 16) return std::nullopt;
  const size_t N = Sealed.size() - 16;
  C.SetIV(IV.data(), IV.size());
  C.SetAAD(AAD);
  // The expected tag has to be in place before decoding, because DecodeBuffer itself reports the
  // mismatch by throwing.
  C.SetReceivedTag(std::span<const uint8_t>(Sealed).subspan(N));
  Bytes Out(N);
  try {
    // Just the authentication error becomes an empty result. Another error, such as a refused IV
    // length, leaves the helper and fails the calling test, so it can't pass for a rejected tag.
    C.DecodeBuffer(Sealed.data(), N, Out.data());
  } catch (const EVarrowCryptoAuthenticationError&) {
    return std::nullopt;
  }
  return Out;
}

// The returned cipher has its mode and key but no IV, which callers in chained, counter or GCM
// mode must still set. ECB callers can encode at once.
std::unique_ptr<TCipher_Rijndael> Aes(const Bytes& Key, TCipherMode Mode) {
  auto C = TCipher_Rijndael::Create();
  C->SetMode(Mode);
  C->SetKey(Key);
  return C;
}

// The authenticated mode of this cipher is selected with cmGCM as well, which lets Seal and Open
// drive it and AES through the same calls.
std::unique_ptr<TCipher_Chacha20Poly1305> Chacha(const Bytes& Key) {
  auto C = TCipher_Chacha20Poly1305::Create();
  C->SetMode(TCipherMode::cmGCM);
  C->SetKey(Key);
  return C;
}

// The parameter is the code path. Each test of this suite builds a TPathScope from it before it
// creates a cipher, and a new test here needs the same first line, or its five runs would not
// differ by path.
class CipherPaths : public testing::TestWithParam<TPath> {};

TEST_P(CipherPaths, Fips197ExampleBlocks) {
  TPathScope Scope(GetParam());
  const struct {
    const char* Key;
    const char* Cipher;
  } Rows[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  const Bytes Plain = Hex("00112233445566778899aabbccddeeff");
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Key);
    auto C = Aes(Hex(Row.Key), TCipherMode::cmECB);
    Bytes B = Plain;
    // Source and destination are the same buffer here and in the decode below, so the vectors also
    // cover in-place work.
    C->EncodeBuffer(B.data(), B.size(), B.data());
    EXPECT_EQ(ToHex(B), Row.Cipher);
    C->DecodeBuffer(B.data(), B.size(), B.data());
    EXPECT_EQ(B, Plain);
  }
}

// One authenticated encryption case, with the byte strings in hex. A null Sealed means that no
// expected output is listed and the row is checked by its round trip only.
struct TAeadRow {
  const char* Key;
  const char* IV;
  const char* AAD;
  const char* Plain;
  const char* Sealed;  // ciphertext || tag
  const char* Why;
};

TEST_P(CipherPaths, Sp80038dGcmVectors) {
  TPathScope Scope(GetParam());
  const char* P3 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
  const TAeadRow Rows[] = {
      {"00000000000000000000000000000000", "000000000000000000000000", "", "",
       "58e2fccefa7e3061367f1d57a4e7455a", "test case 1: nothing to encrypt"},
      {"00000000000000000000000000000000", "000000000000000000000000", "", "00000000000000000000000000000000",
       "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf", "test case 2: one block"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "", P3,
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985"
       "4d5c2af327cd64a62cf35abd2ba6fab4",
       "test case 3: four blocks"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091"
       "5bc94fbc3221a5db94fae95ae7121a47",
       "test case 4: AAD and a partial last block"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2", "",
       nullptr, "empty plaintext with AAD"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    auto C = Aes(Hex(Row.Key), TCipherMode::cmGCM);
    // Sealing and opening use one cipher object, so the second SetIV must start a fresh message
    // with nothing left over from the first.
    const Bytes Sealed = Seal(*C, Hex(Row.IV), Hex(Row.AAD), Hex(Row.Plain));
    if (Row.Sealed != nullptr) {
      EXPECT_EQ(ToHex(Sealed), Row.Sealed);
    }
    const auto Opened = Open(*C, Hex(Row.IV), Hex(Row.AAD), Sealed);
    ASSERT_TRUE(Opened.has_value());
    EXPECT_EQ(*Opened, Hex(Row.Plain));
  }
}

TEST_P(CipherPaths, Rfc8439Aead) {
  TPathScope Scope(GetParam());
  const Bytes Key = Hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const Bytes Nonce = Hex("070000004041424344454647");
  const Bytes AAD = Hex("50515253c0c1c2c3c4c5c6c7");
  const Bytes Plain = Ascii(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.");
  auto C = Chacha(Key);
  const Bytes Sealed = Seal(*C, Nonce, AAD, Plain);
  EXPECT_EQ(ToHex(Sealed),
            "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b"
            "2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b"
            "6116"
            "1ae10b594f09e26a7e902ecbd0600691");
  const auto Opened = Open(*C, Nonce, AAD, Sealed);
  ASSERT_TRUE(Opened.has_value());
  EXPECT_EQ(*Opened, Plain);
}

// 129 bytes: two whole blocks and one byte, keystream blocks with counters 1, 2 and 3.
TEST_P(CipherPaths, ChachaDataBlocksStartAtCounterOne) {
  TPathScope Scope(GetParam());
  const Bytes Key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Bytes Nonce = Hex("000000090000004a00000000");
  // With an all-zero plaintext the ciphertext equals the keystream, so it can be compared with raw
  // ChaCha blocks.
  const Bytes Plain(129, 0);
  auto C = Chacha(Key);
  const Bytes Sealed = Seal(*C, Nonce, {}, Plain);
  // The ChaCha state is laid out by hand: four constant words, the key in words 4 to 11, the block
  // counter in word 12 and the nonce in words 13 to 15. Copying key and nonce with memcpy gives
  // the right words on a little-endian host.
  uint32_t State[16] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
  std::memcpy(State + 4, Key.data(), 32);
  std::memcpy(State + 13, Nonce.data(), 12);
  Bytes Expected;
  for (uint32_t Counter = 1; Counter <= 3; ++Counter) {
    State[12] = Counter;
    uint32_t Block[16];
    ChachaBlockPortable(Block, State);
    const auto* P = reinterpret_cast<const uint8_t*>(Block);
    Expected.insert(Expected.end(), P, P + 64);
  }
  // Three blocks make 192 bytes, of which the message uses 129: all of the first two and one byte
  // of the third.
  Expected.resize(129);
  EXPECT_EQ(ToHex(Bytes(Sealed.begin(), Sealed.begin() + 129)), ToHex(Expected));
  // The expected value is the counter of the last block used, not the next free one, although just
  // one byte of block 3 was needed.
  EXPECT_EQ(C->BlockCounter(), 3u);
  // RFC 8439 2.3.2: the block function with counter 1.
  State[12] = 1;
  uint32_t Block[16];
  ChachaBlockPortable(Block, State);
  EXPECT_EQ(ToHex(Bytes(reinterpret_cast<uint8_t*>(Block), reinterpret_cast<uint8_t*>(Block) + 64)),
            "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4ed2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
}

// The AEAD of RFC 8439 section 2.8 written out plainly: the keystream from the portable block
// function, Poly1305 in five 26-bit limbs with a full reduction at the end.
Bytes TextbookChachaPoly(const Bytes& Key, const Bytes& Nonce, const Bytes& AAD, const Bytes& Plain) {
  uint32_t State[16] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
  std::memcpy(State + 4, Key.data(), 32);
  std::memcpy(State + 13, Nonce.data(), 12);
  // Each call overwrites the counter word in the shared State, so blocks can be asked for in any
  // order; the other words stay as set above.
  const auto Block = [&](uint32_t Counter) {
    State[12] = Counter;
    uint32_t Out[16];
    ChachaBlockPortable(Out, State);
    return Bytes(reinterpret_cast<uint8_t*>(Out), reinterpret_cast<uint8_t*>(Out) + 64);
  };
  // Block 0 never encrypts data. Its first 16 bytes become the Poly1305 multiplier r, the next 16
  // the value s added at the end.
  const Bytes OneTime = Block(0);
  Bytes Sealed = Plain;
  for (size_t At = 0; At < Sealed.size(); At += 64) {
    // Data starts at counter 1, so byte offset 128, for example, takes block 128 / 64 + 1 = 3.
    const Bytes Stream = Block(static_cast<uint32_t>(At / 64 + 1));
    for (size_t I = At; I < std::min(Sealed.size(), At + 64); ++I) Sealed[I] ^= Stream[I - At];
  }
  const auto Word = [](const uint8_t* P) { return uint64_t{P[0]} | uint64_t{P[1]} << 8 | uint64_t{P[2]} << 16 | uint64_t{P[3]} << 24; };
  // These masks are the clamping that Poly1305 demands of r: the top four bits of each 32-bit word
  // are cleared, and the low two bits of the last three words as well.
  const uint64_t T0 = Word(&OneTime[0]) & 0x0FFFFFFF, T1 = Word(&OneTime[4]) & 0x0FFFFFFC;
  const uint64_t T2 = Word(&OneTime[8]) & 0x0FFFFFFC, T3 = Word(&OneTime[12]) & 0x0FFFFFFC;
  // Regroups four 32-bit words into limbs of 26 bits. Limb 1, for example, takes the 6 bits of T0
  // left above bit 25 and the low 20 bits of T1. The last limb holds the remaining 24 bits.
  const uint64_t R[5] = {T0 & 0x3FFFFFF, (T0 >> 26 | T1 << 6) & 0x3FFFFFF, (T1 >> 20 | T2 << 12) & 0x3FFFFFF,
                         (T2 >> 14 | T3 << 18) & 0x3FFFFFF, T3 >> 8};
  uint64_t H[5] = {};
  // Adds the data to H block by block, multiplying by r modulo 2^130 - 5 after each. Every call
  // pads its own input to a multiple of 16 bytes, which is why AAD and ciphertext must come in
  // separate calls: joined, they would lose the padding between them. Empty data leaves H
  // unchanged.
  const auto Absorb = [&](const Bytes& Data) {
    for (size_t At = 0; At < Data.size(); At += 16) {
      uint8_t M[17] = {};
      const size_t N = std::min<size_t>(16, Data.size() - At);
      std::memcpy(M, Data.data() + At, N);
      M[16] = 1;  // zero padding, the 2^128 bit on every block
      H[0] += Word(M) & 0x3FFFFFF;
      // Limb 1 starts at bit 26, which is bit 2 of byte 3, hence the offset of 3 and the shift of
      // 2. The next limbs start at bits 52, 78 and 104 and follow the same pattern. The last also
      // takes the 2^128 bit, which lands at its bit 24.
      H[1] += Word(M + 3) >> 2 & 0x3FFFFFF;
      H[2] += Word(M + 6) >> 4 & 0x3FFFFFF;
      H[3] += Word(M + 9) >> 6 & 0x3FFFFFF;
      H[4] += Word(M + 12) >> 8 | uint64_t{M[16]} << 24;
      uint64_t D[5];
      for (int I = 0; I < 5; ++I) {
        D[I] = 0;
        // Schoolbook multiplication with the reduction built in. A product whose limb indexes add
        // up to 5 or more has a weight of at least 2^130, and since 2^130 equals 5 in this field
        // it drops five places and is multiplied by 5. For I = 0 and J = 4 that is H[4] * 5 *
        // R[1]. With limbs this small the sum of five products fits in 64 bits.
        for (int J = 0; J < 5; ++J) D[I] += H[J] * (J <= I ? R[I - J] : 5 * R[5 + I - J]);
      }
      for (int I = 0; I < 4; ++I) {
        D[I + 1] += D[I] >> 26;
        D[I] &= 0x3FFFFFF;
      }
      // What overflows the top limb has weight 2^130 and so returns to limb 0 times 5. One further
      // carry into limb 1 is enough: it may end slightly above 26 bits, which the next
      // multiplication has room for.
      D[0] += (D[4] >> 26) * 5;
      D[4] &= 0x3FFFFFF;
      D[1] += D[0] >> 26;
      D[0] &= 0x3FFFFFF;
      std::copy(D, D + 5, H);
    }
  };
  Absorb(AAD);
  Absorb(Sealed);
  // The closing block holds the AAD length and the ciphertext length as 64-bit little-endian
  // numbers. Plain.size() serves for the latter because a stream cipher keeps the length.
  Bytes Lengths(16);
  for (int I = 0; I < 8; ++I) {
    Lengths[I] = static_cast<uint8_t>(uint64_t{AAD.size()} >> 8 * I);
    Lengths[8 + I] = static_cast<uint8_t>(uint64_t{Plain.size()} >> 8 * I);
  }
  Absorb(Lengths);
  // Full carry, then h - p where h >= p.
  for (int Pass = 0; Pass < 2; ++Pass) {
    // The fold into limb 0 at the end of the first pass can push that limb over 26 bits again, so
    // a second pass carries it on.
    for (int I = 0; I < 4; ++I) {
      H[I + 1] += H[I] >> 26;
      H[I] &= 0x3FFFFFF;
    }
    H[0] += (H[4] >> 26) * 5;
    H[4] &= 0x3FFFFFF;
  }
  // G is H + 5. If that reaches 2^130 then H was at least p = 2^130 - 5, and G without its top bit
  // is H - p. For H = p, G is exactly 2^130, bit 26 of G[4] is set, and masking leaves 0.
  uint64_t G[5] = {H[0] + 5, H[1], H[2], H[3], H[4]};
  for (int I = 0; I < 4; ++I) {
    G[I + 1] += G[I] >> 26;
    G[I] &= 0x3FFFFFF;
  }
  if (G[4] >> 26) {
    G[4] &= 0x3FFFFFF;
    std::copy(G, G + 5, H);
  }
  unsigned __int128 Acc = 0;
  // The limbs add up to 130 bits; the top two fall out of the 128-bit accumulator, which is right
  // because the tag is taken modulo 2^128.
  for (int I = 4; I >= 0; --I) Acc = Acc << 26 | H[I];
  unsigned __int128 S = 0;
  for (int I = 15; I >= 0; --I) S = S << 8 | OneTime[16 + I];
  // The unsigned addition wraps at 2^128, as the definition of the tag wants.
  Acc += S;
  for (int I = 0; I < 16; ++I) Sealed.push_back(static_cast<uint8_t>(Acc >> 8 * I));
  return Sealed;
}

// Every length from 0 to 300 with associated data of 0 to 40 bytes (13, a TLS record
// header, among them), sealed and opened in place at every offset from a 64-byte boundary up
// to 7, against the plain construction: the short single-call messages, the key block shared
// with the data and the lane groups all meet partial blocks and unaligned buffers.
TEST_P(CipherPaths, ChachaPolyEveryLengthUnalignedMatchesTextbook) {
  TPathScope Scope(GetParam());
  TRandomBytes Rng(11);
  const Bytes Key = Rng.Take(32);
  // One cipher object serves all 301 lengths, so state left behind by one message, or by the
  // rejected one at the end of each round, would show up in the next.
  auto C = Chacha(Key);
  alignas(64) uint8_t Area[64 + 300 + 16 + 8];
  for (size_t Len = 0; Len <= 300; ++Len) {
    SCOPED_TRACE(Len);
    // Lengths divisible by 3 get 13 bytes of AAD, the others Len % 41. So 12 gives 13, 40 gives 40
    // and 82 gives none.
    const Bytes Nonce = Rng.Take(12), AAD = Rng.Take(Len % 3 == 0 ? 13 : Len % 41), Plain = Rng.Take(Len);
    const Bytes Expected = TextbookChachaPoly(Key, Nonce, AAD, Plain);
    // The offset follows from the length, so each length is tried at one alignment: 13 bytes, for
    // example, start 5 bytes past the boundary.
    const size_t Offset = Len % 8;
    uint8_t* At = Area + 64 + Offset;
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (Len > 0) std::memcpy(At, Plain.data(), Len);
    C->SetIV(Nonce.data(), Nonce.size());
    C->SetAAD(AAD);
    C->EncodeBuffer(At, Len, At);
    const TBytes Tag = C->GetAEADTag();
    Bytes Sealed(At, At + Len);
    Sealed.insert(Sealed.end(), Tag.begin(), Tag.end());
    ASSERT_EQ(ToHex(Sealed), ToHex(Expected));
    C->SetIV(Nonce.data(), Nonce.size());
    C->SetAAD(AAD);
    C->SetReceivedTag(Tag);
    C->DecodeBuffer(At, Len, At);
    ASSERT_EQ(ToHex(Bytes(At, At + Len)), ToHex(Plain));
    // One flipped bit of the last ciphertext byte (or of the tag when there is none).
    Bytes Bad = Sealed;
    Bad[Len > 0 ? Len - 1 : Len] ^= 0x80;
    ASSERT_FALSE(Open(*C, Nonce, AAD, Bad).has_value());
  }
}

// Runs each test of the suite once per path, with PathName as the suffix of the test name. A new
// path gets this coverage only if it is added to the list.
INSTANTIATE_TEST_SUITE_P(Paths, CipherPaths,
                         testing::Values(TPath::Portable, TPath::Sse2, TPath::Avx2, TPath::Avx512, TPath::Native),
                         [](const auto& Info) { return std::string(PathName(Info.param)); });

TEST(TCipher_Rijndael, GcmIvMustBe96Bits) {
  auto C = Aes(Bytes(16, 1), TCipherMode::cmGCM);
  // 11 and 13 sit right beside the one accepted length of 12, and 16 is a full AES block, which
  // the other modes do take as an IV.
  for (size_t Length : {8u, 16u, 0u, 11u, 13u}) {
    SCOPED_TRACE(Length);
    const Bytes IV(Length, 7);
    try {
      C->SetIV(IV.data(), IV.size());
      FAIL() << "accepted";
    } catch (const EVarrowCryptoError& E) {
      EXPECT_STREQ(E.what(), "The initialization vector is invalid");
    }
  }
}

TEST(TCipher_Rijndael, GcmCounterWrapsInItsLastFourBytes) {
  // The 16-byte start value goes in under CTR because GCM refuses that length. Switching the mode
  // afterwards keeps the vector, and the increment then follows the GCM rule: the last four bytes
  // wrap to zero and the byte before them stays 0b, where CTR would carry into it.
  auto C = Aes(Bytes(16, 1), TCipherMode::cmCTR);
  const Bytes IV = Hex("000102030405060708090a0bffffffff");
  C->SetIV(IV.data(), IV.size());
  C->SetMode(TCipherMode::cmGCM);
  C->IncBlockCounter();
  EXPECT_EQ(ToHex(C->Vector()), "000102030405060708090a0b00000000");
}

TEST(TCipher_Rijndael, GcmFirstDataBlockUsesInitialCounterPlusOne) {
  for (TPath P : {TPath::Portable, TPath::Native}) {
    SCOPED_TRACE(PathName(P));
    TPathScope Scope(P);
    const Bytes Key = Hex("feffe9928665731c6d6a8f9467308308"), IV = Hex("cafebabefacedbaddecaf888");
    TRandomBytes Rng(5);
    const Bytes Plain = Rng.Take(200);
    auto Gcm = Aes(Key, TCipherMode::cmGCM);
    const Bytes Sealed = Seal(*Gcm, IV, {}, Plain);
    auto Ctr = Aes(Key, TCipherMode::cmCTR);
    Bytes Counter = IV;
    // GCM keeps counter value 1 for masking the tag, so its data starts at 2. Plain CTR started
    // from IV || 00000002 must therefore give the same ciphertext. The 200 bytes cover twelve
    // blocks and a half.
    for (uint8_t B : {0, 0, 0, 2}) Counter.push_back(B);
    Ctr->SetIV(Counter.data(), Counter.size());
    Bytes Out(Plain.size());
    Ctr->EncodeBuffer(Plain.data(), Plain.size(), Out.data());
    EXPECT_EQ(ToHex(Out), ToHex(Bytes(Sealed.begin(), Sealed.begin() + 200)));
  }
}

TEST(TCipher_Rijndael, TagMustBeExactlySixteenBytesAndFailureWipesOutput) {
  auto C = Aes(Bytes(16, 3), TCipherMode::cmGCM);
  const Bytes IV(12, 9), Plain = Ascii("attack at dawn, bring snacks");
  const Bytes Sealed = Seal(*C, IV, {}, Plain);
  const size_t N = Plain.size();
  C->SetIV(IV.data(), IV.size());
  C->SetAAD({});
  // The first 15 bytes of the genuine tag: a correct prefix must still be refused.
  C->SetReceivedTag(std::span<const uint8_t>(Sealed).subspan(N, 15));
  // The filler is neither zero nor plaintext, so the comparison below can tell a wiped buffer from
  // an untouched one.
  Bytes Out(N, 0xEE);
  EXPECT_THROW(C->DecodeBuffer(Sealed.data(), N, Out.data()), EVarrowCryptoAuthenticationError);
  EXPECT_EQ(Out, Bytes(N, 0)) << "unauthenticated plaintext is wiped";
  // One flipped tag bit.
  Bytes Bad = Sealed;
  Bad.back() ^= 1;
  EXPECT_FALSE(Open(*C, IV, {}, Bad).has_value());
  // The genuine message still opens on the same object after two refusals, so a failure does not
  // spoil the cipher for later use.
  EXPECT_TRUE(Open(*C, IV, {}, Sealed).has_value());
  try {
    // Here the calls are made directly, because Open swallows the exception and its text could not
    // be read.
    Open(*C, IV, {}, Sealed);
    C->SetIV(IV.data(), IV.size());
    C->SetReceivedTag(std::span<const uint8_t>(Bad).subspan(N));
    C->DecodeBuffer(Bad.data(), N, Out.data());
    FAIL();
  } catch (const EVarrowCryptoAuthenticationError& E) {
    EXPECT_STREQ(E.what(), "Ciphertext authentication failed");
  }
}

TEST(TCipher_Rijndael, CtrCountersAndPartialLastBlock) {
  for (TPath P : {TPath::Portable, TPath::Native}) {
    SCOPED_TRACE(PathName(P));
    TPathScope Scope(P);
    const Bytes Key(16, 0x42);
    const Bytes IV = Hex("f0f1f2f3f4f5f6f7f8f9fafbfffffffe");
    auto C = Aes(Key, TCipherMode::cmCTR);
    C->SetIV(IV.data(), IV.size());
    Bytes Data(40, 0);
    C->EncodeBuffer(Data.data(), Data.size(), Data.data());
    // Counters IV, IV+1, IV+2 (the carry crosses the low word); the counter ends at IV+3.
    EXPECT_EQ(ToHex(C->Vector()), "f0f1f2f3f4f5f6f7f8f9fafc00000001");
    // ECB over the three counter blocks yields the CTR keystream by hand, and because the data was
    // all zero, that keystream is also the expected ciphertext. It is cut to 40 bytes, as the
    // third block is only half used.
    auto E = Aes(Key, TCipherMode::cmECB);
    Bytes Blocks = Hex("f0f1f2f3f4f5f6f7f8f9fafbfffffffe" "f0f1f2f3f4f5f6f7f8f9fafbffffffff" "f0f1f2f3f4f5f6f7f8f9fafc00000000");
    E->EncodeBuffer(Blocks.data(), Blocks.size(), Blocks.data());
    Blocks.resize(40);
    EXPECT_EQ(ToHex(Data), ToHex(Blocks));
  }
}

TEST(TCipher_Rijndael, CbcChainContinuesAcrossCalls) {
  const Bytes Key(16, 5), IV(16, 6);
  TRandomBytes Rng(9);
  const Bytes Plain = Rng.Take(32);
  auto A = Aes(Key, TCipherMode::cmCBC);
  A->SetIV(IV.data(), IV.size());
  Bytes One(32);
  A->EncodeBuffer(Plain.data(), 32, One.data());
  auto B = Aes(Key, TCipherMode::cmCBC);
  B->SetIV(IV.data(), IV.size());
  // The second object gets the same 32 bytes in two calls without a new SetIV. The results match
  // only if the last ciphertext block is kept as the chaining value for the next call.
  Bytes Two(32);
  B->EncodeBuffer(Plain.data(), 16, Two.data());
  B->EncodeBuffer(Plain.data() + 16, 16, Two.data() + 16);
  EXPECT_EQ(One, Two);
  EXPECT_THROW(B->EncodeBuffer(Plain.data(), 15, Two.data()), EVarrowCryptoError) << "partial block";
}

TEST(TCipher_Rijndael, ShortIvChangesOnlyItsBytes) {
  auto C = Aes(Bytes(16, 5), TCipherMode::cmCBC);
  const Bytes Full(16, 0xAB), Short(8, 0x11);
  C->SetIV(Full.data(), Full.size());
  // The second IV covers the first eight bytes, and the rest keep the values of the previous one.
  // A caller who reuses a cipher with a short IV therefore gets a mixture of both.
  C->SetIV(Short.data(), Short.size());
  EXPECT_EQ(ToHex(C->Vector()), "1111111111111111abababababababab");
}

TEST(TSymmetricAlgorithm, KeySizeErrorsNameClassAndSizes) {
  // Factories rather than objects, so that four different classes fit in one table. The sizes in
  // the messages count the DES parity bits, which makes a single DES key 64 bits.
  const struct {
    std::function<std::unique_ptr<TSymmetricAlgorithm>()> Make;
    size_t KeyLength;
    const char* Message;
  } Rows[] = {
      {[] { return TCipher_Rijndael::Create(); }, 20,
       "Invalid key size for TCipher_Rijndael: expected 128, 192, 256 bits"},
      {[] { return TCipher_3DES::Create(); }, 8, "Invalid key size for TCipher_3DES: expected 128, 192 bits"},
      {[] { return TCipher_1DES::Create(); }, 16, "Invalid key size for TCipher_1DES: expected 64 bits"},
      {[] { return TCipher_Chacha20Poly1305::Create(); }, 16,
       "Invalid key size for TCipher_Chacha20Poly1305: expected 256 bits"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Message);
    auto C = Row.Make();
    const Bytes Key(Row.KeyLength, 1);
    try {
      C->SetKey(Key);
      FAIL() << "accepted";
    } catch (const EVarrowCryptoError& E) {
      EXPECT_STREQ(E.what(), Row.Message);
      EXPECT_EQ(E.ErrorCode, TVarrowCryptoErrorCode::seInvalidInputArgs);
    }
    // A refused key must leave the cipher unusable rather than half set up.
    EXPECT_FALSE(C->Initialized());
  }
}

TEST(TSymmetricAlgorithm, MisuseErrors) {
  // No key and no mode are set. The first call below thus fails for want of a key, and the tag
  // calls show that the default mode is not GCM.
  auto Aes128 = TCipher_Rijndael::Create();
  Bytes B(16);
  try {
    Aes128->EncodeBuffer(B.data(), 16, B.data());
    FAIL();
  } catch (const EVarrowCryptoError& E) {
    EXPECT_STREQ(E.what(), "TCipher_Rijndael is not initialized; set its key first");
  }
  try {
    Aes128->GetAEADTag();
    FAIL();
  } catch (const EVarrowCryptoError& E) {
    EXPECT_STREQ(E.what(), "This operation requires GCM mode");
  }
  try {
    uint8_t Tag[16];
    Aes128->CopyAEADTag(Tag);
    FAIL();
  } catch (const EVarrowCryptoError& E) {
    EXPECT_STREQ(E.what(), "This operation requires GCM mode");
  }
  auto Des = TCipher_1DES::Create();
  try {
    Des->SetMode(TCipherMode::cmGCM);
    FAIL();
  } catch (const EVarrowCryptoError& E) {
    EXPECT_STREQ(E.what(), "GCM requires a 128-bit block cipher");
  }
  const Bytes Long(17, 0);
  // One byte more than the AES block is refused, whereas a shorter IV is accepted in CBC.
  EXPECT_THROW(Aes128->SetIV(Long.data(), Long.size()), EVarrowCryptoError);
  // There is no assertion here: an exception would fail the test by itself.
  Aes128->SetIVBytes({});  // the property setter ignores an empty array
}

TEST(TCipher_DES, PublishedVectors) {
  const struct {
    const char* Key;
    const char* Plain;
    const char* Cipher;
    const char* Why;
  } Rows[] = {
      {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405", "the classic FIPS 46-3 walk-through"},
      {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815", "\"Now is t\""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    auto C = TCipher_1DES::Create();
    C->SetMode(TCipherMode::cmECB);
    C->SetKey(Hex(Row.Key));
    Bytes B = Hex(Row.Plain);
    C->EncodeBuffer(B.data(), B.size(), B.data());
    EXPECT_EQ(ToHex(B), Row.Cipher);
    C->DecodeBuffer(B.data(), B.size(), B.data());
    EXPECT_EQ(ToHex(B), Row.Plain);
  }
}

TEST(TCipher_DES, ParityBitsAreIgnored) {
  auto A = TCipher_1DES::Create(), B = TCipher_1DES::Create();
  A->SetMode(TCipherMode::cmECB);
  B->SetMode(TCipherMode::cmECB);
  Bytes Key = Hex("133457799bbcdff1");
  A->SetKey(Key);
  // Flips the lowest bit of each key byte. Those eight bits are parity and take no part in the DES
  // key schedule, so both keys must encrypt alike.
  for (auto& K : Key) K ^= 1;
  B->SetKey(Key);
  Bytes X = Hex("0123456789abcdef"), Y = X;
  A->EncodeBuffer(X.data(), 8, X.data());
  B->EncodeBuffer(Y.data(), 8, Y.data());
  EXPECT_EQ(X, Y);
}

TEST(TCipher_3DES, Sp80067ExampleAndKeyingOptionTwo) {
  auto C = TCipher_3DES::Create();
  C->SetMode(TCipherMode::cmECB);
  // Three different 8-byte keys in a row, applied to three blocks of text.
  C->SetKey(Hex("0123456789abcdef23456789abcdef01456789abcdef0123"));
  Bytes B = Ascii("The qufck brown fox jump");
  C->EncodeBuffer(B.data(), B.size(), B.data());
  EXPECT_EQ(ToHex(B), "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
  C->DecodeBuffer(B.data(), B.size(), B.data());
  EXPECT_EQ(B, Ascii("The qufck brown fox jump"));

  auto Two = TCipher_3DES::Create(), Three = TCipher_3DES::Create();
  Two->SetKey(Hex("0123456789abcdef23456789abcdef01"));
  // The last eight bytes repeat the first eight. That is what a 16-byte key stands for: the first
  // key is used again as the third. No mode is set on either object, so both run in the default
  // one, with an IV.
  Three->SetKey(Hex("0123456789abcdef23456789abcdef010123456789abcdef"));
  const Bytes IV(8, 4);
  Two->SetIV(IV.data(), 8);
  Three->SetIV(IV.data(), 8);
  Bytes X = Ascii("sixteen byte msg"), Y = X;
  Two->EncodeBuffer(X.data(), 16, X.data());
  Three->EncodeBuffer(Y.data(), 16, Y.data());
  EXPECT_EQ(X, Y);
}

TEST(TCipher_Chacha20Poly1305, NonceMustBe96Bits) {
  auto C = Chacha(Bytes(32, 1));
  for (size_t Length : {8u, 16u, 0u}) {
    const Bytes N(Length, 0);
    // No Open or Seal is needed: the length is checked as soon as the nonce is set.
    EXPECT_THROW(C->SetIV(N.data(), N.size()), EVarrowCryptoError) << Length;
  }
}

}  // namespace

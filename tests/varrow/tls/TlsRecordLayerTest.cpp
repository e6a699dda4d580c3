/*
 * Checks that protected TLS records survive a round trip and that damaged, misplaced or oversized
 * ones are refused with the right alert. Most tests build a writer and a reader from the same
 * generated keys, seal with one and open with the other; both count records from 0 and must stay
 * in step. Where Seal cannot produce the wanted bytes, the tests encrypt a record by hand with the
 * plain cipher and give it to a fresh reader, because such records are made for sequence 0. The
 * last test compares the CBC record MAC with an ordinary HMAC.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TlsTestUtil.h"
#include "varrow/tls/Varrow.Tls.RecordLayer.h"

using namespace tlstest;
using enum TVarrowTlsVersion;

// Writes the record counter directly, so tests can reach sequence 1 or 2^64-1 without sealing that
// many records. It stands outside the unnamed namespace below, whose types other files cannot
// name.
struct TVarrowTlsRecordProtectionTestAccess {
  static void SetSequence(TVarrowTlsRecordProtection& P, uint64_t Sequence) { P.FSequence = Sequence; }
};

namespace {

struct TKeys {
  TBytes Key, Iv, MacKey;
};

// Fills each key with bytes counting up from its own start, modulo 256. Seed 17 starts the key at
// 17, the IV at 51 and the MAC key at 85, so mixing them up changes the result. A length of 0 in
// Info leaves that key empty.
TKeys MakeKeys(const TVarrowTlsCipherInfo& Info, uint8_t Seed) {
  TKeys K;
  for (int I = 0; I < Info.KeyLength; ++I) K.Key.push_back(uint8_t(Seed + I));
  for (int I = 0; I < Info.IvLength; ++I) K.Iv.push_back(uint8_t(Seed * 3 + I));
  for (int I = 0; I < Info.MacLength; ++I) K.MacKey.push_back(uint8_t(Seed * 5 + I));
  return K;
}

struct TPair {
  TVarrowTlsCipherInfo Info;
  std::unique_ptr<TVarrowTlsRecordProtection> Writer, Reader;
};

// Both ends get equal keys but keep their own sequence numbers. The lookup uses EXPECT_TRUE
// because gtest's ASSERT macros only work in functions that return void.
TPair MakePair(uint16_t Suite, TVarrowTlsVersion Version) {
  TPair P;
  EXPECT_TRUE(VarrowTlsCipherInfo(Suite, Version, P.Info));
  const TKeys K = MakeKeys(P.Info, 17);
  P.Writer = std::make_unique<TVarrowTlsRecordProtection>(Version, P.Info, K.Key, K.Iv, K.MacKey);
  P.Reader = std::make_unique<TVarrowTlsRecordProtection>(Version, P.Info, K.Key, K.Iv, K.MacKey);
  return P;
}

struct TRecord {
  uint8_t Type;
  uint16_t Version;
  TBytes Fragment;
};

// Takes the five header bytes apart (type, version, length) and checks that the length field
// covers exactly the rest of the record.
TRecord Split(const TBytes& Record) {
  EXPECT_GE(Record.size(), 5u);
  EXPECT_EQ(size_t(Record[3] << 8 | Record[4]), Record.size() - 5);
  return {Record[0], uint16_t(Record[1] << 8 | Record[2]), TBytes(Record.begin() + 5, Record.end())};
}

// InnerType receives the type reported by Open, which in TLS 1.3 differs from the header's type
// for anything but application data. It is left untouched when Open raises.
TBytes OpenRecord(TVarrowTlsRecordProtection& Reader, const TRecord& R, uint8_t* InnerType = nullptr) {
  uint8_t Type = 0;
  TBytes Plain;
  Reader.Open(R.Type, R.Version, R.Fragment, Type, Plain);
  if (InnerType) *InnerType = Type;
  return Plain;
}

// Gives 5, 36, 67 and so on; as 31 is odd, the values repeat only after 256 bytes, so shifted or
// swapped blocks are noticed.
std::vector<uint8_t> Pattern(size_t Size) {
  std::vector<uint8_t> Out(Size);
  for (size_t I = 0; I < Size; ++I) Out[I] = uint8_t(I * 31 + 5);
  return Out;
}

struct TSuiteVersion {
  uint16_t Suite;
  TVarrowTlsVersion Version;
};

std::vector<TSuiteVersion> EverySuiteAndVersion() {
  std::vector<TSuiteVersion> Out;
  // The counter is wider than a suite code, as a uint16_t would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (uint32_t Suite = 0; Suite <= 0xFFFF; ++Suite)
    for (auto Version : {tvTls10, tvTls11, tvTls12, tvTls13}) {
      TVarrowTlsCipherInfo Info;
      if (VarrowTlsCipherInfo(uint16_t(Suite), Version, Info)) Out.push_back({uint16_t(Suite), Version});
    }
  return Out;
}

}  // namespace

// Every suite with every version it allows: records of each type and of the boundary sizes
// come back as they went in, in sequence; then the faults a peer or an attacker can cause.
TEST(TlsRecordLayer, EverySuiteSealsOpensAndRefusesDamage) {
  const auto Cases = EverySuiteAndVersion();
  // Catches a suite that was added to or dropped from the lookup without this test being updated.
  ASSERT_EQ(Cases.size(), 57u);  // 3 TLS 1.3 + 30 TLS 1.2 + 12 TLS 1.1 + 12 TLS 1.0
  for (const auto& Case : Cases) {
    SCOPED_TRACE(testing::Message() << "suite " << std::hex << Case.Suite << " version " << int(Case.Version));
    auto P = MakePair(Case.Suite, Case.Version);
    // TLS 1.3 records carry the TLS 1.2 version code on the wire.
    const uint16_t WireVersion = Case.Version == tvTls13 ? 0x0303 : VarrowTlsVersionCode(Case.Version);
    const struct {
      uint8_t Type;
      size_t Size;
    } Sends[] = {{22, 0}, {23, 1}, {21, 2}, {23, 100}, {23, 16384}};
    // All five records go through the same pair, so each one after the first also depends on the
    // sequence number, and in TLS 1.0 CBC on the IV, left by the one before.
    for (const auto& Send : Sends) {
      const auto Plain = Pattern(Send.Size);
      const TRecord R = Split(P.Writer->Seal(Send.Type, Plain));
      EXPECT_EQ(R.Version, WireVersion);
      // TLS 1.3 shows type 23 on every protected record and keeps the real type inside the
      // encrypted part.
      EXPECT_EQ(R.Type, Case.Version == tvTls13 ? 23 : Send.Type);
      uint8_t Inner = 0;
      EXPECT_EQ(ToHex(OpenRecord(*P.Reader, R, &Inner)), ToHex(Plain));
      EXPECT_EQ(Inner, Send.Type);
    }
    EXPECT_EQ(P.Writer->Sequence(), 5u);
    EXPECT_EQ(P.Reader->Sequence(), 5u);

    // Each fault on a fresh pair, so TLS 1.0's chained IV starts in step.
    auto Faulty = [&](const char* Why, auto Damage, uint8_t Alert) {
      SCOPED_TRACE(Why);
      auto F = MakePair(Case.Suite, Case.Version);
      TRecord R = Split(F.Writer->Seal(23, Pattern(40)));
      Damage(R, F);
      // Read after Damage, since one case changes the reader's sequence itself. A refused record
      // must not advance it.
      const uint64_t Before = F.Reader->Sequence();
      EXPECT_TRUE(RaisesTls([&] { OpenRecord(*F.Reader, R); }, Alert));
      EXPECT_EQ(F.Reader->Sequence(), Before);
    };
    // The fragment size depends on the suite and version, so it is measured on an undamaged record
    // with the same plaintext.
    const size_t Size = Split(MakePair(Case.Suite, Case.Version).Writer->Seal(23, Pattern(40))).Fragment.size();
    // The first byte belongs to the explicit nonce or IV where the fragment carries one; the
    // others fall in the middle and at the very end.
    for (size_t At : {size_t(0), Size / 2, Size - 1})
      Faulty("flipped bit", [At](TRecord& R, TPair&) { R.Fragment[At] ^= 0x04; }, 20);
    Faulty("truncated by one byte", [](TRecord& R, TPair&) { R.Fragment.pop_back(); }, 20);
    // 15 bytes are too few for one AES block or a 16-byte tag, and no multiple of the 8-byte 3DES
    // block. The alert is still that of a failed authentication, not a decoding error.
    Faulty("truncated to 15 bytes", [](TRecord& R, TPair&) { R.Fragment.resize(15); }, 20);
    Faulty("truncated to nothing", [](TRecord& R, TPair&) { R.Fragment.clear(); }, 20);
    // 18433 is 16384 + 2048 + 1, one byte over the largest TLS 1.2 fragment. The size has its own
    // alert, 22.
    Faulty("over-long", [](TRecord& R, TPair&) { R.Fragment.resize(18433); }, 22);
    Faulty("wrong sequence", [](TRecord&, TPair& F) { TVarrowTlsRecordProtectionTestAccess::SetSequence(*F.Reader, 1); },
           20);
    // Before TLS 1.3 the type is part of the authenticated data, so changing it gives alert 20.
    // TLS 1.3 allows only 23 outside, and any other type gives alert 10.
    Faulty("other content type in the header",
           [&](TRecord& R, TPair&) { R.Type = Case.Version == tvTls13 ? 22 : 21; },
           Case.Version == tvTls13 ? 10 : 20);
    // Picks 0x0302 where 0x0301 would be the right version, so the header is wrong in every case.
    Faulty("record version 0x0301 on newer keys", [&](TRecord& R, TPair&) { R.Version = WireVersion == 0x0301 ? 0x0302 : 0x0301; }, 70);

    // A replayed record and a reordered one fail too.
    auto Q = MakePair(Case.Suite, Case.Version);
    const TRecord First = Split(Q.Writer->Seal(23, Pattern(10)));
    const TRecord Second = Split(Q.Writer->Seal(23, Pattern(11)));
    // TLS 1.0 is left out because its CBC IV carries over from record to record, and this same
    // reader must still open First afterwards.
    if (Case.Version != tvTls10) {
      EXPECT_TRUE(RaisesTls([&] { OpenRecord(*Q.Reader, Second); }, 20));
    }
    OpenRecord(*Q.Reader, First);
    // The reader now expects sequence 1, while First was sealed with 0.
    EXPECT_TRUE(RaisesTls([&] { OpenRecord(*Q.Reader, First); }, 20));
  }
}

TEST(TlsRecordLayer, SealLimits) {
  auto P = MakePair(0x1301, tvTls13);
  EXPECT_TRUE(RaisesTls([&] { P.Writer->Seal(23, Pattern(16385)); }, 22, "TLS plaintext record is too large"));
  // 20 and 24 lie just outside the accepted types 21 to 23.
  EXPECT_TRUE(RaisesTls([&] { P.Writer->Seal(20, Pattern(1)); }, 80, "Invalid protected TLS content type"));
  EXPECT_TRUE(RaisesTls([&] { P.Writer->Seal(24, Pattern(1)); }, 80, "Invalid protected TLS content type"));
  // Refused calls use up no sequence number; otherwise the peer's count would no longer match.
  EXPECT_EQ(P.Writer->Sequence(), 0u);
  // TLS 1.3 allows 16384 + 256 = 16640 bytes, so this is one too many. The zeros would not
  // authenticate either, so alert 22 shows that the size is checked first.
  TRecord R{23, 0x0303, TBytes(16641)};
  EXPECT_TRUE(RaisesTls([&] { OpenRecord(*P.Reader, R); }, 22, "TLS 1.3 record overflow"));
}

TEST(TlsRecordLayer, ConstructionChecks) {
  TVarrowTlsCipherInfo Cbc, Gcm;
  ASSERT_TRUE(VarrowTlsCipherInfo(0x002F, tvTls12, Cbc));
  ASSERT_TRUE(VarrowTlsCipherInfo(0xC02F, tvTls12, Gcm));
  const TKeys C = MakeKeys(Cbc, 1), G = MakeKeys(Gcm, 1);
  // Each row spoils one argument and keeps the others valid, so the message tells which check
  // fired. The 20-byte SHA-1 MAC key serves as the key or IV of the wrong size.
  const struct {
    const char* Message;
    std::function<void()> Call;
  } Rows[] = {
      {"TLS cipher version mismatch", [&] { (void)TVarrowTlsRecordProtection(tvTls11, Gcm, G.Key, G.Iv, {}); }},
      {"TLS traffic key has the wrong size", [&] { (void)TVarrowTlsRecordProtection(tvTls12, Gcm, C.MacKey, G.Iv, {}); }},
      {"TLS traffic IV has the wrong size", [&] { (void)TVarrowTlsRecordProtection(tvTls12, Gcm, G.Key, C.MacKey, {}); }},
      {"TLS traffic MAC key has the wrong size", [&] { (void)TVarrowTlsRecordProtection(tvTls12, Cbc, C.Key, {}, G.Iv); }},
      {"TLS AEAD traffic has an unexpected MAC key",
       [&] { (void)TVarrowTlsRecordProtection(tvTls12, Gcm, G.Key, G.Iv, C.MacKey); }},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Message);
    EXPECT_TRUE(RaisesTls(Row.Call, 80, Row.Message));
  }
}

TEST(TlsRecordLayer, CbcRecordShape) {
  // AES-CBC with SHA-1: an empty plaintext is one block of 20 MAC bytes and 12 bytes of 11.
  for (auto Version : {tvTls10, tvTls11, tvTls12}) {
    SCOPED_TRACE(int(Version));
    TVarrowTlsCipherInfo Info;
    ASSERT_TRUE(VarrowTlsCipherInfo(0x002F, Version, Info));
    const TKeys K = MakeKeys(Info, 3);
    TVarrowTlsRecordProtection Writer(Version, Info, K.Key, K.Iv, K.MacKey);
    const TRecord R = Split(Writer.Seal(23, {}));
    const bool ExplicitIv = Version != tvTls10;
    // 32 bytes of ciphertext, preceded from TLS 1.1 on by a 16-byte IV.
    ASSERT_EQ(R.Fragment.size(), ExplicitIv ? 48u : 32u);
    // Decrypts with the bare cipher instead of a reader, which would strip the MAC and padding
    // examined here.
    TVarrowCryptoCipher Cipher(TVarrowCryptoCipherAlgorithm::caAes, TVarrowCryptoCipherMode::vcmCbc, K.Key);
    const std::span<const uint8_t> F(R.Fragment);
    // TLS 1.0 sends no IV: its first record uses the one from the key material.
    const TBytes D = ExplicitIv ? Cipher.Decrypt(F.subspan(16), F.first(16)) : Cipher.Decrypt(F, K.Iv);
    // The MAC input is the sequence number (8 bytes), type, version and plaintext length. With an
    // empty plaintext nothing follows it.
    const uint8_t Header[] = {0, 0, 0, 0, 0, 0, 0, 0, 23, 3, uint8_t(VarrowTlsVersionCode(Version) & 0xFF), 0, 0};
    EXPECT_EQ(ToHex(std::span(D).first(20)), ToHex(VarrowCryptoHmac(TVarrowCryptoHashKind::hkSha1, K.MacKey, Header)));
    for (size_t I = 20; I < 32; ++I) EXPECT_EQ(D[I], 11);
  }
}

TEST(TlsRecordLayer, Tls12GcmExplicitNonceIsTheSequence) {
  auto P = MakePair(0xC02F, tvTls12);
  // 16 hex digits are the 8 nonce bytes at the front of the fragment. GCM must not use a nonce
  // twice under one key, and the counter ensures that.
  EXPECT_EQ(ToHex(Split(P.Writer->Seal(23, Pattern(3))).Fragment).substr(0, 16), "0000000000000000");
  EXPECT_EQ(ToHex(Split(P.Writer->Seal(23, Pattern(3))).Fragment).substr(0, 16), "0000000000000001");
}

// TLS 1.3 records made by hand, to reach inner plaintexts that Seal never produces.
TEST(TlsRecordLayer, Tls13InnerPlaintext) {
  TVarrowTlsCipherInfo Info;
  ASSERT_TRUE(VarrowTlsCipherInfo(0x1301, tvTls13, Info));
  const TKeys K = MakeKeys(Info, 9);
  auto Craft = [&](const std::vector<uint8_t>& Inner) {
    TVarrowCryptoCipher Aead(TVarrowCryptoCipherAlgorithm::caAes, TVarrowCryptoCipherMode::vcmAead, K.Key);
    const size_t Length = Inner.size() + 16;
    // The additional data is the record header itself, whose length includes the 16-byte tag.
    const uint8_t Ad[] = {23, 3, 3, uint8_t(Length >> 8), uint8_t(Length)};
    TBytes Ciphertext, Tag;
    Aead.Seal(Inner, K.Iv, Ad, Ciphertext, Tag);  // sequence 0: the nonce is the IV
    Ciphertext.insert(Ciphertext.end(), Tag.begin(), Tag.end());
    return TRecord{23, 0x0303, Ciphertext};
  };
  // An inner plaintext is the content, one type byte and any number of zeros. Reading 6162170000
  // from the end skips two zeros, takes 0x17 (23) as the type and leaves 6162. With only zeros, or
  // nothing, there is no type to find, hence alert 10.
  const struct {
    const char* Why;
    std::vector<uint8_t> Inner;
    uint8_t Alert;  // 0: opens
    const char* Plain;
    uint8_t Type;
  } Rows[] = {
      {"padding zeros removed", Hex("616217" "0000"), 0, "6162", 23},
      {"handshake with no padding", Hex("0116"), 0, "01", 22},
      {"all zeros", Hex("000000"), 10, "", 0},
      {"empty inner plaintext", {}, 10, "", 0},
      {"inner type 20", Hex("0114"), 10, "", 0},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // A new reader for each row, as every crafted record is sealed for sequence 0.
    TVarrowTlsRecordProtection Reader(tvTls13, Info, K.Key, K.Iv, {});
    const TRecord R = Craft(Row.Inner);
    if (Row.Alert != 0) {
      EXPECT_TRUE(RaisesTls([&] { OpenRecord(Reader, R); }, Row.Alert));
      continue;
    }
    uint8_t Type = 0;
    EXPECT_EQ(ToHex(OpenRecord(Reader, R, &Type)), Row.Plain);
    EXPECT_EQ(Type, Row.Type);
  }
}

TEST(TlsRecordLayer, SequenceExhaustion) {
  auto P = MakePair(0x1303, tvTls13);
  // 2^64-1 is the last usable number: one more record passes, then both ends must refuse, because
  // wrapping to 0 would repeat nonces.
  TVarrowTlsRecordProtectionTestAccess::SetSequence(*P.Writer, ~uint64_t{0});
  TVarrowTlsRecordProtectionTestAccess::SetSequence(*P.Reader, ~uint64_t{0});
  const TRecord Last = Split(P.Writer->Seal(23, Pattern(5)));
  EXPECT_TRUE(P.Writer->Exhausted());
  EXPECT_EQ(ToHex(OpenRecord(*P.Reader, Last)), ToHex(Pattern(5)));
  EXPECT_TRUE(RaisesTls([&] { P.Writer->Seal(23, Pattern(5)); }, 80, "TLS record sequence exhausted"));
  EXPECT_TRUE(RaisesTls([&] { OpenRecord(*P.Reader, Last); }, 80, "TLS record sequence exhausted"));
}

namespace {

// A TLS 1.2 CBC record with a chosen padding length (the sender may pad up to 255 bytes).
TRecord CraftCbc(const TVarrowTlsCipherInfo& Info, const TKeys& K, const std::vector<uint8_t>& Plain, size_t Pad,
                 bool SpoilMac = false, bool SpoilPadding = false) {
  // The sequence is fixed at 0, so only a reader that has opened nothing yet accepts the result.
  // The length is that of the plaintext alone, without MAC and padding.
  const uint8_t Header[] = {0, 0, 0, 0, 0, 0, 0, 0, 23, 3, 3, uint8_t(Plain.size() >> 8), uint8_t(Plain.size())};
  std::vector<uint8_t> MacInput(Header, Header + 13);
  MacInput.insert(MacInput.end(), Plain.begin(), Plain.end());
  TBytes Buffer(Plain.begin(), Plain.end());
  TBytes Mac = VarrowCryptoHmac(Info.MacHash, K.MacKey, MacInput);
  if (SpoilMac) Mac[Mac.size() / 2] ^= 1;
  Buffer.insert(Buffer.end(), Mac.begin(), Mac.end());
  // The padding is Pad bytes plus the length byte, all with the value Pad. The caller must choose
  // Pad so that the buffer fills whole blocks.
  Buffer.insert(Buffer.end(), Pad + 1, uint8_t(Pad));
  // Hits the first padding byte, the one farthest from the length byte. With 16 bytes and Pad 3,
  // the padding is at 12 to 15 and index 12 is changed.
  if (SpoilPadding) Buffer[Buffer.size() - 1 - Pad] ^= 1;
  const TBytes Iv(size_t(Info.BlockSize), 0x5A);
  TVarrowCryptoCipher Cipher(Info.Cipher, TVarrowCryptoCipherMode::vcmCbc, K.Key);
  TBytes Fragment = Iv;
  const TBytes Ciphertext = Cipher.Encrypt(Buffer, Iv);
  Fragment.insert(Fragment.end(), Ciphertext.begin(), Ciphertext.end());
  return {23, 0x0303, Fragment};
}

}  // namespace

// Every padding length the protocol allows opens; a spoiled MAC, a spoiled padding byte and a
// padding length that runs past the record all fail with one and the same error.
TEST(TlsRecordLayer, CbcPaddingOfEveryLength) {
  // These suites cover MACs of 20, 32 and 48 bytes, and blocks of 16 and, for 0x000A, 8 bytes.
  for (uint16_t Suite : {uint16_t(0x002F), uint16_t(0xC027), uint16_t(0xC024), uint16_t(0x000A)}) {
    TVarrowTlsCipherInfo Info;
    ASSERT_TRUE(VarrowTlsCipherInfo(Suite, tvTls12, Info));
    const TKeys K = MakeKeys(Info, 5);
    const size_t B = size_t(Info.BlockSize);
    for (size_t PlainSize : {size_t(0), size_t(1), size_t(77)}) {
      const auto Plain = Pattern(PlainSize);
      for (size_t Pad = 0; Pad < 256; ++Pad) {
        // Keeps only paddings that fill whole blocks. For 0x002F with no plaintext, 20 + Pad + 1
        // must divide by 16, which leaves 11, 27 and so on up to 251.
        if ((PlainSize + size_t(Info.MacLength) + Pad + 1) % B != 0) continue;
        SCOPED_TRACE(testing::Message() << "suite " << std::hex << Suite << std::dec << " plain " << PlainSize
                                        << " pad " << Pad);
        // The IV is empty because a TLS 1.2 CBC record brings its own.
        TVarrowTlsRecordProtection Good(tvTls12, Info, K.Key, {}, K.MacKey);
        EXPECT_EQ(ToHex(OpenRecord(Good, CraftCbc(Info, K, Plain, Pad))), ToHex(Plain));
        for (int Spoil = 1; Spoil <= 2; ++Spoil) {
          // With Pad 0 the only byte to spoil would be the length byte, which is a different
          // fault.
          if (Spoil == 2 && Pad == 0) continue;
          TVarrowTlsRecordProtection Bad(tvTls12, Info, K.Key, {}, K.MacKey);
          const TRecord R = CraftCbc(Info, K, Plain, Pad, Spoil == 1, Spoil == 2);
          EXPECT_TRUE(RaisesTls([&] { OpenRecord(Bad, R); }, 20, "TLS record authentication failed"));
        }
      }
    }
  }
  // A padding byte of 255 in a 48-byte decrypted buffer claims more than there is.
  TVarrowTlsCipherInfo Info;
  ASSERT_TRUE(VarrowTlsCipherInfo(0x002F, tvTls12, Info));
  const TKeys K = MakeKeys(Info, 5);
  // All bytes equal the length byte, so no padding byte differs; the claimed 256 bytes simply
  // exceed the 48 present.
  TBytes Buffer(48, 0xFF);
  const TBytes Iv(16, 1);
  TVarrowCryptoCipher Cipher(Info.Cipher, TVarrowCryptoCipherMode::vcmCbc, K.Key);
  TBytes Fragment = Iv;
  const TBytes Ciphertext = Cipher.Encrypt(Buffer, Iv);
  Fragment.insert(Fragment.end(), Ciphertext.begin(), Ciphertext.end());
  TVarrowTlsRecordProtection Reader(tvTls12, Info, K.Key, {}, K.MacKey);
  EXPECT_TRUE(RaisesTls([&] { OpenRecord(Reader, TRecord{23, 0x0303, Fragment}); }, 20,
                        "TLS record authentication failed"));
}

// The fixed-work record MAC agrees with a plain HMAC for every length it may be asked for,
// across block boundaries and for each MAC hash.
TEST(TlsRecordLayer, ConstantTimeMacMatchesHmac) {
  using enum TVarrowCryptoHashKind;
  // Sequence, type and version only: VarrowTlsCbcRecordMac takes the length separately, while the
  // plain HMAC input below has it appended by hand.
  const uint8_t Header[11] = {0, 1, 2, 3, 4, 5, 6, 7, 23, 3, 3};
  for (auto Hash : {hkSha1, hkSha256, hkSha384}) {
    // 200 bytes exceed the block size of all three hashes, so HMAC must first hash the key down;
    // 20 and 48 are used as they are.
    for (size_t KeySize : {size_t(20), size_t(48), size_t(200)}) {
      const auto Key = Pattern(KeySize);
      for (size_t DataSize : {size_t(0), size_t(50), size_t(300)}) {
        const auto Data = Pattern(DataSize);
        // Limits the span of possible lengths to 280. For 300 bytes of data the lengths run from
        // 20 to 300, for 50 from 0 to 50.
        const size_t MinLength = DataSize > 280 ? DataSize - 280 : 0;
        for (size_t Length = MinLength; Length <= DataSize; ++Length) {
          SCOPED_TRACE(testing::Message() << "hash " << int(Hash) << " key " << KeySize << " data " << DataSize
                                          << " length " << Length);
          std::vector<uint8_t> Input(Header, Header + 11);
          Input.push_back(uint8_t(Length >> 8));
          Input.push_back(uint8_t(Length));
          Input.insert(Input.end(), Data.begin(), Data.begin() + std::ptrdiff_t(Length));
          // The function gets all of Data but must authenticate only its first Length bytes, so
          // the bytes behind them must not affect the result.
          ASSERT_EQ(ToHex(VarrowTlsCbcRecordMac(Hash, Key, Header, Data, Length, MinLength)),
                    ToHex(VarrowCryptoHmac(Hash, Key, Input)));
        }
      }
    }
  }
}

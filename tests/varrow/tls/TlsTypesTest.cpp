/*
 * Pins down the basic pieces the TLS code is built on: version codes, the cipher suite table, byte
 * helpers and the byte queue. The suite tests query the table over the full 16-bit range and then
 * compare chosen rows field by field. The helper and queue tests use small inputs at the edges of
 * each range, and RaisesTls checks both the alert and the exact text of a failure. Each test
 * builds its own data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TlsTestUtil.h"
#include "varrow/tls/Varrow.Tls.Types.h"

using namespace tlstest;
using enum TVarrowTlsVersion;

TEST(TlsTypes, VersionCodes) {
  EXPECT_EQ(VarrowTlsVersionCode(tvNone), 0);
  EXPECT_EQ(VarrowTlsVersionCode(tvTls10), 0x0301);
  EXPECT_EQ(VarrowTlsVersionCode(tvTls11), 0x0302);
  EXPECT_EQ(VarrowTlsVersionCode(tvTls12), 0x0303);
  EXPECT_EQ(VarrowTlsVersionCode(tvTls13), 0x0304);
}

// Asks for each 16-bit code under each version, so a suite added, removed or allowed under another
// version changes a total even if no row below names it.
TEST(TlsTypes, SuiteTableCountsAndVersions) {
  int Tls13 = 0, Tls12 = 0, Tls11 = 0, Tls10 = 0;
  // The counter is wider than 16 bits because a uint16_t could never exceed 0xFFFF and the loop
  // would not end.
  for (uint32_t Suite = 0; Suite <= 0xFFFF; ++Suite) {
    TVarrowTlsCipherInfo Info;
    // The bool result adds 1 for a known suite and 0 otherwise.
    Tls13 += VarrowTlsCipherInfo(uint16_t(Suite), tvTls13, Info);
    Tls12 += VarrowTlsCipherInfo(uint16_t(Suite), tvTls12, Info);
    Tls11 += VarrowTlsCipherInfo(uint16_t(Suite), tvTls11, Info);
    Tls10 += VarrowTlsCipherInfo(uint16_t(Suite), tvTls10, Info);
    EXPECT_FALSE(VarrowTlsCipherInfo(uint16_t(Suite), tvNone, Info));
  }
  EXPECT_EQ(Tls13, 3);
  EXPECT_EQ(Tls12, 30);
  EXPECT_EQ(Tls11, 12);
  EXPECT_EQ(Tls10, 12);
}

TEST(TlsTypes, SuiteRows) {
  using enum TVarrowCryptoHashKind;
  using enum TVarrowCryptoCipherAlgorithm;
  // One expected table row. Rows for a rejected suite set just the first three fields, since the
  // test skips the rest for them.
  struct TRow {
    uint16_t Suite;
    TVarrowTlsVersion Version;
    bool Known;
    TVarrowCryptoCipherAlgorithm Cipher = caAes;
    TVarrowCryptoHashKind Hash = hkMd5;
    // Iv is the part taken from the key schedule: 12 bytes for TLS 1.3 and ChaCha20, 4 for AES-GCM
    // under TLS 1.2. CBC suites have one just under TLS 1.0, where 0x002F expects 16 against 0
    // under TLS 1.1, because later versions send the IV in each record. Block is 0 for suites that
    // are not CBC.
    int Key = 0, Iv = 0, Block = 0;
    TVarrowCryptoHashKind MacHash = hkMd5;
    int Mac = 0;
    TVarrowTlsKeyExchange Kx = TVarrowTlsKeyExchange::tkxNone;
    // In these rows 0 goes with the TLS 1.3 suites, 1 with RSA authentication and 2 with ECDSA.
    uint8_t Auth = 0;
  };
  using enum TVarrowTlsKeyExchange;
  // The rejected rows show that a suite is tied to its versions: 0x1301 fails under TLS 1.2 and
  // 0xC02F under TLS 1.3. The signalling value 0x00FF is never a usable suite.
  const TRow Rows[] = {
      {0x1301, tvTls13, true, caAes, hkSha256, 16, 12, 0, hkMd5, 0, tkxNone, 0},
      {0x1302, tvTls13, true, caAes, hkSha384, 32, 12, 0, hkMd5, 0, tkxNone, 0},
      {0x1303, tvTls13, true, caChaCha20Poly1305, hkSha256, 32, 12, 0, hkMd5, 0, tkxNone, 0},
      {0x1301, tvTls12, false},
      {0xC02F, tvTls13, false},
      {0xC02C, tvTls12, true, caAes, hkSha384, 32, 4, 0, hkMd5, 0, tkxEcdhe, 2},
      {0xCCA8, tvTls12, true, caChaCha20Poly1305, hkSha256, 32, 12, 0, hkMd5, 0, tkxEcdhe, 1},
      {0xCCA8, tvTls11, false},
      {0x009E, tvTls12, true, caAes, hkSha256, 16, 4, 0, hkMd5, 0, tkxDhe, 1},
      {0xC024, tvTls12, true, caAes, hkSha384, 32, 0, 16, hkSha384, 48, tkxEcdhe, 2},
      {0x003D, tvTls12, true, caAes, hkSha256, 32, 0, 16, hkSha256, 32, tkxRsa, 1},
      {0x003D, tvTls10, false},
      {0x002F, tvTls10, true, caAes, hkSha256, 16, 16, 16, hkSha1, 20, tkxRsa, 1},
      {0x002F, tvTls11, true, caAes, hkSha256, 16, 0, 16, hkSha1, 20, tkxRsa, 1},
      {0xC008, tvTls10, true, caTripleDes, hkSha256, 24, 8, 8, hkSha1, 20, tkxEcdhe, 2},
      {0x000A, tvTls12, true, caTripleDes, hkSha256, 24, 0, 8, hkSha1, 20, tkxRsa, 1},
      {0x00FF, tvTls10, false},
      {0x00FF, tvTls12, false},
      {0x00FF, tvTls13, false},
  };
  for (const auto& Row : Rows) {
    // Names the suite and version in any failure, as the checks below are shared by all rows.
    SCOPED_TRACE(testing::Message() << std::hex << Row.Suite << " version " << int(Row.Version));
    TVarrowTlsCipherInfo Info;
    ASSERT_EQ(VarrowTlsCipherInfo(Row.Suite, Row.Version, Info), Row.Known);
    // Suite and version are filled in even when the lookup fails.
    EXPECT_EQ(Info.Suite, Row.Suite);
    EXPECT_EQ(Info.Version, Row.Version);
    if (!Row.Known) {
      EXPECT_EQ(Info.KeyLength, 0);
      EXPECT_FALSE(Info.IsCbc);
      continue;
    }
    EXPECT_EQ(Info.Cipher, Row.Cipher);
    EXPECT_EQ(Info.Hash, Row.Hash);
    EXPECT_EQ(Info.KeyLength, Row.Key);
    EXPECT_EQ(Info.IvLength, Row.Iv);
    EXPECT_EQ(Info.BlockSize, Row.Block);
    EXPECT_EQ(Info.MacLength, Row.Mac);
    // AEAD rows have no MAC, and their hkMd5 is a filler that must not be compared.
    if (Row.Mac > 0) {
      EXPECT_EQ(Info.MacHash, Row.MacHash);
    }
    EXPECT_EQ(Info.IsCbc, Row.Block > 0);
    EXPECT_EQ(Info.KeyExchange, Row.Kx);
    EXPECT_EQ(Info.Authentication, Row.Auth);
  }
}

TEST(TlsTypes, ConstantTimeEqualAndClear) {
  EXPECT_TRUE(VarrowTlsConstantTimeEqual({}, {}));
  const uint8_t A[] = {1, 2, 3}, B[] = {1, 2, 4}, C[] = {1, 2};
  EXPECT_TRUE(VarrowTlsConstantTimeEqual(A, A));
  EXPECT_FALSE(VarrowTlsConstantTimeEqual(A, B));
  // Different lengths compare unequal even though C is a prefix of A.
  EXPECT_FALSE(VarrowTlsConstantTimeEqual(A, C));
  TBytes Secret = {9, 9, 9};
  VarrowTlsClearBytes(Secret);
  EXPECT_TRUE(Secret.empty());
}

TEST(TlsTypes, ByteHelpers) {
  // Leading zero bytes are dropped, so the value zero becomes an empty array.
  EXPECT_TRUE(NormalizeUnsigned(Hex("000000")).empty());
  EXPECT_EQ(ToHex(NormalizeUnsigned(Hex("000105"))), "0105");
  // Both sides are the value 5, and neither is less than the other whatever the padding.
  EXPECT_FALSE(UnsignedLessThan(Hex("0005"), Hex("05")));
  EXPECT_FALSE(UnsignedLessThan(Hex("05"), Hex("0005")));
  EXPECT_TRUE(UnsignedLessThan(Hex("04"), Hex("0005")));
  // 255 is less than 256 although its first byte is larger, so a plain bytewise comparison would
  // get this wrong.
  EXPECT_TRUE(UnsignedLessThan(Hex("ff"), Hex("0100")));
  EXPECT_FALSE(UnsignedLessThan(Hex("0100"), Hex("ff")));
  EXPECT_TRUE(IsAllZero({}));
  EXPECT_TRUE(IsAllZero(Hex("0000")));
  EXPECT_FALSE(IsAllZero(Hex("0001")));
  EXPECT_EQ(ToHex(JoinBytes(Hex("0102"), Hex("03"))), "010203");
  EXPECT_EQ(ToHex(CopyByteRange(Hex("01020304"), 1, 2)), "0203");
  // An empty range right at the end is allowed; offset 4 of 4 bytes is not out of bounds.
  EXPECT_EQ(ToHex(CopyByteRange(Hex("01020304"), 4, 0)), "");
  // 1 + 2 passes the end of a 2-byte array. Alert 80 is TLS internal_error, used for misuse by the
  // caller rather than bad peer data.
  EXPECT_TRUE(RaisesTls([] { CopyByteRange(Hex("0102"), 1, 2); }, 80, "TLS byte range is out of bounds"));
  EXPECT_TRUE(RaisesTls([] { CopyByteRange(Hex("0102"), -1, 1); }, 80, "TLS byte range is out of bounds"));
}

TEST(TlsByteQueue, GrowsByDoublingAndReusesSpace) {
  TVarrowTlsByteQueue Queue;
  std::vector<uint8_t> In(400);
  // The values wrap at 256 but neighbours always differ, so a copy that is off by one shows up.
  for (size_t I = 0; I < In.size(); ++I) In[I] = uint8_t(I * 7);
  Queue.Append(In, 0, 300);
  EXPECT_EQ(Queue.Capacity(), 512);
  EXPECT_EQ(Queue.Count(), 300);
  std::vector<uint8_t> Out(200);
  EXPECT_EQ(Queue.Take(Out, 0, 200), 200);
  EXPECT_EQ(Out[199], In[199]);
  EXPECT_EQ(Queue.Head(), 200);
  // 300 of the 512 bytes are used up, leaving 212 behind the tail, too few for 400. With the 200
  // taken bytes reclaimed, 100 + 400 = 500 fits.
  Queue.Append(In, 0, 400);
  // The 100 live bytes moved to the front: no growth.
  EXPECT_EQ(Queue.Capacity(), 512);
  EXPECT_EQ(Queue.Head(), 0);
  EXPECT_EQ(Queue.Count(), 500);
  EXPECT_EQ(Queue.Peek(0), In[200]);
  EXPECT_EQ(Queue.Peek(100), In[0]);
  // Offset 99 is the last old byte and 100 the first new one, so this reads across the seam.
  EXPECT_EQ(ToHex(Queue.CopyRange(99, 2)), ToHex(std::vector<uint8_t>{In[299], In[0]}));
  // Taking more than there is moves what there is.
  std::vector<uint8_t> All(600);
  EXPECT_EQ(Queue.Take(All, 50, 550), 500);
  EXPECT_EQ(Queue.Count(), 0);
  EXPECT_EQ(Queue.Head(), 0);
  EXPECT_EQ(Queue.Tail(), 0);
}

TEST(TlsByteQueue, DiscardWipesAndFailuresChangeNothing) {
  TVarrowTlsByteQueue Queue;
  const auto Data = Hex("0102030405");
  Queue.Append(Data);
  // Each call below is just outside its range, and the checks after them show that the queue kept
  // its five bytes.
  EXPECT_TRUE(RaisesTls([&] { Queue.Discard(6); }, 80, "TLS discard range is out of bounds"));
  EXPECT_TRUE(RaisesTls([&] { Queue.Discard(-1); }, 80, "TLS discard range is out of bounds"));
  EXPECT_TRUE(RaisesTls([&] { Queue.Append(Data, 3, 3); }, 80, "TLS input range is out of bounds"));
  EXPECT_TRUE(RaisesTls([&] { Queue.Peek(5); }, 80, "TLS buffer offset is out of bounds"));
  EXPECT_TRUE(RaisesTls([&] { Queue.CopyRange(4, 2); }, 80, "TLS buffer range is out of bounds"));
  EXPECT_TRUE(RaisesTls([&] { Queue.Compact(-1); }, 80, "Negative TLS buffer growth"));
  // Five bytes are already queued, so this growth would pass the largest 32-bit signed size.
  EXPECT_TRUE(RaisesTls([&] { Queue.Compact(2147483647); }, 80, "TLS buffer size overflow"));
  std::vector<uint8_t> Small(2);
  EXPECT_TRUE(RaisesTls([&] { Queue.Take(Small, 1, 2); }, 80, "TLS output range is out of bounds"));
  EXPECT_EQ(Queue.Count(), 5);
  EXPECT_EQ(ToHex(Queue.CopyRange(0, 5)), "0102030405");
  Queue.Discard(2);
  // Discarding moves the head forward and leaves the remaining bytes where they are.
  EXPECT_EQ(Queue.Head(), 2);
  EXPECT_EQ(Queue.Peek(0), 3);
  Queue.Discard(3);
  // An emptied queue starts again at the front but keeps its storage; only Clear brings the
  // capacity back to 0.
  EXPECT_EQ(Queue.Head(), 0);
  EXPECT_EQ(Queue.Tail(), 0);
  EXPECT_GT(Queue.Capacity(), 0);
  Queue.Clear();
  EXPECT_EQ(Queue.Capacity(), 0);
}

/*
 * Pins down the byte layout and the limits of the TLS message writer, reader and record builders.
 * The tests pass hex data or filled vectors through them and compare the resulting bytes, or use
 * RaisesTls to check the alert number and message of a failure. Misuse of the writer is expected
 * to give alert 80, malformed input to the reader alert 50. Steps within a test share one writer
 * or reader, so their order matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TlsTestUtil.h"
#include "varrow/tls/Varrow.Tls.Messages.h"

using namespace tlstest;

TEST(TlsWriter, IntegersAndVectors) {
  TVarrowTlsWriter W;
  W.AddWord(0x0303);
  W.AddUInt24(0x010203);
  W.AddUInt24(0xFFFFFF);
  W.AddByte(0x7F);
  W.AddVector8(Hex("aabb"));
  W.AddVector16(Hex("cc"));
  W.AddBytes(Hex("00112233"), 1, 2);
  // An offset equal to the input size is accepted as long as the count is 0.
  W.AddBytes(Hex("00"), 1, 0);
  EXPECT_EQ(ToHex(W.Finish()), "0303010203ffffff7f02aabb0001cc1122");
  // Finish hands over the bytes and leaves the writer empty, so one writer can build several
  // messages in turn.
  EXPECT_EQ(W.Count(), 0);
  EXPECT_TRUE(W.Finish().empty());
}

TEST(TlsWriter, VectorLimits) {
  TVarrowTlsWriter W;
  W.AddVector8(std::vector<uint8_t>(255, 1));
  auto Out = W.Finish();
  ASSERT_EQ(Out.size(), 256u);
  EXPECT_EQ(Out[0], 0xFF);
  W.AddVector16(std::vector<uint8_t>(65535, 2));
  Out = W.Finish();
  ASSERT_EQ(Out.size(), 65537u);
  EXPECT_EQ(Out[0], 0xFF);
  EXPECT_EQ(Out[1], 0xFF);

  // This byte stays in the writer through the refused calls below, so a length prefix left behind
  // by one of them would show up next to it.
  W.AddByte(9);
  EXPECT_TRUE(RaisesTls([&] { W.AddVector8(std::vector<uint8_t>(256)); }, 80, "TLS vector8 is too long"));
  EXPECT_TRUE(RaisesTls([&] { W.AddVector16(std::vector<uint8_t>(65536)); }, 80, "TLS vector16 is too long"));
  EXPECT_TRUE(RaisesTls([&] { W.AddUInt24(0x1000000); }, 80, "TLS uint24 value is out of range"));
  EXPECT_TRUE(RaisesTls([&] { W.AddBytes(Hex("0102"), 1, 2); }, 80, "TLS message input range is out of bounds"));
  EXPECT_TRUE(RaisesTls([&] { W.AddBytes(Hex("0102"), -1, 1); }, 80, "TLS message input range is out of bounds"));
  EXPECT_TRUE(RaisesTls([&] { W.Reserve(-1); }, 80, "Negative TLS message growth"));
  // With one byte held, the total would be 2147483648, one more than a signed 32-bit int can hold.
  EXPECT_TRUE(RaisesTls([&] { W.Reserve(2147483647); }, 80, "TLS message size overflow"));
  // Nothing was appended by the failures.
  EXPECT_EQ(ToHex(W.Finish()), "09");
}

TEST(TlsWriter, CapacityStartsAt64AndDoubles) {
  TVarrowTlsWriter W;
  W.AddByte(1);
  EXPECT_EQ(W.Capacity(), 64);
  // One byte is already in, so the loop stops at exactly 64 and the byte after it is the first to
  // need growth.
  for (int I = 1; I < 64; ++I) W.AddByte(1);
  EXPECT_EQ(W.Capacity(), 64);
  W.AddByte(1);
  EXPECT_EQ(W.Capacity(), 128);
}

TEST(TlsReader, ReadsAndBounds) {
  // Splits big-endian into 010203 (66051), 00000100 (256), the vector 03 aabbcc and a last 05.
  const auto Data = Hex("0102030000010003aabbcc05");
  TVarrowTlsReader R(Data);
  EXPECT_EQ(R.ReadUInt24(), 66051u);
  EXPECT_EQ(R.ReadUInt32(), 256u);
  EXPECT_EQ(R.ReadBytes(0).size(), 0u);
  EXPECT_EQ(R.GetRemaining(), 5);
  EXPECT_EQ(ToHex(R.ReadVector8()), "aabbcc");
  // The failed check consumes nothing, so the 05 can still be read afterwards.
  EXPECT_TRUE(RaisesTls([&] { R.RequireEnd(); }, 50, "Trailing data in TLS message"));
  EXPECT_EQ(R.ReadByte(), 5);
  R.RequireEnd();
  EXPECT_TRUE(RaisesTls([&] { R.ReadByte(); }, 50, "Truncated TLS message"));

  const auto Short = Hex("03aabb");
  TVarrowTlsReader S(Short);
  EXPECT_TRUE(RaisesTls([&] { S.ReadVector8(); }, 50, "Truncated TLS message"));
  EXPECT_EQ(S.GetRemaining(), 2);  // the length prefix was read
  EXPECT_TRUE(RaisesTls([&] { S.ReadBytes(-1); }, 50, "Truncated TLS message"));

  const auto V = Hex("000002aabb0001cc");
  TVarrowTlsReader T(V);
  EXPECT_EQ(ToHex(T.ReadVector24()), "aabb");
  EXPECT_EQ(ToHex(T.ReadVector16()), "cc");
  T.RequireEnd();
}

TEST(TlsReader, SubRanges) {
  const auto Data = Hex("00112233");
  TVarrowTlsReader Inner(Data, 1, 2);
  EXPECT_EQ(Inner.ReadWord(), 0x1122);
  Inner.RequireEnd();
  // Offset 4 is the end of the data and fits an empty range; offset 5 is refused even with a count
  // of 0.
  TVarrowTlsReader Empty(Data, 4, 0);
  EXPECT_EQ(Empty.GetRemaining(), 0);
  EXPECT_TRUE(RaisesTls([&] { TVarrowTlsReader(Data, 5, 0); }, 50, "TLS message range is out of bounds"));
  EXPECT_TRUE(RaisesTls([&] { TVarrowTlsReader(Data, 2, 3); }, 50, "TLS message range is out of bounds"));
  EXPECT_TRUE(RaisesTls([&] { TVarrowTlsReader(Data, -1, 1); }, 50, "TLS message range is out of bounds"));
}

TEST(TlsBuilders, HandshakeAndPlainRecord) {
  EXPECT_EQ(ToHex(VarrowTlsBuildHandshake(1, Hex("0102030405"))), "01000005" "0102030405");
  EXPECT_EQ(ToHex(VarrowTlsBuildPlainRecord(21, Hex("0228"), 0x0303)), "1503030002" "0228");
  EXPECT_EQ(VarrowTlsBuildPlainRecord(23, std::vector<uint8_t>(16384), 0x0301).size(), 16389u);
  EXPECT_TRUE(RaisesTls([] { VarrowTlsBuildPlainRecord(23, std::vector<uint8_t>(16385), 0x0303); }, 22,
                        "TLS plaintext record is too large"));
  // 16777216 is 2^24, one more than the 24-bit length field can express.
  EXPECT_TRUE(RaisesTls([] { VarrowTlsBuildHandshake(11, std::vector<uint8_t>(16777216)); }, 50,
                        "TLS handshake message is too large"));
}

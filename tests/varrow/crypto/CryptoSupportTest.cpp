// Crypto errors, hexadecimal and UTF-8 helpers, the word and buffer helpers and the
// random-byte source.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "CryptoTestUtil.h"
#include "varrow/crypto/Varrow.Crypto.DecUtil.h"
#include "varrow/crypto/Varrow.Crypto.Functions.h"
#include "varrow/crypto/Varrow.Crypto.Rng.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

using namespace cryptotest;

namespace {

// Pins three ways an error gets its code: a bare code looks up its message, bare text falls back
// to seInternalError, and CreateFmt uses seInternalError unless a code is passed last.
TEST(EVarrowCryptoError, MessagesAndCodes) {
  EVarrowCryptoError ByCode(TVarrowCryptoErrorCode::seElementNotFound);
  EXPECT_STREQ(ByCode.what(), "ASN.1 element was not found");
  EXPECT_EQ(ByCode.ErrorCode, TVarrowCryptoErrorCode::seElementNotFound);
  EVarrowCryptoError ByText("plain text");
  EXPECT_EQ(ByText.ErrorCode, TVarrowCryptoErrorCode::seInternalError);
  // Arguments arrive as strings even for %d, so "32" is substituted as text.
  auto Fmt = EVarrowCryptoError::CreateFmt("EC private key must be %d bytes (%s)", {"32", "P-256"});
  EXPECT_STREQ(Fmt.what(), "EC private key must be 32 bytes (P-256)");
  EXPECT_EQ(Fmt.ErrorCode, TVarrowCryptoErrorCode::seInternalError);
  auto FmtCode = EVarrowCryptoError::CreateFmt("%s", {"x"}, TVarrowCryptoErrorCode::seCannotConvert);
  EXPECT_EQ(FmtCode.ErrorCode, TVarrowCryptoErrorCode::seCannotConvert);
  // Messages are looked up by position, so adding or reordering entries shifts the indexes checked
  // here.
  EXPECT_EQ(VarrowCryptoErrorMessages.size(), 18u);
  EXPECT_STREQ(VarrowCryptoErrorMessages[0], "An internal cryptographic operation failed");
  EXPECT_STREQ(VarrowCryptoErrorMessages[10], "The elliptic-curve point has an invalid format");
  // The authentication error is a crypto error, so callers can catch either.
  try {
    throw EVarrowCryptoAuthenticationError("Ciphertext authentication failed");
  } catch (const EVarrowCryptoError& E) {
    EXPECT_STREQ(E.what(), "Ciphertext authentication failed");
  }
}

TEST(Functions, BytesToHexStr) {
  // Digits come out in upper case and the separator goes only between bytes, so a single byte or
  // an empty array shows none.
  const struct {
    Bytes In;
    const char* Sep;
    const char* Out;
  } Rows[] = {{{0x0A, 0xFF}, ":", "0A:FF"}, {{0x5c}, "-", "5C"}, {{}, ":", ""}};
  for (const auto& Row : Rows) EXPECT_EQ(BytesToHexStr(Row.In, Row.Sep), Row.Out);
  // The separator is checked even when there are no bytes to join, so empty input does not excuse
  // a bad one.
  for (const char* Bad : {"", "::"}) {
    try {
      BytesToHexStr({}, Bad);
      FAIL() << "accepted '" << Bad << "'";
    } catch (const std::invalid_argument& E) {
      EXPECT_STREQ(E.what(), "Hexadecimal separator must be one character");
    }
  }
}

TEST(Functions, HexToBytes) {
  // An odd digit count is padded with a leading zero nibble: "ABC" becomes 0A BC, not AB 0C.
  EXPECT_EQ(ToHex(HexToBytes("ABC")), "0abc");
  EXPECT_EQ(ToHex(HexToBytes("abcd")), "abcd");
  EXPECT_TRUE(HexToBytes("").empty());
  try {
    HexToBytes("G1");
    FAIL();
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "Invalid hexadecimal character: G");
  }
}

TEST(Functions, Utf8Decode) {
  // Covers sequences of one to four bytes; the last character lies above U+FFFF and becomes a
  // surrogate pair, giving five UTF-16 units in all.
  EXPECT_EQ(Utf8Decode("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), std::u16string(u"a\u00e9\u20ac\U0001F600"));
  EXPECT_EQ(Utf8Decode("\xC3"), std::u16string(u"\uFFFD"));
  // The three bytes collapse into one replacement character, not one for each byte.
  EXPECT_EQ(Utf8Decode("\xED\xA0\x80"), std::u16string(u"\uFFFD")) << "a UTF-16 surrogate is not valid UTF-8";
}

TEST(DecUtil, RotationAndSwaps) {
  EXPECT_EQ(Rol(0x80000001u, 1), 0x00000003u);
  // A full turn must return the input; a plain 32-bit shift by 32 would be undefined in C++.
  EXPECT_EQ(Rol(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(SwapInteger(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapInt64(0x1122334455667788ull), 0x8877665544332211ull);
  uint32_t W[2] = {0x11223344, 0xAABBCCDD};
  // Source and destination are the same array, so the swap must work in place; the count is in
  // words, not bytes.
  SwapIntegerBuffer(W, W, 2);
  EXPECT_EQ(W[0], 0x44332211u);
  EXPECT_EQ(W[1], 0xDDCCBBAAu);
  uint8_t B[10] = {};
  PutIntBE(0x01020304, B, 1);
  // Offsets are in bytes and the writes overlap: the first fills B[1..4], then this one overwrites
  // B[2..9], leaving only the 01 at B[1] from the first.
  PutUInt64BE(0x0102030405060708ull, B, 2);
  EXPECT_EQ(ToHex(Bytes(B, B + 10)), "00010102030405060708");
}

TEST(DecUtil, XorBuffersWordsThenBytes) {
  Bytes D(12, 0xFF);
  const Bytes S = {1, 2, 3, 4, 5, 6};
  // The destination index counts 32-bit words while the length counts bytes, so bytes 4 to 9
  // change: one whole word, then two single bytes. Bytes 10 and 11 stay FF.
  XorBuffers(D.data(), 1, S.data(), 6);  // starts at byte 4
  EXPECT_EQ(ToHex(D), "fffffffffefdfcfbfaf9ffff");
  XorBuffers(nullptr, 0, S.data(), 6);   // nothing happens
}

TEST(DecUtil, TimingSafeMemCompare) {
  const Bytes A = {1, 2, 3, 4}, B = {1, 2, 3, 5};
  // With length 0 the differing contents are never considered, so the result is equal.
  EXPECT_EQ(TimingSafeMemCompare(A.data(), B.data(), 0), 0);
  EXPECT_EQ(TimingSafeMemCompare(A.data(), A.data(), 4), 0);
  EXPECT_NE(TimingSafeMemCompare(A.data(), B.data(), 4), 0);
}

// A fake entropy source that records each request.
std::vector<size_t> Requests;
// Number of requests that succeed before the source starts failing; a negative value turns failure
// off.
int FailAfter = -1;
int RecordingEntropy(void* Buffer, size_t Length) {
  if (FailAfter >= 0 && static_cast<int>(Requests.size()) >= FailAfter) {
    // errno must be set before returning -1, because the error text checked in the Errors test is
    // built from it.
    errno = EIO;
    return -1;
  }
  Requests.push_back(Length);
  // A non-zero fill lets tests tell written bytes from zero-initialised ones.
  std::memset(Buffer, 0xA5, Length);
  return 0;
}

// Swaps in the recording source for each test and resets the shared globals, so no test sees
// another's requests or failure setting.
class RandomTest : public testing::Test {
 protected:
  void SetUp() override {
    Requests.clear();
    FailAfter = -1;
    FPrevious = VarrowCryptoSetEntropyFunction(&RecordingEntropy);
  }
  // Without this, later tests that need the system source would still get the fake one.
  void TearDown() override { VarrowCryptoSetEntropyFunction(FPrevious); }
  TVarrowCryptoEntropyFunction FPrevious = nullptr;
};

TEST_F(RandomTest, PiecesOfAtMost256Bytes) {
  Bytes B(600);
  VarrowCryptoFillRandom(B.data(), 600);
  // 600 bytes split into 256 + 256 + 88, and the last byte is checked to show that the final short
  // piece reaches the end of the buffer.
  EXPECT_EQ(Requests, (std::vector<size_t>{256, 256, 88}));
  EXPECT_EQ(B[599], 0xA5);
}

TEST_F(RandomTest, ZeroBytesNeedNoBufferAndNoCall) {
  VarrowCryptoFillRandom(nullptr, 0);
  EXPECT_TRUE(Requests.empty());
}

TEST_F(RandomTest, Errors) {
  const struct {
    void* Buffer;
    int64_t Count;
    const char* Message;
  } Rows[] = {
      {nullptr, -1, "Random byte count must not be negative"},
      {nullptr, 4, "Random buffer must not be nil"},
  };
  // The first row breaks both rules at once, so it also fixes the order: the count is checked
  // before the buffer.
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Message);
    try {
      VarrowCryptoFillRandom(Row.Buffer, Row.Count);
      FAIL();
    } catch (const EVarrowCryptoError& E) {
      EXPECT_STREQ(E.what(), Row.Message);
    }
  }
  // 300 bytes need two requests, 256 and 44; the first succeeds and the second fails, so an error
  // partway through must still be thrown.
  FailAfter = 1;
  Bytes B(300);
  try {
    VarrowCryptoFillRandom(B.data(), 300);
    FAIL();
  } catch (const EVarrowCryptoError& E) {
    EXPECT_EQ(std::string(E.what()), std::string("System entropy request failed: ") + strerror(EIO));
  }
}

TEST_F(RandomTest, RangeOfAnArray) {
  Bytes B(8, 0);
  // Arguments are offset and count; bytes before the offset must stay untouched.
  GRandom().Random(B, 4, 4);
  EXPECT_EQ(ToHex(B), "00000000a5a5a5a5");
  try {
    // Offset 4 plus count 5 ends at 9, one past the 8-byte array.
    GRandom().Random(B, 4, 5);
    FAIL();
  } catch (const EVarrowCryptoError& E) {
    EXPECT_STREQ(E.what(), "Random buffer range is out of bounds");
  }
  EXPECT_THROW(GRandom().Random(B, -1, 1), EVarrowCryptoError);
  // An offset equal to the array length is accepted when the count is zero.
  GRandom().Random(B, 8, 0);
}

TEST(Random, SystemSourceFills) {
  Bytes A(64, 0), B(64, 0);
  VarrowCryptoFillRandom(A.data(), 64);
  VarrowCryptoFillRandom(B.data(), 64);
  // Two random 64-byte fills match with probability 2^-512, so equality in practice means the
  // buffers were not randomly filled, for instance both left at zero.
  EXPECT_NE(A, B);
}

}  // namespace

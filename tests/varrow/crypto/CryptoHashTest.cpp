// Digests and HMAC against FIPS 180-4, RFC 1321, RFC 2202 and RFC 4231 values, on the
// portable and the native paths, plus the buffering edges of the padding.
#include <gtest/gtest.h>

#include <string>

#include "CryptoTestUtil.h"
#include "varrow/crypto/Varrow.Crypto.Hash.h"
#include "varrow/crypto/Varrow.Crypto.Hmac.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

using namespace cryptotest;

namespace {

// Checks the hash and HMAC classes against tables of hex constants: a row names its algorithm,
// Kind turns that name into a factory and its sizes, and the test compares ToHex of the result
// with the row. The HashPaths tests run once per path and hold a TPathScope while they compute;
// the plain tests at the end set no path. Streaming follows one order throughout: TransformBlock
// as often as needed, TransformFinalBlock, then HashValue. ComputeHash and Initialize both start a
// new message on the same object.
struct THashKind {
  const char* Name;
  THashAlgorithmClass Class;
  int Size;
  int Block;
};

// Size and Block are in bytes, so a digest has 2 * Size hex digits. The names are the lookup keys
// for the test tables and must match them exactly, hyphens included.
const THashKind Kinds[] = {
    {"MD5", &THash_MD5::Create, 16, 64},          {"SHA-1", &THash_SHA1::Create, 20, 64},
    {"SHA-224", &THash_SHA2_224::Create, 28, 64}, {"SHA-256", &THash_SHA2_256::Create, 32, 64},
    {"SHA-384", &THash_SHA2_384::Create, 48, 128}, {"SHA-512", &THash_SHA2_512::Create, 64, 128},
};

// Builds a std::string so that the text is compared, not the pointers. The reference stays valid
// because Kinds is static.
const THashKind& Kind(const char* Name) {
  for (const auto& K : Kinds)
    if (std::string(K.Name) == Name) return K;
  // A misspelt name in a table ends here, which fails the test instead of skipping the row.
  throw std::logic_error("unknown hash");
}

// 56 bytes: with the 0x80 byte and the 8-byte length that makes 65, one more than a 64-byte block,
// so the padding needs a second block. Both messages must stay above DigestRows, which copies them
// during static initialisation in order of definition.
const std::string Msg448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same edge for 128-byte blocks: 112 + 1 + 16 = 129 bytes.
const std::string Msg896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

struct TDigestRow {
  const char* Hash;
  std::string Message;
  const char* Digest;
  // Used only in the failure trace, never compared.
  const char* Why;
};

const TDigestRow DigestRows[] = {
    {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e", "RFC 1321 empty"},
    {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72", "RFC 1321 abc"},
    {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0", "RFC 1321 message digest"},
    {"MD5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", "RFC 1321 80 digits (two blocks)"},
    {"SHA-1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "empty"},
    {"SHA-1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "FIPS 180-4 abc"},
    {"SHA-1", Msg448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1", "FIPS 180-4 448 bits"},
    {"SHA-224", "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f", "empty"},
    {"SHA-224", "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7", "FIPS 180-4 abc"},
    {"SHA-224", Msg448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525", "FIPS 180-4 448 bits"},
    {"SHA-256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "empty"},
    {"SHA-256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "FIPS 180-4 abc"},
    {"SHA-256", Msg448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", "FIPS 180-4 448 bits"},
    {"SHA-384", "",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b", "empty"},
    {"SHA-384", "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
     "FIPS 180-4 abc"},
    {"SHA-384", Msg896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
     "FIPS 180-4 896 bits"},
    {"SHA-512", "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
     "empty"},
    {"SHA-512", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "FIPS 180-4 abc"},
    {"SHA-512", Msg896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909",
     "FIPS 180-4 896 bits"},
};

class HashPaths : public testing::TestWithParam<TPath> {};

TEST_P(HashPaths, PublishedDigests) {
  // Set before the hash is created, so creation and hashing both happen under the tested path.
  TPathScope Scope(GetParam());
  for (const auto& Row : DigestRows) {
    SCOPED_TRACE(std::string(Row.Hash) + ": " + Row.Why);
    auto H = Kind(Row.Hash).Class();
    EXPECT_EQ(ToHex(H->ComputeHash(Ascii(Row.Message))), Row.Digest);
    // ComputeHash re-initialises: a second run gives the same digest.
    EXPECT_EQ(ToHex(H->ComputeHash(Ascii(Row.Message))), Row.Digest);
  }
}

TEST_P(HashPaths, MillionAs) {
  TPathScope Scope(GetParam());
  const struct {
    const char* Hash;
    const char* Digest;
  } Rows[] = {
      {"MD5", "7707d6ae4e027c70eea2a935c2296f21"},
      {"SHA-1", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"SHA-256", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"SHA-512",
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  // 1000 is no multiple of 64 or 128, so blocks straddle calls: with 64-byte blocks the first call
  // leaves 40 bytes over, and the second makes 1040, leaving 16.
  const Bytes Chunk(1000, 'a');
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Hash);
    auto H = Kind(Row.Hash).Class();
    for (int I = 0; I < 1000; ++I) H->TransformBlock(Chunk);
    // All data has gone in already; the empty last piece only triggers the padding and the length.
    H->TransformFinalBlock({});
    EXPECT_EQ(ToHex(H->HashValue()), Row.Digest);
  }
}

// Padding boundaries (one- and two-block endings) and feeding in pieces must agree with a
// single call on the other path; the portable path is the reference.
TEST_P(HashPaths, PaddingEdgesAndPiecesMatchPortable) {
  // The fixed seed gives the same message in each run, so a failing length can be reproduced.
  TRandomBytes Rng(20261216);
  const Bytes Message = Rng.Take(700);
  // With 64-byte blocks, 55 + 1 + 8 = 64 still ends in one block, while 56 needs two. With
  // 128-byte blocks the same step lies between 111 (111 + 1 + 16 = 128) and 112.
  const size_t Lengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 200, 700};
  // One byte at a time, one byte short of a 64-byte block, exactly that block (half a block for
  // SHA-384 and SHA-512), and more than a block of either size.
  const size_t Pieces[] = {1, 63, 64, 200};
  for (const auto& K : Kinds) {
    for (size_t Len : Lengths) {
      const std::span<const uint8_t> M(Message.data(), Len);
      std::string Reference;
      {
        // The braces end this override before the tested path is set, so the reference does not
        // depend on the test parameter.
        TPathScope Portable(TPath::Portable);
        Reference = ToHex(K.Class()->ComputeHash(M));
      }
      TPathScope Scope(GetParam());
      for (size_t Piece : Pieces) {
        SCOPED_TRACE(std::string(K.Name) + " length " + std::to_string(Len) + " piece " + std::to_string(Piece));
        auto H = K.Class();
        // The last piece is cut to what remains: length 65 in pieces of 64 gives calls of 64 and
        // 1. Length 0 makes no call at all, leaving everything to TransformFinalBlock.
        for (size_t Pos = 0; Pos < Len; Pos += Piece) H->TransformBlock(M.subspan(Pos, std::min(Piece, Len - Pos)));
        H->TransformFinalBlock({});
        EXPECT_EQ(ToHex(H->HashValue()), Reference);
        EXPECT_EQ(H->State(), 0);
      }
    }
  }
}

struct THmacRow {
  const char* Hash;
  Bytes Key;
  std::string Message;
  const char* Mac;
  const char* Why;
};

TEST_P(HashPaths, HmacPublishedValues) {
  TPathScope Scope(GetParam());
  const THmacRow Rows[] = {
      {"MD5", Ascii("Jefe"), "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738", "RFC 2202 case 2"},
      {"SHA-1", Bytes(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00", "RFC 2202 case 1"},
      {"SHA-224", Ascii("Jefe"), "what do ya want for nothing?",
       "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44", "RFC 4231 case 2"},
      {"SHA-256", Bytes(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "RFC 4231 case 1"},
      {"SHA-384", Ascii("Jefe"), "what do ya want for nothing?",
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
       "RFC 4231 case 2 (128-byte block)"},
      {"SHA-512", Bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598",
       "RFC 4231 case 6 (key longer than the block)"},
      {"SHA-256", Bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54", "RFC 4231 case 6"},
      {"SHA-256", Ascii("key"), "", "5d5d139563c95b5967b9bd9a8c9b233a9dedb45072794cd232dc1b74832607d0",
       "empty message still gets the inner pad"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Hash) + ": " + Row.Why);
    THMAC Mac(Kind(Row.Hash).Class, Row.Key);
    EXPECT_EQ(ToHex(Mac.ComputeHash(Ascii(Row.Message))), Row.Mac);
    // A second run matches only if the keyed inner hash starts afresh for each message.
    EXPECT_EQ(ToHex(Mac.ComputeHash(Ascii(Row.Message))), Row.Mac) << "reused object";
    // The same message in pieces through TransformBlock / TransformFinalBlock.
    Mac.Initialize();
    const Bytes M = Ascii(Row.Message);
    // "Hi There" goes in as 7 bytes and 1. The empty message skips the loop, so its MAC must come
    // out right without any TransformBlock call.
    for (size_t Pos = 0; Pos < M.size(); Pos += 7)
      Mac.TransformBlock(std::span<const uint8_t>(M).subspan(Pos, std::min<size_t>(7, M.size() - Pos)));
    Mac.TransformFinalBlock({});
    EXPECT_EQ(ToHex(Mac.HashValue()), Row.Mac);
    EXPECT_EQ(Mac.HashSize(), Kind(Row.Hash).Size);
  }
}

// The lambda puts the path name into each test's name, so names must differ between paths and be
// valid in a gtest name.
INSTANTIATE_TEST_SUITE_P(Paths, HashPaths, testing::Values(TPath::Portable, TPath::Native),
                         [](const auto& Info) { return std::string(PathName(Info.param)); });

TEST(THMAC, BlockSizeFollowsDigestLength) {
  for (const auto& K : Kinds) {
    SCOPED_TRACE(K.Name);
    THMAC Mac(K.Class, Ascii("k"));
    // The constructor gets only a factory and a key, so THMAC has to find the block size itself:
    // 128 for the 48- and 64-byte digests, 64 for the shorter ones.
    EXPECT_EQ(Mac.BlockSize(), K.Block);
  }
}

// HMAC replaces a key longer than the block by its digest: 131 bytes exceed SHA-256's 64, so the
// 32-byte digest used as the key must give the same MAC.
TEST(THMAC, LongKeyEqualsItsDigest) {
  const Bytes Key(131, 0x5c);
  const Bytes KeyDigest = [&] {
    auto H = THash_SHA2_256::Create();
    auto D = H->ComputeHash(Key);
    // Copied into an own buffer because H ends with the lambda.
    return Bytes(D.begin(), D.end());
  }();
  THMAC A(&THash_SHA2_256::Create, Key), B(&THash_SHA2_256::Create, KeyDigest);
  EXPECT_EQ(ToHex(A.ComputeHash(Ascii("data"))), ToHex(B.ComputeHash(Ascii("data"))));
  // KeyValue still reports the key as the caller gave it, not the 32-byte digest.
  EXPECT_EQ(A.KeyValue().size(), 131u);
}

TEST(THMAC, MissingHashClassIsRefused) {
  try {
    THMAC Mac(nullptr, Ascii("k"));
    // Reached only when the constructor does not throw; an exception of another type also fails
    // the test.
    FAIL() << "no error";
  } catch (const EVarrowCryptoError& E) {
    EXPECT_EQ(E.ErrorCode, TVarrowCryptoErrorCode::seInvalidInputArgs);
    EXPECT_STREQ(E.what(), "One or more input arguments are invalid");
  }
}

TEST(THashAlgorithm, TransformFinalBlockKeepsObjectFinishedAndStateFlag) {
  auto H = THash_SHA2_256::Create();
  EXPECT_EQ(H->State(), 0);
  H->TransformBlock(Ascii("ab"));
  EXPECT_EQ(H->State(), 1);
  // The final call may carry data: "ab" and then "c" must give the digest of "abc".
  H->TransformFinalBlock(Ascii("c"));
  EXPECT_EQ(H->State(), 0);
  EXPECT_EQ(ToHex(H->HashValue()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The copying TransformBlock copies input to output.
  H->Initialize();
  // Sized beforehand to the input's three bytes to receive the copy.
  Bytes Out(3);
  const Bytes In = Ascii("xyz");
  H->TransformBlock(In, Out);
  EXPECT_EQ(Out, In);
  // Called with a message still open, after TransformBlock but before any TransformFinalBlock; no
  // hash value may remain.
  H->ClearHashBlock();
  EXPECT_TRUE(H->HashValue().empty());
}

}  // namespace

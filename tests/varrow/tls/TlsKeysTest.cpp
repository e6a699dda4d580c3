/*
 * Checks the TLS key derivation functions and the handshake transcript against known values,
 * without a server or a network. The derivation tests work in two ways: tables compare computed
 * bytes with expected hex text, and calls with arguments just past a limit must raise a TLS error
 * with the given code and message. The TLS 1.3 schedule is followed as a chain in which each
 * secret feeds the next, so an early mistake shows in many later rows. The transcript test instead
 * drives one object through a fixed sequence, and its later expectations depend on the earlier
 * steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TlsTestUtil.h"
#include "varrow/tls/Varrow.Tls.Keys.h"

using namespace tlstest;
using enum TVarrowCryptoHashKind;

// RFC 8448 section 3, "Simple 1-RTT Handshake" (SHA-256, AES-128-GCM): the values the RFC
// prints for each step of the key schedule, fed from the RFC's own inputs (the (EC)DHE
// shared secret and the transcript hashes it lists).
TEST(TlsKeys, Rfc8448Simple1Rtt) {
  // Takes the place of a secret where the schedule has none to mix in: the pre-shared key for the
  // early secret and the input of the master secret. Its size is that of the hash, 32 bytes for
  // SHA-256.
  const TBytes Zeros(32);
  const TBytes Shared = SecureHex("8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");
  // Covers the messages up to ServerHello. The next two reach to the server's CertificateVerify
  // and to the client's Finished, and each must be used only with the labels of its own stage.
  const TBytes HashHello = SecureHex("860c06edc07858ee8e78f0e7428c58edd6b43f2ca3e6e95f02ed063cf0e1cad8");
  const TBytes HashServerCertVerify = SecureHex("edb7725fa7a3473b031ec8ef65a2485493900138a2b91291407d7951a06110ed");
  const TBytes HashClientFinished = SecureHex("209145a96ee8e2a122ff810047cc952684658d6049e86429426db87c54ad143d");
  // The "derived" steps use the hash of an empty transcript, which is a full 32-byte value and not
  // an empty input.
  const TBytes EmptyHash = VarrowCryptoHash(hkSha256, std::span<const uint8_t>{});

  // Extract takes the salt first and the input secret second. Each "derived" value becomes the
  // salt of the next Extract, which links the early, handshake and master secrets in that order.
  const TBytes Early = VarrowCryptoHkdfExtract(hkSha256, {}, Zeros);
  const TBytes Derived = VarrowTls13DeriveSecret(hkSha256, Early, "derived", EmptyHash);
  const TBytes Handshake = VarrowCryptoHkdfExtract(hkSha256, Derived, Shared);
  // The client and server secrets share the same secret and transcript hash; only the label
  // separates them.
  const TBytes ClientHs = VarrowTls13DeriveSecret(hkSha256, Handshake, "c hs traffic", HashHello);
  const TBytes ServerHs = VarrowTls13DeriveSecret(hkSha256, Handshake, "s hs traffic", HashHello);
  const TBytes Derived2 = VarrowTls13DeriveSecret(hkSha256, Handshake, "derived", EmptyHash);
  const TBytes Master = VarrowCryptoHkdfExtract(hkSha256, Derived2, Zeros);

  struct TRow {
    const char* Why;
    TBytes Actual;
    const char* Expected;
  };
  // The RFC's server application traffic secret, the source of the application keys below.
  const TBytes ServerApSecret = SecureHex("a11a8c58b1a4e3ef52dd0f7929dd4c7e59f7b8b516b75c7b33317a029206bbb5");
  // The derivations run while the table is being built, so one that throws ends the test before
  // any row is compared. The server application rows check only the expansion of the given secret,
  // not how that secret is derived.
  const TRow Rows[] = {
      {"early secret", Early, "33ab8fdebe2bde2377d006321373a2e8941cd3ed2b2017eee1d84434338dfa86"},
      {"derived for handshake", Derived, "6f2615a108c702c5678f54fc9dbab69716c076189c48250cebeac3576c3611ba"},
      {"handshake secret", Handshake, "1dc5e52bcb060486164940bdc47d66a9be4c19b60d299f366ce82b5904c87aca"},
      {"client handshake traffic", ClientHs, "b3eddb126e067f35a780b3abf45e2d8f3b1a950738f52e9600746a0e27a55a21"},
      {"server handshake traffic", ServerHs, "b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38"},
      {"derived for master", Derived2, "43de77e0c77713859a944db9db2590b53190a65b3ee2e4f12dd7a0bb7ce254b4"},
      {"master secret", Master, "18db1a5f662e4b5596f1c8aa5c2255d93cab033c884b66108ec42da368962069"},
      {"server handshake key", VarrowTls13ExpandLabel(hkSha256, ServerHs, "key", {}, 16),
       "3fce516009c21727d0f2e4e86ee403bc"},
      {"server handshake iv", VarrowTls13ExpandLabel(hkSha256, ServerHs, "iv", {}, 12), "5d313eb2671276ee13000b30"},
      {"client handshake key", VarrowTls13ExpandLabel(hkSha256, ClientHs, "key", {}, 16),
       "dbfaa693d1762c5b666af5d950258d01"},
      {"client handshake iv", VarrowTls13ExpandLabel(hkSha256, ClientHs, "iv", {}, 12), "5bd3c71b836e0b76bb73265f"},
      {"server finished key", VarrowTls13ExpandLabel(hkSha256, ServerHs, "finished", {}, 32),
       "008d3b66f816ea559f96b537e885c31fc068bf492c652f01f288a1d8cdc19fc8"},
      {"server finished verify_data", VarrowTls13Finished(hkSha256, ServerHs, HashServerCertVerify),
       "9b9b141d906337fbd2cbdce71df4deda4ab42c309572cb7fffee5454b78f0718"},
      {"client finished key", VarrowTls13ExpandLabel(hkSha256, ClientHs, "finished", {}, 32),
       "b80ad01015fb2f0bd65ff7d4da5d6bf83f84821d1f87fdc7d3c75b5a7b42d9c4"},
      {"server application key", VarrowTls13ExpandLabel(hkSha256, ServerApSecret, "key", {}, 16),
       "9f02283b6c9c07efc26bb9f2ac92e356"},
      {"server application iv", VarrowTls13ExpandLabel(hkSha256, ServerApSecret, "iv", {}, 12),
       "cf782b88dd83549aadf1e984"},
      {"resumption master secret", VarrowTls13DeriveSecret(hkSha256, Master, "res master", HashClientFinished),
       "7df235f2031d2a051287d02b0241b0bfdaf86cc856231f2d5aba46c434ec196c"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(ToHex(Row.Actual), Row.Expected);
  }
}

TEST(TlsKeys, ExpandLabelLimits) {
  const TBytes Secret(32, 7);
  // The context length is stored in one byte, so 255 is the largest that fits and 256 below is
  // refused.
  EXPECT_EQ(VarrowTls13ExpandLabel(hkSha256, Secret, "key", std::vector<uint8_t>(255), 16).size(), 16u);
  EXPECT_EQ(VarrowTls13ExpandLabel(hkSha256, Secret, "key", {}, 0).size(), 0u);
  EXPECT_TRUE(RaisesTls([&] { VarrowTls13ExpandLabel(hkSha256, Secret, "key", std::vector<uint8_t>(256), 16); }, 80,
                        "TLS 1.3 HKDF context is too long"));
  // The output length is a 16-bit field, which ends at 65535.
  EXPECT_TRUE(RaisesTls([&] { VarrowTls13ExpandLabel(hkSha256, Secret, "key", {}, 65536); }, 80,
                        "TLS 1.3 HKDF output size is out of range"));
  EXPECT_TRUE(RaisesTls([&] { VarrowTls13ExpandLabel(hkSha256, Secret, "key", {}, -1); }, 80,
                        "TLS 1.3 HKDF output size is out of range"));
  // HKDF can produce at most 255 hash blocks, 255 * 32 = 8160 bytes with SHA-256. 8161 still fits
  // the 16-bit field, so it passes the range check and gets a different message.
  EXPECT_TRUE(RaisesTls([&] { VarrowTls13ExpandLabel(hkSha256, Secret, "key", {}, 255 * 32 + 1); }, 80,
                        "TLS 1.3 HKDF output is too long"));
  // The label also has a one-byte length, and the prefix "tls13 " counts towards it: 250 + 6 = 256
  // is one too many.
  EXPECT_TRUE(RaisesTls([&] { VarrowTls13ExpandLabel(hkSha256, Secret, std::string(250, 'a'), {}, 16); }, 80,
                        "TLS 1.3 HKDF label is too long"));
  EXPECT_TRUE(RaisesTls([&] { VarrowTls13ExpandLabel(hkSha256, Secret, "k\xc3\xa9y", {}, 16); }, 80,
                        "TLS label is not ASCII"));
  // Secret and transcript hash must both have the size of the chosen hash. These calls get one of
  // the two wrong at a time, and the messages tell which; 48 bytes would be right for SHA-384.
  EXPECT_TRUE(RaisesTls([&] { VarrowTls13DeriveSecret(hkSha256, TBytes(31), "derived", TBytes(32)); }, 80,
                        "TLS 1.3 secret has the wrong size"));
  EXPECT_TRUE(RaisesTls([&] { VarrowTls13DeriveSecret(hkSha256, TBytes(32), "derived", TBytes(48)); }, 80,
                        "TLS 1.3 transcript hash has the wrong size"));
  EXPECT_TRUE(RaisesTls([&] { VarrowTls13Finished(hkSha384, TBytes(32), TBytes(48)); }, 80,
                        "TLS 1.3 traffic secret has the wrong size"));
  EXPECT_TRUE(RaisesTls([&] { VarrowTls13Finished(hkSha384, TBytes(48), TBytes(32)); }, 80,
                        "TLS 1.3 transcript hash has the wrong size"));
}

// The TLS 1.2 PRF vectors circulated on the IETF TLS list (label "test label"); the TLS 1.0
// PRF row was produced by OpenSSL's TLS1-PRF with the MD5-SHA1 digest.
TEST(TlsKeys, Prf) {
  struct TRow {
    const char* Why;
    TBytes Actual;
    const char* Expected;
  };
  const auto Seed256 = Hex("a0ba9f936cda311827a6f796ffd5198c");
  const auto Seed384 = Hex("cd665cf6a8447dd6ff8b27555edb7465");
  // The seed is the 32 bytes a0 to bf and the secret the 47 bytes 01 to 2f. The odd length matters
  // because the older PRF splits the secret into two halves.
  std::vector<uint8_t> LegacySeed;
  for (int I = 0xa0; I < 0xc0; ++I) LegacySeed.push_back(uint8_t(I));
  std::vector<uint8_t> LegacySecret;
  for (int I = 1; I <= 47; ++I) LegacySecret.push_back(uint8_t(I));
  // The lengths do not end on a hash block: 100 bytes are three SHA-256 blocks and 4 bytes more,
  // 148 are three SHA-384 blocks and 4 more. This covers both the repetition and the cut of the
  // last block.
  const TRow Rows[] = {
      {"TLS 1.2 PRF SHA-256",
       VarrowTls12Prf(hkSha256, Hex("9bbe436ba940f017b17652849a71db35"), "test label", Seed256, 100),
       "e3f229ba727be17b8d122620557cd453c2aab21d07c3d495329b52d4e61edb5a6b301791e90d35c9c9a46b4e14baf9af0fa022f707"
       "7def17abfd3797c0564bab4fbc91666e9def9b97fce34f796789baa48082d122ee42c5a72e5a5110fff70187347b66"},
      {"TLS 1.2 PRF SHA-384",
       VarrowTls12Prf(hkSha384, Hex("b80b733d6ceefcdc71566ea48e5567df"), "test label", Seed384, 148),
       "7b0c18e9ced410ed1804f2cfa34a336a1c14dffb4900bb5fd7942107e81c83cde9ca0faa60be9fe34f82b1233c9146a0e534cb400f"
       "ed2700884f9dc236f80edd8bfa961144c9e8d792eca722a7b32fc3d416d473ebc2c5fd4abfdad05d9184259b5bf8cd4d90fa0d31e2"
       "dec479e4f1a26066f2eea9a69236a3e52655c9e9aee691c8f3a26854308d5eaa3be85e0990703d73e56f"},
      {"TLS 1.0 PRF, 47-byte secret", VarrowTls11Prf(LegacySecret, "key expansion", LegacySeed, 72),
       "da553f83873fe27120ccde7da9e9f9b058eade1867420d5202f94614855a0fdce390fbe8ec01c1ba368960baccd03639fa9552b6d9"
       "2df6411e1e3ad0b68654e29083f101fd6b8e50"},
      {"length 0", VarrowTls12Prf(hkSha256, Hex("01"), "x", {}, 0), ""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(ToHex(Row.Actual), Row.Expected);
  }
  // The two halves of a 47-byte secret share byte 23.
  const std::span<const uint8_t> Secret(LegacySecret);
  // Rebuilds the older PRF from its definition: an MD5 stream keyed with the first half, XORed
  // with a SHA-1 stream keyed with the second. Each half is 47 / 2 rounded up, 24 bytes, so they
  // cover bytes 0 to 23 and 23 to 46. The TLS 1.2 PRF with a chosen hash is exactly one such
  // stream.
  TBytes Md5Half = VarrowTls12Prf(hkMd5, Secret.first(24), "key expansion", LegacySeed, 40);
  const TBytes Sha1Half = VarrowTls12Prf(hkSha1, Secret.subspan(23), "key expansion", LegacySeed, 40);
  for (size_t I = 0; I < Md5Half.size(); ++I) Md5Half[I] ^= Sha1Half[I];
  EXPECT_EQ(ToHex(Md5Half), ToHex(VarrowTls11Prf(LegacySecret, "key expansion", LegacySeed, 40)));
  EXPECT_TRUE(RaisesTls([] { VarrowTls12Prf(hkSha256, Hex("01"), "x", {}, -1); }, 80, "Negative TLS PRF output size"));
  EXPECT_TRUE(RaisesTls([] { VarrowTls11Prf(Hex("01"), "x", {}, -1); }, 80, "Negative TLS PRF output size"));
  EXPECT_TRUE(RaisesTls([] { VarrowTls12Prf(hkSha256, Hex("01"), "\x80", {}, 1); }, 80, "TLS label is not ASCII"));
}

TEST(TlsTranscript, AddDigestAndHelloRetry) {
  TVarrowTlsTranscript T;
  // An empty transcript gives the SHA-256 of no input.
  EXPECT_EQ(ToHex(T.Digest(hkSha256)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Type 0x14 and length 0x00000c announce 12 bytes of body, so the whole message is 4 + 12 = 16
  // bytes. Add accepts it because the header and the real size agree.
  std::vector<uint8_t> Finished = Hex("1400000c");
  Finished.resize(16, 0xAB);
  T.Add(Finished);
  EXPECT_EQ(T.UsedLength(), 16);
  EXPECT_EQ(T.Capacity(), 1024);
  // One byte short: the header still announces 12 bytes but only 11 follow.
  std::vector<uint8_t> Short(Finished.begin(), Finished.end() - 1);
  EXPECT_TRUE(RaisesTls([&] { T.Add(Short); }, 50, "Invalid TLS handshake message length"));
  EXPECT_TRUE(RaisesTls([&] { T.Add(Hex("140000")); }, 50, "Truncated TLS handshake header"));
  EXPECT_TRUE(RaisesTls([&] { T.Reserve(33554432); }, 50, "TLS handshake transcript is too large"));
  // The refused calls must leave the transcript as it was. The digests below confirm this, as they
  // equal those of the one accepted message.
  EXPECT_EQ(T.UsedLength(), 16);
  EXPECT_EQ(ToHex(T.Digest(hkSha384)), ToHex(VarrowCryptoHash(hkSha384, Finished)));
  // The older versions use MD5 followed by SHA-1 over the same messages, 16 + 20 = 36 bytes.
  EXPECT_EQ(ToHex(T.DigestLegacy()),
            ToHex(VarrowCryptoHash(hkMd5, Finished)) + ToHex(VarrowCryptoHash(hkSha1, Finished)));

  // Taken before the reset, which replaces the messages this hash covers.
  const TBytes Before = T.Digest(hkSha256);
  T.ResetForHelloRetry(hkSha256);
  ASSERT_EQ(T.UsedLength(), 36);
  // After a HelloRetryRequest, TLS 1.3 replaces the first ClientHello with a made-up message of
  // type 0xfe whose body is its hash. The length 0x000020 is 32, so the transcript is 4 + 32 = 36
  // bytes long.
  EXPECT_EQ(ToHex(T.Bytes()), "fe000020" + ToHex(Before));
  // Gives up the storage as well as the content, hence the capacity of 0.
  T.Clear();
  EXPECT_EQ(T.UsedLength(), 0);
  EXPECT_EQ(T.Capacity(), 0);
}

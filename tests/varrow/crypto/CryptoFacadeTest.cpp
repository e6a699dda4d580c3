// The crypto facade: Wycheproof HKDF through Extract and Expand, Wycheproof AES-GCM and
// ChaCha20-Poly1305 through Seal and Open, and the argument checks with their messages.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "CryptoTestUtil.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"
#include "varrow/crypto/Varrow.Crypto.h"
#include "support/SuiteData.h"

using namespace cryptotest;
namespace fs = std::filesystem;
using TKind = TVarrowCryptoHashKind;
using TAlg = TVarrowCryptoCipherAlgorithm;
using TMode = TVarrowCryptoCipherMode;

namespace {

// Returns an empty string when nothing is thrown. As the expected messages are not empty, an
// action that wrongly succeeds fails its comparison instead of passing unnoticed.
std::string MessageOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "";
}

// Kept once per file for the printed line and once for the total. A refused invalid case counts as
// a success, just like a valid case with the right output.
struct TSuiteCounts {
  int Valid = 0, ValidPassed = 0, Invalid = 0, InvalidRefused = 0;
};

// Walks the suite files whose algorithm name the filter accepts; Run returns whether a case
// passed (valid: produced the expected output; invalid: refused).
void RunSuite(const std::function<bool(const std::string&)>& Wanted,
              const std::function<bool(const TJson& Group, const TJson& Test, bool Valid)>& Run) {
  const fs::path Folder = SuiteFolder();
  if (!fs::is_directory(Folder)) HW_MISSING_SUITE("Wycheproof vectors not found in " << Folder);
  TSuiteCounts Total;
  int FilesRun = 0;
  for (const fs::path& File : SuiteFiles(Folder)) {
    const std::string Text = ReadTextFile(File);
    // The algorithm name stands near the start; only wanted files are parsed whole.
    const size_t At = Text.find("\"algorithm\"");
    // Files without the name in their first 400 characters are passed over, which saves parsing
    // large files that are of no interest.
    if (At == std::string::npos || At > 400) continue;
    // Finds the first quote after the colon and then the next one. For "algorithm": "AES-GCM" the
    // text between them is the seven characters AES-GCM.
    const size_t Open = Text.find('"', Text.find(':', At));
    const size_t Close = Text.find('"', Open + 1);
    // Wanted runs before the cases of its file. The callers rely on this order: their filter
    // stores the algorithm in a captured variable that Run then reads.
    if (!Wanted(Text.substr(Open + 1, Close - Open - 1))) continue;
    const TJson Doc = TJsonReader(Text).Parse();
    TSuiteCounts Counts;
    for (const TJson& Group : Doc["testGroups"].Items)
      for (const TJson& Test : Group["tests"].Items) {
        const std::string Result = Test["result"].Text;
        // Either outcome is allowed for these cases, so they are neither run nor counted.
        if (Result == "acceptable") continue;
        SCOPED_TRACE(File.filename().string() + " tcId " + std::to_string(static_cast<int>(Test["tcId"].Number)));
        const bool Valid = Result == "valid";
        const bool Passed = Run(Group, Test, Valid);
        // An expectation rather than an assertion, so one failing case does not hide those after
        // it. The trace above names the file and the case.
        EXPECT_TRUE(Passed) << Test["comment"].Text;
        (Valid ? Counts.Valid : Counts.Invalid)++;
        (Valid ? Counts.ValidPassed : Counts.InvalidRefused) += Passed;
      }
    ++FilesRun;
    std::cout << "[ facade ] " << File.filename().string() << ": valid " << Counts.ValidPassed << "/" << Counts.Valid
              << ", invalid refused " << Counts.InvalidRefused << "/" << Counts.Invalid << "\n";
    Total.Valid += Counts.Valid;
    Total.ValidPassed += Counts.ValidPassed;
    Total.Invalid += Counts.Invalid;
    Total.InvalidRefused += Counts.InvalidRefused;
  }
  std::cout << "[ facade ] total over " << FilesRun << " files: valid " << Total.ValidPassed << "/" << Total.Valid
            << ", invalid refused " << Total.InvalidRefused << "/" << Total.Invalid << "\n";
  // Without this, a filter that matches no file would let the test pass with nothing checked.
  EXPECT_GT(FilesRun, 0);
}

}  // namespace

TEST(CryptoFacadeTest, WycheproofHkdf) {
  const std::map<std::string, TKind> Kinds = {
      {"HKDF-SHA-1", TKind::hkSha1}, {"HKDF-SHA-256", TKind::hkSha256},
      {"HKDF-SHA-384", TKind::hkSha384}, {"HKDF-SHA-512", TKind::hkSha512}};
  TKind Kind = TKind::hkSha256;
  RunSuite(
      [&](const std::string& Algorithm) {
        auto It = Kinds.find(Algorithm);
        if (It == Kinds.end()) return false;
        // Remembers the hash of the file about to run. The second lambda captures the same
        // variable by reference.
        Kind = It->second;
        return true;
      },
      [&](const TJson&, const TJson& Test, bool Valid) {
        const Bytes Ikm = Hex(Test["ikm"].Text), Salt = Hex(Test["salt"].Text), Info = Hex(Test["info"].Text);
        const int64_t Size = static_cast<int64_t>(Test["size"].Number);
        try {
          // Extract condenses salt and input key into the pseudorandom key, which Expand then
          // stretches to the requested size, so each vector tests both halves together.
          const TBytes Prk = VarrowCryptoHkdfExtract(Kind, Salt, Ikm);
          const TBytes Okm = VarrowCryptoHkdfExpand(Kind, Prk, Info, Size);
          // An invalid case that gets this far produced output where it should have been refused,
          // so it counts as failed.
          return Valid && ToHex(Okm) == Test["okm"].Text;
        } catch (const EVarrowCryptoError& E) {
          // Just this message counts as a refusal. A valid case that throws, or an invalid one
          // that fails for another reason, is reported.
          return !Valid && std::string(E.what()) == "HKDF output is too long";
        }
      });
}

TEST(CryptoFacadeTest, WycheproofAeadThroughSealAndOpen) {
  TAlg Algorithm = TAlg::caAes;
  RunSuite(
      [&](const std::string& Name) {
        // The name is set even for files that are then turned down. That does no harm, because the
        // filter runs again before the next file and Run is only called for accepted ones.
        Algorithm = Name == "AES-GCM" ? TAlg::caAes : TAlg::caChaCha20Poly1305;
        return Name == "AES-GCM" || Name == "CHACHA20-POLY1305";
      },
      [&](const TJson& Group, const TJson& Test, bool Valid) {
        const Bytes Key = Hex(Test["key"].Text), Iv = Hex(Test["iv"].Text), Aad = Hex(Test["aad"].Text);
        const Bytes Msg = Hex(Test["msg"].Text), Ct = Hex(Test["ct"].Text), Tag = Hex(Test["tag"].Text);
        // The facade takes 12-byte nonces only (the TLS nonce size) and 16-byte tags; other
        // sizes must be refused, by an error for the nonce and by a false Open for the tag.
        const bool Standard = Iv.size() == 12 && static_cast<int>(Group["tagSize"].Number) == 128;
        try {
          // Built inside the try block because a bad key size is reported by the constructor.
          TVarrowCryptoCipher Cipher(Algorithm, TMode::vcmAead, Key);
          // Sealing is compared for valid cases of standard size only. Opening is tried for all of
          // them, with the tag from the vector and not the one just computed.
          if (Valid && Standard) {
            TBytes MyCt, MyTag;
            Cipher.Seal(Msg, Iv, Aad, MyCt, MyTag);
            if (ToHex(MyCt) != ToHex(Ct) || ToHex(MyTag) != ToHex(Tag)) return false;
          }
          // Starts with some bytes in it, so that the check for an empty result after a failed
          // Open proves they were cleared.
          TBytes Plain{1, 2, 3};
          const bool Opened = Cipher.Open(Ct, Iv, Aad, Tag, Plain);
          if (!Opened) return (!Valid || !Standard) && Plain.empty();
          return Valid && ToHex(Plain) == ToHex(Msg);
        } catch (const EVarrowCryptoError& E) {
          const std::string Text = E.what();
          // rfind with position 0 tests for a prefix, as the message goes on with the sizes, which
          // differ from case to case.
          return (!Valid || !Standard) && (Text.rfind("Invalid IV or nonce size", 0) == 0 ||
                                           Text.rfind("Invalid key size", 0) == 0);
        }
      });
}

TEST(CryptoFacadeTest, HashAndHmacObjects) {
  TVarrowCryptoHash Hash(TKind::hkSha256);
  EXPECT_EQ(Hash.DigestSize(), 32);
  Hash.Update(Ascii("abc"));
  EXPECT_EQ(ToHex(Hash.Final()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Final also starts a new hash: the second call, with no input in between, gives the SHA-256 of
  // the empty message.
  EXPECT_EQ(ToHex(Hash.Final()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const Bytes Four = Ascii("xabc");
  // Offset 1 and count 3 pick "abc" out of "xabc".
  Hash.Update(Four, 1, 3);
  EXPECT_EQ(ToHex(Hash.Final()), ToHex(VarrowCryptoHash(TKind::hkSha256, Ascii("abc"))));
  Hash.Update(Four.data() + 1, 3);
  EXPECT_EQ(ToHex(Hash.Final()), ToHex(VarrowCryptoHash(TKind::hkSha256, Four.data() + 1, 3)));
  // A null pointer is accepted as long as the size is zero; two lines below, the same pointer with
  // size 1 is an error.
  Hash.Update(nullptr, 0);
  // Offset 2 plus count 3 ends at 5, one past the four bytes there are.
  EXPECT_EQ(MessageOf([&] { Hash.Update(Four, 2, 3); }), "Buffer range is out of bounds");
  EXPECT_EQ(MessageOf([&] { Hash.Update(nullptr, 1); }), "Buffer must not be nil");
  EXPECT_EQ(MessageOf([&] { Hash.Update(Four.data(), -1); }), "Buffer size must not be negative");
  // 2^31 is one more than a signed 32-bit size can hold. The buffer has only four bytes, so the
  // limit must be checked before anything is read.
  EXPECT_EQ(MessageOf([&] { Hash.Update(Four.data(), int64_t{1} << 31); }), "Buffer size exceeds the supported limit");
  EXPECT_EQ(MessageOf([] { TVarrowCryptoHash(static_cast<TKind>(9)); }), "Unsupported hash algorithm");

  const Bytes Key = Ascii("key");
  const Bytes Message = Ascii("The quick brown fox jumps over the lazy dog");
  TVarrowCryptoHmac Mac(TKind::hkMd5, Key);
  Mac.Update(Message);
  EXPECT_EQ(ToHex(Mac.Final()), "80070713463e7749b90c2dc24911e275");
  // The object goes on with the same key after Final. Reset then drops the unfinished input but
  // keeps the key, and the next result equals the first.
  Mac.Update(Ascii("junk"));
  Mac.Reset();
  Mac.Update(Message);
  EXPECT_EQ(ToHex(Mac.Final()), "80070713463e7749b90c2dc24911e275");
  EXPECT_EQ(ToHex(VarrowCryptoHmac(TKind::hkSha1, Key, Message)), "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");
}

TEST(CryptoFacadeTest, CipherModesAndChecks) {
  const Bytes Key16(16, 0x11), Iv16(16, 0x22), Nonce(12, 0x33);
  // Each action builds its own cipher, so an error from the constructor and one from the call that
  // follows are caught in the same way and no row affects another.
  struct TRow {
    const char* Why;
    std::function<void()> Action;
    const char* Message;
  } Rows[] = {
      {"DES AEAD", [&] { TVarrowCryptoCipher(TAlg::caDes, TMode::vcmAead, Bytes(8, 1)); },
       "AEAD mode is not supported by this cipher"},
      {"ChaCha CBC", [&] { TVarrowCryptoCipher(TAlg::caChaCha20Poly1305, TMode::vcmCbc, Bytes(32, 1)); },
       "ChaCha20-Poly1305 requires AEAD mode"},
      {"3DES CFB", [&] { TVarrowCryptoCipher(TAlg::caTripleDes, TMode::vcmCfb128, Bytes(24, 1)); },
       "CFB128 mode requires AES"},
      {"bad mode", [&] { TVarrowCryptoCipher(TAlg::caAes, static_cast<TMode>(7), Key16); }, "Unsupported cipher mode"},
      {"ECB with IV", [&] { TVarrowCryptoCipher(TAlg::caAes, TMode::vcmEcb, Key16).Encrypt(Bytes(16), Iv16); },
       "ECB mode does not use an IV"},
      {"CBC partial block", [&] { TVarrowCryptoCipher(TAlg::caAes, TMode::vcmCbc, Key16).Encrypt(Bytes(15), Iv16); },
       "Input length must be a multiple of the block size"},
      {"CBC short IV", [&] { TVarrowCryptoCipher(TAlg::caAes, TMode::vcmCbc, Key16).Encrypt(Bytes(16), Bytes(8)); },
       "Invalid IV or nonce size: expected 16 bytes, received 8"},
      {"Encrypt in AEAD", [&] { TVarrowCryptoCipher(TAlg::caAes, TMode::vcmAead, Key16).Encrypt(Bytes(16), Nonce); },
       "Call Seal or Open when using AEAD mode"},
      {"Seal outside AEAD",
       [&] {
         TBytes C, T;
         // The nonce has the right length for AEAD, so the mode is the only thing wrong with this
         // call.
         TVarrowCryptoCipher(TAlg::caAes, TMode::vcmCtr, Key16).Seal(Bytes(1), Nonce, {}, C, T);
       },
       "Cipher is not in AEAD mode"},
      {"Seal long nonce",
       [&] {
         TBytes C, T;
         // Here the mode is right and the nonce is four bytes too long.
         TVarrowCryptoCipher(TAlg::caAes, TMode::vcmAead, Key16).Seal(Bytes(1), Iv16, {}, C, T);
       },
       "Invalid IV or nonce size: expected 12 bytes, received 16"},
      {"negative HKDF length", [] { VarrowCryptoHkdfExpand(TKind::hkSha256, Bytes(32), {}, -1); },
       "HKDF output length must not be negative"},
      {"HKDF too long", [] { VarrowCryptoHkdfExpand(TKind::hkSha256, Bytes(32), {}, 8161); }, "HKDF output is too long"},
      {"negative random count", [] { VarrowCryptoRandomBytes(int64_t{-1}); }, "Random byte count must not be negative"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(MessageOf(Row.Action), Row.Message);
  }
  // HKDF can give at most 255 blocks of the hash length, for SHA-256 255 * 32 = 8160 bytes. This
  // is the largest size allowed, and the 8161 in the table is the first one refused.
  EXPECT_EQ(VarrowCryptoHkdfExpand(TKind::hkSha256, Bytes(32), {}, 8160).size(), 8160u);
  // Zero is a valid length and gives an empty result, while -1 in the table is an error. Random
  // bytes follow the same rule.
  EXPECT_TRUE(VarrowCryptoHkdfExpand(TKind::hkSha256, Bytes(32), {}, 0).empty());
  EXPECT_TRUE(VarrowCryptoRandomBytes(int64_t{0}).empty());
  EXPECT_EQ(VarrowCryptoRandomBytes(int64_t{33}).size(), 33u);

  // NIST SP 800-38A F.3.13 (CFB128-AES128), cut to 17 bytes so the last segment is short.
  const Bytes CfbKey = Hex("2b7e151628aed2a6abf7158809cf4f3c"), CfbIv = Hex("000102030405060708090a0b0c0d0e0f");
  const Bytes Plain = Hex("6bc1bee22e409f96e93d7e117393172aae");
  TVarrowCryptoCipher Cfb(TAlg::caAes, TMode::vcmCfb128, CfbKey);
  // The result has the 17 bytes of the input: CFB needs no padding, and the last byte uses just
  // the first byte of the second keystream block.
  const TBytes Ct = Cfb.Encrypt(Plain, CfbIv);
  EXPECT_EQ(ToHex(Ct), "3b3fd92eb72dad20333449f8e83cfb4ac8");
  EXPECT_EQ(ToHex(Cfb.Decrypt(Ct, CfbIv)), ToHex(Plain));

  // CBC: each call starts from its own IV.
  TVarrowCryptoCipher Cbc(TAlg::caAes, TMode::vcmCbc, Key16);
  EXPECT_EQ(ToHex(Cbc.Encrypt(Bytes(32, 5), Iv16)), ToHex(Cbc.Encrypt(Bytes(32, 5), Iv16)));
  EXPECT_EQ(ToHex(Cbc.Decrypt(Cbc.Encrypt(Bytes(32, 5), Iv16), Iv16)), ToHex(Bytes(32, 5)));
  TVarrowCryptoCipher Des(TAlg::caTripleDes, TMode::vcmCbc, Bytes(24, 7));
  // Triple DES works on 8-byte blocks, so the IV below has 8 bytes, unlike the 16 for AES.
  EXPECT_EQ(Des.BlockSize(), 8);
  EXPECT_EQ(ToHex(Des.Decrypt(Des.Encrypt(Bytes(16, 9), Bytes(8, 1)), Bytes(8, 1))), ToHex(Bytes(16, 9)));

  // Open: a short tag is false without an error; a wrong tag gives false and no plaintext.
  TVarrowCryptoCipher Gcm(TAlg::caAes, TMode::vcmAead, Key16);
  TBytes C, T, P;
  Gcm.Seal(Ascii("secret"), Nonce, Ascii("head"), C, T);
  // The first 12 bytes of a tag would not be enough either: the length alone decides, and the
  // caller gets false instead of an exception.
  EXPECT_FALSE(Gcm.Open(C, Nonce, Ascii("head"), Bytes(12), P));
  Bytes WrongTag(T.begin(), T.end());
  WrongTag[0] ^= 1;
  // Something to clear, so that the empty result below is the work of the failed Open.
  P = TBytes{1};
  EXPECT_FALSE(Gcm.Open(C, Nonce, Ascii("head"), WrongTag, P));
  EXPECT_TRUE(P.empty());
  // The object still opens the genuine message after both refusals. This is an assertion because
  // the comparison of P makes sense only if it succeeds.
  ASSERT_TRUE(Gcm.Open(C, Nonce, Ascii("head"), T, P));
  EXPECT_EQ(ToHex(P), ToHex(Ascii("secret")));
}

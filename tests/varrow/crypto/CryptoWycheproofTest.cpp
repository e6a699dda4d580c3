// The Wycheproof vectors for AES-GCM, AES-CBC with PKCS#5 padding, ChaCha20-Poly1305 and
// HMAC-SHA1/256/384/512, on the portable and the native paths: valid cases must be
// accepted with the expected output, invalid ones rejected. Every file of the suite folder
// is read; files of other algorithms are left to their own tests.
//
// Deliberate difference: AES-GCM here takes 96-bit IVs only (the TLS nonce size); the
// suite's valid cases with other IV lengths must be refused with "The initialization
// vector is invalid" and are counted separately.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "CryptoTestUtil.h"
#include "varrow/crypto/Varrow.Crypto.Cipher.h"
#include "varrow/crypto/Varrow.Crypto.Hash.h"
#include "varrow/crypto/Varrow.Crypto.Hmac.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"
#include "support/SuiteData.h"

using namespace cryptotest;
namespace fs = std::filesystem;

namespace {

// Valid cases refused for their IV length are counted in RefusedIv alone, so they lower neither
// ratio. Cases marked "acceptable" appear in no counter.
struct TCounts {
  int Valid = 0, ValidAccepted = 0;
  int Invalid = 0, InvalidRejected = 0;
  int RefusedIv = 0;
};

// RefusedIv means that setting the key or IV threw, before any data was processed. Rejected covers
// a failed tag or padding check as well as output that differs from the vector.
enum class TOutcome { Accepted, Rejected, RefusedIv };

// Decrypts every case, and for valid ones encrypts first and compares ciphertext and tag. A
// mismatch in either direction comes back as Rejected, which the caller reports as a failure for a
// valid case.
TOutcome RunAead(const std::string& Algorithm, const TJson& Test, bool ExpectValid) {
  const Bytes Key = Hex(Test["key"].Text), IV = Hex(Test["iv"].Text), AAD = Hex(Test["aad"].Text);
  const Bytes Msg = Hex(Test["msg"].Text), Ct = Hex(Test["ct"].Text), Tag = Hex(Test["tag"].Text);
  std::unique_ptr<TSymmetricAlgorithm> C;
  if (Algorithm == "AES-GCM")
    C = TCipher_Rijndael::Create();
  else
    C = TCipher_Chacha20Poly1305::Create();
  C->SetMode(TCipherMode::cmGCM);
  // The key is set inside the same block, but the message check makes the test fail if the error
  // is about anything other than the IV.
  try {
    C->SetKey(Key);
    C->SetIV(IV.data(), IV.size());
  } catch (const EVarrowCryptoError& E) {
    EXPECT_STREQ(E.what(), "The initialization vector is invalid");
    return TOutcome::RefusedIv;
  }
  // Encryption must reproduce a valid case exactly.
  if (ExpectValid) {
    C->SetAAD(AAD);
    Bytes Out(Msg.size());
    C->EncodeBuffer(Msg.data(), Msg.size(), Out.data());
    // The tag covers the whole message, so it is read after the last byte has been encoded.
    const TBytes MyTag = C->GetAEADTag();
    if (Out != Ct || Bytes(MyTag.begin(), MyTag.end()) != Tag) return TOutcome::Rejected;
    // Encryption has moved the cipher's state on, so decryption has to start again from the same
    // IV. The additional data is then passed again as well; the key stays set.
    C->SetIV(IV.data(), IV.size());
  }
  C->SetAAD(AAD);
  // The expected tag has to be known before decoding, because DecodeBuffer itself compares it and
  // throws on a mismatch.
  C->SetReceivedTag(Tag);
  Bytes Plain(Ct.size());
  try {
    // Only the authentication error counts as a rejection. Another kind of exception escapes from
    // here and fails the test, so an unrelated error does not pass for a detected forgery.
    C->DecodeBuffer(Ct.data(), Ct.size(), Plain.data());
  } catch (const EVarrowCryptoAuthenticationError&) {
    return TOutcome::Rejected;
  }
  return Plain == Msg ? TOutcome::Accepted : TOutcome::Rejected;
}

TOutcome RunCbc(const TJson& Test, bool ExpectValid) {
  const Bytes Key = Hex(Test["key"].Text), IV = Hex(Test["iv"].Text);
  const Bytes Msg = Hex(Test["msg"].Text), Ct = Hex(Test["ct"].Text);
  auto C = TCipher_Rijndael::Create();
  C->SetMode(TCipherMode::cmCBC);
  C->SetKey(Key);
  if (ExpectValid) {
    // PKCS#5 padding is the caller's job: the cipher works on whole blocks.
    Bytes Padded = Msg;
    // Always 1 to 16, never 0: a 5-byte message gets 11 bytes of 11, while a 16-byte or empty one
    // gets a full block of 16. The padding can therefore always be told from the data.
    const uint8_t Pad = static_cast<uint8_t>(16 - Msg.size() % 16);
    Padded.insert(Padded.end(), Pad, Pad);
    C->SetIV(IV.data(), IV.size());
    // Input and output are the same buffer, so this also checks encryption in place.
    C->EncodeBuffer(Padded.data(), Padded.size(), Padded.data());
    if (Padded != Ct) return TOutcome::Rejected;
  }
  C->SetIV(IV.data(), IV.size());
  Bytes Plain(Ct.size());
  try {
    C->DecodeBuffer(Ct.data(), Ct.size(), Plain.data());
  } catch (const EVarrowCryptoError&) {
    return TOutcome::Rejected;  // not whole blocks
  }
  // An empty ciphertext decodes to nothing, and back() on an empty vector is undefined.
  if (Plain.empty()) return TOutcome::Rejected;
  const uint8_t Pad = Plain.back();
  // The last byte must be a possible pad length. The comparison with the size also keeps the
  // subtraction below from wrapping.
  if (Pad == 0 || Pad > 16 || Pad > Plain.size()) return TOutcome::Rejected;
  for (size_t I = Plain.size() - Pad; I < Plain.size(); ++I)
    if (Plain[I] != Pad) return TOutcome::Rejected;
  Plain.resize(Plain.size() - Pad);
  return Plain == Msg ? TOutcome::Accepted : TOutcome::Rejected;
}

// Needs no ExpectValid: the tag is computed afresh and compared, which gives the right answer for
// both kinds of case.
TOutcome RunHmac(THashAlgorithmClass Class, const TJson& Group, const TJson& Test) {
  const Bytes Key = Hex(Test["key"].Text), Msg = Hex(Test["msg"].Text), Tag = Hex(Test["tag"].Text);
  // tagSize is in bits, so 128 means the first 16 bytes of the full MAC. The comparison of vectors
  // below includes their length, so a tag of another length is rejected too.
  const size_t TagBytes = static_cast<size_t>(Group["tagSize"].Number) / 8;
  THMAC Mac(Class, Key);
  const TBytes Full = Mac.ComputeHash(Msg);
  const Bytes Mine(Full.begin(), Full.begin() + std::min(TagBytes, Full.size()));
  return Mine == Tag ? TOutcome::Accepted : TOutcome::Rejected;
}

// Returns the factory that THMAC is built with, or null for a name it does not know. The caller
// then skips the case, although the file still counts as run.
THashAlgorithmClass HmacClass(const std::string& Algorithm) {
  if (Algorithm == "HMACSHA1") return &THash_SHA1::Create;
  if (Algorithm == "HMACSHA224") return &THash_SHA2_224::Create;
  if (Algorithm == "HMACSHA256") return &THash_SHA2_256::Create;
  if (Algorithm == "HMACSHA384") return &THash_SHA2_384::Create;
  if (Algorithm == "HMACSHA512") return &THash_SHA2_512::Create;
  return nullptr;
}

class Wycheproof : public testing::TestWithParam<TPath> {};

TEST_P(Wycheproof, ValidAcceptedInvalidRejected) {
  const fs::path Folder = SuiteFolder();
  // Has to come before SuiteFiles, which throws on a missing folder.
  if (!fs::is_directory(Folder)) HW_MISSING_SUITE("Wycheproof vectors not found in " << Folder);
  const std::vector<fs::path> Files = SuiteFiles(Folder);
  // Stands before the loop so that every cipher and MAC of the test is created under the
  // restriction.
  TPathScope Scope(GetParam());
  TCounts Total;
  int FilesRun = 0;
  for (const auto& File : Files) {
    const std::string Text = ReadTextFile(File);
    // Only the algorithms of this unit; the file's algorithm name comes early in the text.
    const std::string Head = Text.substr(0, 200);
    const bool Mine = Head.find("\"AES-GCM\"") != std::string::npos || Head.find("\"AES-CBC-PKCS5\"") != std::string::npos ||
                      Head.find("\"CHACHA20-POLY1305\"") != std::string::npos || Head.find("\"HMACSHA") != std::string::npos;
    if (!Mine) continue;
    const TJson Doc = TJsonReader(Text).Parse();
    const std::string Algorithm = Doc["algorithm"].Text;
    TCounts Counts;
    for (const TJson& Group : Doc["testGroups"].Items) {
      for (const TJson& Test : Group["tests"].Items) {
        const std::string Result = Test["result"].Text;
        const bool ExpectValid = Result == "valid";
        // Attaches file, case number and comment to any failure in this iteration, including those
        // raised inside RunAead.
        SCOPED_TRACE(File.filename().string() + " tcId " + std::to_string(static_cast<int>(Test["tcId"].Number)) + " (" +
                     Test["comment"].Text + ")");
        TOutcome Outcome;
        if (Algorithm == "AES-GCM" || Algorithm == "CHACHA20-POLY1305")
          Outcome = RunAead(Algorithm, Test, ExpectValid);
        else if (Algorithm == "AES-CBC-PKCS5")
          Outcome = RunCbc(Test, ExpectValid);
        else if (auto Class = HmacClass(Algorithm))
          Outcome = RunHmac(Class, Group, Test);
        else
          continue;
        // These cases have run, which would show a crash or an unexpected exception, but either
        // outcome is allowed.
        if (Result == "acceptable") continue;
        // All four conditions must hold. A refused 96-bit IV, or a refusal by ChaCha20-Poly1305,
        // goes on to the check below and fails as a valid case not accepted; for an invalid case a
        // refusal counts as a proper rejection.
        if (Outcome == TOutcome::RefusedIv && ExpectValid && Algorithm == "AES-GCM" &&
            static_cast<int>(Group["ivSize"].Number) != 96) {
          ++Counts.RefusedIv;
          continue;
        }
        if (ExpectValid) {
          ++Counts.Valid;
          Counts.ValidAccepted += Outcome == TOutcome::Accepted;
          EXPECT_EQ(Outcome, TOutcome::Accepted) << "valid case not accepted";
        } else {
          ++Counts.Invalid;
          Counts.InvalidRejected += Outcome != TOutcome::Accepted;
          EXPECT_NE(Outcome, TOutcome::Accepted) << "invalid case accepted";
        }
      }
    }
    ++FilesRun;
    std::cout << "[" << PathName(GetParam()) << "] " << File.filename().string() << ": valid accepted "
              << Counts.ValidAccepted << "/" << Counts.Valid << ", invalid rejected " << Counts.InvalidRejected << "/"
              << Counts.Invalid;
    if (Counts.RefusedIv > 0) std::cout << ", refused (IV not 96 bits) " << Counts.RefusedIv;
    std::cout << "\n";
    Total.Valid += Counts.Valid;
    Total.ValidAccepted += Counts.ValidAccepted;
    Total.Invalid += Counts.Invalid;
    Total.InvalidRejected += Counts.InvalidRejected;
    Total.RefusedIv += Counts.RefusedIv;
  }
  std::cout << "[" << PathName(GetParam()) << "] total over " << FilesRun << " files: valid accepted "
            << Total.ValidAccepted << "/" << Total.Valid << ", invalid rejected " << Total.InvalidRejected << "/"
            << Total.Invalid << ", refused (IV not 96 bits) " << Total.RefusedIv << "\n";
  // Without this, a folder with no matching file would pass with nothing tested.
  EXPECT_GT(FilesRun, 0);
}

// The last argument turns the path into the test's name suffix, so a failure shows "sse2" or
// "portable" instead of an index.
INSTANTIATE_TEST_SUITE_P(Paths, Wycheproof,
                         testing::Values(TPath::Portable, TPath::Sse2, TPath::Avx2, TPath::Avx512, TPath::Native),
                         [](const auto& Info) { return std::string(PathName(Info.param)); });

}  // namespace

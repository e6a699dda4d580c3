// The ASN.1 descriptions, the DER reader and the facade's document: certificates and keys
// made with openssl at test time (RSA, ECDSA, RSASSA-PSS, with extensions), hand-made DER
// for the encoding rules, and every truncation of a real certificate refused cleanly.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <atomic>
#include <thread>

#include "CryptoTestUtil.h"
#include "varrow/crypto/Varrow.Crypto.Asn1.h"
#include "varrow/crypto/Varrow.Crypto.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"
#include "support/SuiteData.h"

using namespace cryptotest;
namespace fs = std::filesystem;
using TCode = TVarrowCryptoErrorCode;
using TType = TVarrowCryptoASN1DataType;
using TDesc = TVarrowCryptoASN1Description;
using TFormat = TVarrowCryptoAsn1Format;

namespace {

// Runs a shell command of fixed text (no outside input) in the given folder.
bool RunIn(const fs::path& Folder, const std::string& Command) {
  // The parentheses run the command in a subshell, so the outer redirect silences every part of
  // it, while a redirect inside the command, such as "> modulus.txt", still writes its own file. A
  // failed cd stops the command from running at all.
  const std::string Full = "cd '" + Folder.string() + "' && (" + Command + ") >/dev/null 2>&1";
  return std::system(Full.c_str()) == 0;
}

// A file that cannot be opened gives empty Bytes instead of an error, because the iterator over a
// failed stream is at its end from the start. Callers that depend on the content check for
// emptiness themselves.
Bytes ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), {});
}

std::string ReadText(const fs::path& Path) {
  std::ifstream In(Path);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Certificates and keys made once per test program run.
class TOpenSslFixture : public ::testing::Test {
 protected:
  // Runs once before the first test of the fixture. An early return leaves Ready false, which
  // SetUp then reports for each test.
  static void SetUpTestSuite() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char Template[] = "/tmp/hw_asn1_XXXXXX";
    if (mkdtemp(Template) == nullptr) return;
    Folder = Template;
    const std::string Ext =
        " -addext 'subjectAltName=DNS:host.test,IP:127.0.0.1' -addext 'basicConstraints=critical,CA:TRUE'"
        " -addext 'keyUsage=digitalSignature,keyCertSign'";
    // The order matters: later commands read the files earlier ones wrote (rsa.pem, then rsa.der,
    // ec.pem, pss.pem). The chain stops at the first failure, so Ready is true only when every
    // file was made.
    Ready = RunIn(Folder, "openssl genrsa -out rsa.pem 2048") &&
            RunIn(Folder, "openssl req -x509 -new -key rsa.pem -subj '/C=DE/O=Quentara Test/CN=rsa.test' -days 30 -sha256" + Ext +
                            " -outform DER -out rsa.der") &&
            RunIn(Folder, "openssl rsa -in rsa.pem -RSAPublicKey_out -outform DER -out rsapub.der") &&
            RunIn(Folder, "openssl rsa -in rsa.pem -traditional -outform DER -out rsapriv.der") &&
            RunIn(Folder, "openssl rsa -in rsa.pem -noout -modulus > modulus.txt") &&
            RunIn(Folder, "openssl x509 -in rsa.der -inform DER -noout -serial > serial.txt") &&
            RunIn(Folder, "openssl ecparam -name prime256v1 -genkey -noout -out ec.pem") &&
            RunIn(Folder, "openssl req -x509 -new -key ec.pem -subj '/CN=ec.test' -days 30 -sha256" + Ext +
                            " -outform DER -out ec.der") &&
            RunIn(Folder, "openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out pss.pem") &&
            RunIn(Folder, "openssl req -x509 -new -key pss.pem -subj '/CN=pss.test' -days 30 -sha256"
                        " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -outform DER -out pss.der") ;
  }
  // Runs even when an openssl step failed, so a half-filled folder is removed too. Folder is empty
  // only when mkdtemp failed, and then there is nothing to delete.
  static void TearDownTestSuite() {
    if (!Folder.empty()) fs::remove_all(Folder);
  }
  // Ready is false both when the temporary folder could not be made and when any one openssl step
  // failed, so this one message covers either cause.
  void SetUp() override {
    if (!Ready) HW_MISSING_SUITE("openssl could not make the test certificates");
  }
  static Bytes File(const char* Name) { return ReadFile(Folder / Name); }

  // The paths and the flag are static because gtest builds a new fixture object for each test,
  // while the files are made once for the whole suite.
  static inline fs::path Folder;
  static inline bool Ready = false;
};

// Returns the code of the library's own exception, or 255 when Action ends without throwing, so a
// missing error shows up as a mismatch in the caller's EXPECT_EQ. Exceptions of other types are
// not caught here and fail the test through gtest.
TCode CodeOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EVarrowCryptoError& E) {
    return E.ErrorCode;
  }
  return static_cast<TCode>(255);
}

// Catches any std::exception, so a check on the text alone does not prove the exception type. An
// empty result means that nothing was thrown.
std::string MessageOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "";
}

// Builds one DER element with the shortest length form. Up to 127 bytes the length is a single
// octet; 200 bytes give 81 C8, and 300 bytes give 82 01 2C. Content must stay below 65536 bytes,
// since two length octets hold no more. Nested calls build nested elements from the inside out.
Bytes Der(uint8_t Tag, const Bytes& Content) {
  Bytes Out{Tag};
  const size_t N = Content.size();
  if (N < 128) {
    Out.push_back(static_cast<uint8_t>(N));
  } else if (N < 256) {
    Out.insert(Out.end(), {0x81, static_cast<uint8_t>(N)});
  } else {
    Out.insert(Out.end(), {0x82, static_cast<uint8_t>(N >> 8), static_cast<uint8_t>(N)});
  }
  Out.insert(Out.end(), Content.begin(), Content.end());
  return Out;
}

// Joins encoded elements without adding a header, so the result is the content of a SEQUENCE and
// still has to go through Der, or get a hand-written header, to become a document.
Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// The cast is to a reference, so an element of another kind raises std::bad_cast and fails the
// test instead of being read as the wrong type.
TVarrowCryptoComplexLexemInfo& Complex(TVarrowCryptoLexemInfo* E) {
  EXPECT_NE(E, nullptr);
  return dynamic_cast<TVarrowCryptoComplexLexemInfo&>(*E);
}

// Takes a moment in UTC and returns it as local time, the form in which the reader's dates are
// compared. This keeps the expected values right in whatever time zone the machine uses: at UTC+1,
// 2049-12-31 23:59:59 becomes 2050-01-01 00:59:59. struct tm counts years from 1900 and months
// from 0, hence the corrections in both directions.
TDateTime Local(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  struct tm Utc {};
  Utc.tm_year = Year - 1900;
  Utc.tm_mon = Month - 1;
  Utc.tm_mday = Day;
  Utc.tm_hour = Hour;
  Utc.tm_min = Minute;
  Utc.tm_sec = Second;
  const time_t T = timegm(&Utc);
  struct tm L {};
  localtime_r(&T, &L);
  return EncodeDateTime(L.tm_year + 1900, L.tm_mon + 1, L.tm_mday, L.tm_hour, L.tm_min, L.tm_sec, 0);
}

}  // namespace

// ---- Certificates and keys from openssl ----------------------------------------------------

TEST_F(TOpenSslFixture, CertificatesOfEveryKeyKindParse) {
  // HasExtensions tells whether the certificate was requested with the Ext options. For the PSS
  // row it is false, which skips only the search for basicConstraints; the check that the
  // extension count is above zero still applies. That row also has the same identifier for key and
  // signature, since RSASSA-PSS names both.
  struct TRow {
    const char* File;
    const char* KeyOid;
    const char* SignatureOid;
    bool HasExtensions;
  } Rows[] = {
      {"rsa.der", "1.2.840.113549.1.1.1", "1.2.840.113549.1.1.11", true},
      {"ec.der", "1.2.840.10045.2.1", "1.2.840.10045.4.3.2", true},
      {"pss.der", "1.2.840.113549.1.1.10", "1.2.840.113549.1.1.10", false},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.File);
    const Bytes Cert = File(Row.File);
    ASSERT_FALSE(Cert.empty());
    const TVarrowCryptoAsn1Document Doc(TFormat::afCertificate, Cert);
    EXPECT_EQ(Doc.ReadOid("PublicKeyAlgorithm"), Row.KeyOid);
    EXPECT_EQ(Doc.ReadOid("OuterSignatureAlgorithm"), Row.SignatureOid);
    EXPECT_EQ(Doc.ReadOid("TbsSignatureAlgorithm"), Row.SignatureOid);
    // X.509 counts versions from zero, so 02 is version 3, the one that may carry extensions.
    EXPECT_EQ(ToHex(Doc.ReadUnsignedInteger("Version")), "02");
    EXPECT_FALSE(Doc.ReadBytes("SignatureValue").empty());

    // The facade returns converted values only. Types, null state and child elements are reached
    // by parsing the same bytes again with the compiler.
    TVarrowCryptoASN1Compiler Compiler;
    ASSERT_TRUE(Compiler.Parse(TDesc::asn1_CERTIFICATE_DESC, Cert));
    EXPECT_EQ(Compiler.GetValueByName("NotBefore")->Data.DataType, TType::dtUTCTime);
    const TDateTime NotBefore = Compiler.GetValueByName("NotBefore")->GetAsDateTime();
    const TDateTime NotAfter = Compiler.GetValueByName("NotAfter")->GetAsDateTime();
    // Dates are counted in days, so the certificate's 30 days appear as 30.0. The tolerance of
    // 0.01 day is 14.4 minutes.
    EXPECT_NEAR(NotAfter - NotBefore, 30.0, 0.01);
    auto& Extensions = Complex(Compiler.GetValueByName("Extensions"));
    EXPECT_GT(Extensions.GetValueCount(), 0);
    // An optional field that is absent from the input is still found by name: it reports null and
    // gives empty bytes. GetValueByName raises an error only for a name the description does not
    // contain.
    EXPECT_EQ(Compiler.GetValueByName("IssuerUniqueID")->GetIsNull(), true);
    EXPECT_TRUE(Compiler.GetValueByName("SubjectUniqueID")->GetAsBytes().empty());
    if (Row.HasExtensions) {
      // The first "ExtnID" is the first extension's; basicConstraints carries Critical TRUE.
      bool SawCritical = false;
      for (int32_t I = 0; I < Extensions.GetValueCount(); ++I) {
        // The lookups below go through Item and not through the compiler, because a name repeats
        // in each extension and a search of the whole document would stop at the first one.
        auto& Item = Complex(Extensions.GetValue(I));
        if (Item.LexemByName("ExtnID")->GetAsOID() == "2.5.29.19") {
          SawCritical = Item.LexemByName("Critical")->GetAsBoolean();
          // ExtnValue gives the content of the OCTET STRING without its own header. What is left
          // is the nested DER: a SEQUENCE of three bytes holding BOOLEAN FF, which is CA:TRUE.
          EXPECT_EQ(ToHex(Item.LexemByName("ExtnValue")->GetAsBytes()), "30030101ff");
        }
      }
      EXPECT_TRUE(SawCritical);
    }
  }
}

TEST_F(TOpenSslFixture, RsaCertificateKeyAndSerialMatchOpenssl) {
  const TVarrowCryptoAsn1Document Cert(TFormat::afCertificate, File("rsa.der"));
  // For a BIT STRING, ReadBytes leaves out the leading octet that counts the unused bits. The
  // result therefore starts directly with the inner RSAPublicKey and can be parsed as a document
  // of its own.
  const TBytes KeyBits = Cert.ReadBytes("SubjectPublicKey");
  const TVarrowCryptoAsn1Document Key(TFormat::afRsaPublicKey, KeyBits);
  std::string Modulus = ReadText(Folder / "modulus.txt");  // "Modulus=ABC...\n"
  // The text after the equals sign is stripped of its line end and lowered, since openssl prints
  // upper-case digits and ToHex gives lower-case ones.
  Modulus = Modulus.substr(Modulus.find('=') + 1);
  Modulus.erase(Modulus.find_last_not_of("\r\n") + 1);
  for (char& C : Modulus) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  // A 2048-bit modulus has its top bit set, so DER stores a 00 octet in front to keep it positive.
  // The match with openssl's text shows that ReadUnsignedInteger drops that octet.
  EXPECT_EQ(ToHex(Key.ReadUnsignedInteger("PubMod")), Modulus);
  EXPECT_EQ(ToHex(Key.ReadUnsignedInteger("PubExp")), "010001");
  // The same key read from openssl's own PKCS#1 files.
  EXPECT_EQ(ToHex(TVarrowCryptoAsn1Document(TFormat::afRsaPublicKey, File("rsapub.der")).ReadUnsignedInteger("PubMod")),
            ToHex(Key.ReadUnsignedInteger("PubMod")));
  // The -traditional option makes openssl write the bare PKCS#1 structure, which is what
  // afRsaPrivateKey describes, and not the PKCS#8 wrapping around it.
  const TVarrowCryptoAsn1Document Private(TFormat::afRsaPrivateKey, File("rsapriv.der"));
  EXPECT_EQ(ToHex(Private.ReadUnsignedInteger("PubMod")), ToHex(Key.ReadUnsignedInteger("PubMod")));
  EXPECT_EQ(ToHex(Private.ReadUnsignedInteger("Version")), "00");
  // Each prime of a 2048-bit key has 1024 bits, so 128 bytes remain once the sign octet is gone.
  EXPECT_EQ(Private.ReadUnsignedInteger("P").size(), 128u);

  std::string Serial = ReadText(Folder / "serial.txt");
  Serial = Serial.substr(Serial.find('=') + 1);
  Serial.erase(Serial.find_last_not_of("\r\n") + 1);
  // ReadUnsignedInteger returns no leading zero bytes, so leading 00 pairs are cut from openssl's
  // text as well. The last pair always stays, because zero itself is read as one 00 byte.
  std::string Lower;
  for (char C : Serial) Lower += static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  while (Lower.size() > 2 && Lower.compare(0, 2, "00") == 0) Lower.erase(0, 2);
  EXPECT_EQ(ToHex(Cert.ReadUnsignedInteger("SerialNumber")), Lower);

  // Subject and issuer are arrays of sets of attributes; the first "AttrType" is C.
  EXPECT_EQ(Cert.ReadOid("AttrType"), "2.5.4.6");
  TVarrowCryptoASN1Compiler Compiler;
  ASSERT_TRUE(Compiler.Parse(TDesc::asn1_CERTIFICATE_DESC, File("rsa.der")));
  auto& Subject = Complex(Compiler.GetValueByName("Subject"));
  // The parts of -subj keep their order, C, O and CN, so index 2 is the common name.
  ASSERT_EQ(Subject.GetValueCount(), 3);
  auto& Cn = Complex(Subject.GetValue(2));
  EXPECT_EQ(Cn.LexemByName("AttrValue")->GetAsString(), "rsa.test");
  EXPECT_EQ(Cn.LexemByName("AttrType")->GetAsOID(), "2.5.4.3");
}

TEST_F(TOpenSslFixture, EcAndPssParameters) {
  const TVarrowCryptoAsn1Document Ec(TFormat::afCertificate, File("ec.der"));
  EXPECT_EQ(Ec.ReadOid("PublicKeyParameters"), "1.2.840.10045.3.1.7");
  const TBytes Point = Ec.ReadBytes("SubjectPublicKey");
  // An uncompressed P-256 point is the marker octet 04 followed by two coordinates of 32 bytes: 1
  // + 32 + 32 = 65.
  ASSERT_EQ(Point.size(), 65u);
  EXPECT_EQ(Point[0], 0x04);
  // The ECDSA signature is a SEQUENCE of R and S.
  const TVarrowCryptoAsn1Document Signature(TFormat::afEcdsaSignature, Ec.ReadBytes("SignatureValue"));
  // R and S are below the 256-bit group order, so they never need more than 32 bytes. They can
  // need fewer, since leading zero bytes are dropped, which is why the check is not for equality.
  EXPECT_LE(Signature.ReadUnsignedInteger("R").size(), 32u);
  EXPECT_LE(Signature.ReadUnsignedInteger("S").size(), 32u);

  TVarrowCryptoASN1Compiler Compiler;
  ASSERT_TRUE(Compiler.Parse(TDesc::asn1_CERTIFICATE_DESC, File("pss.der")));
  auto* Params = Compiler.GetValueByName("OuterSignatureParameters");
  ASSERT_FALSE(Params->GetIsNull());
  EXPECT_EQ(Params->Data.DataType, TType::dtSequence);
  const TBytes ParamsContent = Params->GetAsBytes();
  // GetAsBytes returns the content of the parameters without tag and length. The 30 header has to
  // be put back before the bytes can be parsed as a document of their own.
  const TVarrowCryptoAsn1Document Pss(TFormat::afRsaPssParameters, Der(0x30, Bytes(ParamsContent.begin(), ParamsContent.end())));
  EXPECT_EQ(Pss.ReadOid("PssHashOid"), "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(Pss.ReadOid("PssMaskGenOid"), "1.2.840.113549.1.1.8");
  EXPECT_EQ(Pss.ReadOid("PssMaskHashOid"), "2.16.840.1.101.3.4.2.1");
  // Hexadecimal 20 is 32, the rsa_pss_saltlen given to openssl.
  EXPECT_EQ(ToHex(Pss.ReadUnsignedInteger("PssSaltLength")), "20");
  // DER leaves out a field that holds its default value, and the trailer field does so here.
  // Reading it yields empty bytes and no error.
  EXPECT_TRUE(Pss.ReadBytes("PssTrailerField").empty());
}

// Three kinds of damage are tried: every shorter prefix, one extra byte, and single flipped bits
// in the first 64 bytes.
TEST_F(TOpenSslFixture, EveryTruncationAndBitFlipIsRefusedOrReadCleanly) {
  const Bytes Cert = File("ec.der");
  // N stops before the full size, so the intact certificate is not among the cuts. The outer
  // SEQUENCE states the length of everything inside it, so no shorter prefix can agree with its
  // header. N = 0 covers empty input.
  for (size_t N = 0; N < Cert.size(); ++N) {
    const Bytes Cut(Cert.begin(), Cert.begin() + static_cast<std::ptrdiff_t>(N));
    EXPECT_THROW(TVarrowCryptoAsn1Document(TFormat::afCertificate, Cut), EVarrowCryptoError) << "length " << N;
  }
  Bytes Longer = Cert;
  Longer.push_back(0);
  EXPECT_EQ(MessageOf([&] { TVarrowCryptoAsn1Document(TFormat::afCertificate, Longer); }),
            "The ASN.1 document is malformed");
  // Damaged headers: either a clean error or a document; never a crash.
  for (size_t I = 0; I < 64 && I < Cert.size(); ++I)
    for (uint8_t Bit : {0x01, 0x20, 0x80}) {
      // Each flip starts from a fresh copy, so exactly one bit is wrong at a time. In a tag octet
      // 0x20 switches between primitive and constructed and 0x80 changes the class; in a length
      // octet 0x80 switches between the short and the long form. Only EVarrowCryptoError is
      // accepted, so any other exception fails the test.
      Bytes Bad = Cert;
      Bad[I] ^= Bit;
      try {
        TVarrowCryptoAsn1Document Doc(TFormat::afCertificate, Bad);
        (void)Doc.ReadBytes("SubjectPublicKey");
      } catch (const EVarrowCryptoError&) {
      }
    }
}

// ---- Encoding rules on hand-made DER -------------------------------------------------------

TEST(Asn1Test, RsaPublicKeyEncodingRules) {
  // C1 has its top bit set, so the 00 in front is required to make the number positive. This
  // element takes 7 bytes and the exponent below takes 5, which is why the rows with a
  // hand-written header state a length of 0C, or 12.
  const Bytes Modulus = Der(0x02, Hex("00C1020304"));
  const Bytes Exponent = Der(0x02, Hex("010001"));
  const Bytes Good = Der(0x30, Cat({Modulus, Exponent}));
  const TVarrowCryptoAsn1Document Doc(TFormat::afRsaPublicKey, Good);
  EXPECT_EQ(ToHex(Doc.ReadUnsignedInteger("PubMod")), "c1020304");

  // The rows fall into two groups. Most expect the general "malformed" message; the four with an
  // empty Message have a forbidden length form and are checked by error code. Those are 80
  // (indefinite), 81 0C (12 fits the short form), 89 (nine length octets) and 82 00 0C (a leading
  // zero). An integer 00 05 is refused because a leading 00 is allowed only before an octet with
  // its top bit set.
  struct TRow {
    const char* Why;
    Bytes Input;
    const char* Message;  // empty: seInvalidDataFormat expected
  } Rows[] = {
      {"trailing byte", Cat({Good, Hex("00")}), "The ASN.1 document is malformed"},
      {"truncated", Bytes(Good.begin(), Good.end() - 1), "The ASN.1 document is malformed"},
      {"length beyond container", Cat({Hex("300B"), Modulus, Hex("020401")}), "The ASN.1 document is malformed"},
      {"wrong outer tag", Cat({Hex("310C"), Modulus, Exponent}), "The ASN.1 document is malformed"},
      {"wrong inner tag", Der(0x30, Cat({Der(0x04, Hex("00C1020304")), Exponent})), "The ASN.1 document is malformed"},
      {"integer not minimal", Der(0x30, Cat({Der(0x02, Hex("0005")), Exponent})), "The ASN.1 document is malformed"},
      {"empty integer", Der(0x30, Cat({Der(0x02, {}), Exponent})), "The ASN.1 document is malformed"},
      {"missing element", Der(0x30, Modulus), "The ASN.1 document is malformed"},
      {"indefinite length", Cat({Hex("3080"), Modulus, Exponent, Hex("0000")}), ""},
      {"long form below 128", Cat({Hex("30810C"), Modulus, Exponent}), ""},
      {"length octet count 9", Cat({Hex("3089"), Hex("000000000000000000")}), ""},
      {"leading zero length octet", Cat({Hex("3082000C"), Modulus, Exponent}), ""},
      {"empty input", {}, "The ASN.1 document is malformed"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    if (*Row.Message != '\0') {
      EXPECT_EQ(MessageOf([&] { TVarrowCryptoAsn1Document(TFormat::afRsaPublicKey, Row.Input); }), Row.Message);
    } else {
      EXPECT_EQ(CodeOf([&] { TVarrowCryptoAsn1Document(TFormat::afRsaPublicKey, Row.Input); }),
                TCode::seInvalidDataFormat);
    }
  }
  // A negative modulus matches (DER allows it) but does not read as an unsigned number.
  const TVarrowCryptoAsn1Document Negative(TFormat::afRsaPublicKey, Der(0x30, Cat({Der(0x02, Hex("80")), Exponent})));
  EXPECT_EQ(CodeOf([&] { Negative.ReadUnsignedInteger("PubMod"); }), TCode::seInvalidDataFormat);
  // For the number zero the single 00 octet is the value and not a sign octet, so it must be kept.
  EXPECT_EQ(ToHex(TVarrowCryptoAsn1Document(TFormat::afRsaPublicKey, Der(0x30, Cat({Der(0x02, Hex("00")), Exponent})))
                      .ReadUnsignedInteger("PubMod")),
            "00");
  EXPECT_EQ(MessageOf([&] { Doc.ReadBytes(""); }), "ASN.1 element name must not be empty");
  EXPECT_EQ(MessageOf([&] { Doc.ReadBytes("Nothing"); }), "ASN.1 element 'Nothing' was not found");
  // The element exists but is an INTEGER. Asking for the wrong type gives seCannotConvert, an
  // error distinct from an unknown name.
  EXPECT_EQ(CodeOf([&] { Doc.ReadOid("PubMod"); }), TCode::seCannotConvert);
  // Names are matched without regard to case. ReadBytes gives the content octets as they stand in
  // the input.
  EXPECT_EQ(ToHex(Doc.ReadBytes("pubexp")), "010001");
}

TEST(Asn1Test, ReaderConversions) {
  // Each octet carries seven bits, and a set top bit means that more follow. The first number
  // joins two arcs as 40 * X + Y: 2A is 42, so 1.2, and 81 00 is 128, which gives 128 - 80 = 48
  // and so 2.48. Refused are a last octet that announces another (2A81), a number padded with a
  // leading 80 (8001), and the eleven-octet row, whose value is 2 to the power 70 and exceeds 64
  // bits.
  struct TOid {
    const char* Content;
    const char* Text;  // null: seInvalidDataFormat
  } Oids[] = {
      {"2A864886F70D010101", "1.2.840.113549.1.1.1"},
      {"8100", "2.48"},
      {"2A81", nullptr},
      {"8001", nullptr},
      {"55", "2.5"},
      {"8180808080808080808000", nullptr},
  };
  for (const TOid& Row : Oids) {
    SCOPED_TRACE(Row.Content);
    TVarrowCryptoLexemData Data;
    // The static reader methods work on a bare data record, so no document or element is needed
    // here. Type, bytes and length are all set by hand.
    Data.DataType = TType::dtObjectIdentifier;
    const Bytes Content = Hex(Row.Content);
    Data.Bytes = TBytes(Content.begin(), Content.end());
    Data.Length = static_cast<int64_t>(Data.Bytes.size());
    if (Row.Text != nullptr)
      EXPECT_EQ(TVarrowCryptoASN1Reader::GetAsOID(nullptr, Data), Row.Text);
    else
      EXPECT_EQ(CodeOf([&] { TVarrowCryptoASN1Reader::GetAsOID(nullptr, Data); }), TCode::seInvalidDataFormat);
  }

  // seInternalError in the Error column marks the rows that must succeed. The two-digit year turns
  // at 50: 50 is read as 1950 and 49 as 2049. A time without seconds and one with month 13 fail
  // with different codes.
  struct TTime {
    Bytes Der;
    TDateTime Want;
    TCode Error;
  } Times[] = {
      {Der(0x30, Der(0x17, Ascii("500101000000Z"))), Local(1950, 1, 1, 0, 0, 0), TCode::seInternalError},
      {Der(0x30, Der(0x17, Ascii("491231235959Z"))), Local(2049, 12, 31, 23, 59, 59), TCode::seInternalError},
      {Der(0x30, Der(0x17, Ascii("4912312359Z"))), 0, TCode::seCannotConvert},
      {Der(0x30, Der(0x17, Ascii("491331235959Z"))), 0, TCode::seInvalidDataFormat},
      {Der(0x30, Der(0x17, Ascii("491231235959+"))), 0, TCode::seInvalidDataFormat},
  };
  for (const TTime& Row : Times) {
    SCOPED_TRACE(ToHex(Row.Der));
    TVarrowCryptoASN1Compiler Compiler;
    if (Row.Error == TCode::seInternalError) {
      ASSERT_TRUE(Compiler.Parse(TDesc::asn1_UTC_TIME_DESC, Row.Der));
      EXPECT_DOUBLE_EQ(Compiler.GetValueByName("Value")->GetAsDateTime(), Row.Want);
    } else {
      // A bad time is refused by Parse itself, before any conversion is asked for.
      EXPECT_EQ(CodeOf([&] { Compiler.Parse(TDesc::asn1_UTC_TIME_DESC, Row.Der); }), Row.Error);
    }
  }

  // The tag selects the permitted characters: '@' and '*' are outside PrintableString, 7F is not a
  // visible character, and FF is outside the seven-bit IA5String. C0AF is an overlong UTF-8 form,
  // while EDA080 and D800 are lone surrogates. 00E900 has an odd number of bytes, but a BMPString
  // takes two for each character. Accepted text comes back as UTF-8, so 00E9 becomes C3 A9.
  struct TString {
    Bytes Der;
    bool Accepted;
    const char* Text;
  } Strings[] = {
      {Der(0x30, Der(0x13, Ascii("Host (1), A-Z"))), true, "Host (1), A-Z"},
      {Der(0x30, Der(0x13, Ascii("a@b"))), false, ""},
      {Der(0x30, Der(0x13, Ascii("a*b"))), false, ""},
      {Der(0x30, Der(0x0C, Hex("C3A9"))), true, "\xC3\xA9"},
      {Der(0x30, Der(0x0C, Hex("C0AF"))), false, ""},
      {Der(0x30, Der(0x0C, Hex("EDA080"))), false, ""},
      {Der(0x30, Der(0x1E, Hex("00E9"))), true, "\xC3\xA9"},
      {Der(0x30, Der(0x1E, Hex("00E900"))), false, ""},
      {Der(0x30, Der(0x1E, Hex("D800"))), false, ""},
      {Der(0x30, Der(0x16, Hex("61FF"))), false, ""},
      {Der(0x30, Der(0x12, Ascii("12 34"))), true, "12 34"},
      {Der(0x30, Der(0x12, Ascii("12a"))), false, ""},
      {Der(0x30, Der(0x1A, Hex("7F"))), false, ""},
  };
  for (const TString& Row : Strings) {
    SCOPED_TRACE(ToHex(Row.Der));
    TVarrowCryptoASN1Compiler Compiler;
    // Unlike a bad time, bad characters make Parse return false and do not raise an error.
    ASSERT_EQ(Compiler.Parse(TDesc::asn1_STRING_DESC, Row.Der), Row.Accepted);
    if (Row.Accepted) {
      EXPECT_EQ(Compiler.GetValueByName("Value")->GetAsString(), Row.Text);
    }
  }

  TVarrowCryptoASN1Compiler Universal;
  ASSERT_TRUE(Universal.Parse(TDesc::asn1_UNIVERSAL_STRING_DESC, Der(0x30, Der(0x1C, Hex("0001F60000000041")))));
  // UniversalString uses four bytes for each character. 0001F600 lies above FFFF, so it takes a
  // surrogate pair in the wide string and four bytes in UTF-8.
  EXPECT_EQ(Universal.GetValueByName("Value")->GetAsWideString(), u"\U0001F600A");
  // The literal is split because a hexadecimal escape takes in every following hex digit, and the
  // letter A is one.
  EXPECT_EQ(Universal.GetValueByName("Value")->GetAsString(), "\xF0\x9F\x98\x80" "A");
  // A surrogate in a UniversalString raises seInvalidDataFormat, while the BMPString row above
  // with D800 only makes Parse return false.
  EXPECT_EQ(CodeOf([&] { Universal.Parse(TDesc::asn1_UNIVERSAL_STRING_DESC, Der(0x30, Der(0x1C, Hex("0000D800")))); }),
            TCode::seInvalidDataFormat);

  TVarrowCryptoASN1Compiler Enumerated;
  // ENUMERATED has no text form of its own, so its string is the content in hexadecimal.
  ASSERT_TRUE(Enumerated.Parse(TDesc::asn1_ENUMERATED_DESC, Der(0x30, Der(0x0A, Hex("0102")))));
  EXPECT_EQ(Enumerated.GetValueByName("Value")->GetAsString(), "0102");
}

TEST(Asn1Test, BitStringsBooleansAndChoices) {
  // A certificate-shaped document is too large to hand-make; the extension's BOOLEAN and the
  // BIT STRING rules are shown through the smallest description that holds them.
  TVarrowCryptoASN1Compiler Compiler;
  const Bytes Int = Der(0x02, Hex("05"));
  // Alternative is the name of the choice branch expected to match. The refused rows show that a
  // NULL must have no content and that the empty SEQUENCE must really be empty.
  struct TRow {
    const char* Why;
    Bytes Input;
    bool Accepted;
    const char* Alternative;
  } Rows[] = {
      {"octet string taken by ANY", Der(0x30, Der(0x04, Hex("AA"))), true, "OpaqueValue"},
      {"null", Der(0x30, Der(0x05, {})), true, "NullValue"},
      {"integer", Der(0x30, Int), true, "IntegerValue"},
      {"empty sequence", Der(0x30, Der(0x30, {})), true, "EmptyValue"},
      {"null with content", Der(0x30, Der(0x05, Hex("00"))), false, ""},
      {"sequence with stray element", Der(0x30, Der(0x30, Der(0x04, {}))), false, ""},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // One compiler serves all the rows, so nothing from an earlier parse, accepted or refused, may
    // affect the next.
    ASSERT_EQ(Compiler.Parse(TDesc::asn1_COMPLEX_CHOICE_DESC, Row.Input), Row.Accepted);
    if (Row.Accepted) {
      // Once input is read, asking for "Value" returns the chosen alternative, and its Name tells
      // which branch matched.
      EXPECT_EQ(Compiler.GetValueByName("Value")->Name, Row.Alternative);
    }
  }
  // A0 is an explicit context tag wrapped around the chosen element. It must hold exactly one
  // element, so two integers inside it are refused further down.
  ASSERT_TRUE(Compiler.Parse(TDesc::asn1_WRAPPED_CHOICE_DESC, Der(0x30, Der(0xA0, Int))));
  EXPECT_EQ(Compiler.GetValueByName("Value")->Name, "IntegerValue");
  EXPECT_EQ(ToHex(Compiler.GetValueByName("IntegerValue")->GetAsBytes()), "05");
  EXPECT_FALSE(Compiler.Parse(TDesc::asn1_WRAPPED_CHOICE_DESC, Der(0x30, Der(0xA0, Cat({Int, Int})))));

  // Items is an array of pairs. No integers give no items, and 5, 6, 5, 7 give the pairs (5, 6)
  // and (5, 7), so Second of item 1 is 07. Three integers leave half a pair, and the whole input
  // is refused.
  ASSERT_TRUE(Compiler.Parse(TDesc::asn1_PREDEFINED_ARRAY_DESC, Der(0x30, {})));
  EXPECT_EQ(Compiler.GetValueByName("Items")->GetValueCount(), 0);
  ASSERT_TRUE(Compiler.Parse(TDesc::asn1_PREDEFINED_ARRAY_DESC,
                             Der(0x30, Cat({Int, Der(0x02, Hex("06")), Int, Der(0x02, Hex("07"))}))));
  auto* Items = Compiler.GetValueByName("Items");
  ASSERT_EQ(Items->GetValueCount(), 2);
  EXPECT_EQ(ToHex(Complex(Items->GetValue(1)).LexemByName("Second")->GetAsBytes()), "07");
  EXPECT_FALSE(Compiler.Parse(TDesc::asn1_PREDEFINED_ARRAY_DESC, Der(0x30, Cat({Int, Der(0x02, Hex("06")), Int}))));

  // BIT STRING contents: unused-bit count and padding bits.
  const auto Cert = [](const Bytes& Bits) {
    return TVarrowCryptoLexemData{TBytes(Bits.begin(), Bits.end()), 0, static_cast<int64_t>(Bits.size()), 0, TType::dtBit};
  };
  // The first octet counts the unused bits and is not part of the value, so 00 AB is read as AB.
  // As a string the same value becomes upper-case hexadecimal.
  EXPECT_EQ(ToHex(TVarrowCryptoASN1Reader::GetAsBytes(nullptr, Cert(Hex("00AB")))), "ab");
  EXPECT_EQ(TVarrowCryptoASN1Reader::GetAsString(nullptr, Cert(Hex("00AB"))), "AB");
  // DER writes TRUE as FF.
  TVarrowCryptoLexemData Bool{TBytes{0xFF}, 0, 1, 0, TType::dtBoolean};
  EXPECT_TRUE(TVarrowCryptoASN1Reader::GetAsBoolean(nullptr, Bool));
  EXPECT_EQ(TVarrowCryptoASN1Reader::GetAsString(nullptr, Bool), "True");
}

TEST(Asn1Test, CompiledDescriptions) {
  // Pins the length of the first description text, so an edit that changes its length has to
  // change this number as well.
  EXPECT_EQ(Asn1DescriptionTexts[0].size(), 846u);
  TVarrowCryptoASN1Compiler Compiler;
  // A null stream compiles the description without reading any input, which lets the test look at
  // the bare element tree. The cast selects the overload that takes a stream.
  ASSERT_TRUE(Compiler.Parse(TDesc::asn1_STRING_DESC, static_cast<TStream*>(nullptr)));
  auto* Value = Compiler.GetValueByName("Value");
  // With no input to decide it, the element still has its choice type and lists the types it would
  // accept.
  EXPECT_EQ(Value->Data.DataType, TType::dtSimpleChoice);
  EXPECT_EQ(Value->AllowedTypes.Count(), 10);
  EXPECT_TRUE(Value->AllowedTypes.Contains(TType::dtBMPString));
  EXPECT_TRUE(Value->GetIsNull());

  ASSERT_TRUE(Compiler.Parse(TDesc::asn1_CERTIFICATE_DESC, static_cast<TStream*>(nullptr)));
  EXPECT_EQ(Compiler.GetValueByName("NotBefore")->AllowedTypes,
            (TVarrowCryptoASN1DataTypes{TType::dtUTCTime, TType::dtGeneralizedTime}));
  // The tag octet is 80 for the context class, plus 20 when constructed, plus the number in
  // brackets. [0] and [3] wrap other elements and become A0 and A3, while the primitive [1]
  // becomes 81.
  EXPECT_EQ(Compiler.GetValueByName("Version")->Tag, 0xA0);
  EXPECT_EQ(Compiler.GetValueByName("IssuerUniqueID")->Tag, 0x81);
  EXPECT_EQ(Compiler.GetValueByName("Extensions")->Tag, 0xA3);
  EXPECT_EQ(Compiler.GetValueByName("Extensions")->Class(), TVarrowCryptoLexemClass::lcArray);
  auto& Issuer = Complex(Compiler.GetValueByName("Issuer"));
  EXPECT_EQ(Issuer.Class(), TVarrowCryptoLexemClass::lcArray);
  // The outer array holds an element that is itself an array, and that inner element is there even
  // though nothing has been read.
  EXPECT_EQ(Issuer.Values[0]->Class(), TVarrowCryptoLexemClass::lcArray);
  // The search ignores case, but the element keeps the spelling used in the description.
  EXPECT_EQ(Compiler.GetValueByName("attrtype")->Name, "AttrType");
  EXPECT_EQ(MessageOf([&] { Compiler.GetValueByName("Missing"); }), "ASN.1 element 'Missing' was not found");
  EXPECT_EQ(CodeOf([&] { Compiler.GetValueByName("Missing"); }), TCode::seElementNotFound);

  ASSERT_TRUE(Compiler.Parse(TDesc::asn1_COMPLEX_CHOICE_DESC, static_cast<TStream*>(nullptr)));
  EXPECT_EQ(Compiler.GetValueByName("Value")->Data.DataType, TType::dtChoice);
  ASSERT_TRUE(Compiler.Parse(TDesc::asn1_WRAPPED_CHOICE_DESC, static_cast<TStream*>(nullptr)));
  EXPECT_EQ(Compiler.GetValueByName("Value")->Tag, 0xA0);

  // Each text breaks the description grammar in some way. Among them, IMPLICIT is used on ANY,
  // which has no tag of its own to replace, and without any tag number; other texts leave a quote,
  // bracket or brace open. Tag number 99 does not fit a one-octet tag, which holds at most 30.
  const char* Bad[] = {
      R"(SEQ {"A" [1] IMPLICIT ANY})", R"(SEQ {"A" IMPLICIT INT})", R"(SEQ {"A" SEQ})",
      R"(SEQ {"A" NUMBER})",           R"(SEQ {"A INT})",           R"(SEQ {"A" [1 INT})",
      R"(SEQ {"A" INT[x]})",           R"(SEQ {"A" SEQ {INT})",     R"(SEQ {"A" [99] INT})",
  };
  for (const char* Text : Bad) {
    SCOPED_TRACE(Text);
    // A new root for each text keeps elements left by a refused description out of the next
    // attempt.
    TVarrowCryptoRootLexemInfo Root;
    const std::string_view View(Text);
    EXPECT_EQ(CodeOf([&] { TVarrowCryptoASN1Compiler::ParseDescription(View, 0, View.size(), Root); }),
              TCode::seInvalidDataFormat);
  }
}

TEST(Asn1Test, ParsesInParallelOnTheSharedCache) {
  const Bytes Key = Der(0x30, Cat({Der(0x02, Hex("00C1020304")), Der(0x02, Hex("03"))}));
  std::vector<std::thread> Threads;
  // The counter is atomic because all four threads add to it. gtest compares the total only after
  // the joins: 4 threads times 100 rounds is 400. An exception escaping a thread would end the
  // whole program.
  std::atomic<int> Ok{0};
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&] {
      for (int I = 0; I < 100; ++I) {
        // Each round builds its own document, so Key, which is only read, and whatever the library
        // itself holds in common are all the threads share.
        TVarrowCryptoAsn1Document Doc(TFormat::afRsaPublicKey, Key);
        Ok += ToHex(Doc.ReadUnsignedInteger("PubExp")) == "03";
      }
    });
  for (auto& Thread : Threads) Thread.join();
  EXPECT_EQ(Ok.load(), 400);
}

/*
 * Turns the DER bytes of an X.509 certificate into a TVarrowTlsCertificate. Parse copies the
 * input, runs the ASN.1 reader over it, and ReadCertificate fills the fields from the resulting
 * element tree, with ReadExtensions handing known extensions to their own readers. Structural
 * errors end in Malformed, which raises a TLS error with the bad certificate alert, while an
 * unusable public key is only recorded. Signatures, validity dates and host names are extracted
 * here but not judged.
 */
#include "varrow/tls/Varrow.Tls.Certificate.h"

#include <algorithm>
#include <limits>

#include "base/Base.Format.h"
#include "varrow/crypto/Varrow.Crypto.Asn1.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"
#include "varrow/tls/Varrow.Tls.Types.h"

namespace {

using TDesc = TVarrowCryptoASN1Description;
using TLexem = TVarrowCryptoLexemInfo;

constexpr const char* OidBasicConstraints = "2.5.29.19";
constexpr const char* OidKeyUsage = "2.5.29.15";
constexpr const char* OidSubjectAltName = "2.5.29.17";
constexpr const char* OidCommonName = "2.5.4.3";
constexpr size_t MaxCommonNameBytes = 64;

[[noreturn]] void Malformed(const std::string& Why) {
  throw EVarrowTlsError("Malformed certificate: " + Why, taBadCertificate);
}

// The whole element (identifier, length and content) as it lies in the input.
TBytes WholeElement(const TLexem& E, std::span<const uint8_t> Der) {
  // An absent element gives empty bytes, so two absent elements compare equal.
  if (E.GetIsNull()) return {};
  const int64_t Start = E.Data.Offset;
  const int64_t Size = int64_t{E.Data.HeaderLength} + E.Data.Length;
  // Start is checked first, so the subtraction cannot go negative. With 100 input bytes, an
  // element at 90 with a 2-byte header and 9 content bytes needs 11 where 10 remain, and is
  // refused.
  if (Start < 0 || Size < 0 || Start > static_cast<int64_t>(Der.size()) ||
      Size > static_cast<int64_t>(Der.size()) - Start)
    Malformed("element lies outside the certificate");
  const auto First = Der.begin() + Start;
  return TBytes(First, First + Size);
}

const TLexem& Named(TLexem& Parent, std::string_view Name) { return *Parent.GetValueByName(Name); }

// Items of an array element; empty for an absent or empty array.
std::span<const std::unique_ptr<TLexem>> ItemsOf(TLexem& E) {
  // The class test must come before the cast below, which is unchecked. The returned span points
  // into the element's own list and is valid only while the parsed tree lives.
  if (E.GetIsNull() || E.Class() != TVarrowCryptoLexemClass::lcArray) return {};
  const auto& Items = static_cast<TVarrowCryptoArrayLexemInfo&>(E).Items;
  return std::span<const std::unique_ptr<TLexem>>(Items.data(), Items.size());
}

// A small non-negative INTEGER; larger values are clamped to the int32 range.
int32_t SmallUnsigned(const TLexem& E) {
  const TBytes Value = E.GetAsBigInteger();
  int64_t Result = 0;
  for (const uint8_t B : Value) {
    // Bytes are taken most significant first: 01 00 gives 256. Testing the limit after each byte
    // keeps the value below 2^39 even after the shift, so a long INTEGER cannot overflow the
    // 64-bit sum.
    Result = Result << 8 | B;
    if (Result > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(Result);
}

// Keeps printable ASCII and whole UTF-8 sequences; control characters and stray bytes (a
// TeletexString may hold anything) become '?'. The result is cut at MaxCommonNameBytes on a
// character boundary.
std::string Printable(std::string_view Text) {
  std::string Out;
  for (size_t I = 0; I < Text.size() && Out.size() < MaxCommonNameBytes; ++I) {
    const unsigned char C = static_cast<unsigned char>(Text[I]);
    if (C < 0x20 || C == 0x7F) {
      Out += '?';
    } else if (C < 0x80) {
      Out += static_cast<char>(C);
    } else {
      // The lead byte tells the sequence length; 1 marks a byte that cannot start a sequence, such
      // as a lone continuation byte.
      const size_t Length = (C & 0xE0) == 0xC0 ? 2 : (C & 0xF0) == 0xE0 ? 3 : (C & 0xF8) == 0xF0 ? 4 : 1;
      // A sequence must fit both the rest of the text and the room left in the output. With 63
      // bytes written, a two-byte character does not fit and becomes a single '?'.
      bool Whole = Length > 1 && I + Length <= Text.size() && Out.size() + Length <= MaxCommonNameBytes;
      for (size_t K = 1; Whole && K < Length; ++K)
        Whole = (static_cast<unsigned char>(Text[I + K]) & 0xC0) == 0x80;
      if (!Whole) {
        Out += '?';
        continue;
      }
      Out.append(Text.substr(I, Length));
      // The loop's own increment steps over the remaining byte of the sequence.
      I += Length - 1;
    }
  }
  return Out;
}

// Walks the name in encoded order and returns the first common name found, or an empty string when
// there is none. A value that cannot be read as a string yields "?" and ends the search, so an odd
// name alone does not make the certificate fail to parse.
std::string FirstCommonName(TLexem& Name) {
  for (const auto& Rdn : ItemsOf(Name)) {
    for (const auto& Attr : ItemsOf(*Rdn->GetValueByName("Attrs"))) {
      if (Attr->GetValueByName("AttrType")->GetAsOID() != OidCommonName) continue;
      try {
        return Printable(Attr->GetValueByName("AttrValue")->GetAsString());
      } catch (const Exception&) {
        return "?";
      }
    }
  }
  return "";
}

// Parses an extension value against a description; a mismatch is a malformed certificate.
std::unique_ptr<TVarrowCryptoASN1Compiler> ParseValue(TDesc Description, std::span<const uint8_t> Value,
                                                      const char* What) {
  // The reader owns the element tree, so callers hold it for as long as they use elements obtained
  // from it.
  auto Reader = std::make_unique<TVarrowCryptoASN1Compiler>();
  if (!Reader->Parse(Description, Value)) Malformed(Format("invalid %s extension", {What}));
  return Reader;
}

void ReadBasicConstraints(TVarrowTlsCertificate& Cert, std::span<const uint8_t> Value) {
  auto Reader = ParseValue(TDesc::asn1_BASIC_CONSTRAINTS_DESC, Value, "basic constraints");
  const TLexem* Ca = Reader->GetValueByName("CA");
  const TLexem* PathLen = Reader->GetValueByName("PathLenConstraint");
  Cert.HasBasicConstraints = true;
  // DER leaves out a field that has its default value, so an absent CA flag means false.
  Cert.IsCa = !Ca->GetIsNull() && Ca->GetAsBoolean();
  // An absent limit leaves the field at its initial value, which keeps "no limit" distinct from a
  // limit of 0.
  if (!PathLen->GetIsNull()) Cert.PathLenConstraint = SmallUnsigned(*PathLen);
}

void ReadKeyUsage(TVarrowTlsCertificate& Cert, std::span<const uint8_t> Value) {
  auto Reader = ParseValue(TDesc::asn1_KEY_USAGE_DESC, Value, "key usage");
  const TBytes Bits = Reader->GetValueByName("KeyUsage")->GetAsBytes();
  Cert.HasKeyUsage = true;
  Cert.KeyUsage = 0;
  // Bit n is bit 7 - (n mod 8) of byte n / 8; only the first nine bits are defined.
  for (int Bit = 0; Bit < 16; ++Bit) {
    const size_t Byte = static_cast<size_t>(Bit / 8);
    // The bit order is reversed on the way: the first bit of the string, 0x80 of byte 0, becomes
    // bit 0 of KeyUsage. A byte of 06 sets bits 5 and 6, giving 0x60. Bytes missing from the
    // string count as zero bits, since DER drops trailing zeros.
    if (Byte < Bits.size() && (Bits[Byte] & (0x80 >> (Bit % 8))) != 0)
      Cert.KeyUsage = static_cast<uint16_t>(Cert.KeyUsage | (1u << Bit));
  }
}

void ReadSubjectAltName(TVarrowTlsCertificate& Cert, std::span<const uint8_t> Value) {
  auto Reader = ParseValue(TDesc::asn1_GENERAL_NAMES_DESC, Value, "subject alternative name");
  for (const auto& Item : ItemsOf(*Reader->GetValueByName("GeneralNames"))) {
    // Other name forms (e-mail, URI, directory name, ...) are matched by the ANY alternative
    // and play no part in server name checks.
    const TLexem* Selected = Item->GetValueByName("GeneralName");
    // GeneralName is a choice, and the name of the selected element tells which alternative
    // matched.
    if (Selected->Name == "DnsName") {
      const TBytes Bytes = Selected->GetAsBytes();
      Cert.DnsNames.emplace_back(Bytes.begin(), Bytes.end());
    } else if (Selected->Name == "IpAddress") {
      TBytes Bytes = Selected->GetAsBytes();
      // Addresses are raw network-order bytes, 4 for IPv4 and 16 for IPv6; another length refuses
      // the whole certificate.
      if (Bytes.size() != 4 && Bytes.size() != 16) Malformed("invalid iPAddress subject alternative name");
      Cert.IpAddresses.push_back(std::move(Bytes));
    }
  }
}

void ReadExtensions(TVarrowTlsCertificate& Cert, TLexem& Extensions) {
  std::vector<std::string> Seen;
  for (const auto& Item : ItemsOf(Extensions)) {
    const std::string Oid = Item->GetValueByName("ExtnID")->GetAsOID();
    const TLexem* CriticalElement = Item->GetValueByName("Critical");
    const bool Critical = !CriticalElement->GetIsNull() && CriticalElement->GetAsBoolean();
    const TBytes Value = Item->GetValueByName("ExtnValue")->GetAsBytes();
    // Checked before the value is read, so a second copy of an extension can never overwrite what
    // the first one set. This applies to unrecognised extensions too.
    if (std::find(Seen.begin(), Seen.end(), Oid) != Seen.end())
      Malformed(Format("extension %s appears twice", {Oid}));
    Seen.push_back(Oid);
    if (Oid == OidBasicConstraints) {
      ReadBasicConstraints(Cert, Value);
    } else if (Oid == OidKeyUsage) {
      ReadKeyUsage(Cert, Value);
    } else if (Oid == OidSubjectAltName) {
      ReadSubjectAltName(Cert, Value);
    } else if (Critical) {
      // An unknown critical extension is recorded rather than refused here, which leaves the
      // decision to the user of the certificate. An unknown extension that is not critical is
      // skipped.
      Cert.UnsupportedCriticalExtensions.push_back(Oid);
    }
  }
}

void ReadCertificate(TVarrowTlsCertificate& Cert, TVarrowCryptoASN1Compiler& Reader) {
  // Cert.Der holds a copy of the very bytes the reader parsed, so element offsets apply to it
  // unchanged.
  const std::span<const uint8_t> Der(Cert.Der);
  TLexem& Root = *Reader.Root;
  // The signature covers these exact bytes, header included, so they are cut from the input and
  // not encoded again.
  Cert.ToBeSigned = WholeElement(Named(Root, "TBSCertificate"), Der);
  Cert.Issuer = WholeElement(Named(Root, "Issuer"), Der);
  Cert.Subject = WholeElement(Named(Root, "Subject"), Der);

  const TLexem& Version = Named(Root, "Version");
  if (!Version.GetIsNull()) {
    const int32_t Value = SmallUnsigned(Version);
    if (Value > 2) Malformed(Format("unknown version %d", {Value + 1}));
    // The encoded number counts from zero: a stored 2 is version 3, the one the extensions check
    // below requires.
    Cert.Version = Value + 1;
  }

  for (const char* Which : {"NotBefore", "NotAfter"}) {
    const TLexem& Time = Named(Root, Which);
    // The two time types differ in the number of year digits, so the element's tag and not its
    // length selects the format.
    const bool Generalized = Time.Data.DataType == TVarrowCryptoASN1DataType::dtGeneralizedTime;
    int64_t& Slot = std::string_view(Which) == "NotBefore" ? Cert.NotBefore : Cert.NotAfter;
    if (!VarrowTlsParseCertificateTime(Time.GetAsBytes(), Generalized, Slot))
      Malformed(Format("invalid %s time", {Which}));
  }

  // The algorithm inside the signed part must be the one the signature claims.
  Cert.SignatureAlgorithm = Named(Root, "OuterSignatureAlgorithm").GetAsOID();
  Cert.SignatureParameters = WholeElement(Named(Root, "OuterSignatureParameters"), Der);
  // Parameters are compared as raw encodings, so even a difference in form alone is refused.
  if (Named(Root, "TbsSignatureAlgorithm").GetAsOID() != Cert.SignatureAlgorithm ||
      WholeElement(Named(Root, "TbsSignatureParameters"), Der) != Cert.SignatureParameters)
    Malformed("the signature algorithms inside and outside the signed part differ");
  Cert.Signature = Named(Root, "SignatureValue").GetAsBytes();

  TLexem& Extensions = *Root.GetValueByName("Extensions");
  if (!Extensions.GetIsNull()) {
    if (Cert.Version != 3) Malformed("extensions in a certificate before version 3");
    ReadExtensions(Cert, Extensions);
  }
  Cert.CommonName = FirstCommonName(*Root.GetValueByName("Subject"));
  Cert.IssuerCommonName = FirstCommonName(*Root.GetValueByName("Issuer"));
}

// Counts days from 1970-01-01 in the Gregorian calendar. Years are made to start in March, which
// puts the leap day last and spares the month formula a special case. For 1970-01-01 the year
// becomes 1969, era 4, year of era 369 and day of year 306; the day of era is 135080, and 4 *
// 146097 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t Year, int64_t Month, int64_t Day) {
  Year -= Month <= 2 ? 1 : 0;
  const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  const int64_t YearOfEra = Year - Era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const int64_t DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + DayOfEra - 719468;
}

}  // namespace

// Accepts only the fixed DER forms YYYYMMDDHHMMSSZ and YYMMDDHHMMSSZ, without fractions or zone
// offsets. Seconds receives Unix time on success and is left untouched when the result is false.
bool VarrowTlsParseCertificateTime(std::span<const uint8_t> Text, bool Generalized, int64_t& Seconds) {
  const size_t Length = Generalized ? 15 : 13;
  if (Text.size() != Length || Text.back() != 'Z') return false;
  // Everything before the Z must be a digit, because Two subtracts '0' without checking.
  for (size_t I = 0; I + 1 < Length; ++I)
    if (Text[I] < '0' || Text[I] > '9') return false;
  const auto Two = [&](size_t At) { return (Text[At] - '0') * 10 + (Text[At + 1] - '0'); };
  int Year = 0;
  size_t At = 0;
  if (Generalized) {
    Year = Two(0) * 100 + Two(2);
    At = 4;
  } else {
    // RFC 5280 4.1.2.5.1: two-digit years 50 to 99 are 19xx, 00 to 49 are 20xx.
    const int Short = Two(0);
    Year = Short >= 50 ? 1900 + Short : 2000 + Short;
    At = 2;
  }
  const int Month = Two(At), Day = Two(At + 2), Hour = Two(At + 4), Minute = Two(At + 6), Second = Two(At + 8);
  static constexpr int MonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February passes with 29 days here, and the leap year test below settles it. A leap second
  // written as 60 is refused.
  if (Year < 1 || Month < 1 || Month > 12 || Day < 1 || Day > MonthDays[Month - 1] || Hour > 23 || Minute > 59 ||
      Second > 59)
    return false;
  const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  if (Month == 2 && Day == 29 && !Leap) return false;
  // The day count is 64-bit, so the products do not overflow for late years. "700102000001Z" is
  // one day and one second after the epoch, giving 86401.
  Seconds = DaysFromCivil(Year, Month, Day) * 86400 + Hour * 3600 + Minute * 60 + Second;
  return true;
}

std::unique_ptr<TVarrowTlsCertificate> TVarrowTlsCertificate::Parse(std::span<const uint8_t> Der) {
  auto Cert = std::make_unique<TVarrowTlsCertificate>();
  Cert->Der.assign(Der.begin(), Der.end());
  try {
    TVarrowCryptoASN1Compiler Reader;
    if (!Reader.Parse(TDesc::asn1_CERTIFICATE_DESC, Der)) Malformed("not a DER X.509 certificate");
    ReadCertificate(*Cert, Reader);
  } catch (const EVarrowTlsError&) {
    // Errors raised by Malformed pass through as they are; the next handler would wrap them in the
    // same prefix a second time.
    throw;
  } catch (const Exception& E) {
    // Other errors from the reader, such as a failed value conversion, become certificate errors,
    // so callers see one exception type for bad structure.
    Malformed(E.Message());
  }
  try {
    Cert->PublicKey = TVarrowTlsPeerKey::FromCertificate(Cert->Der);
  } catch (const Exception& E) {
    // A key that cannot be used does not fail the parse: the certificate is returned with the
    // reason in KeyError, so its other fields can still be read.
    Cert->KeyError = E.Message();
  }
  return Cert;
}

namespace {
std::string OrNoName(const std::string& Name) { return Name.empty() ? std::string("(no common name)") : Name; }
}  // namespace

// Gives text fit for messages even when the subject has no common name; the CommonName field
// itself stays empty then.
std::string TVarrowTlsCertificate::DisplayName() const { return OrNoName(CommonName); }
std::string TVarrowTlsCertificate::IssuerDisplayName() const { return OrNoName(IssuerCommonName); }

/*
 * Decodes DER-encoded ASN.1 against short textual descriptions of the expected structure. A
 * description is compiled once into a tree of elements and cached under a mutex; a parse clones
 * that tree, walks it beside the input octets, notes where the matched contents lie, and finally
 * copies the leaf contents into the elements. Matching is mutually recursive: ParseData pairs
 * child elements with input elements, and CheckContent validates a value and descends into nested
 * content. A mismatch may come back as false or as an EVarrowCryptoError, so callers have to
 * handle both. Values are then fetched by element name and converted by the reader, which prefers
 * an element's loaded bytes and falls back to the stream.
 */
#include "varrow/crypto/Varrow.Crypto.Asn1.h"

#include <string.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>

#include "base/Base.Ascii.h"
#include "base/Base.SecureBytes.h"
#include "varrow/crypto/Varrow.Crypto.Functions.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

using TType = TVarrowCryptoASN1DataType;
using TFlag = TVarrowCryptoLexemFlag;
using TCode = TVarrowCryptoErrorCode;

// The row index is the numeric value of the data type, because both lookups cast the index
// straight to the enum, so the rows must stay in enum order. IdentNo is the whole identifier
// octet, which is why SEQ and SET carry the constructed bit (0x30, 0x31). Lookups stop at the
// first hit: the keyword CHOICE gives row 2 rather than row 3, and 0x3F gives row 0.
const std::array<TASN1ClassInfo, 26> Asn1ClassInfos = {{
    {"ANY", 0x3F},          {"ARRAY", 0x3F},       {"CHOICE", 0x3F},     {"CHOICE", 0x3F},
    {"BOOL", 0x01},         {"INT", 0x02},         {"BIT", 0x03},        {"OCTSTR", 0x04},
    {"NULL", 0x05},         {"OID", 0x06},         {"ENUM", 0x0A},       {"UTF8STR", 0x0C},
    {"NUMERICSTR", 0x12},   {"PRINTABLESTR", 0x13}, {"TELETEXSTR", 0x14}, {"VIDEOTEXSTR", 0x15},
    {"IA5STR", 0x16},       {"GRAPHICSTR", 0x19},  {"VISIBLESTR", 0x1A}, {"GENERALSTR", 0x1B},
    {"UNIVERSALSTR", 0x1C}, {"BMPSTR", 0x1E},      {"UTCTIME", 0x17},    {"GENTIME", 0x18},
    {"SEQ", 0x30},          {"SET", 0x31},
}};

// Indexed by the description enum, so the order must match it. An element is written as an
// optional quoted name, OPTIONAL, a tag number in brackets, IMPLICIT, the type keyword, [] for a
// repeated element, and children in braces. With [] the braces describe one item, not the whole
// list: SEQ[] {"First" INT, "Second" INT} reads a sequence of four integers as two items of two.
const std::array<std::string_view, VarrowCryptoASN1DescriptionCount> Asn1DescriptionTexts = {
    R"(SEQ {"TBSCertificate" SEQ {"Version" OPTIONAL [0] INT,"SerialNumber" INT,"Signature" SEQ {"TbsSignatureAlgorithm" OID, "TbsSignatureParameters" OPTIONAL ANY},"Issuer" SEQ[] {"Attrs" SET[] {"Attr" SEQ {"AttrType" OID, "AttrValue" ANY}}},"Validity" SEQ {"NotBefore" CHOICE {UTCTIME, GENTIME}, "NotAfter" CHOICE {UTCTIME, GENTIME}},"Subject" SEQ[] {"Attrs" SET[] {"Attr" SEQ {"AttrType" OID, "AttrValue" ANY}}},"SubjectPublicKeyInfo" SEQ {"Algorithm" SEQ {"PublicKeyAlgorithm" OID, "PublicKeyParameters" OPTIONAL ANY}, "SubjectPublicKey" BIT},"IssuerUniqueID" OPTIONAL [1] IMPLICIT BIT,"SubjectUniqueID" OPTIONAL [2] IMPLICIT BIT,"Extensions" OPTIONAL [3] SEQ[] {SEQ {"ExtnID" OID, "Critical" OPTIONAL BOOL, "ExtnValue" OCTSTR}}},"SignatureAlgorithm" SEQ {"OuterSignatureAlgorithm" OID, "OuterSignatureParameters" OPTIONAL ANY},"SignatureValue" BIT})",
    R"(SEQ {"R" INT, "S" INT})",
    R"(SEQ {"PubMod" INT, "PubExp" INT})",
    R"(SEQ {"Version" INT, "PubMod" INT, "PubExp" INT, "D" INT, "P" INT, "Q" INT, "DP" INT, "DQ" INT, "U" INT})",
    R"(SEQ {"PssHashAlgorithm" OPTIONAL [0] SEQ {"PssHashOid" OID, "PssHashParameters" OPTIONAL ANY},"PssMaskGenAlgorithm" OPTIONAL [1] SEQ {"PssMaskGenOid" OID, "PssMaskGenParameters" OPTIONAL SEQ {"PssMaskHashOid" OID, "PssMaskHashParameters" OPTIONAL ANY}},"PssSaltLength" OPTIONAL [2] INT,"PssTrailerField" OPTIONAL [3] INT})",
    R"(SEQ {"Value" ENUM})",
    R"(SEQ {"Value" UNIVERSALSTR})",
    R"(SEQ {"Value" UTCTIME})",
    R"(SEQ {"Value" CHOICE {UTF8STR, NUMERICSTR, PRINTABLESTR, TELETEXSTR, VIDEOTEXSTR, IA5STR, GRAPHICSTR, VISIBLESTR, GENERALSTR, BMPSTR}})",
    R"(SEQ {"Value" CHOICE {"NullValue" NULL, "EmptyValue" SEQ {"OptionalNumber" OPTIONAL INT}, "IntegerValue" INT, "OpaqueValue" ANY}})",
    R"("Items" SEQ[] {"First" INT, "Second" INT})",
    R"(SEQ {"Value" [0] CHOICE {"IntegerValue" INT, "OpaqueValue" ANY}})",
};

namespace {

// Being noreturn lets value-returning functions end in a call to this without a return statement.
[[noreturn]] void Fail(TCode Code) { throw EVarrowCryptoError(Code); }
[[noreturn]] void FailFormat() { Fail(TCode::seInvalidDataFormat); }

constexpr const char* SizeRangeText = "ASN.1 data size exceeds the supported range";
constexpr const char* ValueTooLargeText = "ASN.1 value is too large for this platform";
constexpr const char* TextTooLargeText = "ASN.1 text value is too large for this platform";
constexpr const char* HexTooLargeText = "ASN.1 hexadecimal text is too large for this platform";

// Both range tests lean on the enum order. This one runs from UTF8STR to BMPSTR; the narrow one
// below runs from NUMERICSTR to GENERALSTR and so leaves out UTF-8, universal and BMP text, which
// are decoded differently.
bool IsStringType(TType T) { return T >= TType::dtUTF8String && T <= TType::dtBMPString; }
bool IsNarrowStringType(TType T) { return T >= TType::dtNumericString && T <= TType::dtGeneralString; }
// A choice has two forms: dtChoice keeps its alternatives as child elements, while dtSimpleChoice
// is one element with a set of allowed types. Once a simple choice has matched, its DataType is
// the concrete type and this returns false for it.
bool IsChoice(const TVarrowCryptoLexemInfo& E) {
  return E.Data.DataType == TType::dtChoice || E.Data.DataType == TType::dtSimpleChoice;
}
// The top two bits of an identifier are its class, and zero means universal. 0xA0 and 0x81 give
// true, 0x30 gives false.
bool HasClassBits(uint8_t Octet) { return (Octet & 0xC0) != 0; }

// Offsets and lengths derive from the input, and an overflowing signed sum would be undefined
// behaviour, so it is turned into an exception.
int64_t CheckedAdd(int64_t A, int64_t B) {
  int64_t R = 0;
  if (__builtin_add_overflow(A, B, &R)) throw EVarrowCryptoError(SizeRangeText);
  return R;
}

// The wipe has to come first: clear() only resets the size and leaves the old octets in the
// allocation.
void ClearByteArray(TBytes& Bytes) {
  if (!Bytes.empty()) SecureWipe(Bytes.data(), Bytes.size());
  Bytes.clear();
}

std::unique_ptr<TVarrowCryptoLexemInfo> NewElement(TVarrowCryptoLexemClass Class) {
  switch (Class) {
    case TVarrowCryptoLexemClass::lcOid: return std::make_unique<TVarrowCryptoOidLexemInfo>();
    case TVarrowCryptoLexemClass::lcComplex: return std::make_unique<TVarrowCryptoComplexLexemInfo>();
    case TVarrowCryptoLexemClass::lcArray: return std::make_unique<TVarrowCryptoArrayLexemInfo>();
    case TVarrowCryptoLexemClass::lcRoot: return std::make_unique<TVarrowCryptoRootLexemInfo>();
    default: return std::make_unique<TVarrowCryptoLexemInfo>();
  }
}

// Works like a checked downcast driven by Class(): plain and OID elements give null, everything
// else is taken to derive from the complex element. A new leaf class has to be excluded here as
// well, or the static_cast would be invalid.
TVarrowCryptoComplexLexemInfo* AsComplex(TVarrowCryptoLexemInfo* E) {
  return E != nullptr && E->Class() != TVarrowCryptoLexemClass::lcPlain &&
                 E->Class() != TVarrowCryptoLexemClass::lcOid
             ? static_cast<TVarrowCryptoComplexLexemInfo*>(E)
             : nullptr;
}

// ---- Content reading ----------------------------------------------------------------------

void ReadLexemData(TStream* Stream, const TVarrowCryptoLexemData& Data, int64_t ContentOffset,
                   uint8_t* Buffer, int64_t Count) {
  if (ContentOffset < 0 || Count < 0) FailFormat();
  // An empty value ends here, before a source is chosen, so it needs neither loaded bytes nor a
  // stream.
  if (Count == 0) return;
  // Loaded bytes take priority over the stream. With neither bytes nor a stream, Size is 0 and the
  // range test below rejects the positive Count.
  if (!Data.Bytes.empty() || Stream == nullptr) {
    const int64_t Size = static_cast<int64_t>(Data.Bytes.size());
    // Written as a subtraction because ContentOffset + Count could overflow; the first half of the
    // test keeps the difference from going negative.
    if (ContentOffset > Size || Count > Size - ContentOffset) FailFormat();
    std::memcpy(Buffer, Data.Bytes.data() + ContentOffset, static_cast<size_t>(Count));
    return;
  }
  if (ContentOffset > Data.Length || Count > Data.Length - ContentOffset) FailFormat();
  // Data.Offset points at the identifier, not at the content, so the header length is added.
  // Offset 10, HeaderLength 2 and ContentOffset 1 read from position 13.
  const int64_t At = CheckedAdd(CheckedAdd(Data.Offset, Data.HeaderLength), ContentOffset);
  Stream->SetPosition(At);
  Stream->ReadBuffer(Buffer, Count);
}

TBytes ReadContent(TStream* Stream, const TVarrowCryptoLexemData& Data) {
  // A negative length would become an enormous size_t in the allocation below.
  if (Data.Length < 0) throw EVarrowCryptoError(ValueTooLargeText);
  TBytes Out(static_cast<size_t>(Data.Length));
  ReadLexemData(Stream, Data, 0, Out.data(), Data.Length);
  return Out;
}

// Expects a code point already checked by the caller. U+20AC takes the three-octet branch and
// gives E2 82 AC.
void AppendUtf8(std::string& Out, uint32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | Cp >> 6);
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | Cp >> 12);
    Out += static_cast<char>(0x80 | (Cp >> 6 & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | Cp >> 18);
    Out += static_cast<char>(0x80 | (Cp >> 12 & 0x3F));
    Out += static_cast<char>(0x80 | (Cp >> 6 & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

// Code points from 0x10000 up become a surrogate pair: for U+1F600 the remainder 0xF600 splits
// into 0x3D and 0x200, giving D83D DE00.
void AppendUtf16(std::u16string& Out, uint32_t Cp) {
  if (Cp < 0x10000) {
    Out += static_cast<char16_t>(Cp);
  } else {
    Cp -= 0x10000;
    Out += static_cast<char16_t>(0xD800 | Cp >> 10);
    Out += static_cast<char16_t>(0xDC00 | (Cp & 0x3FF));
  }
}

// The code points of a BMPString or UniversalString; seInvalidDataFormat when malformed.
std::vector<uint32_t> DecodeWideCodePoints(TStream* Stream, const TVarrowCryptoLexemData& Data) {
  TBytes Content = ReadContent(Stream, Data);
  std::vector<uint32_t> Out;
  // Universal text has four big-endian octets per code point and BMP text has two. Any type other
  // than dtUniversalString takes the BMP path, so callers check the type first.
  const bool Universal = Data.DataType == TType::dtUniversalString;
  if (Universal) {
    if (Content.size() % 4 != 0) FailFormat();
    for (size_t I = 0; I < Content.size(); I += 4) {
      const uint32_t Cp = uint32_t{Content[I]} << 24 | uint32_t{Content[I + 1]} << 16 |
                          uint32_t{Content[I + 2]} << 8 | Content[I + 3];
      // Surrogates are not characters on their own, and letting one through would make AppendUtf8
      // emit invalid UTF-8.
      if (Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) FailFormat();
      Out.push_back(Cp);
    }
  } else {
    // This check also guarantees an even size, which keeps Content[I + 1] in range below.
    if (!IsValidBMPString(Content)) FailFormat();
    for (size_t I = 0; I < Content.size(); I += 2) Out.push_back(uint32_t{Content[I]} << 8 | Content[I + 1]);
  }
  ClearByteArray(Content);
  return Out;
}

// The octets 0A FF give "0A FF" when spaced and "0AFF" otherwise; no separator leads or trails.
std::string HexText(std::span<const uint8_t> Bytes, bool Spaced) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string Out;
  Out.reserve(Bytes.size() * 3);
  for (size_t I = 0; I < Bytes.size(); ++I) {
    if (Spaced && I != 0) Out += ' ';
    Out += Digits[Bytes[I] >> 4];
    Out += Digits[Bytes[I] & 15];
  }
  return Out;
}

// ---- Matching -----------------------------------------------------------------------------

// The content of one element being matched, as a window on the memory of the input.
struct TContent {
  const uint8_t* Bytes = nullptr;
  int64_t Length = 0;
  int64_t Start = 0;  // stream offset of the first content byte
};

// Needs a memory stream at the root of the element's tree, which both Parse overloads supply by
// copying their input. The returned pointer aims into that stream's buffer, so it must not outlive
// the buffer or a resize of it.
TContent ContentOf(const TVarrowCryptoLexemInfo& Element) {
  auto* Memory = dynamic_cast<TCustomMemoryStream*>(Element.GetStream());
  if (Memory == nullptr) throw EVarrowCryptoError("ASN.1 element has no source data");
  TContent C;
  C.Start = CheckedAdd(Element.Data.Offset, Element.Data.HeaderLength);
  C.Length = Element.Data.Length;
  // The content window must lie wholly inside the stream. Comparing against Size - Start avoids
  // adding two untested numbers.
  if (C.Start < 0 || C.Length < 0 || C.Start > Memory->Size() || C.Length > Memory->Size() - C.Start)
    FailFormat();
  C.Bytes = Memory->Memory() + C.Start;
  return C;
}

// Moves Position past the identifier but returns only its first octet. For a high tag number the
// following octets are checked for form and their value is dropped.
uint8_t ReadIdentifier(const TContent& C, int64_t& Position) {
  if (Position >= C.Length) FailFormat();
  const uint8_t First = C.Bytes[Position++];
  if ((First & 0x1F) != 0x1F) return First;
  // High tag number: base-128 octets, minimal and not expressible in the short form.
  int Following = 0;
  uint8_t Octet = 0;
  do {
    if (Position >= C.Length) FailFormat();
    Octet = C.Bytes[Position++];
    // A first octet of 0x80 contributes only zero bits, so it is padding and breaks the minimal
    // form.
    if (Following == 0 && Octet == 0x80) FailFormat();
    if (++Following > 8) FailFormat();
  } while ((Octet & 0x80) != 0);
  // Tag numbers below 31 fit in the first octet itself, so 1F 1E, which spells 30, is refused.
  if (Following == 1 && Octet < 31) FailFormat();
  return First;
}

// Lengths below 128 take one octet. Otherwise the low seven bits of the first octet count the
// big-endian octets that follow: 82 01 2C gives 300.
int64_t ReadLength(const TContent& C, int64_t& Position) {
  if (Position >= C.Length) FailFormat();
  const uint8_t First = C.Bytes[Position++];
  if (First < 0x80) return First;
  const int N = First & 0x7F;
  // N is 0 for the octet 0x80, the indefinite form, which DER does not allow. The last comparison
  // keeps the reads below inside the content.
  if (N == 0 || N > 8 || N > C.Length - Position) FailFormat();
  // A leading zero octet means the length was not minimal. With eight octets a set top bit would
  // turn negative when cast to int64_t.
  if (C.Bytes[Position] == 0 || (N == 8 && C.Bytes[Position] >= 0x80)) FailFormat();
  uint64_t Value = 0;
  for (int I = 0; I < N; ++I) Value = Value << 8 | C.Bytes[Position++];
  // 81 05 is refused here, because 5 has a one-octet form.
  if (Value < 128) FailFormat();
  return static_cast<int64_t>(Value);
}

bool ParseData(TVarrowCryptoLexemInfo& ParentElement, int64_t& Position);

// Reads the identifier and length inside an explicit tag; they must fill the outer content.
bool ReadInner(const TContent& C, int64_t& Position, int64_t& Length, uint8_t& Ident) {
  // On entry Length is the content length of the outer tag. For A0 03 02 01 02 it is 3: the inner
  // header takes two octets, one is left, and that equals the inner length, so Length becomes 1.
  // Any octets before or after the inner element would break the equality.
  const int64_t Outer = Position;
  Ident = ReadIdentifier(C, Position);
  const int64_t Inner = ReadLength(C, Position);
  if (Inner != Length - (Position - Outer)) return false;
  Length = Inner;
  return true;
}

// Picks what a choice takes for the identifier; Current becomes the alternative of a
// complex choice.
bool SelectChoice(TVarrowCryptoLexemInfo*& Current, const TContent& C, int64_t& Position,
                  int64_t& Length, uint8_t& Ident) {
  TVarrowCryptoLexemInfo* Choice = Current;
  // A choice's own tag is peeled off first, so that Ident below belongs to the value inside. For
  // [0] CHOICE that means the 0xA0 header is consumed and the inner identifier takes its place.
  if (HasClassBits(Choice->Tag)) {
    if (Ident != Choice->Tag) return false;
    if (!ReadInner(C, Position, Length, Ident)) return false;
  }
  if (!Choice->AllowedTypes.Empty()) {
    // Throws, rather than returning false, when the identifier has no row in the type table.
    const TType Found = TVarrowCryptoASN1Compiler::IdentNoToClass(Ident);
    if (!Choice->AllowedTypes.Contains(Found)) return false;
    // The concrete type replaces dtSimpleChoice so that the type comparison in ParseData succeeds
    // and the reader later picks the right decoding. DeclaredType still records that this was a
    // choice.
    Choice->Data.DataType = Found;
    return true;
  }
  auto* Complex = AsComplex(Choice);
  if (Complex == nullptr) return false;
  // The first fit wins and an ANY alternative takes whatever arrives, so ANY belongs last in a
  // description; placed earlier it would hide the alternatives after it.
  for (size_t I = 0; I < Complex->Values.size(); ++I) {
    TVarrowCryptoLexemInfo* Alternative = Complex->Values[I].get();
    if (Alternative->Tag == Ident || Alternative->Data.DataType == TType::dtAny) {
      Complex->ChoiceIndex = static_cast<int32_t>(I);
      Current = Alternative;
      return true;
    }
  }
  return false;
}

// The content checks of a matched element by the type it matched as.
bool CheckContent(TVarrowCryptoLexemInfo& E, TType Matched, bool Tagged) {
  const TVarrowCryptoLexemData& D = E.Data;
  TStream* Stream = E.GetStream();
  switch (Matched) {
    case TType::dtAny:
      return true;
    case TType::dtImplicitArray:
    case TType::dtOctetString:
    case TType::dtSequence:
    case TType::dtSet: {
      auto* Complex = AsComplex(&E);
      // With no children described the content is opaque and accepted as it is. This covers a bare
      // OCTSTR and also a sequence that was matched through ANY.
      if (Complex == nullptr || Complex->Values.empty()) return true;
      if (Complex->Class() == TVarrowCryptoLexemClass::lcArray) {
        auto& Array = static_cast<TVarrowCryptoArrayLexemInfo&>(*Complex);
        int64_t Used = 0;
        while (Used < D.Length) {
          // Each item is a clone of the array's template that is first offered all the remaining
          // octets and then trimmed to what it used. For two-integer items and 12 content octets
          // made of four 3-octet integers, the first clone starts with Length 12 and is cut to 6,
          // and the second covers the other 6.
          auto Item = Array.Clone(TVarrowCryptoLexemClass::lcComplex);
          TVarrowCryptoLexemInfo& Ref = *Item;
          Ref.Data.Offset = CheckedAdd(CheckedAdd(D.Offset, D.HeaderLength), Used);
          // An item has no header of its own; its content starts directly at Offset.
          Ref.Data.HeaderLength = 0;
          Ref.Data.Length = D.Length - Used;
          // The array takes ownership before the item is parsed. Ref stays valid when the vector
          // grows, because only the owning pointers move.
          Array.Items.push_back(std::move(Item));
          int64_t Consumed = 0;
          if (!ParseData(Ref, Consumed)) return false;
          // An item can match without consuming anything when its children are optional and a
          // single octet is left. Refusing that keeps the loop from running forever.
          if (Consumed <= 0 || Consumed > D.Length - Used) return false;
          Ref.Data.Length = Consumed;
          Used += Consumed;
        }
        return Used == D.Length;
      }
      int64_t Consumed = 0;
      // ParseData stops once its children are used up, so leftover octets show only in this
      // comparison.
      return ParseData(*Complex, Consumed) && Consumed == D.Length;
    }
    case TType::dtBoolean: {
      if (D.Length != 1) return false;
      const TContent C = ContentOf(E);
      // DER allows exactly these two octets, while GetAsBoolean would take any nonzero octet as
      // true.
      return C.Bytes[0] == 0x00 || C.Bytes[0] == 0xFF;
    }
    case TType::dtInteger:
    case TType::dtEnumerated: {
      if (D.Length < 1) return false;
      if (D.Length == 1) return true;
      const TContent C = ContentOf(E);
      // The first octet is redundant when it merely repeats the sign bit of the second: 00 7F is
      // refused because 7F suffices, but 00 80 stands, since 80 alone would be negative.
      const bool Redundant = (C.Bytes[0] == 0x00 && (C.Bytes[1] & 0x80) == 0) ||
                             (C.Bytes[0] == 0xFF && (C.Bytes[1] & 0x80) != 0);
      return !Redundant;
    }
    case TType::dtBit: {
      if (D.Length < 1) return false;
      const TContent C = ContentOf(E);
      // The first content octet of a bit string counts the unused low bits of the last octet, from
      // 0 to 7. With no data octets the count has to be 0.
      const uint8_t Unused = C.Bytes[0];
      if (Unused > 7 || (D.Length == 1 && Unused != 0)) return false;
      // Unused bits must be zero: a count of 4 gives the mask 0x0F, which is tested against the
      // last octet.
      if (Unused != 0 && (C.Bytes[D.Length - 1] & ((1u << Unused) - 1)) != 0) return false;
      auto* Complex = AsComplex(&E);
      if (Complex != nullptr && !Complex->Values.empty()) {
        if (Unused != 0) return false;
        // Nested elements start after the unused-bits octet, hence 1 and not 0. They need whole
        // octets, so a nonzero count was refused above.
        int64_t Consumed = 1;
        return ParseData(*Complex, Consumed) && Consumed == D.Length;
      }
      return true;
    }
    case TType::dtNull:
      return D.Length == 0;
    case TType::dtObjectIdentifier: {
      if (D.Length < 1) return false;
      // Decoding doubles as validation, since a badly formed identifier throws. The dotted text is
      // then compared with the one the description fixes, if it fixes one.
      const std::string Oid = TVarrowCryptoASN1Reader::GetAsOID(Stream, D);
      if (E.Class() == TVarrowCryptoLexemClass::lcOid) {
        const auto& Fixed = static_cast<TVarrowCryptoOidLexemInfo&>(E).FixedOid;
        if (!Fixed.empty() && Fixed != Oid) return false;
      }
      return true;
    }
    case TType::dtUniversalString:
      // Called only for the exception it throws on malformed code points; the result is dropped.
      TVarrowCryptoASN1Reader::GetAsWideString(Stream, D);
      return true;
    case TType::dtUTCTime:
    case TType::dtGeneralizedTime:
      // GetAsDateTime returns 0 for an empty value instead of failing, so emptiness has to be
      // refused before the call.
      if (D.Length < 1) return false;
      TVarrowCryptoASN1Reader::GetAsDateTime(Stream, D);
      return true;
    default: {
      (void)Tagged;
      // Reached mainly by the string types. IsValidDERString accepts any octets for the types it
      // has no rule for.
      const TContent C = ContentOf(E);
      return IsValidDERString(Matched, std::span<const uint8_t>(C.Bytes, static_cast<size_t>(C.Length)));
    }
  }
}

// Matches Parent's children against the elements of its content from Position on.
bool ParseData(TVarrowCryptoLexemInfo& ParentElement, int64_t& Position) {
  // A leaf has no children to match, so it succeeds without moving Position.
  auto* Parent = AsComplex(&ParentElement);
  if (Parent == nullptr) return true;
  const TContent C = ContentOf(*Parent);
  size_t I = 0;
  while (I < Parent->Values.size()) {
    // The shortest element is an identifier and a length, two octets. With less than that left,
    // the rest of the children must be optional; a single stray octet is left for the caller's
    // length comparison.
    if (C.Length - Position < 2) {
      for (; I < Parent->Values.size(); ++I)
        if (!Parent->Values[I]->Flags.Contains(TFlag::lfOptional)) return false;
      return true;
    }
    TVarrowCryptoLexemInfo* Current = Parent->Values[I].get();
    int64_t Start = Position;
    int64_t Length = 0;
    uint8_t Ident = 0;
    TType Matched;
    bool WholeElement = false;
    // An implicit array has no identifier or length of its own. It takes the parent's whole
    // content from the start, with a header length of 0.
    if (Current->Data.DataType == TType::dtImplicitArray) {
      Start = 0;
      Position = 0;
      Length = C.Length;
      Matched = TType::dtImplicitArray;
    } else {
      Ident = ReadIdentifier(C, Position);
      Length = ReadLength(C, Position);
      if (Length > C.Length - Position) return false;
      // Optional children that do not take this identifier are skipped.
      const auto Skip = [&]() {
        // Skipping is allowed for optional children only. Running past the last child means no
        // child takes the input element, which is a mismatch rather than the end of the match.
        if (!Current->Flags.Contains(TFlag::lfOptional)) return false;
        if (++I >= Parent->Values.size()) return false;
        Current = Parent->Values[I].get();
        return true;
      };
      while (true) {
        // ANY carries a tag value that is no real identifier, so it is recognised by type and
        // exempted from both tag comparisons.
        const bool Any = Current->Data.DataType == TType::dtAny;
        if (HasClassBits(Current->Tag) && !Any && Current->Tag != Ident) {
          if (!Skip()) return false;
          continue;
        }
        // An untagged choice passes even though its own tag differs, because its alternatives
        // decide in SelectChoice.
        if (!IsChoice(*Current) && Current->Tag != Ident && !Any) {
          if (!Skip()) return false;
          continue;
        }
        break;
      }
      if (IsChoice(*Current)) {
        // SelectChoice may move Current to an alternative, so the choice is remembered here. Its
        // lfNull flag must go as well, or MaterializeParsedData would stop at the choice and never
        // load the value beneath it.
        TVarrowCryptoLexemInfo* Choice = Current;
        if (!SelectChoice(Current, C, Position, Length, Ident)) return false;
        Choice->Flags.Exclude(TFlag::lfNull);
      }
      if (Current->Data.DataType == TType::dtAny) {
        // A universal identifier tells the real type, so ANY becomes that type and is checked as
        // such. With class bits the type is unknown, and the value kept is the complete element
        // including its header.
        if (HasClassBits(Ident)) {
          Matched = TType::dtAny;
          WholeElement = true;
        } else {
          Current->Data.DataType = TVarrowCryptoASN1Compiler::IdentNoToClass(Ident);
          Matched = Current->Data.DataType;
        }
      } else if (Current->Flags.Contains(TFlag::lfImplicit)) {
        // An implicit tag replaces the type's own identifier, so the input cannot confirm the type
        // and the description's word is taken.
        Matched = Current->Data.DataType;
      } else {
        // An explicit tag wraps a complete element. ReadInner moves on to the inner header, and
        // the inner identifier must then agree with the described type.
        if (HasClassBits(Ident) && !ReadInner(C, Position, Length, Ident)) return false;
        Matched = TVarrowCryptoASN1Compiler::IdentNoToClass(Ident);
        if (Matched != Current->Data.DataType) return false;
      }
    }
    Current->Data.Offset = C.Start + Start;
    // Covers the outer and the inner header when there are two. For A0 03 02 01 02 it is 4 and
    // Length is 1, so the content is the final 02.
    Current->Data.HeaderLength = static_cast<int32_t>(Position - Start);
    Current->Data.Length = Length;
    Position += Length;
    // Cleared before CheckContent because array items are cloned there with the array's flags;
    // items that inherited lfNull would be passed over when the contents are loaded.
    Current->Flags.Exclude(TFlag::lfNull);
    if (!CheckContent(*Current, Matched, WholeElement)) return false;
    // Done after the check, which still needs the normal header. For 80 02 AB CD the header length
    // becomes 0 and the length 4, so a read returns all four octets.
    if (WholeElement) {
      Current->Data.HeaderLength = 0;
      Current->Data.Length = Position - Start;
      Current->Flags.Include(TFlag::lfWholeElement);
    }
    ++I;
  }
  return true;
}

// Copies the content of every present leaf into its Bytes.
void MaterializeParsedData(TVarrowCryptoLexemInfo& E, TStream* Stream) {
  // Absent optional elements and alternatives that were not chosen end here, which leaves their
  // Bytes untouched.
  if (E.GetIsNull()) return;
  auto* Complex = AsComplex(&E);
  if (Complex != nullptr && Complex->Class() == TVarrowCryptoLexemClass::lcArray &&
      !static_cast<TVarrowCryptoArrayLexemInfo*>(Complex)->Items.empty()) {
    // Once there are items, the array's own Values serve only as their template and hold no input.
    for (auto& Item : static_cast<TVarrowCryptoArrayLexemInfo*>(Complex)->Items) MaterializeParsedData(*Item, Stream);
    return;
  }
  if (Complex != nullptr && !Complex->Values.empty()) {
    for (auto& Child : Complex->Values) MaterializeParsedData(*Child, Stream);
    return;
  }
  if (E.Data.Length < 0) throw EVarrowCryptoError(ValueTooLargeText);
  if (Stream == nullptr) throw EVarrowCryptoError("ASN.1 element has no source data");
  TBytes Content(static_cast<size_t>(E.Data.Length));
  if (E.Data.Length > 0) {
    Stream->SetPosition(CheckedAdd(E.Data.Offset, E.Data.HeaderLength));
    Stream->ReadBuffer(Content.data(), E.Data.Length);
  }
  // The old content is wiped before the move, since the assignment would free that buffer with its
  // octets still in it.
  ClearByteArray(E.Data.Bytes);
  E.Data.Bytes = std::move(Content);
  E.Flags.Include(TFlag::lfLoaded);
}

// ---- The cache of compiled descriptions ---------------------------------------------------

struct TCompiledDescriptions {
  std::mutex Lock;  // guards Roots: filled on first use, never changed afterwards
  std::array<std::unique_ptr<TVarrowCryptoRootLexemInfo>, VarrowCryptoASN1DescriptionCount> Roots;
};

// A function-local static is constructed on the first call, and concurrent first calls wait for
// that one construction.
TCompiledDescriptions& CompiledDescriptions() {
  static TCompiledDescriptions Cache;
  return Cache;
}

// Caller holds the lock.
TVarrowCryptoRootLexemInfo& CompiledRoot(TVarrowCryptoASN1Description Description) {
  const auto Index = static_cast<size_t>(Description);
  if (Index >= VarrowCryptoASN1DescriptionCount) throw EVarrowCryptoError("Unsupported ASN.1 format");
  auto& Slot = CompiledDescriptions().Roots[Index];
  // The slot is filled only after the compile has succeeded, so an exception leaves it empty and
  // the next call tries again.
  if (!Slot) {
    auto Root = std::make_unique<TVarrowCryptoRootLexemInfo>();
    const std::string_view Text = Asn1DescriptionTexts[Index];
    TVarrowCryptoASN1Compiler::ParseDescription(Text, 0, Text.size(), *Root);
    Slot = std::move(Root);
  }
  return *Slot;
}

}  // namespace

// ---- Element tree -------------------------------------------------------------------------

TVarrowCryptoLexemInfo::~TVarrowCryptoLexemInfo() { ClearByteArray(Data.Bytes); }

TVarrowCryptoLexemInfo* TVarrowCryptoLexemInfo::GetValue(int32_t) { Fail(TCode::seInvalidInputArgs); }

void TVarrowCryptoLexemInfo::SetValueCount(int32_t) { Fail(TCode::seCannotConvert); }

// Copies the element's state but neither Parent nor children; Clone looks after those. The
// target's old bytes are wiped first, because plain assignment would merely overwrite or free
// them.
void TVarrowCryptoLexemInfo::AssignTo(TVarrowCryptoLexemInfo& Target) const {
  ClearByteArray(Target.Data.Bytes);
  Target.Data.Bytes = Data.Bytes;
  Target.Data.Offset = Data.Offset;
  Target.Data.HeaderLength = Data.HeaderLength;
  Target.Data.Length = Data.Length;
  Target.Data.DataType = Data.DataType;
  Target.DeclaredType = DeclaredType;
  Target.Name = Name;
  Target.Tag = Tag;
  Target.Flags = Flags;
  Target.AllowedTypes = AllowedTypes;
}

// lcSame keeps the element's own class. Another class lets an array produce complex elements as
// its items. The copy's Parent is the element it was cloned from, which suits array items; every
// other use has to set Parent anew.
std::unique_ptr<TVarrowCryptoLexemInfo> TVarrowCryptoLexemInfo::Clone(TVarrowCryptoLexemClass ElementClass) {
  auto Copy = NewElement(ElementClass == TVarrowCryptoLexemClass::lcSame ? Class() : ElementClass);
  AssignTo(*Copy);
  Copy->Parent = this;
  return Copy;
}

// The base version always throws, so a failed search ends in seElementNotFound and not in a null
// pointer.
TVarrowCryptoLexemInfo* TVarrowCryptoLexemInfo::LexemByName(std::string_view ElementName) {
  throw EVarrowCryptoError::CreateFmt("ASN.1 element '%s' was not found", {std::string(ElementName)},
                                      TCode::seElementNotFound);
}

void TVarrowCryptoLexemInfo::SetChoiceLexem(std::string_view) { Fail(TCode::seInvalidInputArgs); }

// A choice is resolved to its selected alternative, so the caller gets the element that holds the
// value.
TVarrowCryptoLexemInfo* TVarrowCryptoLexemInfo::GetValueByName(std::string_view ElementName) {
  TVarrowCryptoLexemInfo* Found = LexemByName(ElementName);
  return Found->Data.DataType == TType::dtChoice ? Found->GetChoiceLexem() : Found;
}

// Only the root holds the stream, so this climbs the Parent chain. An element whose topmost
// ancestor is not a root fails here, which is why wrong Parent links after cloning show up as
// errors in the getters.
TStream* TVarrowCryptoLexemInfo::GetStream() const {
  const TVarrowCryptoLexemInfo* Top = this;
  while (Top->Parent != nullptr) Top = Top->Parent;
  if (Top->Class() != TVarrowCryptoLexemClass::lcRoot) Fail(TCode::seInvalidInputArgs);
  return static_cast<const TVarrowCryptoRootLexemInfo*>(Top)->Stream;
}

// Clears lfNull on the ancestors only; the element's own flag is up to the caller. MarkModified
// below, by contrast, starts with the element itself.
void TVarrowCryptoLexemInfo::SetParentNotNulls() {
  for (TVarrowCryptoLexemInfo* P = Parent; P != nullptr; P = P->Parent) P->Flags.Exclude(TFlag::lfNull);
}

void TVarrowCryptoLexemInfo::MarkModified() {
  for (TVarrowCryptoLexemInfo* P = this; P != nullptr; P = P->Parent) P->Flags.Include(TFlag::lfModified);
}

// The getters ask GetStream first even when the bytes are already loaded, so they work only on
// elements that belong to a rooted tree.
TBytes TVarrowCryptoLexemInfo::GetAsBytes() const { return TVarrowCryptoASN1Reader::GetAsBytes(GetStream(), Data); }
std::string TVarrowCryptoLexemInfo::GetAsString() const {
  return TVarrowCryptoASN1Reader::GetAsString(GetStream(), Data);
}
std::u16string TVarrowCryptoLexemInfo::GetAsWideString() const {
  return TVarrowCryptoASN1Reader::GetAsWideString(GetStream(), Data);
}
bool TVarrowCryptoLexemInfo::GetAsBoolean() const { return TVarrowCryptoASN1Reader::GetAsBoolean(GetStream(), Data); }
TBytes TVarrowCryptoLexemInfo::GetAsBigInteger() const {
  return TVarrowCryptoASN1Reader::GetAsBigInteger(GetStream(), Data);
}
std::string TVarrowCryptoLexemInfo::GetAsOID() const { return TVarrowCryptoASN1Reader::GetAsOID(GetStream(), Data); }
TDateTime TVarrowCryptoLexemInfo::GetAsDateTime() const {
  return TVarrowCryptoASN1Reader::GetAsDateTime(GetStream(), Data);
}

void TVarrowCryptoOidLexemInfo::AssignTo(TVarrowCryptoLexemInfo& Target) const {
  TVarrowCryptoLexemInfo::AssignTo(Target);
  if (Target.Class() == TVarrowCryptoLexemClass::lcOid) static_cast<TVarrowCryptoOidLexemInfo&>(Target).FixedOid = FixedOid;
}

void TVarrowCryptoComplexLexemInfo::AssignTo(TVarrowCryptoLexemInfo& Target) const {
  TVarrowCryptoLexemInfo::AssignTo(Target);
  if (auto* Complex = AsComplex(&Target)) Complex->ChoiceIndex = ChoiceIndex;
}

// Children are cloned recursively, and each copy's Parent is moved from the original child to the
// new element. Without that step GetStream would climb into the source tree.
std::unique_ptr<TVarrowCryptoLexemInfo> TVarrowCryptoComplexLexemInfo::Clone(TVarrowCryptoLexemClass ElementClass) {
  auto Copy = TVarrowCryptoLexemInfo::Clone(ElementClass);
  if (auto* Complex = AsComplex(Copy.get())) {
    Complex->Values.reserve(Values.size());
    for (auto& Child : Values) {
      auto ChildCopy = Child->Clone();
      ChildCopy->Parent = Complex;
      Complex->Values.push_back(std::move(ChildCopy));
    }
  }
  return Copy;
}

// Searches this level before going deeper, so a near name hides the same name further down. In a
// filled array the items are searched in order and the first hit is returned, which for a repeated
// name means the first item; later ones are reached through GetValue.
TVarrowCryptoLexemInfo* TVarrowCryptoComplexLexemInfo::FindByName(std::string_view ElementName) {
  if (Class() == TVarrowCryptoLexemClass::lcArray) {
    auto& Items = static_cast<TVarrowCryptoArrayLexemInfo*>(this)->Items;
    if (!Items.empty()) {
      for (auto& Item : Items)
        if (auto* Complex = AsComplex(Item.get()))
          if (auto* Found = Complex->FindByName(ElementName)) return Found;
      return nullptr;
    }
  }
  for (auto& Child : Values)
    if (AsciiSameText(Child->Name, ElementName)) return Child.get();
  for (auto& Child : Values) {
    auto* Complex = AsComplex(Child.get());
    if (Complex == nullptr) continue;
    // Once an alternative is selected, the search looks at that one alone. While none is selected,
    // the branch below searches all of them, so names can be found in a tree that has no input
    // yet.
    if (Complex->Data.DataType == TType::dtChoice && Complex->ChoiceIndex >= 0 &&
        static_cast<size_t>(Complex->ChoiceIndex) < Complex->Values.size()) {
      TVarrowCryptoLexemInfo* Alternative = Complex->Values[static_cast<size_t>(Complex->ChoiceIndex)].get();
      if (AsciiSameText(Alternative->Name, ElementName)) return Alternative;
      if (auto* Inner = AsComplex(Alternative))
        if (auto* Found = Inner->FindByName(ElementName)) return Found;
    } else if (!Complex->Values.empty()) {
      if (auto* Found = Complex->FindByName(ElementName)) return Found;
    }
  }
  return nullptr;
}

TVarrowCryptoLexemInfo* TVarrowCryptoComplexLexemInfo::LexemByName(std::string_view ElementName) {
  if (auto* Found = FindByName(ElementName)) return Found;
  return TVarrowCryptoLexemInfo::LexemByName(ElementName);
}

// Returns the element itself when it is not a choice or nothing is selected yet, so the result is
// never null.
TVarrowCryptoLexemInfo* TVarrowCryptoComplexLexemInfo::GetChoiceLexem() {
  if (Data.DataType == TType::dtChoice && ChoiceIndex >= 0 && static_cast<size_t>(ChoiceIndex) < Values.size())
    return Values[static_cast<size_t>(ChoiceIndex)].get();
  return this;
}

// Selecting an alternative makes the whole path to it present: lfNull is cleared on the
// alternative, the choice and its ancestors. An unknown name throws and leaves the current
// selection alone.
void TVarrowCryptoComplexLexemInfo::SetChoiceLexem(std::string_view ElementName) {
  if (Data.DataType != TType::dtChoice) Fail(TCode::seInvalidInputArgs);
  for (size_t I = 0; I < Values.size(); ++I) {
    if (!AsciiSameText(Values[I]->Name, ElementName)) continue;
    ChoiceIndex = static_cast<int32_t>(I);
    Flags.Exclude(TFlag::lfNull);
    Values[I]->Flags.Exclude(TFlag::lfNull);
    SetParentNotNulls();
    MarkModified();
    return;
  }
  Fail(TCode::seInvalidInputArgs);
}

// The class picked here has to suit the casts made elsewhere: types that can hold nested elements
// get the complex class, OID gets one with room for a fixed value, and the rest are plain. ANY is
// complex too, though its Values stay empty. The returned pointer is owned by Values.
TVarrowCryptoLexemInfo* TVarrowCryptoComplexLexemInfo::AddElem(TVarrowCryptoASN1DataType DataType, bool IsArray) {
  TVarrowCryptoLexemClass Class = TVarrowCryptoLexemClass::lcPlain;
  if (IsArray) {
    Class = TVarrowCryptoLexemClass::lcArray;
  } else {
    switch (DataType) {
      case TType::dtAny:
      case TType::dtImplicitArray:
      case TType::dtChoice:
      case TType::dtBit:
      case TType::dtOctetString:
      case TType::dtSequence:
      case TType::dtSet: Class = TVarrowCryptoLexemClass::lcComplex; break;
      case TType::dtObjectIdentifier: Class = TVarrowCryptoLexemClass::lcOid; break;
      default: break;
    }
  }
  auto Element = NewElement(Class);
  Element->Data.DataType = DataType;
  Element->DeclaredType = DataType;
  Element->Parent = this;
  Values.push_back(std::move(Element));
  return Values.back().get();
}

TVarrowCryptoLexemInfo* TVarrowCryptoArrayLexemInfo::GetValue(int32_t Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= Items.size()) Fail(TCode::seInvalidInputArgs);
  return Items[static_cast<size_t>(Index)].get();
}

// Shrinking drops items from the end and growing appends clones of this array, which bring the
// template children along. Zero or a negative count empties the list.
void TVarrowCryptoArrayLexemInfo::SetValueCount(int32_t Count) {
  if (Data.DataType != TType::dtImplicitArray && Data.DataType != TType::dtSequence && Data.DataType != TType::dtSet)
    Fail(TCode::seCannotConvert);
  if (Count <= 0) {
    Items.clear();
  } else {
    while (Items.size() > static_cast<size_t>(Count)) Items.pop_back();
    while (Items.size() < static_cast<size_t>(Count)) Items.push_back(Clone());
  }
  MarkModified();
}

// ---- Reader -------------------------------------------------------------------------------

TBytes TVarrowCryptoASN1Reader::GetAsBytes(TStream* Stream, const TVarrowCryptoLexemData& Data) {
  TBytes Content = ReadContent(Stream, Data);
  if (Data.DataType == TType::dtBit && !Content.empty()) {
    // The first octet of a bit string is the unused-bits count and not data, so it is dropped: 00
    // 30 0A returns 30 0A.
    TBytes Bits(Content.begin() + 1, Content.end());
    ClearByteArray(Content);
    return Bits;
  }
  return Content;
}

std::string TVarrowCryptoASN1Reader::GetAsString(TStream* Stream, const TVarrowCryptoLexemData& Data) {
  if (Data.Length < 0) throw EVarrowCryptoError(ValueTooLargeText);
  const TType T = Data.DataType;
  switch (T) {
    case TType::dtBoolean: return GetAsBoolean(Stream, Data) ? "True" : "False";
    case TType::dtNull: return "";
    case TType::dtObjectIdentifier: return GetAsOID(Stream, Data);
    case TType::dtUTCTime:
    case TType::dtGeneralizedTime: {
      const TDateTime Value = GetAsDateTime(Stream, Data);
      // A time that falls exactly on midnight has no fraction and is printed as a date only. The
      // value is already in local time, so the outcome depends on the time zone.
      const bool Midnight = Value == static_cast<double>(static_cast<int64_t>(Value));
      return FormatDateTime(Midnight ? "yyyy-mm-dd" : "yyyy-mm-dd hh:nn:ss", Value);
    }
    case TType::dtInteger:
    case TType::dtEnumerated:
    case TType::dtBit: {
      // Two digits per octet: below 2^62 octets the text length still fits in a signed 64-bit
      // number.
      if (Data.Length >= (int64_t{1} << 62)) throw EVarrowCryptoError(TextTooLargeText);
      TBytes Content = ReadContent(Stream, Data);
      std::string Text;
      if (T != TType::dtBit)
        Text = HexText(Content, false);
      else if (Content.size() >= 2)
        Text = HexText(std::span<const uint8_t>(Content).subspan(1), false);
      ClearByteArray(Content);
      return Text;
    }
    case TType::dtUTF8String: {
      TBytes Content = ReadContent(Stream, Data);
      if (!IsValidUTF8(Content)) FailFormat();
      std::string Text(Content.begin(), Content.end());
      ClearByteArray(Content);
      return Text;
    }
    case TType::dtUniversalString:
    case TType::dtBMPString: {
      std::string Text;
      for (uint32_t Cp : DecodeWideCodePoints(Stream, Data)) AppendUtf8(Text, Cp);
      return Text;
    }
    default:
      if (IsNarrowStringType(T)) {
        if (Data.Length >= (int64_t{1} << 31)) throw EVarrowCryptoError(TextTooLargeText);
        TBytes Content = ReadContent(Stream, Data);
        std::string Text(Content.begin(), Content.end());
        ClearByteArray(Content);
        return Text;
      }
      // Spaced text takes 3n - 1 characters. 715827882 octets give 2147483645, while one octet
      // more gives 2147483648 and passes the signed 32-bit maximum.
      if (Data.Length >= 715827883) throw EVarrowCryptoError(HexTooLargeText);
      TBytes Content = ReadContent(Stream, Data);
      std::string Text = HexText(Content, true);
      ClearByteArray(Content);
      return Text;
  }
}

std::u16string TVarrowCryptoASN1Reader::GetAsWideString(TStream* Stream, const TVarrowCryptoLexemData& Data) {
  const TType T = Data.DataType;
  if (T == TType::dtUniversalString || T == TType::dtBMPString) {
    std::u16string Text;
    for (uint32_t Cp : DecodeWideCodePoints(Stream, Data)) AppendUtf16(Text, Cp);
    return Text;
  }
  if (T == TType::dtUTF8String) {
    TBytes Content = ReadContent(Stream, Data);
    if (!IsValidUTF8(Content)) FailFormat();
    std::u16string Text = Utf8Decode(std::string_view(reinterpret_cast<const char*>(Content.data()), Content.size()));
    ClearByteArray(Content);
    return Text;
  }
  if (IsNarrowStringType(T)) {
    if (Data.Length >= (int64_t{1} << 31)) throw EVarrowCryptoError(TextTooLargeText);
    TBytes Content = ReadContent(Stream, Data);
    std::u16string Text = Utf8Decode(std::string_view(reinterpret_cast<const char*>(Content.data()), Content.size()));
    ClearByteArray(Content);
    return Text;
  }
  // The remaining types have no wide form of their own, so the narrow text is produced and
  // widened.
  const std::string Narrow = GetAsString(Stream, Data);
  return Utf8Decode(Narrow);
}

bool TVarrowCryptoASN1Reader::GetAsBoolean(TStream* Stream, const TVarrowCryptoLexemData& Data) {
  if (Data.DataType != TType::dtBoolean) Fail(TCode::seCannotConvert);
  if (Data.Length <= 0) return false;
  uint8_t First = 0;
  ReadLexemData(Stream, Data, 0, &First, 1);
  return First != 0;
}

TBytes TVarrowCryptoASN1Reader::GetAsBigInteger(TStream* Stream, const TVarrowCryptoLexemData& Data) {
  if (Data.DataType != TType::dtInteger) Fail(TCode::seCannotConvert);
  if (Data.Length <= 0) FailFormat();
  TBytes Content = ReadContent(Stream, Data);
  // Only non-negative integers in minimal form are returned: a set top bit means negative, and 00
  // 7F has a needless zero.
  if ((Content[0] & 0x80) != 0 || (Content.size() >= 2 && Content[0] == 0 && (Content[1] & 0x80) == 0)) {
    ClearByteArray(Content);
    FailFormat();
  }
  size_t Skip = 0;
  while (Content.size() - Skip >= 2 && Content[Skip] == 0) ++Skip;
  TBytes Out(Content.begin() + static_cast<std::ptrdiff_t>(Skip), Content.end());
  ClearByteArray(Content);
  return Out;
}

std::string TVarrowCryptoASN1Reader::GetAsOID(TStream* Stream, const TVarrowCryptoLexemData& Data) {
  if (Data.DataType != TType::dtObjectIdentifier) Fail(TCode::seCannotConvert);
  TBytes Content = ReadContent(Stream, Data);
  std::string Text;
  size_t Pos = 0;
  bool First = true;
  char Digits[24];
  auto Append = [&](uint64_t Arc) {
    if (!Text.empty()) Text += '.';
    const auto R = std::to_chars(Digits, Digits + sizeof Digits, Arc);
    // Leaves room for the largest arc, 20 digits, before the text length could pass the 32-bit
    // maximum.
    if (Text.size() > std::numeric_limits<int32_t>::max() - 32) throw EVarrowCryptoError(SizeRangeText);
    Text.append(Digits, R.ptr);
  };
  while (Pos < Content.size()) {
    // An arc starting with 0x80 is padded with zero bits, which breaks the minimal form.
    if (Content[Pos] == 0x80) FailFormat();
    uint64_t Value = 0;
    while (true) {
      if (Pos >= Content.size()) FailFormat();
      const uint8_t Octet = Content[Pos++];
      // Tested before the shift, since seven more bits would push a larger value out of 64 bits.
      if (Value > (std::numeric_limits<uint64_t>::max() >> 7)) FailFormat();
      // Each octet adds seven bits and a clear top bit ends the arc. For 86 48 this is 6 * 128 +
      // 72 = 840.
      Value = Value << 7 | (Octet & 0x7F);
      if ((Octet & 0x80) == 0) break;
    }
    // The first encoded number packs two arcs as 40 * first + second. 2A is 42 and gives 1.2; 55
    // is 85 and gives 2.5. Everything from 80 up belongs to first arc 2, whose second arc may
    // exceed 39.
    if (First) {
      First = false;
      if (Value < 40) {
        Append(0);
        Append(Value);
      } else if (Value < 80) {
        Append(1);
        Append(Value - 40);
      } else {
        Append(2);
        Append(Value - 80);
      }
    } else {
      Append(Value);
    }
  }
  ClearByteArray(Content);
  return Text;
}

TDateTime TVarrowCryptoASN1Reader::GetAsDateTime(TStream* Stream, const TVarrowCryptoLexemData& Data) {
  if (Data.Length == 0) return 0;
  const TType T = Data.DataType;
  // Only the full forms ending in Z are taken: YYMMDDHHMMSSZ has 13 characters and YYYYMMDDHHMMSSZ
  // has 15. Fractions, offsets and missing seconds therefore fail on length alone.
  if (!((T == TType::dtUTCTime && Data.Length == 13) || (T == TType::dtGeneralizedTime && Data.Length == 15)))
    Fail(TCode::seCannotConvert);
  TBytes Content = ReadContent(Stream, Data);
  if (Content.back() != 'Z') FailFormat();
  for (size_t I = 0; I + 1 < Content.size(); ++I)
    if (Content[I] < '0' || Content[I] > '9') FailFormat();
  auto Two = [&](size_t At) { return (Content[At] - '0') * 10 + (Content[At + 1] - '0'); };
  size_t At = 0;
  int Year = 0;
  if (T == TType::dtUTCTime) {
    const int YY = Two(0);
    // Two-digit years pivot at 50: 49 means 2049 and 50 means 1950.
    Year = YY >= 50 ? 1900 + YY : 2000 + YY;
    At = 2;
  } else {
    Year = Two(0) * 100 + Two(2);
    At = 4;
  }
  const int Month = Two(At), Day = Two(At + 2), Hour = Two(At + 4), Minute = Two(At + 6), Second = Two(At + 8);
  TDateTime Check = 0;
  // timegm would quietly roll an impossible date such as 30 February into March, so the fields are
  // validated first. Check itself is not used further.
  if (!TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, 0, Check)) FailFormat();
  // Read as UTC, returned in local time.
  struct tm Utc {};
  Utc.tm_year = Year - 1900;
  Utc.tm_mon = Month - 1;
  Utc.tm_mday = Day;
  Utc.tm_hour = Hour;
  Utc.tm_min = Minute;
  Utc.tm_sec = Second;
  const time_t Seconds = timegm(&Utc);
  struct tm Local {};
  // The result depends on the time zone of the process: the same input can yield another hour or
  // even another day elsewhere.
  if (localtime_r(&Seconds, &Local) == nullptr) FailFormat();
  return EncodeDateTime(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min,
                        Local.tm_sec, 0);
}

// ---- Content checks -----------------------------------------------------------------------

bool IsValidUTF8(std::span<const uint8_t> Bytes) {
  size_t I = 0;
  while (I < Bytes.size()) {
    const uint8_t B = Bytes[I];
    if (B < 0x80) {
      ++I;
      continue;
    }
    int Extra = 0;
    uint32_t Cp = 0, Min = 0;
    if ((B & 0xE0) == 0xC0) {
      Extra = 1, Cp = B & 0x1F, Min = 0x80;
    } else if ((B & 0xF0) == 0xE0) {
      Extra = 2, Cp = B & 0x0F, Min = 0x800;
    } else if ((B & 0xF8) == 0xF0) {
      Extra = 3, Cp = B & 0x07, Min = 0x10000;
    } else {
      return false;
    }
    // The lead octet and its Extra followers must all be present, so the remaining count has to be
    // at least Extra + 1.
    if (Bytes.size() - I <= static_cast<size_t>(Extra)) return false;
    for (int K = 1; K <= Extra; ++K) {
      const uint8_t C = Bytes[I + static_cast<size_t>(K)];
      if ((C & 0xC0) != 0x80) return false;
      Cp = Cp << 6 | (C & 0x3F);
    }
    // Min rejects overlong forms: C0 80 decodes to 0, which is below the 0x80 needed for two
    // octets. Surrogates and values above U+10FFFF are refused as well.
    if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return false;
    I += static_cast<size_t>(Extra) + 1;
  }
  return true;
}

bool IsValidBMPString(std::span<const uint8_t> Bytes) {
  if (Bytes.size() % 2 != 0) return false;
  // A high octet from D8 to DF marks a surrogate. BMP text has no pairs, so even a well-formed
  // pair is refused.
  for (size_t I = 0; I < Bytes.size(); I += 2)
    if (Bytes[I] >= 0xD8 && Bytes[I] <= 0xDF) return false;
  return true;
}

bool IsValidDERString(TVarrowCryptoASN1DataType DataType, std::span<const uint8_t> Bytes) {
  switch (DataType) {
    case TType::dtUTF8String: return IsValidUTF8(Bytes);
    case TType::dtNumericString:
      return std::all_of(Bytes.begin(), Bytes.end(), [](uint8_t C) { return (C >= '0' && C <= '9') || C == ' '; });
    case TType::dtPrintableString:
      return std::all_of(Bytes.begin(), Bytes.end(), [](uint8_t C) {
        return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
               std::string_view(" '()+,-./:=?").find(static_cast<char>(C)) != std::string_view::npos;
      });
    case TType::dtIA5String:
      return std::all_of(Bytes.begin(), Bytes.end(), [](uint8_t C) { return C < 0x80; });
    case TType::dtVisibleString:
      return std::all_of(Bytes.begin(), Bytes.end(), [](uint8_t C) { return C >= 0x20 && C <= 0x7E; });
    case TType::dtBMPString: return IsValidBMPString(Bytes);
    // Teletex, videotex, graphic and general strings end here and are accepted with any content.
    default: return true;
  }
}

void ClearMemoryStream(TMemoryStream& Stream) {
  if (Stream.Size() > 0) SecureWipe(Stream.Memory(), static_cast<size_t>(Stream.Size()));
  Stream.Clear();
}

// ---- Compiler -----------------------------------------------------------------------------

TVarrowCryptoASN1Compiler::~TVarrowCryptoASN1Compiler() {
  // The tree goes first because its root holds a raw pointer to the owned stream.
  Root.reset();
  ClearOwnedStream();
}

void TVarrowCryptoASN1Compiler::ClearOwnedStream() {
  if (OwnedStream) ClearMemoryStream(*OwnedStream);
  OwnedStream.reset();
}

bool TVarrowCryptoASN1Compiler::Parse(TVarrowCryptoASN1Description Description, std::span<const uint8_t> Data) {
  // The input is copied before the old tree and stream are dropped. Data may therefore point into
  // the previous result, and a failed copy leaves that result as it was.
  auto Copy = std::make_unique<TMemoryStream>();
  try {
    Copy->SetSize(static_cast<int64_t>(Data.size()));
    if (!Data.empty()) std::memcpy(Copy->Memory(), Data.data(), Data.size());
    Copy->SetPosition(0);
  } catch (...) {
    ClearMemoryStream(*Copy);
    throw;
  }
  Root.reset();
  ClearOwnedStream();
  OwnedStream = std::move(Copy);
  return ParseOwned(Description, OwnedStream.get());
}

bool TVarrowCryptoASN1Compiler::Parse(TVarrowCryptoASN1Description Description, TStream* Stream) {
  // The compiler's own stream is parsed again in place from its current position; copying it and
  // then clearing the original would be pointless. A null stream asks for an empty tree without
  // input.
  if (Stream == nullptr || Stream == OwnedStream.get()) return ParseOwned(Description, Stream);
  const int64_t Position = Stream->Position(), Size = Stream->Size();
  if (Position < 0 || Size < Position) throw EVarrowCryptoError("ASN.1 input stream position is out of bounds");
  auto Copy = std::make_unique<TMemoryStream>();
  try {
    // Only the part from the current position to the end is copied. The caller keeps ownership of
    // its stream, and the tree never refers to it.
    Copy->SetSize(Size - Position);
    if (Size > Position) Stream->ReadBuffer(Copy->Memory(), Size - Position);
    Copy->SetPosition(0);
  } catch (...) {
    ClearMemoryStream(*Copy);
    throw;
  }
  Root.reset();
  ClearOwnedStream();
  OwnedStream = std::move(Copy);
  return ParseOwned(Description, OwnedStream.get());
}

bool TVarrowCryptoASN1Compiler::ParseOwned(TVarrowCryptoASN1Description Description, TStream* Stream) {
  Root.reset();
  if (Stream == nullptr) ClearOwnedStream();
  {
    auto& Cache = CompiledDescriptions();
    const std::lock_guard<std::mutex> Guard(Cache.Lock);
    // Cloned while the lock is held; afterwards the copy is private to this compiler and needs no
    // locking.
    auto Copy = CompiledRoot(Description).Clone();
    Root.reset(static_cast<TVarrowCryptoRootLexemInfo*>(Copy.release()));
    // Clone set Parent to the cached root. It must be cleared, or GetStream would climb past this
    // root and return the cached root's stream.
    Root->Parent = nullptr;
  }
  if (Stream == nullptr) return true;
  // The root stands for the whole input with no header of its own: its content runs from the
  // stream's position to the end, and the described elements are its children.
  Root->Data.Offset = Stream->Position();
  Root->Data.Length = Stream->Size() - Root->Data.Offset;
  Root->Data.HeaderLength = 0;
  Root->Stream = Stream;
  int64_t Position = 0;
  // Trailing octets after a complete match count as failure. On false, Root keeps the partly
  // matched tree with nothing loaded into its elements.
  if (!ParseData(*Root, Position) || Position != Root->Data.Length) return false;
  Root->Flags.Exclude(TFlag::lfNull);
  // Runs only after the whole input has matched. The root's lfNull has to be cleared before this
  // call, because the walk stops at null elements.
  MaterializeParsedData(*Root, Stream);
  return true;
}

// Returns null only when there is no tree; an unknown name throws seElementNotFound.
TVarrowCryptoLexemInfo* TVarrowCryptoASN1Compiler::GetValueByName(std::string_view Name) {
  return Root ? Root->GetValueByName(Name) : nullptr;
}

// The reference stays valid after the lock is released, because a filled slot is never replaced.
const TVarrowCryptoRootLexemInfo& TVarrowCryptoASN1Compiler::CompiledDescription(TVarrowCryptoASN1Description Description) {
  auto& Cache = CompiledDescriptions();
  const std::lock_guard<std::mutex> Guard(Cache.Lock);
  return CompiledRoot(Description);
}

TVarrowCryptoASN1DataType TVarrowCryptoASN1Compiler::DataTypeNameToType(std::string_view Keyword) {
  for (size_t I = 0; I < Asn1ClassInfos.size(); ++I)
    if (Keyword == Asn1ClassInfos[I].Name) return static_cast<TType>(I);
  FailFormat();
}

TVarrowCryptoASN1DataType TVarrowCryptoASN1Compiler::IdentNoToClass(uint8_t IdentNo) {
  for (size_t I = 0; I < Asn1ClassInfos.size(); ++I)
    if (Asn1ClassInfos[I].IdentNo == IdentNo) return static_cast<TType>(I);
  FailFormat();
}

// Appends the elements found in Text from First up to Last to Parent, and calls itself for each
// braced body with Parent set to the new element. The parts of an element have a fixed order, so
// OPTIONAL after the tag number, for instance, is not recognised.
void TVarrowCryptoASN1Compiler::ParseDescription(std::string_view Text, size_t First, size_t Last,
                                                 TVarrowCryptoComplexLexemInfo& Parent) {
  Last = std::min(Last, Text.size());
  size_t Pos = First;
  auto SkipBlanks = [&]() {
    while (Pos < Last && Text[Pos] == ' ') ++Pos;
  };
  auto TakeWord = [&](std::string_view Word) {
    if (Text.substr(Pos, Word.size()) == Word && Pos + Word.size() <= Last) {
      Pos += Word.size();
      SkipBlanks();
      return true;
    }
    return false;
  };
  const TType ParentType = Parent.Data.DataType;
  const bool ClosableParent = ParentType == TType::dtChoice || ParentType == TType::dtBit ||
                              ParentType == TType::dtOctetString || ParentType == TType::dtSequence ||
                              ParentType == TType::dtSet;
  while (Pos < Last) {
    while (Pos < Last && (Text[Pos] == ' ' || Text[Pos] == ',')) ++Pos;
    if (Pos >= Last) break;
    if (ClosableParent && Text[Pos] == '}') break;
    std::string Name;
    if (Text[Pos] == '"') {
      const size_t Close = Text.find('"', Pos + 1);
      if (Close == std::string_view::npos || Close >= Last) FailFormat();
      Name = std::string(Text.substr(Pos + 1, Close - Pos - 1));
      Pos = Close + 1;
      SkipBlanks();
    }
    const bool Optional = TakeWord("OPTIONAL");
    int TagNumber = -1;
    if (Pos < Last && Text[Pos] == '[') {
      const size_t Close = Text.find(']', Pos + 1);
      if (Close == std::string_view::npos || Close >= Last) FailFormat();
      const std::string_view Number = Text.substr(Pos + 1, Close - Pos - 1);
      const auto R = std::from_chars(Number.data(), Number.data() + Number.size(), TagNumber);
      // The number must fill the brackets and be at most 30, because 31 in the low five bits would
      // announce a high tag number.
      if (R.ec != std::errc() || R.ptr != Number.data() + Number.size() || TagNumber < 0 || TagNumber > 30)
        FailFormat();
      Pos = Close + 1;
      SkipBlanks();
    }
    const bool Implicit = TakeWord("IMPLICIT");
    const size_t KeywordStart = Pos;
    while (Pos < Last && ((Text[Pos] >= '0' && Text[Pos] <= '9') || (Text[Pos] >= 'A' && Text[Pos] <= 'Z'))) ++Pos;
    const TType Type = DataTypeNameToType(Text.substr(KeywordStart, Pos - KeywordStart));
    SkipBlanks();
    bool IsArray = false;
    // A bracket after the keyword means a repeated element, while one before it held the tag
    // number.
    if (Pos < Last && Text[Pos] == '[') {
      if (Pos + 1 >= Last || Text[Pos + 1] != ']') FailFormat();
      IsArray = true;
      Pos += 2;
      SkipBlanks();
    }
    // IMPLICIT needs a tag to put in place of the type's identifier, and ANY, ARRAY and CHOICE
    // have no identifier of their own to replace.
    if (Implicit && (TagNumber < 0 || Type == TType::dtAny || Type == TType::dtImplicitArray || Type == TType::dtChoice))
      FailFormat();
    uint8_t Tag = Asn1ClassInfos[static_cast<size_t>(Type)].IdentNo;
    // Explicit tags wrap an element and are therefore constructed, as are implicitly tagged SEQ
    // and SET: [0] INT gives 0xA0, while [1] IMPLICIT BIT stays primitive and gives 0x81.
    if (TagNumber >= 0)
      Tag = static_cast<uint8_t>((!Implicit || Type == TType::dtSequence || Type == TType::dtSet ? 0xA0 : 0x80) + TagNumber);
    else if (Type == TType::dtAny)
      Tag = 0xFF;

    TVarrowCryptoLexemInfo* Element = Parent.AddElem(Type, IsArray);
    Element->Tag = Tag;
    Element->Name = std::move(Name);
    if (Implicit) Element->Flags.Include(TFlag::lfImplicit);
    if (Optional) Element->Flags.Include(TFlag::lfOptional);

    switch (Type) {
      case TType::dtNull:
        Element->Flags.Exclude(TFlag::lfNull);
        break;
      case TType::dtObjectIdentifier:
        // Parentheses fix the expected identifier in dotted form. Its value is known without any
        // input, so the element and its ancestors stop being null already in the compiled tree.
        if (Pos < Last && Text[Pos] == '(') {
          const size_t Close = Text.find(')', Pos + 1);
          if (Close == std::string_view::npos || Close >= Last) FailFormat();
          static_cast<TVarrowCryptoOidLexemInfo*>(Element)->FixedOid = std::string(Text.substr(Pos + 1, Close - Pos - 1));
          Element->Flags.Exclude(TFlag::lfNull);
          Element->SetParentNotNulls();
          Pos = Close + 1;
        }
        break;
      case TType::dtImplicitArray:
      case TType::dtChoice:
      case TType::dtBit:
      case TType::dtOctetString:
      case TType::dtSequence:
      case TType::dtSet: {
        if (Pos < Last && Text[Pos] == '{') {
          // Finds the brace that closes this one by counting nesting, so inner bodies are stepped
          // over and left to the recursive call.
          int Depth = 0;
          size_t Close = Pos;
          for (; Close < Last; ++Close) {
            if (Text[Close] == '{') ++Depth;
            if (Text[Close] == '}' && --Depth == 0) break;
          }
          if (Close >= Last) FailFormat();
          ParseDescription(Text, Pos + 1, Close, *static_cast<TVarrowCryptoComplexLexemInfo*>(Element));
          // Continues after the closing brace, which the recursive call never sees because its
          // range ends just before it.
          Pos = Close + 1;
        } else if (Type == TType::dtChoice || Type == TType::dtSequence || Type == TType::dtSet) {
          FailFormat();
        }
        break;
      }
      case TType::dtSimpleChoice:
        FailFormat();
      default:
        break;
    }

    // A choice among plain, untagged types becomes one element accepting any of them.
    if (Type == TType::dtChoice && !IsArray) {
      auto& Choice = static_cast<TVarrowCryptoComplexLexemInfo&>(*Element);
      TVarrowCryptoASN1DataTypes Allowed;
      // An alternative that can hold nested elements, an OID or an ANY keeps the choice complex.
      // CHOICE {UTCTIME, GENTIME} is simple; one that lists a SEQ is not.
      bool Simple = !Choice.Values.empty();
      for (auto& Alternative : Choice.Values) {
        const TType A = Alternative->Data.DataType;
        const bool Plain = A == TType::dtBoolean || A == TType::dtInteger || A == TType::dtNull ||
                           A == TType::dtEnumerated || IsStringType(A) || A == TType::dtUTCTime ||
                           A == TType::dtGeneralizedTime;
        if (!Plain || Alternative->Flags.Contains(TFlag::lfImplicit)) Simple = false;
        Allowed.Include(A);
      }
      if (Simple) {
        auto Replacement = std::make_unique<TVarrowCryptoLexemInfo>();
        // Name, tag and flags carry over, so an optional or tagged choice keeps behaving as such.
        // The names of the alternatives are lost, and a simple choice is read through its own
        // name.
        Choice.AssignTo(*Replacement);
        Replacement->Data.DataType = TType::dtSimpleChoice;
        Replacement->DeclaredType = TType::dtSimpleChoice;
        Replacement->AllowedTypes = Allowed;
        Replacement->Parent = &Parent;
        // This destroys the original choice, so neither Choice nor Element may be used afterwards.
        // It is still the last entry of Parent, because its alternatives were added to the choice
        // itself.
        Parent.Values.back() = std::move(Replacement);
      }
    }
  }
}

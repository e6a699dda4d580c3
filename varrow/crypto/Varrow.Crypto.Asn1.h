// The ASN.1 reader of the cryptography: DER structures (certificates, keys, signatures) are
// matched against short built-in description texts, compiled once per process into trees
// of named elements; values are then read by element name. Only DER is accepted (definite,
// minimal lengths; minimal integers; checked strings and times) and nothing is ever written.
//
// A compiled description is cached process-wide and never changed: every parse works on a
// clone of it. A compiler owns its element tree and a private, wiped copy of its input.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Set.h"
#include "base/Base.Streams.h"
#include "varrow/crypto/Varrow.Crypto.Types.h"

enum class TVarrowCryptoASN1DataType : uint8_t {
  dtAny,
  dtImplicitArray,
  dtChoice,
  dtSimpleChoice,
  dtBoolean,
  dtInteger,
  dtBit,
  dtOctetString,
  dtNull,
  dtObjectIdentifier,
  dtEnumerated,
  dtUTF8String,
  dtNumericString,
  dtPrintableString,
  dtTeletexString,
  dtVideotexString,
  dtIA5String,
  dtGraphicString,
  dtVisibleString,
  dtGeneralString,
  dtUniversalString,
  dtBMPString,
  dtUTCTime,
  dtGeneralizedTime,
  dtSequence,
  dtSet,
};
using TVarrowCryptoASN1DataTypes = TSet<TVarrowCryptoASN1DataType>;

// The keyword of each type in the description language and its universal identifier octet
// (0x3F for the types that match no single octet).
struct TASN1ClassInfo {
  const char* Name;
  uint8_t IdentNo;
};
extern const std::array<TASN1ClassInfo, 26> Asn1ClassInfos;

enum class TVarrowCryptoASN1Description : uint8_t {
  asn1_CERTIFICATE_DESC,
  asn1_EC_SIGN_DESC,
  asn1_RSA_PUBLIC_KEY_PKCS1_DESC,
  asn1_RSA_PRIVATE_KEY_PKCS1_DESC,
  asn1_RSASSA_PSS_PARAMS_DESC,
  asn1_ENUMERATED_DESC,
  asn1_UNIVERSAL_STRING_DESC,
  asn1_UTC_TIME_DESC,
  asn1_STRING_DESC,
  asn1_COMPLEX_CHOICE_DESC,
  asn1_PREDEFINED_ARRAY_DESC,
  asn1_WRAPPED_CHOICE_DESC,
  // Certificate extension values read by the chain checks.
  asn1_BASIC_CONSTRAINTS_DESC,
  asn1_KEY_USAGE_DESC,
  asn1_GENERAL_NAMES_DESC,
};
inline constexpr int VarrowCryptoASN1DescriptionCount = 15;
extern const std::array<std::string_view, VarrowCryptoASN1DescriptionCount> Asn1DescriptionTexts;

enum class TVarrowCryptoLexemFlag : uint8_t {
  lfWholeElement = 0,  // the value is the whole element, header included
  lfNull = 1,          // absent, or without a value
  lfImplicit = 2,
  lfOptional = 3,
  lfLoaded = 5,  // the content is copied into Bytes
  lfModified = 6,
};
using TVarrowCryptoLexemFlags = TSet<TVarrowCryptoLexemFlag>;

// Where an element's value lies in the input, and its content once loaded.
struct TVarrowCryptoLexemData {
  TBytes Bytes;
  int64_t Offset = 0;  // first identifier octet in the stream
  int64_t Length = 0;  // content length
  int32_t HeaderLength = 0;  // identifier and length octets (outer and inner for explicit tags)
  TVarrowCryptoASN1DataType DataType = TVarrowCryptoASN1DataType::dtAny;
};

// The element classes, for Clone.
enum class TVarrowCryptoLexemClass : uint8_t { lcSame, lcPlain, lcOid, lcComplex, lcArray, lcRoot };

class TVarrowCryptoLexemInfo {
 public:
  TVarrowCryptoLexemInfo() = default;
  virtual ~TVarrowCryptoLexemInfo();
  TVarrowCryptoLexemInfo(const TVarrowCryptoLexemInfo&) = delete;
  TVarrowCryptoLexemInfo& operator=(const TVarrowCryptoLexemInfo&) = delete;

  virtual TVarrowCryptoLexemClass Class() const { return TVarrowCryptoLexemClass::lcPlain; }
  // Items of an array; seInvalidInputArgs elsewhere.
  virtual TVarrowCryptoLexemInfo* GetValue(int32_t Index);
  virtual int32_t GetValueCount() const { return 0; }
  // seCannotConvert except on arrays of ARRAY, SEQ and SET.
  virtual void SetValueCount(int32_t Count);
  // Copies the value and the description fields (not Parent, not children).
  virtual void AssignTo(TVarrowCryptoLexemInfo& Target) const;
  // A copy of the given class (lcSame: this element's), whose Parent is this element;
  // complex elements copy their children too.
  virtual std::unique_ptr<TVarrowCryptoLexemInfo> Clone(
      TVarrowCryptoLexemClass ElementClass = TVarrowCryptoLexemClass::lcSame);
  // seElementNotFound "ASN.1 element '%s' was not found" when no element has the name.
  virtual TVarrowCryptoLexemInfo* LexemByName(std::string_view Name);
  // The selected alternative of a choice, otherwise this element.
  virtual TVarrowCryptoLexemInfo* GetChoiceLexem() { return this; }
  virtual void SetChoiceLexem(std::string_view Name);

  // LexemByName, then the selected alternative of a choice.
  TVarrowCryptoLexemInfo* GetValueByName(std::string_view Name);
  bool GetIsNull() const { return Flags.Contains(TVarrowCryptoLexemFlag::lfNull); }
  // The input stream of the root above; seInvalidInputArgs when the top is no root.
  TStream* GetStream() const;
  void SetParentNotNulls();
  void MarkModified();

  TBytes GetAsBytes() const;
  std::string GetAsString() const;
  std::u16string GetAsWideString() const;
  bool GetAsBoolean() const;
  TBytes GetAsBigInteger() const;
  std::string GetAsOID() const;
  TDateTime GetAsDateTime() const;

  TVarrowCryptoLexemData Data;
  TVarrowCryptoASN1DataType DeclaredType = TVarrowCryptoASN1DataType::dtAny;
  TVarrowCryptoLexemInfo* Parent = nullptr;  // not owned
  std::string Name;
  TVarrowCryptoLexemFlags Flags{TVarrowCryptoLexemFlag::lfNull};
  TVarrowCryptoASN1DataTypes AllowedTypes;
  uint8_t Tag = 0;
};

using TVarrowCryptoLexemInfos = TVarrowCryptoObjectList<TVarrowCryptoLexemInfo>;

class TVarrowCryptoOidLexemInfo : public TVarrowCryptoLexemInfo {
 public:
  TVarrowCryptoLexemClass Class() const override { return TVarrowCryptoLexemClass::lcOid; }
  void AssignTo(TVarrowCryptoLexemInfo& Target) const override;
  // The object identifier the description fixes; empty when any is accepted.
  std::string FixedOid;
};

class TVarrowCryptoComplexLexemInfo : public TVarrowCryptoLexemInfo {
 public:
  TVarrowCryptoLexemClass Class() const override { return TVarrowCryptoLexemClass::lcComplex; }
  void AssignTo(TVarrowCryptoLexemInfo& Target) const override;
  std::unique_ptr<TVarrowCryptoLexemInfo> Clone(
      TVarrowCryptoLexemClass ElementClass = TVarrowCryptoLexemClass::lcSame) override;
  TVarrowCryptoLexemInfo* LexemByName(std::string_view Name) override;
  TVarrowCryptoLexemInfo* GetChoiceLexem() override;
  void SetChoiceLexem(std::string_view Name) override;
  // Appends a new child of the type (an array element when IsArray) and returns it.
  TVarrowCryptoLexemInfo* AddElem(TVarrowCryptoASN1DataType DataType, bool IsArray);
  // The search behind LexemByName; null when nothing has the name.
  TVarrowCryptoLexemInfo* FindByName(std::string_view Name);

  TVarrowCryptoLexemInfos Values;  // children in description order (an array's item template)
  int32_t ChoiceIndex = -1;        // the selected alternative of a choice
};

class TVarrowCryptoArrayLexemInfo : public TVarrowCryptoComplexLexemInfo {
 public:
  TVarrowCryptoLexemClass Class() const override { return TVarrowCryptoLexemClass::lcArray; }
  TVarrowCryptoLexemInfo* GetValue(int32_t Index) override;
  int32_t GetValueCount() const override { return static_cast<int32_t>(Items.size()); }
  void SetValueCount(int32_t Count) override;

  TVarrowCryptoLexemInfos Items;  // the items found in the input, each a copy of the template
};

class TVarrowCryptoRootLexemInfo : public TVarrowCryptoArrayLexemInfo {
 public:
  TVarrowCryptoLexemClass Class() const override { return TVarrowCryptoLexemClass::lcRoot; }
  TStream* Stream = nullptr;  // the parsed input, not owned
};

// Value readings of an element's content (from Data.Bytes once loaded, else from Stream).
class TVarrowCryptoASN1Reader {
 public:
  static TBytes GetAsBytes(TStream* Stream, const TVarrowCryptoLexemData& Data);
  static std::string GetAsString(TStream* Stream, const TVarrowCryptoLexemData& Data);
  static std::u16string GetAsWideString(TStream* Stream, const TVarrowCryptoLexemData& Data);
  static bool GetAsBoolean(TStream* Stream, const TVarrowCryptoLexemData& Data);
  // The unsigned big-endian magnitude of a non-negative, minimally encoded INTEGER.
  static TBytes GetAsBigInteger(TStream* Stream, const TVarrowCryptoLexemData& Data);
  // Dotted decimal.
  static std::string GetAsOID(TStream* Stream, const TVarrowCryptoLexemData& Data);
  // UTCTime or GeneralizedTime ("Z" form only), returned in local time.
  static TDateTime GetAsDateTime(TStream* Stream, const TVarrowCryptoLexemData& Data);
};

class TVarrowCryptoASN1Compiler {
 public:
  TVarrowCryptoASN1Compiler() = default;
  ~TVarrowCryptoASN1Compiler();
  TVarrowCryptoASN1Compiler(const TVarrowCryptoASN1Compiler&) = delete;
  TVarrowCryptoASN1Compiler& operator=(const TVarrowCryptoASN1Compiler&) = delete;

  // Matches a private copy of Data against the description. False for a structural
  // mismatch; encoding errors raise EVarrowCryptoError.
  bool Parse(TVarrowCryptoASN1Description Description, std::span<const uint8_t> Data);
  // The same for the bytes from Stream's position to its end; with no stream, the compiled
  // tree with every element null.
  bool Parse(TVarrowCryptoASN1Description Description, TStream* Stream);
  // Null without a parsed tree; seElementNotFound for an unknown name.
  TVarrowCryptoLexemInfo* GetValueByName(std::string_view Name);
  void ClearOwnedStream();

  // Compiles Text[First, Last) (0-based, half-open) into Parent's children.
  static void ParseDescription(std::string_view Text, size_t First, size_t Last,
                               TVarrowCryptoComplexLexemInfo& Parent);
  static TVarrowCryptoASN1DataType DataTypeNameToType(std::string_view Keyword);
  static TVarrowCryptoASN1DataType IdentNoToClass(uint8_t IdentNo);
  // The compiled, shared root of a description (compiled on first use).
  static const TVarrowCryptoRootLexemInfo& CompiledDescription(TVarrowCryptoASN1Description Description);

  std::unique_ptr<TVarrowCryptoRootLexemInfo> Root;
  std::unique_ptr<TMemoryStream> OwnedStream;

 private:
  bool ParseOwned(TVarrowCryptoASN1Description Description, TStream* Stream);
};

// Content checks of the string types.
bool IsValidUTF8(std::span<const uint8_t> Bytes);
bool IsValidBMPString(std::span<const uint8_t> Bytes);
bool IsValidDERString(TVarrowCryptoASN1DataType DataType, std::span<const uint8_t> Bytes);
// Overwrites a memory stream's contents with zeros.
void ClearMemoryStream(TMemoryStream& Stream);

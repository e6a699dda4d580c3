// TBriselTokenizer: turns one HTML document, held whole in memory as UTF-8, into the token stream
// of the HTML standard's tokenization stage, one token per NextToken call. Parse errors are not
// reported: wherever the standard names one, its recovery is taken silently. The tree builder
// switches the raw-text states (SetState) and says when CDATA sections are allowed
// (SetForeignContext). Any byte sequence gives a token stream; nothing here fails or stops.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The tokenizer states, in the standard's order (less the character reference states, the comment
// less-than sign states and the CDATA bracket states, which are done by lookahead).
enum class TBriselLexState : uint8_t {
  lsData, lsRcdata, lsRawtext, lsScriptData, lsPlaintext, lsTagOpen, lsEndTagOpen, lsTagName,
  lsRcdataLessThanSign, lsRcdataEndTagOpen, lsRcdataEndTagName, lsRawtextLessThanSign,
  lsRawtextEndTagOpen, lsRawtextEndTagName, lsScriptDataLessThanSign, lsScriptDataEndTagOpen,
  lsScriptDataEndTagName, lsScriptDataEscapeStart, lsScriptDataEscapeStartDash, lsScriptDataEscaped,
  lsScriptDataEscapedDash, lsScriptDataEscapedDashDash, lsScriptDataEscapedLessThanSign,
  lsScriptDataEscapedEndTagOpen, lsScriptDataEscapedEndTagName, lsScriptDataDoubleEscapeStart,
  lsScriptDataDoubleEscaped, lsScriptDataDoubleEscapedDash, lsScriptDataDoubleEscapedDashDash,
  lsScriptDataDoubleEscapedLessThanSign, lsScriptDataDoubleEscapeEnd, lsBeforeAttributeName,
  lsAttributeName, lsAfterAttributeName, lsBeforeAttributeValue, lsAttributeValueDoubleQuoted,
  lsAttributeValueSingleQuoted, lsAttributeValueUnquoted, lsAfterAttributeValueQuoted,
  lsSelfClosingStartTag, lsBogusComment, lsMarkupDeclarationOpen, lsCommentStart, lsCommentStartDash,
  lsComment, lsCommentEndDash, lsCommentEnd, lsCommentEndBang, lsDoctype, lsBeforeDoctypeName,
  lsDoctypeName, lsAfterDoctypeName, lsAfterDoctypePublicKeyword, lsBeforeDoctypePublicIdentifier,
  lsDoctypePublicIdentifierDoubleQuoted, lsDoctypePublicIdentifierSingleQuoted,
  lsAfterDoctypePublicIdentifier, lsBetweenDoctypePublicAndSystemIdentifiers,
  lsAfterDoctypeSystemKeyword, lsBeforeDoctypeSystemIdentifier, lsDoctypeSystemIdentifierDoubleQuoted,
  lsDoctypeSystemIdentifierSingleQuoted, lsAfterDoctypeSystemIdentifier, lsBogusDoctype,
  lsCdataSection,
};

enum class TBriselTokenKind : uint8_t { tkDoctype = 0, tkStartTag = 1, tkEndTag = 2, tkComment = 3, tkCharacter = 4, tkEof = 5 };

// Also the attribute record of element nodes. Name is ASCII-lowercased; Value has its character
// references decoded.
struct TBriselHtmlAttribute {
  std::string Name;
  std::string Value;
};

// One token. A character token normally holds one character: CodePoint and its UTF-8 in Data.
// It holds more for a reference that expands to two code points, for "</" + the consumed name
// when a raw-text end tag turns out not to be one, for "<!" in script data and for "</" at the
// end of input. U+0000 from the data state or a CDATA section has CodePoint 0 and empty Data.
// PublicId and SystemId are empty both when missing and when given as empty quotes.
struct TBriselToken {
  TBriselTokenKind Kind = TBriselTokenKind::tkDoctype;
  std::string Name;  // tag or DOCTYPE name, ASCII-lowercased
  std::string PublicId;
  std::string SystemId;
  bool ForceQuirks = false;
  bool SelfClosing = false;
  std::vector<TBriselHtmlAttribute> Attributes;  // tags only: source order, first of a name wins
  std::string Data;                               // comment text, or the character token's text
  int32_t CodePoint = 0;
};

class TBriselTokenizer {
 public:
  explicit TBriselTokenizer(std::string Input);

  // Called by the tree builder right after inserting an element whose content is raw text, so
  // that the last start tag is that element's name.
  void SetState(TBriselLexState State) { FState = State; }
  // True exactly while the adjusted current node is an SVG or MathML element.
  void SetForeignContext(bool Value) { FForeignContext = Value; }
  // The start tag an end tag must match to close raw text, for a parse that starts inside an
  // element (a fragment whose context element holds raw text).
  void SetLastStartTag(std::string Name) { FLastStartTag = std::move(Name); }
  // Fills Token with exactly one token; always true. After the end every call gives tkEof.
  bool NextToken(TBriselToken& Token);

 private:
  static constexpr size_t kAttrSetThreshold = 16;  // linear duplicate test up to this many

  void Advance();
  int32_t Peek() const;
  bool MatchAhead(std::string_view S, bool IgnoreCase) const;
  void ConsumeAhead(int32_t Count) { FPos += Count; }
  void StartNewTag(bool IsStart);
  void StartAttr();
  void FinishAttrName();
  void FinishAttr();
  bool IsAppropriateEndTag() const;
  void ConsumeCharRef(bool InAttribute, int32_t& First, int32_t& Second);
  void NewDoctype();
  void EmitChar(int32_t CodePoint, TBriselToken& Token);
  void EmitTag(TBriselToken& Token);
  void EmitComment(TBriselToken& Token);
  void EmitDoctype(TBriselToken& Token);
  void EmitEof(TBriselToken& Token);
  void LeaveStateAtEof();
  // Shared rules of the raw-text "</" states; Text is the state the text returns to.
  bool EndTagOpenRule(TBriselLexState NameState, TBriselLexState Text, TBriselToken& Token);
  bool EndTagNameRule(TBriselLexState Text, TBriselToken& Token);
  bool Step(TBriselToken& Token);  // runs one rule; true when it emitted a token

  std::string FInput;
  int32_t FPos = 0;  // 0-based byte offset of the next unread byte
  TBriselLexState FState = TBriselLexState::lsData;
  bool FReconsume = false;
  int32_t FCurrent = 0;  // -1 at the end of input
  std::string FTagName;
  bool FIsStartTag = false;
  bool FSelfClosing = false;
  std::vector<TBriselHtmlAttribute> FAttrs;
  std::unordered_set<std::string> FAttrSet;  // names in FAttrs, built past kAttrSetThreshold
  std::string FAttrName;
  std::string FAttrValue;
  std::string FComment;
  std::string FDoctypeName;
  std::string FPublicId;
  std::string FSystemId;
  bool FForceQuirks = false;
  std::string FTempBuffer;
  std::string FLastStartTag;
  bool FForeignContext = false;
};

#include "brisel/source/htmlview/Brisel.HtmlParser.h"

#include <cstdint>
#include <limits>

#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/htmlview/Brisel.HtmlEntities.h"

namespace {

using enum TBriselLexState;

constexpr int32_t kEof = -1;
constexpr int32_t kReplacement = 0xFFFD;
// Offsets are 32-bit; a longer text is read up to this length (no document comes near it).
constexpr size_t kMaxInput = size_t(std::numeric_limits<int32_t>::max()) - 16;
// A reference name is never scanned past this many characters (the longest name, with ";", is 32).
constexpr size_t kMaxRefScan = 32;

bool IsWhitespace(int32_t C) { return C == '\t' || C == '\n' || C == '\f' || C == ' '; }
bool IsUpper(int32_t C) { return C >= 'A' && C <= 'Z'; }
bool IsLower(int32_t C) { return C >= 'a' && C <= 'z'; }
bool IsAlpha(int32_t C) { return IsUpper(C) || IsLower(C); }
bool IsDigit(int32_t C) { return C >= '0' && C <= '9'; }
bool IsAlnum(int32_t C) { return IsAlpha(C) || IsDigit(C); }
int32_t ToLower(int32_t C) { return IsUpper(C) ? C + 32 : C; }
char LowerByte(char C) { return C >= 'A' && C <= 'Z' ? char(C + 32) : C; }
int HexValue(int32_t C) {
  if (IsDigit(C)) return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

void Append(std::string& S, int32_t C) { AppendUtf8Char(S, uint32_t(C)); }

void LowerInPlace(std::string& S) {
  for (char& C : S) C = LowerByte(C);
}

}  // namespace

TBriselTokenizer::TBriselTokenizer(std::string Input) : FInput(std::move(Input)) {
  if (FInput.size() > kMaxInput) FInput.resize(kMaxInput);
}

void TBriselTokenizer::Advance() {
  if (size_t(FPos) >= FInput.size()) {
    FCurrent = kEof;
    return;
  }
  if (FInput[FPos] == '\r') {
    ++FPos;
    if (size_t(FPos) < FInput.size() && FInput[FPos] == '\n') ++FPos;
    FCurrent = '\n';
    return;
  }
  FCurrent = int32_t(ReadUtf8Char(FInput, FPos));
}

int32_t TBriselTokenizer::Peek() const {
  if (size_t(FPos) >= FInput.size()) return kEof;
  if (FInput[FPos] == '\r') return '\n';
  int32_t P = FPos;
  return int32_t(ReadUtf8Char(FInput, P));
}

bool TBriselTokenizer::MatchAhead(std::string_view S, bool IgnoreCase) const {
  if (FInput.size() - size_t(FPos) < S.size()) return false;
  for (size_t I = 0; I < S.size(); ++I) {
    const char A = FInput[FPos + I];
    if (IgnoreCase ? LowerByte(A) != LowerByte(S[I]) : A != S[I]) return false;
  }
  return true;
}

void TBriselTokenizer::StartNewTag(bool IsStart) {
  FTagName.clear();
  FAttrName.clear();
  FAttrValue.clear();
  FIsStartTag = IsStart;
  FSelfClosing = false;
  FAttrs.clear();
  FAttrSet.clear();
}

void TBriselTokenizer::StartAttr() {
  FAttrName.clear();
  FAttrValue.clear();
}

void TBriselTokenizer::FinishAttrName() { LowerInPlace(FAttrName); }

void TBriselTokenizer::FinishAttr() {
  LowerInPlace(FAttrName);
  if (FAttrName.empty()) return;
  bool Duplicate = false;
  if (FAttrs.size() <= kAttrSetThreshold) {
    for (const TBriselHtmlAttribute& A : FAttrs)
      if (A.Name == FAttrName) {
        Duplicate = true;
        break;
      }
  } else {
    // Past the threshold a set keeps the test linear over the whole tag.
    if (FAttrSet.empty())
      for (const TBriselHtmlAttribute& A : FAttrs) FAttrSet.insert(A.Name);
    Duplicate = !FAttrSet.insert(FAttrName).second;
  }
  if (!Duplicate) FAttrs.push_back({std::move(FAttrName), std::move(FAttrValue)});
  FAttrName.clear();
  FAttrValue.clear();
}

bool TBriselTokenizer::IsAppropriateEndTag() const { return !FLastStartTag.empty() && FLastStartTag == FTagName; }

void TBriselTokenizer::ConsumeCharRef(bool InAttribute, int32_t& First, int32_t& Second) {
  First = -1;
  Second = -1;
  const int32_t Next = Peek();
  if (Next == '#') {
    const int32_t Start = FPos;
    ++FPos;
    bool Hex = false;
    if (Peek() == 'x' || Peek() == 'X') {
      Hex = true;
      ++FPos;
    }
    auto DigitOf = [&](int32_t C) { return Hex ? HexValue(C) : (IsDigit(C) ? C - '0' : -1); };
    if (DigitOf(Peek()) < 0) {
      FPos = Start;
      return;
    }
    uint32_t Value = 0;
    for (int D; (D = DigitOf(Peek())) >= 0; ++FPos) {
      Value = Value * (Hex ? 16 : 10) + uint32_t(D);
      if (Value > 0x10FFFF) Value = 0x110000;  // saturate: any number of digits, no overflow
    }
    if (Peek() == ';') ++FPos;
    First = int32_t(BriselDecodeNumericRef(Value));
    return;
  }
  if (!IsAlnum(Next)) return;
  // Named: the longest legacy name, or a name closed by ";", wins.
  const int32_t Start = FPos;
  std::string Buffer;
  int32_t BestLen = 0;
  bool BestHasSemicolon = false;
  TBriselEntityData Data;
  for (;;) {
    if (size_t(FPos) >= FInput.size() || Buffer.size() > kMaxRefScan) break;
    const char C = FInput[FPos];
    if (!IsAlnum(C) && C != ';') break;
    ++FPos;
    if (C == ';') {
      if (BriselLookupEntity(Buffer, Data)) {
        BestLen = FPos - Start;
        BestHasSemicolon = true;
        First = int32_t(Data.First);
        Second = Data.Second ? int32_t(Data.Second) : -1;
      }
      break;
    }
    Buffer += C;
    if (BriselIsLegacyEntity(Buffer) && BriselLookupEntity(Buffer, Data)) {
      BestLen = FPos - Start;
      First = int32_t(Data.First);
      Second = Data.Second ? int32_t(Data.Second) : -1;
    }
  }
  if (BestLen == 0) {
    FPos = Start;
    return;
  }
  FPos = Start + BestLen;
  if (InAttribute && !BestHasSemicolon) {
    const int32_t After = Peek();
    if (After == '=' || IsAlnum(After)) {
      FPos = Start;
      First = -1;
      Second = -1;
    }
  }
}

void TBriselTokenizer::NewDoctype() {
  FDoctypeName.clear();
  FPublicId.clear();
  FSystemId.clear();
  FForceQuirks = false;
}

void TBriselTokenizer::EmitChar(int32_t CodePoint, TBriselToken& Token) {
  Token = TBriselToken();
  Token.Kind = TBriselTokenKind::tkCharacter;
  Token.CodePoint = CodePoint;
  if (CodePoint != 0) Append(Token.Data, CodePoint);
}

void TBriselTokenizer::EmitTag(TBriselToken& Token) {
  Token = TBriselToken();
  if (FIsStartTag) {
    Token.Kind = TBriselTokenKind::tkStartTag;
    FLastStartTag = FTagName;
  } else {
    Token.Kind = TBriselTokenKind::tkEndTag;
  }
  Token.Name = FTagName;
  Token.SelfClosing = FSelfClosing;
  Token.Attributes = std::move(FAttrs);
  FAttrs.clear();
  FAttrSet.clear();
}

void TBriselTokenizer::EmitComment(TBriselToken& Token) {
  Token = TBriselToken();
  Token.Kind = TBriselTokenKind::tkComment;
  Token.Data = std::move(FComment);
  FComment.clear();
  LeaveStateAtEof();
}

void TBriselTokenizer::EmitDoctype(TBriselToken& Token) {
  Token = TBriselToken();
  Token.Kind = TBriselTokenKind::tkDoctype;
  Token.Name = FDoctypeName;
  Token.PublicId = FPublicId;
  Token.SystemId = FSystemId;
  Token.ForceQuirks = FForceQuirks;
  LeaveStateAtEof();
}

void TBriselTokenizer::EmitEof(TBriselToken& Token) {
  Token = TBriselToken();
  Token.Kind = TBriselTokenKind::tkEof;
}

void TBriselTokenizer::LeaveStateAtEof() {
  if (FCurrent == kEof) {
    FState = lsData;
    FReconsume = true;
  }
}

bool TBriselTokenizer::NextToken(TBriselToken& Token) {
  Token = TBriselToken();
  for (;;) {
    if (FReconsume)
      FReconsume = false;
    else
      Advance();
    if (Step(Token)) return true;
  }
}

bool TBriselTokenizer::EndTagOpenRule(TBriselLexState NameState, TBriselLexState Text, TBriselToken& Token) {
  if (IsAlpha(FCurrent)) {
    StartNewTag(false);
    FState = NameState;
    FReconsume = true;
    return false;
  }
  EmitChar('<', Token);
  Token.Data = "</";
  FState = Text;
  FReconsume = true;
  return true;
}

bool TBriselTokenizer::EndTagNameRule(TBriselLexState Text, TBriselToken& Token) {
  const int32_t C = FCurrent;
  if (IsWhitespace(C) && IsAppropriateEndTag()) {
    FState = lsBeforeAttributeName;
    return false;
  }
  if (C == '/' && IsAppropriateEndTag()) {
    FState = lsSelfClosingStartTag;
    return false;
  }
  if (C == '>' && IsAppropriateEndTag()) {
    FState = lsData;
    EmitTag(Token);
    return true;
  }
  if (IsAlpha(C)) {
    FTagName += char(ToLower(C));
    FTempBuffer += char(C);
    return false;
  }
  EmitChar('<', Token);
  Token.Data = "</" + FTempBuffer;
  FState = Text;
  FReconsume = true;
  return true;
}

// One rule of the current state for FCurrent. Each case follows the standard's state of the same
// name; "reconsume" sets FReconsume so the next step sees the same character in the new state.
bool TBriselTokenizer::Step(TBriselToken& Token) {
  const int32_t C = FCurrent;
  auto Reconsume = [&](TBriselLexState S) {
    FState = S;
    FReconsume = true;
    return false;
  };
  auto Go = [&](TBriselLexState S) {
    FState = S;
    return false;
  };
  auto Char = [&](int32_t Cp) {
    EmitChar(Cp, Token);
    return true;
  };
  auto GoChar = [&](TBriselLexState S, int32_t Cp) {
    FState = S;
    EmitChar(Cp, Token);
    return true;
  };
  auto Eof = [&] {
    EmitEof(Token);
    return true;
  };
  auto Tag = [&] {
    FState = lsData;
    EmitTag(Token);
    return true;
  };
  auto Comment = [&] {
    if (C != kEof) FState = lsData;
    EmitComment(Token);
    return true;
  };
  auto Doctype = [&] {
    if (C != kEof) FState = lsData;
    EmitDoctype(Token);
    return true;
  };
  auto QuirkyDoctype = [&] {
    FForceQuirks = true;
    return Doctype();
  };
  auto CharRef = [&] {
    int32_t First, Second;
    ConsumeCharRef(false, First, Second);
    if (First < 0) return Char('&');
    EmitChar(First, Token);
    if (Second >= 0) Append(Token.Data, Second);
    return true;
  };
  auto AttrCharRef = [&] {
    int32_t First, Second;
    ConsumeCharRef(true, First, Second);
    if (First < 0) {
      FAttrValue += '&';
    } else {
      Append(FAttrValue, First);
      if (Second >= 0) Append(FAttrValue, Second);
    }
    return false;
  };
  auto AppendNulSafe = [](std::string& S, int32_t Cp) { Append(S, Cp == 0 ? kReplacement : Cp); };
  auto NulSafe = [](int32_t Cp) { return Cp == 0 ? kReplacement : Cp; };
  // Text states with nothing but "<" (and "&" for RCDATA) special.
  auto RawText = [&](TBriselLexState LessThan) {
    if (C == '<') return Go(LessThan);
    if (C == kEof) return Eof();
    return Char(NulSafe(C));
  };
  auto DoctypeQuote = [&](std::string& Id, TBriselLexState DoubleQ, TBriselLexState SingleQ) {
    Id.clear();
    return Go(C == '"' ? DoubleQ : SingleQ);
  };
  auto DoctypeId = [&](std::string& Id, int32_t Quote, TBriselLexState After) {
    if (C == Quote) return Go(After);
    if (C == '>') return QuirkyDoctype();
    if (C == kEof) return QuirkyDoctype();
    AppendNulSafe(Id, C);
    return false;
  };
  auto AttrValueQuoted = [&](int32_t Quote) {
    if (C == Quote) {
      FinishAttr();
      return Go(lsAfterAttributeValueQuoted);
    }
    if (C == '&') return AttrCharRef();
    if (C == kEof) return Eof();
    AppendNulSafe(FAttrValue, C);
    return false;
  };
  auto ScriptEscapedText = [&](TBriselLexState Text, TBriselLexState Dash, TBriselLexState LessThan, bool EmitLessThan) {
    if (C == '-') return GoChar(Dash, '-');
    if (C == '<') {
      if (EmitLessThan) return GoChar(LessThan, '<');
      return Go(LessThan);
    }
    if (C == kEof) return Eof();
    return GoChar(Text, NulSafe(C));
  };
  auto ScriptEscapedDashDash = [&](TBriselLexState Text, TBriselLexState LessThan, bool EmitLessThan) {
    if (C == '-') return Char('-');
    if (C == '>') return GoChar(lsScriptData, '>');
    return ScriptEscapedText(Text, FState, LessThan, EmitLessThan);
  };
  // The double-escape start and end states: "script" as the word switches between escaped and
  // double-escaped script text.
  auto DoubleEscapeSwitch = [&](TBriselLexState IfScript, TBriselLexState Otherwise) {
    if (IsWhitespace(C) || C == '/' || C == '>') {
      std::string Word = FTempBuffer;
      LowerInPlace(Word);
      return GoChar(Word == "script" ? IfScript : Otherwise, C);
    }
    if (IsAlpha(C)) {
      FTempBuffer += char(C);
      return Char(C);
    }
    return Reconsume(Otherwise);
  };

  switch (FState) {
    case lsData:
      if (C == '&') return CharRef();
      if (C == '<') return Go(lsTagOpen);
      if (C == kEof) return Eof();
      return Char(C);
    case lsRcdata:
      if (C == '&') return CharRef();
      return RawText(lsRcdataLessThanSign);
    case lsRawtext:
      return RawText(lsRawtextLessThanSign);
    case lsScriptData:
      return RawText(lsScriptDataLessThanSign);
    case lsPlaintext:
      if (C == kEof) return Eof();
      return Char(NulSafe(C));
    case lsTagOpen:
      if (C == '!') return Reconsume(lsMarkupDeclarationOpen);
      if (C == '/') return Go(lsEndTagOpen);
      if (IsAlpha(C)) {
        StartNewTag(true);
        return Reconsume(lsTagName);
      }
      if (C == '?') {
        FComment.clear();
        return Reconsume(lsBogusComment);
      }
      FState = lsData;
      FReconsume = true;
      return Char('<');
    case lsEndTagOpen:
      if (IsAlpha(C)) {
        StartNewTag(false);
        return Reconsume(lsTagName);
      }
      if (C == '>') return Go(lsData);
      if (C == kEof) {
        EmitChar('<', Token);
        Token.Data = "</";
        LeaveStateAtEof();
        return true;
      }
      FComment.clear();
      return Reconsume(lsBogusComment);
    case lsTagName:
      if (IsWhitespace(C)) return Go(lsBeforeAttributeName);
      if (C == '/') return Go(lsSelfClosingStartTag);
      if (C == '>') return Tag();
      if (C == kEof) return Eof();
      AppendNulSafe(FTagName, ToLower(C));
      return false;
    case lsRcdataLessThanSign:
    case lsRawtextLessThanSign: {
      const bool Rc = FState == lsRcdataLessThanSign;
      if (C == '/') {
        FTempBuffer.clear();
        return Go(Rc ? lsRcdataEndTagOpen : lsRawtextEndTagOpen);
      }
      FState = Rc ? lsRcdata : lsRawtext;
      FReconsume = true;
      return Char('<');
    }
    case lsRcdataEndTagOpen: return EndTagOpenRule(lsRcdataEndTagName, lsRcdata, Token);
    case lsRcdataEndTagName: return EndTagNameRule(lsRcdata, Token);
    case lsRawtextEndTagOpen: return EndTagOpenRule(lsRawtextEndTagName, lsRawtext, Token);
    case lsRawtextEndTagName: return EndTagNameRule(lsRawtext, Token);
    case lsScriptDataLessThanSign:
      if (C == '/') {
        FTempBuffer.clear();
        return Go(lsScriptDataEndTagOpen);
      }
      if (C == '!') {
        FState = lsScriptDataEscapeStart;
        EmitChar('<', Token);
        Token.Data = "<!";
        return true;
      }
      FState = lsScriptData;
      FReconsume = true;
      return Char('<');
    case lsScriptDataEndTagOpen: return EndTagOpenRule(lsScriptDataEndTagName, lsScriptData, Token);
    case lsScriptDataEndTagName: return EndTagNameRule(lsScriptData, Token);
    case lsScriptDataEscapeStart:
      if (C == '-') return GoChar(lsScriptDataEscapeStartDash, '-');
      return Reconsume(lsScriptData);
    case lsScriptDataEscapeStartDash:
      if (C == '-') return GoChar(lsScriptDataEscapedDashDash, '-');
      return Reconsume(lsScriptData);
    case lsScriptDataEscaped:
      return ScriptEscapedText(lsScriptDataEscaped, lsScriptDataEscapedDash, lsScriptDataEscapedLessThanSign, false);
    case lsScriptDataEscapedDash:
      return ScriptEscapedText(lsScriptDataEscaped, lsScriptDataEscapedDashDash, lsScriptDataEscapedLessThanSign, false);
    case lsScriptDataEscapedDashDash:
      return ScriptEscapedDashDash(lsScriptDataEscaped, lsScriptDataEscapedLessThanSign, false);
    case lsScriptDataEscapedLessThanSign:
      if (C == '/') {
        FTempBuffer.clear();
        return Go(lsScriptDataEscapedEndTagOpen);
      }
      if (IsAlpha(C)) {
        FTempBuffer.clear();
        FState = lsScriptDataDoubleEscapeStart;
        FReconsume = true;
        return Char('<');
      }
      FState = lsScriptDataEscaped;
      FReconsume = true;
      return Char('<');
    case lsScriptDataEscapedEndTagOpen:
      return EndTagOpenRule(lsScriptDataEscapedEndTagName, lsScriptDataEscaped, Token);
    case lsScriptDataEscapedEndTagName: return EndTagNameRule(lsScriptDataEscaped, Token);
    case lsScriptDataDoubleEscapeStart: return DoubleEscapeSwitch(lsScriptDataDoubleEscaped, lsScriptDataEscaped);
    case lsScriptDataDoubleEscaped:
      return ScriptEscapedText(lsScriptDataDoubleEscaped, lsScriptDataDoubleEscapedDash,
                               lsScriptDataDoubleEscapedLessThanSign, true);
    case lsScriptDataDoubleEscapedDash:
      return ScriptEscapedText(lsScriptDataDoubleEscaped, lsScriptDataDoubleEscapedDashDash,
                               lsScriptDataDoubleEscapedLessThanSign, true);
    case lsScriptDataDoubleEscapedDashDash:
      return ScriptEscapedDashDash(lsScriptDataDoubleEscaped, lsScriptDataDoubleEscapedLessThanSign, true);
    case lsScriptDataDoubleEscapedLessThanSign:
      if (C == '/') {
        FTempBuffer.clear();
        return GoChar(lsScriptDataDoubleEscapeEnd, '/');
      }
      return Reconsume(lsScriptDataDoubleEscaped);
    case lsScriptDataDoubleEscapeEnd: return DoubleEscapeSwitch(lsScriptDataEscaped, lsScriptDataDoubleEscaped);
    case lsBeforeAttributeName:
      if (IsWhitespace(C)) return false;
      if (C == '/' || C == '>' || C == kEof) return Reconsume(lsAfterAttributeName);
      StartAttr();
      if (C == '=') {
        FAttrName = "=";
        return Go(lsAttributeName);
      }
      return Reconsume(lsAttributeName);
    case lsAttributeName:
      if (IsWhitespace(C) || C == '/' || C == '>' || C == kEof) {
        FinishAttrName();
        return Reconsume(lsAfterAttributeName);
      }
      if (C == '=') {
        FinishAttrName();
        return Go(lsBeforeAttributeValue);
      }
      AppendNulSafe(FAttrName, ToLower(C));
      return false;
    case lsAfterAttributeName:
      if (IsWhitespace(C)) return false;
      if (C == '=') return Go(lsBeforeAttributeValue);
      if (C == kEof) return Eof();
      FinishAttr();
      if (C == '/') return Go(lsSelfClosingStartTag);
      if (C == '>') return Tag();
      StartAttr();
      return Reconsume(lsAttributeName);
    case lsBeforeAttributeValue:
      if (IsWhitespace(C)) return false;
      if (C == '"') return Go(lsAttributeValueDoubleQuoted);
      if (C == '\'') return Go(lsAttributeValueSingleQuoted);
      if (C == '>') {
        FinishAttr();
        return Tag();
      }
      return Reconsume(lsAttributeValueUnquoted);
    case lsAttributeValueDoubleQuoted: return AttrValueQuoted('"');
    case lsAttributeValueSingleQuoted: return AttrValueQuoted('\'');
    case lsAttributeValueUnquoted:
      if (IsWhitespace(C)) {
        FinishAttr();
        return Go(lsBeforeAttributeName);
      }
      if (C == '&') return AttrCharRef();
      if (C == '>') {
        FinishAttr();
        return Tag();
      }
      if (C == kEof) return Eof();
      AppendNulSafe(FAttrValue, C);
      return false;
    case lsAfterAttributeValueQuoted:
      if (IsWhitespace(C)) return Go(lsBeforeAttributeName);
      if (C == '/') return Go(lsSelfClosingStartTag);
      if (C == '>') return Tag();
      if (C == kEof) return Eof();
      return Reconsume(lsBeforeAttributeName);
    case lsSelfClosingStartTag:
      if (C == '>') {
        FSelfClosing = true;
        return Tag();
      }
      if (C == kEof) return Eof();
      return Reconsume(lsBeforeAttributeName);
    case lsBogusComment:
      if (C == '>' || C == kEof) return Comment();
      AppendNulSafe(FComment, C);
      return false;
    case lsMarkupDeclarationOpen:
      FComment.clear();
      if (MatchAhead("--", false)) {
        ConsumeAhead(2);
        return Go(lsCommentStart);
      }
      if (MatchAhead("DOCTYPE", true)) {
        ConsumeAhead(7);
        return Go(lsDoctype);
      }
      if (FForeignContext && MatchAhead("[CDATA[", false)) {
        ConsumeAhead(7);
        return Go(lsCdataSection);
      }
      return Go(lsBogusComment);
    case lsCommentStart:
      if (C == '-') return Go(lsCommentStartDash);
      if (C == '>' || C == kEof) return Comment();
      AppendNulSafe(FComment, C);
      return Go(lsComment);
    case lsCommentStartDash:
    case lsCommentEndDash:
      if (C == '-') return Go(lsCommentEnd);
      if ((C == '>' && FState == lsCommentStartDash) || C == kEof) return Comment();
      FComment += '-';
      return Reconsume(lsComment);
    case lsComment:
      if (C == '-') return Go(lsCommentEndDash);
      if (C == kEof) return Comment();
      AppendNulSafe(FComment, C);
      return false;
    case lsCommentEnd:
      if (C == '>' || C == kEof) return Comment();
      if (C == '!') return Go(lsCommentEndBang);
      if (C == '-') {
        FComment += '-';
        return false;
      }
      FComment += "--";
      return Reconsume(lsComment);
    case lsCommentEndBang:
      if (C == '>' || C == kEof) return Comment();
      FComment += "--!";
      if (C == '-') return Go(lsCommentEndDash);
      return Reconsume(lsComment);
    case lsDoctype:
      if (IsWhitespace(C)) return Go(lsBeforeDoctypeName);
      if (C == kEof) {
        NewDoctype();
        return QuirkyDoctype();
      }
      return Reconsume(lsBeforeDoctypeName);
    case lsBeforeDoctypeName:
      if (IsWhitespace(C)) return false;
      NewDoctype();
      if (C == '>' || C == kEof) return QuirkyDoctype();
      AppendNulSafe(FDoctypeName, ToLower(C));
      return Go(lsDoctypeName);
    case lsDoctypeName:
      if (IsWhitespace(C)) return Go(lsAfterDoctypeName);
      if (C == '>') return Doctype();
      if (C == kEof) return QuirkyDoctype();
      AppendNulSafe(FDoctypeName, ToLower(C));
      return false;
    case lsAfterDoctypeName:
      if (IsWhitespace(C)) return false;
      if (C == '>') return Doctype();
      if (C == kEof) return QuirkyDoctype();
      if ((C == 'p' || C == 'P') && MatchAhead("UBLIC", true)) {
        ConsumeAhead(5);
        return Go(lsAfterDoctypePublicKeyword);
      }
      if ((C == 's' || C == 'S') && MatchAhead("YSTEM", true)) {
        ConsumeAhead(5);
        return Go(lsAfterDoctypeSystemKeyword);
      }
      FForceQuirks = true;
      return Go(lsBogusDoctype);
    case lsAfterDoctypePublicKeyword:
    case lsBeforeDoctypePublicIdentifier:
      if (IsWhitespace(C))
        return FState == lsAfterDoctypePublicKeyword ? Go(lsBeforeDoctypePublicIdentifier) : false;
      if (C == '"' || C == '\'')
        return DoctypeQuote(FPublicId, lsDoctypePublicIdentifierDoubleQuoted, lsDoctypePublicIdentifierSingleQuoted);
      if (C == '>' || C == kEof) return QuirkyDoctype();
      FForceQuirks = true;
      return Go(lsBogusDoctype);
    case lsDoctypePublicIdentifierDoubleQuoted: return DoctypeId(FPublicId, '"', lsAfterDoctypePublicIdentifier);
    case lsDoctypePublicIdentifierSingleQuoted: return DoctypeId(FPublicId, '\'', lsAfterDoctypePublicIdentifier);
    case lsAfterDoctypePublicIdentifier:
    case lsBetweenDoctypePublicAndSystemIdentifiers:
      if (IsWhitespace(C))
        return FState == lsAfterDoctypePublicIdentifier ? Go(lsBetweenDoctypePublicAndSystemIdentifiers) : false;
      if (C == '>') return Doctype();
      if (C == '"' || C == '\'')
        return DoctypeQuote(FSystemId, lsDoctypeSystemIdentifierDoubleQuoted, lsDoctypeSystemIdentifierSingleQuoted);
      if (C == kEof) return QuirkyDoctype();
      FForceQuirks = true;
      return Go(lsBogusDoctype);
    case lsAfterDoctypeSystemKeyword:
    case lsBeforeDoctypeSystemIdentifier:
      if (IsWhitespace(C))
        return FState == lsAfterDoctypeSystemKeyword ? Go(lsBeforeDoctypeSystemIdentifier) : false;
      if (C == '"' || C == '\'')
        return DoctypeQuote(FSystemId, lsDoctypeSystemIdentifierDoubleQuoted, lsDoctypeSystemIdentifierSingleQuoted);
      if (C == '>' || C == kEof) return QuirkyDoctype();
      FForceQuirks = true;
      return Go(lsBogusDoctype);
    case lsDoctypeSystemIdentifierDoubleQuoted: return DoctypeId(FSystemId, '"', lsAfterDoctypeSystemIdentifier);
    case lsDoctypeSystemIdentifierSingleQuoted: return DoctypeId(FSystemId, '\'', lsAfterDoctypeSystemIdentifier);
    case lsAfterDoctypeSystemIdentifier:
      if (IsWhitespace(C)) return false;
      if (C == '>') return Doctype();
      if (C == kEof) return QuirkyDoctype();
      return Go(lsBogusDoctype);
    case lsBogusDoctype:
      if (C == '>' || C == kEof) return Doctype();
      return false;
    case lsCdataSection:
      if (C == kEof) {
        FState = lsData;
        return Eof();
      }
      if (C == ']' && MatchAhead("]>", false)) {
        ConsumeAhead(2);
        return Go(lsData);
      }
      return Char(C);
  }
  return Eof();
}

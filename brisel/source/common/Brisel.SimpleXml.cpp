#include "brisel/source/common/Brisel.SimpleXml.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <unordered_map>

#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/common/Brisel.Utils.h"

TDOMNode::~TDOMNode() {
  // Siblings are deleted in a loop, not through a chain of destructors, so a wide element
  // cannot exhaust the stack; depth is bounded by the reader.
  TDOMNode* Child = FirstChild;
  while (Child) {
    TDOMNode* Next = Child->NextSibling;
    delete Child;
    Child = Next;
  }
}

void TDOMNode::AppendChild(std::unique_ptr<TDOMNode> Node) {
  assert(Node && !Node->ParentNode && "a node is appended once");
  TDOMNode* N = Node.release();
  N->PreviousSibling = LastChild;
  if (LastChild)
    LastChild->NextSibling = N;
  else
    FirstChild = N;
  LastChild = N;
  N->ParentNode = this;
}

const std::string& TDOMElement::GetAttribute(std::string_view Name) const {
  static const std::string Empty;
  for (size_t I = 0; I < AttrNames.size(); ++I)
    if (AttrNames[I] == Name) return AttrValues[I];
  return Empty;
}

namespace {

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 0x20; }

// The bytes that end a tag or attribute name: tab, line feed, carriage return, space, "/", "="
// and ">", looked up in a table (names are read byte by byte).
constexpr std::array<bool, 256> NameEnds = [] {
  std::array<bool, 256> T{};
  for (const unsigned char C : {'\t', '\n', '\r', ' ', '/', '=', '>'}) T[C] = true;
  return T;
}();
bool EndsName(char C) { return NameEnds[static_cast<unsigned char>(C)]; }

struct TXmlParser {
  std::string_view Text;
  size_t Pos = 0;
  int32_t Depth = 0;

  bool AtEnd() const { return Pos >= Text.size(); }
  char Cur() const { return Text[Pos]; }
  bool Matches(std::string_view S) const { return Text.substr(Pos).starts_with(S); }

  void SkipWhitespace() {
    while (!AtEnd() && IsBlank(Cur())) ++Pos;
  }

  std::string_view ReadName() {
    const size_t Start = Pos;
    while (!AtEnd() && !EndsName(Cur())) ++Pos;
    return Text.substr(Start, Pos - Start);
  }
  // The same, also giving the local name: what follows the first ":", found on the same pass.
  std::string_view ReadName(std::string_view& Local) {
    const size_t Start = Pos;
    size_t LocalStart = Start;
    while (!AtEnd()) {
      const char C = Cur();
      if (EndsName(C)) break;
      if (C == ':' && LocalStart == Start) LocalStart = Pos + 1;
      ++Pos;
    }
    Local = Text.substr(LocalStart, Pos - LocalStart);
    return Text.substr(Start, Pos - Start);
  }

  // Advances past Terminator, or to the end when it never comes.
  void SkipPast(std::string_view Terminator) {
    const size_t At = Text.find(Terminator, Pos);
    Pos = At == std::string_view::npos ? Text.size() : At + Terminator.size();
  }
  void SkipComment() { SkipPast("-->"); }
  void SkipPi() { SkipPast("?>"); }

  std::string ReadCdata() {
    const size_t At = Text.find("]]>", Pos);
    const size_t End = At == std::string_view::npos ? Text.size() : At;
    std::string S(Text.substr(Pos, End - Pos));
    Pos = At == std::string_view::npos ? Text.size() : At + 3;
    return S;
  }

  // "<!" constructs, internal subsets included: "<" and ">" nest, quotes are not special.
  void SkipDoctype() {
    int32_t Level = 1;
    while (!AtEnd() && Level > 0) {
      if (Cur() == '<')
        ++Level;
      else if (Cur() == '>')
        --Level;
      ++Pos;
    }
  }

  // At "<": steps over a comment, CDATA section (its text goes to Cdata), processing
  // instruction or other "<!" construct; false (nothing moved) at any other markup.
  bool SkipConstruct(std::string& Cdata) {
    if (Matches("<!--")) {
      Pos += 4;
      SkipComment();
    } else if (Matches("<![CDATA[")) {
      Pos += 9;
      Cdata = ReadCdata();
    } else if (Matches("<?")) {
      Pos += 2;
      SkipPi();
    } else if (Matches("<!")) {
      Pos += 2;
      SkipDoctype();
    } else {
      return false;
    }
    return true;
  }

  // The text up to StopChar (or the end) as written, and the same with entity references
  // replaced.
  std::string_view ReadRaw(char StopChar);
  std::string ReadText(char StopChar);
  // True when the text from Pos to the next "<" is blanks only, without an entity reference.
  bool BlankRunAhead() const;
  // A quoted value as written, without its quotes.
  std::string_view ReadAttrValue();
  void SkipElementContent();
  std::unique_ptr<TDOMElement> ParseElement();
  void ParseChildren(TDOMNode& Parent, std::string_view ParentName);

  // The attributes of the element being read, as written (values without their quotes), copied
  // into it once complete so that each element gets vectors of its exact size. Free again
  // before any child is read.
  std::vector<std::string_view> AttrNames, AttrValues;
};

int32_t HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The replacement of "&Name;": the five predefined entities and numeric references; anything
// else (and the code point 0) stays as written.
std::string DecodeEntity(std::string_view Name) {
  if (Name == "lt") return "<";
  if (Name == "gt") return ">";
  if (Name == "amp") return "&";
  if (Name == "quot") return "\"";
  if (Name == "apos") return "'";
  const std::string AsWritten = "&" + std::string(Name) + ";";
  if (Name.empty() || Name[0] != '#') return AsWritten;
  const bool Hex = Name.size() >= 3 && (Name[1] == 'x' || Name[1] == 'X');
  const std::string_view Digits = Name.substr(Hex ? 2 : 1);
  uint32_t CP = 0;
  for (char C : Digits) {
    const int32_t D = Hex ? HexValue(C) : (C >= '0' && C <= '9' ? C - '0' : -1);
    if (D < 0) {
      CP = 0;
      break;
    }
    // Pinned just above the Unicode range so that long digit strings cannot overflow.
    CP = CP * (Hex ? 16 : 10) + static_cast<uint32_t>(D);
    if (CP > 0x10FFFF) CP = 0x110000;
  }
  if (Digits.empty() || CP == 0) return AsWritten;
  if (CP > 0x10FFFF || (CP >= 0xD800 && CP <= 0xDFFF)) CP = 0xFFFD;
  std::string S;
  AppendUtf8Char(S, CP);
  return S;
}

// The text of Raw with its entity references replaced; Raw holds no StopChar.
std::string DecodeText(std::string_view Raw) {
  const size_t FirstAmp = Raw.find('&');
  if (FirstAmp == std::string_view::npos) return std::string(Raw);
  std::string S(Raw.substr(0, FirstAmp));
  size_t Pos = FirstAmp;
  while (Pos < Raw.size()) {
    if (Raw[Pos] == '&') {
      const size_t NameStart = Pos + 1;
      size_t P = NameStart;
      while (P < Raw.size() && P - NameStart < 33) {
        const char C = Raw[P];
        if (C == ';' || C == '<' || IsBlank(C)) break;
        ++P;
      }
      if (P < Raw.size() && Raw[P] == ';') {
        S += DecodeEntity(Raw.substr(NameStart, P - NameStart));
        Pos = P + 1;
      } else {
        S += '&';
        Pos = NameStart;
      }
    } else {
      const size_t Amp = Raw.find('&', Pos);
      const size_t RunEnd = Amp == std::string_view::npos ? Raw.size() : Amp;
      S.append(Raw.substr(Pos, RunEnd - Pos));
      Pos = RunEnd;
    }
  }
  return S;
}

std::string_view TXmlParser::ReadRaw(char StopChar) {
  const size_t Start = Pos;
  Pos = std::min(Text.find(StopChar, Pos), Text.size());
  return Text.substr(Start, Pos - Start);
}

std::string TXmlParser::ReadText(char StopChar) { return DecodeText(ReadRaw(StopChar)); }

// An unquoted value reads as empty and is left in place: its text then becomes an attribute of
// its own whose value is its name.
std::string_view TXmlParser::ReadAttrValue() {
  SkipWhitespace();
  if (AtEnd() || (Cur() != '"' && Cur() != '\'')) return {};
  const char Quote = Cur();
  ++Pos;
  const std::string_view V = ReadRaw(Quote);
  if (!AtEnd()) ++Pos;
  return V;
}

bool TXmlParser::BlankRunAhead() const {
  for (size_t P = Pos; P < Text.size() && Text[P] != '<'; ++P)
    if (!IsBlank(Text[P])) return false;
  return true;
}

void TXmlParser::SkipElementContent() {
  int32_t Level = 1;
  while (Level > 0 && !AtEnd()) {
    if (Cur() != '<') {
      ++Pos;
      continue;
    }
    if (Matches("</")) {
      --Level;
      SkipPast(">");
    } else if (std::string Discarded; SkipConstruct(Discarded)) {
    } else {
      ++Pos;
      char Quote = 0;
      while (!AtEnd() && (Quote || Cur() != '>')) {
        if (Quote) {
          if (Cur() == Quote) Quote = 0;
        } else if (Cur() == '"' || Cur() == '\'') {
          Quote = Cur();
        }
        ++Pos;
      }
      if (AtEnd() || Text[Pos - 1] != '/') ++Level;
      if (!AtEnd()) ++Pos;
    }
  }
}

std::unique_ptr<TDOMElement> TXmlParser::ParseElement() {
  if (AtEnd() || Cur() != '<') return nullptr;
  ++Pos;
  std::string_view LocalName;
  if (ReadName(LocalName).empty()) return nullptr;
  auto E = std::make_unique<TDOMElement>(BriselLowerCase(std::string(LocalName)));
  AttrNames.clear();
  AttrValues.clear();
  while (!AtEnd()) {
    SkipWhitespace();
    if (AtEnd() || Cur() == '/' || Cur() == '>') break;
    std::string_view AttrName;
    if (ReadName(AttrName).empty()) {
      ++Pos;
      continue;
    }
    SkipWhitespace();
    AttrNames.push_back(AttrName);
    if (!AtEnd() && Cur() == '=') {
      ++Pos;
      AttrValues.push_back(ReadAttrValue());
    } else {
      AttrValues.push_back(AttrName);
    }
  }
  // The strings are made once, in place: the element's vectors get their exact size.
  const size_t Count = AttrNames.size();
  E->AttrNames.reserve(Count);
  E->AttrValues.reserve(Count);
  for (size_t I = 0; I < Count; ++I) {
    E->AttrNames.emplace_back(AttrNames[I]);
    // A value-less attribute's value is its name, which stays as written.
    if (AttrValues[I].data() == AttrNames[I].data())
      E->AttrValues.emplace_back(AttrValues[I]);
    else
      E->AttrValues.push_back(DecodeText(AttrValues[I]));
  }
  bool SelfClosed = false;
  if (!AtEnd() && Cur() == '/') {
    ++Pos;
    SelfClosed = true;
  }
  if (!AtEnd() && Cur() == '>') ++Pos;
  if (!SelfClosed) {
    if (Depth < XmlMaxDepth) {
      ++Depth;
      ParseChildren(*E, E->TagName);
      --Depth;
    } else {
      SkipElementContent();
    }
  }
  return E;
}

void TXmlParser::ParseChildren(TDOMNode& Parent, std::string_view ParentName) {
  const bool KeepsBlankText = ParentName == "text" || ParentName == "tspan";
  while (!AtEnd()) {
    if (Cur() == '<') {
      if (Matches("</")) {
        Pos += 2;
        ReadName();
        SkipPast(">");
        return;
      }
      if (std::string Data; SkipConstruct(Data)) {
        if (!Data.empty()) {
          auto T = std::make_unique<TDOMNode>(TDOMNodeKind::nkText);
          T->Text = std::move(Data);
          Parent.AppendChild(std::move(T));
        }
      } else if (auto E = ParseElement()) {
        Parent.AppendChild(std::move(E));
      }
      continue;
    }
    // Blank runs between elements are dropped without being copied.
    if (!KeepsBlankText && BlankRunAhead()) {
      while (!AtEnd() && Cur() != '<') ++Pos;
      continue;
    }
    std::string Data = ReadText('<');
    bool AllBlank = true;
    for (char C : Data) AllBlank = AllBlank && IsBlank(C);
    if (Data.empty() || (AllBlank && !KeepsBlankText)) continue;
    auto T = std::make_unique<TDOMNode>(TDOMNodeKind::nkText);
    T->Text = std::move(Data);
    Parent.AppendChild(std::move(T));
  }
}

// True when no byte has its high bit set; eight bytes at a time.
bool IsAscii(std::string_view S) {
  uint64_t Or = 0;
  size_t I = 0;
  for (; I + 8 <= S.size(); I += 8) {
    uint64_t Word;
    std::memcpy(&Word, S.data() + I, 8);
    Or |= Word;
  }
  for (; I < S.size(); ++I) Or |= static_cast<unsigned char>(S[I]);
  return (Or & 0x8080808080808080ull) == 0;
}

}  // namespace

std::unique_ptr<TXMLDocument> BriselParseXml(std::string_view Input) {
  // Plain ASCII is valid UTF-8 as it stands: read it in place rather than through a copy.
  std::string Sanitized;
  const bool Ascii = IsAscii(Input);
  if (!Ascii) Sanitized = BriselSanitizeUtf8(std::string(Input));
  TXmlParser P;
  P.AttrNames.reserve(16);
  P.AttrValues.reserve(16);
  P.Text = Ascii ? Input : std::string_view(Sanitized);
  if (P.Matches("\xEF\xBB\xBF")) P.Pos = 3;
  std::string Ignored;
  while (!P.AtEnd()) {
    P.SkipWhitespace();
    // Before the root a CDATA section is a "<!" construct like any other.
    if (P.Matches("<![CDATA[")) {
      P.Pos += 2;
      P.SkipDoctype();
    } else if (!P.SkipConstruct(Ignored)) {
      break;
    }
  }
  if (P.AtEnd()) return nullptr;
  std::unique_ptr<TDOMElement> Root = P.ParseElement();
  if (!Root) return nullptr;
  auto Doc = std::make_unique<TXMLDocument>();
  Doc->DocumentElement = std::move(Root);
  return Doc;
}

namespace {

struct TEntityDecl {
  std::string_view Name;
  std::string_view Value;
};

// The general entities of an internal subset, in declaration order. Parameter entities ("%")
// and external ones (SYSTEM, PUBLIC) have no quoted value where one is expected and are passed
// over.
std::vector<TEntityDecl> ReadEntityDecls(std::string_view Subset) {
  std::vector<TEntityDecl> Decls;
  size_t P = 0;
  while (P + 1 < Subset.size()) {
    const size_t At = Subset.find("<!ENTITY", P);
    if (At == std::string_view::npos) break;
    P = At + 8;
    while (P < Subset.size() && IsBlank(Subset[P])) ++P;
    const size_t NameStart = P;
    while (P < Subset.size() && !IsBlank(Subset[P]) && Subset[P] != '"' && Subset[P] != '\'') ++P;
    const std::string_view Name = Subset.substr(NameStart, P - NameStart);
    while (P < Subset.size() && IsBlank(Subset[P])) ++P;
    if (P >= Subset.size()) break;
    if (Subset[P] != '"' && Subset[P] != '\'') {
      ++P;
      continue;
    }
    const char Quote = Subset[P++];
    const size_t ValueStart = P;
    while (P < Subset.size() && Subset[P] != Quote) ++P;
    const std::string_view Value = Subset.substr(ValueStart, P - ValueStart);
    if (P < Subset.size()) ++P;
    if (!Name.empty()) Decls.push_back({Name, Value});
  }
  return Decls;
}

}  // namespace

void ExpandDoctypeEntities(std::string& Text, int32_t DocStart, int32_t DocEnd,
                           TXmlEntityExpansionStats* Stats) {
  TXmlEntityExpansionStats Local;
  TXmlEntityExpansionStats& S = Stats ? *Stats : Local;
  S = TXmlEntityExpansionStats{};
  if (DocStart < 0 || DocEnd < DocStart) return;
  const size_t End = std::min(static_cast<size_t>(DocEnd), Text.size());
  const size_t Open = Text.find('[', static_cast<size_t>(DocStart));
  if (Open == std::string::npos || Open > End) return;
  const size_t Close = Text.find(']', Open + 1);
  if (Close == std::string::npos || Close > End) return;
  const std::string Subset = Text.substr(Open + 1, Close - Open - 1);
  const std::vector<TEntityDecl> Decls = ReadEntityDecls(Subset);
  if (Decls.empty() || End >= Text.size()) return;

  // A name's declarations in order; a reference found in the text produced by declaration L
  // (the document body is level 0) expands to the first declaration of its name after L.
  // This is exactly what running one replacement pass per declaration, in order, yields for
  // references that lie inside one piece of text, at the cost of a single pass.
  std::unordered_map<std::string_view, std::vector<int32_t>> ByName;
  size_t LongestName = 0;
  for (size_t I = 0; I < Decls.size(); ++I) {
    ByName[Decls[I].Name].push_back(static_cast<int32_t>(I) + 1);
    LongestName = std::max(LongestName, Decls[I].Name.size());
  }
  auto NextDecl = [&](std::string_view Name, int32_t Level) -> int32_t {
    const auto It = ByName.find(Name);
    if (It == ByName.end()) return 0;
    for (int32_t D : It->second)
      if (D > Level) return D;
    return 0;
  };

  struct TFrame {
    std::string_view Piece;
    size_t Pos;
    int32_t Level;
  };
  const std::string Body = Text.substr(End + 1);
  std::string Out = Text.substr(0, End + 1);
  Out.reserve(Text.size());
  // Levels strictly increase down the stack, so it never holds more than Decls.size() + 1.
  std::vector<TFrame> Stack{{Body, 0, 0}};
  int64_t Budget = XmlEntityBudget;
  while (!Stack.empty()) {
    TFrame& F = Stack.back();
    if (S.BudgetExhausted) {
      Out.append(F.Piece.substr(F.Pos));
      Stack.pop_back();
      continue;
    }
    const size_t Amp = F.Piece.find('&', F.Pos);
    const size_t RunEnd = Amp == std::string_view::npos ? F.Piece.size() : Amp;
    Out.append(F.Piece.substr(F.Pos, RunEnd - F.Pos));
    S.BytesScanned += static_cast<int64_t>(RunEnd - F.Pos);
    F.Pos = RunEnd;
    if (Amp == std::string_view::npos) {
      Stack.pop_back();
      continue;
    }
    // A name ends at ";" and cannot hold "&" or be longer than the longest declared one, so
    // every byte is looked at a bounded number of times.
    size_t P = Amp + 1;
    while (P < F.Piece.size() && F.Piece[P] != ';' && F.Piece[P] != '&' && P - Amp - 1 <= LongestName) ++P;
    S.BytesScanned += static_cast<int64_t>(P - Amp);
    const int32_t D = P < F.Piece.size() && F.Piece[P] == ';'
                          ? NextDecl(F.Piece.substr(Amp + 1, P - Amp - 1), F.Level)
                          : 0;
    if (D == 0) {
      Out += '&';
      F.Pos = Amp + 1;
      continue;
    }
    const std::string_view Value = Decls[D - 1].Value;
    Budget -= std::max<int64_t>(1, static_cast<int64_t>(Value.size()));
    if (Budget < 0) {
      S.BudgetExhausted = true;
      continue;
    }
    ++S.References;
    F.Pos = P + 1;
    Stack.push_back({Value, 0, D});
  }
  Text = std::move(Out);
}

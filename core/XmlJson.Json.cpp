/*
 * Builds a tree of JSON nodes from text and writes such a tree back as text. The parser checks the
 * whole text for raw nulls, then moves through it from left to right, linking each node to the
 * innermost open container. ToJSON follows the same parent and sibling links and collects its
 * output in a TUnicodeBuilder. Strings and names are held decoded and escaped again on writing,
 * while numbers stay as text, with one scanner deciding for parser and setters what a number is. A
 * parent owns its children, and a document owns the root.
 */
#include "core/XmlJson.Json.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Positions are reported as signed 32-bit 1-based indexes, one past the last unit included.
constexpr size_t MAX_TEXT_UNITS = 0x7FFFFFFE;

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }
bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// Gives -1 for anything that is not a hexadecimal digit, so that one test in the caller covers
// every bad unit.
int HexValue(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

// The outcome of reading one number of the JSON grammar from Text at Start.
struct TNumberScan {
  size_t End;          // index just past the number
  const char* Error;   // nullptr when the number is well formed
  size_t ErrorIndex;   // the unit being looked at when the fault was found
};

TNumberScan ScanNumber(std::u16string_view Text, size_t I) {
  // Past the end this yields a null unit, which fits nowhere in the grammar, so the steps below
  // need no bounds checks.
  const auto At = [&](size_t K) -> char16_t { return K < Text.size() ? Text[K] : u'\0'; };
  if (At(I) == u'-') ++I;
  if (At(I) == u'0') {
    ++I;
    // A single zero may stand before a point or exponent, as in "0.5" or "-0"; "01" fails at index
    // 1.
    if (IsDigit(At(I))) return {I, "Leading zero in number", I};
  } else if (IsDigit(At(I))) {
    while (IsDigit(At(I))) ++I;
  } else {
    return {I, "Invalid number", I};
  }
  if (At(I) == u'.') {
    ++I;
    // "1." fails here with index 2, the place where the digit is missing.
    if (!IsDigit(At(I))) return {I, "Fraction requires a digit", I};
    while (IsDigit(At(I))) ++I;
  }
  if (At(I) == u'e' || At(I) == u'E') {
    ++I;
    if (At(I) == u'+' || At(I) == u'-') ++I;
    if (!IsDigit(At(I))) return {I, "Exponent requires a digit", I};
    while (IsDigit(At(I))) ++I;
  }
  return {I, nullptr, 0};
}

[[noreturn]] void RaiseUnpairedSurrogate() {
  throw EJsonError("String contains an unpaired UTF-16 surrogate");
}

// Appends the JSON string literal of Text to Out.
void QuoteInto(TUnicodeBuilder& Out, std::u16string_view Text) {
  static constexpr char16_t HEX[] = u"0123456789ABCDEF";
  Out.Append(u'"');
  const size_t N = Text.size();
  size_t RunStart = 0;
  for (size_t I = 0; I < N; ++I) {
    const char16_t C = Text[I];
    // Ordinary units stay in the current run and are copied in one piece later. The last test
    // matches D800 to DFFF, both halves of a surrogate pair.
    if (C >= 0x20 && C != u'"' && C != u'\\' && (C & 0xF800) != 0xD800) continue;
    // For a"b the run "a" goes out here, then the escaped quotation mark, and "b" follows after
    // the loop.
    Out.Append(Text.substr(RunStart, I - RunStart));
    RunStart = I + 1;
    switch (C) {
      case 0x08: Out.Append(u"\\b"); break;
      case 0x09: Out.Append(u"\\t"); break;
      case 0x0A: Out.Append(u"\\n"); break;
      case 0x0C: Out.Append(u"\\f"); break;
      case 0x0D: Out.Append(u"\\r"); break;
      case u'"': Out.Append(u"\\\""); break;
      case u'\\': Out.Append(u"\\\\"); break;
      default:
        // The other control characters take the four-digit form: 1F hex is written with the digits
        // 0, 0, 1 and F.
        if (C < 0x20) {
          Out.Append(u"\\u00");
          Out.Append(HEX[C >> 4]);
          Out.Append(HEX[C & 0xF]);
        } else if (IsHighSurrogate(C) && I + 1 < N && IsLowSurrogate(Text[I + 1])) {
          Out.Append(C);
          Out.Append(Text[++I]);
          RunStart = I + 1;
        } else {
          RaiseUnpairedSurrogate();
        }
    }
  }
  // The rest after the last special unit, which is the whole text when there was none.
  Out.Append(Text.substr(RunStart));
  Out.Append(u'"');
}

void AppendLineBreak(TUnicodeBuilder& Out, std::u16string_view Indent, std::u16string_view LineBreak,
                     int64_t Depth) {
  Out.Append(LineBreak);
  // Spares the loop at great depth when there is nothing to write.
  if (Indent.empty()) return;
  for (int64_t K = 0; K < Depth; ++K) Out.Append(Indent);
}

// Widens byte by byte without decoding, so the input must be ASCII.
std::u16string Widen(std::string_view Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

// The general form with 15 significant digits, written as the system's Format writes it:
// no exponent sign for positive exponents and no leading zeros in it (1E20, 1E-5).
std::u16string FormatDouble(double Value) {
  char Buffer[64];
  // Fifteen digits hide binary noise, 0.1 + 0.2 gives "0.3", but a double does not always read
  // back exactly. NaN and infinity come out as words, which the caller's number check refuses.
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::general, 15);
  std::string Text(Buffer, Result.ptr);
  const size_t E = Text.find('e');
  if (E != std::string::npos) {
    // "1e-05" splits into "1" and "-05"; the sign is noted and removed, the zero dropped, and
    // "1E-5" put together. At least one digit remains.
    std::string Exponent = Text.substr(E + 1);
    const bool Negative = !Exponent.empty() && Exponent[0] == '-';
    if (!Exponent.empty() && (Exponent[0] == '-' || Exponent[0] == '+')) Exponent.erase(0, 1);
    while (Exponent.size() > 1 && Exponent[0] == '0') Exponent.erase(0, 1);
    Text = Text.substr(0, E) + "E" + (Negative ? "-" : "") + Exponent;
  }
  return Widen(Text);
}

}  // namespace

// ---- EJsonParseError ----

EJsonParseError::EJsonParseError(const std::string& Text, int32_t Position, int32_t Line, int32_t Column)
    : EJsonError(Text + " at line " + std::to_string(Line) + ", column " + std::to_string(Column)),
      FPosition(Position),
      FLine(Line),
      FColumn(Column) {}

// ---- TJsonNode ----

TJsonNode::TJsonNode(TJsonNodeKind Kind) : FKind(Kind) {
  // ToJSON writes a Boolean's text as it stands, so the text must be a valid literal from the
  // start. A new number has no text until one is set.
  if (Kind == TJsonNodeKind::jnBoolean) FText = u"false";
}

TJsonNode::~TJsonNode() {
  assert(FParent == nullptr && "an attached node is freed only through its parent");
  // Free the subtree without recursion: each freed node's children are spliced onto the end
  // of the pending chain first, so no destructor below this one has children to free.
  TJsonNode* Head = FFirstChild;
  TJsonNode* Tail = FLastChild;
  while (Head != nullptr) {
    TJsonNode* Node = Head;
    // With A and B pending and A holding A1 and A2, the chain becomes A, B, A1, A2. When Node is
    // itself the tail, its own FNext now leads to its children.
    if (Node->FFirstChild != nullptr) {
      Tail->FNext = Node->FFirstChild;
      Tail = Node->FLastChild;
      // Node's destructor must find no children, or they would be freed twice.
      Node->FFirstChild = Node->FLastChild = nullptr;
    }
    // Read after the splice, which may have just set it, and before Node is gone.
    Head = Node->FNext;
    // The destructor asserts that a node being freed has no parent.
    Node->FParent = nullptr;
    delete Node;
  }
}

// Takes ownership of Child and appends it in constant time. It checks nothing: AppendChild tests
// kind, name and count first, and the parser links only nodes it has just made.
void TJsonNode::Link(TJsonNode* Child) {
  Child->FParent = this;
  Child->FPrevious = FLastChild;
  if (FLastChild != nullptr)
    FLastChild->FNext = Child;
  else
    FFirstChild = Child;
  FLastChild = Child;
  ++FCount;
}

// All checks come before the release, so a refused Child still belongs to the caller. Duplicate
// names are not refused; Find then returns the first.
TJsonNode* TJsonNode::AppendChild(std::unique_ptr<TJsonNode>&& Child, std::u16string_view Name, bool HasName) {
  if (!Child) throw EJsonError("Child is not assigned");
  if (Child->FParent != nullptr) throw EJsonError("Child already has a parent");
  if (FKind == TJsonNodeKind::jnObject) {
    // A separate flag is needed because the empty string is a valid member name.
    if (!HasName) throw EJsonError("Object values require a member name");
  } else if (FKind == TJsonNodeKind::jnArray) {
    if (HasName) throw EJsonError("Array values cannot have a member name");
  } else {
    throw EJsonError("Values can only be added to arrays or objects");
  }
  // One more child would overflow the signed counter.
  if (FCount == std::numeric_limits<int32_t>::max())
    throw EJsonError("Container already holds " + std::to_string(FCount) + " values");
  TJsonNode* Node = Child.release();
  Node->FName = Name;
  Link(Node);
  return Node;
}

TJsonNode* TJsonNode::AddChild(TJsonNodeKind Kind, std::u16string_view Name, bool HasName) {
  // On failure the unique_ptr still owns the new node and frees it.
  auto Child = std::make_unique<TJsonNode>(Kind);
  return AppendChild(std::move(Child), Name, HasName);
}

TJsonNode* TJsonNode::AddArray() { return AddChild(TJsonNodeKind::jnArray, {}, false); }
TJsonNode* TJsonNode::AddArray(std::u16string_view Name) { return AddChild(TJsonNodeKind::jnArray, Name, true); }
TJsonNode* TJsonNode::AddObject() { return AddChild(TJsonNodeKind::jnObject, {}, false); }
TJsonNode* TJsonNode::AddObject(std::u16string_view Name) { return AddChild(TJsonNodeKind::jnObject, Name, true); }
TJsonNode* TJsonNode::AddNull() { return AddChild(TJsonNodeKind::jnNull, {}, false); }
TJsonNode* TJsonNode::AddNull(std::u16string_view Name) { return AddChild(TJsonNodeKind::jnNull, Name, true); }

TJsonNode* TJsonNode::AddBoolean(bool Value) {
  TJsonNode* Node = AddChild(TJsonNodeKind::jnBoolean, {}, false);
  Node->SetBooleanValue(Value);
  return Node;
}

TJsonNode* TJsonNode::AddBoolean(std::u16string_view Name, bool Value) {
  TJsonNode* Node = AddChild(TJsonNodeKind::jnBoolean, Name, true);
  Node->SetBooleanValue(Value);
  return Node;
}

TJsonNode* TJsonNode::AddString(std::u16string_view Text) {
  TJsonNode* Node = AddChild(TJsonNodeKind::jnString, {}, false);
  // The text is stored unchecked; an unpaired surrogate in it is reported only when the node is
  // written.
  Node->FText = Text;
  return Node;
}

TJsonNode* TJsonNode::AddString(std::u16string_view Name, std::u16string_view Text) {
  TJsonNode* Node = AddChild(TJsonNodeKind::jnString, Name, true);
  Node->FText = Text;
  return Node;
}

// The value is checked before the node is attached, so a refused value leaves no empty number
// behind in the tree.
TJsonNode* TJsonNode::AddNumberText(std::u16string_view Text) {
  if (!JsonIsValidNumber(Text)) throw EJsonError("Invalid JSON number");
  TJsonNode* Node = AddChild(TJsonNodeKind::jnNumber, {}, false);
  Node->FText = Text;
  return Node;
}

TJsonNode* TJsonNode::AddNumberText(std::u16string_view Name, std::u16string_view Text) {
  if (!JsonIsValidNumber(Text)) throw EJsonError("Invalid JSON number");
  TJsonNode* Node = AddChild(TJsonNodeKind::jnNumber, Name, true);
  Node->FText = Text;
  return Node;
}

TJsonNode* TJsonNode::AddNumber(std::u16string_view Name, double Value) {
  auto Child = std::make_unique<TJsonNode>(TJsonNodeKind::jnNumber);
  // Set before the node is attached, so a value such as infinity raises while the tree is still
  // unchanged.
  Child->SetDoubleValue(Value);
  return AppendChild(std::move(Child), Name, true);
}

const std::u16string& TJsonNode::GetStringValue() const {
  if (FKind != TJsonNodeKind::jnString) throw EJsonError("Value is not a string");
  return FText;
}

void TJsonNode::SetStringValue(std::u16string_view Value) {
  if (FKind != TJsonNodeKind::jnString) throw EJsonError("Value is not a string");
  FText = Value;
}

const std::u16string& TJsonNode::GetNumberText() const {
  if (FKind != TJsonNodeKind::jnNumber) throw EJsonError("Value is not a number");
  return FText;
}

void TJsonNode::SetNumberText(std::u16string_view Text) {
  if (FKind != TJsonNodeKind::jnNumber) throw EJsonError("Value is not a number");
  if (!JsonIsValidNumber(Text)) throw EJsonError("Invalid JSON number");
  FText = Text;
}

void TJsonNode::SetDoubleValue(double Value) {
  if (FKind != TJsonNodeKind::jnNumber) throw EJsonError("Value is not a number");
  std::u16string Text = FormatDouble(Value);
  // Checked on the local copy, so a refused value leaves the old number in place.
  if (!JsonIsValidNumber(Text)) throw EJsonError("Value cannot be represented as a JSON number");
  FText = std::move(Text);
}

// Judges the spelling, not the value: "5.0" and "1E3" are refused although they are whole numbers,
// and "-0" gives 0.
int64_t TJsonNode::GetInt64Value() const {
  if (FKind != TJsonNodeKind::jnNumber) throw EJsonError("Value is not an Int64");
  // A valid number text is ASCII: a minus sign, digits, ".", "e", "E", "+".
  std::string Ascii;
  Ascii.reserve(FText.size());
  for (char16_t C : FText) {
    if (C == u'.' || C == u'e' || C == u'E' || C > 0x7F) throw EJsonError("Value is not an Int64");
    Ascii.push_back(static_cast<char>(C));
  }
  int64_t Value = 0;
  const auto Result = std::from_chars(Ascii.data(), Ascii.data() + Ascii.size(), Value);
  // Catches values outside 64 bits, such as 9223372036854775808, and a number node that was never
  // given a value.
  if (Result.ec != std::errc() || Result.ptr != Ascii.data() + Ascii.size() || Ascii.empty())
    throw EJsonError("Value is not an Int64");
  return Value;
}

bool TJsonNode::GetBooleanValue() const {
  if (FKind != TJsonNodeKind::jnBoolean) throw EJsonError("Value is not a Boolean");
  return FText == u"true";
}

void TJsonNode::SetBooleanValue(bool Value) {
  if (FKind != TJsonNodeKind::jnBoolean) throw EJsonError("Value is not a Boolean");
  FText = Value ? u"true" : u"false";
}

// Searches the members in order and compares names exactly, case included. A missing name gives
// nullptr; a node that is not an object raises.
TJsonNode* TJsonNode::Find(std::u16string_view Name) const {
  if (FKind != TJsonNodeKind::jnObject) throw EJsonError("Member lookup requires an object");
  for (TJsonNode* Child = FFirstChild; Child != nullptr; Child = Child->FNext)
    if (Child->FName == Name) return Child;
  return nullptr;
}

bool TJsonNode::TryFind(std::u16string_view Name, TJsonNode*& Node) const {
  // Only a missing name gives false, with Node set to nullptr; the error for a node that is not an
  // object still passes through.
  Node = Find(Name);
  return Node != nullptr;
}

TJsonNode* TJsonNode::GetChild(int32_t Index) const {
  if (FKind != TJsonNodeKind::jnArray && FKind != TJsonNodeKind::jnObject)
    throw EJsonError("Child lookup requires an array or object");
  if (Index < 0 || Index >= FCount) throw EJsonError("Child index " + std::to_string(Index) + " is out of range");
  TJsonNode* Child = FFirstChild;
  // Counts from the first child every time, so reading all children by index takes quadratic time.
  for (int32_t K = 0; K < Index; ++K) Child = Child->FNext;
  return Child;
}

std::u16string TJsonNode::ToJSON(bool Pretty, std::u16string_view Indent, std::u16string_view LineBreak) const {
  TUnicodeBuilder Out;
  // Walks the tree through its parent and sibling links: no recursion, no stack of our own.
  const TJsonNode* Node = this;
  int64_t Depth = 0;  // of Node below this node
  for (;;) {
    // The starting node's own name is left out, so a member written by itself is a plain JSON
    // value.
    if (Node != this && Node->FParent->FKind == TJsonNodeKind::jnObject) {
      QuoteInto(Out, Node->FName);
      Out.Append(u':');
      if (Pretty) Out.Append(u' ');
    }
    const bool IsContainer = Node->FKind == TJsonNodeKind::jnArray || Node->FKind == TJsonNodeKind::jnObject;
    if (IsContainer) {
      Out.Append(Node->FKind == TJsonNodeKind::jnArray ? u'[' : u'{');
      if (Node->FFirstChild != nullptr) {
        // Raised before the line break, because the children stand one level deeper than their
        // container. With two spaces of indent, the 1 in {"a":[1]} gets four.
        ++Depth;
        if (Pretty) AppendLineBreak(Out, Indent, LineBreak, Depth);
        Node = Node->FFirstChild;
        continue;
      }
      // An empty container closes on the same line, even when Pretty is set.
      Out.Append(Node->FKind == TJsonNodeKind::jnArray ? u']' : u'}');
    } else if (Node->FKind == TJsonNodeKind::jnString) {
      QuoteInto(Out, Node->FText);
    } else if (Node->FKind == TJsonNodeKind::jnNull) {
      Out.Append(u"null");
    } else {
      // A number created without a value has no text; writing nothing would corrupt the output.
      if (Node->FKind == TJsonNodeKind::jnNumber && Node->FText.empty()) throw EJsonError("Invalid JSON number");
      Out.Append(Node->FText);
    }
    // Node is complete: move to its next sibling, closing every container it ends.
    for (;;) {
      // Tested before the sibling link: when only a subtree is written, the siblings of its top
      // node must not follow.
      if (Node == this) return Out.ToUnicodeString();
      if (Node->FNext != nullptr) {
        Out.Append(u',');
        if (Pretty) AppendLineBreak(Out, Indent, LineBreak, Depth);
        Node = Node->FNext;
        break;
      }
      // The last child is done, so the parent is complete too. Depth drops before the break, which
      // puts the closing bracket level with the line that opened it.
      Node = Node->FParent;
      --Depth;
      if (Pretty) AppendLineBreak(Out, Indent, LineBreak, Depth);
      Out.Append(Node->FKind == TJsonNodeKind::jnArray ? u']' : u'}');
    }
  }
}

// ---- TJsonDocument ----

TJsonNode* TJsonDocument::CreateRoot(TJsonNodeKind Kind) {
  // Frees any earlier tree, so node pointers into it must no longer be used.
  FRoot = std::make_unique<TJsonNode>(Kind);
  return FRoot.get();
}

void TJsonDocument::LoadFromJSON(std::u16string_view Text) {
  if (MaxDepth < 1) throw EJsonError("MaxDepth must be at least one");
  TJsonParser Parser(Text, MaxDepth);
  // Assigned only when Parse returns: a text that fails leaves the previous tree as it was.
  FRoot = Parser.Parse();
}

void TJsonDocument::LoadFromUTF8(std::string_view Bytes) { LoadFromJSON(DecodeUTF8(Bytes, true)); }

std::u16string TJsonDocument::ToJSON(bool Pretty, std::u16string_view Indent, std::u16string_view LineBreak) const {
  if (!FRoot) throw EJsonError("Document has no root value");
  return FRoot->ToJSON(Pretty, Indent, LineBreak);
}

void TJsonDocument::SaveToStream(TStream* Stream, bool Pretty) const {
  // The whole output exists before the stream is touched, so a tree that cannot be written sends
  // no bytes. The indent and line break count only when Pretty is set.
  WriteStreamBytes(Stream, EncodeUTF8(ToJSON(Pretty, u"  ", u"\n")));
}

// ---- TJsonParser ----

TJsonParser::TJsonParser(std::u16string_view Text, int32_t MaxDepth) : FText(Text), FMaxDepth(MaxDepth) {}

// The place of the unit at Index, which has not been taken yet.
void TJsonParser::FailAt(size_t Index, const char* Text) const {
  throw EJsonParseError(Text, static_cast<int32_t>(Index + 1), FLine, static_cast<int32_t>(Index - FLineStart + 1));
}

// The place just after taking the unit at Index; at the end of the text taking changes nothing.
// CR, LF and CR LF each end one line.
void TJsonParser::FailAfter(size_t Index, const char* Text) const {
  // Nothing can be taken at the end, so the place is the end itself.
  if (Index >= FText.size()) FailAt(FText.size(), Text);
  const char16_t C = FText[Index];
  int32_t Line = FLine;
  // An LF right after a CR adds no line, because the CR has already counted.
  if (C == u'\r' || (C == u'\n' && !(Index > 0 && FText[Index - 1] == u'\r'))) ++Line;
  // After a line end the place is column 1 of the next line. Otherwise, for "[1 x" and index 3,
  // column and position are both 5.
  const int32_t Column = (C == u'\r' || C == u'\n') ? 1 : static_cast<int32_t>(Index + 1 - FLineStart + 1);
  throw EJsonParseError(Text, static_cast<int32_t>(Index + 2), Line, Column);
}

// Runs before all other parsing, since the parser lets a null unit stand for the end of the text;
// a real one inside it could not be told apart.
void TJsonParser::CheckNoRawNull() const {
  const char16_t* Data = FText.data();
  const size_t N = FText.size();
  size_t I = 0;
  while (I < N && Data[I] != 0) ++I;
  if (I == N) return;
  // Lines here are counted by line feeds only.
  int32_t Line = 1;
  size_t LineStart = 0;
  for (size_t K = 0; K < I; ++K)
    if (Data[K] == u'\n') {
      ++Line;
      LineStart = K + 1;
    }
  throw EJsonParseError("Raw null character is not allowed", static_cast<int32_t>(I + 1), Line,
                        static_cast<int32_t>(I - LineStart + 1));
}

// Keeps FLine and FLineStart in step with FPos. Nothing else has to, because a string cannot
// contain a raw line break.
void TJsonParser::SkipWhiteSpace() {
  const char16_t* Data = FText.data();
  const size_t N = FText.size();
  while (FPos < N) {
    const char16_t C = Data[FPos];
    if (C == u' ' || C == u'\t') {
      ++FPos;
    } else if (C == u'\r') {
      ++FLine;
      FLineStart = ++FPos;
    } else if (C == u'\n') {
      // In CR LF the line was counted at the CR, but its start still has to move past the LF.
      if (!(FPos > 0 && Data[FPos - 1] == u'\r')) ++FLine;
      FLineStart = ++FPos;
    } else {
      break;
    }
  }
}

// Reads a string's units after its opening quotation mark, up to and including the closing one.
void TJsonParser::ParseStringInto(std::u16string& Out) {
  const char16_t* Data = FText.data();
  const size_t N = FText.size();
  // Most strings hold nothing to decode: find the closing quotation mark and copy once.
  size_t I = FPos;
  while (I < N) {
    const char16_t C = Data[I];
    if (C == u'"') {
      // Replaces whatever Out held, so a name buffer can be used again.
      Out.assign(Data + FPos, I - FPos);
      FPos = I + 1;
      return;
    }
    // Escapes, control characters and surrogates need the slower loop below, which also finds the
    // exact fault.
    if (C == u'\\' || C < 0x20 || (C & 0xF800) == 0xD800) break;
    ++I;
  }
  // Keeps the plain part already scanned; the loop goes on from I, not from the start.
  Out.assign(Data + FPos, I - FPos);
  // Each digit shifts the value by four bits: 00E9 grows through 0, 0 and E to E9. The end of the
  // text counts as a bad digit, and the error names the exact unit.
  const auto ReadHex4 = [&](size_t At) -> char16_t {
    unsigned Value = 0;
    for (size_t K = At; K < At + 4; ++K) {
      const int Digit = K < N ? HexValue(Data[K]) : -1;
      if (Digit < 0) FailAfter(K, "Invalid Unicode escape");
      Value = (Value << 4) | static_cast<unsigned>(Digit);
    }
    return static_cast<char16_t>(Value);
  };
  for (;;) {
    if (I >= N) FailAfter(I, "Unterminated string");
    const char16_t C = Data[I];
    if (C == u'"') {
      FPos = I + 1;
      return;
    }
    if (C < 0x20) FailAfter(I, "Unescaped control character in string");
    if (IsHighSurrogate(C)) {
      // A pair written directly must be complete, just as an escaped one must.
      if (I + 1 >= N || !IsLowSurrogate(Data[I + 1])) FailAfter(I, "Unpaired high surrogate");
      Out.push_back(C);
      Out.push_back(Data[I + 1]);
      I += 2;
      continue;
    }
    if (IsLowSurrogate(C)) FailAfter(I, "Unpaired low surrogate");
    if (C != u'\\') {
      Out.push_back(C);
      ++I;
      continue;
    }
    // A backslash at the very end yields a null unit and falls into the default case.
    const char16_t E = I + 1 < N ? Data[I + 1] : u'\0';
    switch (E) {
      // An escaped "/" is accepted, although QuoteInto writes that character plain.
      case u'"': case u'/': case u'\\': Out.push_back(E); I += 2; break;
      case u'b': Out.push_back(0x08); I += 2; break;
      case u'f': Out.push_back(0x0C); I += 2; break;
      case u'n': Out.push_back(0x0A); I += 2; break;
      case u'r': Out.push_back(0x0D); I += 2; break;
      case u't': Out.push_back(0x09); I += 2; break;
      case u'u': {
        // The digits stand at I + 2 to I + 5, so a single escape is six units long.
        const char16_t Unit = ReadHex4(I + 2);
        if (IsHighSurrogate(Unit)) {
          // The second escape has its backslash at I + 6, its "u" at I + 7 and its digits at I + 8
          // to I + 11, twelve units in all. D83D followed by DE00 is kept as those two units.
          const char* PairError = "High surrogate must be followed by a low surrogate";
          if (I + 6 >= N || Data[I + 6] != u'\\') FailAfter(I + 6, PairError);
          if (I + 7 >= N || Data[I + 7] != u'u') FailAfter(I + 7, PairError);
          const char16_t Low = ReadHex4(I + 8);
          // The fault is known only once the last digit has been read, so the place lies just
          // behind it.
          if (!IsLowSurrogate(Low)) FailAfter(I + 11, PairError);
          Out.push_back(Unit);
          Out.push_back(Low);
          I += 12;
        } else if (IsLowSurrogate(Unit)) {
          FailAfter(I + 5, "Unpaired low surrogate");
        } else {
          Out.push_back(Unit);
          I += 6;
        }
        break;
      }
      default:
        FailAfter(I + 1, "Invalid string escape");
    }
  }
}

// A string, number or literal at FPos, attached to Container (or returned as the root).
TJsonNode* TJsonParser::ParseScalar(TJsonNode* Container, std::u16string&& Name) {
  const char16_t* Data = FText.data();
  const size_t N = FText.size();
  // At the end of the text this is a null unit, which ends in "Expected JSON value".
  const char16_t C = FPos < N ? Data[FPos] : u'\0';
  std::unique_ptr<TJsonNode> Node;
  if (C == u'"') {
    ++FPos;
    Node = std::make_unique<TJsonNode>(TJsonNodeKind::jnString);
    // The node is still held by the unique_ptr, so a fault inside the string frees it.
    ParseStringInto(Node->FText);
  } else if (C == u'-' || IsDigit(C)) {
    const TNumberScan Scan = ScanNumber(FText, FPos);
    if (Scan.Error != nullptr) FailAt(Scan.ErrorIndex, Scan.Error);
    Node = std::make_unique<TJsonNode>(TJsonNodeKind::jnNumber);
    // The source spelling is kept, so "1.50" is written back as "1.50" and long numbers lose no
    // digits.
    Node->FText.assign(Data + FPos, Scan.End - FPos);
    FPos = Scan.End;
  } else if (C == u't' || C == u'f' || C == u'n') {
    const std::u16string_view Literal = C == u't' ? u"true" : C == u'f' ? u"false" : u"null";
    // Near the end substr returns fewer units, so "tru" simply compares unequal. In "truex" the
    // literal passes and the caller then reports the x.
    if (FText.substr(FPos, Literal.size()) != Literal) FailAt(FPos, "Invalid literal");
    Node = std::make_unique<TJsonNode>(C == u'n' ? TJsonNodeKind::jnNull : TJsonNodeKind::jnBoolean);
    if (C != u'n') Node->FText = Literal;
    FPos += Literal.size();
  } else {
    FailAt(FPos, "Expected JSON value");
  }
  // Without a container the node is the root, and the caller must take ownership of the raw
  // pointer.
  if (Container == nullptr) return Node.release();
  Node->FName = std::move(Name);
  TJsonNode* Raw = Node.release();
  Container->Link(Raw);
  return Raw;
}

std::unique_ptr<TJsonNode> TJsonParser::Parse() {
  // Keeps Index + 2 in FailAfter within 32 bits: the last index of a text of 2147483646 units
  // gives 2147483647.
  if (FText.size() > MAX_TEXT_UNITS)
    throw EJsonError("JSON text of " + std::to_string(FText.size()) + " UTF-16 units exceeds the limit of " +
                     std::to_string(MAX_TEXT_UNITS));
  CheckNoRawNull();
  const size_t N = FText.size();
  const auto Peek = [&]() -> char16_t { return FPos < N ? FText[FPos] : u'\0'; };
  // Takes the next unit and returns its index (the end of the text is taken without moving).
  const auto Take = [&]() -> size_t { return FPos < N ? FPos++ : FPos; };
  // Expects FPos at the opening quotation mark and leaves it at the first unit of the member's
  // value. Serves both the first member after a brace and each one after a comma.
  const auto ReadMemberName = [&](std::u16string& Name) {
    if (Peek() != u'"') FailAt(FPos, "Expected object member name");
    ++FPos;
    ParseStringInto(Name);
    SkipWhiteSpace();
    const size_t At = Take();
    if (At >= N || FText[At] != u':') FailAfter(At, "Expected colon after object member name");
    SkipWhiteSpace();
  };

  // The mark is skipped but still counts in positions and columns of the first line.
  if (Peek() == 0xFEFF) ++FPos;
  SkipWhiteSpace();
  // Owns the outermost container from the moment it is opened, so an exception frees everything
  // linked so far.
  std::unique_ptr<TJsonNode> Root;
  // The innermost open array or object; the open ones are its chain of parents, so nesting
  // costs no stack.
  TJsonNode* Container = nullptr;
  std::u16string Name;
  for (;;) {
    // One value at FPos.
    const char16_t C = Peek();
    bool Closed = true;  // the value is complete (scalar or empty container)
    if (C == u'[' || C == u'{') {
      // Counts open containers only: with a limit of 1, [1] passes and [[1]] fails at its second
      // bracket.
      if (FDepth + 1 > FMaxDepth) FailAt(FPos, "Maximum nesting depth exceeded");
      ++FDepth;
      ++FPos;
      auto Node = std::make_unique<TJsonNode>(C == u'[' ? TJsonNodeKind::jnArray : TJsonNodeKind::jnObject);
      TJsonNode* Raw = Node.release();
      if (Container == nullptr) {
        Root.reset(Raw);
      } else {
        Raw->FName = std::move(Name);
        // Linked while still empty, so the node is owned by the tree before its contents are read.
        Container->Link(Raw);
      }
      // A moved-from string has no defined content, and array elements must not inherit a name.
      Name.clear();
      Container = Raw;
      SkipWhiteSpace();
      const char16_t Close = C == u'[' ? u']' : u'}';
      if (Peek() == Close) {
        ++FPos;
        // An empty container is complete at once, so the parent is the innermost open one again,
        // or nullptr after the root.
        Container = Container->FParent;
        --FDepth;
      } else {
        Closed = false;
        // The first name is read here and the later ones after their commas, so Name is ready when
        // the value's turn comes.
        if (C == u'{') ReadMemberName(Name);
      }
    } else {
      TJsonNode* Node = ParseScalar(Container, std::move(Name));
      Name.clear();
      if (Container == nullptr) Root.reset(Node);
    }
    if (!Closed) continue;
    // After a complete value: a separator starts the next value, a closing bracket or brace
    // completes the container, which is then a complete value itself.
    bool NextValue = false;
    // One value can end several containers. In [[1],2] the bracket after 1 closes the inner array,
    // and the comma that follows belongs to the outer one.
    while (Container != nullptr && !NextValue) {
      SkipWhiteSpace();
      const size_t At = Take();
      const char16_t D = At < N ? FText[At] : u'\0';
      if (Container->FKind == TJsonNodeKind::jnArray) {
        if (D == u',') {
          // A value must follow now, so "[1,]" fails at the bracket with "Expected JSON value".
          SkipWhiteSpace();
          NextValue = true;
        } else if (D == u']') {
          Container = Container->FParent;
          --FDepth;
        } else {
          FailAfter(At, "Expected comma or closing bracket");
        }
      } else {
        if (D == u',') {
          SkipWhiteSpace();
          // A name is required after the comma, so a trailing comma before the closing brace is
          // refused here.
          ReadMemberName(Name);
          NextValue = true;
        } else if (D == u'}') {
          Container = Container->FParent;
          --FDepth;
        } else {
          FailAfter(At, "Expected comma or closing brace");
        }
      }
    }
    // The loop above ended because no container is left open: the root is complete.
    if (!NextValue) break;
  }
  SkipWhiteSpace();
  // Only white space may follow the root, so "1 2" fails at the 2.
  if (FPos < N) FailAt(FPos, "Unexpected text after JSON value");
  return Root;
}

bool JsonIsValidNumber(std::u16string_view Text) {
  if (Text.empty()) return false;
  const TNumberScan Scan = ScanNumber(Text, 0);
  // The scan must use up the whole text: "12 " is well formed up to index 2 but has length 3.
  return Scan.Error == nullptr && Scan.End == Text.size();
}

std::u16string JsonQuote(std::u16string_view Text) {
  TUnicodeBuilder Out;
  // Adds the surrounding quotation marks, so empty text gives a pair of them; an unpaired
  // surrogate raises EJsonError.
  QuoteInto(Out, Text);
  return Out.ToUnicodeString();
}

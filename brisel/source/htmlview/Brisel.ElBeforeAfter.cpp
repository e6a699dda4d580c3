/*
 * Builds the child nodes of generated before and after elements from the content property. Each
 * cascade passes through AddStyle, which resolves the value to text, scans it for quoted strings
 * and function calls, and turns these into word, space and image nodes through AddText and
 * AddFunction. The new nodes are then compared with the old ones by signature, and the old set
 * stays when nothing differs. Replaced nodes are forgotten by the document but kept alive in
 * FRetired until FlushRetired, because boxes may still point to them.
 */
#include "brisel/source/htmlview/Brisel.ElBeforeAfter.h"

#include <charconv>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.CssTokenizer.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElImage.h"
#include "brisel/source/htmlview/Brisel.ElText.h"
#include "brisel/source/htmlview/Brisel.Style.h"

namespace {

constexpr std::string_view CssSpaces = " \n\r\t\f";
constexpr char SignatureMark = '\x01';

bool IsCssSpace(char C) { return CssSpaces.find(C) != std::string_view::npos; }

bool IsHexDigit(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

// Keywords that generate nothing (and so leave earlier generated content in place).
bool GeneratesNothing(std::string_view Content) {
  return Content.empty() || Content == "none" || Content == "normal" || Content == "open-quote" ||
         Content == "close-quote" || Content == "no-open-quote" || Content == "no-close-quote";
}

// The arguments of counter() and counters(): split at commas outside double quotes, trimmed.
std::vector<std::string> SplitArguments(std::string_view Arguments) {
  std::vector<std::string> Parts;
  BriselSplitString(Arguments, Parts, ",", "", "\"");
  for (std::string& Part : Parts) Part = BriselTrim(Part, CssSpaces);
  return Parts;
}

// Installs the factory of generated elements before main runs; the element base reads it.
[[maybe_unused]] const bool FactoryInstalled = (BriselCreateBeforeAfterFunc = &CreateBeforeAfter, true);

}  // namespace

// Turns the hex digits of an escape into UTF-8, so "41" gives "A". Empty or unparsable input,
// zero, surrogates such as "D800" and values above 10FFFF all give the replacement character, so
// the result is never empty.
std::string ConvertEscape(std::string_view HexDigits) {
  constexpr uint32_t Replacement = 0xFFFD;
  uint32_t Code = 0;
  const char* End = HexDigits.data() + HexDigits.size();
  const auto [Ptr, Error] = std::from_chars(HexDigits.data(), End, Code, 16);
  if (HexDigits.empty() || Error != std::errc() || Ptr != End || Code == 0 || Code > 0x10FFFF ||
      (Code >= 0xD800 && Code <= 0xDFFF))
    Code = Replacement;
  std::string Text;
  AppendUtf8Char(Text, Code);
  return Text;
}

// Expects Pos just after the opening quote and leaves it just after the closing one, or at the end
// of the text if the string is unterminated. With a double quote as Quote, the input \41 B" reads
// the digits 41, swallows the blank that ends the escape and returns AB.
std::string ReadCssString(std::string_view Text, size_t& Pos, char Quote) {
  std::string Result;
  while (Pos < Text.size()) {
    const char C = Text[Pos++];
    if (C == Quote) break;
    if (C != '\\') {
      Result += C;
      continue;
    }
    if (Pos >= Text.size()) break;  // a lone backslash at the end is dropped
    const char Next = Text[Pos];
    if (IsHexDigit(Next)) {
      const size_t Start = Pos;
      while (Pos < Text.size() && Pos - Start < 6 && IsHexDigit(Text[Pos])) ++Pos;
      Result += ConvertEscape(Text.substr(Start, Pos - Start));
      // One white-space character (a CR LF pair counting as one) ends the escape.
      if (Pos + 1 < Text.size() && Text[Pos] == '\r' && Text[Pos + 1] == '\n')
        Pos += 2;
      else if (Pos < Text.size() && IsCssSpace(Text[Pos]))
        ++Pos;
    } else if (Next == '\n' || Next == '\r' || Next == '\f') {
      // An escaped line break continues the string without it.
      ++Pos;
      if (Next == '\r' && Pos < Text.size() && Text[Pos] == '\n') ++Pos;
    } else {
      // Other escaped characters stand for themselves, which is how an escaped quote gets into the
      // string without ending it.
      Result += Next;
      ++Pos;
    }
  }
  return Result;
}

TBriselElement* CreateBeforeAfter(TBriselDocument* Document, bool IsBefore) {
  // The registry owns generated elements; without a document nothing could.
  if (!Document) return nullptr;
  std::unique_ptr<TBriselElement> Element;
  if (IsBefore)
    Element = std::make_unique<TBriselElBefore>(Document);
  else
    Element = std::make_unique<TBriselElAfter>(Document);
  return Document->RegisterElement(std::move(Element));
}

TBriselElBeforeAfterBase::TBriselElBeforeAfterBase(TBriselDocument* Document, bool IsBefore)
    : TBriselHtmlTag(Document) {
  FTag = IsBefore ? bsid__tag_before : bsid__tag_after;
}

TBriselElBeforeAfterBase::~TBriselElBeforeAfterBase() {
  // FChildren holds plain pointers to nodes that FGenerated owns, so it is emptied before they are
  // destroyed.
  FChildren.clear();
  FGenerated.clear();
  FRetired.clear();
}

void TBriselElBeforeAfterBase::ClearRenders() {
  TBriselHtmlTag::ClearRenders();
  for (const auto& Child : FGenerated) Child->ClearRenders();
}

void TBriselElBeforeAfterBase::FlushRetired() { FRetired.clear(); }

// Flattens the children to one string for comparison: texts and spaces add their source text,
// other nodes their src between two marks. The marks keep an image apart from a text that spells
// the same address.
std::string TBriselElBeforeAfterBase::ContentSignature() {
  std::string Signature;
  for (TBriselElement* Child : FChildren) {
    if (Child->IsText()) {
      Child->GetText(Signature);
    } else {
      Signature += SignatureMark;
      Signature += Child->GetAttr("src", "");
      Signature += SignatureMark;
    }
  }
  return Signature;
}

// The child is linked through its plain pointer first, since the move into FGenerated empties
// Child.
void TBriselElBeforeAfterBase::AppendGenerated(std::unique_ptr<TBriselElement> Child) {
  AppendChild(Child.get());
  FGenerated.push_back(std::move(Child));
}

// Cuts the text into one node per word and one per white-space character, so "a b" gives a text, a
// space and a text. The loop runs one step past the last character to flush a final word; empty
// text adds nothing.
void TBriselElBeforeAfterBase::AddText(std::string_view Text) {
  size_t Start = 0;
  for (size_t I = 0; I <= Text.size(); ++I) {
    if (I < Text.size() && !IsCssSpace(Text[I])) continue;
    if (I > Start) AppendGenerated(std::make_unique<TBriselElText>(Text.substr(Start, I - Start), FDocument));
    if (I < Text.size()) AppendGenerated(std::make_unique<TBriselElSpace>(Text.substr(I, 1), FDocument));
    Start = I + 1;
  }
}

void TBriselElBeforeAfterBase::AddFunction(std::string_view Name, std::string_view Arguments) {
  if (Name == "attr") {
    // The attribute is read from the element this one was generated for, its parent; a missing or
    // empty attribute adds no node.
    if (!FParent) return;
    const std::string Value = FParent->GetAttr(BriselLowerCase(BriselTrim(Arguments, CssSpaces)), "");
    if (!Value.empty()) AddText(Value);
  } else if (Name == "counter") {
    const std::vector<std::string> Parts = SplitArguments(Arguments);
    if (Parts.empty()) return;
    AddText(GetCounterValue(Parts[0], Parts.size() >= 2 ? std::string_view(Parts[1]) : std::string_view()));
  } else if (Name == "counters") {
    AddText(GetCountersValue(SplitArguments(Arguments)));
  } else if (Name == "url") {
    std::string Url = BriselTrim(Arguments, CssSpaces);
    if (!Url.empty() && (Url.front() == '\'' || Url.front() == '"')) Url.erase(0, 1);
    if (!Url.empty() && (Url.back() == '\'' || Url.back() == '"')) Url.pop_back();
    if (Url.empty()) return;
    auto Image = std::make_unique<TBriselElImage>(FDocument);
    Image->SetAttr("src", Url);
    Image->SetAttr("style", "display:inline-block");
    Image->SetTagName("img");
    // The plain pointer is taken before the move, because Image is null afterwards and the
    // attributes are parsed only once the image has its parent.
    TBriselElImage* Added = Image.get();
    AppendGenerated(std::move(Image));
    Added->ParseAttributes();
  }
}

void TBriselElBeforeAfterBase::AddStyle(const TBriselStyle& Style) {
  TBriselHtmlTag::AddStyle(Style);

  std::string Content;
  const TBriselPropertyValue& Declared = Style.GetProperty(bsid_content);
  if (Declared.Kind == TBriselPropertyValueKind::pvkString) {
    Content = Declared.StrValue;
  } else if (Declared.Kind == TBriselPropertyValueKind::pvkTokenVec) {
    Content = BriselTrim(BriselResolveCssVars(BriselCssGetRepr(Declared.TokenVec, 0, -1, false), this), CssSpaces);
  }

  // The same text gives the same nodes, unless it reads attributes, which may have changed.
  if (!FChildren.empty() && Content == FContentText &&
      BriselLowerCase(Content).find("attr") == std::string::npos)
    return;

  // The signature walks FChildren, so it must be taken before the old nodes are moved out and the
  // list is cleared.
  const std::string OldSignature = ContentSignature();
  std::vector<std::unique_ptr<TBriselElement>> Old = std::move(FGenerated);
  FGenerated.clear();
  FChildren.clear();

  if (!GeneratesNothing(Content)) {
    std::string Word;  // a function name in the making; bare keywords are dropped
    // For "Fig. " counter(f) the quote branch adds the word Fig. and a space; the letters up to
    // the parenthesis then collect in Word, which trims to counter and is called with f. A missing
    // closing parenthesis lets the arguments run to the end.
    for (size_t Pos = 0; Pos < Content.size();) {
      const char C = Content[Pos++];
      if (C == '"' || C == '\'') {
        Word.clear();
        AddText(ReadCssString(Content, Pos, C));
      } else if (C == '(') {
        const std::string Name = BriselLowerCase(BriselTrim(Word, CssSpaces));
        size_t Close = Content.find(')', Pos);
        if (Close == std::string::npos) Close = Content.size();
        const std::string_view Arguments = std::string_view(Content).substr(Pos, Close - Pos);
        Pos = Close < Content.size() ? Close + 1 : Close;
        AddFunction(Name, Arguments);
        Word.clear();
      } else {
        Word += C;
      }
    }
  }

  // Detaches the nodes just built, destroys them by moving the old set over FGenerated, and points
  // FChildren at the old nodes again.
  const auto RestoreOld = [&] {
    for (const auto& Child : FGenerated) Child->SetParent(nullptr);
    FChildren.clear();
    FGenerated = std::move(Old);
    for (const auto& Child : FGenerated) FChildren.push_back(Child.get());
  };
  // FContentText is left alone here: after "x" and then none, the nodes of "x" remain, and a later
  // "x" still matches them and returns early.
  if (FGenerated.empty()) {
    RestoreOld();
    return;
  }
  if (!Old.empty() && ContentSignature() == OldSignature) {
    // Same nodes as before: the old ones stay, and with them their boxes.
    FContentText = Content;
    RestoreOld();
    return;
  }
  FContentText = Content;
  // The document forgets each node while it is still alive. Moving the pointers out leaves Old
  // with the same number of emptied entries, so the test on Old below still tells whether nodes
  // were replaced.
  for (auto& Child : Old) {
    if (FDocument) FDocument->ForgetElement(Child.get());
    FRetired.push_back(std::move(Child));
  }
  // Boxes may point to the retired nodes, and the new nodes have none yet: a render tree built
  // before must be built again. The first cascade runs before the tree exists.
  if (FDocument && (!Old.empty() || FDocument->RootRender())) FDocument->MarkRenderTreeDirty();
}

#include "brisel/source/htmlview/Brisel.HtmlTag.h"

#include <algorithm>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"

namespace {

constexpr std::string_view HtmlSpaces = " \n\r\t\f";

std::vector<std::string> SplitAtSpaces(std::string_view Value) {
  std::vector<std::string> Pieces;
  BriselSplitString(Value, Pieces, HtmlSpaces, "", "\"");
  std::erase_if(Pieces, [](const std::string& S) { return S.empty(); });
  return Pieces;
}

}  // namespace

bool ListContainsInt(const std::vector<int32_t>& List, int32_t Value) {
  return std::find(List.begin(), List.end(), Value) != List.end();
}

bool ListContainsIntSorted(const std::vector<int32_t>& List, int32_t Value) {
  return std::binary_search(List.begin(), List.end(), Value);
}

void SortIntVector(std::vector<int32_t>& List) { std::sort(List.begin(), List.end()); }

TBriselHtmlTag::TBriselHtmlTag(TBriselDocument* Document) : TBriselElement(Document) {}

TBriselHtmlTag::~TBriselHtmlTag() = default;

// --- tree editing ---

bool TBriselHtmlTag::AppendChild(TBriselElement* Child) {
  if (!Child) return false;
  Child->SetParent(this);
  FChildren.push_back(Child);
  return true;
}

bool TBriselHtmlTag::InsertBefore(TBriselElement* Child, TBriselElement* Before) {
  if (!Child) return false;
  if (!Before) return AppendChild(Child);
  const auto It = std::find(FChildren.begin(), FChildren.end(), Before);
  if (It == FChildren.end()) return false;
  Child->SetParent(this);
  FChildren.insert(It, Child);
  return true;
}

bool TBriselHtmlTag::RemoveChild(TBriselElement* Child) {
  if (!Child || Child->Parent() != this) return false;
  Child->SetParent(nullptr);
  std::erase(FChildren, Child);
  return true;
}

void TBriselHtmlTag::ClearRecursive() {
  // Taken out first: unregistering a child also drops it from its parent's list.
  const TBriselElementList Children = std::move(FChildren);
  FChildren.clear();
  if (!FDocument) return;
  for (auto It = Children.rbegin(); It != Children.rend(); ++It) FDocument->UnregisterElement(*It);
}

// --- names and attributes ---

std::string TBriselHtmlTag::GetTagName() const { return BriselStr(FTag); }

void TBriselHtmlTag::SetTagName(std::string_view Name) { FTag = BriselId(Name); }

void TBriselHtmlTag::SetData(std::string_view) {}

TBriselDocumentMode TBriselHtmlTag::GetDocumentMode() const {
  return FDocument ? FDocument->Mode() : TBriselDocumentMode::dmNoQuirks;
}

TBriselContainer* TBriselHtmlTag::GetDocContainer() const { return FDocument ? FDocument->Container() : nullptr; }

void TBriselHtmlTag::SetAttr(std::string_view Name, std::string_view Value) {
  FAttributes.insert_or_assign(std::string(Name), std::string(Value));
  const std::string LowerName = BriselLowerCase(std::string(Name));
  if (LowerName != "class" && LowerName != "id") return;
  // Quirks mode compares class names and ids without case; the selectors are lower-cased too.
  const std::string Text =
      GetDocumentMode() == TBriselDocumentMode::dmQuirks ? BriselLowerCase(std::string(Value)) : std::string(Value);
  if (LowerName == "id") {
    FId = BriselIdCS(Text);
    return;
  }
  FClassNames = SplitAtSpaces(Text);
  FClassIds.clear();
  for (const std::string& Class : FClassNames) FClassIds.push_back(BriselIdCS(Class));
  SortIntVector(FClassIds);
}

std::string TBriselHtmlTag::GetAttr(std::string_view Name, std::string_view Default) const {
  const auto It = FAttributes.find(Name);
  return It != FAttributes.end() ? It->second : std::string(Default);
}

std::string TBriselHtmlTag::DumpGetName() const {
  return FTag == -1 ? std::string("anon [html_tag]") : GetTagName() + " [html_tag]";
}

// --- pseudo-class state ---

bool TBriselHtmlTag::HasPseudoClass(int32_t Id) const { return ListContainsInt(FPseudoClasses, Id); }

bool TBriselHtmlTag::SetPseudoClass(int32_t PseudoClassId, bool On) {
  const auto It = std::find(FPseudoClasses.begin(), FPseudoClasses.end(), PseudoClassId);
  if (On == (It != FPseudoClasses.end())) return false;
  if (On)
    FPseudoClasses.push_back(PseudoClassId);
  else
    FPseudoClasses.erase(It);
  if (PseudoClassId == bsid_focus) SetPseudoClassUpwards(bsid_focus_within, On);
  return true;
}

bool TBriselHtmlTag::SetPseudoClassUpwards(int32_t PseudoClassId, bool On) {
  bool Changed = false;
  for (TBriselElement* E = this; E; E = E->Parent())
    if (E->SetPseudoClass(PseudoClassId, On)) Changed = true;
  return Changed;
}

bool TBriselHtmlTag::OnMouseOver() { return SetPseudoClassUpwards(bsid_hover, true); }

bool TBriselHtmlTag::OnMouseLeave() {
  const bool Hover = SetPseudoClassUpwards(bsid_hover, false);
  const bool Active = SetPseudoClassUpwards(bsid_active, false);
  return Hover || Active;
}

bool TBriselHtmlTag::OnLButtonDown() { return SetPseudoClassUpwards(bsid_active, true); }

bool TBriselHtmlTag::OnLButtonUp(bool IsClick) {
  const bool Changed = SetPseudoClassUpwards(bsid_active, false);
  if (IsClick) OnClick();
  return Changed;
}

void TBriselHtmlTag::OnClick() {
  if (IsRoot()) return;
  if (TBriselContainer* Container = GetDocContainer(); Container && Container->OnElementClick(this)) return;
  FParent->OnClick();
}

// --- element state that selectors test ---

bool TBriselHtmlTag::IsDisableableType() const {
  switch (FTag) {
    case bsid_button: case bsid_fieldset: case bsid_input: case bsid_optgroup: case bsid_option: case bsid_select:
    case bsid_textarea:
      return true;
    default:
      return false;
  }
}

bool TBriselHtmlTag::IsEffectivelyDisabled() const {
  if (!IsDisableableType()) return false;
  if (HasAttr("disabled")) return true;
  const TBriselElement* OnPath = this;
  for (const TBriselElement* E = FParent; E; OnPath = E, E = E->Parent()) {
    const auto* Fieldset = dynamic_cast<const TBriselHtmlTag*>(E);
    if (!Fieldset || Fieldset->FTag != bsid_fieldset || !Fieldset->HasAttr("disabled")) continue;
    const auto& Children = Fieldset->Children();
    const auto Legend = std::find_if(Children.begin(), Children.end(),
                                     [](const TBriselElement* C) { return C->GetTag() == bsid_legend; });
    if (Legend == Children.end() || *Legend != OnPath) return true;
  }
  return false;
}

bool TBriselHtmlTag::MatchDocLang(std::string_view Language) const {
  return FDocument && FDocument->MatchLang(Language);
}

bool TBriselHtmlTag::IsEmptyForSelector() {
  for (TBriselElement* Child : FChildren) {
    if (Child->IsComment() || Child->IsGeneratedElement()) continue;
    if (!Child->IsTextRun()) return false;
    std::string Text;
    Child->GetText(Text);
    if (!Text.empty()) return false;
  }
  return true;
}

int32_t TBriselHtmlTag::ChildIndex(const TBriselElement* Child) {
  const int32_t Count = static_cast<int32_t>(FChildren.size());
  if (FChildIndexCache + 1 < Count && FChildren[FChildIndexCache + 1] == Child) return ++FChildIndexCache;
  if (FChildIndexCache < Count && FChildren[FChildIndexCache] == Child) return FChildIndexCache;
  const auto It = std::find(FChildren.begin(), FChildren.end(), Child);
  if (It == FChildren.end()) return -1;
  FChildIndexCache = static_cast<int32_t>(It - FChildren.begin());
  return FChildIndexCache;
}

// --- selector matching ---

uint32_t TBriselHtmlTag::SelectAttribute(const TBriselAttrSelector& Test) const {
  const auto It = FAttributes.find(BriselStr(Test.NameId));
  if (It == FAttributes.end()) return 0;
  const std::string Value = Test.CaseInsensitive ? BriselLowerCase(It->second) : It->second;
  const std::string_view V = Value;
  const std::string_view E = Test.Value;
  bool Pass = false;
  switch (Test.Op) {
    case 0: Pass = true; break;
    case '=': Pass = V == E; break;
    case '~': {
      if (E.empty()) break;
      const auto Pieces = SplitAtSpaces(V);
      Pass = std::find(Pieces.begin(), Pieces.end(), E) != Pieces.end();
      break;
    }
    case '|': Pass = V == E || (V.starts_with(E) && V.size() > E.size() && V[E.size()] == '-'); break;
    case '^': Pass = !E.empty() && V.starts_with(E); break;
    case '$': Pass = !E.empty() && V.ends_with(E); break;
    case '*': Pass = !E.empty() && V.find(E) != std::string_view::npos; break;
    default: break;  // negative: a test that never matches
  }
  return Pass ? 1 : 0;
}

uint32_t TBriselHtmlTag::SelectPseudoClass(const TBriselAttrSelector& Test) {
  TBriselElement* Parent = FParent;
  const int32_t A = Test.A;
  const int32_t B = Test.B;
  const TBriselCssSelectorList* Of = Test.SelectorList.get();
  bool Pass = false;
  switch (Test.NameId) {
    case bsid_only_child: Pass = Parent && Parent->IsOnlyChild(this, false); break;
    case bsid_only_of_type: Pass = Parent && Parent->IsOnlyChild(this, true); break;
    case bsid_first_child: Pass = Parent && Parent->IsNthChild(this, 0, 1, false, nullptr); break;
    case bsid_first_of_type: Pass = Parent && Parent->IsNthChild(this, 0, 1, true, nullptr); break;
    case bsid_last_child: Pass = Parent && Parent->IsNthLastChild(this, 0, 1, false, nullptr); break;
    case bsid_last_of_type: Pass = Parent && Parent->IsNthLastChild(this, 0, 1, true, nullptr); break;
    case bsid_nth_child: Pass = (A || B) && Parent && Parent->IsNthChild(this, A, B, false, Of); break;
    case bsid_nth_of_type: Pass = (A || B) && Parent && Parent->IsNthChild(this, A, B, true, nullptr); break;
    case bsid_nth_last_child: Pass = (A || B) && Parent && Parent->IsNthLastChild(this, A, B, false, Of); break;
    case bsid_nth_last_of_type:
      Pass = (A || B) && Parent && Parent->IsNthLastChild(this, A, B, true, nullptr);
      break;
    case bsid_is: Pass = Of && Select(*Of, true) != 0; break;
    case bsid_not: Pass = !(Of && Select(*Of, true) != 0); break;
    case bsid_lang: Pass = MatchDocLang(Test.Value); break;
    case bsid_disabled: Pass = IsEffectivelyDisabled(); break;
    case bsid_enabled: Pass = IsDisableableType() && !IsEffectivelyDisabled(); break;
    case bsid_empty: Pass = IsEmptyForSelector(); break;
    default: Pass = HasPseudoClass(Test.NameId); break;
  }
  return Pass ? 1 : 0;
}

uint32_t TBriselHtmlTag::SelectCompound(const TBriselCompoundSelector& Compound, bool ApplyPseudo) {
  if (Compound.TagId != BriselStarId && Compound.TagId != FTag) return 0;
  // A bare universal ::before / ::after styles the generated element itself.
  const bool BarePseudo = Compound.TagId == BriselStarId && Compound.Selectors.size() == 1;
  uint32_t Flags = bmfMatched;
  for (const auto& Test : Compound.Selectors) {
    switch (Test->SelType) {
      case TBriselAttrSelectType::astClass:
        if (!ListContainsIntSorted(FClassIds, Test->NameId)) return 0;
        break;
      case TBriselAttrSelectType::astId:
        if (Test->NameId != FId) return 0;
        break;
      case TBriselAttrSelectType::astAttribute:
        if (!SelectAttribute(*Test)) return 0;
        break;
      case TBriselAttrSelectType::astPseudoClass:
        if (!ApplyPseudo)
          Flags |= bmfPseudoSkipped;
        else if (!SelectPseudoClass(*Test))
          return 0;
        break;
      case TBriselAttrSelectType::astPseudoElement:
        if (Test->NameId == bsid_after) {
          if (BarePseudo && FTag != bsid__tag_after) return 0;
          Flags |= bmfPseudoAfter;
        } else if (Test->NameId == bsid_before) {
          if (BarePseudo && FTag != bsid__tag_before) return 0;
          Flags |= bmfPseudoBefore;
        } else {
          return 0;
        }
        break;
    }
  }
  return Flags;
}

uint32_t TBriselHtmlTag::SelectSel(const TBriselCssSelector& Selector, bool ApplyPseudo) {
  uint32_t Result = SelectCompound(*Selector.Right, ApplyPseudo);
  if (!Result || !Selector.Left) return Result;
  if (!FParent) return 0;
  const TBriselCssSelector& Left = *Selector.Left;
  bool Skipped = false;
  switch (Selector.Combinator) {
    case ' ':
      if (!FindAncestor(Left, ApplyPseudo, &Skipped)) return 0;
      break;
    case '+':
      if (!FParent->FindAdjacentSibling(this, Left, ApplyPseudo, &Skipped)) return 0;
      break;
    case '~':
      if (!FParent->FindSibling(this, Left, ApplyPseudo, &Skipped)) return 0;
      break;
    case '>': {
      const uint32_t ParentResult = FParent->SelectSel(Left, ApplyPseudo);
      if (!ParentResult) return 0;
      return Result | ParentResult;
    }
    default:
      return 0;
  }
  return Skipped ? Result | bmfPseudoSkipped : Result;
}

uint32_t TBriselHtmlTag::Select(const TBriselCssSelectorList& Selectors, bool ApplyPseudo) {
  for (const auto& Selector : Selectors)
    if (const uint32_t Result = SelectSel(*Selector, ApplyPseudo)) return Result;
  return 0;
}

void TBriselHtmlTag::SelectAll(const TBriselCssSelector& Selector, TBriselElementList& List) {
  if (SelectSel(Selector, true)) List.push_back(this);
  for (size_t I = 0; I < FChildren.size(); ++I) FChildren[I]->SelectAll(Selector, List);
}

TBriselElement* TBriselHtmlTag::FindAncestor(const TBriselCssSelector& Selector, bool ApplyPseudo,
                                             bool* PseudoFlag) {
  for (TBriselElement* E = FParent; E; E = E->Parent()) {
    if (const uint32_t Result = E->SelectSel(Selector, ApplyPseudo)) {
      if (PseudoFlag) *PseudoFlag = (Result & bmfPseudoSkipped) != 0;
      return E;
    }
  }
  if (PseudoFlag) *PseudoFlag = false;
  return nullptr;
}

TBriselElement* TBriselHtmlTag::FindAdjacentSibling(const TBriselElement* Element, const TBriselCssSelector& Selector,
                                                    bool ApplyPseudo, bool* PseudoFlag) {
  if (PseudoFlag) *PseudoFlag = false;
  if (Element->IsTextRun()) return nullptr;
  for (int32_t I = ChildIndex(Element) - 1; I >= 0; --I) {
    TBriselElement* Sibling = FChildren[I];
    if (Sibling->IsTextRun()) continue;
    const uint32_t Result = Sibling->SelectSel(Selector, ApplyPseudo);
    if (!Result) return nullptr;
    if (PseudoFlag) *PseudoFlag = (Result & bmfPseudoSkipped) != 0;
    return Sibling;
  }
  return nullptr;
}

TBriselElement* TBriselHtmlTag::FindSibling(const TBriselElement* Element, const TBriselCssSelector& Selector,
                                            bool ApplyPseudo, bool* PseudoFlag) {
  if (PseudoFlag) *PseudoFlag = false;
  if (Element->IsTextRun()) return nullptr;
  const int32_t Index = ChildIndex(Element);
  for (int32_t I = 0; I < Index; ++I) {
    TBriselElement* Sibling = FChildren[I];
    if (Sibling->IsTextRun()) continue;
    if (const uint32_t Result = Sibling->SelectSel(Selector, ApplyPseudo)) {
      if (PseudoFlag) *PseudoFlag = (Result & bmfPseudoSkipped) != 0;
      return Sibling;
    }
  }
  return nullptr;
}

bool TBriselHtmlTag::CountsForNth(TBriselElement* Child, const TBriselElement* Element, bool OfType,
                                  const TBriselCssSelectorList* Selectors) {
  if (OfType) return Child->GetTag() == Element->GetTag();
  return !Selectors || Selectors->empty() || Child->Select(*Selectors, true) != 0;
}

namespace {

// Whether position J (counted from 1) is of the form A*n + B for some n >= 0.
bool IsNthPosition(int64_t J, int32_t A, int32_t B) {
  if (A == 0) return J == B;
  const int64_t Offset = J - B;
  return (Offset == 0 || (Offset > 0) == (A > 0)) && Offset % A == 0;
}

}  // namespace

bool TBriselHtmlTag::IsNthChild(const TBriselElement* Element, int32_t A, int32_t B, bool OfType,
                                const TBriselCssSelectorList* Selectors) {
  int64_t J = 1;
  for (TBriselElement* Child : FChildren) {
    if (Child->IsTextRun() || Child->IsGeneratedElement()) continue;
    const bool Counts = CountsForNth(Child, Element, OfType, Selectors);
    if (Child == Element) return Counts && IsNthPosition(J, A, B);
    if (!Counts) continue;
    ++J;
    if (A == 0 && J > B) return false;
  }
  return false;
}

bool TBriselHtmlTag::IsNthLastChild(const TBriselElement* Element, int32_t A, int32_t B, bool OfType,
                                    const TBriselCssSelectorList* Selectors) {
  int64_t J = 1;
  for (auto It = FChildren.rbegin(); It != FChildren.rend(); ++It) {
    TBriselElement* Child = *It;
    if (Child->IsTextRun() || Child->IsGeneratedElement()) continue;
    const bool Counts = CountsForNth(Child, Element, OfType, Selectors);
    if (Child == Element) return Counts && IsNthPosition(J, A, B);
    if (Counts) ++J;
  }
  return false;
}

bool TBriselHtmlTag::IsOnlyChild(const TBriselElement* Element, bool OfType) {
  int32_t Count = 0;
  for (const TBriselElement* Child : FChildren) {
    if (Child->IsTextRun() || Child->IsGeneratedElement()) continue;
    if (!OfType || Child->GetTag() == Element->GetTag()) ++Count;
    if (Count >= 2) return false;
  }
  return true;
}

std::unique_ptr<TBriselHtmlTag> TBriselHtmlTag::CreateAnonymous(TBriselElement* Parent, std::string_view StyleText) {
  auto Anonymous = std::make_unique<TBriselHtmlTag>(Parent->GetDocument());
  TBriselStyle Style;
  Style.Add(StyleText, "");
  Anonymous->AddStyle(Style);
  Anonymous->SetParent(Parent);
  Anonymous->ComputeStyles(true);
  return Anonymous;
}

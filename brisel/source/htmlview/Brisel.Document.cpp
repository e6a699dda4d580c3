#include "brisel/source/htmlview/Brisel.Document.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"

namespace {

// Tells an absent attribute from an empty one.
constexpr std::string_view AbsentAttr = "\x01";

}  // namespace

TBriselDocument::TBriselDocument(TBriselContainer* Container) : FContainer(Container) {}

TBriselDocument::~TBriselDocument() = default;

TBriselElement* TBriselDocument::RegisterElement(std::unique_ptr<TBriselElement> Element) {
  FElements.push_back(std::move(Element));
  return FElements.back().get();
}

void TBriselDocument::UnregisterElement(TBriselElement* Element) {
  if (!Element) return;
  if (TBriselElement* Parent = Element->FParent) std::erase(Parent->FChildren, Element);

  // The subtree, each element once even if a broken tree links one twice.
  std::vector<TBriselElement*> Subtree;
  std::unordered_set<const TBriselElement*> InSubtree;
  std::vector<TBriselElement*> Pending{Element};
  while (!Pending.empty()) {
    TBriselElement* E = Pending.back();
    Pending.pop_back();
    if (!InSubtree.insert(E).second) continue;
    Subtree.push_back(E);
    Pending.insert(Pending.end(), E->FChildren.begin(), E->FChildren.end());
  }
  for (TBriselElement* E : Subtree) ForgetElement(E);

  std::unordered_set<const TBriselElement*> Freed;
  for (const auto& Registered : FElements)
    if (InSubtree.contains(Registered.get())) Freed.insert(Registered.get());
  // Elements of the subtree that the registry does not own survive; they must not keep
  // pointers to the ones about to be freed.
  for (TBriselElement* E : Subtree)
    if (!Freed.contains(E))
      std::erase_if(E->FChildren, [&](const TBriselElement* Child) { return Freed.contains(Child); });
  std::erase_if(FElements, [&](const std::unique_ptr<TBriselElement>& E) { return Freed.contains(E.get()); });
}

void TBriselDocument::ForgetElement(TBriselElement* Element) {
  if (!Element) return;
  for (TBriselElement** Ref : {&FRoot, &FOverElement, &FDownElement, &FFocusedElement, &FSelStart, &FSelEnd,
                               &FWordAnchor, &FTitle})
    if (*Ref == Element) *Ref = nullptr;
  FSelected.erase(Element);
}

bool TBriselDocument::IsGenerated(const TBriselElement* Element) {
  const int32_t Tag = Element->GetTag();
  return Tag == -1 || Tag == bsid__tag_before || Tag == bsid__tag_after;
}

TBriselElement* TBriselDocument::GetElementById(std::string_view Id) const {
  const std::string Key = FMode == TBriselDocumentMode::dmQuirks ? BriselLowerCase(std::string(Id)) : std::string(Id);
  // A name nobody interned is no element's id; looking it up must not grow the vocabulary.
  const int32_t IdValue = BriselFindIdCS(Key);
  if (IdValue < 0) return nullptr;
  for (const auto& E : FElements)
    if (E->GetId() == IdValue && !IsGenerated(E.get())) return E.get();
  return nullptr;
}

TBriselElement* TBriselDocument::FindAnchorTarget(std::string_view Name) const {
  if (TBriselElement* Target = GetElementById(Name)) return Target;
  if (Name == AbsentAttr) return nullptr;
  for (const auto& E : FElements)
    if (!IsGenerated(E.get()) && E->GetAttr("name", AbsentAttr) == Name) return E.get();
  return nullptr;
}

bool TBriselDocument::MatchLang(std::string_view Lang) const {
  if (!FRoot) return false;
  const std::string DocLang = FRoot->GetAttr("lang", "");
  if (DocLang.empty()) return false;
  if (DocLang.size() == Lang.size()) return BriselEqualI(DocLang, Lang);
  return Lang.size() < DocLang.size() && DocLang[Lang.size()] == '-' &&
         BriselEqualI(std::string_view(DocLang).substr(0, Lang.size()), Lang);
}

float TBriselDocument::ToPixels(const TBriselCssLength& Length, const TBriselFontMetrics& Metrics, float Base) const {
  if (Length.IsPredefined()) return 0;
  const float V = Length.Value;
  const float VW = FMediaFeatures.Width;
  const float VH = FMediaFeatures.Height;
  float Px = V;
  switch (Length.Units()) {
    case TBriselCssUnits::cssUnitsPercentage: return Length.CalcPercent(Base);
    case TBriselCssUnits::cssUnitsIn: case TBriselCssUnits::cssUnitsCm: case TBriselCssUnits::cssUnitsMm:
    case TBriselCssUnits::cssUnitsPt:
      AbsoluteUnitsToPixels(V, Length.Units(), Px);
      break;
    case TBriselCssUnits::cssUnitsPc: Px = V * 16; break;
    case TBriselCssUnits::cssUnitsEm: Px = V * Metrics.Size; break;
    case TBriselCssUnits::cssUnitsEx: Px = V * Metrics.XHeight; break;
    case TBriselCssUnits::cssUnitsCh: Px = V * Metrics.ChWidth; break;
    case TBriselCssUnits::cssUnitsRem: Px = V * (FRoot ? FRoot->Css().GetFontSize() : 16.0f); break;
    case TBriselCssUnits::cssUnitsVw: case TBriselCssUnits::cssUnitsCqw: case TBriselCssUnits::cssUnitsCqi:
      Px = V * VW / 100;
      break;
    case TBriselCssUnits::cssUnitsVh: case TBriselCssUnits::cssUnitsCqh: case TBriselCssUnits::cssUnitsCqb:
      Px = V * VH / 100;
      break;
    case TBriselCssUnits::cssUnitsVmin: case TBriselCssUnits::cssUnitsCqmin: Px = V * std::min(VW, VH) / 100; break;
    case TBriselCssUnits::cssUnitsVmax: case TBriselCssUnits::cssUnitsCqmax: Px = V * std::max(VW, VH) / 100; break;
    default: break;  // none, px, fr and calc keep their value
  }
  return SanitizePixels(Px);
}

#include "brisel/source/htmlview/Brisel.RenderGrid.h"

#include <algorithm>

#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"

namespace {

// A new block box for an anonymous "display: block" element under Parent (registered with the
// document), or for no element when there is no document to own one.
std::unique_ptr<TBriselRenderItem> AnonymousBlock(TBriselElement* Parent) {
  TBriselDocument* Doc = Parent ? Parent->GetDocument() : nullptr;
  TBriselElement* Anonymous =
      Doc ? Doc->RegisterElement(TBriselHtmlTag::CreateAnonymous(Parent, "display: block")) : nullptr;
  return std::make_unique<TBriselRenderBlock>(Anonymous);
}

bool IsSpaceBox(const std::unique_ptr<TBriselRenderItem>& Box) { return Box->Element && Box->Element->IsSpace(); }

// Gives Box the parent Parent and normalises it; the box that takes its place.
std::unique_ptr<TBriselRenderItem> Normalised(std::unique_ptr<TBriselRenderItem> Box, TBriselRenderItem* Parent) {
  Box->Parent = Parent;
  if (std::unique_ptr<TBriselRenderItem> Replacement = Box->Init()) {
    Replacement->Parent = Parent;
    return Replacement;
  }
  return Box;
}

}  // namespace

std::unique_ptr<TBriselRenderItem> TBriselRenderGrid::Clone() const {
  return std::make_unique<TBriselRenderGrid>(Element);
}

std::unique_ptr<TBriselRenderItem> TBriselRenderGrid::Init() {
  TBriselRenderItemList Result, Texts;
  // A run of text joins one anonymous block; white space at its end, or all of it, is dropped.
  const auto ConvertInlines = [&] {
    while (!Texts.empty() && IsSpaceBox(Texts.back())) Texts.pop_back();
    if (Texts.empty()) return;
    std::unique_ptr<TBriselRenderItem> Wrapper = AnonymousBlock(Element);
    for (auto& Text : Texts) Wrapper->AddChild(std::move(Text));
    Texts.clear();
    Result.push_back(Normalised(std::move(Wrapper), this));
  };
  for (auto& Child : Children) {
    const TBriselElement* E = Child->Element;
    if (E && E->Css().Display == cdInlineText) {
      if (!(Texts.empty() && E->IsWhiteSpace())) Texts.push_back(std::move(Child));
      continue;  // leading white space of a run is freed with the old list
    }
    ConvertInlines();
    if (E && E->IsBlockBox()) {
      Result.push_back(Normalised(std::move(Child), this));
    } else {
      std::unique_ptr<TBriselRenderItem> Wrapper = AnonymousBlock(Child->Element);
      Wrapper->AddChild(std::move(Child));
      Result.push_back(Normalised(std::move(Wrapper), this));
    }
  }
  ConvertInlines();
  Children = std::move(Result);
  if (Element) Element->AddRender(this);
  return nullptr;
}

float TBriselRenderGrid::_RenderContent(float, float, bool, const TBriselContainingBlockContext&,
                                        TBriselFormattingContext*) {
  CollectItems();
  DetermineExplicitGrid();
  AutoPlace();
  return 0;
}

void TBriselRenderGrid::CollectItems() {
  if (Items)
    Items->clear();
  else
    Items = std::make_unique<TBriselGridItems>();
  for (size_t I = 0; I < Children.size(); ++I) {
    TBriselRenderItem* Child = Children[I].get();
    if (!Child->Element || Child->Element->Css().Display == cdNone) continue;
    auto Item = std::make_unique<TBriselGridItem>(Child, static_cast<int32_t>(I));
    if (Element) Item->ReadStyle(Child->Element->Css(), Element->Css());
    Items->push_back(std::move(Item));
  }
}

void TBriselRenderGrid::DetermineExplicitGrid() {
  if (!Columns) Columns = std::make_unique<TBriselGridTracks>();
  if (!Rows) Rows = std::make_unique<TBriselGridTracks>();
  const TBriselCssProperties* Css = Element ? &Element->Css() : nullptr;
  GridTracksFromList(Css ? Css->GridTemplateColumns.get() : nullptr, *Columns);
  GridTracksFromList(Css ? Css->GridTemplateRows.get() : nullptr, *Rows);
}

void TBriselRenderGrid::AutoPlace() {
  if (!Occupancy) Occupancy = std::make_unique<TBriselGridOccupancy>();
  TBriselGridPlacer(*Columns, *Rows, *Occupancy).AutoPlace(*Items);
}

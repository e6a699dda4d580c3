#include "support/LayoutDump.h"

#include <algorithm>
#include <charconv>

#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"

namespace {

void CollectBoxes(const TBriselElement* E, std::vector<TLayoutBox>& Boxes) {
  if (!dynamic_cast<const TBriselHtmlTag*>(E) || E->Anonymous() || TBriselDocument::IsGenerated(E)) return;
  const TBriselRenderItem* Item = E->GetRenderItem();
  if (!Item) return;  // display none: neither it nor its subtree has a box
  TBriselPosition P = Item->AbsolutePos();
  std::vector<TBriselPosition> Fragments;
  // A row keeps one piece per cell, where it is painted and hit (a cell spanning rows whole, in
  // the row it starts in); its border box is its own band across the columns.
  if (E->Css().Display != cdTableRow) Item->GetInlineBoxes(Fragments);
  if (!Fragments.empty()) {
    // An inline box split over lines: the union of its line rectangles, which are in the same
    // space as the box's own position.
    const float Dx = P.X - Item->Pos.X, Dy = P.Y - Item->Pos.Y;
    float L = Fragments[0].X, T = Fragments[0].Y, R = L + Fragments[0].Width, B = T + Fragments[0].Height;
    for (const TBriselPosition& F : Fragments) {
      L = std::min(L, F.X);
      T = std::min(T, F.Y);
      R = std::max(R, F.X + F.Width);
      B = std::max(B, F.Y + F.Height);
    }
    P = TBriselPosition::Create(L + Dx, T + Dy, R - L, B - T);
  } else {
    P.AddMargins(Item->Padding);
    P.AddMargins(Item->Borders);
  }
  Boxes.push_back({E->GetTagName(), E->GetAttr("id", ""), P.X, P.Y, P.Width, P.Height});
  for (const TBriselElement* Child : E->Children()) CollectBoxes(Child, Boxes);
}

// The shortest text that reads back as the same float.
std::string Number(float V) {
  if (V == 0) return "0";  // no "-0"
  char Buffer[32];
  const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, V);
  return std::string(Buffer, R.ptr);
}

std::string Quoted(std::string_view Text) {
  std::string Out = "\"";
  for (const char Ch : Text) {
    if (Ch == '"' || Ch == '\\') Out += '\\';
    if (static_cast<unsigned char>(Ch) < 0x20) {
      constexpr char Hex[] = "0123456789abcdef";
      Out += "\\u00";
      Out += Hex[(Ch >> 4) & 15];
      Out += Hex[Ch & 15];
      continue;
    }
    Out += Ch;
  }
  return Out + '"';
}

}  // namespace

std::unique_ptr<TBriselContainer> CreateLayoutContainer(float Width, float Height) {
  return TBriselNativeContainer::CreateOffscreen(static_cast<int32_t>(Width), static_cast<int32_t>(Height),
                                                 TBriselWebColor::Create(255, 255, 255, 255));
}

std::vector<TLayoutBox> LayoutHtmlBoxes(std::string_view Html, float Width, float Height) {
  const std::unique_ptr<TBriselContainer> Container = CreateLayoutContainer(Width, Height);
  std::vector<TLayoutBox> Boxes;
  {
    const std::unique_ptr<TBriselDocument> Doc = TBriselDocument::CreateFromString(Html, Container.get(), "", "");
    Doc->Render(Width);
    if (Doc->Root()) CollectBoxes(Doc->Root(), Boxes);
  }
  return Boxes;
}

std::string LayoutBoxJson(const TLayoutBox& Box) {
  return "{\"tag\": " + Quoted(Box.Tag) + ", \"id\": " + Quoted(Box.Id) + ", \"x\": " + Number(Box.X) +
         ", \"y\": " + Number(Box.Y) + ", \"width\": " + Number(Box.Width) + ", \"height\": " + Number(Box.Height) +
         "}";
}

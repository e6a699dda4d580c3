#include "brisel/source/htmlview/Brisel.CssCompute.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "brisel/source/common/Brisel.FontDescription.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.CssValues.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.Style.h"

const float FONTSIZETABLE[8][7] = {
    {9, 9, 9, 9, 11, 14, 18},    // 9 px
    {9, 9, 9, 10, 12, 15, 20},   // 10 px
    {9, 9, 9, 11, 13, 17, 22},   // 11 px
    {9, 9, 10, 12, 14, 18, 24},  // 12 px
    {9, 9, 10, 13, 16, 20, 26},  // 13 px
    {9, 9, 11, 14, 17, 21, 28},  // 14 px
    {9, 10, 12, 15, 17, 23, 30}, // 15 px
    {9, 10, 13, 16, 18, 24, 32}, // 16 px
};

namespace {

using P = TBriselCssProperties;
using enum TBriselCssUnits;

constexpr float PixelLimit = 10000000.0f;
constexpr float MaxFontSize = 10000.0f;
// The base size of the font-size keywords in a monospace family.
constexpr float MonospaceBaseSize = 13.0f;

// Keyword indexes of the font-size and font-weight keyword lists.
constexpr int32_t FontSizeSmaller = 7;
constexpr int32_t FontSizeLarger = 8;
enum : int32_t { fwNormal, fwBold, fwBolder, fwLighter };

// A product formed in extended precision, rounded once to float and kept within the pixel range.
float RoundPixels(long double V) {
  if (std::isnan(V)) return 0;
  return static_cast<float>(std::clamp<long double>(V, -PixelLimit, PixelLimit));
}

bool Inherits(int32_t PropId) { return BriselCssPropertyInheritance(PropId) == TBriselCssInheritance::ciInherited; }

// A keyword field keeps one byte; the alignment properties carry flags above it.
uint8_t KeywordByte(int32_t Value) { return static_cast<uint8_t>(Value & 0xFF); }

const TBriselCssKeywordField& KeywordField(int32_t PropId) {
  for (const TBriselCssKeywordField& F : BriselCssKeywordFields())
    if (F.PropId == PropId) return F;
  assert(false && "every keyword property the pass reads has a field in the record's table");
  return BriselCssKeywordFields().front();
}

const TBriselCssLengthField& LengthField(int32_t PropId) {
  for (const TBriselCssLengthField& F : BriselCssLengthFields())
    if (F.PropId == PropId) return F;
  assert(false && "every length property the pass reads has a field in the record's table");
  return BriselCssLengthFields().front();
}

// Gets keyword fields with the initial values and inheritance of the record's tables.
void GetKeywords(const TBriselElement& Element, P& Css, std::initializer_list<int32_t> PropIds) {
  for (const int32_t Id : PropIds) {
    const TBriselCssKeywordField& F = KeywordField(Id);
    Css.*F.Field = KeywordByte(Element.GetPropertyInt(Id, Inherits(Id), F.Initial, F.Field));
  }
}

// Gets length fields likewise; converted to px unless Convert is null.
void GetLengths(const TBriselElement& Element, P& Css, std::initializer_list<int32_t> PropIds,
                const TComputeContext* Convert) {
  for (const int32_t Id : PropIds) {
    const TBriselCssLengthField& F = LengthField(Id);
    TBriselCssLength& L = Css.*F.Field;
    L = Element.GetPropertyLength(Id, Inherits(Id), F.Initial, F.Field);
    if (Convert) CtxCvtUnits(L, Css.FontMetrics, *Convert);
  }
}

// One length of a group of lengths (margins, paddings, insets, corner radii): its property and
// where it sits in the group.
template <typename TGroup>
struct TGroupLength {
  int32_t PropId;
  TBriselCssLength TGroup::*Member;
};

template <typename TGroup, size_t N>
void GetLengthGroup(const TBriselElement& Element, P& Css, TGroup P::*Group, const TGroupLength<TGroup> (&Fields)[N],
                    const TBriselCssLength& Initial, const TComputeContext& Context) {
  for (const TGroupLength<TGroup>& F : Fields) {
    const auto Member = F.Member;
    TBriselCssLength& L = Css.*Group.*Member;
    L = Element.GetPropertyLength(F.PropId, false, Initial, [Group, Member](const P& C) { return C.*Group.*Member; });
    CtxCvtUnits(L, Css.FontMetrics, Context);
  }
}

constexpr TGroupLength<TBriselCssMargins> MarginFields[] = {
    {bsid_margin_left, &TBriselCssMargins::Left}, {bsid_margin_right, &TBriselCssMargins::Right},
    {bsid_margin_top, &TBriselCssMargins::Top}, {bsid_margin_bottom, &TBriselCssMargins::Bottom}};
constexpr TGroupLength<TBriselCssMargins> PaddingFields[] = {
    {bsid_padding_left, &TBriselCssMargins::Left}, {bsid_padding_right, &TBriselCssMargins::Right},
    {bsid_padding_top, &TBriselCssMargins::Top}, {bsid_padding_bottom, &TBriselCssMargins::Bottom}};
constexpr TGroupLength<TBriselCssOffsets> OffsetFields[] = {
    {bsid_left, &TBriselCssOffsets::Left}, {bsid_right, &TBriselCssOffsets::Right},
    {bsid_top, &TBriselCssOffsets::Top}, {bsid_bottom, &TBriselCssOffsets::Bottom}};

using R = TBriselCssBorderRadius;
constexpr TGroupLength<TBriselCssBorderRadius> RadiusFields[] = {
    {bsid_border_top_left_radius_x, &R::TopLeftX},         {bsid_border_top_left_radius_y, &R::TopLeftY},
    {bsid_border_top_right_radius_x, &R::TopRightX},       {bsid_border_top_right_radius_y, &R::TopRightY},
    {bsid_border_bottom_right_radius_x, &R::BottomRightX}, {bsid_border_bottom_right_radius_y, &R::BottomRightY},
    {bsid_border_bottom_left_radius_x, &R::BottomLeftX},   {bsid_border_bottom_left_radius_y, &R::BottomLeftY}};

// The four border sides in the order the pass reads them.
struct TBorderSide {
  int32_t ColorId, StyleId, WidthId;
  TBriselCssBorder TBriselCssBorders::*Side;
};
constexpr TBorderSide BorderSides[] = {
    {bsid_border_left_color, bsid_border_left_style, bsid_border_left_width, &TBriselCssBorders::Left},
    {bsid_border_right_color, bsid_border_right_style, bsid_border_right_width, &TBriselCssBorders::Right},
    {bsid_border_top_color, bsid_border_top_style, bsid_border_top_width, &TBriselCssBorders::Top},
    {bsid_border_bottom_color, bsid_border_bottom_style, bsid_border_bottom_width, &TBriselCssBorders::Bottom}};

TBriselCssLength Px(float V) { return TBriselCssLength::Create(V, cssUnitsPx); }
TBriselCssLength Number(float V) { return TBriselCssLength::Create(V, cssUnitsNone); }

// Boxes taken out of the flow, and the root, become block-level: inline-level and internal
// table displays turn into block (inline-table into table). The root also blockifies list-item.
uint8_t Blockify(uint8_t Display, bool ListItemToo) {
  if (Display == cdInlineTable) return cdTable;
  if (Display == cdInline || Display == cdInlineBlock || (Display >= cdTableCaption && Display <= cdTableRowGroup))
    return cdBlock;
  if (Display == cdListItem && ListItemToo) return cdBlock;
  return Display;
}

// A flex or grid item becomes block-level; an inline grid stays one inside a flex container.
uint8_t BlockifyItem(uint8_t Display, bool GridItem) {
  switch (Display) {
    case cdInline: case cdInlineBlock: return cdBlock;
    case cdInlineTable: return cdTable;
    case cdInlineFlex: return cdFlex;
    case cdInlineGrid: return GridItem ? static_cast<uint8_t>(cdGrid) : Display;
    default: return Display;
  }
}

bool IsFlexDisplay(uint8_t Display) { return Display == cdFlex || Display == cdInlineFlex; }
bool IsGridDisplay(uint8_t Display) { return Display == cdGrid || Display == cdInlineGrid; }

// The pass's shared context, or one built for a step that runs on its own.
const TComputeContext& ContextFor(const P& Css, const TBriselElement& Element, TComputeContext& Local) {
  if (Css.ActiveContext) return *Css.ActiveContext;
  InitComputeContext(Element, Local);
  return Local;
}

// Clears the record's ActiveContext when the pass ends, however it ends.
class [[nodiscard]] TActiveContextScope {
 public:
  TActiveContextScope(P& Css, TComputeContext& Context) : FCss(Css) { FCss.ActiveContext = &Context; }
  ~TActiveContextScope() { FCss.ActiveContext = nullptr; }
  TActiveContextScope(const TActiveContextScope&) = delete;
  TActiveContextScope& operator=(const TActiveContextScope&) = delete;

 private:
  P& FCss;
};

// The element's own declared store, for resolving its deferred calc() values; none for an
// element that keeps no declarations (a text run). The var() interface only hands it out
// read-only. A store shared between elements never holds a deferred value
// (BriselStyleShareable), so resolving leaves a shared store untouched; only a store that is
// the element's alone is ever rewritten here.
TBriselStyle* DeclaredStyle(TBriselElement& Element) {
  auto* Source = dynamic_cast<TBriselCustomPropertySource*>(&Element);
  return Source ? const_cast<TBriselStyle*>(&Source->CascadedStyle()) : nullptr;
}

TCalcContext CalcContext(float Em, float Ex, float Ch, const TComputeContext& Context) {
  TCalcContext Calc;
  Calc.EmSize = Em;
  Calc.RemSize = Context.RootFontSize;
  Calc.ExSize = Ex;
  Calc.ChSize = Ch;
  Calc.ViewportWidth = Context.Media.Width;
  Calc.ViewportHeight = Context.Media.Height;
  return Calc;
}

// Whether the element itself declares font-size as a length (an inherited size, an explicit
// inherit or no declaration at all are not).
bool DeclaresFontSizeLength(const TBriselElement& Element) {
  const TBriselCssLength Absent = TBriselCssLength::PredefValue(-1);
  const TBriselCssLength L =
      Element.GetPropertyLength(bsid_font_size, false, Absent, [&Absent](const P&) { return Absent; });
  return !(L.IsPredefined() && L.Predef() == -1);
}

// The px size of a font-size keyword over the base size (the default size, or 13 px in a
// monospace family); smaller and larger scale the parent's size.
double KeywordFontSize(int32_t Keyword, double Base, double ParentSize) {
  if (Keyword == FontSizeSmaller) return ParentSize / 1.2;
  if (Keyword == FontSizeLarger) return ParentSize * 1.2;
  if (Keyword < 0 || Keyword > 6) return ParentSize;
  const double Row = std::nearbyint(Base - 9);
  if (Row >= 0 && Row <= 7) return FONTSIZETABLE[static_cast<int>(Row)][Keyword];
  switch (Keyword) {
    case 0: return Base * 3 / 5;
    case 1: return Base * 3 * 0.25;
    case 2: return Base * 8 / 9;
    case 3: return Base;
    case 4: return Base * 6 / 5;
    case 5: return Base * 3 * 0.5;
    default: return Base + Base;
  }
}

bool IsContainerQueryUnit(TBriselCssUnits Units) { return Units >= cssUnitsCqw && Units <= cssUnitsCqmax; }

// The width container-query units resolve against: the nearest ancestor with a px width, or
// else a px maximum width above 0; the viewport width when there is none.
double QueryContainerWidth(const TBriselElement& Element, const TComputeContext& Context) {
  double Width = 0;
  for (const TBriselElement* A = Element.Parent(); A; A = A->Parent()) {
    const P& Css = A->Css();
    if (!Css.Width.IsPredefined() && Css.Width.Units() == cssUnitsPx) {
      Width = Css.Width.Val();
      break;
    }
    if (!Css.MaxWidth.IsPredefined() && Css.MaxWidth.Units() == cssUnitsPx && Css.MaxWidth.Val() > 0) {
      Width = Css.MaxWidth.Val();
      break;
    }
  }
  return Width > 0 ? Width : Context.Media.Width;
}

double ContainerQueryFontSize(const TBriselCssLength& L, const TBriselElement& Element,
                              const TComputeContext& Context) {
  const double W = QueryContainerWidth(Element, Context);
  const double H = Context.Media.Height;
  const double V = L.Val();
  switch (L.Units()) {
    case cssUnitsCqw: case cssUnitsCqi: return V * W / 100;
    case cssUnitsCqh: case cssUnitsCqb: return V * H / 100;
    case cssUnitsCqmin: return V * std::min(W, H) / 100;
    default: return V * std::max(W, H) / 100;
  }
}

// bolder and lighter step from the parent's weight.
int32_t RelativeWeight(int32_t Keyword, const TBriselElement& Element) {
  const double W = Element.Parent() ? std::nearbyint(Element.Parent()->Css().FontWeight.Val()) : 400;
  if (Keyword == fwBolder) return W < 400 ? 400 : W < 600 ? 700 : 900;
  return W < 600 ? 100 : W < 800 ? 400 : 700;
}

}  // namespace

void InitComputeContext(const TBriselElement& Element, TComputeContext& Context) {
  Context = TComputeContext{};
  const TBriselDocument* Document = Element.GetDocument();
  Context.Container = Document ? Document->Container() : nullptr;
  Context.Media.Init();
  if (Context.Container) {
    Context.Container->GetMediaFeatures(Context.Media);
    Context.RootFontSize = Context.Container->GetDefaultFontSize();
  }
  const TBriselElement* Root = &Element;
  while (Root->Parent()) Root = Root->Parent();
  if (Root != &Element && Root->Css().GetFontSize() > 0) Context.RootFontSize = Root->Css().GetFontSize();
}

float CtxToPixels(const TBriselCssLength& Length, const TBriselFontMetrics& Metrics, const TComputeContext& Context) {
  if (Length.IsPredefined()) return 0;
  // min(), max() and clamp() hold all their arguments; where no percentage base exists the
  // percentages count as 0.
  if (Length.IsMath()) return Length.CalcPercent(0);
  const long double V = Length.Val();
  const long double W = Context.Media.Width;
  const long double H = Context.Media.Height;
  switch (Length.Units()) {
    case cssUnitsIn: case cssUnitsCm: case cssUnitsMm: case cssUnitsPt: case cssUnitsPc: {
      float Pixels = 0;
      AbsoluteUnitsToPixels(Length.Val(), Length.Units(), Pixels);
      return SanitizePixels(Pixels);
    }
    case cssUnitsEm: return RoundPixels(V * Metrics.Size);
    case cssUnitsEx: return RoundPixels(V * Metrics.XHeight);
    case cssUnitsCh: return RoundPixels(V * Metrics.ChWidth);
    case cssUnitsRem: return RoundPixels(V * Context.RootFontSize);
    case cssUnitsVw: case cssUnitsCqw: case cssUnitsCqi: return RoundPixels(V * W / 100);
    case cssUnitsVh: case cssUnitsCqh: case cssUnitsCqb: return RoundPixels(V * H / 100);
    case cssUnitsVmin: case cssUnitsCqmin: return RoundPixels(V * std::min(W, H) / 100);
    case cssUnitsVmax: case cssUnitsCqmax: return RoundPixels(V * std::max(W, H) / 100);
    default: return RoundPixels(V);  // unitless, px, fr, calc and percentages keep their number
  }
}

void CtxCvtUnits(TBriselCssLength& Length, const TBriselFontMetrics& Metrics, const TComputeContext& Context) {
  if (Length.IsPredefined()) return;
  switch (Length.Units()) {
    case cssUnitsPx:
      if (std::isnan(Length.Value) || std::fabs(Length.Value) > PixelLimit) Length = Px(SanitizePixels(Length.Value));
      return;
    case cssUnitsNone: case cssUnitsPercentage: case cssUnitsFr: case cssUnitsCalc:
      return;
    default:
      Length = Px(CtxToPixels(Length, Metrics, Context));
  }
}

TBriselWebColor TBriselCssProperties::GetColorProperty(TBriselElement& Element, int32_t PropId, bool Inherited,
                                                       TBriselWebColor Initial,
                                                       const TBriselCssField<TBriselWebColor>& Field) {
  const TBriselWebColor C = Element.GetPropertyColor(PropId, Inherited, Initial, Field);
  return C.IsCurrentColor ? Color : C;
}

void TBriselCssProperties::SnapBorderWidth(TBriselCssLength& Width, TBriselElement& Element) {
  if (Width.IsPredefined() || Width.Units() == cssUnitsPercentage) return;
  TComputeContext Local;
  float Pixels = CtxToPixels(Width, FontMetrics, ContextFor(*this, Element, Local));
  // A hairline still shows: anything thinner than a device pixel but not 0 becomes one.
  Pixels = Pixels > 0 && Pixels < 1 ? 1 : std::floor(Pixels);
  Width = Px(Pixels);
}

void TBriselCssProperties::Compute(TBriselElement& Element, TBriselDocument* Document) {
  TComputeContext Context;
  InitComputeContext(Element, Context);
  const TActiveContextScope Scope(*this, Context);

  Color = Element.GetPropertyColor(bsid_color, true, TBriselWebColor::Black(), &P::Color);
  GetKeywords(Element, *this, {bsid_position, bsid_display, bsid_visibility, bsid_user_select, bsid_float, bsid_clear,
                               bsid_appearance, bsid_box_sizing, bsid_overflow});
  OverflowX = KeywordByte(Element.GetPropertyInt(bsid_overflow_x, false, Overflow, &P::OverflowX));
  GetKeywords(Element, *this, {bsid_text_align, bsid_vertical_align, bsid_text_transform, bsid_white_space,
                               bsid_overflow_wrap, bsid_caption_side});

  // Display fix-ups: the first rule that applies.
  if (Display == cdNone) {
    Float = 0;
  } else if (Position == cpAbsolute || Position == cpFixed) {
    Float = 0;
    Display = Blockify(Display, false);
  } else if (Float != 0) {
    Display = Blockify(Display, false);
  } else if (Element.IsRoot()) {
    Display = Blockify(Display, true);
  } else if (Element.IsReplaced() && Display == cdInline) {
    Display = cdInlineBlock;
  }

  // Every length after this resolves em, ex and ch against the element's own font.
  ComputeFont(Element, Document);
  if (TBriselStyle* Style = DeclaredStyle(Element))
    Style->ResolveCalc(CalcContext(FontMetrics.Size, FontMetrics.XHeight, FontMetrics.ChWidth, Context));

  GetLengths(Element, *this, {bsid_width, bsid_height, bsid_min_width, bsid_min_height, bsid_max_width, bsid_max_height},
             &Context);
  GetLengthGroup(Element, *this, &P::Margins, MarginFields, Number(0), Context);
  GetLengthGroup(Element, *this, &P::Paddings, PaddingFields, Number(0), Context);

  for (const TBorderSide& S : BorderSides) {
    const auto Side = S.Side;
    TBriselCssBorder& B = Borders.*Side;
    B.Color = GetColorProperty(Element, S.ColorId, false, Color, [Side](const P& C) { return (C.Borders.*Side).Color; });
  }
  for (const TBorderSide& S : BorderSides) {
    const auto Side = S.Side;
    (Borders.*Side).Style = static_cast<TBriselBorderStyle>(KeywordByte(Element.GetPropertyInt(
        S.StyleId, false, 0, [Side](const P& C) { return static_cast<int32_t>((C.Borders.*Side).Style); })));
  }
  for (const TBorderSide& S : BorderSides) {
    const auto Side = S.Side;
    TBriselCssBorder& B = Borders.*Side;
    B.Width = Element.GetPropertyLength(S.WidthId, false, Px(BorderWidthMediumValue),
                                        [Side](const P& C) { return (C.Borders.*Side).Width; });
    if (B.Style == TBriselBorderStyle::bsNone || B.Style == TBriselBorderStyle::bsHidden) B.Width = Px(0);
  }
  for (const TBorderSide& S : BorderSides) SnapBorderWidth((Borders.*S.Side).Width, Element);
  for (const TGroupLength<TBriselCssBorderRadius>& F : RadiusFields) {
    const auto Member = F.Member;
    TBriselCssLength& L = Borders.Radius.*Member;
    L = Element.GetPropertyLength(F.PropId, false, Number(0), [Member](const P& C) { return C.Borders.Radius.*Member; });
    CtxCvtUnits(L, FontMetrics, Context);
  }

  GetKeywords(Element, *this, {bsid_outline_style});
  if (OutlineStyle == static_cast<uint8_t>(TBriselBorderStyle::bsNone) ||
      OutlineStyle == static_cast<uint8_t>(TBriselBorderStyle::bsHidden)) {
    OutlineWidth = 0;
  } else {
    TBriselCssLength Width = Element.GetPropertyLength(bsid_outline_width, false, Px(BorderWidthMediumValue),
                                                       [](const P& C) { return Px(C.OutlineWidth); });
    CtxCvtUnits(Width, FontMetrics, Context);
    OutlineWidth = Width.Val();
  }
  OutlineColor = GetColorProperty(Element, bsid_outline_color, false, Color, &P::OutlineColor);

  GetKeywords(Element, *this, {bsid_border_collapse, bsid_table_layout});
  GetLengths(Element, *this, {bsid__brisel_border_spacing_x, bsid__brisel_border_spacing_y}, &Context);
  GetLengthGroup(Element, *this, &P::Offsets, OffsetFields, TBriselCssLength::PredefValue(0), Context);
  GetLengths(Element, *this, {bsid_z_index}, nullptr);

  Content = Element.GetPropertyString(bsid_content, false, "", &P::Content);
  Cursor = Element.GetPropertyString(bsid_cursor, true, "auto", &P::Cursor);
  Transform = Element.GetPropertyString(bsid_transform, false, "", &P::Transform);
  TransformOps = ParseTransformOps(Transform);
  TransformOrigin = Element.GetPropertyString(bsid_transform_origin, false, "", &P::TransformOrigin);
  ParseTransformOrigin(TransformOrigin, TransformOriginX, TransformOriginY);

  GetLengths(Element, *this, {bsid_text_indent}, &Context);

  // A unitless line height stays a factor so that children multiply their own font size;
  // every other form is fixed in px here and children inherit the pixels.
  GetLengths(Element, *this, {bsid_line_height}, nullptr);
  if (LineHeight.IsPredefined()) {
    LineHeightPx = FontMetrics.Height;
  } else if (LineHeight.Units() == cssUnitsNone) {
    LineHeightPx = RoundPixels(static_cast<long double>(GetFontSize()) * LineHeight.Val());
  } else if (LineHeight.Units() == cssUnitsPercentage) {
    LineHeightPx = RoundPixels(static_cast<long double>(GetFontSize()) * LineHeight.Val() / 100);
    LineHeight = Px(LineHeightPx);
  } else {
    LineHeightPx = CtxToPixels(LineHeight, FontMetrics, Context);
    LineHeight = Px(LineHeightPx);
  }

  GetKeywords(Element, *this, {bsid_list_style_type, bsid_list_style_position});
  ListStyleImage = Element.GetPropertyString(bsid_list_style_image, true, "", &P::ListStyleImage);
  if (!ListStyleImage.empty()) {
    ListStyleImageBaseUrl =
        Element.GetPropertyString(bsid_list_style_image_baseurl, true, "", &P::ListStyleImageBaseUrl);
    if (Context.Container) Context.Container->LoadImage(ListStyleImage, ListStyleImageBaseUrl, true);
  }

  Order = Element.GetPropertyInt(bsid_order, false, 0, &P::Order);
  Opacity = Element.GetPropertyFloat(bsid_opacity, false, 1.0f, &P::Opacity);
  AspectRatio = Element.GetPropertyFloat(bsid_aspect_ratio, false, 0, &P::AspectRatio);
  AspectRatio = AspectRatio > 0 ? std::clamp(AspectRatio, 0.001f, 1000.0f) : 0;

  ComputeBackground(Element, Document);
  ComputeFlex(Element, Document);
  ComputeGrid(Element, Document);
}

void TBriselCssProperties::ComputeFont(TBriselElement& Element, TBriselDocument* Document) {
  TComputeContext Local;
  const TComputeContext& Context = ContextFor(*this, Element, Local);
  TBriselContainer* const Container = Context.Container;
  const TBriselElement* const Parent = Element.Parent();

  FontFamily = Element.GetPropertyString(bsid_font_family, true, Container ? Container->GetDefaultFontName() : "serif",
                                         &P::FontFamily);
  const bool Monospace = BriselFontFamilyIsMonospace(FontFamily);

  const double DefaultSize = Container ? Container->GetDefaultFontSize() : 16;
  const double ParentSize = Parent ? Parent->Css().GetFontSize() : DefaultSize;
  if (TBriselStyle* Style = DeclaredStyle(Element))
    Style->ResolveCalcForKey(bsid_font_size, CalcContext(static_cast<float>(ParentSize), 0, 0, Context));

  const TBriselCssLength L = Element.GetPropertyLength(bsid_font_size, true, LengthField(bsid_font_size).Initial,
                                                       &P::FontSize);
  double Size;
  if (L.IsPredefined()) {
    Size = KeywordFontSize(L.Predef(), Monospace ? MonospaceBaseSize : DefaultSize, ParentSize);
  } else if (L.Units() == cssUnitsPercentage || L.Units() == cssUnitsCalc) {
    // A percentage, also inside calc(), min(), max() or clamp(), is of the parent's size.
    Size = L.CalcPercent(static_cast<float>(ParentSize));
  } else if (IsContainerQueryUnit(L.Units())) {
    Size = ContainerQueryFontSize(L, Element, Context);
  } else {
    // em and ex resolve against the parent's size; ch has no font to measure yet and gives 0.
    TBriselFontMetrics ParentMetrics;
    ParentMetrics.Size = static_cast<float>(ParentSize);
    ParentMetrics.XHeight = ParentMetrics.Size;
    Size = CtxToPixels(L, ParentMetrics, Context);
  }
  // An inherited size moves between the monospace and the proportional default with the family.
  if (Parent && !L.IsPredefined() && !DeclaresFontSizeLength(Element)) {
    const bool ParentMonospace = BriselFontFamilyIsMonospace(Parent->Css().FontFamily);
    if (Monospace && !ParentMonospace) Size = Size * 13 * 0.0625;
    else if (!Monospace && ParentMonospace) Size = Size * 16 / 13;
  }
  if (std::isnan(Size) || Size < 0) Size = 0;
  SetFontSize(static_cast<float>(std::min<double>(Size, MaxFontSize)));
  const float S = GetFontSize();

  GetLengths(Element, *this, {bsid_font_weight}, nullptr);
  GetKeywords(Element, *this, {bsid_font_style, bsid_font_variant});

  // Decoration lines pass to descendants in the flow, not into inline blocks, floats or
  // absolutely positioned boxes.
  const bool Propagates = Display != cdInlineBlock && Display != cdInlineTable && Display != cdInlineFlex &&
                          Float == 0 && Position != cpAbsolute && Position != cpFixed;
  TextDecorationLine = Element.GetPropertyInt(bsid_text_decoration_line, Propagates, 0, &P::TextDecorationLine);
  if (Propagates && Parent) TextDecorationLine |= Parent->Css().TextDecorationLine;
  if (TextDecorationLine != 0) {
    TextDecorationThickness = Element.GetPropertyLength(bsid_text_decoration_thickness, Propagates,
                                                        TBriselCssLength::PredefValue(0), &P::TextDecorationThickness);
    TextDecorationStyle =
        KeywordByte(Element.GetPropertyInt(bsid_text_decoration_style, Propagates, 0, &P::TextDecorationStyle));
    TextDecorationColor = GetColorProperty(Element, bsid_text_decoration_color, Propagates,
                                           TBriselWebColor::CurrentColor(), &P::TextDecorationColor);
  } else {
    TextDecorationThickness = TBriselCssLength::PredefValue(0);
    TextDecorationColor = TBriselWebColor::CurrentColor();
  }

  TextEmphasisStyle = Element.GetPropertyString(bsid_text_emphasis_style, true, "", &P::TextEmphasisStyle);
  TextEmphasisPosition = Element.GetPropertyInt(bsid_text_emphasis_position, true, 0, &P::TextEmphasisPosition);
  TextEmphasisColor = GetColorProperty(Element, bsid_text_emphasis_color, true, TBriselWebColor::CurrentColor(),
                                       &P::TextEmphasisColor);
  if (Parent) {
    const P& ParentCss = Parent->Css();
    if (TextEmphasisStyle.empty() || TextEmphasisStyle == "initial" || TextEmphasisStyle == "unset")
      TextEmphasisStyle = ParentCss.TextEmphasisStyle;
    // Only the current-colour marker stands for "not given": an explicit black is a colour.
    if (TextEmphasisColor.IsCurrentColor) TextEmphasisColor = ParentCss.TextEmphasisColor;
    TextEmphasisPosition |= ParentCss.TextEmphasisPosition;
  }

  if (FontWeight.IsPredefined()) {
    const int32_t Keyword = FontWeight.Predef();
    const int32_t Weight = Keyword == fwBold                               ? 700
                           : Keyword == fwBolder || Keyword == fwLighter ? RelativeWeight(Keyword, Element)
                                                                           : 400;
    FontWeight = Number(static_cast<float>(Weight));
  }

  TBriselFontDescription Description;
  Description.Init();
  Description.Family = FontFamily;
  Description.Size = static_cast<float>(std::nearbyint(S));
  Description.Style = FontStyle;
  Description.Variant = FontVariant;
  const float Weight = FontWeight.Val();
  Description.Weight = std::isnan(Weight) ? 400 : static_cast<int32_t>(std::nearbyint(std::clamp(Weight, 0.0f, 1000.0f)));
  Description.DecorationLine = TextDecorationLine;
  Description.DecorationThickness = TextDecorationThickness;
  Description.DecorationStyle = static_cast<TBriselTextDecorationStyle>(
      std::min<uint8_t>(TextDecorationStyle, static_cast<uint8_t>(TBriselTextDecorationStyle::tdsWavy)));
  Description.DecorationColor = TextDecorationColor;
  Description.EmphasisStyle = TextEmphasisStyle;
  Description.EmphasisColor = TextEmphasisColor;
  Description.EmphasisPosition = TextEmphasisPosition;
  if (Document) {
    Font = Document->GetFont(Description, FontMetrics);
  } else {
    // No font to measure: estimate the metrics from the size.
    Font = 0;
    FontMetrics = TBriselFontMetrics{};
    FontMetrics.Size = S;
    FontMetrics.Height = S;
    FontMetrics.XHeight = S * 0.5f;
    FontMetrics.ChWidth = S * 0.5f;
  }
}

void TBriselCssProperties::ComputeFlex(TBriselElement& Element, TBriselDocument*) {
  TComputeContext Local;
  const TComputeContext& Context = ContextFor(*this, Element, Local);
  if (IsFlexDisplay(Display)) {
    GetKeywords(Element, *this,
                {bsid_flex_direction, bsid_flex_wrap, bsid_justify_content, bsid_align_items, bsid_align_content});
    GetLengths(Element, *this, {bsid_row_gap, bsid_column_gap}, &Context);
  }
  GetKeywords(Element, *this, {bsid_align_self});
  const TBriselElement* Parent = Element.Parent();
  if (!Parent || !IsFlexDisplay(Parent->Css().Display)) return;
  FlexGrow = Element.GetPropertyFloat(bsid_flex_grow, false, 0, &P::FlexGrow);
  FlexShrink = Element.GetPropertyFloat(bsid_flex_shrink, false, 1.0f, &P::FlexShrink);
  GetLengths(Element, *this, {bsid_flex_basis}, nullptr);
  // A bare number is no basis (flex: 1 1 5 reads as auto); a bare 0 is a zero basis.
  if (!FlexBasis.IsPredefined() && FlexBasis.Units() == cssUnitsNone && FlexBasis.Val() != 0)
    FlexBasis = TBriselCssLength::PredefValue(0);
  CtxCvtUnits(FlexBasis, FontMetrics, Context);
  Display = BlockifyItem(Display, false);
}

void TBriselCssProperties::ComputeGrid(TBriselElement& Element, TBriselDocument*) {
  TComputeContext Local;
  const TComputeContext& Context = ContextFor(*this, Element, Local);
  if (IsGridDisplay(Display)) {
    for (const auto& [PropId, Template] : {std::pair{bsid_grid_template_columns, &GridTemplateColumns},
                                           std::pair{bsid_grid_template_rows, &GridTemplateRows}}) {
      // A template that is no longer declared must not outlive its declaration (after a
      // restyle that drops it, the grid lays out with implicit tracks again).
      const std::vector<TBriselCssLength>* Declared = Element.GetPropertyLengthVector(PropId, nullptr);
      if (!Declared) {
        Template->reset();
        continue;
      }
      auto Tracks = std::make_unique<std::vector<TBriselCssLength>>(*Declared);
      for (TBriselCssLength& L : *Tracks) CtxCvtUnits(L, FontMetrics, Context);
      *Template = std::move(Tracks);
    }
    GetKeywords(Element, *this, {bsid_justify_items, bsid_align_items, bsid_align_content, bsid_justify_content});
    GetLengths(Element, *this, {bsid_row_gap, bsid_column_gap}, &Context);
  }
  const TBriselElement* Parent = Element.Parent();
  if (!Parent || !IsGridDisplay(Parent->Css().Display)) return;
  GetLengths(Element, *this, {bsid_grid_column_start, bsid_grid_column_end, bsid_grid_row_start, bsid_grid_row_end},
             nullptr);
  GetKeywords(Element, *this, {bsid_align_self, bsid_justify_self});
  Display = BlockifyItem(Display, true);
}

// The computed-style record: a fresh record's values, the initial values the compute pass starts
// from (checked against the properties' keyword lists), which properties inherit, and the small
// accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.Style.h"

namespace {

using enum TBriselCssUnits;

// Keyword fields are compared as plain numbers, each being the keyword's position in its
// property's list, and the text after << names that keyword. KeywordInitialsMatchKeywordLists ties
// most of these numbers to the lists, so reordering a list means changing the numbers here as
// well. AlignItems is the exception: a fresh record holds stretch, while the compute pass starts
// from normal.
TEST(BriselCssRecord, FreshRecord) {
  const TBriselCssProperties R;
  EXPECT_EQ(R.Display, cdInline);
  EXPECT_EQ(R.Position, cpStatic);
  EXPECT_EQ(R.BorderCollapse, 1) << "separate";
  EXPECT_EQ(R.ListStyleType, 2) << "disc";
  EXPECT_EQ(R.ListStylePosition, 1) << "outside";
  EXPECT_EQ(R.AlignItems, 2) << "stretch before the first pass";
  EXPECT_EQ(R.AlignContent, 7) << "stretch";
  EXPECT_EQ(R.JustifyContent, 1) << "flex-start";
  EXPECT_EQ(R.JustifyItems, 1) << "normal";
  EXPECT_EQ(R.Opacity, 1.0f);
  EXPECT_EQ(R.FlexShrink, 1.0f);
  EXPECT_EQ(R.FlexGrow, 0.0f);
  EXPECT_EQ(R.AspectRatio, 0.0f);
  EXPECT_EQ(R.TableLayout, 0);
  EXPECT_EQ(R.OverflowX, 0);

  // Everything else starts zeroed: lengths 0 without a unit (not their keyword initials),
  // colours all 0, texts empty, no grid templates, no font.
  for (const TBriselCssLength* L : {&R.Width, &R.FontSize, &R.ZIndex, &R.LineHeight, &R.Margins.Left,
                                    &R.Offsets.Bottom, &R.Borders.Top.Width, &R.TransformOriginX}) {
    // Val() also reads 0 for a length that holds a keyword, so only IsPredefined() tells a plain 0
    // from a keyword such as auto.
    EXPECT_FALSE(L->IsPredefined());
    EXPECT_EQ(L->Val(), 0.0f);
    EXPECT_EQ(L->Units(), cssUnitsNone);
  }
  EXPECT_EQ(R.Color, TBriselWebColor{});
  EXPECT_EQ(R.OutlineColor, TBriselWebColor{});
  EXPECT_TRUE(R.Cursor.empty());
  EXPECT_TRUE(R.FontFamily.empty());
  EXPECT_FALSE(R.GridTemplateColumns);
  EXPECT_FALSE(R.GridTemplateRows);
  EXPECT_EQ(R.Font, 0u);
  EXPECT_EQ(R.ActiveContext, nullptr);
  EXPECT_FALSE(R.HasTransform());
}

// Each keyword field's initial value is the index of its initial keyword in the keyword list the
// property is parsed with, so the compute pass and the declared values agree.
TEST(BriselCssRecord, KeywordInitialsMatchKeywordLists) {
  // Each row pairs a property with its initial keyword as text, not as a number, so the expected
  // index is looked up in the list and follows any reordering of it.
  struct TRow {
    int32_t PropId;
    const char* Keyword;
  } Rows[] = {
      {bsid_position, "static"},        {bsid_display, "inline"},          {bsid_visibility, "visible"},
      {bsid_user_select, "auto"},       {bsid_text_align, "left"},         {bsid_overflow, "visible"},
      {bsid_white_space, "normal"},     {bsid_appearance, "none"},         {bsid_box_sizing, "content-box"},
      {bsid_vertical_align, "baseline"}, {bsid_float, "none"},             {bsid_clear, "none"},
      {bsid_text_transform, "none"},    {bsid_overflow_wrap, "normal"},    {bsid_border_collapse, "separate"},
      {bsid_table_layout, "auto"},      {bsid_caption_side, "top"},        {bsid_list_style_type, "disc"},
      {bsid_list_style_position, "outside"}, {bsid_font_style, "normal"}, {bsid_font_variant, "normal"},
      {bsid_flex_direction, "row"},     {bsid_flex_wrap, "nowrap"},        {bsid_justify_content, "flex-start"},
      {bsid_align_items, "normal"},     {bsid_align_self, "auto"},         {bsid_align_content, "stretch"},
      {bsid_justify_items, "normal"},   {bsid_justify_self, "auto"},       {bsid_text_decoration_style, "solid"},
      {bsid_outline_style, "none"},
  };
  const auto Fields = BriselCssKeywordFields();
  // The rows name distinct properties and each must be found in the table below, so equal sizes
  // prove a one-to-one match. A new keyword field fails here until it gets a row.
  ASSERT_EQ(Fields.size(), std::size(Rows));
  const TBriselCssProperties Fresh;
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(BriselStr(Row.PropId));
    const auto It = std::find_if(Fields.begin(), Fields.end(),
                                 [&](const TBriselCssKeywordField& F) { return F.PropId == Row.PropId; });
    // This has to be an ASSERT, because It is dereferenced below and must not be the end iterator.
    ASSERT_NE(It, Fields.end());
    // The outline style is checked against the keyword list of border-top-style, so a change to
    // that list also moves the outline's expected initial value.
    const std::string_view List = Row.PropId == bsid_outline_style ? BriselGetValidValues(bsid_border_top_style)
                                                                   : BriselGetValidValues(Row.PropId);
    // For border-collapse, "separate" must sit at index 1: Initial equals that index, the fresh
    // record equals Initial, and FreshRecord expects 1.
    EXPECT_EQ(It->Initial, BriselValueIndex(Row.Keyword, List, -1));
    // A fresh record holds the same value, except align-items (stretch until the first pass).
    if (Row.PropId != bsid_align_items) {
      // Field is a pointer to a data member, so this reads the very field of the record that the
      // table ties to the property.
      EXPECT_EQ(Fresh.*(It->Field), It->Initial);
    }
  }
}

// Unlike the keyword fields, these are matched by position, so the order of the table is part of
// the check. A new length field needs its row at the same place.
TEST(BriselCssRecord, LengthInitials) {
  struct TRow {
    int32_t PropId;
    // Index 0 is a real keyword, the first in its list, so "no keyword" needs a negative marker.
    int32_t Keyword;  // -1: the plain number 0
  } Rows[] = {
      {bsid_width, 0},  {bsid_height, 0},       {bsid_min_width, 0},  {bsid_min_height, 0},
      {bsid_max_width, 0} /* none */,           {bsid_max_height, 0}, {bsid_text_indent, -1},
      {bsid__brisel_border_spacing_x, -1},      {bsid__brisel_border_spacing_y, -1},
      {bsid_font_size, 3} /* medium */,         {bsid_font_weight, 0}, {bsid_text_decoration_thickness, 0},
      {bsid_z_index, 0}, {bsid_flex_basis, 0},  {bsid_row_gap, -1},   {bsid_column_gap, -1},
      {bsid_grid_column_start, 0},              {bsid_grid_column_end, 0}, {bsid_grid_row_start, 0},
      {bsid_grid_row_end, 0},                   {bsid_line_height, 0},
  };
  const auto Fields = BriselCssLengthFields();
  // Stopping here keeps the loop, which runs to Fields.size(), from reading past the end of Rows.
  ASSERT_EQ(Fields.size(), std::size(Rows));
  for (size_t I = 0; I < Fields.size(); ++I) {
    SCOPED_TRACE(BriselStr(Rows[I].PropId));
    EXPECT_EQ(Fields[I].PropId, Rows[I].PropId);
    const TBriselCssLength& L = Fields[I].Initial;
    EXPECT_EQ(L.IsPredefined(), Rows[I].Keyword >= 0);
    // A length without a keyword reports Predef() as 0, so the -1 marker is raised to 0 before
    // comparing. Font-size expects IsPredefined() true and Predef() 3; text-indent expects false
    // and 0.
    EXPECT_EQ(L.Predef(), std::max(Rows[I].Keyword, 0));
    EXPECT_EQ(L.Val(), 0.0f);
  }
}

TEST(BriselCssRecord, Inheritance) {
  const std::set<int32_t> Inherited = {
      bsid_visibility, bsid_user_select, bsid_text_align, bsid_white_space, bsid_text_transform,
      bsid_overflow_wrap, bsid_border_collapse, bsid_caption_side, bsid_list_style_type,
      bsid_list_style_position, bsid_font_style, bsid_font_variant, bsid_text_indent,
      bsid__brisel_border_spacing_x, bsid__brisel_border_spacing_y, bsid_font_size, bsid_font_weight,
      bsid_color, bsid_text_emphasis_color, bsid_font_family, bsid_text_emphasis_style,
      bsid_text_emphasis_position, bsid_list_style_image, bsid_list_style_image_baseurl, bsid_cursor,
      bsid_line_height};
  // The text-decoration properties have a class of their own, so code that tests only for
  // ciInherited does not cover them.
  const std::set<int32_t> WithDecoration = {bsid_text_decoration_line, bsid_text_decoration_style,
                                            bsid_text_decoration_color, bsid_text_decoration_thickness};
  // Every property of the vocabulary: the two sets above and nothing else inherit.
  for (int32_t Id = bsid_background; Id <= bsid_counter_increment; ++Id) {
    // The loop relies on the property ids being consecutive between its two end points. A property
    // given an id outside that range would not be checked here.
    SCOPED_TRACE(BriselStr(Id));
    // An id in neither set must report ciNone, so making another property inherit means adding it
    // to one of the sets.
    const TBriselCssInheritance Want = Inherited.contains(Id)         ? TBriselCssInheritance::ciInherited
                                       : WithDecoration.contains(Id) ? TBriselCssInheritance::ciWithDecoration
                                                                     : TBriselCssInheritance::ciNone;
    EXPECT_EQ(BriselCssPropertyInheritance(Id), Want);
  }
  EXPECT_EQ(BriselCssPropertyInheritance(BriselId("--custom")), TBriselCssInheritance::ciNone);
}

// GetZIndex turns the stored float into an integer, and a keyword counts as 0. Halves go to the
// even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2, so neither truncation nor rounding
// away from zero would pass.
TEST(BriselCssRecord, ZIndex) {
  // Large values stop at 2147483647 on either side of zero, so the lowest result is -2147483647
  // and not the smallest int32_t. A float cannot hold 2147483647 exactly; 2147483648.0f is the
  // first value past the limit, where a bare cast would be undefined. NaN has no integer value and
  // gives 0.
  struct TRow {
    TBriselCssLength Value;
    int32_t Want;
  } Rows[] = {
      {TBriselCssLength::PredefValue(0), 0},
      {TBriselCssLength::Create(2.5f, cssUnitsNone), 2},
      {TBriselCssLength::Create(3.5f, cssUnitsNone), 4},
      {TBriselCssLength::Create(-2.5f, cssUnitsNone), -2},
      {TBriselCssLength::Create(1e10f, cssUnitsNone), 2147483647},
      {TBriselCssLength::Create(2147483648.0f, cssUnitsNone), 2147483647},
      {TBriselCssLength::Create(-1e10f, cssUnitsNone), -2147483647},
      {TBriselCssLength::Create(-2147483648.0f, cssUnitsNone), -2147483647},
      {TBriselCssLength::Create(std::numeric_limits<float>::quiet_NaN(), cssUnitsNone), 0},
  };
  for (const TRow& Row : Rows) {
    // A new record for each row keeps one row's value from reaching the next.
    TBriselCssProperties R;
    R.ZIndex = Row.Value;
    EXPECT_EQ(R.GetZIndex(), Row.Want) << Row.Value.Val();
  }
}

TEST(BriselCssRecord, FontSizeLineHeightAndTransform) {
  TBriselCssProperties R;
  // The size is stored as a plain number without a unit, and it replaces whatever length FontSize
  // held.
  R.SetFontSize(10);
  EXPECT_EQ(R.GetFontSize(), 10.0f);
  EXPECT_EQ(R.FontSize.Units(), cssUnitsNone);
  EXPECT_FALSE(R.FontSize.IsPredefined());

  // The intrinsic line height is the larger of the computed line height and the font's own height:
  // 15 against 12 gives 15, and 8 against 12 gives 12. A small line-height therefore never reports
  // less than the font needs.
  R.FontMetrics.Height = 12;
  R.LineHeightPx = 15;  // line-height 1.5 on the 10 px font
  EXPECT_EQ(R.IntrinsicLineHeight(), 15.0f);
  R.LineHeightPx = 8;
  EXPECT_EQ(R.IntrinsicLineHeight(), 12.0f);

  // HasTransform depends on the parsed operations, not on whether the property was given: "none"
  // leaves nothing to apply, just like a list of unknown functions.
  R.TransformOps = ParseTransformOps("none");
  EXPECT_FALSE(R.HasTransform());
  R.TransformOps = ParseTransformOps("frobnicate(3) wobble(1px)");
  EXPECT_FALSE(R.HasTransform()) << "unknown functions parse no operation";
  R.TransformOps = ParseTransformOps("rotate(45deg)");
  EXPECT_TRUE(R.HasTransform());
}

TEST(BriselCssRecord, CopyVectors) {
  // The target starts with other values, so the comparison also shows that the copy replaces the
  // old items instead of appending to them.
  std::vector<int32_t> Ints = {9, 9};
  const std::vector<int32_t> Source = {1, 2, 3};
  CopyIntVec(&Source, Ints);
  EXPECT_EQ(Ints, Source);
  CopyIntVec(nullptr, Ints);
  EXPECT_TRUE(Ints.empty()) << "a missing source still empties the target";
  Ints = Source;
  // Source and target are the same vector here, so a copy that cleared the target before reading
  // the source would lose the items.
  CopyIntVec(&Ints, Ints);
  EXPECT_EQ(Ints, Source) << "copying a list onto itself keeps it";

  // The target starts longer than the source and has to shrink from 4 items to 2.
  std::vector<TBriselCssLength> Lengths(4);
  const std::vector<TBriselCssLength> LengthSource = {TBriselCssLength::Create(1, cssUnitsFr),
                                                      TBriselCssLength::Create(20, cssUnitsPx)};
  CopyLengthVec(&LengthSource, Lengths);
  // The size is asserted first because the next lines index both items.
  ASSERT_EQ(Lengths.size(), 2u);
  EXPECT_EQ(Lengths[0].Units(), cssUnitsFr);
  EXPECT_EQ(Lengths[1].Val(), 20.0f);

  // One item is put in first, so the empty result must come from the call.
  std::vector<TBriselCssSize> Sizes(1);
  CopySizeVec(nullptr, Sizes);
  EXPECT_TRUE(Sizes.empty());
}

}  // namespace

// Declared values and their store: keyword lists, value copies, importance and order,
// merging, inherit on shorthands, four-side spreading and the reading of declarations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.CssValues.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "tests/brisel/CssValueText.h"

namespace {

// A property that was never stored reads back as "none", so the tables can expect a rejection in
// the same way as a value.
std::string Stored(const TBriselStyle& S, int32_t Id) { return ValueText(S.GetProperty(Id)); }

// The fixed base lets rows check where the base URL ends up, as the list-style-image rows do with
// "base/".
std::string StoredAfter(std::string_view Css, int32_t Id) {
  TBriselStyle S;
  S.Add(Css, "base/");
  return Stored(S, Id);
}

// Declarations store keyword positions instead of names, so the order of each list is part of its
// contract. Moving an entry would change the meaning of code that compares those numbers.
TEST(BriselStyleKeywords, ListsAndIndexes) {
  EXPECT_EQ(BriselGetValidValues(bsid_color), "");
  // Declarations of overflow-y and word-wrap end up under overflow and overflow-wrap, as the
  // property table further down shows, so the keywords belong to those ids.
  EXPECT_EQ(BriselGetValidValues(bsid_overflow_y), "");
  EXPECT_EQ(BriselGetValidValues(bsid_word_wrap), "");
  // Pairs are repeated to fill the four columns; a slot left out would be zero and would be looked
  // up as a property id.
  const int32_t Groups[][4] = {
      {bsid_overflow, bsid_overflow_x, bsid_overflow, bsid_overflow_x},
      {bsid_border_top_style, bsid_border_right_style, bsid_border_bottom_style, bsid_border_left_style},
      {bsid_background_origin, bsid_background_clip, bsid_background_origin, bsid_background_clip},
      {bsid_align_items, bsid_align_self, bsid_justify_items, bsid_justify_self},
  };
  for (const auto& Group : Groups) {
    // Without this check a group whose lists were all empty would pass the equality test below.
    EXPECT_FALSE(BriselGetValidValues(Group[0]).empty()) << BriselStr(Group[0]);
    for (const int32_t Id : Group) EXPECT_EQ(BriselGetValidValues(Id), BriselGetValidValues(Group[0])) << BriselStr(Id);
  }
  // The indexes are read by number elsewhere: spot-check the long lists at both ends.
  struct TRow {
    // Index is the zero-based position in the property's list. The lookup below passes -1 as the
    // result for an unknown keyword, so a removed keyword cannot be mistaken for index 0.
    int32_t Id;
    const char* Keyword;
    int32_t Index;
  } Rows[] = {
      {bsid_display, "none", 0},          {bsid_display, "inline", 2},         {bsid_display, "inline-block", 3},
      {bsid_display, "inline-text", 15},  {bsid_display, "flex", 16},          {bsid_display, "flow-root", 20},
      {bsid_list_style_type, "decimal", 6}, {bsid_list_style_type, "upper-roman", 20},
      {bsid_appearance, "progress-bar", 9}, {bsid_appearance, "textarea", 15},
      {bsid_overflow, "no-content", 5},   {bsid_justify_content, "stretch", 11}, {bsid_align_content, "space-evenly", 8},
      {bsid_align_self, "flex-end", 10},  {bsid_text_align, "-webkit-right", 6}, {bsid_font_variant, "titling-caps", 6},
      {bsid_background_repeat, "no-repeat", 3}, {bsid_vertical_align, "text-bottom", 7},
  };
  for (const TRow& Row : Rows)
    EXPECT_EQ(BriselValueIndex(Row.Keyword, BriselGetValidValues(Row.Id), -1), Row.Index) << Row.Keyword;
}

TEST(BriselStyleValue, CopiesOwnTheirLists) {
  // The gradient is used because it has child tokens, so a copy that stops at the top level can be
  // told from a full one. The first flag sets importance, which the clone is checked for below.
  TBriselPropertyValue Tokens = TBriselPropertyValue::FromTokenVec(ValueTokens("linear-gradient(red, blue) 1px"), true, false);
  Tokens.StrValue = "base/";
  TBriselPropertyValue Clone = Tokens.Clone();
  ASSERT_EQ(Clone.TokenVec.size(), 2u);
  // Compares addresses because the text would be equal even if both values shared one token.
  EXPECT_NE(Clone.TokenVec[0].get(), Tokens.TokenVec[0].get());
  EXPECT_NE(Clone.TokenVec[0]->Children[0].get(), Tokens.TokenVec[0]->Children[0].get()) << "children copied too";
  Clone.FreeOwnedObjects();
  EXPECT_TRUE(Clone.TokenVec.empty());
  EXPECT_EQ(Clone.Kind, TBriselPropertyValueKind::pvkTokenVec) << "only the lists go";
  EXPECT_TRUE(Clone.Important);
  // Freeing twice must do no harm, since the first call has already emptied the lists.
  Clone.FreeOwnedObjects();
  // The original still prints in full after its clone was freed, which shows that the clone held
  // nothing of it.
  EXPECT_EQ(BriselCssGetRepr(Tokens.TokenVec, 0, -1, true), "linear-gradient(red , blue) 1px");

  // Assignment is checked apart from Clone. The integer list is filled by hand so that one value
  // carries two lists and both must be copied.
  TBriselPropertyValue Lists = TBriselPropertyValue::FromStringVec({"a", "b"}, false);
  Lists.IntVec = {1, 2};
  TBriselPropertyValue Assigned;
  Assigned = Lists;
  // One list is changed in place and the other grows, so sharing would show up as a changed "a" or
  // as a third integer in the source.
  Assigned.StringVec[0] = "changed";
  Assigned.IntVec.push_back(3);
  EXPECT_EQ(Lists.StringVec[0], "a");
  EXPECT_EQ(Lists.IntVec.size(), 2u);

  // On a plain value there are no lists to release, and the number itself has to survive the call.
  TBriselPropertyValue Plain = TBriselPropertyValue::FromInt(7, false);
  Plain.FreeOwnedObjects();
  EXPECT_EQ(ValueText(Plain), "int:7");
  EXPECT_EQ(ValueText(TBriselPropertyValue::FromLength(TBriselCssLength::Create(2, TBriselCssUnits::cssUnitsEm), true)), "2em !");
}

// Importance is compared first and the order number second: an important value yields only to
// another important one, and among equals the later one wins. A rejected value never competes, so
// "color: red; color: bogus" keeps red.
TEST(BriselStyle, ImportanceAndOrder) {
  struct TRow {
    const char* Css;
    const char* Expected;
  } Rows[] = {
      {"color: red; color: blue", "rgba(0,0,255,255)"},
      {"color: red !important; color: blue", "rgba(255,0,0,255) !"},
      {"color: red; color: blue !important", "rgba(0,0,255,255) !"},
      {"color: red !important; color: blue !important", "rgba(0,0,255,255) !"},
      {"color: red; color: bogus", "rgba(255,0,0,255)"},  // a rejected value leaves the stored one
      {"COLOR: red", "rgba(255,0,0,255)"},
      {"color: red; a { color: blue } ", "rgba(255,0,0,255)"},  // nested rules are not used
      {"color: red; width: 1px;", "rgba(255,0,0,255)"},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(StoredAfter(Row.Css, bsid_color), Row.Expected) << Row.Css;

  TBriselStyle S;
  // The margin takes numbers 1 to 4, colour 5, user-select 6 and the custom properties 7 and 8.
  // The -webkit- spelling is stored under the plain property. Custom names keep their case, so the
  // last two are separate entries, while ordinary property names ignore it.
  S.Add("margin: 1px 2px; color: red; -webkit-user-select: none; --Main-Color: red; --main-color: blue", "");
  EXPECT_EQ(S.Counter, 8) << "four margins, colour, user-select, two custom properties";
  // The sides are written top, right, bottom, left, which makes left the fourth.
  EXPECT_EQ(S.GetProperty(bsid_margin_left).Order, 4);
  EXPECT_EQ(S.GetProperty(bsid_color).Order, 5);
  EXPECT_EQ(Stored(S, bsid_user_select), "int:2");
  // Custom properties are looked up through the case-sensitive id function, and their values stay
  // tokens, so red is not turned into a colour.
  EXPECT_EQ(Stored(S, BriselIdCS("--Main-Color")), "tokens:red");
  EXPECT_EQ(Stored(S, BriselIdCS("--main-color")), "tokens:blue");
  EXPECT_EQ(Stored(S, bsid_width), "none") << "missing: invalid";

  // An equal order number replaces (a re-dispatched declaration replaces its own tokens).
  S.StoreProperty(bsid_color, TBriselPropertyValue::FromInt(1, false), 5);
  EXPECT_EQ(Stored(S, bsid_color), "int:1");
  // Number 4 is below the stored 5, so the call leaves the property unchanged even though it was
  // made later.
  S.StoreProperty(bsid_color, TBriselPropertyValue::FromInt(2, false), 4);
  EXPECT_EQ(Stored(S, bsid_color), "int:1") << "an earlier declaration loses";
  // With a fixed order set, values take that number and the counter stands still. That lets a
  // value be stored at the place of an earlier declaration instead of at the end.
  S.FixedOrder = 3;
  S.AddParsedProperty(bsid_order, TBriselPropertyValue::FromInt(9, false));
  EXPECT_EQ(S.GetProperty(bsid_order).Order, 3);
  EXPECT_EQ(S.Counter, 8) << "a fixed order hands out no number";
  S.FixedOrder = 0;

  // Clear drops the properties and also restarts the numbering, so the next declaration gets
  // number 1 and not 9.
  S.Clear();
  EXPECT_EQ(S.Count(), 0);
  S.Add("width: 5px", "");
  EXPECT_EQ(S.GetProperty(bsid_width).Order, 1) << "numbers start again after Clear";
}

// The store passed in counts as the later one: at equal importance its value wins, although both
// stores number from 1. Importance still comes first, so "10px !important" survives a plain 20px,
// and a property found only in the receiver is kept.
TEST(BriselStyle, Combine) {
  struct TRow {
    const char* Into;
    const char* From;
    const char* Expected;
  } Rows[] = {
      {"width: 10px", "width: 20px", "20px"},
      {"width: 10px !important", "width: 20px", "10px !"},
      {"width: 10px !important", "width: 20px !important", "20px !"},
      {"width: 10px", "height: 20px", "10px"},
      {"", "width: 30px; width: 40px", "40px"},
  };
  // New stores for each row, since Combine changes the one it is called on.
  for (const TRow& Row : Rows) {
    TBriselStyle A, B;
    A.Add(Row.Into, "");
    B.Add(Row.From, "");
    A.Combine(B);
    EXPECT_EQ(Stored(A, bsid_width), Row.Expected) << Row.Into << " + " << Row.From;
  }

  // A has used two numbers, so B's 1, 2 and 3 become 3, 4 and 5. The counter must also move to 5,
  // or the next declaration in A would get a number below the merged ones.
  TBriselStyle A, B, C;
  A.Add("color: red; left: 1px", "");
  B.Add("top: 1px; bottom: 2px; --x: 1px", "");
  A.Combine(B);
  EXPECT_EQ(A.Counter, 5);
  EXPECT_EQ(A.GetProperty(bsid_top).Order, 3);
  EXPECT_EQ(A.GetProperty(bsid_bottom).Order, 4) << "B's relative order is kept after the shift";
  // The merged values are copies: B can go away.
  const TBriselPropertyValue& X = A.GetProperty(BriselIdCS("--x"));
  // X refers into A. Emptying B before reading it would expose a merged value that still depended
  // on B's tokens.
  B.Clear();
  // Must be an ASSERT, as the next line indexes the first token.
  ASSERT_EQ(X.TokenVec.size(), 1u);
  EXPECT_EQ(X.TokenVec[0]->Repr, "1px");
  // Merging an already merged store shifts again: top has number 3 in A and moves past the 1 that
  // C has used, so 1px replaces 9px.
  C.Add("top: 9px", "");
  C.Combine(A);
  EXPECT_EQ(Stored(C, bsid_top), "1px");
}

TEST(BriselStyle, InheritSpreadsOverLonghands) {
  TBriselStyle S;
  // One keyword has to reach three groups of four sides, 12 properties, and each of them takes
  // over the importance.
  S.Add("border: inherit !important", "");
  EXPECT_EQ(S.Count(), 12);
  const int32_t Border[] = {bsid_border_top_width,  bsid_border_right_width, bsid_border_bottom_width,
                            bsid_border_left_width, bsid_border_top_style,   bsid_border_right_style,
                            bsid_border_bottom_style, bsid_border_left_style, bsid_border_top_color,
                            bsid_border_right_color, bsid_border_bottom_color, bsid_border_left_color};
  for (int32_t I = 0; I < 12; ++I) {
    EXPECT_EQ(Stored(S, Border[I]), "inherit !") << BriselStr(Border[I]);
    EXPECT_EQ(S.GetProperty(Border[I]).Order, I + 1) << BriselStr(Border[I]);
  }

  // Count is the total number of properties stored, so it also catches a keyword that was spread
  // too far. List-style gives 4 because the base URL of the image is a property of its own.
  // Overflow stays at 1 here, although "overflow: hidden" also writes overflow-x. The word-wrap
  // row is probed under overflow-wrap, and currentcolor on color itself is stored as inherit.
  struct TRow {
    const char* Css;
    int32_t Count;
    int32_t Probe;  // a property that must hold inherit
  } Rows[] = {
      {"border-radius: inherit", 1, bsid_border_radius},
      {"margin: INHERIT", 4, bsid_margin_left},
      {"font: inherit", 6, bsid_font_family},
      {"background: inherit", 9, bsid_background_clip},
      {"list-style: inherit", 4, bsid_list_style_image_baseurl},
      {"text-decoration: inherit", 4, bsid_text_decoration_thickness},
      {"word-wrap: inherit", 1, bsid_overflow_wrap},
      {"overflow: inherit", 1, bsid_overflow},
      {"color: currentcolor", 1, bsid_color},
      {"--v: inherit", 1, BriselIdCS("--v")},
  };
  for (const TRow& Row : Rows) {
    TBriselStyle T;
    T.Add(Row.Css, "");
    EXPECT_EQ(T.Count(), Row.Count) << Row.Css;
    EXPECT_EQ(Stored(T, Row.Probe), "inherit") << Row.Css;
  }
  // An empty list means that inherit is kept under the shorthand's own id, which is why the
  // border-radius row above counts one property.
  EXPECT_TRUE(BriselShorthandLonghands(bsid_border_radius).empty());
  EXPECT_EQ(BriselShorthandLonghands(bsid_flex).size(), 3u);
}

// One value serves all sides, two serve top/bottom and right/left, and with three the left side
// copies the right. "1px auto -5%" therefore gives auto, kw0, on both right and left. A fifth
// value or one invalid entry stores none of the four.
TEST(BriselStyle, FourSides) {
  struct TRow {
    const char* Css;
    const char* Expected;  // top right bottom left
  } Rows[] = {
      {"margin: 1px", "1px 1px 1px 1px"},
      {"margin: 1px 2px", "1px 2px 1px 2px"},
      {"margin: 1px 2px 3px", "1px 2px 3px 2px"},
      {"margin: 1px 2px 3px 4px", "1px 2px 3px 4px"},
      {"margin: 1px auto -5%", "1px kw0 -5% kw0"},
      {"margin: 1px 2px 3px 4px 5px", "none none none none"},
      {"margin: 1px red", "none none none none"},
  };
  for (const TRow& Row : Rows) {
    TBriselStyle S;
    S.Add(Row.Css, "");
    std::string Got;
    // Walks the ids by number, so the four margin ids must stay consecutive in the order top,
    // right, bottom, left.
    for (int32_t Id = bsid_margin_top; Id <= bsid_margin_left; ++Id) Got += (Got.empty() ? "" : " ") + Stored(S, Id);
    EXPECT_EQ(Got, Row.Expected) << Row.Css;
  }

  TBriselStyle S;
  const TBriselWebColor Colors[] = {TBriselWebColor::Create(1, 1, 1, 255), TBriselWebColor::Create(2, 2, 2, 255)};
  // The calls name only the top side, and the other three are derived from it. With two colours,
  // left takes the second.
  S.AddFourColors(bsid_border_top_color, Colors, true);
  EXPECT_EQ(Stored(S, bsid_border_left_color), "rgba(2,2,2,255) !");
  const int32_t Ints[] = {4, 5, 6};
  // Three values 4, 5, 6 go to top, right and bottom, and left repeats the 5.
  S.AddFourInts(bsid_border_top_style, Ints, false);
  EXPECT_EQ(Stored(S, bsid_border_left_style), "int:5");
  const int32_t TooMany[] = {1, 2, 3, 4, 5};
  // Neither this call nor the empty one may write, so the 4 from the previous call has to remain
  // on top.
  S.AddFourInts(bsid_border_top_style, TooMany, false);
  S.AddFourInts(bsid_border_top_style, {}, false);
  EXPECT_EQ(Stored(S, bsid_border_top_style), "int:4") << "no values or more than four store nothing";
}

// What each declaration stores, by property: the readers chosen per property id.
TEST(BriselStyle, DeclarationsByProperty) {
  // Rows probe one property at a time, so a declaration that writes two needs two rows: "overflow:
  // hidden scroll" leaves 1 in overflow-x and 2 in overflow, which holds the vertical value.
  // Out-of-range input is treated by property: opacity is clamped, 150% to 1 and -2 to 0, while a
  // negative width or flex-grow is rejected. A ratio is stored as its quotient, 16/9 as 1.7777778,
  // and a zero ratio is refused. Extra gap values are ignored, so "1px 2px 3px" gives row 1px and
  // column 2px.
  struct TRow {
    const char* Css;
    // The probed id need not be the declared one; several rows check an alias, a longhand or a
    // property that has to stay untouched.
    int32_t Id;
    const char* Expected;
  } Rows[] = {
      {"display: flow-root", bsid_display, "int:20"},
      {"display: BLOCK", bsid_display, "int:1"},
      {"display: inline-block", bsid_display, "int:3"},
      {"display: initial", bsid_display, "int:2"},
      {"display: inline-text", bsid_display, "int:15"},
      {"display: block flex", bsid_display, "none"},
      {"float: initial", bsid_float, "none"},
      {"visibility: initial", bsid_visibility, "int:0"},
      {"font-style: oblique", bsid_font_style, "int:1"},
      {"font-variant-caps: all-petite-caps", bsid_font_variant, "int:1"},
      {"overflow: hidden", bsid_overflow_x, "int:1"},
      {"overflow: hidden", bsid_overflow, "int:1"},
      {"overflow: hidden scroll", bsid_overflow_x, "int:1"},
      {"overflow: hidden scroll", bsid_overflow, "int:2"},
      {"overflow-y: auto", bsid_overflow, "int:3"},
      {"overflow-y: auto", bsid_overflow_x, "none"},
      {"overflow-y: auto hidden", bsid_overflow, "none"},
      {"overflow: hidden bogus", bsid_overflow_x, "none"},
      {"word-wrap: break-word", bsid_overflow_wrap, "int:1"},
      {"width: 10px", bsid_width, "10px"},
      {"width: -10px", bsid_width, "none"},
      {"width: max-content", bsid_width, "kw3"},
      {"width: 5", bsid_width, "none"},
      {"width: 0", bsid_width, "0px"},
      {"width: calc(100% - 2em)", bsid_width, "calc:calc(100% - 2em)"},
      {"width: var(--w)", bsid_width, "var:var(--w)"},
      {"width: 1px 2px", bsid_width, "none"},
      {"max-width: none", bsid_max_width, "kw0"},
      {"margin-top: -5%", bsid_margin_top, "-5%"},
      {"z-index: -3", bsid_z_index, "-3"},
      {"z-index: 1.5", bsid_z_index, "none"},
      {"line-height: 1.5", bsid_line_height, "1.5"},
      {"font-size: larger", bsid_font_size, "kw8"},
      {"color: currentcolor", bsid_color, "inherit"},
      {"border-top-color: currentcolor", bsid_border_top_color, "currentcolor"},
      {"text-decoration-color: auto", bsid_text_decoration_color, "currentcolor"},
      {"border-top-width: thick", bsid_border_top_width, "5px"},
      {"border-top-width: -1px", bsid_border_top_width, "none"},
      {"border-width: thin 2px", bsid_border_left_width, "2px"},
      {"border-style: solid dotted", bsid_border_bottom_style, "int:4"},
      {"outline-style: groove", bsid_outline_style, "int:6"},
      {"font-weight: 950", bsid_font_weight, "950"},
      {"font-family: Arial, \"Times New Roman\", serif", bsid_font_family, "str:Arial,Times New Roman,serif"},
      {"list-style-image: url(a.png)", bsid_list_style_image, "str:a.png"},
      {"list-style-image: url(a.png)", bsid_list_style_image_baseurl, "str:base/"},
      {"content: \"a\" attr(title)", bsid_content, "str:\"a\" attr(title)"},
      {"counter-reset: a 1 b", bsid_counter_reset, "strs:a|1|b"},
      {"fill: red", bsid_fill, "str:red"},
      {"opacity: 150%", bsid_opacity, "float:1"},
      {"opacity: -2", bsid_opacity, "float:0"},
      {"flex-grow: -1", bsid_flex_grow, "none"},
      {"flex-grow: 0", bsid_flex_grow, "float:0"},
      {"order: 1.5", bsid_order, "none"},
      {"order: -2", bsid_order, "int:-2"},
      {"aspect-ratio: 16/9", bsid_aspect_ratio, "float:1.7777778"},
      {"aspect-ratio: auto 4/3", bsid_aspect_ratio, "float:1.3333334"},
      {"aspect-ratio: 4/3 auto", bsid_aspect_ratio, "float:1.3333334"},
      {"aspect-ratio: 0", bsid_aspect_ratio, "none"},
      {"aspect-ratio: auto", bsid_aspect_ratio, "none"},
      {"grid-row-start: span 2", bsid_grid_row_start, "-2"},
      {"grid-row-start: -1", bsid_grid_row_start, "-1fr"},
      {"grid-row-start: 0", bsid_grid_row_start, "none"},
      {"grid-row-start: auto", bsid_grid_row_start, "kw0"},
      {"gap: 10px", bsid_column_gap, "10px"},
      {"gap: 1px 2px 3px", bsid_column_gap, "2px"},
      {"grid-gap: 1px 2px 3px", bsid_row_gap, "1px"},
      {"border-top-left-radius: 4px 8px", bsid_border_top_left_radius_y, "8px"},
      {"border-bottom-left-radius: 4px", bsid_border_bottom_left_radius_x, "4px"},
      {"border-spacing: 2px 3px", bsid__brisel_border_spacing_y, "3px"},
      {"border-spacing: 2%", bsid__brisel_border_spacing_x, "none"},
      {"background-position-x: 10px", bsid_background_position_x, "none"},
      {"--x:", BriselIdCS("--x"), "tokens:"},
      {"--y: initial", BriselIdCS("--y"), "tokens:initial"},
      {"--z: )", BriselIdCS("--z"), "none"},
      {"frobnicate: 1", bsid_color, "none"},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(StoredAfter(Row.Css, Row.Id), Row.Expected) << Row.Css;

  TBriselStyle S;
  // No calc context is active here, so the em cannot be resolved and the math stays as tokens.
  // Those tokens keep the sheet's URL along with them.
  S.Add("width: calc(1em + 1px); height: var(--h)", "sheet.css");
  EXPECT_TRUE(S.HasDeferredCalcValues);
  EXPECT_TRUE(S.HasVarValues);
  EXPECT_EQ(S.GetProperty(bsid_width).StrValue, "sheet.css") << "token values carry the base URL";
  // The last argument is the importance. The var() value is replaced, yet the flag stays set, so
  // it means that such a value was seen, not that one is still stored.
  S.AddProperty(bsid_height, "12px", "", true);
  EXPECT_EQ(Stored(S, bsid_height), "12px !");
  EXPECT_TRUE(S.HasVarValues) << "the flags are only reset by Clear";
  {
    // The context applies while Scope lives, so the braces limit it to this single call. With 1em
    // as 10 the sum is 10 + 1 = 11px, stored as a plain length.
    const TCalcContext Context{10, 10, 0, 0, 100, 100};
    const TCalcContextScope Scope(Context);
    S.AddProperty(bsid_width, "calc(1em + 1px)", "", false);
  }
  EXPECT_EQ(Stored(S, bsid_width), "11px") << "with a context the math folds at once";
  // Read right before the Add, so that only its two names can change the size. The unknown
  // property must be looked up without being added. The custom name has to be one that was not
  // interned before, or the table would not grow.
  const size_t Before = static_cast<size_t>(BriselInternTableSize());
  S.Add("no-such-property-anywhere: 1; --fresh-name: 1", "");
  EXPECT_EQ(static_cast<size_t>(BriselInternTableSize()), Before + 1) << "only the custom property is interned";
  const int32_t Count = S.Count();
  // The bare dashes must neither store a value nor count as an empty name, so the number of
  // properties stays the same.
  S.Add("--: 1", "");
  EXPECT_EQ(S.Count(), Count) << "a custom property needs a name after the dashes";
}

}  // namespace

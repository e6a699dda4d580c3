// The text, flex, alignment and grid shorthands of the declared-value store: which declarations
// they accept, which longhands they write and the encodings those longhands hold.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "tests/brisel/CssValueText.h"

namespace {

// ValueText, with length lists written as "lengths:" and their entries.
std::string Text(const TBriselPropertyValue& V) {
  // Only length lists are formatted here, and other kinds keep the text ValueText gives them.
  // Since this path bypasses ValueText, it has to add its own " !" for importance below.
  if (V.Kind != TBriselPropertyValueKind::pvkLengthVec) return ValueText(V);
  std::string S = "lengths:";
  // The blank goes in front of entries after the first, so an empty list gives just "lengths:" and
  // the text has no trailing blank for an expected string to match.
  for (size_t I = 0; I < V.LengthVec.size(); ++I) S += (I ? " " : "") + LengthText(V.LengthVec[I]);
  return V.Important ? S + " !" : S;
}

// The stored texts of Ids after the declarations, joined by "|".
std::string StoredAfter(const std::string& Css, std::initializer_list<int32_t> Ids) {
  // A new store for each call keeps order numbers and importance of one row from deciding the
  // result of the next.
  TBriselStyle S;
  S.Add(Css, "");
  std::string Result;
  // The fields follow the order of Ids, which is why the tables below name their columns. The "|"
  // is left out while Result is empty, so this relies on a missing property giving the text "none"
  // and not an empty string.
  for (const int32_t Id : Ids) Result += (Result.empty() ? "" : "|") + Text(S.GetProperty(Id));
  return Result;
}

// One declaration text and the joined fields it should leave behind. EXPECT_EQ compares a
// std::string with Expected, so the contents are compared and not the pointers.
struct TRow {
  const char* Css;
  const char* Expected;
};

// Uses EXPECT and not ASSERT so that one failing row does not hide the rest. The declaration is
// streamed into the message because the rows share a source line.
void CheckRows(std::initializer_list<TRow> Rows, std::initializer_list<int32_t> Ids) {
  for (const TRow& Row : Rows) EXPECT_EQ(StoredAfter(Row.Css, Ids), Row.Expected) << Row.Css;
}

// Style, variant and weight may come in any order before the size, while the line height must
// follow the size after a slash and the family comes last. Parts left out are still written with
// their defaults: "12px/1.5 serif" stores 0, 0 and kw0 for the first three. A "kw" number is an
// index for that property, so large gives kw4 and smaller gives kw7 as sizes. Rejection is all or
// nothing: a missing size or family, a negative size or a repeated weight leaves the six longhands
// untouched.
TEST(BriselStyleShorthand, Font) {
  // style | variant | weight | size | line height | family
  CheckRows(
      {
          {"font: 12px/1.5 serif", "int:0|int:0|kw0|12px|1.5|str:serif"},
          {"font: italic small-caps bold 1.2em/20px Arial, \"Times New Roman\"",
           "int:1|int:1|kw1|1.2em|20px|str:Arial,Times New Roman"},
          {"font: 700 oblique large serif", "int:1|int:0|700|kw4|kw0|str:serif"},
          {"font: normal normal 50% sans-serif", "int:0|int:0|kw0|50%|kw0|str:sans-serif"},
          {"font: all-petite-caps 10px x", "int:0|int:1|kw0|10px|kw0|str:x"},
          {"font: 12px/-2 serif", "int:0|int:0|kw0|12px|-2|str:serif"},
          {"font: smaller/normal serif", "int:0|int:0|kw0|kw7|kw0|str:serif"},
          {"font: 12px/120% Open Sans", "int:0|int:0|kw0|12px|120%|str:Open Sans"},
          // System fonts: the keyword as written becomes the family, the rest the defaults.
          {"font: menu", "int:0|int:0|kw0|kw3|kw0|str:menu"},
          {"font: \"status-bar\"", "int:0|int:0|kw0|kw3|kw0|str:status-bar"},
          {"font: Menu", "none|none|none|none|none|none"},
          {"font: bold 12px", "none|none|none|none|none|none"},
          {"font: serif", "none|none|none|none|none|none"},
          {"font: -12px serif", "none|none|none|none|none|none"},
          {"font: 12px/ serif", "none|none|none|none|none|none"},
          {"font: 12px/1.5", "none|none|none|none|none|none"},
          {"font: bold italic bold 12px serif", "none|none|none|none|none|none"},
          {"font: 12px serif,", "none|none|none|none|none|none"},
          {"font: 12px 1px serif", "none|none|none|none|none|none"},
      },
      {bsid_font_style, bsid_font_variant, bsid_font_weight, bsid_font_size, bsid_line_height, bsid_font_family});

  // The important size has the lower order number and still wins over the later 20px. The final
  // declaration is rejected as a whole, so it cannot reset the family, which keeps number 6 from
  // the first one.
  TBriselStyle S;
  S.Add("font: 12px serif !important; font-size: 20px; font: bogus", "");
  EXPECT_EQ(Text(S.GetProperty(bsid_font_size)), "12px !") << "important beats later, rejected stores nothing";
  EXPECT_EQ(S.GetProperty(bsid_font_family).Order, 6) << "the six longhands in order";
}

// Unlike font, this shorthand skips words it does not know and still stores the rest. Line
// keywords are bits: underline 1, overline 2, line-through 4, so "overline line-through" gives 6.
// The fallback for the other parts depends on the line: with one, they become currentcolor, kw0
// and 0, as for "underline"; without one they become inherit, as the missing thickness of "red
// wavy" shows. Of two colours the last one is kept.
TEST(BriselStyleShorthand, TextDecoration) {
  // line | colour | thickness | style
  CheckRows(
      {
          {"text-decoration: underline", "int:1|currentcolor|kw0|int:0"},
          {"text-decoration: none", "int:0|inherit|inherit|inherit"},
          {"text-decoration: red wavy", "int:0|rgba(255,0,0,255)|inherit|int:4"},
          {"text-decoration: wavy", "int:0|inherit|inherit|int:4"},
          {"text-decoration: from-font", "int:0|inherit|kw1|inherit"},
          // "auto" is read as the colour, so the thickness stays the one given.
          {"text-decoration: underline 2px auto", "int:1|currentcolor|2px|int:0"},
          {"text-decoration: overline line-through dotted 3px blue", "int:6|rgba(0,0,255,255)|3px|int:2"},
          {"text-decoration: red blue underline", "int:1|rgba(0,0,255,255)|kw0|int:0"},
          {"text-decoration: underline bogus 12", "int:1|currentcolor|kw0|int:0"},
          {"text-decoration: bogus", "int:0|inherit|inherit|inherit"},
          {"text-decoration: 10% solid", "int:0|inherit|10%|int:0"},
      },
      {bsid_text_decoration_line, bsid_text_decoration_color, bsid_text_decoration_thickness,
       bsid_text_decoration_style});

  // The longhand combines the same bits, so underline 1 plus line-through 4 gives 5. Unknown words
  // add nothing, and a value made only of them stores 0 where other properties would store
  // nothing.
  CheckRows(
      {
          {"text-decoration-line: underline line-through bogus", "int:5"},
          {"text-decoration-line: OVERLINE 3px", "int:2"},
          {"text-decoration-line: none", "int:0"},
          {"text-decoration-line: bogus", "int:0"},
      },
      {bsid_text_decoration_line});
}

TEST(BriselStyleShorthand, TextEmphasis) {
  // An unknown position is stored as 0 and not rejected. In the emphasis shorthand below, the
  // colour is taken out wherever it stands and the remaining words are joined with single blanks,
  // keeping their case: "filled red circle" becomes "filled circle" plus red. A part that is
  // absent there stores nothing, in contrast to text-decoration, which fills its gaps.
  CheckRows(
      {
          {"text-emphasis-position: over right", "int:4"},
          {"text-emphasis-position: under left", "int:3"},
          {"text-emphasis-position: bogus", "int:0"},
      },
      {bsid_text_emphasis_position});
  // style | colour
  CheckRows(
      {
          {"text-emphasis: filled red circle", "str:filled circle|rgba(255,0,0,255)"},
          {"text-emphasis: \"x\"", "str:x|none"},
          {"text-emphasis: red", "none|rgba(255,0,0,255)"},
          {"text-emphasis: open currentcolor Sesame", "str:open Sesame|currentcolor"},
      },
      {bsid_text_emphasis_style, bsid_text_emphasis_color});
}

// A missing shrink becomes 1, and a missing basis becomes 0% when numbers are given, so "2" gives
// 2, 1, 0%. A basis alone sets grow to 1. The basis may stand before or after the numbers but not
// between them, which rejects "2 10px 3". A third plain number is accepted only as zero, stored as
// 0px, hence "1 1 0" passes and "1 2 3" fails. In flex-flow either order works and a missing half
// is reset to 0, while two words of one kind reject the whole value.
TEST(BriselStyleShorthand, Flex) {
  // grow | shrink | basis
  CheckRows(
      {
          {"flex: none", "float:0|float:0|kw0"},
          {"flex: initial", "float:0|float:1|kw0"},
          {"flex: AUTO", "float:1|float:1|kw0"},
          {"flex: 2", "float:2|float:1|0%"},
          {"flex: 0", "float:0|float:1|0%"},
          {"flex: 1 1 0", "float:1|float:1|0px"},
          {"flex: 2 3", "float:2|float:3|0%"},
          {"flex: 2 30%", "float:2|float:1|30%"},
          {"flex: 10px 2", "float:2|float:1|10px"},
          {"flex: content", "float:1|float:1|kw1"},
          {"flex: auto 2 3", "float:2|float:3|kw0"},
          {"flex: 0.5 0 max-content", "float:0.5|float:0|kw4"},
          {"flex: 1 2 3 4", "none|none|none"},
          {"flex: 1 2 3", "none|none|none"},
          {"flex: -1", "none|none|none"},
          {"flex: 1 -2", "none|none|none"},
          {"flex: 10px 20px", "none|none|none"},
          {"flex: 2 10px 3", "none|none|none"},
          {"flex: 1 2 -5px", "none|none|none"},
          {"flex: none 1", "none|none|none"},
          {"flex: 2; flex: 1 2 3 4", "float:2|float:1|0%"},
          {"flex: inherit", "inherit|inherit|inherit"},
      },
      {bsid_flex_grow, bsid_flex_shrink, bsid_flex_basis});

  // direction | wrap
  CheckRows(
      {
          {"flex-flow: column wrap", "int:2|int:1"},
          {"flex-flow: wrap-reverse", "int:0|int:2"},
          {"flex-flow: wrap row-reverse", "int:1|int:1"},
          {"flex-flow: row column", "none|none"},
          {"flex-flow: wrap wrap", "none|none"},
          {"flex-flow: row bogus", "none|none"},
      },
      {bsid_flex_direction, bsid_flex_wrap});
}

// The stored integer is a keyword index combined with modifier bits. First and last go with
// baseline on either side of it. Safe and unsafe must come before the keyword and are refused for
// stretch and baseline. The property matters as well: auto is accepted by the two self properties
// but not by align-items, and align-self refuses left.
TEST(BriselStyleShorthand, Alignment) {
  // Positions in the keyword list that the align and justify item and self properties share.
  // Reordering that list changes these numbers and the literal 2, 7 and 10 in the rows.
  const int32_t Baseline = 3, Center = 4;
  // The property id is part of the row because the same keyword can be valid for one property and
  // rejected by another.
  struct TAlignRow {
    const char* Css;
    int32_t Id;
    int32_t Expected;  // -1: nothing stored
  } Rows[] = {
      {"align-self: first baseline", bsid_align_self, Baseline | BriselAlignFirstBaseline},
      {"align-self: baseline last", bsid_align_self, Baseline | BriselAlignLastBaseline},
      {"align-self: safe center", bsid_align_self, Center | BriselAlignSafe},
      {"justify-self: unsafe flex-end", bsid_justify_self, 10 | BriselAlignUnsafe},
      {"justify-items: SAFE Self-Start", bsid_justify_items, 7 | BriselAlignSafe},
      {"align-items: stretch", bsid_align_items, 2},
      {"align-self: baseline", bsid_align_self, Baseline},
      {"justify-self: auto", bsid_justify_self, 0},
      {"align-self: auto", bsid_align_self, 0},
      {"align-items: auto", bsid_align_items, -1},
      {"align-self: baseline baseline", bsid_align_self, -1},
      {"align-self: first center", bsid_align_self, -1},
      {"align-self: safe stretch", bsid_align_self, -1},
      {"align-self: safe baseline", bsid_align_self, -1},
      {"align-self: center safe", bsid_align_self, -1},
      {"align-self: left", bsid_align_self, -1},
      {"align-self: \"center\"", bsid_align_self, -1},
      {"align-self: safe center end", bsid_align_self, -1},
  };
  for (const TAlignRow& Row : Rows) {
    // The -1 mark is turned into the text of a missing property; zero must stay a real value,
    // since auto is stored as int:0.
    const std::string Expected = Row.Expected < 0 ? "none" : "int:" + std::to_string(Row.Expected);
    EXPECT_EQ(StoredAfter(Row.Css, {Row.Id}), Expected) << Row.Css;
  }
  // Code that wants the keyword must mask off the modifier bits first; comparing the stored
  // integer directly would miss "safe center".
  EXPECT_EQ((Center | BriselAlignSafe) & BriselAlignIndexMask, Center);
}

TEST(BriselStyleShorthand, GridTemplate) {
  // Tracks are stored as one flat list. A minmax() takes three entries, the marker kw32766 and
  // then its two bounds, and repeat() is written out in full: three rounds of 1fr plus a minmax()
  // give 3 * (1 + 3) = 12 entries. Both none and auto appear as kw0. Repeat counts must be
  // positive whole numbers, and line names, negative sizes and unitless numbers other than 0
  // reject the declaration. Extra words after the second minmax() bound are dropped, so "2px 3px"
  // keeps 2px.
  CheckRows(
      {
          {"grid-template-columns: repeat(3, 1fr minmax(10px, auto))",
           "lengths:1fr kw32766 10px kw0 1fr kw32766 10px kw0 1fr kw32766 10px kw0"},
          {"grid-template-columns: 100px 1fr auto", "lengths:100px 1fr kw0"},
          {"grid-template-columns: none", "lengths:kw0"},
          {"grid-template-columns: minmax(min-content, 2fr) 20% 0", "lengths:kw32766 kw1 2fr 20% 0px"},
          {"grid-template-columns: MINMAX(1px, 2px 3px) Repeat(2, 5px)", "lengths:kw32766 1px 2px 5px 5px"},
          {"grid-template-columns: 1px; grid-template-columns: bogus", "lengths:1px"},
          {"grid-template-columns: repeat(0, 1fr)", "none"},
          {"grid-template-columns: repeat(1.5, 1fr)", "none"},
          {"grid-template-columns: repeat(auto-fill, 1fr)", "none"},
          {"grid-template-columns: repeat(2)", "none"},
          {"grid-template-columns: repeat(2,)", "none"},
          {"grid-template-columns: repeat(2, 1fr, 2fr)", "none"},
          {"grid-template-columns: [a] 1fr", "none"},
          {"grid-template-columns: 1fr [b]", "none"},
          {"grid-template-columns: repeat(2, [a] 1fr)", "none"},
          {"grid-template-columns: minmax(1px)", "none"},
          {"grid-template-columns: minmax(, 1px)", "none"},
          {"grid-template-columns: minmax(1px, bogus)", "none"},
          {"grid-template-columns: -1px", "none"},
          {"grid-template-columns: 10", "none"},
          {"grid-template-columns: none 1px", "none"},
      },
      {bsid_grid_template_columns});
  // Rows use the same encoding as columns, and importance belongs to the list as a whole, not to
  // its entries.
  EXPECT_EQ(StoredAfter("grid-template-rows: 100px 1fr auto !important", {bsid_grid_template_rows}),
            "lengths:100px 1fr kw0 !");

  // The first bound is valid and the second is not, so the failure comes after part of the track
  // could have been read. A marker left behind would make a reader take the next two entries as
  // its bounds.
  TBriselCssTokenList Token = ValueTokens("minmax(1px, bogus)");
  std::vector<TBriselCssLength> Tracks;
  EXPECT_FALSE(ParseSingleGridTrack(Token[0].get(), Tracks));
  EXPECT_FALSE(ParseSingleGridTrack(nullptr, Tracks));
  EXPECT_TRUE(Tracks.empty()) << "a failed track appends nothing";
}

// repeat() counts are capped one by one, and the whole declaration together holds at most
// BriselGridMaxTracks tracks, cut after whole tracks.
TEST(BriselStyleShorthand, GridTemplateTrackBound) {
  // The lambda's deduced return type is a value, so the caller gets a copy that outlives the local
  // store; returning a reference into S would dangle.
  const auto Stored = [](const std::string& Value) {
    TBriselStyle S;
    S.Add("grid-template-rows: " + Value, "");
    return S.GetProperty(bsid_grid_template_rows);
  };
  // Counts tracks, not entries: a marker moves on by three to pass its two bounds, anything else
  // by one. Marker, 1px, 2px, 3px is visited at index 0 and 3 and counts as two tracks.
  const auto TrackCount = [](const std::vector<TBriselCssLength>& List) {
    size_t Tracks = 0;
    for (size_t I = 0; I < List.size(); I += List[I].Predef() == BriselGridMinmaxMarker ? 3 : 1) ++Tracks;
    return Tracks;
  };
  // Written out, this would be 200 * 10000 * 3 = 6,000,000 tracks, so the limit has to hold across
  // several repeat() calls.
  std::string Many;
  for (int32_t I = 0; I < 200; ++I) Many += "repeat(10000, 1px 2px 3px) ";
  // The same limit without any repeat(): 3000 plain tracks must also stop at 1000.
  std::string Singles;
  for (int32_t I = 0; I < 3000; ++I) Singles += "1px ";
  // Entries counts list entries, which exceed the track count once minmax() is used, and Last
  // shows where the cut fell. For "repeat(1000, 1px 2px 3px)", 333 full rounds make 999 tracks and
  // one more 1px fills the list. For 999 tracks plus a minmax() the result is 999 + 3 = 1002
  // entries, so the last track is kept whole and the 5px after it is dropped.
  struct TBoundRow {
    std::string Value;
    size_t Entries;
    const char* Last;
  } Rows[] = {
      {"repeat(5000, 1fr)", 1000, "1fr"},
      {"repeat(10000, 1px) repeat(10000, 2px) repeat(10000, 3px)", 1000, "1px"},
      {"repeat(999, 1px) repeat(10000, 2px) 3px", 1000, "2px"},
      {"repeat(1000, 1px 2px 3px)", 1000, "1px"},
      {"repeat(1000, minmax(1px, 2px) 3px)", 2000, "3px"},
      {"repeat(999, 1px) minmax(1px, 2px) 5px", 1002, "2px"},
      {Many, 1000, "1px"},
      {Singles, 1000, "1px"},
  };
  for (const TBoundRow& Row : Rows) {
    // The trace is shortened because two of the values are thousands of characters long.
    SCOPED_TRACE(Row.Value.substr(0, 60));
    // Binding the returned value to a const reference extends its life to the end of the loop
    // body.
    const TBriselPropertyValue& V = Stored(Row.Value);
    // Must be an ASSERT: back() below is undefined on an empty list.
    ASSERT_EQ(V.LengthVec.size(), Row.Entries);
    EXPECT_EQ(TrackCount(V.LengthVec), 1000u);
    EXPECT_EQ(LengthText(V.LengthVec.back()), Row.Last);
  }
  // The repeat() already fills the list, so the parser has to go on checking tokens it will no
  // longer store. Otherwise the validity of a declaration would depend on how many tracks precede
  // the error.
  EXPECT_EQ(Stored("repeat(1000, 1px) 2px bogus").Kind, TBriselPropertyValueKind::pvkInvalid)
      << "a full list still rejects a later invalid token";
}

// One length holds four meanings: a line number is a plain number, a span is its negative, a
// negative line number carries the fr unit, and auto is kw0. That keeps "span 1" (-1) apart from
// line -1 (-1fr). The sides are stored separately, so "bogus / 3" still sets the end, and a
// missing end becomes auto. An empty side next to the slash rejects both, while a zero or a second
// slash spoils only the end.
TEST(BriselStyleShorthand, GridLine) {
  // start | end
  CheckRows(
      {
          {"grid-row: 2 / span 3", "2|-3"},
          {"grid-row: 2", "2|kw0"},
          {"grid-row: span 2", "-2|kw0"},
          {"grid-row: -1 / auto", "-1fr|kw0"},
          {"grid-row: span 1 / -1", "-1|-1fr"},
          {"grid-row: bogus", "none|kw0"},
          {"grid-row: bogus / 3", "none|3"},
          {"grid-row: 1 / 0", "1|none"},
          {"grid-row: 1 / 2 / 3", "1|none"},
          {"grid-row: / 3", "none|none"},
          {"grid-row: 1 /", "none|none"},
          {"grid-row: 4 / 5 !important", "4 !|5 !"},
      },
      {bsid_grid_row_start, bsid_grid_row_end});
  CheckRows(
      {
          {"grid-column: auto / span 2", "kw0|-2"},
          {"grid-column: 3", "3|kw0"},
      },
      {bsid_grid_column_start, bsid_grid_column_end});
  // The column shorthand must leave the row longhands alone.
  EXPECT_EQ(StoredAfter("grid-column: 3", {bsid_grid_row_start}), "none");
}

// Values that hold var() keep their tokens under the shorthand, to be dispatched again later.
TEST(BriselStyleShorthand, VarKeepsTokens) {
  // The split into longhands has to wait, as the text behind --f decides which part is which.
  // Until then the family reads as missing although a plain serif was written.
  EXPECT_EQ(StoredAfter("font: var(--f) serif", {bsid_font, bsid_font_family}), "var:var(--f) serif|none");
  EXPECT_EQ(StoredAfter("grid-row: var(--a) / 3", {bsid_grid_row, bsid_grid_row_end}), "var:var(--a) / 3|none");
}

}  // namespace

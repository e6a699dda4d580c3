// The box shorthands of the declared-value store: background and its comma-separated longhands,
// border, its sides, outline, border-radius and list-style. Each table row gives a declaration
// and every longhand the shorthand writes, in storing order; "nothing" means the declaration
// stored no value at all (a shorthand is stored whole or not at all).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "tests/brisel/CssValueText.h"

namespace {

// ValueText with the list kinds spelled out: "ints:1,3", "lens:50%,0%", "sizes:kw1 kw1,10px kw0",
// and token lists joined by ",".
std::string ListValueText(const TBriselPropertyValue& V) {
  using K = TBriselPropertyValueKind;
  // S stays empty unless one of the list cases fills it; every other kind returns straight from
  // the switch, so the last line of the function only ever sees joined lists.
  std::string S;
  // Join overwrites S with the prefix, then appends each item, with a comma before all but the
  // first. {1, 3} with "ints:" gives "ints:1,3", and an empty list gives the bare prefix. Text has
  // to return a std::string, because the separator on its left is a plain char pointer.
  const auto Join = [&S](std::string_view Prefix, const auto& List, const auto& Text) {
    S = Prefix;
    for (size_t I = 0; I < List.size(); ++I) S += (I ? "," : "") + Text(List[I]);
  };
  switch (V.Kind) {
    case K::pvkIntVec: Join("ints:", V.IntVec, [](int32_t I) { return std::to_string(I); }); break;
    case K::pvkLengthVec: Join("lens:", V.LengthVec, LengthText); break;
    case K::pvkSizeVec:
      Join("sizes:", V.SizeVec, [](const TBriselCssSize& Z) { return LengthText(Z.Width) + " " + LengthText(Z.Height); });
      break;
    case K::pvkTokenVec:
      // A token list still waiting for var() or a deferred calc is handed to ValueText, so it
      // can't pass for a plain "tokens:" list in an expected string.
      if (V.HasVar || V.DeferredCalc) return ValueText(V);
      Join("tokens:", V.TokenVec, [](const auto& T) { return T->GetRepr(true); });
      break;
    // This returns without the suffix below because ValueText writes the importance mark itself:
    // the rows expect "str:base/ !" with a single mark, and that value takes this path.
    default: return ValueText(V);
  }
  return V.Important ? S + " !" : S;
}

// The values of Ids after the declarations, joined by " | "; "nothing" when no value was stored.
std::string Longhands(const TBriselStyle& S, const std::vector<int32_t>& Ids) {
  // The count covers the whole store, not just Ids. A declaration that stored something elsewhere
  // therefore prints "none" for each id it left out, as "border-radius: inherit" does for its
  // eight corners, and "nothing" is kept for an empty store.
  if (S.Count() == 0) return "nothing";
  std::string Out;
  for (const int32_t Id : Ids) Out += (Out.empty() ? "" : " | ") + ListValueText(S.GetProperty(Id));
  return Out;
}

// Each call starts from an empty store, so rows can't affect one another. The fixed base "base/"
// is what comes back as "str:base/" in the base URL longhands.
std::string LonghandsAfter(std::string_view Css, const std::vector<int32_t>& Ids) {
  TBriselStyle S;
  S.Add(Css, "base/");
  return Longhands(S, Ids);
}

// Css is both the input and the message printed when a row fails. Expected has one column per id,
// in the order of the id list the test passes, so changing such a list means changing every row
// that uses it.
struct TRow {
  const char* Css;
  const char* Expected;
};

// The order here matters twice: it sets the columns of the expected strings, and the order check
// in the Background test walks it expecting numbers 1 to 10.
const std::vector<int32_t> BackgroundIds = {
    bsid_background_color,      bsid_background_image,  bsid_background_image_baseurl,
    bsid_background_position_x, bsid_background_position_y, bsid_background_size,
    bsid_background_repeat,     bsid_background_attachment, bsid_background_origin,
    bsid_background_clip};

// Colour and base URL are single values, while the other eight longhands hold one entry per layer,
// with defaults filled in for what a layer omits. In "url(a.png) no-repeat center / cover, blue"
// the first layer gives 50%, 50%, kw1 kw1 and 3, the second gives none, 0%, 0%, kw0 kw0 and 0, and
// blue becomes the colour. One box keyword sets both origin and clip; with two, the first is
// origin and the second clip.
TEST(BriselStyleBoxShorthands, Background) {
  const TRow Rows[] = {
      {"background: red",
       "rgba(255,0,0,255) | tokens:none | str:base/ | lens:0% | lens:0% | sizes:kw0 kw0 | ints:0 | ints:0 | ints:1 | ints:0"},
      {"background: url(a.png) no-repeat center / cover, blue",
       "rgba(0,0,255,255) | tokens:url(a.png),none | str:base/ | lens:50%,0% | lens:50%,0% | sizes:kw1 kw1,kw0 kw0 | "
       "ints:3,0 | ints:0,0 | ints:1,1 | ints:0,0"},
      {"background: linear-gradient(red, blue) fixed top",
       "rgba(0,0,0,0) | tokens:linear-gradient(red , blue) | str:base/ | lens:50% | lens:0% | sizes:kw0 kw0 | ints:0 | "
       "ints:1 | ints:1 | ints:0"},
      {"background: 10px 20% / 5px repeat-y scroll currentcolor url(\"b.png\")",
       "currentcolor | tokens:url(\"b.png\") | str:base/ | lens:10px | lens:20% | sizes:5px kw0 | ints:2 | ints:0 | "
       "ints:1 | ints:0"},
      {"background: left top / 10px 20%",
       "rgba(0,0,0,0) | tokens:none | str:base/ | lens:0% | lens:0% | sizes:10px 20% | ints:0 | ints:0 | ints:1 | ints:0"},
      {"background: content-box padding-box",
       "rgba(0,0,0,0) | tokens:none | str:base/ | lens:0% | lens:0% | sizes:kw0 kw0 | ints:0 | ints:0 | ints:2 | ints:1"},
      {"background: content-box",
       "rgba(0,0,0,0) | tokens:none | str:base/ | lens:0% | lens:0% | sizes:kw0 kw0 | ints:0 | ints:0 | ints:2 | ints:2"},
      {"background: NONE, REPEAT-X, Red !important",
       "rgba(255,0,0,255) ! | tokens:NONE,none,none ! | str:base/ ! | lens:0%,0%,0% ! | lens:0%,0%,0% ! | "
       "sizes:kw0 kw0,kw0 kw0,kw0 kw0 ! | ints:0,1,0 ! | ints:0,0,0 ! | ints:1,1,1 ! | ints:0,0,0 !"},
      // Invalid values store nothing at all.
      {"background: red, url(a.png)", "nothing"},  // a colour outside the last layer
      {"background: red blue", "nothing"},
      {"background: none none", "nothing"},  // a second image
      {"background: repeat repeat-x", "nothing"},
      {"background: fixed scroll", "nothing"},
      {"background: content-box padding-box border-box", "nothing"},
      {"background: center / bogus", "nothing"},
      {"background: center /", "nothing"},
      {"background: right 10px top", "nothing"},  // three-value positions are not read
      {"background: 0 0 0 0", "nothing"},
      {"background: image(a.png)", "nothing"},
      {"background: url(a.png),", "nothing"},  // an empty layer
      {"background: , red", "nothing"},
      {"background: red bogus", "nothing"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
  for (const TRow& Row : Rows) EXPECT_EQ(LonghandsAfter(Row.Css, BackgroundIds), Row.Expected) << Row.Css;

  // The ten longhands take ten consecutive order numbers in storing order; an invalid later
  // declaration leaves every one of them as it was.
  TBriselStyle S;
  // Both later declarations begin with a valid part and fail at "bogus", so a reader that stored
  // values before reaching the end would leave blue or repeat-x behind.
  S.Add("background: red; background: blue bogus; background-repeat: repeat-x, bogus", "");
  EXPECT_EQ(S.Count(), 10);
  int32_t Order = 0;
  // The counter is raised before the comparison, so the first id must hold 1 and the tenth 10.
  // This relies on the store being new.
  for (const int32_t Id : BackgroundIds) EXPECT_EQ(S.GetProperty(Id).Order, ++Order) << BriselStr(Id);
  EXPECT_EQ(ListValueText(S.GetProperty(bsid_background_color)), "rgba(255,0,0,255)");
  EXPECT_EQ(ListValueText(S.GetProperty(bsid_background_repeat)), "ints:0");
}

// These rows set one property at a time, where the defaults differ from those of a whole layer. A
// lone position value centres the other axis: "right bottom, 10px" gives x 100%,10px and y
// 100%,50%, and "bottom" gives x 50%. A lone size leaves the height at kw0, so "50%" reads "50%
// kw0", while cover and contain fill both halves with kw1 or kw2.
TEST(BriselStyleBoxShorthands, BackgroundLonghandLists) {
  // Unlike TRow, each row names its own ids, since the properties under test change from row to
  // row.
  struct TLonghandRow {
    const char* Css;
    std::vector<int32_t> Ids;
    const char* Expected;
  };
  // Writing the image list also stores the base URL its addresses are relative to. There is one
  // base string however many images are listed.
  const std::vector<int32_t> Image = {bsid_background_image, bsid_background_image_baseurl};
  const std::vector<int32_t> Position = {bsid_background_position_x, bsid_background_position_y};
  const TLonghandRow Rows[] = {
      // Image tokens are kept as written; the ones that are no image are refused when computed.
      {"background-image: url(a.png), 12px", Image, "tokens:url(a.png),12px | str:base/"},
      {"background-image: none", Image, "tokens:none | str:base/"},
      {"background-image: url(a.png) url(b.png)", Image, "nothing"},
      {"background-image: url(a.png),", Image, "nothing"},
      {"background-repeat: repeat-x, no-repeat", {bsid_background_repeat}, "ints:1,3"},
      {"background-repeat: REPEAT-Y", {bsid_background_repeat}, "ints:2"},
      {"background-repeat: repeat-x, bogus", {bsid_background_repeat}, "nothing"},
      {"background-repeat: repeat-x no-repeat", {bsid_background_repeat}, "nothing"},
      {"background-attachment: scroll, fixed !important", {bsid_background_attachment}, "ints:0,1 !"},
      {"background-origin: content-box, border-box", {bsid_background_origin}, "ints:2,0"},
      {"background-clip: padding-box", {bsid_background_clip}, "ints:1"},
      {"background-clip: fixed", {bsid_background_clip}, "nothing"},
      {"background-position: right bottom, 10px", Position, "lens:100%,10px | lens:100%,50%"},
      {"background-position: center top", Position, "lens:50% | lens:0%"},
      {"background-position: bottom", Position, "lens:50% | lens:100%"},
      {"background-position: left left", Position, "nothing"},
      {"background-position: 10px 20px 30px", Position, "nothing"},
      {"background-position: 1px, ", Position, "nothing"},
      {"background-size: cover", {bsid_background_size}, "sizes:kw1 kw1"},
      {"background-size: 50%", {bsid_background_size}, "sizes:50% kw0"},
      {"background-size: 10px auto, contain", {bsid_background_size}, "sizes:10px kw0,kw2 kw2"},
      {"background-size: -1px", {bsid_background_size}, "nothing"},
      {"background-size: cover 10px", {bsid_background_size}, "nothing"},
      {"background-size: auto auto auto", {bsid_background_size}, "nothing"},
  };
  for (const TLonghandRow& Row : Rows) EXPECT_EQ(LonghandsAfter(Row.Css, Row.Ids), Row.Expected) << Row.Css;
}

// Width, style and colour may come in any order, each at most once, and an omitted part is reset
// to its default: 3px, int:0 or currentcolor. "border-right: #00f thin" thus gives 1px, int:0 and
// blue.
TEST(BriselStyleBoxShorthands, BordersAndOutline) {
  const std::vector<int32_t> Border = {
      bsid_border_left_width, bsid_border_right_width, bsid_border_top_width, bsid_border_bottom_width,
      bsid_border_left_style, bsid_border_right_style, bsid_border_top_style, bsid_border_bottom_style,
      bsid_border_left_color, bsid_border_right_color, bsid_border_top_color, bsid_border_bottom_color};
  const TRow BorderRows[] = {
      {"border: solid",
       "3px | 3px | 3px | 3px | int:4 | int:4 | int:4 | int:4 | currentcolor | currentcolor | currentcolor | currentcolor"},
      {"border: red thick double !important",
       "5px ! | 5px ! | 5px ! | 5px ! | int:5 ! | int:5 ! | int:5 ! | int:5 ! | rgba(255,0,0,255) ! | "
       "rgba(255,0,0,255) ! | rgba(255,0,0,255) ! | rgba(255,0,0,255) !"},
      {"border: 1px 2px", "nothing"},
      {"border: solid dashed", "nothing"},
      {"border: -1px solid", "nothing"},
      {"border: 1px solid red blue", "nothing"},
  };
  for (const TRow& Row : BorderRows) EXPECT_EQ(LonghandsAfter(Row.Css, Border), Row.Expected) << Row.Css;

  // The twelve longhands are stored widths first, then styles, then colours, each left, right,
  // top, bottom.
  TBriselStyle S;
  S.Add("border: 2px dashed red", "");
  int32_t Order = 0;
  for (const int32_t Id : Border) EXPECT_EQ(S.GetProperty(Id).Order, ++Order) << BriselStr(Id);

  // This list is only a reading order, three columns for each of top, right, bottom, left and
  // outline. It is not the storing order, which is checked with Border above.
  const std::vector<int32_t> Sides = {
      bsid_border_top_width,    bsid_border_top_style,    bsid_border_top_color,    bsid_border_right_width,
      bsid_border_right_style,  bsid_border_right_color,  bsid_border_bottom_width, bsid_border_bottom_style,
      bsid_border_bottom_color, bsid_border_left_width,   bsid_border_left_style,   bsid_border_left_color,
      bsid_outline_width,       bsid_outline_style,       bsid_outline_color};
  // The "none" columns show that a side shorthand leaves the other sides and the outline alone:
  // "border-left" fills only columns 10 to 12. Here inherit is spread over the three longhands,
  // unlike in border-radius.
  const TRow SideRows[] = {
      {"border-left: 2px dashed red",
       "none | none | none | none | none | none | none | none | none | 2px | int:3 | rgba(255,0,0,255) | none | none | none"},
      {"border-top: none",
       "3px | int:0 | currentcolor | none | none | none | none | none | none | none | none | none | none | none | none"},
      {"border-right: #00f thin",
       "none | none | none | 1px | int:0 | rgba(0,0,255,255) | none | none | none | none | none | none | none | none | none"},
      {"border-bottom: groove 0",
       "none | none | none | none | none | none | 0px | int:6 | currentcolor | none | none | none | none | none | none"},
      {"outline: 1px solid red",
       "none | none | none | none | none | none | none | none | none | none | none | none | 1px | int:4 | rgba(255,0,0,255)"},
      {"outline: hidden",
       "none | none | none | none | none | none | none | none | none | none | none | none | 3px | int:1 | currentcolor"},
      {"border-left: inherit",
       "none | none | none | none | none | none | none | none | none | inherit | inherit | inherit | none | none | none"},
      {"border-bottom: bogus", "nothing"},
      {"border-top: 1px 1px", "nothing"},
      {"outline: solid solid", "nothing"},
      {"outline: 50%", "nothing"},
  };
  for (const TRow& Row : SideRows) EXPECT_EQ(LonghandsAfter(Row.Css, Sides), Row.Expected) << Row.Css;

  // These rows cover how declarations in one block combine. An earlier important value outlasts a
  // later normal one; otherwise the later one wins, unless it is invalid. A longhand after the
  // shorthand changes just its own part, while a shorthand after the longhand resets it.
  const TRow ImportanceRows[] = {
      {"border-top: 1px solid red !important; border-top: 2px dashed blue", "1px ! | int:4 ! | rgba(255,0,0,255) !"},
      {"border-top: 1px solid red; border-top: 2px dashed blue", "2px | int:3 | rgba(0,0,255,255)"},
      {"border-top: 1px solid red; border-top: 2px dashed bogus", "1px | int:4 | rgba(255,0,0,255)"},
      {"border: 1px solid red; border-top-color: blue", "1px | int:4 | rgba(0,0,255,255)"},
      {"border-top-color: blue; border: 1px solid red", "1px | int:4 | rgba(255,0,0,255)"},
  };
  for (const TRow& Row : ImportanceRows)
    EXPECT_EQ(LonghandsAfter(Row.Css, {bsid_border_top_width, bsid_border_top_style, bsid_border_top_color}),
              Row.Expected)
        << Row.Css;
}

// Lengths before the slash are the x radii and those after it the y radii; without a slash, y
// repeats x. Missing corners are copied from the opposite ones: in "1px 2px 3px" bottom left takes
// 2px from top right, and in "1px 2px / 3px 4px 5px 6px" only the x half needs filling.
TEST(BriselStyleBoxShorthands, BorderRadius) {
  // The corners run clockwise from top left, first all x and then all y, which is also the storing
  // order checked at the end of the test.
  const std::vector<int32_t> Corners = {
      bsid_border_top_left_radius_x,     bsid_border_top_right_radius_x,    bsid_border_bottom_right_radius_x,
      bsid_border_bottom_left_radius_x,  bsid_border_top_left_radius_y,     bsid_border_top_right_radius_y,
      bsid_border_bottom_right_radius_y, bsid_border_bottom_left_radius_y};
  const TRow Rows[] = {
      {"border-radius: 10px / 20px", "10px | 10px | 10px | 10px | 20px | 20px | 20px | 20px"},
      {"border-radius: 1px 2px 3px", "1px | 2px | 3px | 2px | 1px | 2px | 3px | 2px"},
      {"border-radius: 1px 2px / 3px 4px 5px 6px", "1px | 2px | 1px | 2px | 3px | 4px | 5px | 6px"},
      {"border-radius: 10% 0 !important", "10% ! | 0px ! | 10% ! | 0px ! | 10% ! | 0px ! | 10% ! | 0px !"},
      {"border-radius: 10px /", "nothing"},
      {"border-radius: / 2px", "nothing"},
      {"border-radius: 1px / 2px / 3px", "nothing"},
      {"border-radius: 1px 2px 3px 4px 5px", "nothing"},
      {"border-radius: 1px / 1px 2px 3px 4px 5px", "nothing"},
      {"border-radius: -1px", "nothing"},
      {"border-radius: auto", "nothing"},
      {"border-radius: 1px, 2px", "nothing"},
      // inherit is held as one value under border-radius itself.
      {"border-radius: inherit", "none | none | none | none | none | none | none | none"},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(LonghandsAfter(Row.Css, Corners), Row.Expected) << Row.Css;

  TBriselStyle S;
  // With one value on each side of the slash all eight longhands are still written, so the x radii
  // take orders 1 to 4 and the y radii 5 to 8.
  S.Add("border-radius: 1px / 2px", "");
  int32_t Order = 0;
  for (const int32_t Id : Corners) EXPECT_EQ(S.GetProperty(Id).Order, ++Order) << BriselStr(Id);
}

// The word none fits both type and image, so its meaning depends on what else is written. In
// "square none" the type is taken and none goes to the image; in "none url(a.png)" it goes to the
// type; "none none" fills both. "square url(a.png) none" has no place left for it and is refused.
// The image is held as the bare address string, empty for no image, not as a token list.
TEST(BriselStyleBoxShorthands, ListStyle) {
  const std::vector<int32_t> Ids = {bsid_list_style_type, bsid_list_style_position, bsid_list_style_image,
                                              bsid_list_style_image_baseurl};
  const TRow Rows[] = {
      {"list-style: none", "int:0 | int:1 | str: | str:base/"},
      {"list-style: square none", "int:3 | int:1 | str: | str:base/"},
      {"list-style: none square", "int:3 | int:1 | str: | str:base/"},
      {"list-style: none none", "int:0 | int:1 | str: | str:base/"},
      {"list-style: none url(a.png)", "int:0 | int:1 | str:a.png | str:base/"},
      {"list-style: inside", "int:2 | int:0 | str: | str:base/"},
      {"list-style: url(a.png) Upper-Roman outside !important", "int:20 ! | int:1 ! | str:a.png ! | str:base/ !"},
      {"list-style: square url(a.png) none", "nothing"},
      {"list-style: none square url(a.png)", "nothing"},
      {"list-style: none none square", "nothing"},
      {"list-style: none none url(a.png)", "nothing"},
      {"list-style: none none none", "nothing"},
      {"list-style: disc circle", "nothing"},
      {"list-style: inside outside", "nothing"},
      {"list-style: url(a.png) url(b.png)", "nothing"},
      {"list-style: bogus", "nothing"},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(LonghandsAfter(Row.Css, Ids), Row.Expected) << Row.Css;
}

// A declaration written with var() is read again from the tokens of its own stored value, which
// the first store of the reader replaces: every reader must have finished with the tokens and the
// base URL by then.
TEST(BriselStyleBoxShorthands, RereadFromItsOwnStoredTokens) {
  // Id is the property written and read again, and Ids are the longhands printed afterwards; the
  // image rows have two, as their reader also stores a base URL.
  struct TRereadRow {
    int32_t Id;
    const char* Value;
    std::vector<int32_t> Ids;
    const char* Expected;
  } Rows[] = {
      {bsid_background_image, "url(a.png), none", {bsid_background_image, bsid_background_image_baseurl},
       "tokens:url(a.png),none | str:styles/a-long-folder-name/sheet.css"},
      {bsid_background_repeat, "repeat-x, repeat-y", {bsid_background_repeat}, "ints:1,2"},
      {bsid_background_size, "cover", {bsid_background_size}, "sizes:kw1 kw1"},
      {bsid_list_style_image, "url(a.png)", {bsid_list_style_image, bsid_list_style_image_baseurl},
       "str:a.png | str:styles/a-long-folder-name/sheet.css"},
  };
  for (const TRereadRow& Row : Rows) {
    TBriselStyle S;
    TBriselPropertyValue Written = TBriselPropertyValue::FromTokenVec(ValueTokens(Row.Value), false, true);
    // Long enough to live on the heap, so that reading it after its value is gone shows.
    Written.StrValue = "styles/a-long-folder-name/sheet.css";
    // The value goes in as an unread token list under the same id that the reader will later write
    // to.
    S.AddParsedProperty(Row.Id, std::move(Written));
    const TBriselPropertyValue& Stored = S.GetProperty(Row.Id);
    // The order is taken before AddProperty runs, while Stored still describes the written value.
    S.FixedOrder = Stored.Order;
    // Tokens and base URL both come from the entry about to be replaced. For background-image, the
    // image list is stored under Row.Id first and the base URL after it, so that second store
    // still needs the string that belonged to the old entry.
    S.AddProperty(Row.Id, TBriselCssTokens(Stored.TokenVec), Stored.StrValue, false);
    S.FixedOrder = 0;
    // The complete folder name in the expected text shows that the base URL outlived the
    // replacement, and a result such as "ints:1,2" that the token list was really turned into its
    // final kind.
    EXPECT_EQ(Longhands(S, Row.Ids), Row.Expected) << Row.Value;
  }
}

}  // namespace

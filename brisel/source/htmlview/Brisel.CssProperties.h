// TBriselCssProperties: the computed style of one element, the values layout, painting and the
// element classes read once the cascade has run. The compute pass fills it from the element's
// declared values; this unit fixes the fields, their initial values, which CSS properties
// inherit, and the small accessors. Elements whose records come out equal (every cell of a long
// table, every text run in them) share one record through the document's record cache
// (TBriselCssRecordCache); an element changes its record only through its handle
// (TBriselCssRecordRef::Write), which copies a shared record first.
//
// Also the transform parsing of the computed style: transform and transform-origin arrive as
// declared text and become a list of 2D operations and two origin lengths, which layout and
// painting turn into a matrix. The parsers read plain text, not CSS tokens, and are lenient: a
// function they do not know is skipped and a number they cannot read counts as 0. The z parts of
// the 3D forms are dropped.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brisel/source/common/Brisel.Borders.h"
#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.ShareSlots.h"
#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/common/Brisel.WebColor.h"

// Kind values of TBriselTransformOp.
inline constexpr uint8_t BriselTransformTranslate = 0;
inline constexpr uint8_t BriselTransformScale = 1;
inline constexpr uint8_t BriselTransformRotate = 2;
inline constexpr uint8_t BriselTransformSkew = 3;
inline constexpr uint8_t BriselTransformMatrix = 4;

// One transform function. Values a kind does not use are 0.
//   translate: TranslateX, TranslateY (0 px when not given)
//   scale:     M[0] = x factor, M[1] = y factor
//   rotate:    M[0] = angle in degrees, clockwise
//   skew:      M[0] = x angle, M[1] = y angle, in degrees
//   matrix:    M[0..5] = a, b, c, d, e, f
struct TBriselTransformOp {
  uint8_t Kind = 0;
  TBriselCssLength TranslateX;
  TBriselCssLength TranslateY;
  float M[6] = {0, 0, 0, 0, 0, 0};
};

using TBriselTransformOps = std::vector<TBriselTransformOp>;  // in the order of the text
using TBriselArgArray = std::vector<std::string>;             // the arguments of one function

// S trimmed of bytes below 33, read as a decimal number in full; ".5", "-.5" and "+.5" are
// accepted. False (and Value 0) for an empty, partial or out-of-range number.
bool ParseLenientFloat(std::string_view S, float& Value);
// "12.5E-3px " gives "12.5E-3" and "px": sign, digits and dots, then an exponent only when a
// digit follows the e (so em and ex stay units); the unit is lower-cased and trimmed.
void SplitNumberUnit(std::string_view S, std::string& Number, std::string& Unit);
// A length in any CSS unit; no unit, an unknown unit and an unreadable number give px (0 px).
TBriselCssLength ParseTransformLen(std::string_view S);
// The number, or 0 when it does not read.
float ParseTransformNumber(std::string_view S);
// Degrees from deg, rad, turn or grad (no unit or an unknown one: degrees); 0 when the number
// does not read or the result overflows.
float ParseTransformAngle(std::string_view S);
// The arguments of a function: cut at top-level commas, each trimmed, empty ones dropped.
TBriselArgArray SplitTransformArgs(std::string_view S);
// The operations of a transform text such as "translate(10px) rotate(45deg)", case-insensitive.
TBriselTransformOps ParseTransformOps(std::string_view S);
// left/top 0 %, right/bottom 100 %, center 50 %, anything else a length.
TBriselCssLength ParseOriginComponent(std::string_view Word);
// A transform-origin text: 50 % 50 % by default; one keyword or length, or two in either order
// when keywords show which is vertical; a third value (z) is ignored.
void ParseTransformOrigin(std::string_view S, TBriselCssLength& X, TBriselCssLength& Y);

class TBriselBackground;
class TBriselDocument;
class TBriselElement;
struct TComputeContext;
class TBriselCssProperties;

// Reads one field of a computed-style record; the compute pass hands it to the element's
// property getters so that an inherited value can be taken from the parent's record.
template <typename T>
using TBriselCssField = std::function<T(const TBriselCssProperties&)>;

// Indexes of the display keywords ("none;block;inline;...") and of the position keywords.
enum TBriselCssDisplay : uint8_t {
  cdNone, cdBlock, cdInline, cdInlineBlock, cdInlineTable, cdListItem, cdTable, cdTableCaption, cdTableCell,
  cdTableColumn, cdTableColumnGroup, cdTableFooterGroup, cdTableHeaderGroup, cdTableRow, cdTableRowGroup,
  cdInlineText, cdFlex, cdInlineFlex, cdGrid, cdInlineGrid, cdFlowRoot
};
enum TBriselCssPosition : uint8_t { cpStatic, cpRelative, cpAbsolute, cpFixed, cpSticky };
// Indexes of the keywords of align-items, align-self, justify-items and justify-self.
enum TBriselCssAlign : uint8_t {
  caAuto, caNormal, caStretch, caBaseline, caCenter, caStart, caEnd, caSelfStart, caSelfEnd, caFlexStart, caFlexEnd
};
// Indexes of the justify-content keywords.
enum TBriselCssJustify : uint8_t {
  cjNormal, cjFlexStart, cjFlexEnd, cjCenter, cjSpaceBetween, cjSpaceAround, cjStart, cjEnd, cjLeft, cjRight,
  cjSpaceEvenly, cjStretch
};

// Margins and paddings, in the order the compute pass reads them.
struct TBriselCssMargins {
  TBriselCssLength Left, Right, Top, Bottom;
};

// The left, top, right and bottom insets of a positioned box.
struct TBriselCssOffsets {
  TBriselCssLength Left, Top, Right, Bottom;
};

// How a property that an element does not declare gets its computed value. An explicit inherit
// always takes the parent's value; an element without a parent always gets the initial value.
enum class TBriselCssInheritance : uint8_t {
  ciNone,            // the initial value
  ciInherited,       // the parent's computed value
  ciWithDecoration,  // text-decoration-*: passed on together with the decoration by the font step
};

// The computed style of one element. Keyword fields hold the index of the keyword in the
// property's keyword list (BriselGetValidValues); a length that holds a keyword holds its index
// in the list the property is parsed with. Owns the background and the two grid template lists;
// Font is a handle of the document's font cache and is never freed here. Main thread only, like the element.
class TBriselCssProperties {
 public:
  // Keyword fields.
  uint8_t Position = cpStatic;
  uint8_t Display = cdInline;
  uint8_t Visibility = 0;
  uint8_t UserSelect = 0;
  uint8_t TextAlign = 0;
  uint8_t Overflow = 0;
  uint8_t OverflowX = 0;  // computed from the element's own Overflow when not declared
  uint8_t WhiteSpace = 0;
  uint8_t Appearance = 0;
  uint8_t BoxSizing = 0;
  uint8_t VerticalAlign = 0;
  uint8_t Float = 0;
  uint8_t Clear = 0;
  uint8_t TextTransform = 0;
  uint8_t OverflowWrap = 0;
  uint8_t BorderCollapse = 1;  // separate
  uint8_t TableLayout = 0;
  uint8_t CaptionSide = 0;
  uint8_t ListStyleType = 2;      // disc
  uint8_t ListStylePosition = 1;  // outside
  uint8_t FontStyle = 0;
  uint8_t FontVariant = 0;
  uint8_t FlexDirection = 0;
  uint8_t FlexWrap = 0;
  uint8_t JustifyContent = 1;  // flex-start
  // stretch until the first pass; the pass's initial value is normal (1).
  uint8_t AlignItems = 2;
  uint8_t AlignSelf = 0;
  uint8_t AlignContent = 7;  // stretch
  uint8_t JustifyItems = 1;  // normal
  uint8_t JustifySelf = 0;

  // Length fields.
  TBriselCssLength Width;
  TBriselCssLength Height;
  TBriselCssLength MinWidth;
  TBriselCssLength MinHeight;
  TBriselCssLength MaxWidth;
  TBriselCssLength MaxHeight;
  TBriselCssLength TextIndent;
  TBriselCssLength BorderSpacingX;
  TBriselCssLength BorderSpacingY;
  TBriselCssLength FontSize;    // a unitless number of px once computed
  TBriselCssLength FontWeight;  // a unitless number 100..900 once computed
  TBriselCssLength TextDecorationThickness;
  TBriselCssLength ZIndex;
  TBriselCssLength FlexBasis;
  TBriselCssLength RowGap;
  TBriselCssLength ColumnGap;

  // Grid fields; a template list is absent until a grid container first declares one.
  std::unique_ptr<std::vector<TBriselCssLength>> GridTemplateColumns;
  std::unique_ptr<std::vector<TBriselCssLength>> GridTemplateRows;
  TBriselCssLength GridColumnStart;
  TBriselCssLength GridColumnEnd;
  TBriselCssLength GridRowStart;
  TBriselCssLength GridRowEnd;

  // Box fields.
  TBriselCssMargins Margins;
  TBriselCssMargins Paddings;
  TBriselCssBorders Borders;
  TBriselCssOffsets Offsets;
  float OutlineWidth = 0;  // px
  uint8_t OutlineStyle = 0;
  TBriselWebColor OutlineColor;

  // Colours, numbers and sets.
  TBriselWebColor Color;
  TBriselWebColor TextDecorationColor;
  TBriselWebColor TextEmphasisColor;
  float Opacity = 1.0f;
  float FlexGrow = 0;
  float FlexShrink = 1.0f;
  float AspectRatio = 0;  // 0: none
  int32_t TextDecorationLine = 0;  // bits of the text-decoration-line parser
  int32_t Order = 0;

  // Font fields, filled by the font step.
  uint64_t Font = 0;  // 0 when computed without a document
  std::string FontFamily;
  TBriselFontMetrics FontMetrics;
  uint8_t TextDecorationStyle = 0;
  std::string TextEmphasisStyle;
  int32_t TextEmphasisPosition = 0;

  // Remaining fields.
  std::unique_ptr<TBriselBackground> Background;  // never none; refilled by every pass
  std::string ListStyleImage;
  std::string ListStyleImageBaseUrl;  // read only when ListStyleImage is not empty
  std::string Content;                // as declared, for generated content
  std::string Cursor;
  std::string Transform;        // as declared
  std::string TransformOrigin;  // as declared
  TBriselTransformOps TransformOps;
  TBriselCssLength TransformOriginX;
  TBriselCssLength TransformOriginY;
  // A unitless factor stays unitless so that children inherit the factor, not the pixels.
  TBriselCssLength LineHeight;
  float LineHeightPx = 0;  // the used line height of this element
  TComputeContext* ActiveContext = nullptr;  // set only while the compute pass runs

  // A fresh record: the keyword initials above (align-items stretch), opacity and flex-shrink 1,
  // an empty background, every other field zeroed (lengths 0 with no unit, texts empty, colours
  // all 0).
  TBriselCssProperties();
  ~TBriselCssProperties();
  TBriselCssProperties(const TBriselCssProperties&) = delete;
  TBriselCssProperties& operator=(const TBriselCssProperties&) = delete;

  bool HasTransform() const { return !TransformOps.empty(); }
  // ZIndex rounded half to even (0 for auto), limited to -2147483647 .. 2147483647.
  int32_t GetZIndex() const;
  float GetFontSize() const { return FontSize.Val(); }
  // Stores a size in px as the unitless number the record keeps.
  void SetFontSize(float Px) { FontSize = TBriselCssLength::Create(Px, TBriselCssUnits::cssUnitsNone); }
  // The larger of the font's normal line height and the used line height.
  float IntrinsicLineHeight() const;

  // The compute pass fills the record from the element's declared values, read through the
  // element's property getters, parents before children (Brisel.CssCompute). Compute runs the
  // font, background, flex and grid steps itself; each step may also run alone, outside a
  // pass. Document may be none: the record then gets no font handle and estimated metrics.
  void Compute(TBriselElement& Element, TBriselDocument* Document);
  void ComputeFont(TBriselElement& Element, TBriselDocument* Document);
  void ComputeBackground(TBriselElement& Element, TBriselDocument* Document);
  void ComputeFlex(TBriselElement& Element, TBriselDocument* Document);
  void ComputeGrid(TBriselElement& Element, TBriselDocument* Document);
  // Rounds one border width to device pixels (a width below 1 px but above 0 becomes 1 px).
  void SnapBorderWidth(TBriselCssLength& Width, TBriselElement& Element);
  // A colour through the element's colour getter; the current-colour marker becomes Color.
  // Field reads the parent's colour (a member pointer such as &TBriselCssProperties::Color, or a
  // lambda for a nested one such as a border side's colour).
  TBriselWebColor GetColorProperty(TBriselElement& Element, int32_t PropId, bool Inherited,
                                   TBriselWebColor Initial, const TBriselCssField<TBriselWebColor>& Field);
};

// An element's handle on its computed-style record. Reads go straight to the record; a change
// goes through Write, which first gives the element a copy of its own when the record is
// shared, so that no element ever sees another element's change. A reference from a read stays
// valid until the element's record is next written or shared.
class TBriselCssRecordRef {
 public:
  // The initial record (display inline), shared by every element until its first compute.
  TBriselCssRecordRef() : TBriselCssRecordRef(Initial(cdInline)) {}
  // A shared initial record whose display is Display (an index of the display keywords), for
  // element classes that start from another display.
  static TBriselCssRecordRef Initial(uint8_t Display);

  const TBriselCssProperties* operator->() const { return FRecord.get(); }
  const TBriselCssProperties& operator*() const { return *FRecord; }
  // The record to change, this element's alone.
  TBriselCssProperties& Write();
  // Whether another holder (an element or the cache) holds the same record.
  bool IsShared() const { return FRecord.use_count() > 1; }
  bool SameRecord(const TBriselCssRecordRef& Other) const { return FRecord == Other.FRecord; }

 private:
  explicit TBriselCssRecordRef(std::shared_ptr<TBriselCssProperties> Record) : FRecord(std::move(Record)) {}

  std::shared_ptr<TBriselCssProperties> FRecord;

  friend class TBriselCssRecordCache;
};

// The records handed out for sharing: the last few distinct records computed. An element whose
// freshly computed record equals one of them takes that one and its own is freed. A record with
// background images is never shared (the parsed images are the record's alone); neither is one
// computed while a compute pass is still running on it. Main thread only.
class TBriselCssRecordCache {
 public:
  // Points Ref at an equal record of the cache, or files Ref's record in the cache.
  void Share(TBriselCssRecordRef& Ref);
  // Drops the cache's hold on every record.
  void Clear() { FSlots.Clear(); }

 private:
  TBriselShareSlots<TBriselCssProperties> FSlots;
};

// Whether two records hold the same values, every field compared (floats bit for bit, so that
// a record is never shared between -0 and 0). ActiveContext is not a value and is not compared.
// Records with background images never compare equal.
bool BriselSameCssValues(const TBriselCssProperties& A, const TBriselCssProperties& B);
// A hash of the fields that most often tell records apart; equal records hash equally.
uint64_t BriselCssValuesHash(const TBriselCssProperties& Record);
// A copy of every value of a record without background images (ActiveContext left none).
std::shared_ptr<TBriselCssProperties> BriselCloneCssValues(const TBriselCssProperties& Record);

// The inheritance of a property of the record (ciNone for any other id).
TBriselCssInheritance BriselCssPropertyInheritance(int32_t PropId);

// A keyword field with the value the compute pass starts from when nothing is declared.
// OverflowX is missing: its initial value is the element's own computed Overflow.
struct TBriselCssKeywordField {
  int32_t PropId;
  uint8_t TBriselCssProperties::*Field;
  uint8_t Initial;
};
// A length field likewise; the keyword initials are indexes in the property's keyword list.
struct TBriselCssLengthField {
  int32_t PropId;
  TBriselCssLength TBriselCssProperties::*Field;
  TBriselCssLength Initial;
};
std::span<const TBriselCssKeywordField> BriselCssKeywordFields();
std::span<const TBriselCssLengthField> BriselCssLengthFields();

// Empty Target, then append every item of Source in order when Source exists.
void CopyIntVec(const std::vector<int32_t>* Source, std::vector<int32_t>& Target);
void CopyLengthVec(const std::vector<TBriselCssLength>* Source, std::vector<TBriselCssLength>& Target);
void CopySizeVec(const std::vector<TBriselCssSize>* Source, std::vector<TBriselCssSize>& Target);

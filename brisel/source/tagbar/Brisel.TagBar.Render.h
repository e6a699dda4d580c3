// One tag pill: measuring, drawing and hit testing. A pill is a rounded rectangle Height pixels
// high, laid out left to right as padding, lead zone (lead icon text or colour swatch), label
// (plain, or key and value when it reads key:value), trail icon text, remove cross, padding;
// every size is a fixed fraction of the height. Free functions without state that draw through
// a TBriselCanvas with a font handle the caller created; nothing is clipped here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Base.Set.h"
#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/common/Brisel.WebColor.h"

class TBriselCanvas;

// Corner style: square, radius 0.2 × height, or round ends (radius 0.5 × height).
enum class TBriselTagShape : uint8_t { tsRect = 0, tsRoundedRect = 1, tsPill = 2 };

enum class TBriselTagPillOption : uint8_t {
  tpoDismiss = 0,  // a remove cross
  tpoGlyph = 1,    // one short text only (the add button): no lead zone, split, icons or cross
  tpoEditing = 2,  // editor text: never split into key and value
  tpoSwatch = 3,   // without a lead icon, a colour swatch fills the lead zone
};
using TBriselTagPillOptions = TSet<TBriselTagPillOption, uint8_t>;

// 0..2 unchecked, 3..5 checked; disabled and editing are neither.
enum class TBriselTagPillState : uint8_t {
  tpsRest, tpsHover, tpsPressed, tpsChecked, tpsCheckedHover, tpsCheckedPressed, tpsDisabled, tpsEditing
};

enum class TBriselTagHitZone : uint8_t { thzNone = 0, thzBody = 1, thzLead = 2, thzDismiss = 3 };

// A measured pill; positions relative to its top-left corner. A zone the pill lacks is all zero.
struct TBriselTagPillMetrics {
  float Width = 0, Height = 0;
  float TextX = 0, TextWidth = 0;  // the label, or its key part when split
  float DividerX = 0;              // key/value boundary; 0 when not split
  float ValueX = 0, ValueWidth = 0;
  std::string KeyText, ValueText;  // trimmed; empty when not split
  TBriselPosition LeadRect, TrailRect, DismissRect, Bounds;
};

// Text without the leading and trailing characters whose codes are 32 or below.
std::string BriselTagTrim(std::string_view S);
// Splits "key:value" at the first colon when both trimmed parts are non-empty.
bool BriselTagSplitLabel(std::string_view Text, std::string& Key, std::string& Value);

TBriselTagPillMetrics MeasureTagPill(TBriselCanvas& Canvas, uint64_t Font, std::string_view Text,
                                     std::string_view LeadIcon, std::string_view TrailIcon, float Height,
                                     TBriselTagPillOptions Options, TBriselTagShape Shape);
// Draws the pill with its top-left corner at (X, Y). Metrics must come from MeasureTagPill with
// the same texts, height and options; FontMetrics are those the font was created with. Pill
// colours are derived from TagColor and contrasted with Background.
void DrawTagPill(TBriselCanvas& Canvas, uint64_t Font, const TBriselFontMetrics& FontMetrics,
                 std::string_view Text, std::string_view LeadIcon, std::string_view TrailIcon, float X, float Y,
                 float Height, TBriselWebColor TagColor, TBriselWebColor Background, TBriselTagPillState State,
                 TBriselTagShape Shape, TBriselTagPillOptions Options, const TBriselTagPillMetrics& Metrics);
// The zone under (X, Y), relative to the pill's top-left corner: the cross wins over the lead
// zone, both over the body; outside Bounds nothing.
TBriselTagHitZone HitTestTagPill(float X, float Y, const TBriselTagPillMetrics& Metrics);

/*
 * Maps host states, quality grades and measurements to colours, levels and short texts.
 * ClassifyQuality makes a grade from latency and loss, and QualityToLevel turns that grade into a
 * bar count. The functions share no state of their own; the latency and date texts pass through
 * the translation service.
 */
#include "core/Common.Types.h"

#include "base/Base.Format.h"
#include "core/Common.Lang.h"

namespace {

// Red goes into the lowest byte: RGB(0xF9, 0x73, 0x16) is 0x001673F9.
constexpr TColor RGB(uint8_t R, uint8_t G, uint8_t B) {
  return static_cast<TColor>(R | (G << 8) | (B << 16));
}

}  // namespace

// Level 1 is at index 0, so a result of QualityToLevel needs 1 subtracted before it is used here.
const std::array<TColor, 5> QualityBarColors = {RGB(0xEF, 0x44, 0x44), RGB(0xF9, 0x73, 0x16), RGB(0xEA, 0xB3, 0x08),
                                                 RGB(0x84, 0xCC, 0x16), RGB(0x22, 0xC5, 0x5E)};

TColor HostStatusToColor(THostStatus Status) {
  switch (Status) {
    case THostStatus::hsOnline: return RGB(0x63, 0xBE, 0x1E);
    case THostStatus::hsDegraded: return RGB(0xFF, 0xC6, 0x1A);
    case THostStatus::hsOffline: return RGB(0xE7, 0x53, 0x29);
    case THostStatus::hsUnknown: break;
  }
  return RGB(0x8C, 0x8C, 0x8C);
}

std::string ColorToHtml(TColor Color) {
  const auto Value = static_cast<uint32_t>(Color);
  // Reads the bytes from the lowest up, so 0x001673F9 becomes "#F97316".
  return Format("#%.2x%.2x%.2x", {Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF});
}

int QualityToLevel(TConnectionQuality Quality) {
  switch (Quality) {
    case TConnectionQuality::cqExcellent: return 5;
    case TConnectionQuality::cqGood: return 4;
    case TConnectionQuality::cqFair: return 3;
    case TConnectionQuality::cqPoor: return 2;
    case TConnectionQuality::cqBad: break;
  }
  return 1;
}

// Tests run from worst to best and the first match decides, so the limits must rise from GoodMs to
// PoorMs. With 100, 200 and 400 and no loss, 150 ms is fair, 60 good and 50 excellent; 30 ms with
// 2 percent loss is poor.
TConnectionQuality ClassifyQuality(int32_t LatencyMs, double LossPercent, int32_t GoodMs,
                                   int32_t FairMs, int32_t PoorMs) {
  // Every loss comparison is false for NaN, so such a loss never lowers the grade.
  if (LatencyMs < 0 || LatencyMs > PoorMs || LossPercent >= 5.0) return TConnectionQuality::cqBad;
  if (LatencyMs > FairMs || LossPercent >= 2.0) return TConnectionQuality::cqPoor;
  if (LatencyMs > GoodMs || LossPercent >= 0.5) return TConnectionQuality::cqFair;
  // Dividing by 2.0 keeps the half: with GoodMs 25, 12 ms is excellent and 13 is good.
  if (LatencyMs > GoodMs / 2.0 || LossPercent > 0) return TConnectionQuality::cqGood;
  return TConnectionQuality::cqExcellent;
}

std::string FormatLatency(int32_t LatencyMs) {
  if (LatencyMs < 0) return "\u2014";
  if (LatencyMs < 1000) return Format(T("%d ms"), {LatencyMs});
  // 1000 ms is the first value shown in seconds, as 1.0.
  return Format(T("%.1f s"), {LatencyMs / 1000.0});
}

std::string FormatPacketLoss(double LossPercent) {
  if (LossPercent == 0) return "0%";
  if (LossPercent < 1) return "<1%";
  // Rounds to whole percents, so 99.6 reads "100%".
  return Format("%.0f%%", {LossPercent});
}

TStatusGroup StatusGroupOf(THostStatus Status, bool Paused) {
  if (Paused) return TStatusGroup::sgPaused;
  switch (Status) {
    case THostStatus::hsOnline: return TStatusGroup::sgOnline;
    case THostStatus::hsDegraded: return TStatusGroup::sgDegraded;
    case THostStatus::hsOffline: return TStatusGroup::sgOffline;
    case THostStatus::hsUnknown: break;
  }
  return TStatusGroup::sgAll;
}

std::string FormatDayMonth(TDateTime DateTime) {
  static constexpr const char* CMonthTexts[12] = {"%d Jan", "%d Feb", "%d Mar", "%d Apr",
                                                  "%d May", "%d Jun", "%d Jul", "%d Aug",
                                                  "%d Sep", "%d Oct", "%d Nov", "%d Dec"};
  int Year = 0;
  int Month = 0;
  int Day = 0;
  DecodeDate(DateTime, Year, Month, Day);
  // Month runs from 1 to 12, hence the subtraction. The whole pattern is translated, so a language
  // can put the day on either side of the month.
  return Format(Lang().GetItemName(CMonthTexts[Month - 1]), {Day});
}

std::string BoundedText(std::string_view Text, size_t MaxChars) {
  size_t End = 0;
  for (size_t Chars = 0; End < Text.size(); ++Chars) {
    // Reached only while text remains, so a text of exactly MaxChars characters comes back whole.
    // "añb" with a limit of 2 is cut after byte 3, giving "añ…".
    if (Chars == MaxChars) return std::string(Text.substr(0, End)) + "\u2026";
    // One byte is always taken, then its continuation bytes (10xxxxxx), so the loop advances even
    // on malformed UTF-8.
    ++End;
    while (End < Text.size() && (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80) ++End;
  }
  return std::string(Text);
}

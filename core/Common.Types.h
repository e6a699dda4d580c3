// Common.Types: the small value types the whole monitor shares for host state and connection
// quality, and the pure functions that turn them into colours, bar levels and display texts.
// Everything here is stateless; the text helpers read the translation service (Lang) and so run
// where it may be read, the main thread in practice.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.DateTime.h"
#include "platform/widgets/Widgets.Graphics.h"

// TColor is the widget library's colour value, 0x00BBGGRR (red in the lowest byte): one type
// for the engine and the windows, so the views pass the engine's colours on unchanged.

// A host's status. Pausing is a separate flag of the host; StatusGroupOf folds it in.
enum class THostStatus : uint8_t { hsUnknown = 0, hsOnline = 1, hsDegraded = 2, hsOffline = 3 };

// The status filters of the views and the cells of TStatusCounts. sgAll doubles as the group of
// a host that has no status yet.
enum class TStatusGroup : uint8_t { sgAll, sgOnline, sgDegraded, sgOffline, sgPaused };

// Hosts per status group: the sgAll cell is the total of counted hosts; a host whose group is
// sgAll (no data yet, not paused) adds to the total only.
struct TStatusCounts {
  std::array<int32_t, 5> Counts{};
  int32_t& operator[](TStatusGroup Group) { return Counts[static_cast<size_t>(Group)]; }
  int32_t operator[](TStatusGroup Group) const { return Counts[static_cast<size_t>(Group)]; }
  bool operator==(const TStatusCounts&) const = default;
};

// The five-step quality grade, drawn as five to one bars.
enum class TConnectionQuality : uint8_t { cqExcellent, cqGood, cqFair, cqPoor, cqBad };

// The ordered lists the engine hands around: latencies and tag ids, sample times, loss shares.
using TIntegerList = std::vector<int32_t>;
using TDateTimeList = std::vector<TDateTime>;
using TDoubleList = std::vector<double>;

// The dot colour of a status; hsUnknown and values outside the enumeration are grey.
TColor HostStatusToColor(THostStatus Status);

// "#RRGGBB" in upper-case hexadecimal; the highest byte of the colour is ignored.
std::string ColorToHtml(TColor Color);

// The colours of quality bars 1 to 5, from bad (red) to excellent (green).
extern const std::array<TColor, 5> QualityBarColors;

// Bars of a quality grade: cqExcellent 5 down to cqBad (and any other value) 1.
int QualityToLevel(TConnectionQuality Quality);

// Grades a latency (ms, negative for no reply) and a loss (percent) against the good, fair and
// poor limits in ms. A loss that is not a number takes no part; only the latency rules apply.
TConnectionQuality ClassifyQuality(int32_t LatencyMs, double LossPercent, int32_t GoodMs,
                                   int32_t FairMs, int32_t PoorMs);

// "—" for no reply (negative), the translated "%d ms" below 1000, else the translated "%.1f s".
std::string FormatLatency(int32_t LatencyMs);

// "0%" for exactly 0, "<1%" above 0 and below 1 and for any negative value, else "%.0f%%".
std::string FormatPacketLoss(double LossPercent);

// The group of a host: sgPaused whenever paused, else its status's group (hsUnknown is sgAll).
TStatusGroup StatusGroupOf(THostStatus Status, bool Paused);

// The translated "%d Jan" ... "%d Dec" of the date's month, formatted with its day of the month.
std::string FormatDayMonth(TDateTime DateTime);

// Text of more than MaxChars characters cut to its first MaxChars (whole UTF-8 sequences) with
// "…" after them; shorter text unchanged. A name or detail from the database may be kilobytes
// long: the windows bound it before a label or a canvas measures it.
std::string BoundedText(std::string_view Text, size_t MaxChars);

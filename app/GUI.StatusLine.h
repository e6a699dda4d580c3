// The main window's status line as an HTML fragment: a chip with the monitoring state, one link
// per status group with its icon and host count, and at the right end a link with the alert
// state. Links use the program's own scheme: "hw:alerts" and "hw:" followed by a group's CSS
// class. The window shows the fragment in its form HTML view and re-renders only when the
// markup (or the body style) changed. Building the markup is pure, so it is tested apart.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "base/Base.DateTime.h"
#include "core/Common.Types.h"

class TBriselDocument;
namespace FormHtmlView {
class TBriselHtmlView;
}

// One status group of the line: its CSS class (also its link), its icon resource and the English
// caption format of its count.
struct TStatusGroupItem {
  TStatusGroup Group;
  const char* CssClass;
  const char* Resource;
  const char* Caption;
};
// online, degraded, offline, paused: the order of the line.
extern const std::array<TStatusGroupItem, 4> STATUS_GROUP_ITEMS;

// The SVG texts of the line: the four groups in STATUS_GROUP_ITEMS order, then the state icons.
struct TStatusLineIcons {
  std::array<std::string, 4> Groups;
  std::string Monitoring, AlertOn, AlertOff, AlertHeld;
};
TStatusLineIcons LoadStatusLineIcons();

// What the alert link shows.
struct TAlertLineState {
  bool Enabled = false;      // some action and some trigger are on
  TDateTime HoldEnd = 0;     // end of the cooling-off period; 0 when alerts are not held
  TDateTime LastAlert = 0;   // 0 when there was none
  std::string Failure;       // why the last alert did not go out in full; empty when it did
};

// "hh:nn", with the translated day and month before it when Time is not on Now's day.
std::string FormatAlertTime(TDateTime Time, TDateTime Now);
// The line's markup: chip, four group links (the filter's carries " on", an empty one " zero"),
// alert link; every text escaped, the icons inserted as they are, no white space between tags.
// The group links show Counts; the chip follows AllHosts (the total and the paused count of every
// host, whatever a tag filter hides), so it reads "Idle" only when nothing is monitored.
// ProbesStopped (why the TCP and HTTP probes stopped for good) follows the chip, and an alert
// failure follows the alert state, each marked as the offline group is.
std::string StatusLineMarkup(const TStatusCounts& Counts, const TStatusCounts& AllHosts, TStatusGroup Filter,
                             const TStatusLineIcons& Icons, const TAlertLineState& Alert, TDateTime Now,
                             std::string_view ProbesStopped = {});
// The same with the alert link showing AlertText (the window's shortened text).
std::string StatusLineMarkup(const TStatusCounts& Counts, const TStatusCounts& AllHosts, TStatusGroup Filter,
                             const TStatusLineIcons& Icons, const TAlertLineState& Alert, std::string_view AlertText,
                             std::string_view ProbesStopped = {});
// The alert link's text: "Alerts off", "Alerts held until …", "Last alert …" or "Alerts on".
std::string StatusAlertText(const TAlertLineState& Alert, TDateTime Now);
// The time that text shows ("" when it shows none).
std::string StatusAlertTime(const TAlertLineState& Alert, TDateTime Now);
// The same with the chip following Counts (no tag filter).
std::string StatusLineMarkup(const TStatusCounts& Counts, TStatusGroup Filter, const TStatusLineIcons& Icons,
                             const TAlertLineState& Alert, TDateTime Now);
// The style sheet the line is shown with (after the style tokens). The line never wraps.
const std::string& StatusLineCss();
// How far the alert link of a laid-out status line reaches past the line's right edge, in CSS
// pixels; 0 or less when the whole line fits (also for a document that is no status line).
float StatusLineOverflow(const TBriselDocument& Doc);
// Shows the line that Markup builds around the alert text in View, on one line: where the view
// is too narrow for the whole line, the alert text, the part least needed, gives way in its
// middle, losing as few characters as it must; its part Keep (the time) stays whole. Markup is
// called with the alert text to show.
void ShowStatusLine(FormHtmlView::TBriselHtmlView& View, std::string_view AlertText, std::string_view Keep,
                    const std::function<std::string(std::string_view AlertText)>& Markup);

// What a clicked link of the line asks for.
enum class TStatusLinkKind : uint8_t { slkNone, slkAlerts, slkGroup };
// "hw:alerts", "hw:" and a group class (Group set), anything else slkNone.
TStatusLinkKind ParseStatusLink(std::string_view Url, TStatusGroup& Group);

/*
 * Turns host counts and alert state into one line of HTML, fits it to the width of the view and
 * decodes the links clicked in it. ShowStatusLine renders a candidate through the caller's markup
 * function, measures it with StatusLineOverflow and shortens the alert text until the line fits.
 * The markup, the style sheet, the measuring and ParseStatusLink depend on the same class names,
 * so a class renamed in one has to change in the others.
 */
#include "app/GUI.StatusLine.h"

#include <cmath>
#include <vector>

#include "app/GUI.HtmlText.h"
#include "app/GUI.SharedStyle.h"
#include "app/GUI.FormHtmlView.h"
#include "base/Base.Format.h"
#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "core/Common.Lang.h"

// The index matters beyond the order on screen: Icons.Groups is filled by it, and StatusLineMarkup
// takes the offline and paused icons as Groups[2] and Groups[3].
const std::array<TStatusGroupItem, 4> STATUS_GROUP_ITEMS = {{
    {TStatusGroup::sgOnline, "online", "icons/status-online.svg", "Online: %d"},
    {TStatusGroup::sgDegraded, "degraded", "icons/status-degraded.svg", "Degraded: %d"},
    {TStatusGroup::sgOffline, "offline", "icons/status-offline.svg", "Offline: %d"},
    {TStatusGroup::sgPaused, "paused", "icons/status-paused.svg", "Paused: %d"},
}};

namespace {

std::string Span(std::string_view Text) { return "<span>" + HtmlText(Text) + "</span>"; }

}  // namespace

TStatusLineIcons LoadStatusLineIcons() {
  TStatusLineIcons Icons;
  for (size_t I = 0; I < STATUS_GROUP_ITEMS.size(); ++I) Icons.Groups[I] = ResourceText(STATUS_GROUP_ITEMS[I].Resource);
  Icons.Monitoring = ResourceText("icons/status-monitoring.svg");
  Icons.AlertOn = ResourceText("icons/alert-on.svg");
  Icons.AlertOff = ResourceText("icons/alert-off.svg");
  Icons.AlertHeld = ResourceText("icons/alert-held.svg");
  return Icons;
}

std::string FormatAlertTime(TDateTime Time, TDateTime Now) {
  std::string S = FormatDateTime("hh:nn", Time);
  // The whole part of a TDateTime is the day and the fraction the time: 45000.9 and 45001.1 are
  // under five hours apart but floor to different days, so the date is added.
  if (std::floor(Time) != std::floor(Now)) S = FormatDayMonth(Time) + " " + S;
  return S;
}

std::string StatusLineMarkup(const TStatusCounts& Counts, TStatusGroup Filter, const TStatusLineIcons& Icons,
                             const TAlertLineState& Alert, TDateTime Now) {
  return StatusLineMarkup(Counts, Counts, Filter, Icons, Alert, Now);
}

std::string StatusLineMarkup(const TStatusCounts& Counts, const TStatusCounts& AllHosts, TStatusGroup Filter,
                             const TStatusLineIcons& Icons, const TAlertLineState& Alert, std::string_view AlertText,
                             std::string_view ProbesStopped) {
  const int32_t Total = AllHosts[TStatusGroup::sgAll];
  std::string M = "<div class=\"line\">";
  // No hosts has to be tested first: the paused count would equal the total there too (0 == 0),
  // and the chip would read "Paused".
  if (Total == 0)
    M += "<span class=\"chip\">" + HtmlText(T("Idle")) + "</span>";
  else if (AllHosts[TStatusGroup::sgPaused] == Total)
    M += "<span class=\"chip\">" + Icons.Groups[3] + Span(T("Paused")) + "</span>";
  else
    M += "<span class=\"chip live\">" + Icons.Monitoring + Span(T("Monitoring")) + "</span>";
  if (!ProbesStopped.empty())
    M += "<span class=\"item offline\">" + Icons.Groups[2] + Span(Format(T("Probes stopped: %s"), {ProbesStopped})) +
         "</span>";
  for (size_t I = 0; I < STATUS_GROUP_ITEMS.size(); ++I) {
    const TStatusGroupItem& G = STATUS_GROUP_ITEMS[I];
    std::string Class = std::string("item ") + G.CssClass;
    // The chosen group is tested before the zero count, so it is not dimmed even when it has no
    // hosts. A filter of sgAll marks none of the links.
    if (G.Group == Filter)
      Class += " on";
    else if (Counts[G.Group] == 0)
      Class += " zero";
    M += "<a class=\"" + Class + "\" href=\"hw:" + G.CssClass + "\">" + Icons.Groups[I] +
         Span(Format(T(G.Caption), {Counts[G.Group]})) + "</a>";
  }
  const std::string& Icon = !Alert.Enabled ? Icons.AlertOff : Alert.HoldEnd > 0 ? Icons.AlertHeld : Icons.AlertOn;
  // StatusLineOverflow finds this link by its whole class attribute. If either string here differs
  // from those it looks for, it returns 0 and a line that is too long counts as fitting.
  if (Alert.Failure.empty())
    M += "<a class=\"item end\" href=\"hw:alerts\">" + Icon + Span(AlertText) + "</a>";
  else
    M += "<a class=\"item end offline\" href=\"hw:alerts\">" + Icon + Span(AlertText) + Span(Alert.Failure) + "</a>";
  return M + "</div>";
}

std::string StatusLineMarkup(const TStatusCounts& Counts, const TStatusCounts& AllHosts, TStatusGroup Filter,
                             const TStatusLineIcons& Icons, const TAlertLineState& Alert, TDateTime Now,
                             std::string_view ProbesStopped) {
  return StatusLineMarkup(Counts, AllHosts, Filter, Icons, Alert, StatusAlertText(Alert, Now), ProbesStopped);
}

std::string StatusAlertText(const TAlertLineState& Alert, TDateTime Now) {
  if (!Alert.Enabled) return T("Alerts off");
  if (Alert.HoldEnd > 0) return Format(T("Alerts held until %s"), {FormatAlertTime(Alert.HoldEnd, Now)});
  return Alert.LastAlert > 0 ? Format(T("Last alert %s"), {FormatAlertTime(Alert.LastAlert, Now)}) : T("Alerts on");
}

// Takes the same branches and the same formatter as StatusAlertText, so that ShowStatusLine can
// find the result inside that text. A state added to one belongs in the other.
std::string StatusAlertTime(const TAlertLineState& Alert, TDateTime Now) {
  if (!Alert.Enabled) return {};
  if (Alert.HoldEnd > 0) return FormatAlertTime(Alert.HoldEnd, Now);
  return Alert.LastAlert > 0 ? FormatAlertTime(Alert.LastAlert, Now) : std::string();
}

namespace {

// Depth first, a parent before its children. A null start gives null, so a missing line also
// yields a missing link.
const TBriselElement* FindByClass(const TBriselElement* E, std::string_view Class) {
  if (E == nullptr) return nullptr;
  // Compares the whole attribute, not single classes: "item end" does not match "item end
  // offline".
  if (E->GetAttr("class", "") == Class) return E;
  for (const TBriselElement* Child : E->Children())
    if (const TBriselElement* Found = FindByClass(Child, Class)) return Found;
  return nullptr;
}

}  // namespace

float StatusLineOverflow(const TBriselDocument& Doc) {
  const TBriselElement* Line = FindByClass(Doc.Root(), "line");
  // The alert link carries the offline mark while an alert failed.
  const TBriselElement* End = FindByClass(Line, "item end");
  if (End == nullptr) End = FindByClass(Line, "item end offline");
  const TBriselRenderItem* LineBox = Line != nullptr ? Line->GetRenderItem() : nullptr;
  const TBriselRenderItem* EndBox = End != nullptr ? End->GetRenderItem() : nullptr;
  if (LineBox == nullptr || EndBox == nullptr) return 0;
  // The alert link's border box against the line's content box.
  const TBriselPosition L = LineBox->AbsolutePos(), E = EndBox->AbsolutePos();
  // With the link at 300, 100 wide, 8 of padding and no border, and the line at 12, 380 wide, this
  // is 408 - 392 = 16 pixels too far.
  return E.X + E.Width + EndBox->Padding.Right + EndBox->Borders.Right - (L.X + L.Width);
}

const std::string& StatusLineCss() {
  // flex:none stops the items from shrinking, so a line that is too long sticks out and can be
  // measured instead of being squeezed.
  static const std::string Css =
      // One line at any width: the window shortens the alert text where the line is too narrow.
      ".line{display:flex;flex-wrap:nowrap;align-items:center;gap:4px 10px;padding:5px 12px 7px}"
      ".item,.chip{display:flex;flex:none;align-items:center;gap:6px;white-space:nowrap}"
      ".chip{padding:2px 10px;border-radius:10px;background:var(--chip)}"
      ".live{background:var(--fill-good);color:#ffffff}"
      "a.item{color:inherit;text-decoration:none;padding:2px 8px;border-radius:10px}"
      "a.item:hover{background:var(--chip)}"
      "a.on{background:var(--chip);font-weight:600}"
      ".zero{opacity:.55}"
      "svg{display:block;flex:none;width:16px;height:16px}"
      ".chip svg{width:14px;height:14px}"
      ".end{margin-left:auto}"
      ".online svg{color:" + ColorToHtml(0x1EBE63) + "}.degraded svg{color:" + ColorToHtml(0x1AC6FF) +
      "}.offline svg{color:" + ColorToHtml(0x2953E7) + "}";
  return Css;
}

TStatusLinkKind ParseStatusLink(std::string_view Url, TStatusGroup& Group) {
  if (Url == "hw:alerts") return TStatusLinkKind::slkAlerts;
  // The rest after "hw:" has to equal a class exactly: "hw:paused" is 3 + 6 characters. Group is
  // written only on a match.
  for (const TStatusGroupItem& G : STATUS_GROUP_ITEMS)
    if (Url.size() == 3 + std::string_view(G.CssClass).size() && Url.starts_with("hw:") && Url.substr(3) == G.CssClass) {
      Group = G.Group;
      return TStatusLinkKind::slkGroup;
    }
  return TStatusLinkKind::slkNone;
}

void ShowStatusLine(FormHtmlView::TBriselHtmlView& View, std::string_view AlertText, std::string_view Keep,
                    const std::function<std::string(std::string_view AlertText)>& Markup) {
  // Each test also shows its candidate in the view, so whichever text is tested last is the one
  // that stays. A view without a document counts as fitting.
  const auto Fits = [&](const std::string& Shown) {
    View.UpdateBody(Markup(Shown), StatusLineCss());
    return View.GetDocument() == nullptr || StatusLineOverflow(*View.GetDocument()) <= 0;
  };
  // Most ticks change a count or two: those texts are replaced in the document shown.
  if (Fits(std::string(AlertText))) return;
  // Shows Before + Kept + After with the longer of Before and After shortened in its middle, as
  // little as the line needs; false when even the shortest does not fit.
  const auto Shorten = [&](std::string_view Before, std::string_view Kept, std::string_view After) {
    const bool ShortenBefore = Before.size() >= After.size();
    const std::string_view Part = ShortenBefore ? Before : After;
    const std::vector<int32_t> Ends = BriselClusterEnds(Part);
    const auto Shown = [&](int32_t Clusters) {
      const std::string Short = BriselElideMiddle(Part, Ends, Clusters);
      return ShortenBefore ? Short + std::string(Kept) + std::string(After)
                           : std::string(Before) + std::string(Kept) + Short;
    };
    // The search assumes that fewer clusters never make the line wider. The uncut text has already
    // failed, so Hi starts below the full count.
    int32_t Lo = 0, Hi = static_cast<int32_t>(Ends.size()) - 1;
    while (Lo < Hi) {
      // Rounds up so that the range shrinks: with Lo 4 and Hi 5, rounding down would give 4 again
      // and, if that fits, loop forever.
      const int32_t Mid = Lo + (Hi - Lo + 1) / 2;
      if (Fits(Shown(Mid)))
        Lo = Mid;
      else
        Hi = Mid - 1;
    }
    // The last probe may have been one that failed, so the best length is rendered once more.
    return Fits(Shown(Lo));
  };
  // Keep (the time) stays whole wherever the translation puts it, while the line has room for
  // it; otherwise the whole text gives way.
  const size_t At = Keep.empty() ? std::string_view::npos : AlertText.find(Keep);
  // For "Last alert 14:05" with Keep "14:05", Before is "Last alert " and After is empty, so only
  // the words are cut.
  if (At != std::string_view::npos &&
      Shorten(AlertText.substr(0, At), Keep, AlertText.substr(At + Keep.size())))
    return;
  // The result is not needed: if even the shortest text is too wide, it stays shown.
  Shorten(AlertText, {}, {});
}

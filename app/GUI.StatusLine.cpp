#include "app/GUI.StatusLine.h"

#include <cmath>

#include "app/GUI.HtmlText.h"
#include "app/GUI.SharedStyle.h"
#include "base/Base.Format.h"
#include "core/Common.Lang.h"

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
  if (std::floor(Time) != std::floor(Now)) S = FormatDayMonth(Time) + " " + S;
  return S;
}

std::string StatusLineMarkup(const TStatusCounts& Counts, TStatusGroup Filter, const TStatusLineIcons& Icons,
                             const TAlertLineState& Alert, TDateTime Now) {
  return StatusLineMarkup(Counts, Counts, Filter, Icons, Alert, Now);
}

std::string StatusLineMarkup(const TStatusCounts& Counts, const TStatusCounts& AllHosts, TStatusGroup Filter,
                             const TStatusLineIcons& Icons, const TAlertLineState& Alert, TDateTime Now,
                             std::string_view ProbesStopped) {
  const int32_t Total = AllHosts[TStatusGroup::sgAll];
  std::string M = "<div class=\"line\">";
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
    if (G.Group == Filter)
      Class += " on";
    else if (Counts[G.Group] == 0)
      Class += " zero";
    M += "<a class=\"" + Class + "\" href=\"hw:" + G.CssClass + "\">" + Icons.Groups[I] +
         Span(Format(T(G.Caption), {Counts[G.Group]})) + "</a>";
  }
  std::string Icon, Text;
  if (!Alert.Enabled) {
    Icon = Icons.AlertOff;
    Text = T("Alerts off");
  } else if (Alert.HoldEnd > 0) {
    Icon = Icons.AlertHeld;
    Text = Format(T("Alerts held until %s"), {FormatAlertTime(Alert.HoldEnd, Now)});
  } else {
    Icon = Icons.AlertOn;
    Text = Alert.LastAlert > 0 ? Format(T("Last alert %s"), {FormatAlertTime(Alert.LastAlert, Now)}) : T("Alerts on");
  }
  if (Alert.Failure.empty())
    M += "<a class=\"item end\" href=\"hw:alerts\">" + Icon + Span(Text) + "</a>";
  else
    M += "<a class=\"item end offline\" href=\"hw:alerts\">" + Icon + Span(Text) + Span(Alert.Failure) + "</a>";
  return M + "</div>";
}

const std::string& StatusLineCss() {
  static const std::string Css =
      ".line{display:flex;flex-wrap:wrap;align-items:center;gap:4px 10px;padding:5px 12px 7px}"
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
  for (const TStatusGroupItem& G : STATUS_GROUP_ITEMS)
    if (Url.size() == 3 + std::string_view(G.CssClass).size() && Url.starts_with("hw:") && Url.substr(3) == G.CssClass) {
      Group = G.Group;
      return TStatusLinkKind::slkGroup;
    }
  return TStatusLinkKind::slkNone;
}

// The status line's markup: the chip by the counts, the group links with their classes and
// counts, the alert link by the alert state and its time, escaping of translated texts, the
// links a click understands; and, in the main window, that equal counts render the line once.
#include <gtest/gtest.h>

#include "app/GUI.StatusLine.h"
#include "base/Base.DateTime.h"
#include "core/Common.Lang.h"

namespace {

// Calls StatusLineMarkup with fixed counts, a group filter, icons, an alert state and a fixed
// time, and looks for exact pieces of HTML in the string it returns. It is called with one set of
// counts for chip and links alike, or with two sets, the shown hosts first and all hosts second.
// The icons are tiny elements with their own ids, so an expected piece also tells which icon was
// picked. ParseStatusLink is tested as the way back, from an href to a group or the alerts. The
// only state the tests share is the language object, which the escaping test changes and then
// restores.
TStatusLineIcons TestIcons() {
  TStatusLineIcons I;
  // The order is online, degraded, offline, paused, with no entry for sgAll; a changed order would
  // put the wrong picture beside a link's text.
  I.Groups = {"<svg id=\"on\"/>", "<svg id=\"dg\"/>", "<svg id=\"off\"/>", "<svg id=\"ps\"/>"};
  I.Monitoring = "<svg id=\"mon\"/>";
  I.AlertOn = "<svg id=\"aon\"/>";
  I.AlertOff = "<svg id=\"aoff\"/>";
  I.AlertHeld = "<svg id=\"ahold\"/>";
  return I;
}

// Total is stored as given, not summed, so a caller has to keep it in step with the groups:
// Counts(5, 3, 1, 0, 1) is 3 + 1 + 0 + 1 = 5.
TStatusCounts Counts(int32_t Total, int32_t On, int32_t Degraded, int32_t Off, int32_t Paused) {
  TStatusCounts C;
  C[TStatusGroup::sgAll] = Total;
  C[TStatusGroup::sgOnline] = On;
  C[TStatusGroup::sgDegraded] = Degraded;
  C[TStatusGroup::sgOffline] = Off;
  C[TStatusGroup::sgPaused] = Paused;
  return C;
}

bool Has(const std::string& S, const std::string& Part) { return S.find(Part) != std::string::npos; }

TEST(StatusLine, ChipAndGroupLinksFollowTheCountsAndTheFilter) {
  const TDateTime Now = EncodeDateTime(2026, 12, 17, 10, 0, 0, 0);
  const TStatusLineIcons Icons = TestIcons();
  struct {
    TStatusCounts Counts;
    TStatusGroup Filter;
    // Each part is searched for by itself; a part that covers two elements, such as the Idle chip
    // followed by the online link, also proves that nothing stands between them.
    std::vector<std::string> Expected;
    std::string Why;
  } Rows[] = {
      {Counts(0, 0, 0, 0, 0), TStatusGroup::sgAll,
       {"<div class=\"line\"><span class=\"chip\">Idle</span><a class=\"item online zero\" href=\"hw:online\"><svg id=\"on\"/>"
        "<span>Online: 0</span></a>",
        "<a class=\"item paused zero\" href=\"hw:paused\"><svg id=\"ps\"/><span>Paused: 0</span></a>"},
       "no hosts: Idle without an icon, every group zero"},
      {Counts(3, 0, 0, 0, 3), TStatusGroup::sgAll,
       {"<span class=\"chip\"><svg id=\"ps\"/><span>Paused</span></span>", "class=\"item paused\" href"},
       "all paused: the paused chip, not live"},
      {Counts(5, 3, 1, 0, 1), TStatusGroup::sgOffline,
       {"<span class=\"chip live\"><svg id=\"mon\"/><span>Monitoring</span></span>",
        "<a class=\"item online\" href=\"hw:online\"><svg id=\"on\"/><span>Online: 3</span></a>",
        "<a class=\"item offline on\" href=\"hw:offline\">"},
       "the filtered group is on, never zero"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const std::string M = StatusLineMarkup(Row.Counts, Row.Filter, Icons, TAlertLineState{}, Now);
    for (const std::string& Part : Row.Expected) EXPECT_TRUE(Has(M, Part)) << Part << "\n in " << M;
    // The elements are inline, so a space between two of them would be drawn as a gap in the line.
    EXPECT_FALSE(Has(M, "> <")) << "no white space between elements";
    // A default alert state counts as off. Matching the end of the string also pins the alert link
    // as the last element before the closing div.
    EXPECT_TRUE(M.ends_with("<a class=\"item end\" href=\"hw:alerts\"><svg id=\"aoff\"/><span>Alerts off</span></a></div>"));
  }
}

// Under a tag filter the group links count the hosts it lets through, while the chip tells
// whether any host is pinged at all.
TEST(StatusLine, TheChipFollowsEveryHostWhileTheLinksFollowTheFilter) {
  const TDateTime Now = EncodeDateTime(2026, 12, 17, 10, 0, 0, 0);
  struct {
    // Shown feeds the links and All the chip. In the second row Shown alone, one paused host of
    // one, would give the paused chip; the three online hosts in All make it live.
    TStatusCounts Shown, All;
    std::string Chip, Why;
  } Rows[] = {
      {Counts(0, 0, 0, 0, 0), Counts(4, 3, 0, 0, 1), "<span class=\"chip live\">", "no host passes, four pinged"},
      {Counts(1, 0, 0, 0, 1), Counts(4, 3, 0, 0, 1), "<span class=\"chip live\">", "a paused one passes, others pinged"},
      {Counts(0, 0, 0, 0, 0), Counts(2, 0, 0, 0, 2), "<span class=\"chip\"><svg id=\"ps\"/><span>Paused</span>",
       "every host paused"},
      {Counts(0, 0, 0, 0, 0), Counts(0, 0, 0, 0, 0), "<span class=\"chip\">Idle</span>", "no hosts at all"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const std::string M = StatusLineMarkup(Row.Shown, Row.All, TStatusGroup::sgAll, TestIcons(), TAlertLineState{}, Now);
    EXPECT_TRUE(Has(M, Row.Chip)) << M;
    // On is 0 in the Shown counts of each row, while All has 3 in the first two; links that took
    // the wrong set would read Online: 3 there.
    EXPECT_TRUE(Has(M, "<span>Online: 0</span>")) << "the links count what the filter lets through";
  }
}

TEST(StatusLine, AlertLinkShowsTheHoldAndTheLastAlert) {
  const TDateTime Now = EncodeDateTime(2026, 12, 17, 10, 0, 0, 0);
  const TStatusLineIcons Icons = TestIcons();
  struct {
    // The values are the on switch, the end of a hold, the time of the last alert and a failure
    // text; a time of 0 means there is none.
    TAlertLineState Alert;
    std::string Expected, Why;
  } Rows[] = {
      {{true, 0, 0, ""}, "<svg id=\"aon\"/><span>Alerts on</span>", "on, no alert yet"},
      {{true, 0, EncodeDateTime(2026, 12, 17, 9, 5, 0, 0), ""}, "<svg id=\"aon\"/><span>Last alert 09:05</span>",
       "last alert today: the time only"},
      {{true, EncodeDateTime(2026, 12, 17, 10, 15, 0, 0), 0, ""}, "<svg id=\"ahold\"/><span>Alerts held until 10:15</span>",
       "held until later today"},
      {{true, EncodeDateTime(2026, 12, 18, 0, 5, 0, 0), 0, ""}, "<svg id=\"ahold\"/><span>Alerts held until 18 Dec 00:05</span>",
       "held until tomorrow: day and month first"},
      {{false, EncodeDateTime(2026, 12, 17, 10, 15, 0, 0), 0, ""}, "<svg id=\"aoff\"/><span>Alerts off</span>",
       "off wins over a hold"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const std::string M = StatusLineMarkup(Counts(1, 1, 0, 0, 0), TStatusGroup::sgAll, Icons, Row.Alert, Now);
    // The expected text is closed in between the href and the end tag, so extra text in the link,
    // such as a second time, fails the match.
    EXPECT_TRUE(Has(M, "href=\"hw:alerts\">" + Row.Expected + "</a>")) << M;
  }
}

// Probes stopped for good show after the chip; an alert that did not go out in full shows its
// reason in the alert link; both marked as the offline group is, their texts escaped.
TEST(StatusLine, FailuresShowBesideTheChipAndInTheAlertLink) {
  const TDateTime Now = EncodeDateTime(2026, 12, 17, 10, 0, 0, 0);
  // Both times are set, and the hold is the one shown: until 10:15, not the last alert at 10:00.
  TAlertLineState Held{true, EncodeDateTime(2026, 12, 17, 10, 15, 0, 0), EncodeDateTime(2026, 12, 17, 10, 0, 0, 0), ""};
  const std::string Clean = StatusLineMarkup(Counts(1, 1, 0, 0, 0), Counts(1, 1, 0, 0, 0), TStatusGroup::sgAll,
                                             TestIcons(), Held, Now);
  EXPECT_FALSE(Has(Clean, "Probes stopped")) << Clean;
  EXPECT_TRUE(Has(Clean, "<a class=\"item end\" href=\"hw:alerts\"><svg id=\"ahold\"/>"
                         "<span>Alerts held until 10:15</span></a>"))
      << Clean;

  // The angle brackets in the path have to come out as entities, while the apostrophes stay as
  // they are.
  Held.Failure = "Alert program not started: cannot start '/opt/<alert>': Permission denied";
  const std::string M = StatusLineMarkup(Counts(1, 1, 0, 0, 0), Counts(1, 1, 0, 0, 0), TStatusGroup::sgAll,
                                         TestIcons(), Held, Now, "poll failed & stopped");
  // The part runs from the end of the chip to the start of the online link, which fixes the place
  // of the probe failure between them.
  EXPECT_TRUE(Has(M, "<span>Monitoring</span></span><span class=\"item offline\"><svg id=\"off\"/>"
                     "<span>Probes stopped: poll failed &amp; stopped</span></span><a class=\"item online\""))
      << M;
  // The failure gets a span of its own after the hold text and does not replace it.
  EXPECT_TRUE(Has(M, "<a class=\"item end offline\" href=\"hw:alerts\"><svg id=\"ahold\"/>"
                     "<span>Alerts held until 10:15</span><span>Alert program not started: cannot start "
                     "'/opt/&lt;alert&gt;': Permission denied</span></a></div>"))
      << M;
  TStatusGroup Group = TStatusGroup::sgAll;
  EXPECT_EQ(ParseStatusLink("hw:alerts", Group), TStatusLinkKind::slkAlerts) << "the link still opens the settings";
}

TEST(StatusLine, TranslatedTextsAreEscaped) {
  TLanguage& L = Lang();
  const std::string Saved = L.CurrLang();
  // The keys are the English texts, placeholder included, and the translations carry markup and
  // quotes that would break the line if they were put in raw.
  L.SetText("[Test]\nIdle = <b>Idle & \"quiet\"</b>\nOnline: %d = <i>%d</i>\n");
  L.SetCurrLang("Test");
  // Without the switch to Test the markup would hold other texts and the checks below would say
  // nothing about escaping.
  ASSERT_EQ(L.CurrLang(), "Test");
  const std::string M = StatusLineMarkup(Counts(0, 0, 0, 0, 0), TStatusGroup::sgAll, TestIcons(), {}, 0);
  EXPECT_TRUE(Has(M, "<span class=\"chip\">&lt;b&gt;Idle &amp; &quot;quiet&quot;&lt;/b&gt;</span>")) << M;
  EXPECT_TRUE(Has(M, "<span>&lt;i&gt;0&lt;/i&gt;</span>")) << M;
  // The program's own texts are loaded first, so that the saved language exists again when it is
  // selected.
  L.LoadFromResource();
  L.SetCurrLang(Saved);
}

TEST(StatusLine, LinksNameAGroupOrTheAlerts) {
  struct {
    std::string Url;
    TStatusLinkKind Kind;
    TStatusGroup Group;
  } Rows[] = {
      {"hw:alerts", TStatusLinkKind::slkAlerts, TStatusGroup::sgAll},
      {"hw:online", TStatusLinkKind::slkGroup, TStatusGroup::sgOnline},
      {"hw:degraded", TStatusLinkKind::slkGroup, TStatusGroup::sgDegraded},
      {"hw:offline", TStatusLinkKind::slkGroup, TStatusGroup::sgOffline},
      {"hw:paused", TStatusLinkKind::slkGroup, TStatusGroup::sgPaused},
      {"hw:all", TStatusLinkKind::slkNone, TStatusGroup::sgAll},
      {"hw:onlinex", TStatusLinkKind::slkNone, TStatusGroup::sgAll},
      {"https://hw:online", TStatusLinkKind::slkNone, TStatusGroup::sgAll},
      {"file:///etc/passwd", TStatusLinkKind::slkNone, TStatusGroup::sgAll},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Url);
    // Set anew for each row, so that a group found by the row before cannot pass for this row's
    // result.
    TStatusGroup Group = TStatusGroup::sgAll;
    EXPECT_EQ(ParseStatusLink(Row.Url, Group), Row.Kind);
    EXPECT_EQ(Group, Row.Group);
  }
}

}  // namespace

// The probe editor and the bulk tag dialog without a display: how typed probe fields reach a
// probe (ranges and trimming) and the two list checks as tables; the editor's list texts,
// scheme switching, removal and validation on a headless form; the bulk dialog's summary
// texts; tag bars filled from and read back to the tag manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/GUI.BulkTags.h"
#include "app/GUI.CommonTree.h"
#include "app/GUI.HostChecks.h"
#include "app/GUI.TagBarHelpers.h"
#include "app/Graphics.StateSwitch.h"
#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.Spin.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/HeadlessApp.h"
#include "support/TempHome.h"

namespace {

// Gives every field but the port a valid HTTP default, so a row names only what it varies.
// Arguments are positional: to set the status, a row must also spell out the scheme, path and
// method.
TProbeFields Fields(int32_t Port, TCheckScheme Scheme = TCheckScheme::csHttp, std::string Path = "/",
                    TCheckMethod Method = TCheckMethod::cmGet, int32_t Status = 200, std::string Text = "") {
  return TProbeFields{Port, Scheme, std::move(Path), Method, Status, std::move(Text)};
}

// Each row pairs typed fields with the values the probe must hold after ApplyProbeFields. Numbers
// outside a range land on its nearest end: port 0 gives 1 and 70000 gives 65535, status 99 gives
// 100 and 600 gives 599.
TEST(ProbeFieldsTest, PortsStatusesAndTextsReachTheProbeWithinTheirRanges) {
  struct TRow {
    TCheckKind Kind;
    TProbeFields In;
    int32_t Port;
    std::string Path;
    int32_t Status;
    std::string Text;
    const char* Why;
  };
  // The first row types "/x", 404 and "ok" into a TCP probe and still expects "/", 200 and no
  // text, which shows that the HTTP fields are ignored for that kind.
  const TRow Rows[] = {
      {TCheckKind::ckTcp, Fields(22, TCheckScheme::csHttp, "/x", TCheckMethod::cmGet, 404, "ok"), 22, "/", 200, "",
       "a TCP probe takes only the port"},
      {TCheckKind::ckTcp, Fields(0), 1, "/", 200, "", "port 0 becomes the lowest port"},
      {TCheckKind::ckTcp, Fields(70000), 65535, "/", 200, "", "a port above 65535 becomes the highest"},
      {TCheckKind::ckHttp, Fields(8080, TCheckScheme::csHttps, "/health", TCheckMethod::cmHead, 204, ""), 8080, "/health", 204,
       "", "every HTTP field as typed"},
      {TCheckKind::ckHttp, Fields(80, TCheckScheme::csHttp, "  /status?full=1 \t", TCheckMethod::cmGet, 200, "  up\n"), 80,
       "/status?full=1", 200, "up", "outer blanks and control characters are trimmed"},
      {TCheckKind::ckHttp, Fields(80, TCheckScheme::csHttp, "health", TCheckMethod::cmGet, 200, ""), 80, "health", 200, "",
       "a path without its slash is kept; the URL adds it"},
      {TCheckKind::ckHttp, Fields(80, TCheckScheme::csHttp, "/a b", TCheckMethod::cmGet, 200, "two words"), 80, "/a b", 200,
       "two words", "inner blanks stay: the request encodes the path"},
      {TCheckKind::ckHttp, Fields(80, TCheckScheme::csHttp, " ", TCheckMethod::cmGet, 99, " \t "), 80, "", 100, "",
       "a blank path is empty, a status below 100 is 100, a blank text is none"},
      {TCheckKind::ckHttp, Fields(80, TCheckScheme::csHttp, "/", TCheckMethod::cmGet, 600, ""), 80, "/", 599, "",
       "a status above 599 is 599"},
  };
  // The probe is new for each row, so a value left by one row cannot make the next one pass.
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    THostCheck C;
    C.Kind = R.Kind;
    ApplyProbeFields(C, R.In);
    EXPECT_EQ(C.Port, R.Port);
    EXPECT_EQ(C.Path, R.Path);
    EXPECT_EQ(C.ExpectedStatus, R.Status);
    EXPECT_EQ(C.ExpectedText, R.Text);
  }
  // The table compares neither scheme nor method, so both are checked here, with values that
  // differ from the defaults of Fields: otherwise an ignored argument could go unnoticed.
  THostCheck Http;
  Http.Kind = TCheckKind::ckHttp;
  ApplyProbeFields(Http, Fields(443, TCheckScheme::csHttps, "/", TCheckMethod::cmHead));
  EXPECT_EQ(Http.Scheme, TCheckScheme::csHttps);
  EXPECT_EQ(Http.Method, TCheckMethod::cmHead);
}

// ValidateHostChecks reports one problem as a zero-based index and a message; -1 with an empty
// message means the list is valid. Two probes are duplicates only when kind, port, scheme, path,
// method, status and text all agree, hence the rows that differ in a single field.
TEST(ProbeListTest, RefusesHeadWithTextAndDuplicatesNamingTheProbe) {
  // A plain value for one probe, so that rows can hold and repeat probes; the loop below turns
  // them into real list entries through AddNew.
  struct TProbe {
    TCheckKind Kind;
    int32_t Port;
    TCheckScheme Scheme = TCheckScheme::csHttp;
    std::string Path = "/";
    TCheckMethod Method = TCheckMethod::cmGet;
    int32_t Status = 200;
    std::string Text;
  };
  // The braces fill TProbe by position, so the parameters must keep the order of its members.
  const auto Probe = [](TCheckKind Kind, int32_t Port, TCheckScheme Scheme = TCheckScheme::csHttp,
                        std::string Path = "/", TCheckMethod Method = TCheckMethod::cmGet, int32_t Status = 200,
                        std::string Text = "") { return TProbe{Kind, Port, Scheme, Path, Method, Status, Text}; };
  const TProbe Tcp443 = Probe(TCheckKind::ckTcp, 443), Http80 = Probe(TCheckKind::ckHttp, 80);
  struct TRow {
    std::vector<TProbe> Probes;
    int32_t Index;
    const char* Message;
    const char* Why;
  };
  // In the last row both probes break the HEAD rule and the second also repeats the first. The
  // expected index is 0, because the check stops at the earliest probe with a problem.
  const TRow Rows[] = {
      {{}, -1, "", "an empty list is valid"},
      {{Tcp443, Http80}, -1, "", "different probes"},
      {{Tcp443, Probe(TCheckKind::ckHttp, 443)}, -1, "", "TCP and HTTP on one port are not duplicates"},
      {{Tcp443, Http80, Tcp443}, 2, "Duplicate probe.", "the later of two equal probes is named"},
      {{Http80, Probe(TCheckKind::ckHttp, 80, TCheckScheme::csHttp, "/Index")}, -1, "", "paths compare exactly"},
      {{Probe(TCheckKind::ckHttp, 80, TCheckScheme::csHttp, "/", TCheckMethod::cmGet, 200, "OK"),
        Probe(TCheckKind::ckHttp, 80, TCheckScheme::csHttp, "/", TCheckMethod::cmGet, 200, "ok")},
       -1, "", "texts compare exactly"},
      {{Http80, Probe(TCheckKind::ckHttp, 80, TCheckScheme::csHttp, "/", TCheckMethod::cmGet, 204)}, -1, "",
       "another expected status"},
      {{Http80, Probe(TCheckKind::ckHttp, 80, TCheckScheme::csHttps)}, -1, "", "another scheme"},
      {{Http80, Probe(TCheckKind::ckHttp, 80, TCheckScheme::csHttp, "/", TCheckMethod::cmHead, 200, "up")}, 1,
       "Response text needs GET.", "HEAD cannot look at the body"},
      {{Probe(TCheckKind::ckHttp, 80, TCheckScheme::csHttp, "/", TCheckMethod::cmHead), Http80}, -1, "",
       "HEAD without a text differs from GET"},
      {{Probe(TCheckKind::ckHttp, 80, TCheckScheme::csHttp, "/", TCheckMethod::cmHead, 200, "up"),
        Probe(TCheckKind::ckHttp, 80, TCheckScheme::csHttp, "/", TCheckMethod::cmHead, 200, "up")},
       0, "Response text needs GET.", "the first problem in list order wins"},
  };
  // AddNew puts the probe into the list and returns a pointer to it, so the fields are written
  // straight into the entry that is validated.
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    THostChecks List;
    for (const TProbe& P : R.Probes) {
      THostCheck* C = List.AddNew(P.Kind);
      C->Port = P.Port;
      C->Scheme = P.Scheme;
      C->Path = P.Path;
      C->Method = P.Method;
      C->ExpectedStatus = P.Status;
      C->ExpectedText = P.Text;
    }
    const THostChecksError E = ValidateHostChecks(List);
    EXPECT_EQ(E.Index, R.Index);
    EXPECT_EQ(E.Message, R.Message);
  }
}

// The two nouns take their plural independently, and zero counts as plural: 0 tags and 2 hosts
// give "Add 0 tags to 2 hosts". The mode also picks the preposition, "to" for adding and "from"
// for removing.
TEST(BulkTagSummaryTest, PluralFormsFollowBothCounts) {
  struct TRow {
    TBulkTagMode Mode;
    int32_t Tags, Hosts;
    const char* Text;
  };
  const TRow Rows[] = {
      {TBulkTagMode::btmAdd, 3, 1, "Add 3 tags to 1 host"},   {TBulkTagMode::btmAdd, 1, 4, "Add 1 tag to 4 hosts"},
      {TBulkTagMode::btmAdd, 0, 2, "Add 0 tags to 2 hosts"},  {TBulkTagMode::btmRemove, 1, 1, "Remove 1 tag from 1 host"},
      {TBulkTagMode::btmRemove, 2, 5, "Remove 2 tags from 5 hosts"},
  };
  for (const TRow& R : Rows) EXPECT_EQ(BulkTagSummary(R.Mode, R.Tags, R.Hosts), R.Text);
}

class ProbeEditorTest : public THeadlessAppTest {
 protected:
  void SetUp() override {
    StartApp(800, 600);
  }
  // The editor is destroyed before the base class tears down the app it was built on, and the
  // shared stores go last. Tests rely on this clean end: one adds three tags, another expects a
  // tag bar with none.
  void TearDown() override {
    Editor.reset();
    THeadlessAppTest::TearDown();
    FreeTagManager();
    FreeSettings();
    FreeLocalSettings();
    FreeDB();
  }
  // The index of the focused row, or -1 when no row has the focus. Editor must have been created
  // first, since it is used unchecked.
  int32_t SelectedRow() const {
    const PVirtualNode N = Editor->List().FocusedNode();
    return N == nullptr ? -1 : static_cast<int32_t>(N->Index);
  }

  // Declared first, so it exists before SetUp starts the app and outlives the editor.
  TTempHome Home;
  std::unique_ptr<TfmHostChecks> Editor;
  HwTestSupport::TBoxAnswers Answers;
  // A reference to the list inside Answers, so new messages show up here by themselves. Answers
  // has to stay declared above it.
  std::vector<std::string>& Errors = Answers.Shown;
};

// One long scenario: each step works on the rows left by the steps before it, so inserting or
// moving a step changes the row numbers expected further down.
TEST_F(ProbeEditorTest, ListsTargetsSwitchesSchemesRemovesAndValidates) {
  THostChecks Source;
  Editor = std::make_unique<TfmHostChecks>(Form);
  Editor->SetContext(Source, "");
  EXPECT_EQ(Editor->Caption(), "Probes") << "no address typed yet";
  EXPECT_FALSE(Editor->DetailGroup().Enabled()) << "nothing to edit";
  EXPECT_FALSE(Editor->RemoveButton().Enabled());

  Editor->AddCheck(TCheckKind::ckTcp);
  EXPECT_EQ(Editor->CellText(0, 0), "TCP");
  // Without an address the target reads "this host"; a new TCP probe starts with port 443.
  EXPECT_EQ(Editor->CellText(0, 1), "this host:443");
  EXPECT_EQ(Editor->DetailGroup().Caption(), "TCP port");
  EXPECT_TRUE(Editor->TcpPanel().Visible());
  EXPECT_FALSE(Editor->HttpPanel().Visible());
  EXPECT_EQ(Editor->ActiveControl(), &Editor->TcpPortEdit()) << "the port is typed next";
  // The detail group is as tall as the shown fields: no room is kept for the HTTP rows. The list
  // takes what they leave, and the Add row stays between the two.
  const TGroupBox& Group = Editor->DetailGroup();
  // Group is a reference, so each call measures the layout as it is at that moment, for whichever
  // panel is shown.
  const auto CheckFits = [&](const TPanel& Shown) {
    EXPECT_NEAR(Group.Height(), Shown.BoundsRect().Bottom, 2) << "no empty rows below the fields";
    EXPECT_EQ(Editor->AddButton().BoundsRect().Bottom + 12, Group.Top());
    EXPECT_EQ(Editor->IntervalEdit().Top(), Editor->AddButton().Top());
    EXPECT_EQ(Editor->List().BoundsRect().Bottom + 8, Editor->AddButton().Top());
  };
  CheckFits(Editor->TcpPanel());
  // Taken while the TCP fields are shown, to compare with the taller HTTP fields later: the group
  // must grow upwards, keeping its bottom edge and shortening the list.
  const int32_t GroupBottom = Group.BoundsRect().Bottom, TcpListHeight = Editor->List().Height();
  Editor->TcpPortEdit().SetValue(22);
  EXPECT_EQ(Editor->Working().Items[0]->Port, 22);

  // A new HTTP probe follows the scheme's default port; a chosen port stays.
  Editor->AddCheck(TCheckKind::ckHttp);
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_EQ(Editor->DetailGroup().Caption(), "HTTP/S");
  EXPECT_EQ(Editor->ActiveControl(), &Editor->PathEdit());
  CheckFits(Editor->HttpPanel());
  EXPECT_EQ(Group.BoundsRect().Bottom, GroupBottom) << "the group stays above the dialog's buttons";
  EXPECT_LT(Editor->List().Height(), TcpListHeight);
  // Item 0 of the scheme box is HTTP and item 1 HTTPS. The port follows here because it has not
  // been changed by hand yet.
  Editor->SchemeBox().NativeItemSelected(1);
  EXPECT_EQ(Editor->Working().Items[1]->Scheme, TCheckScheme::csHttps);
  EXPECT_EQ(Editor->HttpPortEdit().Value(), 443);
  EXPECT_EQ(Editor->CellText(1, 0), "HTTPS");
  // The scheme's default port is left out of the target; 8080 appears in it further down.
  EXPECT_EQ(Editor->CellText(1, 1), "https://this host/");
  Editor->HttpPortEdit().SetValue(8080);
  Editor->SchemeBox().NativeItemSelected(0);
  EXPECT_EQ(Editor->Working().Items[1]->Port, 8080) << "a port the user chose stays";
  // The blanks are trimmed and the missing slash is added in the displayed target.
  Editor->PathEdit().SetText(" health ");
  EXPECT_EQ(Editor->CellText(1, 1), "http://this host:8080/health");

  // The editor's checks: HEAD with a text, then a duplicate, each selecting its probe.
  Editor->MethodBox().NativeItemSelected(1);
  Editor->ContainsEdit().SetText("up");
  // Moves the selection away from the faulty probe, so that finding row 1 selected afterwards
  // proves that Validate moved it.
  Editor->SelectIndex(0);
  EXPECT_FALSE(Editor->Validate());
  EXPECT_EQ(SelectedRow(), 1);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "Validation Error: Response text needs GET.");
  // Back to GET on row 1, which Validate selected. Left on HEAD, that row would be reported again
  // before the duplicate in row 2.
  Editor->MethodBox().NativeItemSelected(0);
  Editor->AddCheck(TCheckKind::ckTcp);
  Editor->TcpPortEdit().SetValue(22);
  Editor->SelectIndex(0);
  EXPECT_FALSE(Editor->Validate());
  EXPECT_EQ(SelectedRow(), 2) << "the later duplicate";
  EXPECT_EQ(Errors.back(), "Validation Error: Duplicate probe.");

  // Removing the last row selects the new last one; removing the only one disables the detail.
  Editor->RemoveSelected();
  // Row 2 held the duplicate, so the remaining TCP and HTTP probes validate.
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_TRUE(Editor->Validate());
  Editor->SelectIndex(0);
  Editor->RemoveSelected();
  EXPECT_EQ(SelectedRow(), 0) << "the row at the same position";
  Editor->RemoveSelected();
  EXPECT_EQ(SelectedRow(), -1);
  EXPECT_FALSE(Editor->DetailGroup().Enabled());
  EXPECT_FALSE(Editor->RemoveButton().Enabled());
  EXPECT_EQ(Source.GetCount(), 0) << "the caller's list is untouched until OK";
}

TEST_F(ProbeEditorTest, NamesTheHostAndKeepsIdsAndInterval) {
  THostChecks Source;
  // The two probes get the ids 1 and 2, so the one added in the editor below must get 3.
  Source.AddNew(TCheckKind::ckTcp)->Port = 22;
  Source.AddNew(TCheckKind::ckHttp);
  Source.Interval = 90;
  Editor = std::make_unique<TfmHostChecks>(Form);
  Editor->SetContext(Source, "::1");
  EXPECT_EQ(Editor->Caption(), "Probes - ::1");
  EXPECT_EQ(Editor->CellText(0, 1), "[::1]:22") << "an IPv6 literal in brackets";
  EXPECT_EQ(Editor->CellText(1, 1), "http://[::1]/");
  EXPECT_EQ(Editor->CellText(2, 1), "") << "beyond the list";
  EXPECT_EQ(Editor->IntervalEdit().Value(), 90);
  EXPECT_EQ(SelectedRow(), 0);
  Editor->IntervalEdit().SetValue(0);
  EXPECT_EQ(Editor->Working().Interval, PROBE_INTERVAL_MIN) << "the spin edit holds the range";
  Editor->AddCheck(TCheckKind::ckTcp);
  EXPECT_EQ(Editor->Working().Items[2]->Id, 3);
  // Copies the edited list back with its ids. NextId becomes 4, past the highest id in use, so a
  // later probe cannot repeat one.
  Source.AssignConfigFrom(Editor->Working());
  EXPECT_EQ(Source.GetCount(), 3);
  EXPECT_EQ(Source.Items[0]->Id, 1);
  EXPECT_EQ(Source.NextId, 4);
}

TEST_F(ProbeEditorTest, TagBarsFillFromAndReadBackToTheTagManager) {
  TTag* Lab = TagManager().AddTag("lab", clGreen, "", "");
  TTag* Router = TagManager().AddTag("Router", clBlue, "", "");
  TTag* Core = TagManager().AddTag("core", clRed, "", "");
  auto* Bar = new TBriselTagBar(Form);
  Bar->SetParent(Form);
  // 999 is the id of no tag in the manager; it must be skipped without disturbing the check on
  // Router.
  const TIntegerList Checked{Router->Id, 999};
  PopulateTagBar(*Bar, &Checked);
  ASSERT_EQ(Bar->TagCount(), 3);
  EXPECT_EQ(Bar->GetTag(1).Text, "Router");
  EXPECT_EQ(GetCheckedDbTagIds(*Bar), (TIntegerList{Router->Id})) << "a deleted tag's id checks nothing";
  // The last tag is checked before the first, so the expected order can only come from the bar and
  // not from the order of checking. CheckTag takes the bar's own ID, while GetCheckedDbTagIds
  // returns the manager's ids.
  Bar->CheckTag(Bar->GetTag(2).ID, true);
  Bar->CheckTag(Bar->GetTag(0).ID, true);
  EXPECT_EQ(GetCheckedDbTagIds(*Bar), (TIntegerList{Lab->Id, Router->Id, Core->Id})) << "in the bar's order";
  // The bar still shows "core" while the manager now knows the tag as "backbone", so the checked
  // entry no longer finds its tag, although the id still exists.
  TagManager().UpdateTag(Core->Id, "backbone", clRed, "", "");
  EXPECT_EQ(GetCheckedDbTagIds(*Bar), (TIntegerList{Lab->Id, Router->Id})) << "a renamed tag is left out";

  // The bulk dialog: the summary follows the checks and the mode (the user's checks run
  // UpdateSummary through the bar's event; checks from code do not raise it).
  auto Bulk = std::make_unique<TfmBulkTags>(Form);
  Bulk->SetHostCount(1);
  EXPECT_EQ(Bulk->SummaryLabel().Caption(), "Add 0 tags to 1 host");
  EXPECT_FALSE(Bulk->OKButton().Enabled()) << "nothing to add: OK waits for a tag";
  TBriselTagBar& Tags = Bulk->TagBar();
  // Three is the number of tags added above; this dialog's bar was filled after the rename, so it
  // knows the third as "backbone".
  for (int32_t I = 0; I < 3; ++I) Tags.CheckTag(Tags.GetTag(I).ID, true);
  Bulk->UpdateSummary();
  EXPECT_EQ(Bulk->SummaryLabel().Caption(), "Add 3 tags to 1 host");
  EXPECT_TRUE(Bulk->OKButton().Enabled());
  // Item 1 is Remove. Only the wording changes: the checked tags carry over from adding to
  // removing.
  Bulk->ModeSwitch().SetItemIndex(1);
  Bulk->UpdateSummary();
  EXPECT_EQ(Bulk->GetMode(), TBulkTagMode::btmRemove);
  EXPECT_EQ(Bulk->SummaryLabel().Caption(), "Remove 3 tags from 1 host");
  EXPECT_EQ(Tags.GetCheckedIDs().size(), 3u) << "the checks stay";
  EXPECT_EQ(Bulk->GetCheckedTagIds(), (TIntegerList{Lab->Id, Router->Id, Core->Id})) << "filled after the rename";
}

// This test adds no tags, so the dialog's bar comes up empty and shows its message in their place.
TEST_F(ProbeEditorTest, ABulkDialogWithoutTagsSaysWhereToAddThem) {
  auto Bulk = std::make_unique<TfmBulkTags>(Form);
  EXPECT_EQ(Bulk->TagBar().TagCount(), 0);
  EXPECT_EQ(Bulk->TagBar().EmptyMessage(), "No tags defined - add them in Settings");
  EXPECT_TRUE(Bulk->GetCheckedTagIds().empty());
  EXPECT_FALSE(Bulk->OKButton().Enabled()) << "no tag can be chosen, so OK stays off";
}

}  // namespace

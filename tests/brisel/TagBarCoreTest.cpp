// The tag bar engine without a window: layout, scrolling, auto height, clicks against double
// clicks on a hand-driven clock, keys of the in-place editor, and painting on a recording
// canvas. The recording canvas's font is 1.25 × its size high (13 → 16.25, so pills are 28
// high); texts measure 7 pixels a byte unless a test gives a width.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "brisel/source/tagbar/Brisel.TagBar.Base.h"
#include "RecordingCanvas.h"

namespace {

using enum TBriselTagBarOption;
using enum TBriselTagBarScrollMode;
using enum TBriselTagBarScrollAxis;
using enum TBriselTagEditMode;
using enum TBriselTagHitZone;
using enum TBriselTagPillState;

constexpr TBriselWebColor Blue = TBriselWebColor::Create(33, 150, 243, 255);

class TTagCanvas : public TRecordingCanvas {
 public:
  std::map<std::string, float, std::less<>> Widths;
  float DoMeasureText(std::string_view Text, uint64_t F) override {
    const auto It = Widths.find(Text);
    if (It != Widths.end()) {
      ++DoMeasureTextCount;
      return It->second;
    }
    return TRecordingCanvas::DoMeasureText(Text, F);
  }
};

// An engine with every host callback answered by the fixture: a view of ViewW × ViewH, a clock
// the test moves, a click timer that only records whether it runs, and a log of events.
class TagBarCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Core = std::make_unique<TBriselTagBarCore>(&Canvas);
    Core->HostGetViewWidth = [this] { return ViewW; };
    Core->HostGetViewHeight = [this] { return ViewH; };
    Core->HostGetScaleFactor = [this] { return Scale; };
    Core->HostInvalidate = [this] { ++Invalidates; };
    Core->HostNowMs = [this] { return Clock; };
    Core->HostSetClickTimerEnabled = [this](bool On) { ClickTimer = On; };
    Core->HostSetCaretTimerEnabled = [this](bool On) { CaretTimer = On; };
    Core->HostIsFocused = [this] { return Focused; };
    Core->HostSetViewHeight = [this](int32_t H) { ViewH = H; };
    Core->HostRequestLayout = [this] { ++LayoutRequests; };
    Core->OnTagChecked = [this](TBriselTagBarCore* S, int32_t ID, bool On) {
      EXPECT_EQ(S, Core.get());
      Events.push_back("checked " + std::to_string(ID) + (On ? " on" : " off"));
    };
    Core->OnChanged = [this](TBriselTagBarCore*) { Events.push_back("changed"); };
    Core->OnTagAdding = [this](TBriselTagBarCore*, const std::string& T, TBriselWebColor, bool& Allow) {
      Events.push_back("adding " + T);
      Allow = AllowChanges;
    };
    Core->OnTagChanging = [this](TBriselTagBarCore*, int32_t ID, const std::string& T, TBriselWebColor C, bool& Allow) {
      Events.push_back("changing " + std::to_string(ID) + " " + T + " " + TRecordingCanvas::Col(C));
      Allow = AllowChanges;
    };
    Core->OnTagDeleting = [this](TBriselTagBarCore*, int32_t ID, bool& Allow) {
      Events.push_back("deleting " + std::to_string(ID));
      Allow = AllowChanges;
    };
    Core->EnsureFont();
  }

  // A tag whose label measures exactly TextWidth.
  int32_t AddSized(const std::string& Text, float TextWidth) {
    Canvas.Widths[Text] = TextWidth;
    Canvas.ClearTextWidthCache();
    return Core->AddTag(Text, Blue);
  }
  // Centre of a layout entry, in client pixels.
  std::pair<int32_t, int32_t> Centre(int32_t L) {
    Core->EnsureLayout();
    const TBriselTagPillLayout& E = Core->Layout.at(static_cast<size_t>(L));
    return {static_cast<int32_t>(E.X - Core->ScrollX + E.Metrics.Width / 2),
            static_cast<int32_t>(E.Y - Core->ScrollY + 14)};
  }
  void Click(int32_t L) {
    const auto [X, Y] = Centre(L);
    Core->HandleMouseDown(true, X, Y);
    Core->HandleMouseUp(true, X, Y);
  }
  bool Checked(int32_t ID) { return Core->CheckedIDs.contains(ID); }
  bool Key(uint16_t K) { return Core->HandleKeyDown(K, TShiftState{}); }

  TTagCanvas Canvas;
  std::unique_ptr<TBriselTagBarCore> Core;
  int32_t ViewW = 300, ViewH = 36;
  float Scale = 1;
  uint64_t Clock = 5000;
  bool ClickTimer = false, CaretTimer = false, Focused = false, AllowChanges = true;
  int Invalidates = 0, LayoutRequests = 0;
  std::vector<std::string> Events;
};

TEST_F(TagBarCoreTest, PillsWrapIntoRowsAndARowsFirstPillNeverWraps) {
  Core->SetAutoHeight(false);
  Core->SetScrollMode(smVertical);
  const float Pad = 9.8f;  // 0.35 × 28 on each side of the label
  const struct {
    std::vector<float> PillWidths;
    std::vector<std::pair<float, float>> Places;
    const char* Why;
  } Rows[] = {
      {{90, 90, 90, 90}, {{4, 4}, {100, 4}, {196, 4}, {4, 38}}, "three 90-px pills a row: the third ends at 286"},
      {{97, 97, 97}, {{4, 4}, {107, 4}, {4, 38}}, "97-px pills sit two to a row"},
      {{400, 50}, {{4, 4}, {4, 38}}, "a pill wider than the view stays alone on its row"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Why);
    Core->ClearTags();
    for (size_t I = 0; I < R.PillWidths.size(); ++I) AddSized("t" + std::to_string(I), R.PillWidths[I] - 2 * Pad);
    Core->EnsureLayout();
    ASSERT_EQ(Core->Layout.size(), R.Places.size());
    for (size_t I = 0; I < R.Places.size(); ++I) {
      EXPECT_NEAR(Core->Layout[I].X, R.Places[I].first, 0.01) << I;
      EXPECT_NEAR(Core->Layout[I].Y, R.Places[I].second, 0.01) << I;
      EXPECT_NEAR(Core->Layout[I].Metrics.Width, R.PillWidths[I], 0.01);
    }
    EXPECT_NEAR(Core->ContentHeight, 38 + 28 + 4, 0.01) << "two rows";
  }
}

TEST_F(TagBarCoreTest, ALowBarPutsEveryPillOnOneScrollingLine) {
  Core->SetAutoHeight(false);
  for (int I = 0; I < 5; ++I) AddSized("t" + std::to_string(I), 70.4f);
  ViewH = 40;  // less than 1.5 pill heights (42)
  Core->HandleResize();
  Core->EnsureLayout();
  EXPECT_EQ(Core->EffectiveScrollMode(), smHorizontal);
  for (const auto& E : Core->Layout) EXPECT_FLOAT_EQ(E.Y, 4);
  EXPECT_NEAR(Core->ContentWidth, 4 + 5 * 90 + 4 * 6 + 4, 0.01);
  EXPECT_NEAR(Core->MaxScroll(tsaHorizontal), Core->ContentWidth - 300, 0.01);
  EXPECT_EQ(Core->MaxScroll(tsaVertical), 0);
  EXPECT_TRUE(Core->HasScrollBar(tsaHorizontal));

  Core->SetAutoHeight(true);
  Core->EnsureLayout();
  EXPECT_EQ(Core->EffectiveScrollMode(), smNone) << "a bar that grows never scrolls";
  EXPECT_EQ(Core->MaxScroll(tsaHorizontal), 0);
  EXPECT_EQ(Core->MaxScroll(tsaVertical), 0);
}

TEST_F(TagBarCoreTest, AnEmptyBarIsOnePillHighAndThePaddingWide) {
  Core->EnsureLayout();
  EXPECT_FLOAT_EQ(Core->ContentHeight, 2 * 4 + 28);
  EXPECT_FLOAT_EQ(Core->ContentWidth, 8);
  EXPECT_EQ(Core->DesiredHeight, 36);
  // An add button after the empty message starts behind the message.
  Core->SetEmptyMessage("none");
  Core->SetOptions({tboShowAll, tboAllowCreate});
  Core->EnsureLayout();
  ASSERT_EQ(Core->Layout.size(), 1u);
  EXPECT_TRUE(Core->Layout[0].IsAddButton);
  EXPECT_FLOAT_EQ(Core->Layout[0].X, 4 + 28 + 6);
  EXPECT_FLOAT_EQ(Core->Layout[0].Metrics.Width, 28) << "a round add button is square";
}

TEST_F(TagBarCoreTest, TagsKeepTheirIdsAndTheCheckedSetFollowsTheList) {
  EXPECT_EQ(Core->AddTag("a", Blue), 1);
  EXPECT_EQ(Core->AddTag("b", Blue), 2);
  EXPECT_EQ(Core->AddTag("c", Blue), 3);
  Core->DeleteTag(2);
  EXPECT_EQ(Core->AddTag("d", Blue), 4) << "deleted IDs are not reused";
  Core->DeleteTag(99);
  Core->CheckTag(4, true);
  Core->CheckTag(1, true);
  Core->CheckTag(42, true);
  EXPECT_EQ(Core->GetCheckedIDs(), (std::vector<int32_t>{1, 4})) << "list order, not check order";
  TBriselTagDef T;
  EXPECT_TRUE(Core->FindTag(4, T));
  EXPECT_EQ(T.Text, "d");
  EXPECT_FALSE(Core->FindTag(2, T));
  EXPECT_EQ(T.ID, 0);
  const int ChangedBefore = static_cast<int>(std::count(Events.begin(), Events.end(), "changed"));
  EXPECT_EQ(ChangedBefore, 5) << "three adds, one delete, one add; CheckTag fires nothing";

  // Without tboShowAll only checked tags take place.
  Core->SetOptions({tboAllowCheck});
  Core->EnsureLayout();
  EXPECT_EQ(Core->Layout.size(), 2u);
  Core->CheckTag(3, true);
  EXPECT_FALSE(Core->LayoutValid);
  Core->EnsureLayout();
  EXPECT_EQ(Core->Layout.size(), 3u);

  Core->ClearTags();
  EXPECT_EQ(Core->AddTag("again", Blue), 1) << "IDs start again after a clear";
  EXPECT_TRUE(Core->GetCheckedIDs().empty());

  const struct {
    int32_t Index;
    int Count;
    const char* Message;
  } Bad[] = {
      {-1, 1, "TBriselTagBarCore.GetTag: index -1 out of range (0..0)"},
      {1, 1, "TBriselTagBarCore.GetTag: index 1 out of range (0..0)"},
      {0, 0, "TBriselTagBarCore.GetTag: index 0 out of range (0..-1)"},
  };
  for (const auto& B : Bad) {
    if (B.Count == 0) Core->ClearTags();
    try {
      Core->GetTag(B.Index);
      ADD_FAILURE() << "no ERangeError for " << B.Index;
    } catch (const ERangeError& E) {
      EXPECT_STREQ(E.what(), B.Message);
    }
  }
}

TEST_F(TagBarCoreTest, TheFontFollowsTheScaleAndPillsAreMeasuredOnce) {
  AddSized("x", 10);
  Core->EnsureLayout();
  const int Fonts = Canvas.Count("CreateFont");
  const int Measures = Canvas.DoMeasureTextCount;
  Core->InvalidateLayout();
  Core->EnsureLayout();
  EXPECT_EQ(Canvas.DoMeasureTextCount, Measures) << "unchanged pills come from the cache";
  Scale = 1.005f;
  Core->EnsureFont();
  EXPECT_EQ(Canvas.Count("CreateFont"), Fonts);
  Scale = 1.02f;
  Core->EnsureFont();
  EXPECT_EQ(Canvas.Count("CreateFont"), Fonts + 1);
  EXPECT_EQ(Canvas.Count("DoDeleteFont"), 1) << "the old font is freed";
  EXPECT_TRUE(Core->MetricsCache.empty());
  Core->SetFontSize(20);
  EXPECT_TRUE(Canvas.Calls.back().starts_with("CreateFont(\"Helvetica\",20.39")) << Canvas.Calls.back();
}

TEST_F(TagBarCoreTest, ScrollThumbsStayBetweenSixteenPixelsAndTheTrack) {
  Core->SetAutoHeight(false);
  Core->SetScrollMode(smVertical);
  ViewH = 100;
  const struct {
    float Content;
    float Offset;
    bool Bar;
    float Pos, Size;
  } Rows[] = {
      {10000, 0, true, 2, 16},      // tiny ratio: the thumb is held at 16
      {200, 100, true, 50, 48},     // half the content: half the track, at its end
      {100.5f, 0, false, 2, 95.52f},  // half a pixel more than the view shows no bar
      {0, 0, false, 2, 96},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Content);
    Core->EnsureLayout();
    Core->ContentHeight = R.Content;
    Core->ScrollY = R.Offset;
    EXPECT_EQ(Core->HasScrollBar(tsaVertical), R.Bar);
    float Pos = 0, Size = 0;
    Core->GetScrollThumb(tsaVertical, Pos, Size);
    EXPECT_NEAR(Pos, R.Pos, 0.01);
    EXPECT_NEAR(Size, R.Size, 0.01);
  }
}

TEST_F(TagBarCoreTest, AutoHeightIsAppliedInOneDeferredPass) {
  for (int I = 0; I < 4; ++I) AddSized("t" + std::to_string(I), 70.4f);
  EXPECT_EQ(LayoutRequests, 1) << "any number of changes queue one pass";
  EXPECT_TRUE(Core->LayoutRequested);
  Core->HandleLayoutRequest();
  EXPECT_EQ(ViewH, 70) << "two rows: 4 + 28 + 6 + 28 + 4";
  EXPECT_FALSE(Core->LayoutRequested);
  EXPECT_FALSE(Core->HeightUnsettled);
  Core->HandleLayoutRequest();
  EXPECT_EQ(LayoutRequests, 1);

  // A host that raises while taking the height still leaves the engine able to try again.
  Core->HostSetViewHeight = [](int32_t) { throw std::runtime_error("refused"); };
  Core->DeleteTag(4);
  EXPECT_THROW(Core->HandleLayoutRequest(), std::runtime_error);
  EXPECT_FALSE(Core->ApplyingHeight);
  // A host that ignores the height leaves it unsettled, and painting does not ask again.
  Core->HostSetViewHeight = [](int32_t) {};
  Core->LayoutRequested = true;
  Core->HandleLayoutRequest();
  EXPECT_TRUE(Core->HeightUnsettled);
  const int Before = LayoutRequests;
  Core->HandlePaint(0);
  EXPECT_EQ(LayoutRequests, Before);
}

// ---- clicks and double clicks on the fixture's clock ----

TEST_F(TagBarCoreTest, AClickTogglesOnlyAfterTheDoubleClickWindowUnlessItBecomesADoubleClick) {
  Core->SetOptions({tboShowAll, tboAllowCheck, tboAllowEdit});
  AddSized("a", 20);
  AddSized("b", 20);
  Events.clear();

  // A single click: the toggle waits for the click timer, and the pill already shows it.
  Click(0);
  EXPECT_TRUE(ClickTimer);
  EXPECT_FALSE(Checked(1));
  EXPECT_EQ(Core->GetPillState(0, 0), tpsChecked) << "drawn in its future state";
  Clock += 400;
  Core->HandleClickTimer();
  EXPECT_TRUE(Checked(1));
  EXPECT_FALSE(ClickTimer);
  EXPECT_EQ(Events, (std::vector<std::string>{"checked 1 on", "changed"}));

  // Two presses 399 ms apart: the editor opens and the tag is not toggled at all.
  Events.clear();
  Clock += 1000;
  Click(0);
  Clock += 399;
  Click(0);
  EXPECT_EQ(Core->EditMode, temExisting);
  EXPECT_EQ(Core->EditIndex, 0);
  EXPECT_FALSE(Core->PendingToggle);
  EXPECT_TRUE(Checked(1));
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Core->GetPillState(0, 0), tpsEditing);
  Key(VK_ESCAPE);

  // Two presses exactly 400 ms apart are two clicks: the first toggle runs at the second press.
  Clock += 1000;
  Click(0);
  Clock += 400;
  const auto [X, Y] = Centre(0);
  Core->HandleMouseDown(true, X, Y);
  EXPECT_FALSE(Checked(1)) << "the late press applied the waiting toggle";
  Core->HandleMouseUp(true, X, Y);
  EXPECT_TRUE(Core->PendingToggle);
  EXPECT_EQ(Core->EditMode, temNone);

  // A press on another tag applies the waiting toggle first; a key press does too.
  Click(1);
  EXPECT_TRUE(Checked(1));
  EXPECT_TRUE(Core->PendingToggle);
  Key(VK_SHIFT);
  EXPECT_TRUE(Checked(2));
  EXPECT_FALSE(Core->PendingToggle);

  // CheckTag cancels a waiting toggle.
  Clock += 1000;
  Click(1);
  Core->CheckTag(2, true);
  EXPECT_FALSE(Core->PendingToggle);
  EXPECT_FALSE(ClickTimer);
  Core->HandleClickTimer();
  EXPECT_TRUE(Checked(2));
}

TEST_F(TagBarCoreTest, WithoutEditingEveryClickTogglesAtItsRelease) {
  AddSized("a", 20);
  AddSized("b", 20);
  Click(0);
  EXPECT_TRUE(Checked(1));
  Click(0);
  EXPECT_FALSE(Checked(1)) << "two quick clicks toggle twice";
  EXPECT_FALSE(ClickTimer);

  // Pressing one pill and releasing on another toggles nothing; neither does a right button.
  const auto [X0, Y0] = Centre(0);
  const auto [X1, Y1] = Centre(1);
  Core->HandleMouseDown(true, X0, Y0);
  Core->HandleMouseUp(true, X1, Y1);
  Core->HandleMouseDown(false, X1, Y1);
  Core->HandleMouseUp(false, X1, Y1);
  EXPECT_TRUE(Core->GetCheckedIDs().empty());

  // Read-only bars ignore clicks and keys on pills.
  Core->SetOptions({tboShowAll, tboAllowCheck, tboReadOnly});
  Click(0);
  Core->FocusIndex = 0;
  EXPECT_FALSE(Key(VK_SPACE));
  EXPECT_TRUE(Core->GetCheckedIDs().empty());
  EXPECT_EQ(Core->GetPillState(0, 0), tpsRest);
}

TEST_F(TagBarCoreTest, CrossesDeleteAndLeadZonesCycleTheColour) {
  Core->SetOptions({tboShowAll, tboShowDismiss, tboAllowEdit, tboShowColorSwatch});
  AddSized("a", 20);
  AddSized("b", 20);
  Events.clear();
  Core->EnsureLayout();
  const TBriselTagPillLayout E = Core->Layout[0];
  const auto Y = static_cast<int32_t>(E.Y + 14);
  // The lead zone (swatch) moves the colour to the next palette slot.
  Core->HandleMouseDown(true, static_cast<int32_t>(E.X + E.Metrics.LeadRect.X + 2), Y);
  EXPECT_EQ(Core->Tags[0].Color, BriselTagDefaultPalette()[1]);
  EXPECT_EQ(Events, (std::vector<std::string>{"changing 1 a #4CAF50FF", "changed"}));
  // A refused delete keeps the tag and its pressed look.
  Events.clear();
  AllowChanges = false;
  const auto CrossX = static_cast<int32_t>(E.X + E.Metrics.DismissRect.X + 3);
  Core->HandleMouseDown(true, CrossX, Y);
  EXPECT_EQ(Core->TagCount(), 2);
  EXPECT_EQ(Core->PressedIndex, 0);
  Core->HandleMouseUp(true, CrossX, Y);
  AllowChanges = true;
  Core->HandleMouseDown(true, CrossX, Y);
  EXPECT_EQ(Core->TagCount(), 1);
  EXPECT_EQ(Core->Tags[0].Text, "b");
  EXPECT_EQ(Events, (std::vector<std::string>{"deleting 1", "deleting 1", "changed"}));

  // The Delete key asks about the focused tag; with the add button focused it is not used.
  Core->SetOptions({tboShowAll, tboShowDismiss, tboAllowCreate});
  Core->EnsureLayout();
  Core->FocusIndex = 1;
  EXPECT_TRUE(Core->Layout[1].IsAddButton);
  EXPECT_FALSE(Key(VK_DELETE));
  Core->FocusIndex = 0;
  AllowChanges = false;
  EXPECT_TRUE(Key(VK_DELETE)) << "used even when refused";
  AllowChanges = true;
  EXPECT_TRUE(Key(VK_DELETE));
  EXPECT_EQ(Core->TagCount(), 0);
  EXPECT_EQ(Core->FocusIndex, 0) << "clamped onto the add button that remains";
}

// ---- the in-place editor ----

TEST_F(TagBarCoreTest, EditorKeysMoveByWholeCharactersAndCommitTrimmedText) {
  Core->SetOptions({tboShowAll, tboAllowCheck, tboAllowCreate, tboAllowEdit});
  Core->EnsureLayout();
  Click(0);  // the add button
  ASSERT_EQ(Core->EditMode, temNew);
  EXPECT_TRUE(CaretTimer);
  EXPECT_EQ(Core->EditColor, BriselTagDefaultPalette()[0]);
  struct TStep {
    uint16_t Key;        // 0: type Text instead
    const char* Text;
    bool Used;
    const char* After;
    int32_t Caret;
  };
  const TStep Steps[] = {
      {0, " \xC3\xA9", true, " \xC3\xA9", 4},  // a two-byte character moves the caret by two
      {0, "x", true, " \xC3\xA9x", 5},
      {VK_LEFT, "", true, " \xC3\xA9x", 4},
      {VK_LEFT, "", true, " \xC3\xA9x", 2},   // over both bytes at once
      {VK_RIGHT, "", true, " \xC3\xA9x", 4},
      {VK_BACK, "", true, " x", 2},           // one Backspace removes both bytes
      {VK_HOME, "", true, " x", 1},
      {VK_BACK, "", false, " x", 1},
      {VK_LEFT, "", false, " x", 1},
      {VK_DELETE, "", true, "x", 1},
      {VK_END, "", true, "x", 2},
      {VK_RIGHT, "", false, "x", 2},
      {VK_DELETE, "", false, "x", 2},
      {0, "\t", false, "x", 2},               // control characters are not typed
      {0, "\x7F", false, "x", 2},
      {VK_UP, "", false, "x", 2},
      {0, " : y ", true, "x : y ", 7},
  };
  for (const TStep& S : Steps) {
    SCOPED_TRACE(std::string("key ") + std::to_string(S.Key) + " text '" + S.Text + "'");
    const bool Used = S.Key == 0 ? Core->HandleCharInput(S.Text) : Key(S.Key);
    EXPECT_EQ(Used, S.Used);
    EXPECT_EQ(Core->EditText, S.After);
    EXPECT_EQ(Core->CaretPos, S.Caret);
  }
  Events.clear();
  EXPECT_TRUE(Key(VK_RETURN));
  EXPECT_EQ(Core->EditMode, temNone);
  EXPECT_FALSE(CaretTimer);
  ASSERT_EQ(Core->TagCount(), 1);
  EXPECT_EQ(Core->Tags[0].Text, "x : y");
  EXPECT_EQ(Events, (std::vector<std::string>{"adding x : y", "changed"}));
  Core->EnsureLayout();
  EXPECT_EQ(Core->Layout[0].Metrics.KeyText, "x");
  EXPECT_EQ(Core->Layout[0].Metrics.ValueText, "y");

  // F2 renames the focused tag; only spaces change nothing and fire nothing.
  Events.clear();
  EXPECT_TRUE(Key(VK_RIGHT));
  EXPECT_EQ(Core->FocusIndex, 0);
  EXPECT_TRUE(Key(VK_F2));
  EXPECT_EQ(Core->EditText, "x : y");
  EXPECT_EQ(Core->CaretPos, 6);
  Core->EditText = "   ";
  Core->CaretPos = 4;
  Key(VK_RETURN);
  EXPECT_EQ(Core->Tags[0].Text, "x : y");
  EXPECT_TRUE(Events.empty());
  // A refused rename keeps the text; losing the focus commits.
  Key(VK_F2);
  Core->HandleCharInput("z");
  AllowChanges = false;
  Core->HandleExit();
  EXPECT_EQ(Core->Tags[0].Text, "x : y");
  AllowChanges = true;
  Key(VK_F2);
  Core->HandleCharInput("z");
  Core->HandleExit();
  EXPECT_EQ(Core->Tags[0].Text, "x : yz");
  EXPECT_EQ(Core->EditMode, temNone);
  // Escape cancels without an event; read-only closes an open editor.
  Events.clear();
  Key(VK_F2);
  Key(VK_ESCAPE);
  Key(VK_F2);
  Core->SetOptions({tboShowAll, tboReadOnly});
  EXPECT_EQ(Core->EditMode, temNone);
  EXPECT_TRUE(Events.empty());
}

TEST_F(TagBarCoreTest, TheCaretBlinksAndTypingRestartsItsPeriod) {
  AddSized("a", 20);
  Core->BeginEdit(temExisting, 0);
  int Switches = 0;
  Core->HostSetCaretTimerEnabled = [&](bool) { ++Switches; };
  EXPECT_TRUE(Core->CaretVisible);
  Core->HandleCaretTimer();
  EXPECT_FALSE(Core->CaretVisible);
  Core->HandleCharInput("b");
  EXPECT_TRUE(Core->CaretVisible);
  EXPECT_EQ(Switches, 2) << "off and on: the next flip is a full period away";
}

// ---- scrolling by wheel, keys and thumb ----

TEST_F(TagBarCoreTest, WheelKeysAndTheThumbScrollAlongTheOneAxisThatScrolls) {
  Core->SetAutoHeight(false);
  Core->SetScrollMode(smVertical);
  ViewH = 60;
  for (int I = 0; I < 12; ++I) AddSized("t" + std::to_string(I), 70.4f);
  Core->EnsureLayout();
  const float Max = Core->MaxScroll(tsaVertical);
  ASSERT_NEAR(Max, 4 + 3 * 34 + 28 + 4 - 60, 0.01);  // four rows
  EXPECT_TRUE(Core->HandleMouseWheel(-120, false));
  EXPECT_FLOAT_EQ(Core->ScrollY, 40);
  EXPECT_TRUE(Core->HandleMouseWheel(120, false));
  EXPECT_FLOAT_EQ(Core->ScrollY, 0) << "a notch up scrolls towards the top";
  EXPECT_FALSE(Core->HandleMouseWheel(-120, true)) << "with Shift: horizontal, which does not scroll here";
  EXPECT_TRUE(Key(VK_NEXT));
  EXPECT_FLOAT_EQ(Core->ScrollY, 60);
  EXPECT_TRUE(Key(VK_END));
  EXPECT_FLOAT_EQ(Core->ScrollY, Max);
  EXPECT_TRUE(Key(VK_HOME));
  EXPECT_FALSE(Key(VK_HOME));

  // Dragging the thumb past the end of the track stops at exactly MaxScroll, past the start at 0.
  float Pos = 0, Size = 0;
  Core->GetScrollThumb(tsaVertical, Pos, Size);
  Core->HandleMouseDown(true, 296, static_cast<int32_t>(Pos + 2));
  EXPECT_TRUE(Core->ThumbDragging);
  Core->HandleMouseMove(296, 500);
  EXPECT_FLOAT_EQ(Core->ScrollY, Max);
  Core->HandleMouseMove(296, -500);
  EXPECT_FLOAT_EQ(Core->ScrollY, 0);
  Core->HandleMouseUp(true, 296, 0);
  EXPECT_FALSE(Core->ThumbDragging);
  // A press on the track below the thumb pages forward.
  Core->HandleMouseDown(true, 296, 55);
  EXPECT_FLOAT_EQ(Core->ScrollY, 60);

  // Read-only bars still scroll.
  Core->SetOptions({tboShowAll, tboReadOnly});
  EXPECT_TRUE(Key(VK_HOME));
  EXPECT_FLOAT_EQ(Core->ScrollY, 0);

  // On one line, Left and Right scroll 40 pixels and never move the focus.
  Core->SetScrollMode(smHorizontal);
  Core->EnsureLayout();
  EXPECT_TRUE(Key(VK_RIGHT));
  EXPECT_FLOAT_EQ(Core->ScrollX, 40);
  EXPECT_EQ(Core->FocusIndex, -1);
}

// ---- painting ----

// A recorded call's name, its numbers (within 0.01) and its colour, whatever the float noise.
void ExpectCall(const std::string& Call, const std::string& Name, const std::vector<double>& Numbers,
                const std::string& Colour) {
  SCOPED_TRACE(Call);
  ASSERT_TRUE(Call.starts_with(Name + "("));
  std::vector<double> Got;
  std::string Col;
  std::string Args = Call.substr(Name.size() + 1, Call.size() - Name.size() - 2);
  size_t P = 0;
  while (P <= Args.size()) {
    const size_t Q = std::min(Args.find(',', P), Args.size());
    const std::string A = Args.substr(P, Q - P);
    if (A.starts_with("#"))
      Col = A;
    else if (!A.starts_with("\""))
      Got.push_back(std::stod(A));
    P = Q + 1;
  }
  EXPECT_EQ(Col, Colour);
  ASSERT_EQ(Got.size(), Numbers.size());
  for (size_t I = 0; I < Got.size(); ++I) EXPECT_NEAR(Got[I], Numbers[I], 0.01) << "argument " << I;
}

TEST_F(TagBarCoreTest, PillStatesFollowHoverPressChecksAndTheBarsMode) {
  AddSized("a", 20);
  bool Enabled = true;
  Core->HostIsEnabled = [&] { return Enabled; };
  Core->HoverIndex = 0;
  EXPECT_EQ(Core->GetPillState(0, 0), tpsHover);
  Core->PressedIndex = 0;
  EXPECT_EQ(Core->GetPillState(0, 0), tpsPressed);
  Core->CheckTag(1, true);
  EXPECT_EQ(Core->GetPillState(0, 0), tpsCheckedPressed);
  Core->PressedIndex = -1;
  EXPECT_EQ(Core->GetPillState(0, 0), tpsCheckedHover);
  Core->HoverIndex = -1;
  EXPECT_EQ(Core->GetPillState(0, 0), tpsChecked);
  Core->CheckTag(1, false);
  Core->SetOptions({tboShowAll, tboAlwaysChecked});
  EXPECT_EQ(Core->GetPillState(0, 0), tpsChecked);
  Core->SetOptions({tboShowAll, tboAlwaysChecked, tboReadOnly});
  Core->HoverIndex = 0;
  EXPECT_EQ(Core->GetPillState(0, 0), tpsRest) << "read-only shows neither hover nor checks";
  Core->SetOptions({tboShowAll});
  Enabled = false;
  EXPECT_EQ(Core->GetPillState(0, 0), tpsDisabled);
  Core->BeginEdit(temExisting, 0);
  EXPECT_EQ(Core->GetPillState(0, 0), tpsDisabled) << "a disabled bar shows its editor disabled too";
}

TEST_F(TagBarCoreTest, APaintDrawsFillPillsCaretFocusRingScrollBarAndFrameInOrder) {
  Core->SetAutoHeight(false);
  Core->SetScrollMode(smVertical);
  Core->ShowBorder = true;
  ViewH = 34;
  Core->SetOptions({tboShowAll, tboAllowCheck, tboAllowCreate});
  AddSized("a", 20);
  AddSized("b", 20);
  AddSized("c", 400);
  Core->CheckTag(2, true);
  Core->BeginEdit(temExisting, 0);
  Core->FocusIndex = 1;
  Focused = true;
  Canvas.Calls.clear();
  Core->HandlePaint(0);
  std::vector<std::string> Kinds;
  for (const std::string& C : Canvas.Calls) Kinds.push_back(C.substr(0, C.find('(')));
  const std::vector<std::string> Want = {
      "BeginPaint", "FillRect", "SaveState", "SetClipRect",
      "FillRoundedRect", "FillRoundedRect", "DrawText",  // "a" under edit
      "FillRoundedRect", "FillRoundedRect", "DrawText",  // "b", checked
      "DrawLine",                                        // the caret; "c" and "+" lie below the view
      "DrawRect", "RestoreState",                        // the focus ring
      "FillRect", "FillRoundedRect",                     // the scroll bar
      "DrawRect", "EndPaint",                            // the frame
  };
  EXPECT_EQ(Kinds, Want);
  // The editor pill "a" is 9.8 + 20 + 9.8 wide; the checked pill "b" follows 6 pixels on, filled
  // with the tag colour itself inside a 1-pixel border, its text white.
  ExpectCall(Canvas.Calls[8], "FillRoundedRect", {50.6, 5, 37.6, 26, 13}, "#2196F3FF");
  ExpectCall(Canvas.Calls[9], "DrawText", {1, 59.4, 9.875, 20, 16.25}, "#FFFFFFFF");
  // The caret stands after the editor's whole text, in the tag's text tone.
  ExpectCall(Canvas.Calls[10], "DrawLine", {33.8, 9.875, 33.8, 26.125, 1, 0},
             TRecordingCanvas::Col(BriselTagTextColor(Blue, false, false)));
  ExpectCall(Canvas.Calls[11], "DrawRect", {48.6, 3, 41.6, 30, 1.5}, "#3399FFAA");
  EXPECT_EQ(Canvas.Calls.back(), "EndPaint()");

  // Scrolled down by a full row, the editor and its caret are culled; the caret comes back with it.
  Core->ScrollY = 40;
  Canvas.Calls.clear();
  Core->HandlePaint(0);
  EXPECT_EQ(Canvas.Count("DrawLine"), 0);
  Core->ScrollY = 0;
  Canvas.Calls.clear();
  Core->HandlePaint(0);
  EXPECT_EQ(Canvas.Count("DrawLine"), 1);

  // Without tags, message, border or scroll bar only the fill is painted.
  Core->ShowBorder = false;
  Core->CancelEdit();
  Core->ClearTags();
  Core->SetOptions({tboShowAll});
  Focused = false;
  ViewH = 40;
  Core->HandleResize();
  Canvas.Calls.clear();
  Core->HandlePaint(7);
  EXPECT_EQ(Canvas.Calls, (std::vector<std::string>{"BeginPaint(7)", "FillRect(0,0,300,40,#FFFFFFFF)", "SaveState()",
                                                    "SetClipRect(0,0,300,40,false)", "RestoreState()", "EndPaint()"}));
}

TEST_F(TagBarCoreTest, AFocusedBarWithNoEntryPickedRingsTheWholeBarInsideItsFrame) {
  Core->SetAutoHeight(false);
  ViewH = 40;
  Focused = true;
  const struct {
    bool WithTags, Border;
    std::vector<double> Ring;
    const char* Why;
  } Cases[] = {
      {true, false, {0.75, 0.75, 298.5, 38.5, 1.5}, "tags, none focused yet"},
      {true, true, {1.75, 1.75, 296.5, 36.5, 1.5}, "inside the 1-pixel frame"},
      {false, false, {0.75, 0.75, 298.5, 38.5, 1.5}, "an empty bar"},
  };
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.Why);
    Core->ClearTags();
    if (K.WithTags) AddSized("a", 20);
    Core->ShowBorder = K.Border;
    Core->FocusIndex = -1;
    Canvas.Calls.clear();
    Core->HandlePaint(0);
    const auto Ring = std::find_if(Canvas.Calls.begin(), Canvas.Calls.end(),
                                   [](const std::string& C) { return C.find("#3399FFAA") != std::string::npos; });
    ASSERT_NE(Ring, Canvas.Calls.end()) << "a focused bar always shows its focus";
    ExpectCall(*Ring, "DrawRect", K.Ring, "#3399FFAA");
  }
  Focused = false;
  Core->ShowBorder = true;
  Canvas.Calls.clear();
  Core->HandlePaint(0);
  EXPECT_EQ(Canvas.Count("DrawRect"), 1) << "without focus only the frame remains";
}

}  // namespace

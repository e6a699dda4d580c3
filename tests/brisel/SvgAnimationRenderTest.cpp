// Animation in the renderer (targets, underlying values, evaluation once per time, paint
// servers, the root), animated frames of SMIL documents compared with frames that Chromium drew
// at the same times (tests/tools/smil_references.sh made them), and the timed cursor and player
// that drive a view's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "platform/images/Images.Still.h"
#include "RecordingSvgRenderer.h"

namespace {

// The document loaded the way ParseSVG loads it, drawing into a call log.
class TAnimatedRecorder : public TRecordingSvgRenderer {
 public:
  // Each call loads a new document in place of the last one, so a test can open several in turn.
  // The reported size is not needed here.
  bool Open(std::string_view Text) {
    float W = 0, H = 0;
    return ParseSVG(Text, W, H);
  }
  // Reads the attribute in the document tree, which is where a render leaves the animated value.
  std::string Attr(std::string_view Id, std::string_view Name) { return GetAttr(FindById(Id), Name); }
};

TEST(SvgAnimationRenderTest, TargetsAreTheParentOrTheElementAnHrefNames) {
  TAnimatedRecorder R;
  // Both entries in each values list are equal, so the result does not depend on the time and
  // shows just which element was animated.
  ASSERT_TRUE(R.Open(R"(<svg><rect id="a" x="1"><animate attributeName="x" values="5;5" dur="1s"/></rect>
      <rect id="c" x="2"/><g><animate href="#c" attributeName="x" values="7;7" dur="1s"/></g>
      <rect id="d" x="3"><animate href="other.svg#d" attributeName="x" values="9;9" dur="1s"/></rect>
      <animate href="#missing" attributeName="x" values="9;9" dur="1s"/></svg>)"));
  ASSERT_TRUE(R.HasAnimations());
  R.RenderDocument();
  EXPECT_EQ(R.Attr("a", "x"), "5");
  EXPECT_EQ(R.Attr("c", "x"), "7");
  EXPECT_EQ(R.Attr("d", "x"), "3") << "an href to another file is ignored";
  EXPECT_EQ(R.Animations->Groups.size(), 2u) << "an id that names nothing is refused";
  EXPECT_EQ(R.CreateAnimationTimeline()->Timings.size(), 2u);

  // Animating the style attribute as a whole is refused. With no other animation in the document
  // there is no timeline either, so callers of CreateAnimationTimeline have to expect null.
  ASSERT_TRUE(R.Open(R"(<svg><rect><animate attributeName="style" values="a;b" dur="1s"/></rect></svg>)"));
  EXPECT_FALSE(R.HasAnimations());
  EXPECT_EQ(R.CreateAnimationTimeline(), nullptr);
}

TEST(SvgAnimationRenderTest, TimeIsClampedAndEvaluatedOncePerChange) {
  TAnimatedRecorder R;
  ASSERT_TRUE(R.Open(R"(<svg><rect id="a" width="10" height="10"><animate attributeName="x" from="0" to="10" dur="10s"/></rect></svg>)"));
  EXPECT_TRUE(R.AnimationTimePending) << "the first render evaluates";
  R.RenderDocument();
  EXPECT_FALSE(R.AnimationTimePending);
  // Clamped to 0, which is the current time already, so no new evaluation is due.
  R.SetAnimationTime(-1);
  EXPECT_EQ(R.AnimationTime, 0);
  EXPECT_FALSE(R.AnimationTimePending) << "0 again is no change";
  R.SetAnimationTime(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(R.AnimationTime, 0);
  R.SetAnimationTime(5);
  // Setting the same time again is no change, but it must not clear the evaluation still owed from
  // the first call.
  R.SetAnimationTime(5);
  EXPECT_TRUE(R.AnimationTimePending);
  EXPECT_EQ(R.Attr("a", "x"), "0") << "nothing is evaluated before the render";
  // Clears the calls of the first render, so that the match for M(5,0) comes from the new one.
  R.Calls.clear();
  R.RenderDocument();
  EXPECT_EQ(R.Attr("a", "x"), "5");
  EXPECT_NE(R.Joined().find("M(5,0)"), std::string::npos) << R.Joined();
  R.SetAnimationTime(1e12);
  // The upper bound of the clock is 1e7 seconds.
  EXPECT_EQ(R.AnimationTime, 1e7);
}

TEST(SvgAnimationRenderTest, UnderlyingValuesInheritOrStartFromTheInitialValue) {
  TAnimatedRecorder R;
  ASSERT_TRUE(R.Open(R"(<svg><style>.s { stroke-width: 3 }</style><g fill="red" class="s">
      <circle id="c" r="1" stroke-width="inherit"><animate attributeName="x" values="1;2" dur="1s"/></circle></g></svg>)"));
  TDOMElement* C = R.FindById("c");
  EXPECT_EQ(R.AnimationUnderlying(C, "fill"), "red");
  // No attribute is spelled FILL, so the inherited red is missed, while the table of initial
  // values still finds an entry and answers black.
  EXPECT_EQ(R.AnimationUnderlying(C, "FILL"), "black") << "the table ignores case, attribute names do not";
  EXPECT_EQ(R.AnimationUnderlying(C, "stroke-width"), "3") << "inherit goes on to the parent's style";
  EXPECT_EQ(R.AnimationUnderlying(C, "opacity"), "1") << "not inherited";
  EXPECT_EQ(R.AnimationUnderlying(C, "stroke-linecap"), "");
  EXPECT_EQ(R.AnimationUnderlying(C, "r"), "1");
  EXPECT_EQ(R.AnimationUnderlying(C, "color"), "rgb(0,0,0)");
  R.SetCurrentColor(TBriselWebColor::Create(10, 20, 30, 255));
  EXPECT_EQ(R.AnimationUnderlying(C, "color"), "rgb(10,20,30)") << "the host's current colour";
}

TEST(SvgAnimationRenderTest, AnimatedStylesRootsAndPaintServersReachTheDrawing) {
  TAnimatedRecorder R;
  ASSERT_TRUE(R.Open(R"(<svg fill="blue"><set attributeName="fill" to="lime"/>
      <linearGradient id="g"><stop offset="0" stop-color="red"><animate attributeName="offset" values="0;1" dur="2s"/></stop></linearGradient>
      <rect id="r" width="5" height="5" style="opacity: 0.5"><set attributeName="opacity" to="0.25"/>
        <set attributeName="display" to="none" begin="3s"/></rect></svg>)"));
  EXPECT_TRUE(R.PaintServersAnimated);
  R.RenderDocument();
  EXPECT_EQ(R.RootState.FillColor, TBriselWebColor::Create(0, 255, 0, 255)) << "the root's state follows";
  // At time 0 the stop is at 0. The next check, at 1 s of a 2 s run, expects 0.5, so stops
  // resolved here must not be reused after the time has changed.
  EXPECT_EQ(R.ResolveGradientStops("g")->Stops.front().Offset, 0);
  R.SetAnimationTime(1);
  R.RenderDocument();
  EXPECT_FLOAT_EQ(R.ResolveGradientStops("g")->Stops.front().Offset, 0.5f);
  const TBriselSvgState S = R.InheritState(R.FindById("r"), R.RootState);
  EXPECT_FLOAT_EQ(S.Opacity, 0.25f) << "an animated value wins over the style attribute";
  EXPECT_NE(R.Joined().find("BeginOpacity(0.25)"), std::string::npos) << R.Joined();
  // The display animation begins at exactly 3 s, so the begin instant itself already counts as
  // active.
  R.SetAnimationTime(3);
  // Needed because the check below looks for the absence of a paint call, and the earlier renders
  // have logged some.
  R.Calls.clear();
  R.RenderDocument();
  EXPECT_EQ(R.Joined().find("Paint"), std::string::npos) << "display none from 3 s";
}

// ---- frames compared with Chromium's ----

std::string ReadText(const std::string& Path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream F(Path, std::ios::binary);
  std::ostringstream S;
  S << F.rdbuf();
  return S.str();
}

// The share of pixels (in 1/1000) whose colour over white differs from the reference's by more
// than 48 in a channel: edges are anti-aliased differently, shapes in the wrong place are not.
int DifferingPermille(const uint8_t* Got, int32_t Stride, const TStillImage& Want) {
  int Bad = 0;
  for (int32_t Y = 0; Y < Want.Height; ++Y)
    for (int32_t X = 0; X < Want.Width; ++X) {
      const uint8_t* G = Got + static_cast<size_t>(Y) * static_cast<size_t>(Stride) + static_cast<size_t>(X) * 4;
      const uint8_t* W = Want.Pixels.data() + (static_cast<size_t>(Y) * static_cast<size_t>(Want.Width) + X) * 4;
      int Worst = 0;
      // A premultiplied channel over white is C + 255 - alpha. Half-transparent red with red 128
      // and alpha 128 gives 255 in red and 127 in the other two. Comparing after this step lets a
      // transparent pixel equal a white one.
      for (int C = 0; C < 3; ++C) Worst = std::max(Worst, std::abs((G[C] + 255 - G[3]) - (W[C] + 255 - W[3])));
      Bad += Worst > 48;
    }
  // Integer division rounds down, so 30.9 permille counts as 30.
  return Bad * 1000 / (Want.Width * Want.Height);
}

TEST(SvgAnimationFramesTest, FramesMatchChromiumAtTheSameTimes) {
  const std::string Folder = HW_SOURCE_DIR "/tests/data/smil/";
  std::istringstream Frames(ReadText(Folder + "frames.txt"));
  TBriselCGCanvas Canvas;
  int Count = 0, Matching = 0;
  std::string Line;
  while (std::getline(Frames, Line)) {
    // Blank lines and lines starting with # are skipped; the others hold a document name and a
    // time in seconds.
    if (Line.empty() || Line[0] == '#') continue;
    std::istringstream Fields(Line);
    std::string Doc, Time;
    Fields >> Doc >> Time;
    SCOPED_TRACE(Doc + " at " + Time + " s");
    TStillImage Want;
    std::string Error;
    // Cuts the four characters of the extension and keeps the time as text, so a.svg at 1.5 is
    // compared with a-1.5.png. Writing the time differently in the list would miss the file.
    const std::string Png = Folder + Doc.substr(0, Doc.size() - 4) + "-" + Time + ".png";
    ASSERT_TRUE(DecodeStillImageFile(Png, Want, Error)) << Png << ": " << Error;
    Canvas.BeginOffscreen(Want.Width, Want.Height, TBriselWebColor::White());
    {
      TBriselSvgCanvasRenderer R(&Canvas);
      float W = 0, H = 0;
      ASSERT_TRUE(R.ParseSVG(ReadText(Folder + Doc), W, H));
      // The time has to be set between parsing and rendering, because the render is what evaluates
      // the animations.
      R.SetAnimationTime(std::stod(Time));
      R.RenderToRect(0, 0, static_cast<float>(Want.Width), static_cast<float>(Want.Height));
    }
    uint8_t* Pixels = nullptr;
    int32_t PW = 0, PH = 0, Stride = 0;
    ASSERT_TRUE(Canvas.LockOffscreenPixels(Pixels, PW, PH, Stride));
    const int Permille = DifferingPermille(Pixels, Stride, Want);
    // When the variable names a folder, the drawn frame is saved there under the reference's file
    // name, so the two can be compared by eye.
    if (const char* Dump = std::getenv("HOSTWATCH_SMIL_DUMP"))
      Canvas.SaveAsPNG(std::string(Dump) + "/" + Doc.substr(0, Doc.size() - 4) + "-" + Time + ".png");
    Canvas.UnlockOffscreenPixels(Pixels);
    Canvas.EndOffscreen();
    std::printf("smil frame %-14s %5s s: %3d permille of pixels differ\n", Doc.c_str(), Time.c_str(), Permille);
    // Does not stop the test, so the remaining frames are still measured and printed.
    EXPECT_LE(Permille, 30);
    ++Count;
    Matching += Permille <= 30;
  }
  std::printf("smil frames: %d of %d match Chromium\n", Matching, Count);
  // Guards against passing on nothing: a missing or empty list runs no comparison at all.
  EXPECT_GE(Count, 10);
}

// ---- the timed cursor and the player ----

// A timeline with one animation that begins at Begin seconds and changes for Dur seconds.
std::unique_ptr<TBriselSvgAnimTimeline> TimelineAt(double Begin, double Dur) {
  auto T = std::make_unique<TBriselSvgAnimTimeline>();
  TBriselSvgAnimTiming Timing;
  Timing.Begins = {Begin};
  Timing.Durations = {Dur};
  Timing.SimpleDur = Dur;
  T->Timings.push_back(Timing);
  return T;
}

TEST(SvgTimedCursorTest, WakeUpsAreSixtyFourBitAndSaturate) {
  // A begin near the clock's end: 5,000,000 s is 5e9 ms, beyond any 32-bit count.
  TBriselTimedAnimationCursor Far(nullptr, 1000, TimelineAt(5e6, 1));
  EXPECT_FALSE(Far.Finished);
  EXPECT_EQ(Far.DueMs(), 1000 + 5000000000ull);
  EXPECT_FALSE(Far.Tick(1000 + 4999999999ull));
  EXPECT_TRUE(Far.Tick(1000 + 5000000000ull));
  EXPECT_EQ(Far.DueMs(), 0u) << "changing now";
  // A start tick so late that the sum would wrap: the wake-up saturates to never.
  TBriselTimedAnimationCursor Late(nullptr, BriselTickNever - 10, TimelineAt(1e6, 1));
  EXPECT_EQ(Late.DueMs(), BriselTickNever);
  Late.Pause(BriselTickNever - 5);
  Late.Resume(BriselTickNever - 1);
  // The pause lasted 4 ticks, from 5 to 1 below the maximum, which moves the start from 10 below
  // to 6 below.
  EXPECT_EQ(Late.StartTick, BriselTickNever - 6);
  EXPECT_EQ(Late.DueMs(), BriselTickNever);

  TBriselTimedAnimationCursor Still(nullptr, 1000, TimelineAt(0, std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(Still.Finished) << "a timeline that never changes finishes at once";
  EXPECT_EQ(Still.DueMs(), BriselTickNever);
  TBriselTimedAnimationCursor Empty(nullptr, 1000, nullptr);
  EXPECT_TRUE(Empty.Finished);

  // Pauses shift the clock; a resume before the pause tick moves nothing.
  TBriselTimedAnimationCursor C(nullptr, 1000, TimelineAt(2, 1));
  EXPECT_EQ(C.DueMs(), 3000u);
  C.Pause(2000);
  // The second pause is ignored. Counting from 2000, the resume at 2500 moves the wake-up by 500
  // to 3500; counting from 2100 it would be 3400.
  C.Pause(2100);
  EXPECT_EQ(C.DueMs(), BriselTickNever);
  C.Resume(2500);
  EXPECT_EQ(C.DueMs(), 3500u);
  C.Pause(2600);
  C.Resume(2550);
  EXPECT_EQ(C.DueMs(), 3500u);
  // A pause at tick 0 does not take effect, so the cursor keeps running.
  C.Pause(0);
  EXPECT_FALSE(C.IsPaused());
  EXPECT_FALSE(C.Tick(3499));
  EXPECT_TRUE(C.Tick(3600));
  // The 500 ms pause moved the start from 1000 to 1500, so tick 3600 is 2100 ms in.
  EXPECT_DOUBLE_EQ(C.CurrentSeconds(), 2.1);
}

TEST(SvgTimedCursorTest, IntervalsStayBetweenSixteenMillisecondsAndTheTimerMaximum) {
  const struct {
    uint64_t Now, Due;
    // The interval is the time left, held between 16 and 2147483647, the largest signed 32-bit
    // value. A due tick in the past, such as 900 at 1000, must give 16 and not the huge result of
    // an unsigned subtraction.
    uint32_t Interval;
  } Rows[] = {{1000, 1010, 16}, {1000, 1016, 16}, {1000, 1017, 17}, {1000, 0, 16}, {1000, 900, 16},
              {1000, BriselTickNever, 2147483647}, {0, 2147483647, 2147483647}, {0, 3000000000ull, 2147483647}};
  for (const auto& R : Rows) EXPECT_EQ(BriselAnimationInterval(R.Now, R.Due), R.Interval) << R.Now << " " << R.Due;
}

TEST(SvgTimedCursorTest, ThePlayerKeepsThePauseRequestAcrossLoads) {
  TBriselAnimationPlayer P;
  EXPECT_FALSE(P.Running());
  EXPECT_EQ(P.Interval(), 16u);
  EXPECT_EQ(P.GetTime(), 0);
  EXPECT_FALSE(P.Tick(true));
  // Asked for before anything is loaded; the player has to remember it and pause the cursor that
  // Load creates.
  P.SetPaused(true);
  P.Load(TimelineAt(0, 1));
  EXPECT_TRUE(P.Cursor()->IsPaused());
  EXPECT_FALSE(P.Running());
  EXPECT_FALSE(P.Painting()) << "a user pause is not lifted by painting";
  P.SetPaused(false);
  EXPECT_TRUE(P.Running());
  // Being out of sight causes a second kind of pause. Unlike the user's, it is lifted by Painting,
  // which then reports that the animation runs again.
  EXPECT_FALSE(P.Tick(false)) << "not visible: paused";
  EXPECT_FALSE(P.Running());
  EXPECT_TRUE(P.Painting());
  EXPECT_TRUE(P.Running());
  P.Load(nullptr);
  EXPECT_EQ(P.Cursor(), nullptr);
}

}  // namespace

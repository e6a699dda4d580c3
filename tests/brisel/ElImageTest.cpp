// img, video and audio elements: presentational hints, the picture's size and the alternative
// text that stands in for a missing one, drawing, the animation cursor's life, and loading that
// goes through the container only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElImage.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

// Pictures by address with their sizes, animated pictures, and cursors it owns and counts.
class TImageContainer : public TFixedMetricsContainer {
 public:
  // The transparent comparison lets a string_view be looked up without first making a string of
  // it.
  std::map<std::string, TBriselSize, std::less<>> Sizes;
  std::vector<std::string> Loads;  // "address" or "address sized"
  std::vector<std::string> AnimatedSources;
  int32_t Acquired = 0;
  int32_t Released = 0;

  // Nothing is fetched; the call is only written down, with the flag added as a word so that one
  // string comparison covers both address and flag.
  void LoadImage(std::string_view Source, std::string_view, bool SizeKnown) override {
    Loads.push_back(std::string(Source) + (SizeKnown ? " sized" : ""));
  }
  // An address not in Sizes yields a zero size, which is how these tests stand for a missing
  // picture.
  void GetImageSize(std::string_view Source, std::string_view, TBriselSize& Size) override {
    const auto It = Sizes.find(Source);
    Size = It == Sizes.end() ? TBriselSize{} : It->second;
  }
  // The picture is made on the first request and kept, so repeated calls for one address return
  // the same object. Its frames carry 101 and 102, the values the drawing test looks for.
  TBriselAnimatedImage* GetAnimatedImage(std::string_view Source, std::string_view) override {
    if (std::find(AnimatedSources.begin(), AnimatedSources.end(), Source) == AnimatedSources.end()) return nullptr;
    auto& Image = FImages[std::string(Source)];
    if (!Image) {
      Image = std::make_unique<TBriselAnimatedImage>();
      Image->AddFrame(101, 100);
      Image->AddFrame(102, 100);
    }
    return Image.get();
  }
  // The container keeps ownership and hands out a plain pointer. The vector holds smart pointers,
  // so later cursors don't move earlier ones. The cast is valid because the entry just added is of
  // that type.
  TBriselAnimationCursor* AcquireAnimationCursor(void* Owner, TBriselAnimatedImage* Image) override {
    ++Acquired;
    FCursors.push_back(std::make_unique<TBriselAnimationCursor>(Image, Owner, 0));
    return static_cast<TBriselAnimationCursor*>(FCursors.back().get());
  }
  // The cursor is destroyed here, so the caller's pointer is dead after this call. Released goes
  // up even if no cursor matches; LiveCursors is the check that shows whether one really went.
  void ReleaseAnimationCursor(TBriselAnimationCursorBase* Cursor) override {
    ++Released;
    std::erase_if(FCursors, [Cursor](const auto& C) { return C.get() == Cursor; });
  }
  size_t LiveCursors() const { return FCursors.size(); }

 private:
  // Declared before the cursors so that it is destroyed after them, since each cursor was built on
  // a picture held here.
  std::map<std::string, std::unique_ptr<TBriselAnimatedImage>> FImages;
  std::vector<std::unique_ptr<TBriselAnimationCursorBase>> FCursors;
};

// Elements give cursors back to the container when the document goes, so the container must
// outlive the document that Build returns.
std::unique_ptr<TBriselDocument> Build(const std::string& Body, TBriselContainer* Container) {
  return TBriselDocument::CreateFromString("<!DOCTYPE html><html><body>" + Body + "</body></html>", Container, "",
                                           "");
}

// The image class is the default and other classes are named in the call. A wrong class is
// reported like a missing id, and null is returned.
template <typename T = TBriselElImage>
T* ById(TBriselDocument& Doc, std::string_view Id) {
  T* E = dynamic_cast<T*>(Doc.GetElementById(Id));
  EXPECT_NE(E, nullptr) << Id;
  return E;
}

// Every unit other than percent is printed as px, so the text is right only for lengths in pixels
// or percent, which is what the rows here use.
std::string LengthText(const TBriselCssLength& L) {
  if (L.IsPredefined()) return "auto";
  return TRecordingContainer::Num(L.Val()) + (L.Units() == TBriselCssUnits::cssUnitsPercentage ? "%" : "px");
}

// The computed fields the hints can set.
std::string HintFields(const TBriselElement& E) {
  // The order of the fields matters: one test compares only the start of this text, where width
  // and height stand.
  const TBriselCssProperties& C = E.Css();
  return "w=" + LengthText(C.Width) + " h=" + LengthText(C.Height) + " m=" + LengthText(C.Margins.Left) + "/" +
         LengthText(C.Margins.Right) + "/" + LengthText(C.Margins.Top) + "/" + LengthText(C.Margins.Bottom) +
         " float=" + std::to_string(C.Float) + " valign=" + std::to_string(C.VerticalAlign);
}

// The content box of the element's box.
TBriselSize BoxSize(const TBriselElement* E) {
  // A missing box is reported and then counts as zero size, so rows that expect 0 by 0 still fail
  // when there is no box at all.
  const TBriselRenderItem* Item = E ? E->GetRenderItem() : nullptr;
  EXPECT_NE(Item, nullptr);
  return Item ? TBriselSize::Create(Item->Pos.Width, Item->Pos.Height) : TBriselSize{};
}

// This comes to 18.624 px, the step between two lines of alternative text in the tests below.
constexpr float LineHeight = 16 * (0.928f + 0.236f);  // the fixed-metrics container's 16 px font

}  // namespace

TEST(ElImageTest, FactoryPicksTheClassByTag) {
  TImageContainer Container;
  auto Doc = Build(R"(<img id=i src=a.png><video id=v poster=p.png></video><audio id=a src=s.ogg></audio>)",
                   &Container);
  EXPECT_EQ(ById(*Doc, "i")->DumpGetName(), "img src=\"a.png\"");
  EXPECT_EQ(ById<TBriselElVideo>(*Doc, "v")->DumpGetName(), "video poster=\"p.png\"");
  // Audio shares the video class, and its src turns up under the poster label because the class
  // keeps one address for the picture.
  EXPECT_EQ(ById<TBriselElVideo>(*Doc, "a")->DumpGetName(), "audio poster=\"s.ogg\"");
  EXPECT_TRUE(ById(*Doc, "i")->IsReplaced());
}

// Each attribute declares what the equivalent CSS declares, and nothing for values it rejects.
TEST(ElImageTest, AttributesDeclareSizesMarginsAndAlignment) {
  struct TRow {
    std::string Attributes;
    std::string Css;  // the same declarations written as CSS; empty for none
    const char* Why;
  };
  // The width and hspace rules differ: letters or a minus sign make width declare nothing, while
  // hspace reads the digits at the start, so 4.5 becomes 4. An empty Css leaves an empty style
  // attribute, which makes the row compare with an image that has no hints.
  const TRow Rows[] = {
      {"width=50%", "width:50%", "a percentage"},
      {"width=0", "width:0px", "zero is a size"},
      {"width=-5", "", "negative widths declare nothing"},
      {"width=abc", "", "letters declare nothing"},
      {"width=''", "", "an empty attribute declares nothing"},
      {"height=' 20 '", "height:20px", "trimmed pixels"},
      {"hspace=4", "margin-left:4px;margin-right:4px", "hspace sets both side margins"},
      {"hspace=4.5", "margin-left:4px;margin-right:4px", "hspace takes the leading digits"},
      {"hspace=x4", "", "hspace without leading digits"},
      {"vspace=3", "margin-top:3px;margin-bottom:3px", "vspace sets top and bottom"},
      {"align=AbsMiddle", "vertical-align:middle", "align in any letter case"},
      {"align=center", "vertical-align:middle", "center is middle"},
      {"align=texttop", "vertical-align:text-top", "texttop"},
      {"align=absbottom", "vertical-align:bottom", "absbottom"},
      {"align=Left", "float:left", "left floats"},
      {"align=right", "float:right", "right floats"},
      {"align=justify", "", "other values declare nothing"},
  };
  TImageContainer Container;
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Two documents are compared instead of fixed texts, so the rows hold whatever the defaults of
    // the untouched fields are.
    auto WithAttr = Build("<img id=x src=a.png " + Row.Attributes + ">", &Container);
    auto WithCss = Build("<img id=x src=a.png style=\"" + Row.Css + "\">", &Container);
    EXPECT_EQ(HintFields(*ById(*WithAttr, "x")), HintFields(*ById(*WithCss, "x")));
  }
}

TEST(ElImageTest, HintsLoseToAuthorRules) {
  TImageContainer Container;
  auto Doc = Build("<style>img{width:70px}</style><img id=x width=20 height=10>", &Container);
  // The rule's 70px beats the attribute's 20, while the height has no rival and stays 10. The 13
  // characters are exactly "w=70px h=10px".
  EXPECT_EQ(HintFields(*ById(*Doc, "x")).substr(0, 13), "w=70px h=10px");
}

// The layout sizes the box from the picture's intrinsic size, the sizes given and its ratio.
TEST(ElImageTest, LoadedPictureSizes) {
  struct TRow {
    std::string Markup;
    float Width, Height;
    const char* Why;
  };
  // The picture is 40 by 30, so a width of 80 gives 80 * 30 / 40 = 60, a height of 15 gives 15 *
  // 40 / 30 = 20, and a max-width of 20 brings the height down to 15. With both sizes given the
  // ratio is ignored. A video whose src yields no picture does not fall back to its poster.
  const TRow Rows[] = {
      {"<img id=x src=a.png>", 40, 30, "intrinsic size"},
      {"<img id=x src=a.png alt='long alternative text'>", 40, 30, "a loaded picture ignores its alt text"},
      {"<img id=x src=a.png width=80>", 80, 60, "width keeps the ratio"},
      {"<img id=x src=a.png height=15>", 20, 15, "height keeps the ratio"},
      {"<img id=x src=a.png width=10 height=50>", 10, 50, "both given"},
      {"<img id=x src=a.png style='max-width:20px'>", 20, 15, "max-width scales down"},
      {"<video id=x poster=a.png></video>", 40, 30, "a video shows its poster"},
      {"<video id=x src=missing.mp4 poster=a.png></video>", 0, 0, "src wins over the poster"},
      {"<audio id=x src=a.png></audio>", 40, 30, "audio shows what its src yields"},
      {"<video id=x></video>", 0, 0, "a video without picture is empty"},
      {"<img id=x src=missing.png>", 0, 0, "a missing picture without alt text is empty"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Each row has its own container, and a.png is the only address with a size, so the other
    // addresses count as missing.
    TImageContainer Container;
    Container.Sizes["a.png"] = {40, 30};
    auto Doc = Build(Row.Markup, &Container);
    Doc->Render(800);
    const TBriselSize Size = BoxSize(Doc->GetElementById("x"));
    EXPECT_FLOAT_EQ(Size.Width, Row.Width);
    EXPECT_FLOAT_EQ(Size.Height, Row.Height);
  }
}

// A picture without size measures as its alternative text (10 px per byte in this container).
TEST(ElImageTest, MissingPictureMeasuresAsAltText) {
  struct TRow {
    std::string Style;
    float Width, Height;
    const char* Why;
  };
  // The text "two words" has 9 bytes and so is 90 px wide. At 60 px it breaks into 30 and 50, yet
  // the box takes the full limit of 60 and not the longest line. At 20 px neither word fits, so
  // the box stays 20 wide and the words stick out.
  const TRow Rows[] = {
      {"", 90, LineHeight, "one line as wide as the text"},
      {"max-width:60px", 60, 2 * LineHeight, "wraps at the blank below max-width"},
      {"max-width:20px", 20, 2 * LineHeight, "words wider than max-width keep their own lines"},
      {"max-width:200px", 90, LineHeight, "a wider max-width changes nothing"},
      {"width:100px", 100, LineHeight, "a CSS width, one line high"},
      {"height:50%", 90, LineHeight, "a percentage height is ignored"},
      {"height:40px", 90, 40, "a CSS height"},
  };
  TImageContainer Container;
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    auto Doc = Build("<img id=x src=missing.png alt='two words' style='" + Row.Style + "'>", &Container);
    TBriselSize Size;
    // The element is asked directly, without a render, so this checks its own measuring apart from
    // what the layout does with the result.
    ById(*Doc, "x")->GetContentSize(Size, 800);
    EXPECT_FLOAT_EQ(Size.Width, Row.Width);
    EXPECT_FLOAT_EQ(Size.Height, Row.Height);
  }
}

TEST(ElImageTest, WrapAltTextBreaksGreedilyAtSingleBlanks) {
  struct TRow {
    std::string Alt;
    float MaxWidth;
    std::string Wrapped;
    int32_t Lines;
  };
  // The limit itself still fits: 90 px holds the whole text, 89 does not. With 30 px, "a b" fills
  // the line exactly and adding " c" would need 50, so c starts the next one. A word wider than
  // the limit is not split; "enormous" takes 80 px on a line of its own.
  const TRow Rows[] = {
      {"two words", 90, "two words", 1},
      {"two words", 89, "two\nwords", 2},
      {"a b c d", 30, "a b\nc d", 2},
      {"a  b", 10, "a\nb", 2},  // the empty word between two blanks is skipped
      {"enormous x", 30, "enormous\nx", 2},
  };
  TImageContainer Container;
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Alt);
    auto Doc = Build("<img id=x alt='" + Row.Alt + "'>", &Container);
    int32_t Lines = 0;
    // The container is passed in to measure the words, so the breaks depend on its font; the line
    // count comes back through Lines.
    EXPECT_EQ(ById(*Doc, "x")->WrapAltText(Container, Row.MaxWidth, Lines), Row.Wrapped);
    EXPECT_EQ(Lines, Row.Lines);
  }
}

TEST(ElImageTest, LoadsThroughTheContainerTellingWhetherTheSizeIsKnown) {
  TImageContainer Container;
  // The size counts as known only when both width and height are given, so c.png with a width
  // alone is not "sized". The image without src asks for nothing.
  auto Doc = Build("<img src=a.png><img src=b.png width=5 height=6><img src=c.png width=5><img alt=none>",
                   &Container);
  // No render has run, so the requests are made while the document is built, in document order.
  EXPECT_EQ(Container.Loads, (std::vector<std::string>{"a.png", "b.png sized", "c.png"}));
}

TEST(ElImageTest, DrawsThePictureIntoTheContentBox) {
  TImageContainer Container;
  Container.Sizes["a.png"] = {40, 30};
  auto Doc = Build("<img id=x src=a.png style='padding:2px;border:3px solid;border-radius:50%'>", &Container);
  Doc->Render(800);
  // Clearing after the render leaves only what the draw call itself records.
  Container.Drawn.clear();
  Doc->Draw(0, 0, 0, nullptr);
  const auto Image = std::find_if(Container.Drawn.begin(), Container.Drawn.end(),
                                  [](const TDrawnLayer& D) { return D.Call == "DrawImage"; });
  ASSERT_NE(Image, Container.Drawn.end());
  EXPECT_EQ(Image->Source, "a.png");
  EXPECT_EQ(Image->BaseUrl, "");
  // body margin 8, then border 3 and padding 2
  EXPECT_EQ(TRecordingContainer::Rect(Image->Layer.ClipBox), "13,13,40,30");
  // The picture is placed and clipped by the same content box, so neither the padding nor the
  // border is painted over.
  EXPECT_EQ(TRecordingContainer::Rect(Image->Layer.OriginBox), "13,13,40,30");
  // The border box adds border and padding on both sides: 40 + 2 * (3 + 2) = 50 and 30 + 2 * (3 +
  // 2) = 40.
  EXPECT_EQ(TRecordingContainer::Rect(Image->Layer.BorderBox), "8,8,50,40");
  EXPECT_EQ(Image->Layer.Repeat, bgrNoRepeat);
  // The radius percentages refer to the border box, so 50% gives half of 50 across and half of 40
  // down, not half of the picture's size.
  EXPECT_FLOAT_EQ(Image->Layer.BorderRadius.TopLeftX, 25);
  EXPECT_FLOAT_EQ(Image->Layer.BorderRadius.TopLeftY, 20);
}

TEST(ElImageTest, DrawsWrappedAltTextClippedToTheBox) {
  TImageContainer Container;
  auto Doc = Build("<img id=x src=missing.png alt='two words' style='max-width:60px'>", &Container);
  Doc->Render(800);
  Container.Painted.clear();
  Doc->Draw(0, 0, 0, nullptr);
  // The second line starts one line height lower, 8 + 18.624 = 26.624, but is given the same size
  // as the whole box. It therefore reaches past the bottom edge, and only the clip, set before the
  // first word and removed after the last, keeps the text inside.
  const std::vector<std::string> Expected = {"SetClip 8,8,60,37", "Text two 8,8,60,37",
                                             "Text words 8,26.624,60,37", "DelClip"};
  // Other paint calls are left out, while the order of the clip and text entries is kept, since
  // that order is what the test is about.
  std::vector<std::string> Got;
  for (const std::string& Entry : Container.Painted)
    if (Entry.starts_with("SetClip") || Entry.starts_with("Text") || Entry == "DelClip") Got.push_back(Entry);
  EXPECT_EQ(Got, Expected);
}

TEST(ElImageTest, NothingBeyondTheBoxWithoutPictureOrAltText) {
  TImageContainer Container;
  // The fixed size makes sure there is a box to draw, so the empty records below aren't just the
  // result of a zero-size element.
  auto Doc = Build("<img id=x src=missing.png style='width:20px;height:20px'>", &Container);
  Doc->Render(800);
  Container.Painted.clear();
  Container.Drawn.clear();
  Doc->Draw(0, 0, 0, nullptr);
  EXPECT_TRUE(Container.PaintedWith("Text").empty());
  EXPECT_TRUE(Container.PaintedWith("SetClip").empty());
  EXPECT_TRUE(Container.Drawn.empty());
}

TEST(ElImageTest, DisplayNoneMakesNoBox) {
  TImageContainer Container;
  // The picture has a size, so it is display:none and not an empty picture that leaves the element
  // without a box.
  Container.Sizes["a.png"] = {40, 30};
  auto Doc = Build("<img id=x src=a.png style='display:none'>", &Container);
  Doc->Render(800);
  EXPECT_EQ(Doc->GetElementById("x")->GetRenderItem(), nullptr);
}

// The cursor follows the address: a restyle keeps it, a new address replaces it, no address
// releases it, and the element gives it back when it goes.
TEST(ElImageTest, AnimationCursorFollowsTheSource) {
  TImageContainer Container;
  Container.Sizes["anim.gif"] = {10, 10};
  Container.Sizes["other.gif"] = {10, 10};
  Container.AnimatedSources = {"anim.gif", "other.gif"};
  auto Doc = Build("<img id=x src=anim.gif><img id=still src=still.png>", &Container);
  TBriselElImage* Image = ById(*Doc, "x");
  // The cursor exists before any render, so it is taken while the styles are applied as the
  // document is built.
  const TBriselAnimationCursorBase* First = Image->AnimationCursor();
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(First->Owner, Image);
  // still.png is not among the animated sources, so no cursor is asked for and Acquired stays at 1
  // for both images.
  EXPECT_EQ(ById(*Doc, "still")->AnimationCursor(), nullptr);
  EXPECT_EQ(Container.Acquired, 1);

  Doc->Rebuild();
  // The same pointer shows that the running animation was kept; a new cursor for the same address
  // would start it again.
  EXPECT_EQ(Image->AnimationCursor(), First);
  EXPECT_EQ(Container.Acquired, 1);

  Image->SetAttr("src", "other.gif");
  Doc->Rebuild();
  // First was destroyed with this release, so from here on the counts and a null test are used
  // instead of comparing against it.
  EXPECT_EQ(Container.Released, 1);
  EXPECT_EQ(Container.Acquired, 2);
  ASSERT_NE(Image->AnimationCursor(), nullptr);

  // An empty address gives the old cursor back without taking another, which is why Released goes
  // to 2 while Acquired stays at 2.
  Image->SetAttr("src", "");
  Doc->Rebuild();
  EXPECT_EQ(Image->AnimationCursor(), nullptr);
  EXPECT_EQ(Container.Released, 2);

  Image->SetAttr("src", "anim.gif");
  Doc->Rebuild();
  EXPECT_EQ(Container.LiveCursors(), 1u);
  // The document is destroyed while the container is still alive, because the image hands back its
  // third and last cursor at this point.
  Doc.reset();
  EXPECT_EQ(Container.LiveCursors(), 0u);
  EXPECT_EQ(Container.Acquired, Container.Released);
}

// An animated picture is drawn at its cursor's frame; an animated SVG picture at its cursor's time.
TEST(ElImageTest, DrawsAtTheCursorsFrameOrTime) {
  struct TFrameContainer : TImageContainer {
    uint64_t DrawnFrame = 0;
    double DrawnTime = -1;
    std::vector<std::unique_ptr<TBriselTimedAnimationCursor>> Timed;
    // This replaces the recording version, so nothing is added to Drawn; only the frame and time
    // of the latest call are kept.
    void DrawImage(uint64_t, const TBriselBackgroundLayer&, std::string_view, std::string_view, uint64_t Frame,
                   double Time) override {
      DrawnFrame = Frame;
      DrawnTime = Time;
    }
    // Only the SVG address gets a timeline, so every other picture is left without a timed cursor.
    std::unique_ptr<TBriselSvgAnimTimeline> CreateSvgAnimationTimeline(std::string_view Source,
                                                                       std::string_view) override {
      return Source == "anim.svg" ? std::make_unique<TBriselSvgAnimTimeline>() : nullptr;
    }
    TBriselTimedAnimationCursor* AcquireTimedAnimationCursor(
        void* Owner, std::unique_ptr<TBriselSvgAnimTimeline> Timeline) override {
      Timed.push_back(std::make_unique<TBriselTimedAnimationCursor>(Owner, 0, std::move(Timeline)));
      return Timed.back().get();
    }
    // Timed cursors stay in Timed until the container goes, so they are not passed on; the base
    // version would count a release for a cursor it did not hand out.
    void ReleaseAnimationCursor(TBriselAnimationCursorBase* Cursor) override {
      if (!dynamic_cast<TBriselTimedAnimationCursor*>(Cursor)) TImageContainer::ReleaseAnimationCursor(Cursor);
    }
  } Container;
  Container.Sizes["anim.gif"] = {10, 10};
  Container.Sizes["anim.svg"] = {10, 10};
  // anim.svg is left out on purpose of this list, so it has no frame-based picture and its
  // animation comes from the timeline.
  Container.AnimatedSources = {"anim.gif"};
  auto Doc = Build("<img id=x src=anim.gif>", &Container);
  Doc->Render(800);
  auto* Cursor = dynamic_cast<TBriselAnimationCursor*>(ById(*Doc, "x")->AnimationCursor());
  ASSERT_NE(Cursor, nullptr);
  Doc->Draw(0, 0, 0, nullptr);
  EXPECT_EQ(Container.DrawnFrame, 101u);
  EXPECT_EQ(Container.DrawnTime, 0.0);
  // The index is set by hand instead of letting time pass. The second draw needs no new render,
  // which shows that the frame is read from the cursor at drawing time.
  Cursor->FrameIndex = 1;
  Doc->Draw(0, 0, 0, nullptr);
  EXPECT_EQ(Container.DrawnFrame, 102u);

  auto SvgDoc = Build("<img id=x src=anim.svg>", &Container);
  SvgDoc->Render(800);
  auto* Timed = dynamic_cast<TBriselTimedAnimationCursor*>(ById(*SvgDoc, "x")->AnimationCursor());
  ASSERT_NE(Timed, nullptr);
  // The cursor counts milliseconds and the draw call takes seconds, so 2500 becomes 2.5; the frame
  // stays 0 because a timed picture has none.
  Timed->CurrentMs = 2500;
  SvgDoc->Draw(0, 0, 0, nullptr);
  EXPECT_EQ(Container.DrawnFrame, 0u);
  EXPECT_DOUBLE_EQ(Container.DrawnTime, 2.5);
}

// Pictures come only through the container: a local file is read only inside the base folder
// the program gave it.
TEST(ElImageTest, LocalPicturesOnlyInsideTheBaseFolder) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const std::filesystem::path Dir =
      std::filesystem::temp_directory_path() / ("elimage-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  {
    // The painter exists only to write a 6 by 4 picture, a size small enough not to be confused
    // with the width of the alternative text.
    auto Painter = TBriselNativeContainer::CreateOffscreen(6, 4, TBriselWebColor::Create(255, 0, 0, 255));
    Painter->Canvas->SaveAsPNG((Dir / "red.png").string());
  }
  const std::string Markup = "<img id=x src=red.png alt=gone>";
  for (const bool WithFolder : {false, true}) {
    SCOPED_TRACE(WithFolder ? "with base folder" : "without base folder");
    auto Container = TBriselNativeContainer::CreateOffscreen(100, 100, TBriselWebColor::White());
    // The folder has to be set before the document is built, because building is when the images
    // ask for their pictures.
    if (WithFolder) Container->SetBaseFolder(Dir.string());
    auto Doc = Build(Markup, Container.get());
    Doc->Render(100);
    const TBriselSize Size = BoxSize(Doc->GetElementById("x"));
    if (WithFolder) {
      EXPECT_FLOAT_EQ(Size.Width, 6);
      EXPECT_FLOAT_EQ(Size.Height, 4);
    } else {
      EXPECT_GT(Size.Width, 6);  // the alternative text
    }
  }
  // The loop uses only checks that let the test go on, so a failed one does not skip this
  // clean-up.
  std::filesystem::remove_all(Dir);
}

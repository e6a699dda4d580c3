/*
 * Shows a single picture by way of the document's container. Setting attributes fixes the source
 * address; style computation then asks the container to load it and acquires an animation cursor
 * for it, layout asks for its size, and painting passes a layer with the cursor's current frame or
 * time. When the container reports no size, measuring and painting both fall back to the
 * alternative text and break it with the same routine, so the painted lines match the reserved
 * box.
 */
#include "brisel/source/htmlview/Brisel.ElImage.h"

#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.RenderImage.h"

namespace {

// One align keyword with the property it sets and the value text declared for it.
struct TAlignHint {
  std::string_view Value;  // lower case
  int32_t PropId;
  std::string_view Declared;
};

// Left and right float the picture; the other keywords align it vertically. Several share a value:
// absmiddle and center both declare middle.
constexpr TAlignHint AlignHints[] = {
    {"left", bsid_float, "left"},
    {"right", bsid_float, "right"},
    {"top", bsid_vertical_align, "top"},
    {"texttop", bsid_vertical_align, "text-top"},
    {"middle", bsid_vertical_align, "middle"},
    {"absmiddle", bsid_vertical_align, "middle"},
    {"center", bsid_vertical_align, "middle"},
    {"bottom", bsid_vertical_align, "bottom"},
    {"absbottom", bsid_vertical_align, "bottom"},
    {"baseline", bsid_vertical_align, "baseline"},
};

}  // namespace

TBriselElImage::TBriselElImage(TBriselDocument* Document) : TBriselHtmlTag(Document) {
  FCss = TBriselCssRecordRef::Initial(cdInlineBlock);
}

// The container owns the cursor and was given this element when the cursor was acquired, so the
// cursor goes back before the element is gone.
TBriselElImage::~TBriselElImage() { ReleaseAnimationCursor(); }

void TBriselElImage::SetAttr(std::string_view Name, std::string_view Value) {
  TBriselHtmlTag::SetAttr(Name, Value);
  // The address is worked out again from the attributes instead of being taken from Value, because
  // src and poster compete on a video: a poster set after a non-empty src leaves FSrc at src. The
  // base call comes first since SourceFromAttributes reads through GetAttr.
  if (Name == "src" || Name == "poster") FSrc = SourceFromAttributes();
  if (Name == "alt") FAlt = Value;
}

std::string TBriselElImage::SourceFromAttributes() const { return GetAttr("src", ""); }

std::string TBriselElVideo::SourceFromAttributes() const {
  std::string Source = GetAttr("src", "");
  return Source.empty() ? GetAttr("poster", "") : Source;
}

void TBriselElImage::AddPresentationalHints() {
  // Runs Apply only for a non-empty value, so a missing attribute and an empty one both declare
  // nothing.
  const auto Hint = [this](std::string_view Name, const auto& Apply) {
    if (const std::string Value = GetAttr(Name, ""); !Value.empty()) Apply(Value);
  };
  Hint("width", [this](const std::string& V) { MapToDimensionProperty(bsid_width, V); });
  Hint("height", [this](const std::string& V) { MapToDimensionProperty(bsid_height, V); });
  Hint("hspace", [this](const std::string& V) {
    MapToPixelLengthProperty(bsid_margin_left, V);
    MapToPixelLengthProperty(bsid_margin_right, V);
  });
  Hint("vspace", [this](const std::string& V) {
    MapToPixelLengthProperty(bsid_margin_top, V);
    MapToPixelLengthProperty(bsid_margin_bottom, V);
  });
  Hint("align", [this](const std::string& V) { MapImageAlign(V); });
}

void TBriselElImage::MapImageAlign(std::string_view Value) {
  const std::string Lower = BriselLowerCase(std::string(Value));
  for (const TAlignHint& Hint : AlignHints)
    if (Hint.Value == Lower) {
      FStyle.Write().AddProperty(Hint.PropId, Hint.Declared, "", false);
      return;
    }
}

// The base runs first because the size test below reads the computed width and height. The cursor
// is looked up after the load request, since it depends on what the container holds for FSrc.
void TBriselElImage::ComputeStyles(bool Recursive) {
  TBriselHtmlTag::ComputeStyles(Recursive);
  if (FSrc.empty()) {
    ReleaseAnimationCursor();
    return;
  }
  if (TBriselContainer* Container = GetDocContainer()) {
    // Both sizes known: the layout does not wait for the picture's own size.
    const bool SizeKnown = !FCss->Width.IsPredefined() && !FCss->Height.IsPredefined();
    Container->LoadImage(FSrc, "", SizeKnown);
  }
  EnsureAnimationCursor();
}

void TBriselElImage::EnsureAnimationCursor() {
  if (FSrc.empty()) {
    ReleaseAnimationCursor();
    return;
  }
  // Restyling with the same address must not restart a running animation. When no cursor could be
  // had, both fields stay empty, so the next style computation tries again.
  if (FAnimationCursor && FCursorSrc == FSrc) return;
  ReleaseAnimationCursor();
  TBriselContainer* Container = GetDocContainer();
  if (!Container) return;
  // A frame-based animation is preferred; only without one is an SVG timeline tried, and its
  // ownership moves into the timed cursor. A still picture ends with no cursor.
  if (TBriselAnimatedImage* Image = Container->GetAnimatedImage(FSrc, ""))
    FAnimationCursor = Container->AcquireAnimationCursor(this, Image);
  else if (std::unique_ptr<TBriselSvgAnimTimeline> Timeline = Container->CreateSvgAnimationTimeline(FSrc, ""))
    FAnimationCursor = Container->AcquireTimedAnimationCursor(this, std::move(Timeline));
  if (FAnimationCursor) FCursorSrc = FSrc;
}

void TBriselElImage::ReleaseAnimationCursor() {
  if (!FAnimationCursor) return;
  if (TBriselContainer* Container = GetDocContainer()) Container->ReleaseAnimationCursor(FAnimationCursor);
  FAnimationCursor = nullptr;
  FCursorSrc.clear();
}

void TBriselElImage::GetContentSize(TBriselSize& Size, float AvailableWidth) {
  Size = TBriselSize{};
  TBriselContainer* Container = GetDocContainer();
  if (!Container) return;
  Container->GetImageSize(FSrc, "", Size);
  const TBriselCssProperties& Css = *FCss;
  // One non-zero dimension is enough to count as a picture. Without text or a font there is
  // nothing to measure, and Size stays zero.
  if (Size.Width != 0 || Size.Height != 0 || FAlt.empty() || Css.Font == 0) return;

  // No picture: the element measures as its alternative text, one line unless max-width wraps it.
  const float LineHeight = Css.FontMetrics.Height;
  const float TextWidth = Container->TextWidth(FAlt, Css.Font);
  Size = TBriselSize::Create(TextWidth, LineHeight);
  // Lengths need the document for conversion to pixels; without it the single-line size stands.
  if (!FDocument) return;
  const bool WidthAuto = Css.Width.IsPredefined();
  const bool HeightAuto = Css.Height.IsPredefined();
  // With just one dimension specified, it replaces the measured one and the other stays that of a
  // single line. A result of zero or less keeps the measured value.
  if (!WidthAuto && HeightAuto) {
    if (const float W = FDocument->ToPixels(Css.Width, Css.FontMetrics, AvailableWidth); W > 0) Size.Width = W;
  } else if (!HeightAuto && WidthAuto && !Css.Height.PercentRelative()) {
    // Percentage heights were excluded above, because the base passed here is 0.
    if (const float H = FDocument->ToPixels(Css.Height, Css.FontMetrics, 0); H > 0) Size.Height = H;
  } else if (WidthAuto && HeightAuto && !Css.MaxWidth.IsPredefined()) {
    const float M = FDocument->ToPixels(Css.MaxWidth, Css.FontMetrics, AvailableWidth);
    // Only a limit narrower than the text wraps it. With text 250 wide, a limit of 100 and a line
    // height of 18, a break into three lines gives 100 by 54.
    if (M > 0 && M < TextWidth) {
      int32_t Lines = 1;
      WrapAltText(*Container, M, Lines);
      Size = TBriselSize::Create(M, static_cast<float>(Lines) * LineHeight);
    }
  }
}

std::string TBriselElImage::WrapAltText(TBriselContainer& Container, float MaxWidth, int32_t& Lines) const {
  Lines = 1;
  const uint64_t Font = FCss->Font;
  // Text that fits is returned untouched, repeated blanks included; wrapped text loses them, since
  // empty words are skipped below.
  if (Container.TextWidth(FAlt, Font) <= MaxWidth) return FAlt;
  std::string Result;
  std::string Line;
  size_t Start = 0;
  while (Start <= FAlt.size()) {
    size_t End = FAlt.find(' ', Start);
    if (End == std::string::npos) End = FAlt.size();
    const std::string Word = FAlt.substr(Start, End - Start);
    Start = End + 1;
    if (Word.empty()) continue;
    const std::string Candidate = Line.empty() ? Word : Line + " " + Word;
    // The test on Line lets an overlong word start a line instead of producing an empty one before
    // it. At 10 pixels a character and a limit of 50, "a big cat" becomes "a big" and "cat": the
    // first two words measure exactly 50, which still fits.
    if (!Line.empty() && Container.TextWidth(Candidate, Font) > MaxWidth) {
      Result += Line;
      Result += '\n';
      ++Lines;
      Line = Word;
    } else {
      Line = Candidate;
    }
  }
  // The last line is still pending when the loop ends, and it takes no line feed.
  return Result + Line;
}

void TBriselElImage::Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) {
  TBriselHtmlTag::Draw(Surface, X, Y, Clip, Item);
  if (!Item) return;
  TBriselPosition Content;
  if (!PaintedContentBox(*Item, X, Y, Clip, Content)) return;
  TBriselContainer* Container = GetDocContainer();
  if (!Container) return;

  TBriselSize Size;
  Container->GetImageSize(FSrc, "", Size);
  const TBriselCssProperties& Css = *FCss;
  if (Size.Width > 0 || Size.Height > 0) {
    TBriselBackgroundLayer Layer;
    Layer.BorderBox = Content;
    // The border box is rebuilt outwards from the content box, padding first and then borders,
    // because percentage radii resolve against it. The picture itself stays clipped to the content
    // box.
    Layer.BorderBox.AddMargins(Item->Padding);
    Layer.BorderBox.AddMargins(Item->Borders);
    Layer.ClipBox = Content;
    Layer.OriginBox = Content;
    Layer.BorderRadius = Css.Borders.Radius.CalcPercents(Layer.BorderBox.Width, Layer.BorderBox.Height);
    Layer.Repeat = bgrNoRepeat;
    uint64_t Frame = 0;
    double Time = 0.0;
    // At most one of Frame and Time is filled, depending on the kind of cursor; without a cursor
    // both stay zero.
    if (const auto* Frames = dynamic_cast<const TBriselAnimationCursor*>(FAnimationCursor))
      Frame = Frames->CurrentFrameHandle();
    else if (const auto* Timed = dynamic_cast<const TBriselTimedAnimationCursor*>(FAnimationCursor))
      Time = Timed->CurrentSeconds();
    Container->DrawImage(Surface, Layer, FSrc, "", Frame, Time);
    return;
  }
  if (FAlt.empty() || Css.Font == 0) return;

  // Paired with DelClip at the end; a return added in between would leave the clip in force for
  // later drawing.
  Container->SetClip(Content, TBriselBorderRadiuses{});
  int32_t Lines = 1;
  // One pixel of slack: the box was sized to the text's width, which may not be whole.
  const std::string Text = WrapAltText(*Container, Item->Pos.Width + 1, Lines);
  TBriselPosition LineBox = Content;
  size_t Start = 0;
  while (Start <= Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    Container->DrawText(Surface, std::string_view(Text).substr(Start, End - Start), Css.Font, Css.Color, LineBox);
    LineBox.Y += Css.FontMetrics.Height;
    Start = End + 1;
  }
  Container->DelClip();
}

std::unique_ptr<TBriselRenderItem> TBriselElImage::CreateRenderItem(TBriselRenderItem* ParentItem) {
  // An element with display none gets no render item, so callers must expect null.
  if (FCss->Display == cdNone) return nullptr;
  auto Item = std::make_unique<TBriselRenderImage>(this);
  Item->Parent = ParentItem;
  return Item;
}

std::string TBriselElImage::DumpGetName() const { return "img src=\"" + FSrc + "\""; }

std::string TBriselElVideo::DumpGetName() const {
  std::string Name = GetTagName();
  if (!Src().empty()) Name += " poster=\"" + Src() + "\"";
  return Name;
}

// A container for tests: every abstract operation is implemented by recording its name (text
// measures 10 px per byte), and clicks are recorded and consumed for chosen elements. Background
// drawing also keeps what each call was given in Drawn.
#pragma once

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Element.h"

// One background drawing call with its arguments; only the fields of its kind are set.
struct TDrawnLayer {
  std::string Call;
  TBriselBackgroundLayer Layer;
  TBriselWebColor Color;  // DrawSolidFill
  std::string Source;     // DrawImage
  std::string BaseUrl;
  TBriselLinearGradientLayer Linear;
  TBriselRadialGradientLayer Radial;
  TBriselConicGradientLayer Conic;
};

class TRecordingContainer : public TBriselContainer {
 public:
  std::vector<std::string> Calls;
  std::vector<TDrawnLayer> Drawn;
  TBriselSize ImageSize{40, 30};
  // Every image reports this natural ratio when ImageHasRatio is set.
  bool ImageHasRatio = false;
  float ImageRatio = 0;

  uint64_t CreateFont(const TBriselFontDescription&, TBriselDocument*, TBriselFontMetrics&) override {
    return Note("CreateFont", 1);
  }
  void DeleteFont(uint64_t) override { Note("DeleteFont"); }
  // The bytes measured so far, to bound the work of laying text out.
  size_t MeasuredBytes = 0;

  float TextWidth(std::string_view Text, uint64_t) override {
    MeasuredBytes += Text.size();
    return 10.0f * static_cast<float>(Text.size());
  }
  void DrawText(uint64_t, std::string_view Text, uint64_t, TBriselWebColor, const TBriselPosition& Pos) override {
    Note("DrawText " + std::string(Text));
    Paint("Text " + std::string(Text) + " " + Rect(Pos));
  }
  float PtToPx(float Points) override { return Points * 96 / 72; }
  float GetDefaultFontSize() override { return 16; }
  std::string GetDefaultFontName() override { return "serif"; }
  void DrawListMarker(uint64_t, const TBriselListMarker& Marker) override {
    Note("DrawListMarker");
    Paint("Marker " + std::to_string(Marker.MarkerType) + " " + std::to_string(Marker.Index) + " " + Rect(Marker.Pos));
  }
  void LoadImage(std::string_view Source, std::string_view, bool) override { Note("LoadImage " + std::string(Source)); }
  void GetImageSize(std::string_view Source, std::string_view, TBriselSize& Size) override {
    Note("GetImageSize " + std::string(Source));
    Size = ImageSize;
  }
  void GetImageInfo(std::string_view Source, std::string_view BaseUrl, TBriselSize& Size, bool& HasRatio,
                    float& Ratio) override {
    TBriselContainer::GetImageInfo(Source, BaseUrl, Size, HasRatio, Ratio);
    HasRatio = ImageHasRatio;
    Ratio = ImageRatio;
  }
  void DrawImage(uint64_t, const TBriselBackgroundLayer& Layer, std::string_view Source, std::string_view BaseUrl,
                 uint64_t, double) override {
    TDrawnLayer& D = NoteLayer("DrawImage", Layer);
    D.Source = Source;
    D.BaseUrl = BaseUrl;
  }
  void DrawSolidFill(uint64_t, const TBriselBackgroundLayer& Layer, TBriselWebColor Color) override {
    NoteLayer("DrawSolidFill", Layer).Color = Color;
    Paint("Fill " + std::to_string(Color.R) + " " + Rect(Layer.BorderBox));
  }
  void DrawLinearGradient(uint64_t, const TBriselBackgroundLayer& Layer,
                          const TBriselLinearGradientLayer& Gradient) override {
    NoteLayer("DrawLinearGradient", Layer).Linear = Gradient;
  }
  void DrawRadialGradient(uint64_t, const TBriselBackgroundLayer& Layer,
                          const TBriselRadialGradientLayer& Gradient) override {
    NoteLayer("DrawRadialGradient", Layer).Radial = Gradient;
  }
  void DrawConicGradient(uint64_t, const TBriselBackgroundLayer& Layer,
                         const TBriselConicGradientLayer& Gradient) override {
    NoteLayer("DrawConicGradient", Layer).Conic = Gradient;
  }
  void DrawBorders(uint64_t, const TBriselBorders& Borders, const TBriselPosition& Pos, bool Root) override {
    Note("DrawBorders");
    Paint("Borders " + Rect(Pos) + " w" + Num(Borders.Left.Width) + "/" + Num(Borders.Top.Width) + "/" +
          Num(Borders.Right.Width) + "/" + Num(Borders.Bottom.Width) + Radii(Borders.Radius) + (Root ? " root" : ""));
  }
  void SetCaption(std::string_view Caption) override { Note("SetCaption " + std::string(Caption)); }
  void SetBaseUrl(std::string_view) override { Note("SetBaseUrl"); }
  void Link(TBriselDocument*, TBriselElement*) override { Note("Link"); }
  void OnAnchorClick(std::string_view, TBriselElement*) override { Note("OnAnchorClick"); }
  void OnMouseEvent(TBriselElement*, TBriselMouseEvent) override { Note("OnMouseEvent"); }
  void SetCursor(std::string_view) override { Note("SetCursor"); }
  void TransformText(std::string&, TBriselTextTransform) override { Note("TransformText"); }
  void ImportCss(std::string&, std::string_view, std::string&) override { Note("ImportCss"); }
  void SetClip(const TBriselPosition& Pos, const TBriselBorderRadiuses& R) override {
    Note("SetClip");
    Paint("SetClip " + Rect(Pos) + Radii(R));
  }
  void DelClip() override {
    Note("DelClip");
    Paint("DelClip");
  }
  void SaveState() override {
    Note("SaveState");
    Paint("SaveState");
  }
  void RestoreState() override {
    Note("RestoreState");
    Paint("RestoreState");
  }
  void ConcatMatrix(float A, float B, float C, float D, float E, float F) override {
    Note("ConcatMatrix");
    Paint("ConcatMatrix " + Num(A) + "," + Num(B) + "," + Num(C) + "," + Num(D) + "," + Num(E) + "," + Num(F));
  }
  bool SupportsTransform() override { return TransformSupported; }
  void GetViewport(TBriselPosition& Viewport) override { Viewport = TBriselPosition::Create(0, 0, 800, 600); }
  void GetMediaFeatures(TBriselMediaFeatures& Features) override { Features.Width = 800; }
  void GetLanguage(std::string& Language, std::string& Culture) override {
    Language = "en";
    Culture = "en-GB";
  }
  std::unique_ptr<TBriselElement> CreateElement(std::string_view, const TBriselAttributeMap*,
                                                TBriselDocument*) override {
    Note("CreateElement");
    return nullptr;
  }
  // Records the click and consumes it when the element is in ConsumeClicksOf.
  bool OnElementClick(TBriselElement* Element) override {
    Clicked.push_back(Element);
    return std::find(ConsumeClicksOf.begin(), ConsumeClicksOf.end(), Element) != ConsumeClicksOf.end();
  }
  std::vector<TBriselElement*> Clicked;
  std::vector<TBriselElement*> ConsumeClicksOf;

  // --- painting: drawing calls with their arguments, in order, in Painted ("Fill", "Borders",
  // "SetClip", "PushOpacity", ...; rectangles as x,y,w,h). Calls keeps only the names and does
  // not see the calls whose base bodies draw nothing (opacity, lines), which still run. Test
  // elements may add their own entries through Paint. ---
  std::vector<std::string> Painted;
  bool TransformSupported = true;
  void Paint(std::string Entry) { Painted.push_back(std::move(Entry)); }
  void PushOpacity(float Alpha) override {
    TBriselContainer::PushOpacity(Alpha);
    Paint("PushOpacity " + Num(Alpha));
  }
  void PopOpacity() override {
    TBriselContainer::PopOpacity();
    Paint("PopOpacity");
  }
  void DrawLine(uint64_t Surface, float X1, float Y1, float X2, float Y2, TBriselWebColor Color, float Width,
                TBriselTextDecorationStyle Style) override {
    TBriselContainer::DrawLine(Surface, X1, Y1, X2, Y2, Color, Width, Style);
    Paint("Line " + Num(X1) + "," + Num(Y1) + "-" + Num(X2) + "," + Num(Y2) + " c" + std::to_string(Color.R));
    LineWidths.push_back(Width);
  }
  std::vector<float> LineWidths;  // the width of each DrawLine, in order
  // The entries that start with Prefix, in order.
  std::vector<std::string> PaintedWith(std::string_view Prefix) const {
    std::vector<std::string> Result;
    for (const std::string& Entry : Painted)
      if (Entry.starts_with(Prefix)) Result.push_back(Entry);
    return Result;
  }
  static std::string Num(float V) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%g", static_cast<double>(V));
    return Buffer;
  }
  static std::string Rect(const TBriselPosition& P) {
    return Num(P.X) + "," + Num(P.Y) + "," + Num(P.Width) + "," + Num(P.Height);
  }
  static std::string Radii(const TBriselBorderRadiuses& R) {
    if (!R.HasRadius()) return "";
    return " r" + Num(R.TopLeftX) + "/" + Num(R.TopRightX) + "/" + Num(R.BottomRightX) + "/" + Num(R.BottomLeftX);
  }

 private:
  uint64_t Note(std::string Call, uint64_t Result = 0) {
    Calls.push_back(std::move(Call));
    return Result;
  }
  TDrawnLayer& NoteLayer(const std::string& Call, const TBriselBackgroundLayer& Layer) {
    Note(Call);
    Drawn.push_back(TDrawnLayer{});
    Drawn.back().Call = Call;
    Drawn.back().Layer = Layer;
    return Drawn.back();
  }
};

// Fonts whose metrics are DejaVu-like proportions of the requested size (handles counted up), a
// screen and viewport of ScreenWidth by ScreenHeight, a 16 px default font and no elements of
// its own; it records nothing per element, so documents of any size can be built over it.
class TFixedMetricsContainer : public TRecordingContainer {
 public:
  float ScreenWidth = 800;
  float ScreenHeight = 600;

  uint64_t CreateFont(const TBriselFontDescription& Description, TBriselDocument*,
                      TBriselFontMetrics& Metrics) override {
    const float Size = Description.Size;
    Metrics.Size = Size;
    Metrics.Ascent = Size * 0.928f;
    Metrics.Descent = Size * 0.236f;
    Metrics.Height = Metrics.Ascent + Metrics.Descent;
    Metrics.XHeight = Size * 0.519f;
    Metrics.ChWidth = Size * 0.636f;
    return ++FNextFont;
  }
  void DeleteFont(uint64_t) override {}
  void GetMediaFeatures(TBriselMediaFeatures& Features) override {
    Features.MediaType = 3;  // screen
    Features.Width = Features.DeviceWidth = ScreenWidth;
    Features.Height = Features.DeviceHeight = ScreenHeight;
    Features.Color = 8;
  }
  void GetViewport(TBriselPosition& Viewport) override {
    Viewport = TBriselPosition::Create(0, 0, ScreenWidth, ScreenHeight);
  }
  std::unique_ptr<TBriselElement> CreateElement(std::string_view, const TBriselAttributeMap*,
                                                TBriselDocument*) override {
    return nullptr;
  }

 private:
  uint64_t FNextFont = 0;
};

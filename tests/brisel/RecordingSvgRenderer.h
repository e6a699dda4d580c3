// TRecordingSvgRenderer: a back end of the SVG renderer base that logs every drawing-interface
// call as one text line, such as "L(10,0)" or "Fill", so tests can assert exact call sequences.
// Numbers are written rounded to 3 decimals with trailing zeros dropped. Text measures 7 units
// a byte. Load() parses a document and indexes it the way the loader does.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/common/Brisel.SvgRenderer.h"

class TRecordingSvgRenderer : public TBriselSvgRendererBase {
 public:
  std::vector<std::string> Calls;
  // When set, markers are drawn by the base renderer instead of logged as one call.
  bool DrawMarkers = false;

  static std::string Num(double V) {
    if (std::fabs(V) < 0.0005) V = 0;
    char Buf[48];
    std::snprintf(Buf, sizeof Buf, "%.3f", V);
    std::string S = Buf;
    while (S.back() == '0') S.pop_back();
    if (S.back() == '.') S.pop_back();
    return S;
  }
  void Log(std::string_view Name, std::initializer_list<double> Args = {}) {
    std::string S(Name);
    if (Args.size() > 0) {
      S += '(';
      bool First = true;
      for (double A : Args) {
        if (!First) S += ',';
        S += Num(A);
        First = false;
      }
      S += ')';
    }
    Calls.push_back(std::move(S));
  }
  std::string Joined() const {
    std::string S;
    for (const std::string& C : Calls) S += (S.empty() ? "" : " ") + C;
    return S;
  }

  void Load(std::string_view Text, float Width = 100, float Height = 100) {
    ClearDocument();
    Document = BriselParseXml(Text);
    Root = Document ? Document->DocumentElement.get() : nullptr;
    if (Root) BuildIdMap(Root);
    ViewportWidth = Width;
    ViewportHeight = Height;
    ElementBudget = SvgElementBudget;
  }
  const TDOMElement* ById(std::string_view Id) const { return FindById(Id); }

  void DoMoveTo(float X, float Y) override { Log("M", {X, Y}); }
  void DoLineTo(float X, float Y) override { Log("L", {X, Y}); }
  void DoCurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override {
    Log("C", {X1, Y1, X2, Y2, X3, Y3});
  }
  void DoClosePath() override { Log("Z"); }
  void DoSaveState() override { Log("Save"); }
  void DoRestoreState() override { Log("Restore"); }
  void DoSetTransform(const TBriselMatrix& M) override { Log("Transform", {M.A, M.B, M.C, M.D, M.E, M.F}); }
  void DoFillAndStroke(const TBriselSvgState&) override { Log("Paint"); }
  void DoBeginOpacity(float Opacity) override { Log("BeginOpacity", {Opacity}); }
  void DoEndOpacity() override { Log("EndOpacity"); }
  void DoClipPath(bool EvenOdd) override { Log(EvenOdd ? "ClipEvenOdd" : "Clip"); }
  void DoBeginMask(const std::string& Href, float X, float Y, float W, float H) override {
    Log("BeginMask[" + Href + "]", {X, Y, W, H});
  }
  void DoEndMask() override { Log("EndMask"); }
  float DoMeasureTextRun(const std::string& Text, const TBriselSvgState&) override {
    return static_cast<float>(Text.size()) * 7;
  }
  void RenderMarkers(const TDOMElement* Node, const TBriselSvgState& State, float StartX, float StartY, float EndX,
                     float EndY, float StartAngle, float EndAngle) override {
    if (DrawMarkers)
      TBriselSvgRendererBase::RenderMarkers(Node, State, StartX, StartY, EndX, EndY, StartAngle, EndAngle);
    else
      Log("Markers", {StartX, StartY, EndX, EndY, StartAngle, EndAngle});
  }
  void DoRenderTextRun(const std::string& Text, float X, float Y, const TBriselSvgState&) override {
    Log("Text[" + Text + "]", {X, Y});
  }
  void DoDrawImage(const std::string& Href, float X, float Y, float W, float H) override {
    Log("Image[" + Href + "]", {X, Y, W, H});
  }
};

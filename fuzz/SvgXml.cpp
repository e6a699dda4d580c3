// Fuzzes the SVG side's readers: the XML reader (with the DOCTYPE entity pass in front of it,
// as the loader runs them), path data, transforms, number lists and colours, and then emits the
// document's shapes and group outlines through a back end that checks that path data alone gives
// finite points and that saves, opacity groups and masks stay paired.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brisel/source/common/Brisel.SimpleXml.h"
#include "brisel/source/common/Brisel.SvgRenderer.h"

namespace {

class TCheckingRenderer : public TBriselSvgRendererBase {
 public:
  int32_t Saves = 0;
  int32_t Groups = 0;

  // Path data alone never yields a non-finite point; nested transforms of a document may
  // overflow, which the canvas back end has to cope with.
  bool CheckFinite = false;
  void Check(float V) const {
    if (CheckFinite && !std::isfinite(V)) std::abort();
  }
  void DoMoveTo(float X, float Y) override { Check(X), Check(Y); }
  void DoLineTo(float X, float Y) override { Check(X), Check(Y); }
  void DoCurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override {
    for (float V : {X1, Y1, X2, Y2, X3, Y3}) Check(V);
  }
  void DoClosePath() override {}
  void DoSaveState() override { ++Saves; }
  void DoRestoreState() override {
    if (--Saves < 0) std::abort();
  }
  void DoSetTransform(const TBriselMatrix&) override {}
  void DoFillAndStroke(const TBriselSvgState&) override {}
  void DoBeginOpacity(float) override { ++Groups; }
  void DoEndOpacity() override {
    if (--Groups < 0) std::abort();
  }
  void DoClipPath(bool) override {}
  void DoBeginMask(const std::string&, float, float, float, float) override { ++Groups; }
  void DoEndMask() override {
    if (--Groups < 0) std::abort();
  }
  float DoMeasureTextRun(const std::string&, const TBriselSvgState&) override { return 0; }
};

void Walk(TCheckingRenderer& R, const TDOMElement* E, const TBriselSvgState& Parent, int32_t Depth) {
  const TBriselSvgState S = R.InheritState(E, Parent);
  const std::string& Tag = E->TagName;
  if (Tag == "rect") R.RenderRect(E, S);
  if (Tag == "circle") R.RenderCircle(E, S);
  if (Tag == "ellipse") R.RenderEllipse(E, S);
  if (Tag == "line") R.RenderLine(E, S);
  if (Tag == "polyline" || Tag == "polygon") R.RenderPolyline(E, S, Tag == "polygon");
  if (Tag == "path") R.RenderPath(E, S);
  if (Tag == "g" || Tag == "svg") {
    TBriselMatrix M;
    R.NodeTransform(E, M);
    R.EmitShapeGeometry(E, M);
  }
  if (Depth > 64) return;
  for (const TDOMNode* C = E->FirstChild; C; C = C->NextSibling)
    if (C->IsElement()) Walk(R, static_cast<const TDOMElement*>(C), S, Depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Text(reinterpret_cast<const char*>(Data), Size);
  const std::string_view View = Text;

  TBriselSvgRendererBase::ParsePathData(View);
  TBriselSvgRendererBase::ParseTransform(View);
  TBriselSvgRendererBase::ParseSvgFloatList(View);
  TBriselWebColor C;
  TBriselSvgRendererBase::ParseSvgColor(View, C);
  TBriselSvgRendererBase::ExtractUrlId(View);
  {
    TCheckingRenderer R;
    R.CheckFinite = true;
    R.EmitPathCommands(TBriselSvgRendererBase::ParsePathData(View));
  }

  const size_t DocStart = Text.find("<!DOCTYPE");
  if (DocStart != std::string::npos) {
    // The declaration ends where its "<" and ">" balance, internal subset included.
    size_t DocEnd = DocStart + 1;
    for (int32_t Level = 1; DocEnd < Text.size(); ++DocEnd) {
      Level += Text[DocEnd] == '<' ? 1 : Text[DocEnd] == '>' ? -1 : 0;
      if (Level == 0) break;
    }
    const size_t Before = Text.size();
    ExpandDoctypeEntities(Text, static_cast<int32_t>(DocStart),
                          static_cast<int32_t>(DocEnd));
    if (Text.size() > Before + static_cast<size_t>(XmlEntityBudget)) std::abort();
  }
  const auto Doc = BriselParseXml(Text);
  if (!Doc) return 0;
  TCheckingRenderer R;
  R.Root = Doc->DocumentElement.get();
  R.BuildIdMap(R.Root);
  R.ViewportWidth = 100;
  R.ViewportHeight = 100;
  TBriselSvgState S;
  S.HasFill = true;
  S.Opacity = 1;
  Walk(R, R.Root, S, 0);
  if (R.Saves != 0 || R.Groups != 0 || R.ClipUseDepth != 0) std::abort();
  return 0;
}

// The resvg rendering cases for shapes, structure, painting, paint servers and masking, drawn
// through the SVG canvas renderer onto the cairo canvas and compared with the reference images
// with a tolerance (anti-aliasing differs between renderers). Prints the pass rate per area.
// Every case must match its reference, except the cases whose difference is by design: they are
// listed in DeliberateDifferences with the reason, rendered (so they must not crash) and must
// still differ, so a fix leaves the list and a regression cannot hide behind a pass rate.
// HOSTWATCH_SVG_DUMP=<folder> writes every rendering that differs (listed ones included) there as
// <area>-<case>.png, ours on the left and the reference on the right, both over white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "platform/images/Images.Still.h"
#include "support/PinFonts.h"
#include "support/SuiteData.h"

namespace {

namespace fs = std::filesystem;

// Finds the folder that case paths are relative to. HOSTWATCH_TESTDATA names the folder that
// contains resvg-tests, not the suite itself, because the last two path parts are appended in
// either case.
fs::path SuiteFolder() {
  const char* Env = std::getenv("HOSTWATCH_TESTDATA");
  // A variable that is set but empty counts as unset. HW_SOURCE_DIR has to expand to a string
  // literal, since it is joined to the text after it at compile time.
  const fs::path Base = Env && *Env ? Env : HW_SOURCE_DIR "/../shared/testdata";
  return Base / "resvg-tests" / "tests";
}

// Cases drawn differently on purpose, by their path under the suite folder, grouped by the
// reason. Every one of them fails the comparison; one that starts to match fails the test
// until it leaves the list.
struct TDifference {
  // Has to be non-empty: the test takes an empty reason to mean that the case is not listed, and
  // would then demand a match.
  const char* Reason;
  // Paths relative to the suite folder, with forward slashes and without the .svg ending. They are
  // compared as whole strings, so a folder name or a pattern does not cover the cases below it.
  std::vector<std::string> Cases;
};

// Groups follow the reason and not the area, so one group may mix areas: the one for clipPathUnits
// holds masking and painting cases. That works because the test picks out the cases of its area by
// the start of each path, not by group. A new entry can therefore go wherever its reason fits, but
// it must name a case with a readable reference image, or the check at the end of the test fails.
const std::vector<TDifference>& DeliberateDifferences() {
  static const std::vector<TDifference> List = {
      {"a path that does not begin with a move starts at the origin",
       {"shapes/path/A"}},
      {"arc flags are read as numbers",
       {"shapes/path/negative-large-arc-flag-value",
        "shapes/path/out-of-range-large-arc-flag-value",
        "shapes/path/out-of-range-sweep-flag-value"}},
      {"font and viewport relative units are not read (em is only removed)",
       {"shapes/rect/ch-values",
        "shapes/rect/em-values",
        "shapes/rect/ex-values",
        "shapes/rect/q-values",
        "shapes/rect/rem-values"}},
      {"font and viewport relative units are not read",
       {"shapes/rect/vmin-and-vmax-values",
        "shapes/rect/vw-and-vh-values"}},
      {"links are plain groups",
       {"structure/a/inside-text"}},
      {"external images are not read; preserveAspectRatio of images is not read",
       {"structure/image/embedded-svg-with-text",
        "structure/image/embedded-svgz",
        "structure/image/external-jpeg",
        "structure/image/external-png",
        "structure/image/external-svg",
        "structure/image/external-svgz",
        "structure/image/float-size",
        "structure/image/no-height-non-square",
        "structure/image/no-height",
        "structure/image/no-width-and-height-on-svg",
        "structure/image/no-width-and-height",
        "structure/image/no-width-on-svg",
        "structure/image/preserveAspectRatio=none-on-svg",
        "structure/image/preserveAspectRatio=xMaxYMax-meet-on-svg",
        "structure/image/preserveAspectRatio=xMaxYMax-meet",
        "structure/image/preserveAspectRatio=xMaxYMax-slice",
        "structure/image/preserveAspectRatio=xMidYMid-meet",
        "structure/image/preserveAspectRatio=xMidYMid-slice-on-svg",
        "structure/image/preserveAspectRatio=xMidYMid-slice",
        "structure/image/preserveAspectRatio=xMinYMin-meet-on-svg",
        "structure/image/preserveAspectRatio=xMinYMin-meet",
        "structure/image/preserveAspectRatio=xMinYMin-slice-on-svg",
        "structure/image/raster-image-and-size-with-odd-numbers",
        "structure/image/url-to-png",
        "structure/image/url-to-svg",
        "structure/image/width-and-height-set-to-auto"}},
      {"the style sheet subset: type, class and id selectors only",
       {"structure/style/attribute-selector",
        "structure/style/important",
        "structure/style/invalid-type",
        "structure/style/rule-specificity",
        "structure/style/universal-selector"}},
      {"url() references are read leniently",
       {"structure/svg/funcIRI-parsing",
        "structure/svg/funcIRI-with-invalid-characters"}},
      {"any id text is an id",
       {"structure/svg/invalid-id-attribute-1",
        "structure/svg/invalid-id-attribute-2"}},
      {"namespace prefixes are dropped, not checked",
       {"structure/svg/mixed-namespaces",
        "structure/svg/xmlns-validation"}},
      {"a root without usable size falls back to its view box or 300 by 150",
       {"structure/svg/negative-size",
        "structure/svg/zero-size"}},
      {"nested view boxes stretch non-uniformly",
       {"structure/svg/nested-svg-one-with-rect-and-one-with-viewBox",
        "structure/svg/nested-svg-with-overflow-auto"}},
      {"a root without size or view box is 300 by 150",
       {"structure/svg/no-size"}},
      {"documents are read as UTF-8 whatever they declare",
       {"structure/svg/not-UTF-8-encoding"}},
      {"the root is always scaled uniformly and centred",
       {"structure/svg/preserveAspectRatio-with-viewBox-not-at-zero-pos",
        "structure/svg/preserveAspectRatio=none",
        "structure/svg/preserveAspectRatio=xMaxYMax",
        "structure/svg/preserveAspectRatio=xMidYMid-slice",
        "structure/svg/preserveAspectRatio=xMinYMin-slice"}},
      {"every element child takes part in a switch",
       {"structure/switch/non-SVG-child"}},
      {"a child with requiredFeatures is never drawn",
       {"structure/switch/requiredFeatures"}},
      {"the reader's language is exactly en",
       {"structure/switch/systemLanguage=en-GB",
        "structure/switch/systemLanguage=en-US",
        "structure/systemLanguage/on-svg",
        "structure/systemLanguage/on-tspan",
        "structure/systemLanguage/ru-Ru"}},
      {"a symbol is drawn only as the direct target of a use",
       {"structure/symbol/indirect-symbol-reference"}},
      {"a symbol's own opacity is not applied",
       {"structure/symbol/opacity-on-symbol-with-viewBox",
        "structure/symbol/opacity-on-use-and-symbol"}},
      {"symbols stretch non-uniformly; preserveAspectRatio is not read",
       {"structure/symbol/with-custom-use-size",
        "structure/symbol/with-viewBox-and-custom-use-rect",
        "structure/symbol/with-viewBox-and-custom-use-size"}},
      {"a symbol's own transform is not applied",
       {"structure/symbol/with-transform-on-use"}},
      {"transform-origin is not read on gradients and patterns; text uses the platform's fonts",
       {"structure/transform-origin/on-gradient-object-bounding-box",
        "structure/transform-origin/on-gradient-user-space-on-use",
        "structure/transform-origin/on-pattern-object-bounding-box",
        "structure/transform-origin/on-pattern-user-space-on-use",
        "structure/transform-origin/on-text-path",
        "structure/transform-origin/on-text"}},
      {"the last element with an id wins",
       {"structure/use/duplicated-IDs"}},
      {"a use does not pass its size to an svg element",
       {"structure/use/nested-xlink-to-svg-element-with-rect-and-size",
        "structure/use/xlink-to-svg-element-with-rect-only-width",
        "structure/use/xlink-to-svg-element-with-rect",
        "structure/use/xlink-to-svg-element-with-viewBox",
        "structure/use/xlink-to-svg-element-with-width-height-on-use"}},
      {"context paint is available to markers only",
       {"painting/color/recursive-nested-context",
        "painting/context/in-marker",
        "painting/context/in-nested-marker",
        "painting/context/in-nested-use",
        "painting/context/with-gradient-and-gradient-transform",
        "painting/context/with-gradient-in-use",
        "painting/context/with-pattern-and-transform-in-use",
        "painting/context/with-pattern-objectBoundingBox-in-use",
        "painting/context/without-context-element"}},
      {"tref is not supported and text is drawn with the platform's fonts",
       {"painting/display/none-on-tref",
        "painting/display/none-on-tspan-2"}},
      {"ICC colours are not supported",
       {"painting/fill/icc-color"}},
      {"text is drawn with the platform's fonts, so glyphs differ",
       {"painting/fill/radial-gradient-on-text",
        "painting/fill-opacity/on-text",
        "painting/stroke/linear-gradient-on-text",
        "painting/stroke/radial-gradient-on-text",
        "painting/stroke-opacity/on-text"}},
      {"a paint fallback is used only when the reference names no element (a gradient without stops paints "
       "nothing)",
       {"painting/fill/invalid-FuncIRI-with-a-currentColor-fallback"}},
      {"a number with a unit is read with its unit where an opacity is expected",
       {"painting/opacity/invalid-value-2"}},
      {"rgb() takes numbers or percentages, not both",
       {"painting/fill/rgba-0-50percent-0-0.5"}},
      {"image-rendering is not read",
       {"painting/image-rendering/on-feImage",
        "painting/image-rendering/optimizeSpeed"}},
      {"mid markers are not drawn and marker content is not clipped to its box",
       {"painting/marker/default-clip",
        "painting/marker/marker-on-text",
        "painting/marker/nested",
        "painting/marker/recursive-1",
        "painting/marker/recursive-2",
        "painting/marker/recursive-5",
        "painting/marker/target-with-subpaths-1",
        "painting/marker/target-with-subpaths-2",
        "painting/marker/with-a-large-stroke",
        "painting/marker/with-an-image-child",
        "painting/marker/with-invalid-markerUnits",
        "painting/marker/with-markerUnits=userSpaceOnUse",
        "painting/marker/with-viewBox-1"}},
      {"blend modes are composited by the canvas without isolation groups",
       {"painting/mix-blend-mode/as-property"}},
      {"marker content is not clipped to its box",
       {"painting/overflow/auto-on-marker",
        "painting/overflow/inherit-on-marker-without-parent",
        "painting/overflow/inherit-on-marker",
        "painting/overflow/scroll-on-marker",
        "painting/overflow/visible-on-marker"}},
      {"paint-order is honoured for solid fill and stroke only",
       {"painting/paint-order/fill-markers-stroke",
        "painting/paint-order/markers-stroke",
        "painting/paint-order/markers",
        "painting/paint-order/normal",
        "painting/paint-order/on-text",
        "painting/paint-order/on-tspan",
        "painting/paint-order/stroke-invalid",
        "painting/paint-order/stroke-markers-fill",
        "painting/paint-order/stroke-markers",
        "painting/paint-order/stroke"}},
      {"shape-rendering is not read: shapes are always anti-aliased",
       {"painting/shape-rendering/optimizeSpeed-on-text"}},
      {"a zero-height box paints nothing",
       {"painting/stroke/gradient-with-objectBoundingBox-and-fallback-on-lines"}},
      {"patterns do not paint strokes",
       {"painting/stroke/pattern-on-text",
        "painting/stroke/pattern-with-objectBoundingBox-fallback-on-zero-bbox-shape",
        "painting/stroke/pattern"}},
      {"dash lengths in em, mm and percent units are not resolved",
       {"painting/stroke-dasharray/em-units",
        "painting/stroke-dasharray/mm-units",
        "painting/stroke-dasharray/percent-units",
        "painting/stroke-dashoffset/percent-units"}},
      {"miter-clip and arcs joins are not supported",
       {"painting/stroke-linejoin/arcs"}},
      {"a negative stroke width is used as written",
       {"painting/stroke-width/negative"}},
      {"coordinates are taken from a template as one block",
       {"paint-servers/linearGradient/attributes-via-xlink-href-complex-order"}},
      {"gradient percentages and the default end point are fractions in every unit system",
       {"paint-servers/linearGradient/gradientUnits=userSpaceOnUse-with-percent",
        "paint-servers/linearGradient/gradientUnits=userSpaceOnUse"}},
      {"an unreadable patternTransform is the identity",
       {"paint-servers/pattern/invalid-patternTransform"}},
      {"pattern content inherits from the document root",
       {"paint-servers/pattern/nested-objectBoundingBox"}},
      {"a pattern's view box is stretched onto its tile",
       {"paint-servers/pattern/patternContentUnits-with-viewBox",
        "paint-servers/pattern/with-viewBox"}},
      {"pattern percentages are fractions",
       {"paint-servers/pattern/patternUnits=userSpaceOnUse-with-percent"}},
      {"a pattern that fills with itself is drawn three levels deep",
       {"paint-servers/pattern/recursive-on-child",
        "paint-servers/pattern/self-recursive-on-child",
        "paint-servers/pattern/self-recursive"}},
      {"text is drawn with the platform's fonts",
       {"paint-servers/pattern/text-child"}},
      {"coordinates are taken from a template as one block, whatever its kind",
       {"paint-servers/radialGradient/attributes-via-xlink-href-from-linearGradient",
        "paint-servers/radialGradient/attributes-via-xlink-href-only-required"}},
      {"radial gradients ignore the focal point",
       {"paint-servers/radialGradient/focal-point-correction"}},
      {"radial gradients ignore the focal radius",
       {"paint-servers/radialGradient/fr=-1",
        "paint-servers/radialGradient/fr=0.2",
        "paint-servers/radialGradient/fr=0.5",
        "paint-servers/radialGradient/fr=0.7"}},
      {"gradient percentages and the default centre and radius are fractions in every unit system",
       {"paint-servers/radialGradient/gradientUnits=userSpaceOnUse-with-percent",
        "paint-servers/radialGradient/gradientUnits=userSpaceOnUse"}},
      {"the units of a template are taken when the gradient's own are not understood",
       {"paint-servers/radialGradient/invalid-gradientUnits"}},
      {"a negative radius is used as written",
       {"paint-servers/radialGradient/negative-r"}},
      {"radial gradients pad; spreadMethod is not read",
       {"paint-servers/radialGradient/spreadMethod=reflect"}},
      {"a zero radius paints nothing",
       {"paint-servers/radialGradient/zero-r-with-stop-opacity-1",
        "paint-servers/radialGradient/zero-r-with-stop-opacity-2"}},
      {"stop offsets are taken as written (not forced to increase) and a stop's colour does not inherit",
       {"paint-servers/stop/missing-offset-4",
        "paint-servers/stop/missing-offset-7",
        "paint-servers/stop/stop-color-with-currentColor-1",
        "paint-servers/stop/stop-color-with-currentColor-2",
        "paint-servers/stop/stop-color-with-currentColor-3",
        "paint-servers/stop/stop-color-with-inherit-1",
        "paint-servers/stop/stop-with-smaller-offset",
        "paint-servers/stop/zero-offset-in-the-middle"}},
      {"the clip property is not read",
       {"masking/clip/simple-case"}},
      {"CSS shape functions in clip-path are not read",
       {"masking/clipPath/circle-shorthand-with-stroke-box",
        "masking/clipPath/circle-shorthand"}},
      {"clip-path on a clip path or its children is not read",
       {"masking/clipPath/clip-path-on-child-with-transform",
        "masking/clipPath/clip-path-on-child",
        "masking/clipPath/clip-path-on-self-2",
        "masking/clipPath/invalid-clip-path-on-child",
        "masking/clipPath/invalid-clip-path-on-self",
        "masking/clipPath/recursive-on-child",
        "masking/clipPath/recursive-on-self"}},
      {"clipPathUnits, clip-path on a clip path and text inside one are not read",
       {"masking/clipPath/clip-path-with-transform-on-text",
        "masking/clipPath/clip-path-with-transform",
        "masking/clipPath/transform-on-clipPath"}},
      {"clipPathUnits is not read",
       {"masking/clipPath/clipPathUnits=objectBoundingBox",
        "painting/display/bBox-impact",
        "painting/opacity/bBox-impact",
        "painting/visibility/bbox-impact-2"}},
      {"text does not take part in clip paths",
       {"masking/clipPath/clipping-with-complex-text-1",
        "masking/clipPath/clipping-with-complex-text-2",
        "masking/clipPath/clipping-with-complex-text-and-clip-rule",
        "masking/clipPath/clipping-with-text"}},
      {"visibility and display of clip path children are not read",
       {"masking/clipPath/invisible-child-1",
        "masking/clipPath/invisible-child-2"}},
      {"clip-rule on a clip path child is not read",
       {"masking/clipPath/multiple-children"}},
      {"the root element's own display, clip, mask and opacity are not applied",
       {"masking/clipPath/on-the-root-svg-with-size",
        "masking/clipPath/on-the-root-svg-without-size",
        "painting/display/none-on-svg",
        "painting/opacity/on-the-root-svg"}},
      {"use inside a clip path may name any shape",
       {"masking/clipPath/with-invalid-child-via-use"}},
      {"masks are hard clips to their shapes' outlines, not luminance masks",
       {"masking/mask/color-interpolation=linearRGB",
        "masking/mask/half-width-region-with-rotation",
        "masking/mask/invalid-child",
        "masking/mask/invisible-child-1",
        "masking/mask/invisible-child-2",
        "masking/mask/mask-on-child",
        "masking/mask/mask-on-self-with-mask-type=alpha",
        "masking/mask/mask-on-self-with-mixed-mask-type",
        "masking/mask/mask-type-in-style",
        "masking/mask/mask-type=invalid",
        "masking/mask/mask-type=luminance",
        "masking/mask/maskContentUnits=objectBoundingBox",
        "masking/mask/maskUnits=userSpaceOnUse-with-percent",
        "masking/mask/maskUnits=userSpaceOnUse-with-rect",
        "masking/mask/maskUnits=userSpaceOnUse-with-width-only",
        "masking/mask/nested-objectBoundingBox",
        "masking/mask/on-a-small-object",
        "masking/mask/recursive-on-child",
        "masking/mask/recursive-on-self",
        "masking/mask/recursive",
        "masking/mask/self-recursive",
        "masking/mask/simple-case",
        "masking/mask/transform-has-no-effect",
        "masking/mask/transform-on-shape",
        "masking/mask/with-image",
        "masking/mask/with-opacity-1",
        "masking/mask/with-opacity-2",
        "masking/mask/with-opacity-3"}},
  };
  // The list is built on the first call and lives until the program ends, so callers may keep
  // references into it while they loop.
  return List;
}

// Returns the reason a case is listed under, or an empty string when it is not listed; the test
// uses that result to choose between demanding a match and demanding a difference. Should a case
// stand in two groups, the first one supplies the reason. The search is linear, which is enough
// for one lookup per rendered case.
std::string DeliberateReason(const std::string& Case) {
  for (const TDifference& D : DeliberateDifferences())
    if (std::find(D.Cases.begin(), D.Cases.end(), Case) != D.Cases.end()) return D.Reason;
  return {};
}

// Reads the bytes unchanged, as binary mode does no newline translation. A file that cannot be
// opened gives an empty string and no error, so the caller passes empty text to the parser and the
// comparison goes ahead with whatever is on the canvas.
std::string ReadFile(const fs::path& P) {
  std::ifstream F(P, std::ios::binary);
  std::ostringstream S;
  S << F.rdbuf();
  return S.str();
}

// Compares premultiplied BGRA renderings composited over white: a pixel differs when a channel
// is off by more than 48; a case passes with at most 2 % of its pixels differing.
bool Matches(const uint8_t* Got, int32_t Stride, const TStillImage& Want) {
  // Got is walked over the width and height of Want, so the rendering must be at least that large;
  // the test ensures this by opening the canvas at the size of the reference. The 64-bit counters
  // leave room for the multiplication in the result.
  int64_t Bad = 0;
  int64_t Seen = 0;
  // Every second pixel in each direction: enough to see a wrong shape, a quarter of the work.
  for (int32_t Y = 0; Y < Want.Height; Y += 2)
    for (int32_t X = 0; X < Want.Width; X += 2) {
      // Counted instead of computed from the size, because odd sizes round up: a width of 5
      // samples columns 0, 2 and 4.
      ++Seen;
      // The two images have different row lengths. The canvas reports its own Stride, which may
      // include padding, while the reference is packed at Width * 4 bytes per row.
      const uint8_t* G = Got + static_cast<size_t>(Y) * static_cast<size_t>(Stride) + static_cast<size_t>(X) * 4;
      const uint8_t* W = Want.Pixels.data() + (static_cast<size_t>(Y) * static_cast<size_t>(Want.Width) + X) * 4;
      int Worst = 0;
      // Only the three colour channels are compared. Alpha has its effect through the blend with
      // white, so two pixels with different alpha still agree when they look the same on a white
      // page.
      for (int C = 0; C < 3; ++C) {
        // For premultiplied colour, blending over white is just adding the missing coverage, 255 -
        // alpha, to each channel. Black at alpha 128 gives 0 + 255 - 128 = 127, the same as an
        // opaque grey of 127, so those two count as equal. A fully transparent pixel gives 255,
        // which is white.
        const int GW = G[C] + 255 - G[3], WW = W[C] + 255 - W[3];
        // The largest channel difference decides, not the sum or the average, so a shift in a
        // single channel is not diluted by two channels that agree.
        Worst = std::max(Worst, std::abs(GW - WW));
      }
      if (Worst > 48) ++Bad;
    }
  // Bad * 50 <= Seen is the 2 % limit without division. A 200 by 200 reference gives 10000
  // samples: 200 bad ones still pass (10000 <= 10000) and 201 fail (10050). The share is taken of
  // the sampled pixels, not of the whole image. With no samples at all the result is true.
  return Bad * 50 <= Seen;
}

// One test per area, so that a parallel test run spreads them.
class SvgResvgSuite : public ::testing::TestWithParam<const char*> {};

// Runs once per area. Each case is rendered, compared by Matches and then sent down one of two
// ways: a listed case must differ, any other must match. The EXPECT checks let the loop go on
// after a bad case, so one run reports every mismatch in the area, while an ASSERT ends the area
// at once.
TEST_P(SvgResvgSuite, RendersCloseToTheReferences) {
  const fs::path Root = SuiteFolder();
  // Has to come before the folder is walked, because the directory iterator used below throws when
  // its folder does not exist.
  if (!fs::is_directory(Root)) HW_MISSING_SUITE("resvg suite not found at " << Root);
  const char* Area = GetParam();
  const char* DumpEnv = std::getenv("HOSTWATCH_SVG_DUMP");
  // A std::string must not be built from a null pointer, so an unset variable becomes an empty
  // string. Empty then means that no sheets are written.
  const std::string Dump = DumpEnv ? DumpEnv : "";
  // Being set is enough here, even to an empty value, unlike the dump folder, which needs text.
  const bool ListCases = std::getenv("HOSTWATCH_SVG_LIST_FAILED") != nullptr;
  // Counted holds the cases that must match and Passed those of them that did. Deliberate holds
  // the listed cases that were rendered, and these enter neither of the other two.
  int Passed = 0, Counted = 0, Deliberate = 0;
  // Collects the listed cases that were really rendered, so that the check after the loop can tell
  // which entries of the list were not met.
  std::vector<std::string> Listed;
  TBriselCGCanvas Canvas;
  std::vector<fs::path> Files;
  // The walk includes subfolders and takes only files whose last extension is exactly .svg, so the
  // .png references beside them are passed over.
  for (const auto& E : fs::recursive_directory_iterator(Root / Area))
    if (E.path().extension() == ".svg") Files.push_back(E.path());
  // Directory iteration has no defined order. Sorting keeps the failures and the printed names in
  // the same order from run to run.
  std::sort(Files.begin(), Files.end());
  for (const fs::path& Svg : Files) {
    fs::path Png = Svg;
    // Only the last extension is replaced, which matters for names with a dot in them:
    // "fr=0.2.svg" becomes "fr=0.2.png" and not "fr=0.png".
    Png.replace_extension(".png");
    TStillImage Want;
    std::string Error;
    // A case whose reference is absent or cannot be decoded is left out of the counts. If it is on
    // the list of differences it does not reach Listed either, and the check after the loop then
    // reports it.
    if (!DecodeStillImageFile(Png.string(), Want, Error)) continue;
    // Builds the key used in DeliberateDifferences, for instance "shapes/path/A" from the file
    // shapes/path/A.svg under the suite folder. generic_string gives forward slashes on every
    // platform, which the exact comparison with the list depends on.
    const std::string Case = fs::relative(Svg, Root).replace_extension().generic_string();
    SCOPED_TRACE(Case);
    // The reference sets the size, as Matches compares the two pixel by pixel from the top left.
    // The background is transparent so that unpainted areas keep alpha 0 and turn white in the
    // comparison, just like those of the reference.
    Canvas.BeginOffscreen(Want.Width, Want.Height, TBriselWebColor::Create(0, 0, 0, 0));
    {
      // The inner block ends the renderer's life before the canvas pixels are locked and read.
      TBriselSvgCanvasRenderer R(&Canvas);
      float W = 0, H = 0;
      // A document that does not parse is not a failure in itself: nothing is drawn and the blank
      // canvas is compared. That suits a case whose reference is blank too, and fails where the
      // reference shows something. The size read from the document goes unused, since the
      // reference size decides the target box.
      if (R.ParseSVG(ReadFile(Svg), W, H))
        R.RenderToRect(0, 0, static_cast<float>(Want.Width), static_cast<float>(Want.Height));
    }
    uint8_t* Pixels = nullptr;
    int32_t PW = 0, PH = 0, Stride = 0;
    ASSERT_TRUE(Canvas.LockOffscreenPixels(Pixels, PW, PH, Stride));
    const bool Ok = Matches(Pixels, Stride, Want);
    // The copy is made while the pixels are still locked, because the sheet is put together after
    // the unlock. It is skipped for matching cases and when no dump folder is given, and it takes
    // whole rows of Stride bytes so that the same stride can be passed on with it.
    std::vector<uint8_t> Ours;
    if (!Ok && !Dump.empty()) Ours.assign(Pixels, Pixels + static_cast<size_t>(Stride) * static_cast<size_t>(PH));
    Canvas.UnlockOffscreenPixels(Pixels);
    if (!Ok && !Dump.empty()) {
      std::string Name = Case;
      // Flattens the path into one file name, so no subfolders are needed: "shapes/path/A" is
      // written as shapes-path-A.png.
      std::replace(Name.begin(), Name.end(), '/', '-');
      // A canvas of its own, twice as wide as the reference, keeps the sheet apart from the canvas
      // the cases are drawn on. Its white background shows both halves as the comparison sees
      // them.
      TBriselCGCanvas Sheet;
      Sheet.BeginOffscreen(2 * Want.Width, Want.Height, TBriselWebColor::White());
      // Each half is loaded with its own row length: the stride of the canvas for our copy, and
      // the packed Width * 4 for the reference.
      const uint64_t Left = Sheet.LoadImageFromPixels(PW, PH, Ours.data(), Stride);
      const uint64_t Right = Sheet.LoadImageFromPixels(Want.Width, Want.Height, Want.Pixels.data(), Want.Width * 4);
      Sheet.DrawImage(Left, 0, 0, static_cast<float>(PW), static_cast<float>(PH));
      Sheet.DrawImage(Right, static_cast<float>(Want.Width), 0, static_cast<float>(Want.Width),
                      static_cast<float>(Want.Height));
      Sheet.SaveAsPNG(Dump + "/" + Name + ".png");
      Sheet.FreeImage(Left);
      Sheet.FreeImage(Right);
      Sheet.EndOffscreen();
    }
    // Listed cases are decided here and leave the loop early, so they neither raise nor lower the
    // pass rate of the others. The comparison result is used the other way round: a match is the
    // failure, and the message repeats the reason to help find the entry.
    if (const std::string Reason = DeliberateReason(Case); !Reason.empty()) {
      ++Deliberate;
      Listed.push_back(Case);
      EXPECT_FALSE(Ok) << Case << " is listed as drawn differently (" << Reason
                       << ") but matches the reference: take it off the list";
      continue;
    }
    ++Counted;
    Passed += Ok;
    EXPECT_TRUE(Ok) << Case << " differs from the reference";
    // Prints a plain line per case besides the test failure, which is easy to filter out of the
    // output. Listed cases do not get this far, so only unexpected differences are printed.
    if (!Ok && ListCases) std::printf("  failed: %s\n", Case.c_str());
  }
  // A listed case the suite no longer has proves nothing.
  const std::string Prefix = std::string(Area) + "/";
  for (const TDifference& D : DeliberateDifferences())
    for (const std::string& Case : D.Cases) {
      // rfind with position 0 can only match at the very start, which makes it a starts-with test.
      // Entries of other areas are skipped, since they are checked when the test runs for their
      // own area.
      if (Case.rfind(Prefix, 0) != 0) continue;
      // Catches entries that are misspelt, or whose case was renamed, removed or lost its readable
      // reference. Without it such an entry would stay on the list unnoticed, because the loop
      // above only looks up cases that it finds on disk.
      EXPECT_NE(std::find(Listed.begin(), Listed.end(), Case), Listed.end())
          << Case << " is listed as drawn differently but the suite has no such case with a reference";
    }
  Canvas.EndOffscreen();
  // The two rates differ in what they divide by. With 90 of 90 counted cases passing and 10 listed
  // ones, the first is 100.0 % and the second 90.0 %, as listed cases count as not matching there.
  // Both divisions are guarded against an area in which nothing was rendered.
  std::printf("resvg %-14s %3d of %3d pass (%.1f %%); %d more with a deliberate difference; %d of all %d "
              "cases match (%.1f %%)\n",
              Area, Passed, Counted, Counted ? 100.0 * Passed / Counted : 0.0, Deliberate, Passed,
              Counted + Deliberate, Counted + Deliberate ? 100.0 * Passed / (Counted + Deliberate) : 0.0);
  // An area with no usable cases would otherwise pass without having compared anything. Listed
  // cases do not help here: at least one case that has to match must have been rendered.
  ASSERT_GT(Counted, 0);
}

// The values are folder names directly under the suite folder, and they are also the first part of
// the case paths in DeliberateDifferences. Entries under a folder that is not named here would not
// be checked by any run.
INSTANTIATE_TEST_SUITE_P(Areas, SvgResvgSuite,
                         ::testing::Values("shapes", "structure", "painting", "paint-servers", "masking"),
                         [](const ::testing::TestParamInfo<const char*>& I) {
                           std::string Name = I.param;
                           // GoogleTest does not accept a hyphen in a parameter name, so
                           // "paint-servers" becomes "paintservers". The names must also stay
                           // distinct once the hyphens are gone. The test itself still receives
                           // the unchanged folder name through GetParam.
                           Name.erase(std::remove(Name.begin(), Name.end(), '-'), Name.end());
                           return Name;
                         });

}  // namespace

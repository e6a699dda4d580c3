/*
 * Serves an HTML view from a canvas: it turns image sources, style sheet addresses and font
 * descriptions into cached handles or text, and paints backgrounds, text and lines. A source first
 * becomes a cache key, then bytes (a data URI, the fetch event or a file below the base folder),
 * then a canvas handle that the container frees. GetCachedImage drives that path for images; the
 * animation, failure and pending maps share its keys. Gradients with hints or another colour space
 * are resampled into sRGB stops before painting, and conic ones become pixels. Fonts are
 * use-counted, so a CreateFont is paired with a DeleteFont.
 */
#include "brisel/source/htmlview/Brisel.NativeContainer.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <exception>

#include "base/Base.FileDescriptor.h"
#include "base/Base.Streams.h"
#include "base/Base.StringList.h"
#include "brisel/source/common/Brisel.ApngDecode.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.DataUri.h"
#include "brisel/source/common/Brisel.GifDecode.h"
#include "brisel/source/common/Brisel.ImageUtils.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "brisel/source/common/Brisel.Url.h"
#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/common/Brisel.WebPAnim.h"
#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.FontFace.h"
#include "platform/widgets/Widgets.Backend.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Graphics.h"
#include "platform/widgets/Widgets.Resources.h"

namespace {

// ---- canvas state ----

// Saves the canvas state and restores it however the scope is left.
class [[nodiscard]] TCanvasStateGuard {
 public:
  explicit TCanvasStateGuard(TBriselCanvas& ACanvas) : FCanvas(ACanvas) { FCanvas.SaveState(); }
  ~TCanvasStateGuard() { FCanvas.RestoreState(); }
  // A copied guard would restore the same saved state twice and so undo a state that an outer
  // caller had saved.
  TCanvasStateGuard(const TCanvasStateGuard&) = delete;
  TCanvasStateGuard& operator=(const TCanvasStateGuard&) = delete;

 private:
  TBriselCanvas& FCanvas;
};

// ---- paths ----

bool IsSchemeStart(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
// Digits, "+", "-" and "." count only after the first letter, which is why ResolveUrl tests the
// first character with IsSchemeStart and the later ones with this.
bool IsSchemeChar(char C) { return IsSchemeStart(C) || (C >= '0' && C <= '9') || C == '+' || C == '-' || C == '.'; }

// An empty path becomes "/", the file system root, so callers must rule out an empty folder first.
// ResolveUrl does so by testing Base, and ImportCss gets here only after ReadLocalFile succeeded,
// which needs a base folder.
std::string IncludeTrailingPathDelimiter(std::string_view Path) {
  std::string S(Path);
  if (S.empty() || S.back() != '/') S += '/';
  return S;
}

// The folder part of a path, with its trailing "/"; empty when it has none.
std::string ExtractFilePath(std::string_view Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string_view::npos ? std::string() : std::string(Path.substr(0, Slash + 1));
}

// The segments of a path, without empty and "." ones; false when one of them is "..".
bool PathSegments(std::string_view Path, std::vector<std::string_view>& Segments) {
  // The segments are views into Path, so the string behind it must outlive them. "a//b/./c" gives
  // a, b and c. After a false result the list holds only what came before the "..", and must not
  // be used.
  Segments.clear();
  size_t I = 0;
  while (I <= Path.size()) {
    size_t End = Path.find('/', I);
    if (End == std::string_view::npos) End = Path.size();
    const std::string_view Segment = Path.substr(I, End - I);
    if (Segment == "..") return false;
    if (!Segment.empty() && Segment != ".") Segments.push_back(Segment);
    I = End + 1;
  }
  return true;
}

// Joins from index From to the end: with srv, site, img, a.png and From 2 the result is
// "img/a.png". It is empty when From is the number of segments, which ReadLocalFile treats as no
// file.
std::string JoinSegments(const std::vector<std::string_view>& Segments, size_t From) {
  std::string S;
  for (size_t I = From; I < Segments.size(); ++I) {
    if (!S.empty()) S += '/';
    S += Segments[I];
  }
  return S;
}

// The real path of an open descriptor.
std::string DescriptorPath(int Fd) {
  // readlink writes no terminating zero, so the string is built from the returned length. On
  // failure the result is empty, which makes the prefix test in OpenBeneath fail and the file is
  // refused.
  char Buffer[PATH_MAX + 1];
  const std::string Link = "/proc/self/fd/" + std::to_string(Fd);
  const ssize_t N = readlink(Link.c_str(), Buffer, PATH_MAX);
  return N > 0 ? std::string(Buffer, static_cast<size_t>(N)) : std::string();
}

// Opens Relative below the folder RootReal (a real path) without leaving it: symbolic links may
// be followed as long as they end inside. The kernel checks every step (openat2 with
// RESOLVE_BENEATH). It refuses absolute links even when they point inside, and older kernels
// lack it: then the fully resolved path must lie inside, and so must the file that was opened
// (a link swapped in between is caught there).
int OpenBeneath(const std::string& RootReal, const std::string& Relative) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer. ReadLocalFile then
  // turns away what is not a regular file, so the flag has no effect on the reads that follow.
  const int Flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // O_PATH gives a handle that serves only as the starting point of the lookup, so the folder
  // itself need not be readable.
  TFileDescriptor Root(open(RootReal.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!Root.Valid()) return -1;
  open_how How{};
  How.flags = static_cast<uint64_t>(Flags);
  How.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long Fd = syscall(SYS_openat2, Root.Get(), Relative.c_str(), &How, sizeof How);
  if (Fd >= 0) return static_cast<int>(Fd);
  // Only these errors lead to the slower check: EXDEV when the lookup would leave the folder (also
  // through an absolute link), ENOSYS on kernels without the call, EPERM where a sandbox forbids
  // it. Others, such as a missing file, are final.
  if (errno != EXDEV && errno != ENOSYS && errno != EPERM) return -1;
  // The trailing "/" makes the prefix tests below compare whole folder names: without it
  // "/srv/site2/x" would pass as lying inside "/srv/site". The root already ends in one.
  const std::string Inside = RootReal == "/" ? RootReal : RootReal + "/";
  const std::string Full = Inside + Relative;
  char* Real = realpath(Full.c_str(), nullptr);
  if (!Real) return -1;
  const std::string Resolved(Real);
  free(Real);
  if (!Resolved.starts_with(Inside)) return -1;
  // O_NOFOLLOW covers only the last component of the path. A folder further up could still be
  // replaced by a link after realpath ran, which is why the path of the opened descriptor is
  // tested as well.
  TFileDescriptor File(open(Resolved.c_str(), Flags | O_NOFOLLOW));
  if (!File.Valid() || !DescriptorPath(File.Get()).starts_with(Inside)) return -1;
  return File.Release();
}

// ---- text ----

std::string ReadAsText(TStream& Stream) {
  TStringList Lines;
  Stream.SetPosition(0);
  Lines.LoadFromStream(Stream);
  return Lines.Text();
}

// One code point in upper or lower case by the Unicode tables of the C.UTF-8 locale (simple
// one-to-one case mapping); ASCII only when that locale is missing.
uint32_t ChangeCase(uint32_t C, bool Upper) {
  // The locale object is made once, on the first call, and kept for the life of the process. The
  // functions ending in _l take it as an argument, so the global locale of the program is neither
  // read nor changed.
  static const locale_t Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (Locale) {
    const wint_t W = static_cast<wint_t>(C);
    return static_cast<uint32_t>(Upper ? towupper_l(W, Locale) : towlower_l(W, Locale));
  }
  if (Upper && C >= 'a' && C <= 'z') return C - 32;
  if (!Upper && C >= 'A' && C <= 'Z') return C + 32;
  return C;
}

std::string ChangeCaseText(std::string_view Text, bool Upper) {
  std::string Out;
  Out.reserve(Text.size());
  int32_t Pos = 0;
  const int32_t Size = static_cast<int32_t>(Text.size());
  while (Pos < Size) {
    const int32_t Start = Pos;
    const uint32_t C = ReadUtf8Char(Text, Pos);
    if (Pos == Start) {  // an ill-formed byte: kept as it is
      Out += Text[static_cast<size_t>(Pos)];
      ++Pos;
      continue;
    }
    // The original bytes are copied instead of encoding the character again: when U+FFFD stands
    // for damaged input, encoding it would replace those bytes with three others.
    if (C == 0xFFFD) {
      Out.append(Text.substr(static_cast<size_t>(Start), static_cast<size_t>(Pos - Start)));
      continue;
    }
    AppendUtf8Char(Out, ChangeCase(C, Upper));
  }
  return Out;
}

// Only these five ASCII characters start a new word for capitalising. A no-break space does not,
// so the letter after it keeps its case.
bool IsWordBreakSpace(uint32_t C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f'; }

// ---- font-face family lists ----

std::string TrimControl(std::string_view S) {
  // The cast to unsigned char matters where char is signed: the bytes of a non-ASCII letter, 0x80
  // and above, would be negative, compare below the space and be trimmed off the family name.
  size_t B = 0, E = S.size();
  while (B < E && static_cast<unsigned char>(S[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ') --E;
  return std::string(S.substr(B, E - B));
}

// Folds ASCII letters only; other bytes must be identical, so "É" and "é" differ. The result does
// not depend on a locale, which suits schemes, file extensions and family names.
bool SameNameNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'A' && X <= 'Z') X = static_cast<char>(X + 32);
    if (Y >= 'A' && Y <= 'Z') Y = static_cast<char>(Y + 32);
    if (X != Y) return false;
  }
  return true;
}

// ---- gradients ----

bool IsFiniteBox(const TBriselPosition& P) {
  return std::isfinite(P.X) && std::isfinite(P.Y) && std::isfinite(P.Width) && std::isfinite(P.Height);
}

// Colour-space codes of TBriselGradientBase::ColorSpace.
enum : uint8_t {
  // The numbering starts at 1 because 0 means that no space was given. csOklch must stay the last
  // code, since EffectiveSpace treats anything greater as unknown.
  csSrgb = 1, csSrgbLinear, csDisplayP3, csA98, csProphoto, csRec2020, csLab, csOklab, csXyz, csXyzD50,
  csXyzD65, csHsl, csHwb, csLch, csOklch
};
// Mix handles the last three by name; any other value, 0 included, takes the shorter way round.
enum : uint8_t { hmShorter = 1, hmLonger, hmIncreasing, hmDecreasing };

// The space a gradient really interpolates in: "not given" (0) and the parser's default (oklab,
// which cannot be told apart from an explicit "in oklab") mean sRGB, as for legacy colours.
uint8_t EffectiveSpace(uint8_t Space) {
  // Callers pass the result of this to SegmentColor, so an out-of-range number ends up as plain
  // sRGB as well, and NeedsSampling leaves such a gradient to the canvas unless it has a hint.
  if (Space == 0 || Space == csOklab || Space > csOklch) return csSrgb;
  return Space;
}

using TVec3 = std::array<double, 3>;
using TMat3 = std::array<TVec3, 3>;

// Multiplies rows by a column vector. In a chain of calls the innermost matrix is therefore
// applied first, and swapping two of them changes the colour.
TVec3 Mul(const TMat3& M, const TVec3& V) {
  return {M[0][0] * V[0] + M[0][1] * V[1] + M[0][2] * V[2], M[1][0] * V[0] + M[1][1] * V[1] + M[1][2] * V[2],
          M[2][0] * V[0] + M[2][1] * V[1] + M[2][2] * V[2]};
}

// Matrices to and from XYZ come in pairs that undo each other and have to be changed together. The
// middle row adds up to 1, so linear white {1, 1, 1} has Y = 1, with X about 0.9505 and Z about
// 1.0891: the D65 white point.
constexpr TMat3 LinSrgbToXyz{{{0.41239079926595934, 0.357584339383878, 0.1804807884018343},
                              {0.21263900587151027, 0.715168678767756, 0.07219231536073371},
                              {0.01933081871559182, 0.11919477979462598, 0.9505321522496607}}};
constexpr TMat3 XyzToLinSrgb{{{3.2409699419045226, -1.537383177570094, -0.4986107602930034},
                              {-0.9692436362808796, 1.8759675015077202, 0.04155505740717559},
                              {0.05563007969699366, -0.20397695888897652, 1.0569715142428786}}};
constexpr TMat3 LinP3ToXyz{{{0.4865709486482162, 0.26566769316909306, 0.1982172852343625},
                            {0.2289745640697488, 0.6917385218365064, 0.079286914093745},
                            {0.0, 0.04511338185890264, 1.043944368900976}}};
constexpr TMat3 XyzToLinP3{{{2.493496911941425, -0.9313836179191239, -0.40271078445071684},
                            {-0.8294889695615747, 1.7626640603183463, 0.023624685841943577},
                            {0.03584583024378447, -0.07617238926804182, 0.9568845240076872}}};
constexpr TMat3 LinA98ToXyz{{{0.5766690429101305, 0.1855582379065463, 0.1882286462349947},
                             {0.29734497525053605, 0.6273635662554661, 0.07529145849399788},
                             {0.02703136138641234, 0.07068885253582723, 0.9913375368376388}}};
constexpr TMat3 XyzToLinA98{{{2.0415879038107465, -0.5650069742788596, -0.34473135077832956},
                             {-0.9692436362808795, 1.8759675015077202, 0.04155505740717557},
                             {0.013444280632031142, -0.11836239223101838, 1.0151749943912054}}};
constexpr TMat3 LinRec2020ToXyz{{{0.6369580483012914, 0.14461690358620832, 0.1688809751641721},
                                 {0.2627002120112671, 0.6779980715188708, 0.05930171646986196},
                                 {0.0, 0.028072693049087428, 1.060985057710791}}};
constexpr TMat3 XyzToLinRec2020{{{1.716651187971268, -0.355670783776392, -0.253366281373660},
                                 {-0.666684351832489, 1.616481236634939, 0.0157685458139111},
                                 {0.017639857445311, -0.042770613257809, 0.942103121235474}}};
// This space is defined relative to D50: white becomes about {0.9643, 1, 0.8251}. Conversions to
// or from sRGB must therefore pass through D65ToD50 or D50ToD65, otherwise white would come out
// tinted.
constexpr TMat3 LinProphotoToXyzD50{{{0.7977666449006423, 0.13518129740053308, 0.0313477341283922},
                                     {0.2880748288194013, 0.711835234241873, 0.00008993693872564},
                                     {0.0, 0.0, 0.8251046025104602}}};
constexpr TMat3 XyzD50ToLinProphoto{{{1.3457868816471583, -0.25557208737979464, -0.05110186497554526},
                                     {-0.5446307051249019, 1.5082477428451468, 0.02052744743642139},
                                     {0.0, 0.0, 1.2119675456389452}}};
// Adapts XYZ between the two white points: D65 white {0.9505, 1, 1.0891} becomes about {0.9643, 1,
// 0.8251}. Lab, LCH, ProPhoto and XYZ D50 need it, the other spaces do not.
constexpr TMat3 D65ToD50{{{1.0479298208405488, 0.022946793341019088, -0.05019222954313557},
                          {0.029627815688159344, 0.990434484573249, -0.01707382502938514},
                          {-0.009243058152591178, 0.015055144896577895, 0.7518742899580008}}};
constexpr TMat3 D50ToD65{{{0.9554734527042182, -0.023098536874261423, 0.0632593086610217},
                          {-0.028369706963208136, 1.0099954580058226, 0.021041398966943008},
                          {0.012314001688319899, -0.020507696433477912, 1.3303659366080753}}};
// Each row adds up to 1, so white gives {1, 1, 1}, whose cube roots are again 1. LmsToOklab then
// yields lightness 1 and a and b of 0, which is what makes greys have no chroma.
constexpr TMat3 LinSrgbToLms{{{0.4122214708, 0.5363325363, 0.0514459929},
                              {0.2119034982, 0.6806995451, 0.1073969566},
                              {0.0883024619, 0.2817188376, 0.6299787005}}};
constexpr TMat3 LmsToOklab{{{0.2104542553, 0.7936177850, -0.0040720468},
                            {1.9779984951, -2.4285922050, 0.4505937099},
                            {0.0259040371, 0.7827717662, -0.8086757660}}};
constexpr TMat3 OklabToLms{{{1.0, 0.3963377774, 0.2158037573},
                            {1.0, -0.1055613458, -0.0638541728},
                            {1.0, -0.0894841775, -1.2914855480}}};
constexpr TMat3 LmsToLinSrgb{{{4.0767416621, -3.3077115913, 0.2309699292},
                              {-1.2684380046, 2.6097574011, -0.3413193965},
                              {-0.0041960863, -0.7034186147, 1.7076147010}}};

// The curve works on the magnitude and puts the sign back, because a colour from a wider gamut can
// have negative components and pow of a negative base with a fractional exponent is not a number.
// Example: 0.5 gives about 0.214.
double SrgbToLinear(double V) {
  const double A = std::fabs(V);
  return A <= 0.04045 ? V / 12.92 : std::copysign(std::pow((A + 0.055) / 1.055, 2.4), V);
}
// Inverse of SrgbToLinear. The two thresholds belong together: 0.0031308 times 12.92 is 0.04045,
// the value at which the other function changes branch.
double LinearToSrgb(double V) {
  const double A = std::fabs(V);
  return A <= 0.0031308 ? V * 12.92 : std::copysign(1.055 * std::pow(A, 1 / 2.4) - 0.055, V);
}
// A pure power of about 2.2 with no linear part near black, so one expression covers the whole
// range; again the sign is kept apart from the power.
double A98ToLinear(double V) { return std::copysign(std::pow(std::fabs(V), 563.0 / 256), V); }
double LinearToA98(double V) { return std::copysign(std::pow(std::fabs(V), 256.0 / 563), V); }
double ProphotoToLinear(double V) {
  const double A = std::fabs(V);
  // The branches meet here: the encoded value 16/512 = 1/32 gives 1/512 by division by 16, and
  // (1/32) to the power 1.8 is 1/512 too. LinearToProphoto therefore switches at 1/512.
  return A <= 16.0 / 512 ? V / 16 : std::copysign(std::pow(A, 1.8), V);
}
double LinearToProphoto(double V) {
  const double A = std::fabs(V);
  return A >= 1.0 / 512 ? std::copysign(std::pow(A, 1 / 1.8), V) : 16 * V;
}
// The constants need this many digits so that the straight part and the power part meet without a
// step: at the linear value 0.01805 both give about 0.0812, which is the encoded threshold used in
// Rec2020ToLinear.
constexpr double Rec2020Alpha = 1.09929682680944, Rec2020Beta = 0.018053968510807;
double Rec2020ToLinear(double V) {
  const double A = std::fabs(V);
  return A < Rec2020Beta * 4.5 ? V / 4.5 : std::copysign(std::pow((A + Rec2020Alpha - 1) / Rec2020Alpha, 1 / 0.45), V);
}
double LinearToRec2020(double V) {
  const double A = std::fabs(V);
  return A > Rec2020Beta ? std::copysign(Rec2020Alpha * std::pow(A, 0.45) - (Rec2020Alpha - 1), V) : 4.5 * V;
}

TVec3 Apply(TVec3 V, double (*F)(double)) { return {F(V[0]), F(V[1]), F(V[2])}; }

// Derived from the chromaticity x = 0.3457, y = 0.3585 as x/y, 1 and (1 - x - y)/y, that is about
// {0.9643, 1, 0.8251}, in agreement with the D50 matrices above.
constexpr TVec3 D50White{0.3457 / 0.3585, 1.0, (1.0 - 0.3457 - 0.3585) / 0.3585};
// Their product is 216/27 = 8, the lightness at which the curve changes from its straight part
// near black to the cube root. LabToXyzD50 tests lightness against that product.
constexpr double LabEpsilon = 216.0 / 24389, LabKappa = 24389.0 / 27;

// Takes the cube root of each component relative to white; near black a straight line replaces it,
// since the cube root is infinitely steep at 0. White gives {100, 0, 0}, because the three terms
// are then equal.
TVec3 XyzD50ToLab(const TVec3& Xyz) {
  auto F = [](double V) { return V > LabEpsilon ? std::cbrt(V) : (LabKappa * V + 16) / 116; };
  const double F0 = F(Xyz[0] / D50White[0]), F1 = F(Xyz[1] / D50White[1]), F2 = F(Xyz[2] / D50White[2]);
  return {116 * F1 - 16, 500 * (F0 - F1), 200 * (F1 - F2)};
}
// Rebuilds the three terms from lightness, a and b, and picks for each the branch that XyzD50ToLab
// must have used, so that dark colours survive the round trip.
TVec3 LabToXyzD50(const TVec3& Lab) {
  const double F1 = (Lab[0] + 16) / 116, F0 = Lab[1] / 500 + F1, F2 = F1 - Lab[2] / 200;
  const double X = F0 * F0 * F0 > LabEpsilon ? F0 * F0 * F0 : (116 * F0 - 16) / LabKappa;
  const double Y = Lab[0] > LabKappa * LabEpsilon ? F1 * F1 * F1 : Lab[0] / LabKappa;
  const double Z = F2 * F2 * F2 > LabEpsilon ? F2 * F2 * F2 : (116 * F2 - 16) / LabKappa;
  return {X * D50White[0], Y * D50White[1], Z * D50White[2]};
}
// cbrt accepts negative input, which pow would not. OklabToLinSrgb can therefore undo it by plain
// cubing, and signs are kept.
TVec3 LinSrgbToOklab(const TVec3& Rgb) {
  const TVec3 Lms = Mul(LinSrgbToLms, Rgb);
  return Mul(LmsToOklab, {std::cbrt(Lms[0]), std::cbrt(Lms[1]), std::cbrt(Lms[2])});
}
TVec3 OklabToLinSrgb(const TVec3& Lab) {
  const TVec3 L = Mul(OklabToLms, Lab);
  return Mul(LmsToLinSrgb, {L[0] * L[0] * L[0], L[1] * L[1] * L[1], L[2] * L[2] * L[2]});
}

// fmod keeps the sign of its argument, hence the correction: -30 stays -30 and becomes 330, while
// 750 becomes 30.
double NormalizeHue(double H) {
  H = std::fmod(H, 360.0);
  return H < 0 ? H + 360 : H;
}

// Lightness, chroma, hue from a, b; Powerless when the chroma is too small to carry a hue.
TVec3 ToPolar(const TVec3& Lab, double Threshold, bool& Powerless) {
  // A grey comes out of the matrices with a tiny a and b left by rounding, whose angle would be
  // noise. Below the threshold the hue is set to 0 and reported as powerless, so that Mix can take
  // over the other colour's hue.
  const double C = std::hypot(Lab[1], Lab[2]);
  Powerless = C < Threshold;
  return {Lab[0], C, Powerless ? 0 : NormalizeHue(std::atan2(Lab[2], Lab[1]) * 180 / M_PI)};
}
// The hue may lie beyond 360, since Mix adds whole turns before interpolating; sine and cosine
// give the same result for it.
TVec3 FromPolar(const TVec3& Lch) {
  const double H = Lch[2] * M_PI / 180;
  return {Lch[0], Lch[1] * std::cos(H), Lch[1] * std::sin(H)};
}

// Hue (degrees), saturation and lightness (0 to 1).
TVec3 SrgbToHsl(const TVec3& Rgb, bool& Powerless) {
  // Saturation is the distance from the lightness relative to the most that lightness allows. For
  // {1, 0, 0.5}: lightness 0.5 and saturation 1; red is the largest and green is less than blue,
  // so the hue is (0 - 0.5)/1 + 6 = 5.5 sixths, or 330 degrees. The added 6 keeps it from being
  // negative.
  const double Max = std::max({Rgb[0], Rgb[1], Rgb[2]}), Min = std::min({Rgb[0], Rgb[1], Rgb[2]});
  const double L = (Max + Min) / 2, D = Max - Min;
  double H = 0, S = 0;
  // For a grey the difference is zero or rounding noise, and dividing by it would give a
  // meaningless hue. Hue and saturation then stay 0 and the hue is powerless.
  if (D > 1e-9) {
    S = (L == 0 || L == 1) ? 0 : (Max - L) / std::min(L, 1 - L);
    if (Max == Rgb[0])
      H = (Rgb[1] - Rgb[2]) / D + (Rgb[1] < Rgb[2] ? 6 : 0);
    else if (Max == Rgb[1])
      H = (Rgb[2] - Rgb[0]) / D + 2;
    else
      H = (Rgb[0] - Rgb[1]) / D + 4;
    H *= 60;
  }
  Powerless = S < 1e-9;
  return {H, S, L};
}
// One formula serves the three channels, shifted by 0, 8 and 4 twelfths of a turn. For hue 330,
// saturation 1, lightness 0.5, K is 11, 7 and 3, which gives 1, 0 and 0.5: the colour from the
// example in SrgbToHsl.
TVec3 HslToSrgb(const TVec3& Hsl) {
  const double H = NormalizeHue(Hsl[0]), S = Hsl[1], L = Hsl[2];
  auto F = [&](double N) {
    const double K = std::fmod(N + H / 30, 12.0);
    const double A = S * std::min(L, 1 - L);
    return L - A * std::max(-1.0, std::min({K - 3, 9 - K, 1.0}));
  };
  return {F(0), F(8), F(4)};
}
// The hue is that of HSL; whiteness is the smallest channel and blackness what the largest lacks
// to 1. They add up to 1 just when all channels are equal, that is for greys, and then the hue is
// powerless.
TVec3 SrgbToHwb(const TVec3& Rgb, bool& Powerless) {
  bool Unused = false;
  const TVec3 Hsl = SrgbToHsl(Rgb, Unused);
  const double W = std::min({Rgb[0], Rgb[1], Rgb[2]}), B = 1 - std::max({Rgb[0], Rgb[1], Rgb[2]});
  Powerless = W + B >= 1 - 1e-9;
  return {Hsl[0], W, B};
}
TVec3 HwbToSrgb(const TVec3& Hwb) {
  const double W = Hwb[1], B = Hwb[2];
  // Whiteness and blackness that fill the whole range leave no room for a hue and give a grey in
  // their proportion: 0.6 and 0.6 make 0.5. The formula below would scale by a negative amount
  // here.
  if (W + B >= 1) {
    const double Gray = W / (W + B);
    return {Gray, Gray, Gray};
  }
  const TVec3 Pure = HslToSrgb({Hwb[0], 1, 0.5});
  // The pure hue is squeezed into what whiteness and blackness leave over. With 0.2 and 0.3, a
  // channel of 1 becomes 0.7 and one of 0 becomes 0.2.
  return {Pure[0] * (1 - W - B) + W, Pure[1] * (1 - W - B) + W, Pure[2] * (1 - W - B) + W};
}

// The index of the hue component in a polar space; -1 for the others.
int HueIndex(uint8_t Space) {
  if (Space == csHsl || Space == csHwb) return 0;
  if (Space == csLch || Space == csOklch) return 2;
  return -1;
}

// The wide-gamut spaces are reached by removing the sRGB curve, going through XYZ and applying the
// target's own curve; HSL and HWB are computed from the encoded values instead. Powerless can
// become true only for the four polar spaces.
TVec3 FromSrgb(uint8_t Space, const TVec3& Rgb, bool& Powerless) {
  Powerless = false;
  const TVec3 Lin = Apply(Rgb, SrgbToLinear);
  switch (Space) {
    case csSrgbLinear: return Lin;
    case csDisplayP3: return Apply(Mul(XyzToLinP3, Mul(LinSrgbToXyz, Lin)), LinearToSrgb);
    case csA98: return Apply(Mul(XyzToLinA98, Mul(LinSrgbToXyz, Lin)), LinearToA98);
    case csProphoto: return Apply(Mul(XyzD50ToLinProphoto, Mul(D65ToD50, Mul(LinSrgbToXyz, Lin))), LinearToProphoto);
    case csRec2020: return Apply(Mul(XyzToLinRec2020, Mul(LinSrgbToXyz, Lin)), LinearToRec2020);
    case csLab: return XyzD50ToLab(Mul(D65ToD50, Mul(LinSrgbToXyz, Lin)));
    case csOklab: return LinSrgbToOklab(Lin);
    case csXyz:
    case csXyzD65: return Mul(LinSrgbToXyz, Lin);
    case csXyzD50: return Mul(D65ToD50, Mul(LinSrgbToXyz, Lin));
    case csHsl: return SrgbToHsl(Rgb, Powerless);
    case csHwb: return SrgbToHwb(Rgb, Powerless);
    case csLch: return ToPolar(XyzD50ToLab(Mul(D65ToD50, Mul(LinSrgbToXyz, Lin))), 0.02, Powerless);
    // The limit is a hundredth of the one for LCH because lightness and chroma here are on a scale
    // where white is 1, not 100.
    case csOklch: return ToPolar(LinSrgbToOklab(Lin), 0.0002, Powerless);
    default: return Rgb;
  }
}

// Takes the steps of FromSrgb backwards. A colour outside the sRGB gamut gives components below 0
// or above 1; they are passed on as they are, and ToByte cuts them off at the end of Mix.
TVec3 ToSrgb(uint8_t Space, const TVec3& V) {
  switch (Space) {
    case csSrgbLinear: return Apply(V, LinearToSrgb);
    case csDisplayP3: return Apply(Mul(XyzToLinSrgb, Mul(LinP3ToXyz, Apply(V, SrgbToLinear))), LinearToSrgb);
    case csA98: return Apply(Mul(XyzToLinSrgb, Mul(LinA98ToXyz, Apply(V, A98ToLinear))), LinearToSrgb);
    case csProphoto:
      return Apply(Mul(XyzToLinSrgb, Mul(D50ToD65, Mul(LinProphotoToXyzD50, Apply(V, ProphotoToLinear)))),
                   LinearToSrgb);
    case csRec2020: return Apply(Mul(XyzToLinSrgb, Mul(LinRec2020ToXyz, Apply(V, Rec2020ToLinear))), LinearToSrgb);
    case csLab: return Apply(Mul(XyzToLinSrgb, Mul(D50ToD65, LabToXyzD50(V))), LinearToSrgb);
    case csOklab: return Apply(OklabToLinSrgb(V), LinearToSrgb);
    case csXyz:
    case csXyzD65: return Apply(Mul(XyzToLinSrgb, V), LinearToSrgb);
    case csXyzD50: return Apply(Mul(XyzToLinSrgb, Mul(D50ToD65, V)), LinearToSrgb);
    case csHsl: return HslToSrgb(V);
    case csHwb: return HwbToSrgb(V);
    case csLch: return Apply(Mul(XyzToLinSrgb, Mul(D50ToD65, LabToXyzD50(FromPolar(V)))), LinearToSrgb);
    case csOklch: return Apply(OklabToLinSrgb(FromPolar(V)), LinearToSrgb);
    default: return V;
  }
}

// The clamp comes before the cast, because converting a double that does not fit into a byte is
// undefined. 0.5 gives 127.5, which rounds to 128.
uint8_t ToByte(double V) { return static_cast<uint8_t>(std::clamp(std::nearbyint(V * 255), 0.0, 255.0)); }

// Interpolates from A to B at F (0 to 1) in the space, with premultiplied alpha; hue by the
// method. F has already been bent by any colour hint.
TBriselWebColor Mix(const TBriselWebColor& A, const TBriselWebColor& B, double F, uint8_t Space, uint8_t HueMethod) {
  const double Alpha1 = A.A / 255.0, Alpha2 = B.A / 255.0;
  const double Alpha = Alpha1 + (Alpha2 - Alpha1) * F;
  // Also protects the division by Alpha further down. The negated test lets a value that is not a
  // number end here too.
  if (!(Alpha > 0)) return TBriselWebColor::Transparent();
  bool Powerless1 = false, Powerless2 = false;
  TVec3 C1 = FromSrgb(Space, {A.R / 255.0, A.G / 255.0, A.B / 255.0}, Powerless1);
  TVec3 C2 = FromSrgb(Space, {B.R / 255.0, B.G / 255.0, B.B / 255.0}, Powerless2);
  const int Hue = HueIndex(Space);
  if (Hue >= 0) {
    const size_t H = static_cast<size_t>(Hue);
    // A colour without a hue takes the other's, so that fading to grey keeps its hue.
    if (Powerless1 && !Powerless2) C1[H] = C2[H];
    // When both hues are powerless neither is copied and both stay as computed; when just one is,
    // this and the line above make them equal, so the default method does not turn the hue at all.
    if (Powerless2 && !Powerless1) C2[H] = C1[H];
    double H1 = C1[H], H2 = C2[H];
    const double D = H2 - H1;
    // Whole turns are added so that plain linear interpolation runs the wanted way. From 350 to
    // 10: shorter and increasing make it 350 to 370, halfway at 0 degrees; longer and decreasing
    // leave it at 350 down to 10, halfway at 180.
    switch (HueMethod) {
      case hmLonger:
        // From 10 to 50 the start becomes 370, so the hue falls 320 degrees instead of rising 40.
        // Equal hues have a difference of 0 and take the second branch, which makes a full turn.
        if (D > 0 && D < 180)
          H1 += 360;
        else if (D > -180 && D <= 0)
          H2 += 360;
        break;
      case hmIncreasing:
        if (H2 < H1) H2 += 360;
        break;
      case hmDecreasing:
        if (H1 < H2) H1 += 360;
        break;
      default:
        if (D > 180)
          H1 += 360;
        else if (D < -180)
          H2 += 360;
        break;
    }
    C1[H] = H1;
    C2[H] = H2;
  }
  TVec3 Out;
  for (size_t I = 0; I < 3; ++I) {
    // The hue is an angle and is not weighted by alpha, which would turn it. The other components
    // are: from opaque red to a fully transparent colour, halfway gives 0.5 / 0.5 = 1 for the red
    // channel, so the red fades without picking up the invisible colour.
    if (static_cast<int>(I) == Hue) {
      Out[I] = C1[I] + (C2[I] - C1[I]) * F;
    } else {
      const double P = C1[I] * Alpha1 + (C2[I] * Alpha2 - C1[I] * Alpha1) * F;
      Out[I] = P / Alpha;
    }
  }
  const TVec3 Rgb = ToSrgb(Space, Out);
  return TBriselWebColor::Create(ToByte(Rgb[0]), ToByte(Rgb[1]), ToByte(Rgb[2]), ToByte(Alpha));
}

// The colour of segment I (points I and I + 1) at F (0 to 1 inside it).
TBriselWebColor SegmentColor(const TBriselGradientBase& G, size_t I, double F, uint8_t Space) {
  const TBriselColorPoint& P0 = G.ColorPoints[I];
  const TBriselColorPoint& P1 = G.ColorPoints[I + 1];
  if (P0.HintSet) {
    const double Length = static_cast<double>(P1.Offset) - P0.Offset;
    // The hint as a fraction of the segment; for an empty segment 0.5, which leaves F unchanged.
    // With points at 0 and 1 and a hint at 0.25 the exponent is log 0.5 / log 0.25 = 0.5, so F =
    // 0.25 becomes 0.5, the even mix. At 0 or 1 the logarithms are unusable, so the colour
    // switches abruptly.
    const double H = Length > 0 ? (static_cast<double>(P0.Hint) - P0.Offset) / Length : 0.5;
    // The hint is where the two colours mix half and half; the curve through it is a power.
    if (H <= 0)
      F = F > 0 ? 1 : 0;
    else if (H >= 1)
      F = F < 1 ? 0 : 1;
    else
      F = std::pow(F, std::log(0.5) / std::log(H));
  }
  return Mix(P0.Color, P1.Color, F, Space, G.HueMethod);
}

// A hint belongs to the segment that begins at its point, so the last point's is not looked at. A
// plain sRGB gradient gives false and goes to the canvas untouched.
bool NeedsSampling(const TBriselGradientBase& G) {
  if (EffectiveSpace(G.ColorSpace) != csSrgb) return true;
  for (size_t I = 0; I + 1 < G.ColorPoints.size(); ++I)
    if (G.ColorPoints[I].HintSet) return true;
  return false;
}

// The points of G with every segment the canvas cannot interpolate itself (a hint, another
// colour space) written out as sRGB stops close enough to look continuous.
std::vector<TBriselColorPoint> SampledColorPoints(const TBriselGradientBase& G) {
  const std::vector<TBriselColorPoint>& P = G.ColorPoints;
  const uint8_t Space = EffectiveSpace(G.ColorSpace);
  // A list with fewer than two points has no segment; counting one avoids dividing by zero below.
  // With 2 points there are 32 steps, with 1025 points 16384 / 1024 = 16, and beyond 16384
  // segments 1 step, which adds no stops.
  const size_t Segments = P.size() > 1 ? P.size() - 1 : 1;
  // The total stays bounded however many points a repeating gradient brings.
  const size_t Steps = std::clamp<size_t>(16384 / Segments, 1, 32);
  std::vector<TBriselColorPoint> Out;
  Out.reserve(P.size() + Segments * (Steps - 1));
  for (size_t I = 0; I < P.size(); ++I) {
    TBriselColorPoint First = TBriselColorPoint::Create(P[I].Offset, P[I].Color);
    Out.push_back(First);
    if (I + 1 == P.size()) break;
    const double Length = static_cast<double>(P[I + 1].Offset) - P[I].Offset;
    // Two points at the same offset are a hard colour change: both are kept and nothing goes
    // between them.
    if (!(Length > 0)) continue;
    // The canvas blends such a segment correctly by itself, so in an sRGB gradient only the
    // segments with a hint are written out.
    if (Space == csSrgb && !P[I].HintSet) continue;
    // Starts at 1 because the outer loop adds both ends of the segment, so 32 steps add 31 stops.
    for (size_t K = 1; K < Steps; ++K) {
      const double F = static_cast<double>(K) / static_cast<double>(Steps);
      Out.push_back(TBriselColorPoint::Create(static_cast<float>(P[I].Offset + Length * F),
                                              SegmentColor(G, I, F, Space)));
    }
  }
  return Out;
}

}  // namespace

// The offsets must be in ascending order for the binary search. T outside the range of the points
// takes the nearest end colour, and nothing is repeated here. An empty list gives transparent.
TBriselWebColor BriselGradientColorAt(const TBriselGradientBase& Gradient, double T) {
  const std::vector<TBriselColorPoint>& P = Gradient.ColorPoints;
  if (P.empty()) return TBriselWebColor::Transparent();
  if (!std::isfinite(T)) T = 0;
  if (P.size() == 1 || T <= P.front().Offset) return P.front().Color;
  if (T >= P.back().Offset) return P.back().Color;
  // The last segment that starts at or before T: at a hard stop the later colour wins.
  const auto After = std::upper_bound(P.begin(), P.end(), T,
                                      [](double V, const TBriselColorPoint& Point) { return V < Point.Offset; });
  // The subtraction cannot go below zero, because T is greater than the first offset by now. With
  // offsets 0, 0.5, 0.5, 1 and T = 0.5 the search stops at index 3, so segment 2 is used and the
  // second of the two equal points gives the colour.
  const size_t I = static_cast<size_t>(After - P.begin()) - 1;
  if (I + 1 >= P.size()) return P.back().Color;
  const double Length = static_cast<double>(P[I + 1].Offset) - P[I].Offset;
  const double F = Length > 0 ? (T - P[I].Offset) / Length : 1;
  return SegmentColor(Gradient, I, std::clamp(F, 0.0, 1.0), EffectiveSpace(Gradient.ColorSpace));
}

// ---- free functions ----

bool BriselSystemPrefersDark() {
  // Without a running application and a display there is no window colour to ask for, and the
  // answer is light.
  if (!Application || !Application->Initialized() || !Application->Backend().HasDisplay()) return false;
  const TColor C = ColorToRGB(clWindow);
  // Weights the channels by their share in brightness, since green looks far lighter than blue. A
  // window colour of 30, 30, 30 gives 0.12 and counts as dark.
  const double Luminance = (0.2126 * Red(C) + 0.7152 * Green(C) + 0.0722 * Blue(C)) / 255;
  return Luminance < 0.5;
}

bool IsHttpUrl(std::string_view Url) {
  return Url.size() > 7 && (Url.starts_with("http://") || Url.starts_with("https://"));
}

// A scheme of one letter is taken for a drive letter such as "C:", and none at all for a path. Any
// other scheme but data goes to the fetch event, so ReadLocalFile does not see it.
bool HasFetchableScheme(std::string_view Url) {
  const TBriselUrl U = TBriselUrl::Create(Url);
  if (U.Scheme.size() < 2) return false;
  return !SameNameNoCase(U.Scheme, "data");
}

std::string PercentDecode(std::string_view Text) {
  if (Text.find('%') == std::string_view::npos) return std::string(Text);
  return TBriselUrl::Decode(Text);
}

TBriselStreamImageType DetectImageType(TStream& Stream) {
  uint8_t B[12] = {};
  const int64_t N = BriselPeekStream(Stream, B, sizeof B);
  // The buffer starts out as zeros, so the tests after this line may look at up to four bytes of a
  // short stream without reading stale data. WebP needs all twelve and checks the count itself.
  if (N < 4) return TBriselStreamImageType::sitUnknown;
  if (B[0] == 0x89 && B[1] == 'P' && B[2] == 'N' && B[3] == 'G') return TBriselStreamImageType::sitPng;
  if (B[0] == 0xFF && B[1] == 0xD8 && B[2] == 0xFF) return TBriselStreamImageType::sitJpeg;
  if (B[0] == 'B' && B[1] == 'M') return TBriselStreamImageType::sitBmp;
  if (std::memcmp(B, "GIF8", 4) == 0) return TBriselStreamImageType::sitGif;
  if (B[0] == '<' && (std::memcmp(B + 1, "svg", 3) == 0 || std::memcmp(B + 1, "?xm", 3) == 0))
    return TBriselStreamImageType::sitSvg;
  if (B[0] == 0xEF && B[1] == 0xBB && B[2] == 0xBF && B[3] == '<') return TBriselStreamImageType::sitSvg;
  // RIFF is a container shared with other formats such as WAV, so the name at offset 8 decides.
  if (N == 12 && std::memcmp(B, "RIFF", 4) == 0 && std::memcmp(B + 8, "WEBP", 4) == 0)
    return TBriselStreamImageType::sitWebP;
  return TBriselStreamImageType::sitUnknown;
}

// ---- construction ----

TBriselNativeContainer::TBriselNativeContainer(TBriselCanvas* ACanvas) : Canvas(ACanvas) {}

// Handles are freed while the canvas is still there: a canvas owned through FOwnedCanvas is a
// member and is destroyed only after this body. Retired animations are freed even if they are
// reported as in use. An animation's frames are not in FImages, so the two loops do not free the
// same handle twice.
TBriselNativeContainer::~TBriselNativeContainer() {
  PurgeRetiredAnimations(true);
  FFailedLoads.clear();
  for (auto& [Key, Image] : FAnimations)
    if (Image) FreeAnimation(*Image);
  FAnimations.clear();
  if (Canvas) {
    for (const auto& [Key, Handle] : FImages)
      if (Handle != 0) Canvas->FreeImage(Handle);
    for (const auto& [Key, Font] : FFonts)
      if (Font.Handle != 0) Canvas->DeleteFont(Font.Handle);
  }
  FImages.clear();
  FFonts.clear();
  FPendingImages.clear();
  FCssCache.clear();
}

// The container gets the plain pointer first and the ownership afterwards. Moving the unique_ptr
// does not move the canvas, so Canvas stays valid for as long as the container lives.
std::unique_ptr<TBriselNativeContainer> TBriselNativeContainer::CreateOffscreen(int32_t Width, int32_t Height,
                                                                              const TBriselWebColor& Background) {
  auto OwnCanvas = std::make_unique<TBriselCGCanvas>();
  OwnCanvas->BeginOffscreen(Width, Height, Background);
  auto Result = std::make_unique<TBriselNativeContainer>(OwnCanvas.get());
  Result->FOwnedCanvas = std::move(OwnCanvas);
  Result->ViewportWidth = static_cast<float>(Width);
  Result->ViewportHeight = static_cast<float>(Height);
  return Result;
}

TDateTime TBriselNativeContainer::CurrentTime() const { return Now(); }

// ---- URLs and local files ----

std::string TBriselNativeContainer::ResolveUrl(std::string_view Url, std::string_view ABaseUrl) const {
  // An empty ABaseUrl means the container's own BaseUrl. The order of the cases below matters: a
  // full URL wins over any base, a web base resolves everything else including "//host" and
  // "/path", and only then is the text treated as a local path.
  const std::string_view Base = ABaseUrl.empty() ? std::string_view(BaseUrl) : ABaseUrl;
  size_t Scan = 0;
  while (Scan < Url.size() && (Scan == 0 ? IsSchemeStart(Url[Scan]) : IsSchemeChar(Url[Scan]))) ++Scan;
  // Requires "://" after the scheme, so "data:" is not recognised here and would be joined to the
  // base. CacheKey and FetchAndInstallFontFace therefore deal with data URIs before they call
  // this.
  if (Scan > 0 && Url.substr(Scan).starts_with("://")) return std::string(Url);
  if (IsHttpUrl(Base)) return BriselResolveUrl(TBriselUrl::Create(Base), TBriselUrl::Create(Url)).Text;
  if (Url.starts_with("//")) return "https:" + std::string(Url);
  // Absolute paths and those with a drive letter ignore the base. Escapes are decoded because file
  // names on disk do not carry them: "a%20b.png" becomes "a b.png".
  if (Url.starts_with("/") || Url.starts_with("\\") || (Url.size() >= 2 && Url[1] == ':')) return PercentDecode(Url);
  if (Base.empty()) return PercentDecode(Url);
  return IncludeTrailingPathDelimiter(Base) + PercentDecode(Url);
}

std::string TBriselNativeContainer::CacheKey(std::string_view Source, std::string_view ABaseUrl) const {
  // Names of registered images ("#") and of program resources ("@") are keys as they stand.
  // Resolving them would mix the base into the key, and the lookups in GetCachedImage by first
  // character would miss them.
  if (Source.size() >= 2 && (Source.front() == '#' || Source.front() == '@')) return std::string(Source);
  if (Source.size() >= 6 && Source.starts_with("data:")) return std::string(Source);
  return ResolveUrl(Source, ABaseUrl);
}

// Both folder names are set together or stay empty, and while they are empty ReadLocalFile refuses
// every path. A call that fails therefore also withdraws the folder that was set before.
void TBriselNativeContainer::SetBaseFolder(std::string_view Folder) {
  FBaseFolder.clear();
  FBaseFolderReal.clear();
  // The C functions below stop at a zero byte and would check a different, shorter path than the
  // one given.
  if (Folder.empty() || Folder.find('\0') != std::string_view::npos) return;
  std::string Given(Folder);
  while (Given.size() > 1 && Given.back() == '/') Given.pop_back();
  char* Real = realpath(Given.c_str(), nullptr);
  if (!Real) return;
  const std::string Resolved(Real);
  free(Real);
  struct stat St{};
  if (stat(Resolved.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return;
  // The given name is kept beside the real one because documents refer to files by it, and it may
  // lead through a symbolic link. ReadLocalFile accepts absolute paths under either name.
  FBaseFolder = Given;
  FBaseFolderReal = Resolved;
}

bool TBriselNativeContainer::ReadLocalFile(const std::string& Path, TMemoryStream& Data) const {
  Data.Clear();
  if (FBaseFolderReal.empty() || Path.empty() || Path.find('\0') != std::string::npos) return false;
  std::vector<std::string_view> Segments;
  // A ".." is refused wherever it stands, even in "a/../b.png", which would stay inside. This
  // happens before the disk is touched.
  if (!PathSegments(Path, Segments)) return false;
  std::string Relative;
  if (Path.front() == '/') {
    // An absolute path must name something inside the folder, by its given or its real name.
    std::vector<std::string_view> Root;
    bool Inside = false;
    for (const std::string* Folder : {&FBaseFolder, &FBaseFolderReal}) {
      // A path with no more segments than the folder names the folder itself or something above
      // it. Comparing whole segments means that for the folder "/srv/site", "/srv/site/img/a.png"
      // gives "img/a.png" while "/srv/site2/a.png" does not match.
      if (!PathSegments(*Folder, Root) || Root.size() >= Segments.size()) continue;
      if (std::equal(Root.begin(), Root.end(), Segments.begin())) {
        Relative = JoinSegments(Segments, Root.size());
        Inside = true;
        break;
      }
    }
    if (!Inside) return false;
  } else {
    Relative = JoinSegments(Segments, 0);
  }
  if (Relative.empty()) return false;
  TFileDescriptor File(OpenBeneath(FBaseFolderReal, Relative));
  if (!File.Valid()) return false;
  struct stat St{};
  // The checks use the open descriptor, so they apply to the very file that is read even if the
  // path is changed meanwhile. The size is limited before the buffer is allocated.
  if (fstat(File.Get(), &St) != 0 || !S_ISREG(St.st_mode) || St.st_size < 0 || St.st_size > MaxResourceBytes)
    return false;
  std::vector<uint8_t> Bytes(static_cast<size_t>(St.st_size));
  size_t Done = 0;
  // read may deliver less than asked for, and a signal may interrupt it. If the file has become
  // shorter since fstat, read returns 0 and the whole load fails; bytes appended since then are
  // left out. An empty file skips the loop and succeeds.
  while (Done < Bytes.size()) {
    const ssize_t N = read(File.Get(), Bytes.data() + Done, Bytes.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Done += static_cast<size_t>(N);
  }
  if (!Bytes.empty()) Data.Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  Data.SetPosition(0);
  return true;
}

// The handler fills Data and sets Success. An empty answer counts as a failure, unlike an empty
// local file. On failure the stream is cleared, so that a partial answer does not reach a decoder;
// on success it is rewound for the reader.
bool TBriselNativeContainer::FetchUrl(const std::string& Url, TMemoryStream& Data) {
  Data.Clear();
  if (!OnFetchUrl) return false;
  bool Success = false;
  OnFetchUrl(this, Url, Data, Success);
  if (!Success || Data.Size() <= 0 || Data.Size() > MaxResourceBytes) {
    Data.Clear();
    return false;
  }
  Data.SetPosition(0);
  return true;
}

// Key must already be resolved, as CacheKey or ResolveUrl return it. Data URIs come first because
// HasFetchableScheme refuses them, and they would otherwise be looked up as files.
bool TBriselNativeContainer::ReadResource(const std::string& Key, TMemoryStream& Data) {
  Data.Clear();
  if (Key.starts_with("data:")) {
    std::unique_ptr<TMemoryStream> Decoded;
    if (!DecodeDataURI(Key, Decoded) || Decoded->Size() > MaxResourceBytes) return false;
    Data.LoadFromStream(*Decoded);
    Data.SetPosition(0);
    return true;
  }
  if (HasFetchableScheme(Key)) return FetchUrl(Key, Data);
  return ReadLocalFile(Key, Data);
}

// ---- images ----

bool TBriselNativeContainer::TryGetCachedHandle(const std::string& Key, uint64_t& Handle) const {
  // Animations are asked first, since their handles are kept only there; their first frame stands
  // for the image where a single handle is needed.
  Handle = 0;
  if (const auto It = FAnimations.find(Key); It != FAnimations.end() && It->second && !It->second->Frames.empty()) {
    Handle = It->second->Frames.front().Handle;
    return true;
  }
  if (const auto It = FImages.find(Key); It != FImages.end()) {
    Handle = It->second;
    return true;
  }
  return false;
}

uint64_t TBriselNativeContainer::GetCachedImage(std::string_view Source, std::string_view ABaseUrl) {
  const std::string Key = CacheKey(Source, ABaseUrl);
  uint64_t Handle = 0;
  if (TryGetCachedHandle(Key, Handle)) return Handle;
  // A failed source is not tried again until FailedLoadRetry has passed, so repeated layout and
  // painting do not repeat the file or network access. The absolute difference also allows a retry
  // when the clock has been set back by more than that.
  if (const auto It = FFailedLoads.find(Key);
      It != FFailedLoads.end() && std::fabs(CurrentTime() - It->second) < FailedLoadRetry)
    return 0;
  try {
    if (Key.size() >= 2 && Key.front() == '#') {
      Handle = ResolvePendingImage(Key);
    } else if (Key.size() >= 2 && Key.front() == '@') {
      Handle = LoadFromResource(std::string_view(Key).substr(1));
    } else if (Key.empty() || (Key.starts_with("data:") && Key.size() < 6)) {
      Handle = 0;
    } else {
      TMemoryStream Data;
      if (ReadResource(Key, Data)) {
        Handle = DecodeStreamToHandle(&Data, Key);
        // An SVG file may start with a comment or white space, which the signature test misses.
        if (Handle == 0 && Canvas && Data.Size() > 0 && !HasFetchableScheme(Key) && !Key.starts_with("data:") &&
            Key.size() > 4 && SameNameNoCase(std::string_view(Key).substr(Key.size() - 4), ".svg"))
          Handle = Canvas->LoadSVGFromData(Data.Memory(), static_cast<int32_t>(Data.Size()));
      }
    }
  } catch (const std::exception&) {
    Handle = 0;
  }
  if (Handle != 0) {
    FFailedLoads.erase(Key);
    // An animation already owns its first frame through FAnimations. Entering the handle here as
    // well would free it twice.
    if (!FAnimations.contains(Key)) FImages[Key] = Handle;
  } else {
    FFailedLoads[Key] = CurrentTime();
  }
  return Handle;
}

uint64_t TBriselNativeContainer::DecodeStreamToHandle(TStream* Stream, const std::string& Key) {
  if (!Canvas || !Stream || Stream->Size() <= 0 || Stream->Size() > MaxResourceBytes) return 0;
  if (DetectImageType(*Stream) != TBriselStreamImageType::sitSvg) {
    if (BriselIsGifStream(*Stream) || BriselIsApngStream(*Stream) || BriselIsWebPAnimStream(*Stream)) {
      uint64_t Handle = 0;
      // The return value only tells whether an animation was stored, so the handle is tested
      // instead: a file with a single frame gives false and still a usable image. With no handle
      // the code goes on to decode a still picture.
      TryDecodeAnimated(Stream, Key, Handle);
      if (Handle != 0) return Handle;
    }
    // The format tests and a failed animation decoder may have moved the position, and the still
    // decoder needs the stream from its beginning.
    Stream->SetPosition(0);
    return Canvas->LoadImageFromStream(*Stream);
  }
  // A stream that already lies in memory is passed on directly; others are copied first, because
  // the SVG loader takes a pointer and a size.
  if (auto* Memory = dynamic_cast<TCustomMemoryStream*>(Stream))
    return Canvas->LoadSVGFromData(Memory->Memory(), static_cast<int32_t>(Memory->Size()));
  TMemoryStream Copy;
  Stream->SetPosition(0);
  Copy.CopyFrom(*Stream, 0);
  return Canvas->LoadSVGFromData(Copy.Memory(), static_cast<int32_t>(Copy.Size()));
}

// True means that the animation is now in FAnimations under Key. False with a nonzero Handle means
// a single image that the caller has to keep; false with 0 means that nothing was decoded and, if
// the decoder returned nothing, that the stream is back where it was.
bool TBriselNativeContainer::TryDecodeAnimated(TStream* Stream, const std::string& Key, uint64_t& Handle) {
  Handle = 0;
  if (!Canvas || !Stream) return false;
  const int64_t Start = Stream->Position();
  std::shared_ptr<TBriselAnimatedImage> Image = Canvas->LoadAnimatedFromStream(Stream);
  if (!Image) {
    Stream->SetPosition(Start);
    return false;
  }
  if (Image->Frames.size() > 1 && !Key.empty()) {
    // Replacing the map entry directly would lose the frame handles of an earlier animation with
    // the same key, or pull it from under a cursor that still shows it.
    DropAnimation(Key);
    FAnimations[Key] = Image;
    Handle = Image->Frames.front().Handle;
    if (OnAnimatedImageLoaded) OnAnimatedImageLoaded(this, Key, Image.get());
    return true;
  }
  if (!Image->Frames.empty()) Handle = Image->Frames.front().Handle;
  // Reached with more than one frame only when Key is empty, as for program resources: the first
  // frame survives as a still image and the rest are freed. The list is then cleared, since its
  // first handle now belongs to the caller.
  for (size_t I = 1; I < Image->Frames.size(); ++I) Canvas->FreeImage(Image->Frames[I].Handle);
  Image->ClearFrames();
  return false;
}

// The bytes registered under a name are used once: they leave the map before decoding and are
// released afterwards. Later requests are answered from the image caches, and if decoding fails
// the image has to be registered again.
uint64_t TBriselNativeContainer::ResolvePendingImage(const std::string& Key) {
  const auto It = FPendingImages.find(Key);
  if (It == FPendingImages.end()) return 0;
  std::unique_ptr<TMemoryStream> Stream = std::move(It->second);
  FPendingImages.erase(It);
  if (!Stream) return 0;
  Stream->SetPosition(0);
  return DecodeStreamToHandle(Stream.get(), Key);
}

uint64_t TBriselNativeContainer::LoadFromResource(std::string_view Name) {
  try {
    const std::string_view Bytes = ResourceData(Name);
    if (Bytes.empty() || static_cast<int64_t>(Bytes.size()) > MaxResourceBytes) return 0;
    TReadOnlyStream Stream(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    // The empty key tells TryDecodeAnimated not to store an animation, so an animated resource
    // shows its first frame only.
    return DecodeStreamToHandle(&Stream, std::string());
  } catch (const std::exception&) {
    return 0;
  }
}

// Only fills the cache: the handle, or the time of the failure, is found there by later size
// queries and drawing calls.
void TBriselNativeContainer::LoadImage(std::string_view Source, std::string_view ABaseUrl, bool) {
  GetCachedImage(Source, ABaseUrl);
}

void TBriselNativeContainer::GetImageSize(std::string_view Source, std::string_view ABaseUrl, TBriselSize& Size) {
  Size = TBriselSize{};
  const uint64_t Handle = GetCachedImage(Source, ABaseUrl);
  if (Handle != 0 && Canvas) Canvas->GetImageSize(Handle, Size.Width, Size.Height);
}

void TBriselNativeContainer::GetImageInfo(std::string_view Source, std::string_view ABaseUrl, TBriselSize& Size,
                                          bool& HasRatio, float& Ratio) {
  Size = TBriselSize{};
  HasRatio = false;
  Ratio = 0;
  const uint64_t Handle = GetCachedImage(Source, ABaseUrl);
  if (Handle == 0 || !Canvas) return;
  Canvas->GetImageSize(Handle, Size.Width, Size.Height);
  float R = 0;
  if (Canvas->GetImageAspectInfo(Handle, R)) {
    HasRatio = true;
    Ratio = R;
  }
}

// Keeps a copy of the bytes and decodes it at the first use. The old image of that name goes
// first, so an empty or oversized stream leaves the name with no image.
void TBriselNativeContainer::RegisterImage(std::string_view Name, TStream& Stream) {
  UnregisterImage(Name);
  if (Stream.Size() <= 0 || Stream.Size() > MaxResourceBytes) return;
  auto Copy = std::make_unique<TMemoryStream>();
  Stream.SetPosition(0);
  Copy->CopyFrom(Stream, 0);
  Copy->SetPosition(0);
  FPendingImages["#" + std::string(Name)] = std::move(Copy);
  // The name may have been asked for before it was registered. Its recorded failure would
  // otherwise hide the new image until the retry time is over.
  FFailedLoads.clear();
}

// A name can be decoded as an animation, decoded as a still image or waiting as bytes, so the
// three places are cleared. An animation still on show is only retired here and freed by a later
// purge.
void TBriselNativeContainer::UnregisterImage(std::string_view Name) {
  const std::string Key = "#" + std::string(Name);
  PurgeRetiredAnimations(false);
  DropAnimation(Key);
  if (const auto It = FImages.find(Key); It != FImages.end()) {
    if (Canvas && It->second != 0) Canvas->FreeImage(It->second);
    FImages.erase(It);
  }
  FPendingImages.erase(Key);
}

void TBriselNativeContainer::FreeAnimation(TBriselAnimatedImage& Image) {
  if (Canvas)
    for (const TBriselAnimFrame& Frame : Image.Frames)
      if (Frame.Handle != 0) Canvas->FreeImage(Frame.Handle);
  Image.ClearFrames();
}

// The entry leaves the map before OnAnimationInUse is asked, so a lookup made from the handler no
// longer finds it. An animation in use moves to the retired list with its frames intact, because
// cursors may still point at it; without a handler it is freed at once.
void TBriselNativeContainer::DropAnimation(const std::string& Key) {
  const auto It = FAnimations.find(Key);
  if (It == FAnimations.end()) return;
  std::shared_ptr<TBriselAnimatedImage> Image = std::move(It->second);
  FAnimations.erase(It);
  if (!Image) return;
  if (OnAnimationInUse && OnAnimationInUse(Image.get()))
    FRetiredAnimations.push_back(std::move(Image));
  else
    FreeAnimation(*Image);
}

void TBriselNativeContainer::PurgeRetiredAnimations(bool Force) {
  // Runs from the back so that erasing an entry does not shift those still to be visited. Testing
  // before decrementing also copes with an empty list, as the index is unsigned.
  for (size_t I = FRetiredAnimations.size(); I-- > 0;) {
    TBriselAnimatedImage* Image = FRetiredAnimations[I].get();
    // Force ignores whether an animation is in use and is meant for the destructor, when no frame
    // may outlive the canvas.
    if (Force || !OnAnimationInUse || !Image || !OnAnimationInUse(Image)) {
      std::shared_ptr<TBriselAnimatedImage> Gone = std::move(FRetiredAnimations[I]);
      FRetiredAnimations.erase(FRetiredAnimations.begin() + static_cast<std::ptrdiff_t>(I));
      if (Gone) FreeAnimation(*Gone);
    }
  }
}

// Images registered by name ("#") stay, because their bytes were given up on decoding and could
// not be loaded again. The others can be read from their source once more, and clearing the
// failures lets the next document try at once.
void TBriselNativeContainer::ReleaseDocumentImages() {
  FFailedLoads.clear();
  // The keys are collected first, since erasing from the map inside the loop over it would
  // invalidate the loop's own iterator.
  std::vector<std::string> Keys;
  for (const auto& [Key, Handle] : FImages)
    if (Key.empty() || Key.front() != '#') Keys.push_back(Key);
  for (const std::string& Key : Keys) {
    const auto It = FImages.find(Key);
    const uint64_t Handle = It->second;
    FImages.erase(It);
    if (Canvas && Handle != 0) Canvas->FreeImage(Handle);
  }
  Keys.clear();
  for (const auto& [Key, Image] : FAnimations)
    if (Key.empty() || Key.front() != '#') Keys.push_back(Key);
  for (const std::string& Key : Keys) DropAnimation(Key);
  PurgeRetiredAnimations(false);
}

// Looks in the cache only and loads nothing: the result is null until GetCachedImage has decoded
// the source, and also for still images. The container keeps ownership of the object.
TBriselAnimatedImage* TBriselNativeContainer::GetAnimatedImage(std::string_view Source, std::string_view ABaseUrl) {
  const auto It = FAnimations.find(CacheKey(Source, ABaseUrl));
  return It == FAnimations.end() ? nullptr : It->second.get();
}

TBriselAnimationCursor* TBriselNativeContainer::AcquireAnimationCursor(void* Owner, TBriselAnimatedImage* Image) {
  if (!Image || !OnAcquireAnimationCursor) return nullptr;
  return OnAcquireAnimationCursor(this, Owner, Image);
}

void TBriselNativeContainer::ReleaseAnimationCursor(TBriselAnimationCursorBase* Cursor) {
  if (Cursor && OnReleaseAnimationCursor) OnReleaseAnimationCursor(this, Cursor);
}

TBriselTimedAnimationCursor* TBriselNativeContainer::AcquireTimedAnimationCursor(
    void* Owner, std::unique_ptr<TBriselSvgAnimTimeline> Timeline) {
  if (OnAcquireTimedCursor) return OnAcquireTimedCursor(this, Owner, std::move(Timeline));
  return TBriselContainer::AcquireTimedAnimationCursor(Owner, std::move(Timeline));
}

// Loads the image if needed. The result is null when loading fails or when the handle has no SVG
// renderer, as for bitmaps.
std::unique_ptr<TBriselSvgAnimTimeline> TBriselNativeContainer::CreateSvgAnimationTimeline(
    std::string_view Source, std::string_view ABaseUrl) {
  const uint64_t Handle = GetCachedImage(Source, ABaseUrl);
  if (Handle == 0 || !Canvas) return nullptr;
  TBriselSvgCanvasRenderer* Renderer = Canvas->ImageSvgRenderer(Handle);
  return Renderer ? Renderer->CreateAnimationTimeline() : nullptr;
}

// ---- style sheets ----

void TBriselNativeContainer::ImportCss(std::string& Text, std::string_view Url, std::string& ABaseUrl) {
  // ABaseUrl goes both ways: on entry it is the base for Url, and after a successful load it is
  // the folder of the sheet, so that relative addresses inside the sheet resolve against that. If
  // the resource cannot be read, Text is empty and ABaseUrl is unchanged.
  Text.clear();
  const std::string Key = ResolveUrl(Url, ABaseUrl);
  // The folder is cached together with the text, because a cached sheet must hand back the same
  // base for its nested imports as the first load did.
  if (const auto It = FCssCache.find(Key); It != FCssCache.end()) {
    Text = It->second.Text;
    ABaseUrl = It->second.BaseUrl;
    return;
  }
  TMemoryStream Data;
  try {
    if (HasFetchableScheme(Key)) {
      if (!FetchUrl(Key, Data)) return;
      Text = ReadAsText(Data);
      const TBriselUrl U = TBriselUrl::Create(Key);
      // A URL without a path is its own root.
      const std::string Folder = U.Path.empty() ? std::string("/") : BriselUrlPathDirectoryName(U.Path);
      ABaseUrl = TBriselUrl::Create(U.Scheme, U.Authority, Folder, "", "").Text;
      // An empty fetched sheet is not stored and will be requested again, whereas an empty local
      // file is cached below.
      if (!Text.empty()) FCssCache[Key] = TCssCacheEntry{Text, ABaseUrl};
      return;
    }
    if (!ReadLocalFile(Key, Data)) return;
    Text = ReadAsText(Data);
    // Relative keys lie in the base folder.
    ABaseUrl = ExtractFilePath(Key.starts_with("/") ? Key : IncludeTrailingPathDelimiter(FBaseFolder) + Key);
    FCssCache[Key] = TCssCacheEntry{Text, ABaseUrl};
  } catch (const std::exception&) {
    Text.clear();
  }
}

// ---- fonts and text ----

uint64_t TBriselNativeContainer::CreateFont(const TBriselFontDescription& Description, TBriselDocument* Document,
                                            TBriselFontMetrics& Metrics) {
  // Replaces family names that match a font-face entry by the name of the installed font, then
  // looks for an equal description in FFonts. A hit raises the use count and returns the same
  // handle with its stored metrics; otherwise the canvas creates the font. 0 means failure, which
  // is not cached.
  Metrics = TBriselFontMetrics{};
  if (!Canvas) return 0;
  TBriselFontDescription Desc = Description;
  if (Document && !Document->FontFaces().Entries.empty()) {
    TBriselFontFaceList& Entries = Document->FontFaces().Entries;
    const bool WantItalic = Desc.Style != 0;
    bool Changed = false;
    std::string Rebuilt;
    size_t Start = 0;
    // The end of the list counts as a comma, so the last name is handled like the others, and
    // Start then moves past the size and ends the loop. Empty names between commas are dropped.
    while (Start <= Desc.Family.size()) {
      size_t Comma = Desc.Family.find(',', Start);
      if (Comma == std::string::npos) Comma = Desc.Family.size();
      std::string Name = TrimControl(std::string_view(Desc.Family).substr(Start, Comma - Start));
      Start = Comma + 1;
      if (Name.size() >= 2 && (Name.front() == '\'' || Name.front() == '"')) Name = Name.substr(1, Name.size() - 2);
      if (Name.empty()) continue;
      std::string Emit = Name;
      // Picks the best entry, tries to install it and picks again. A pass that does not leave the
      // loop marks an entry as installed or failed; failed entries and installed ones without a
      // family name are skipped afterwards, so the loop ends and falls back to the next best face.
      for (;;) {
        TBriselFontFaceEntry* Best = nullptr;
        int64_t BestScore = 0;
        for (const auto& Entry : Entries) {
          if (!Entry || !SameNameNoCase(Entry->Family, Name) || Entry->Failed) continue;
          if (Entry->Installed && Entry->InstalledFamily.empty()) continue;
          // The distance in weight, plus 10000 for the wrong slant, which outweighs any usual
          // difference in weight. Wanted 700 upright: an upright 400 scores 300, an italic 700
          // scores 10000, so the upright one wins. On a tie the entry that comes first stays.
          const int64_t Score = std::abs(static_cast<int64_t>(Entry->Weight) - Desc.Weight) +
                                (Entry->Italic != WantItalic ? 10000 : 0);
          if (!Best || Score < BestScore) {
            Best = Entry.get();
            BestScore = Score;
          }
        }
        if (!Best) break;
        if (Best->Installed) {
          Emit = Best->InstalledFamily;
          Changed = true;
          break;
        }
        FetchAndInstallFontFace(*Best);
        if (!Best->Installed) Best->Failed = true;
      }
      if (!Rebuilt.empty()) Rebuilt += ", ";
      Rebuilt += Emit.find(' ') != std::string::npos ? "\"" + Emit + "\"" : Emit;
    }
    // Without an installed match the description keeps its original text, so fonts that use no
    // font-face entry have the same key with or without a document that declares some.
    if (Changed) Desc.Family = Rebuilt;
  }
  // Built after the names were replaced, so a description that now means a downloaded font does
  // not share an entry with the system font of the original name.
  const std::string Key = Desc.Hash();
  if (const auto It = FFonts.find(Key); It != FFonts.end()) {
    ++It->second.Uses;
    Metrics = It->second.Metrics;
    return It->second.Handle;
  }
  const uint64_t Handle = Canvas->CreateFont(Desc, Metrics);
  if (Handle == 0) return 0;
  // Lines of text stack on whole pixels, as in browsers: the ascent, the descent and the
  // leading are each rounded, so that a line of "normal" height is a whole number of pixels
  // and every baseline lies on a pixel row.
  const float Leading = std::max(0.0f, Metrics.Height - Metrics.Ascent - Metrics.Descent);
  // The leading above is taken from the unrounded values. Example: height 18.6, ascent 14.4 and
  // descent 3.5 leave 0.7, so the parts become 14, 4 and 1 and the line is 19 pixels high.
  Metrics.Ascent = std::round(Metrics.Ascent);
  Metrics.Descent = std::round(Metrics.Descent);
  Metrics.Height = Metrics.Ascent + Metrics.Descent + std::round(Leading);
  // Comes after the rounding so that it works on the final values, and before the metrics are
  // stored, so that later hits in the cache get the same result.
  Metrics.CalcShifts();
  FFonts[Key] = TFontEntry{Handle, Metrics, 1};
  // The way back from handle to key, which DeleteFont needs because it is given only the handle.
  FFontKeys[Handle] = Key;
  return Handle;
}

// Equal descriptions share one handle: after two calls of CreateFont the first DeleteFont only
// lowers the count from 2 to 1, and the second frees the font. The key entry is removed last
// because it holds the key for the lookup in FFonts.
void TBriselNativeContainer::DeleteFont(uint64_t Font) {
  // Unknown handles (a second delete) are ignored rather than freed twice.
  const auto KeyIt = FFontKeys.find(Font);
  if (KeyIt == FFontKeys.end()) return;
  const auto It = FFonts.find(KeyIt->second);
  if (It != FFonts.end() && --It->second.Uses > 0) return;
  if (It != FFonts.end()) FFonts.erase(It);
  FFontKeys.erase(KeyIt);
  if (Canvas) Canvas->DeleteFont(Font);
}

void TBriselNativeContainer::UninstallFont(uint64_t Font) {
  if (Canvas) Canvas->UninstallFont(Font);
}

// Tries the sources in their order and stops at the first one the canvas installs. A source that
// cannot be read, raises an exception or is not accepted is passed over; when none is left, Failed
// keeps CreateFont from trying this entry again.
void TBriselNativeContainer::FetchAndInstallFontFace(TBriselFontFaceEntry& Entry) {
  if (Entry.Sources.empty()) {
    Entry.Failed = true;
    return;
  }
  for (const TBriselFontFaceSrc& Source : Entry.Sources) {
    // A source without a format is tried as well, since nothing says that it is unsuitable.
    if (!Source.Format.empty() && Source.Format != "truetype") continue;
    const std::string Url =
        Source.Url.starts_with("data:") ? Source.Url : ResolveUrl(Source.Url, Entry.StyleBaseUrl);
    TMemoryStream Data;
    try {
      if (!ReadResource(Url, Data) || Data.Size() <= 0) continue;
    } catch (const std::exception&) {
      continue;
    }
    uint64_t Handle = 0;
    if (Canvas && Canvas->InstallFontFromMemory(Data.Memory(), static_cast<int32_t>(Data.Size()), Handle)) {
      Entry.Installed = true;
      Entry.FontHandle = Handle;
      // The name stored in the font data can differ from the one the style sheet uses, and it is
      // what CreateFont writes into the family list. When it is empty, CreateFont skips the entry.
      Entry.InstalledFamily = BriselGetTtfFamilyName(Data.Memory(), static_cast<size_t>(Data.Size()));
      return;
    }
  }
  Entry.Failed = true;
}

float TBriselNativeContainer::TextWidth(std::string_view Text, uint64_t Font) {
  if (!Canvas || Font == 0) return 0;
  return Canvas->MeasureText(Text, Font);
}

void TBriselNativeContainer::DrawText(uint64_t, std::string_view Text, uint64_t Font, TBriselWebColor Color,
                                      const TBriselPosition& Pos) {
  if (!Canvas || Font == 0 || Text.empty()) return;
  Canvas->DrawText(Text, Font, Color, Pos.X, Pos.Y, Pos.Width, Pos.Height);
}

// Without a canvas it assumes 96 pixels to the inch, with 72 points to the inch: 12 points are 16
// pixels.
float TBriselNativeContainer::PtToPx(float Points) { return Canvas ? Canvas->PtToPx(Points) : Points * 96 / 72; }

void TBriselNativeContainer::TransformText(std::string& Text, TBriselTextTransform Transform) {
  switch (Transform) {
    case TBriselTextTransform::ttUppercase: Text = ChangeCaseText(Text, true); return;
    case TBriselTextTransform::ttLowercase: Text = ChangeCaseText(Text, false); return;
    case TBriselTextTransform::ttCapitalize: break;
    default: return;
  }
  std::string Out;
  Out.reserve(Text.size());
  bool WordStart = true;
  int32_t Pos = 0;
  const int32_t Size = static_cast<int32_t>(Text.size());
  while (Pos < Size) {
    const int32_t Start = Pos;
    const uint32_t C = ReadUtf8Char(Text, Pos);
    if (Pos == Start) ++Pos;  // an ill-formed byte: copied below as it is
    const std::string_view Original = std::string_view(Text).substr(static_cast<size_t>(Start),
                                                                     static_cast<size_t>(Pos - Start));
    if (IsWordBreakSpace(C)) {
      WordStart = true;
      Out.append(Original);
      continue;
    }
    // The first visible character uses up the word start even if it has no upper case: "hello
    // (world)" becomes "Hello (world)", since "(" comes before the w. Control characters leave the
    // word start open.
    if (WordStart && C > 32 && C != 0xFFFD) {
      WordStart = false;
      const uint32_t Upper = ChangeCase(C, true);
      if (Upper != C) {
        AppendUtf8Char(Out, Upper);
        continue;
      }
    } else if (C > 32) {
      WordStart = false;
    }
    Out.append(Original);
  }
  Text = std::move(Out);
}

// ---- drawing ----

void TBriselNativeContainer::DrawListMarker(uint64_t, const TBriselListMarker& Marker) {
  if (!Canvas) return;
  const TBriselPosition& P = Marker.Pos;
  // The smaller side keeps circles and squares even when the marker box is not square.
  const float Size = std::min(P.Width, P.Height);
  switch (Marker.MarkerType) {
    case 1: Canvas->DrawEllipse(P.X, P.Y, Size, Size, Marker.Color, 1); break;
    case 2: Canvas->FillEllipse(P.X, P.Y, Size, Size, Marker.Color); break;
    case 3: Canvas->FillRect(P.X, P.Y, Size, Size, Marker.Color); break;
    case 0: break;  // list-style-type none shows no marker
    default:
      // Other marker types print the item's number with a full stop, such as "7.", and need a font
      // for it; without one nothing is drawn.
      if (Marker.Font != 0)
        Canvas->DrawText(std::to_string(Marker.Index) + ".", Marker.Font, Marker.Color, P.X, P.Y, P.Width, P.Height);
      break;
  }
}

void TBriselNativeContainer::DrawImage(uint64_t, const TBriselBackgroundLayer& Layer, std::string_view Source,
                                       std::string_view ABaseUrl, uint64_t Image, double AnimationTime) {
  if (!Canvas) return;
  // A handle passed in, such as the current frame of an animation, takes precedence over the
  // cached image of the source.
  const uint64_t Handle = Image != 0 ? Image : GetCachedImage(Source, ABaseUrl);
  if (Handle == 0) return;
  if (TBriselSvgCanvasRenderer* Renderer = Canvas->ImageSvgRenderer(Handle)) Renderer->SetAnimationTime(AnimationTime);
  const TBriselPosition& Origin = Layer.OriginBox;
  // A tile without a positive size cannot be repeated to fill an area. The negated tests also stop
  // values that are not numbers.
  if (!(Origin.Width > 0) || !(Origin.Height > 0)) return;
  const bool RepeatX = Layer.Repeat == bgrRepeat || Layer.Repeat == bgrRepeatX;
  const bool RepeatY = Layer.Repeat == bgrRepeat || Layer.Repeat == bgrRepeatY;
  TCanvasStateGuard Guard(*Canvas);
  Canvas->SetClipRect(Layer.ClipBox, Layer.BorderRadius);
  if (!RepeatX && !RepeatY) {
    Canvas->DrawImage(Handle, Origin.X, Origin.Y, Origin.Width, Origin.Height);
    return;
  }
  // The area to tile is the clip box, cut down to a single tile in the direction that does not
  // repeat. With bgrRepeatX it is as wide as the clip box and one tile high.
  TBriselPosition Area = Layer.ClipBox;
  if (!RepeatX) {
    Area.X = Origin.X;
    Area.Width = Origin.Width;
  }
  if (!RepeatY) {
    Area.Y = Origin.Y;
    Area.Height = Origin.Height;
  }
  Canvas->FillTiledImage(Handle, Origin.X, Origin.Y, Origin.Width, Origin.Height, Area.X, Area.Y, Area.Width,
                         Area.Height);
}

void TBriselNativeContainer::DrawSolidFill(uint64_t, const TBriselBackgroundLayer& Layer, TBriselWebColor Color) {
  if (!Canvas || Color.A == 0) return;
  TCanvasStateGuard Guard(*Canvas);
  // The border box is filled as a whole and the clip box limits what shows, so a background
  // clipped to a smaller box needs no shape of its own.
  Canvas->SetClipRect(Layer.ClipBox, Layer.BorderRadius);
  const TBriselPosition& B = Layer.BorderBox;
  Canvas->FillRoundedRect(B.X, B.Y, B.Width, B.Height, Layer.BorderRadius, Color);
}

// Callers check Canvas before. Kind must match the real type of Gradient, 0 for linear and 1 for
// radial, because the cast is not checked.
void TBriselNativeContainer::PaintGradient(const TBriselBackgroundLayer& Layer, const TBriselGradientBase& Gradient,
                                           int Kind) {
  const TBriselPosition& O = Layer.OriginBox;
  TCanvasStateGuard Guard(*Canvas);
  Canvas->SetClipRect(Layer.ClipBox, Layer.BorderRadius);
  if (Kind == 0)
    Canvas->FillLinearGradient(O.X, O.Y, O.Width, O.Height, Layer.BorderRadius,
                               static_cast<const TBriselLinearGradientLayer*>(&Gradient));
  else
    Canvas->FillRadialGradient(O.X, O.Y, O.Width, O.Height, Layer.BorderRadius,
                               static_cast<const TBriselRadialGradientLayer*>(&Gradient));
}

void TBriselNativeContainer::DrawLinearGradient(uint64_t, const TBriselBackgroundLayer& Layer,
                                                const TBriselLinearGradientLayer& Gradient) {
  if (!Canvas) return;
  if (!NeedsSampling(Gradient)) return PaintGradient(Layer, Gradient, 0);
  TBriselLinearGradientLayer Sampled = Gradient;
  Sampled.ColorPoints = SampledColorPoints(Gradient);
  // The new stops hold sRGB colours already blended in the wanted space. With the old value left
  // in place the copy would claim a space its stops are no longer meant for. The caller's gradient
  // is not changed.
  Sampled.ColorSpace = csSrgb;
  PaintGradient(Layer, Sampled, 0);
}

void TBriselNativeContainer::DrawRadialGradient(uint64_t, const TBriselBackgroundLayer& Layer,
                                                const TBriselRadialGradientLayer& Gradient) {
  if (!Canvas) return;
  if (!NeedsSampling(Gradient)) return PaintGradient(Layer, Gradient, 1);
  TBriselRadialGradientLayer Sampled = Gradient;
  Sampled.ColorPoints = SampledColorPoints(Gradient);
  Sampled.ColorSpace = csSrgb;
  PaintGradient(Layer, Sampled, 1);
}

void TBriselNativeContainer::DrawConicGradient(uint64_t, const TBriselBackgroundLayer& Layer,
                                               const TBriselConicGradientLayer& Gradient) {
  if (!Canvas || Gradient.ColorPoints.empty()) return;
  RenderConic(Layer, Gradient);
}

// Renders the visible part of the tile into a temporary image, using a table of colours by angle
// so that a pixel costs one lookup instead of a colour conversion. The image is freed again after
// drawing. Canvas must not be null and the gradient must have points, as DrawConicGradient checks.
void TBriselNativeContainer::RenderConic(const TBriselBackgroundLayer& Layer,
                                         const TBriselConicGradientLayer& Gradient) {
  // Infinite or undefined coordinates would reach the conversions to int32_t further down, where
  // the result is undefined.
  if (!IsFiniteBox(Layer.ClipBox) || !IsFiniteBox(Layer.OriginBox)) return;
  if (!std::isfinite(Gradient.CenterX) || !std::isfinite(Gradient.CenterY) || !std::isfinite(Gradient.StartAngle))
    return;
  // Only the part of the tile that can show is rendered.
  const TBriselPosition &C = Layer.ClipBox, &O = Layer.OriginBox;
  const double Left = std::max(C.X, O.X), Top = std::max(C.Y, O.Y);
  const double Right = std::min(C.X + C.Width, O.X + O.Width), Bottom = std::min(C.Y + C.Height, O.Y + O.Height);
  if (!(Right > Left) || !(Bottom > Top)) return;
  float ScaleX = 1, ScaleY = 1;
  Canvas->GetTransformScale(ScaleX, ScaleY);
  // Renders in device pixels so that the result is sharp on scaled output: 100 units at scale 2
  // give 200 pixels. A scale that is not positive and finite counts as 1.
  const double SX = std::isfinite(ScaleX) && ScaleX > 0 ? ScaleX : 1;
  const double SY = std::isfinite(ScaleY) && ScaleY > 0 ? ScaleY : 1;
  double PW = std::max(1.0, std::ceil((Right - Left) * SX)), PH = std::max(1.0, std::ceil((Bottom - Top) * SY));
  if (PW * PH > static_cast<double>(MaxGradientPixels)) {
    // The square root spreads the reduction over both sides: four times too many pixels halve the
    // width and the height. The image is stretched back to the full rectangle when drawn.
    const double Shrink = std::sqrt(static_cast<double>(MaxGradientPixels) / (PW * PH));
    PW = std::max(1.0, std::floor(PW * Shrink));
    PH = std::max(1.0, std::floor(PH * Shrink));
  }
  // A very thin tile can stay over the limit, because a side does not shrink below 1: 1 by four
  // times the limit gives 1 by twice the limit. This cuts it to the limit and keeps the casts in
  // range.
  PW = std::min(PW, static_cast<double>(MaxGradientPixels));
  PH = std::min(PH, static_cast<double>(MaxGradientPixels));
  const int32_t W = static_cast<int32_t>(PW), H = static_cast<int32_t>(PH);
  // One premultiplied BGRA colour per step of a full turn.
  constexpr int32_t Steps = 4096;
  std::vector<std::array<uint8_t, 4>> Table(Steps);
  for (int32_t I = 0; I < Steps; ++I) {
    // Samples the middle of the step, so the error is at most half a step to either side.
    const TBriselWebColor Col = BriselGradientColorAt(Gradient, (I + 0.5) / Steps);
    // Adding 127 rounds to the nearest value: 200 at alpha 128 is 25727 / 255, which gives 100.
    auto Pre = [&](uint8_t V) { return static_cast<uint8_t>((V * Col.A + 127) / 255); };
    Table[static_cast<size_t>(I)] = {Pre(Col.B), Pre(Col.G), Pre(Col.R), Col.A};
  }
  std::vector<uint8_t> Pixels(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
  // The size of one image pixel in page units. It follows from the final W and H, so the angles
  // stay right when the image was reduced.
  const double StepX = (Right - Left) / W, StepY = (Bottom - Top) / H;
  const double Start = Gradient.StartAngle;
  for (int32_t Y = 0; Y < H; ++Y) {
    const double DY = Top + (Y + 0.5) * StepY - Gradient.CenterY;
    uint8_t* Row = Pixels.data() + static_cast<size_t>(Y) * static_cast<size_t>(W) * 4;
    for (int32_t X = 0; X < W; ++X) {
      const double DX = Left + (X + 0.5) * StepX - Gradient.CenterX;
      // 0 degrees points up, angles grow clockwise (y grows downwards).
      const double Angle = std::atan2(DX, -DY) * 180 / M_PI;
      // Measures the angle from the start as a fraction of a turn. With a start of 90 degrees, a
      // point straight up has angle 0, which gives -0.25 and, after adding 1, 0.75: table entry
      // 3072.
      double T = std::fmod(Angle - Start, 360.0) / 360;
      if (T < 0) T += 1;
      // Rounding can bring T to exactly 1, whose index 4096 would lie one past the end of the
      // table.
      const int32_t Index = std::clamp(static_cast<int32_t>(T * Steps), 0, Steps - 1);
      std::memcpy(Row + static_cast<size_t>(X) * 4, Table[static_cast<size_t>(Index)].data(), 4);
    }
  }
  const uint64_t Image = Canvas->LoadImageFromPixels(W, H, Pixels.data(), W * 4);
  if (Image == 0) return;
  {
    TCanvasStateGuard Guard(*Canvas);
    Canvas->SetClipRect(Layer.ClipBox, Layer.BorderRadius);
    // The tile is rounded with the box's radii, as the canvas does for the other gradients.
    if (Layer.BorderRadius.HasRadius()) Canvas->SetClipRect(Layer.OriginBox, Layer.BorderRadius);
    Canvas->DrawImage(Image, static_cast<float>(Left), static_cast<float>(Top), static_cast<float>(Right - Left),
                      static_cast<float>(Bottom - Top));
  }
  Canvas->FreeImage(Image);
}

void TBriselNativeContainer::DrawBorders(uint64_t, const TBriselBorders& Borders, const TBriselPosition& Pos,
                                         bool Root) {
  if (Canvas) Canvas->DrawBorders(Borders, Pos, Root);
}

void TBriselNativeContainer::DrawHighlight(uint64_t, const TBriselPosition& Pos, TBriselWebColor Color) {
  if (Canvas) Canvas->FillRect(Pos.X, Pos.Y, Pos.Width, Pos.Height, Color);
}

void TBriselNativeContainer::DrawLine(uint64_t, float X1, float Y1, float X2, float Y2, TBriselWebColor Color,
                                      float Width, TBriselTextDecorationStyle Style) {
  if (!Canvas || !(Width > 0)) return;
  // Solid also stands in for double and wavy lines when they cannot be styled below, that is when
  // they are not horizontal or are longer than the limit.
  TBriselBorderStyle Border = TBriselBorderStyle::bsSolid;
  if (Style == TBriselTextDecorationStyle::tdsDotted) Border = TBriselBorderStyle::bsDotted;
  if (Style == TBriselTextDecorationStyle::tdsDashed) Border = TBriselBorderStyle::bsDashed;
  // A horizontal or vertical line of a whole number of pixels is moved onto whole pixel rows
  // (columns): the ones that hold most of it, the upper (left) ones on a tie. Centred on a pixel
  // edge, a 1 px decoration line would smear into two half-tone rows.
  if (Width >= 1 && Width <= 64 && std::nearbyint(Width) == Width) {
    // A line of width 1 at centre 10 covers half of rows 9 and 10: ceil(10 - 0.5 - 0.5) = 9, so
    // the centre becomes 9.5 and row 9 is filled. At 10.2 it becomes 10.5, as most of the line
    // lies in row 10. Width 2 at centre 10 stays where it is.
    const auto Snap = [Width](float Centre) { return std::ceil(Centre - Width / 2 - 0.5f) + Width / 2; };
    if (Y1 == Y2 && std::isfinite(Y1)) Y1 = Y2 = Snap(Y1);
    else if (X1 == X2 && std::isfinite(X1)) X1 = X2 = Snap(X1);
  }
  // The styles other than solid and dashed are drawn here for horizontal lines (the text
  // decorations), each part at most a few line widths below the given position.
  const bool Horizontal = Y1 == Y2 && std::isfinite(Y1) && std::isfinite(X1) && std::isfinite(X2) && X1 < X2;
  // Bounds the work of a very long line; wider than any painted area.
  constexpr float MaxStyledLength = 1 << 16;
  if (Horizontal && X2 - X1 <= MaxStyledLength) {
    if (Style == TBriselTextDecorationStyle::tdsDouble) {
      // Two lines of the width with a gap of the width between them.
      Canvas->DrawLine(X1, Y1, X2, Y2, Color, Width, TBriselBorderStyle::bsSolid);
      // The distance is two widths from centre to centre: with width 1 and the first line at 9.5
      // the second is at 11.5, and row 10 stays empty between them.
      Canvas->DrawLine(X1, Y1 + 2 * Width, X2, Y2 + 2 * Width, Color, Width, TBriselBorderStyle::bsSolid);
      return;
    }
    if (Style == TBriselTextDecorationStyle::tdsDotted) {
      // Square dots, at least 2 px so that they read as dots, a dot's width apart, on whole pixels.
      const float Dot = std::max(2.0f, std::round(Width));
      // Centres the dot on the line and moves it up to a whole row: width 1 at 9.5 has dots of 2,
      // so the top is floor(8.5) = 8 and the dots fill rows 8 and 9.
      const float Top = std::floor(Y1 - Dot / 2);
      // Counted, not summed: far out on the page a float step could stop moving X.
      const float Start = std::round(X1);
      // A dot and its gap take two dot widths. From 10 to 20 with dots of 2 that is ceil(10 / 4) =
      // 3, at 10, 14 and 18. Given the length limit, at most about 16 thousand rectangles are
      // drawn.
      const int32_t Dots = static_cast<int32_t>(std::ceil((X2 - Start) / (2 * Dot)));
      for (int32_t I = 0; I < Dots; ++I) {
        const float X = Start + static_cast<float>(I) * 2 * Dot;
        // Rounding in the float arithmetic may put the last dot at or beyond the end, where its
        // remaining width would be zero or negative.
        if (X >= X2) break;
        Canvas->FillRect(X, Top, std::min(Dot, X2 - X), Dot, Color);
      }
      return;
    }
    if (Style == TBriselTextDecorationStyle::tdsWavy) {
      // A sine wave of three line widths from crest to trough and nine widths from crest to
      // crest, hanging below the line's position so that it clears the glyphs above it. Its phase
      // follows the page's x, so that the pieces of one decoration (one per text run) join up.
      const float Amplitude = 1.5f * Width, Period = 9 * Width;
      // With width 1 at 9.5 the amplitude is 1.5 and the centre 12.5, so the curve runs from 11 to
      // 14. With its thickness it begins at 10.5, half a pixel below the lower edge of a straight
      // line there.
      const float Centre = Y1 + 2 * Amplitude;
      constexpr float Pi = 3.14159265f;
      std::vector<float> Points;
      // Sixteen points per wave look smooth; the lower bound of half a pixel keeps very thin lines
      // from producing huge point lists.
      const float Step = std::max(0.5f, Period / 16);
      // Counted, not summed: far out on the page a float step could stop moving X.
      const int32_t Steps = static_cast<int32_t>(std::ceil((X2 - X1) / Step));
      for (int32_t I = 0; I <= Steps; ++I) {
        // The last step may overshoot, so it is pulled back to end the wave exactly at X2.
        const float At = std::min(X1 + static_cast<float>(I) * Step, X2);
        Points.push_back(At);
        // Reducing the position to one period first keeps the argument of the sine small, so the
        // phase stays accurate far out on the page.
        Points.push_back(Centre + Amplitude * std::sin(2 * Pi * std::fmod(At, Period) / Period));
      }
      Canvas->StrokePolyline(Points, Color, Width);
      return;
    }
  }
  Canvas->DrawLine(X1, Y1, X2, Y2, Color, Width, Border);
}

void TBriselNativeContainer::PushOpacity(float Alpha) {
  if (Canvas) Canvas->PushOpacity(Alpha);
}

void TBriselNativeContainer::PopOpacity() {
  if (Canvas) Canvas->PopOpacity();
}

// Saves the state before clipping, and DelClip restores it, so the two must be paired and nested
// properly with SaveState and RestoreState, which use the same canvas calls. A matrix changed in
// between is also undone.
void TBriselNativeContainer::SetClip(const TBriselPosition& Pos, const TBriselBorderRadiuses& Radii) {
  if (!Canvas) return;
  Canvas->SaveState();
  Canvas->SetClipRect(Pos, Radii);
}

void TBriselNativeContainer::DelClip() {
  if (Canvas) Canvas->RestoreState();
}

void TBriselNativeContainer::SaveState() {
  if (Canvas) Canvas->SaveState();
}

void TBriselNativeContainer::RestoreState() {
  if (Canvas) Canvas->RestoreState();
}

void TBriselNativeContainer::ConcatMatrix(float A, float B, float C, float D, float E, float F) {
  if (Canvas) Canvas->ConcatMatrix(A, B, C, D, E, F);
}

bool TBriselNativeContainer::SupportsTransform() { return Canvas && Canvas->SupportsTransform(); }

// ---- events and small queries ----

void TBriselNativeContainer::SetCaption(std::string_view ACaption) {
  Caption = ACaption;
  if (OnCaptionChanged) OnCaptionChanged(this);
}

void TBriselNativeContainer::OnAnchorClick(std::string_view Url, TBriselElement* Element) {
  if (OnAnchorClickEvent) OnAnchorClickEvent(this, Element, std::string(Url));
}

bool TBriselNativeContainer::OnElementClick(TBriselElement* Element) {
  return OnElementClickEvent ? OnElementClickEvent(this, Element) : false;
}

void TBriselNativeContainer::GetViewport(TBriselPosition& Viewport) {
  Viewport = TBriselPosition::Create(0, 0, ViewportWidth, ViewportHeight);
}

void TBriselNativeContainer::GetMediaFeatures(TBriselMediaFeatures& Features) {
  // Sets the fields to their starting values first, so that those not assigned below are defined.
  // The device size is given as the viewport size, so both kinds of size query give the same
  // answer here.
  Features.Init();
  Features.MediaType = MediaType;
  Features.Width = ViewportWidth;
  Features.Height = ViewportHeight;
  Features.DeviceWidth = ViewportWidth;
  Features.DeviceHeight = ViewportHeight;
  Features.Color = 8;
  Features.ColorIndex = 0;
  Features.Monochrome = 0;
  Features.Resolution = 96;
  switch (ColorScheme) {
    case TBriselColorScheme::bcsLight: Features.DarkScheme = false; break;
    case TBriselColorScheme::bcsDark: Features.DarkScheme = true; break;
    // Asks for the window colour again on each call, so a change of the system's scheme shows the
    // next time the media queries are evaluated.
    default: Features.DarkScheme = BriselSystemPrefersDark(); break;
  }
}

std::unique_ptr<TBriselElement> TBriselNativeContainer::CreateElement(std::string_view, const TBriselAttributeMap*,
                                                                      TBriselDocument*) {
  return nullptr;
}

void TBriselNativeContainer::GetLanguage(std::string& Language, std::string& Culture) {
  Language = "en";
  Culture.clear();
}

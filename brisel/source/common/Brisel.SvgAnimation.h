// The declarative animation of SVG documents (animate, animateTransform and set): how animation
// attribute texts become numbers, colours, strings and times; how one animation maps a document
// time to a value (TBriselSvgAnimation); how the animations of one document are stacked per
// target attribute and evaluated into attribute texts (TBriselSvgAnimationSet); and a snapshot
// of their timing that tells a player when the picture next changes (TBriselSvgAnimTimeline).
//
// Times are seconds (double) on the document timeline, which starts at 0. Everything read from
// the document is bounded: every number is sanitized to [-1e15, 1e15] (NaN and infinities to 0),
// clock values are capped at 10,000,000 s and repeat counts at 10,000,000; a value holds at most
// 4096 numbers, a list 1024 items, begin and end lists 16 times; a set holds at most 4096
// animations and 1,000,000 numbers in all its values. Single-threaded (the renderer's thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisel/source/common/Brisel.WebColor.h"

class TDOMElement;

inline constexpr int32_t SvgAnimMaxAnimations = 4096;
inline constexpr int32_t SvgAnimNumberBudget = 1000000;
inline constexpr int32_t SvgAnimMaxNumbersPerValue = 4096;
inline constexpr int32_t SvgAnimMaxListItems = 1024;
inline constexpr int32_t SvgAnimMaxTimes = 16;
inline constexpr double SvgAnimMaxClock = 10000000.0;
inline constexpr double SvgAnimMaxRepeatCount = 10000000.0;

using TBriselSvgNumberArray = std::vector<double>;
using TBriselSvgStringArray = std::vector<std::string>;

enum class TBriselSvgAnimValueKind : uint8_t { avkNumbers = 0, avkColor = 1, avkString = 2 };

struct TBriselSvgAnimValue {
  TBriselSvgNumberArray Numbers;  // avkNumbers
  std::string Unit;               // shared by all numbers, lower case; empty for none
  TBriselWebColor Color = TBriselWebColor::Black();  // avkColor
  std::string Text;               // the text parsed; the value itself for avkString
};

// The control points of one keySplines segment; the curve runs from (0,0) to (1,1).
struct TBriselSvgSpline {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

enum class TBriselSvgAnimKind : uint8_t { akAnimate = 0, akAnimateTransform = 1, akSet = 2 };
enum class TBriselSvgCalcMode : uint8_t { cmDiscrete = 0, cmLinear = 1, cmPaced = 2, cmSpline = 3 };
// Numbers per value: translate 2, scale 2, rotate 3 (angle, centre x, centre y), skewX 1, skewY 1.
enum class TBriselSvgTransformType : uint8_t { ttTranslate = 0, ttScale = 1, ttRotate = 2, ttSkewX = 3, ttSkewY = 4 };

// The raw attribute texts of one animation element, as collected.
struct TBriselSvgAnimSource {
  TBriselSvgAnimKind Kind = TBriselSvgAnimKind::akAnimate;
  std::string AttrName, Type, ValuesText, From, To, By, DurText, BeginText, EndText, RepeatCountText,
      RepeatDurText, FillText, CalcModeText, KeyTimesText, KeySplinesText, AdditiveText, AccumulateText;
};

// A stretch of one iteration, in progress units 0..1, during which the value does not change.
// StartDiffers: the value at exactly Start is not the hold's value, so the hold begins after it.
struct TBriselSvgHold {
  double Start = 0, Stop = 0;
  bool StartDiffers = false;
};
using TBriselSvgHoldArray = std::vector<TBriselSvgHold>;

// The scheduling summary of one animation; refers to nothing else.
struct TBriselSvgAnimTiming {
  TBriselSvgNumberArray Begins;
  TBriselSvgNumberArray Durations;  // interval duration of each begin
  double SimpleDur = 0;
  TBriselSvgHoldArray Holds;        // in progress order, not overlapping
  bool WrapHold = false;            // the last hold runs on into the next iteration's start
  bool Freeze = false;              // the value at the end of an interval stays until the next begin
  bool EndHeld = false;             // the last hold reaches the end and has the value at progress 1

  // The Stop of the hold that contains progress P, or P itself when none does.
  double HoldEnd(double P) const;
  // The document time up to which this animation's value does not change; T itself when it is
  // changing now, +inf when it never changes again.
  double StillUntil(double T) const;
};
using TBriselSvgAnimTimingArray = std::vector<TBriselSvgAnimTiming>;

// Parses numbers with one shared unit ("10px 20px", "1,2 3"); false for anything else.
bool BriselSvgParseNumbers(std::string_view Text, TBriselSvgAnimValue& V);
// Parses a clock value ("1.5s", "1500ms", "0:01.5", "indefinite" = +inf), capped at 1e7 s.
bool BriselSvgParseClock(std::string_view Text, double& Seconds);
// The y of a keySplines curve at X, by bisection on x.
double BriselSvgSolveSpline(const TBriselSvgSpline& Spline, double X);
// A number as an attribute text: at most 9 significant digits, "." as the separator.
std::string BriselSvgFormatNumber(double X);

// One animation element, parsed by its set.
class TBriselSvgAnimation {
 public:
  TDOMElement* Target = nullptr;  // not owned; null until resolved
  std::string TargetId;           // from the href; empty when the parent is the target
  std::string AttributeName;      // trimmed, case as written
  TBriselSvgAnimSource Source;
  TBriselSvgTransformType TransformType = TBriselSvgTransformType::ttTranslate;
  TBriselSvgCalcMode CalcMode = TBriselSvgCalcMode::cmLinear;
  TBriselSvgAnimValueKind ValueKind = TBriselSvgAnimValueKind::avkString;
  std::vector<TBriselSvgAnimValue> Values;  // at least one once accepted
  TBriselSvgNumberArray KeyTimes;           // one per value, in [0, 1], not decreasing
  std::vector<TBriselSvgSpline> KeySplines; // one per interval, cmSpline only
  TBriselSvgNumberArray Begins;             // ascending, 1 to 16
  TBriselSvgNumberArray Ends;               // ascending, 0 to 16
  double Dur = 0;                           // simple duration; +inf = indefinite
  double RepeatCount = 0;                   // 0 = not given; +inf = indefinite
  double RepeatDur = 0;                     // 0 = not given; +inf = indefinite
  bool Freeze = false;
  bool AdditiveSum = false;
  bool AccumulateSum = false;

  double ActiveDuration() const;
  // The duration of the interval that begins at Begins[I]: cut by the next begin and the first
  // end after it.
  double IntervalDuration(size_t I) const;
  // The value at document time T; false when the animation contributes nothing then.
  bool Sample(double T, TBriselSvgAnimValue& V) const;
  // The value at progress P (0..1) of one iteration, without accumulation.
  TBriselSvgAnimValue ValueAt(double P) const;
  TBriselSvgAnimTiming Timing() const;
};

// All animations of one attribute of one element, in priority order (first begin, then document
// order).
class TBriselSvgAnimGroup {
 public:
  TDOMElement* Node = nullptr;
  std::string AttributeName;  // as the animations wrote it
  std::string LowerName;
  std::vector<TBriselSvgAnimation*> Animations;  // not owned
  std::string BaseText;       // the underlying value (read only when needed)
  TBriselSvgAnimValue Base;
  bool Active = false;        // something contributed at the last evaluation
  std::string ResultText;     // in the attribute's syntax
};

// A snapshot of every accepted animation's timing; independent of the set and the document.
class TBriselSvgAnimTimeline {
 public:
  TBriselSvgAnimTimingArray Timings;
  // The time up to which no animated value changes, less a microsecond against rounding; T
  // when something changes now, +inf when nothing ever changes again.
  double StillUntil(double T) const;
};

class TBriselSvgAnimationSet {
 public:
  using TColorParser = std::function<bool(std::string_view Text, TBriselWebColor& Color)>;
  using TUnderlying = std::function<std::string(TDOMElement* Node, const std::string& AttrName)>;

  TBriselSvgAnimationSet() = default;
  ~TBriselSvgAnimationSet();
  TBriselSvgAnimationSet(const TBriselSvgAnimationSet&) = delete;
  TBriselSvgAnimationSet& operator=(const TBriselSvgAnimationSet&) = delete;

  // Null when the set already holds SvgAnimMaxAnimations.
  TBriselSvgAnimation* Add(TDOMElement* Target, std::string_view TargetId, const TBriselSvgAnimSource& Source);
  // Parses and groups everything; called once after collection.
  void Finish(TColorParser ColorParser, TUnderlying OnUnderlying);
  void Evaluate(double T);
  bool Animates(const TDOMElement* Node);
  // The evaluated text of the first active group of Node named exactly Name, valid until the
  // next evaluation; null when no active animation sets it.
  const std::string* FindString(const TDOMElement* Node, std::string_view Name);
  // The same, copied.
  bool TryGetString(const TDOMElement* Node, std::string_view Name, std::string& S);
  // Every active group of Node under its lower-cased name (later groups replace earlier ones).
  void MergeInto(const TDOMElement* Node, std::unordered_map<std::string, std::string>& Map);
  std::unique_ptr<TBriselSvgAnimTimeline> CreateTimeline() const;

  std::vector<std::unique_ptr<TBriselSvgAnimation>> Animations;
  std::vector<std::unique_ptr<TBriselSvgAnimGroup>> Groups;
  std::unordered_map<const TDOMElement*, std::vector<TBriselSvgAnimGroup*>> GroupsByNode;

  // Internal steps, public for tests.
  bool ParseAnimation(TBriselSvgAnimation& A);
  bool ParseValue(const TBriselSvgAnimation& A, std::string_view Text, TBriselSvgAnimValueKind Kind,
                  TBriselSvgAnimValue& V);
  void EvaluateGroup(TBriselSvgAnimGroup& G, double T);

 private:
  const std::vector<TBriselSvgAnimGroup*>* NodeGroups(const TDOMElement* Node);
  TBriselSvgAnimGroup* GroupFor(const TBriselSvgAnimation& A);

  const TDOMElement* FCachedNode = nullptr;
  const std::vector<TBriselSvgAnimGroup*>* FCachedGroups = nullptr;
  int32_t FNumberBudget = SvgAnimNumberBudget;
  TColorParser FColorParser;
  TUnderlying FOnUnderlying;
};

/*
 * Turns the texts of SVG animation elements into key-framed animations and computes the attribute
 * values they give at a time. Add stores the sources; Finish then parses them, drops those that
 * fail and groups the rest by target node and attribute, ordered by first begin. Evaluate samples
 * each group's animations at one time and folds them into a result text, which the lookup methods
 * read until the next Evaluate. CreateTimeline copies out the timing, from which StillUntil tells
 * how long nothing will change. Parsing bounds counts and magnitudes, and the sampling code relies
 * on the sorted, equally sized lists that ParseAnimation leaves.
 */
#include "brisel/source/common/Brisel.SvgAnimation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "brisel/source/common/Brisel.Matrix.h"
#include "brisel/source/common/Brisel.SimpleXml.h"
#include "brisel/source/common/Brisel.Utils.h"

namespace {

// Stands for "indefinite" and for a missing end; it passes through std::min and comparisons
// without special cases.
constexpr double Inf = std::numeric_limits<double>::infinity();

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsAsciiLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
// A run of these counts as one gap, so "1, 2" and "1 2" read the same.
bool IsSeparator(char C) { return C == '\t' || C == '\n' || C == '\r' || C == ' ' || C == ','; }

// Spaces and control bytes at both ends.
std::string_view Trim(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= 0x20) S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= 0x20) S.remove_suffix(1);
  return S;
}

std::string Lower(std::string_view S) { return BriselLowerCase(std::string(S)); }

// Keeps every stored number finite, so later sums, squares and comparisons never meet a NaN or an
// infinity.
double Sanitize(double V) {
  if (!std::isfinite(V)) return 0;
  return std::clamp(V, -1e15, 1e15);
}

// The length of the number at Pos: sign, digits, "." and digits (the "." is taken even with no
// digit after it), at least one digit in all; then an exponent when a digit follows its mark.
size_t NumberPrefixLength(std::string_view S, size_t Pos) {
  size_t P = Pos;
  if (P < S.size() && (S[P] == '+' || S[P] == '-')) ++P;
  size_t Digits = 0;
  while (P < S.size() && IsDigit(S[P])) ++P, ++Digits;
  if (P < S.size() && S[P] == '.') {
    ++P;
    while (P < S.size() && IsDigit(S[P])) ++P, ++Digits;
  }
  if (Digits == 0) return 0;
  if (P < S.size() && (S[P] == 'e' || S[P] == 'E')) {
    // The exponent is taken only once a digit is seen: in "2em" the "e" stays behind as the start
    // of the unit, while "2e-3" is read whole.
    size_t Q = P + 1;
    if (Q < S.size() && (S[Q] == '+' || S[Q] == '-')) ++Q;
    if (Q < S.size() && IsDigit(S[Q])) {
      while (Q < S.size() && IsDigit(S[Q])) ++Q;
      P = Q;
    }
  }
  return P - Pos;
}

// One whole decimal number of at most 64 bytes with at most 4 bytes after its exponent mark.
bool ParseDecimal(std::string_view S, double& X) {
  X = 0;
  if (S.empty() || S.size() > 64 || NumberPrefixLength(S, 0) != S.size()) return false;
  const size_t E = S.find_last_of("eE");
  // The count includes the exponent's sign: "1e+100" passes with four bytes, "1e+1000" does not.
  if (E != std::string_view::npos && S.size() - E - 1 > 4) return false;
  // from_chars takes no "+" and needs a digit after ".": feed it a normalised copy.
  std::string T(S.front() == '+' ? S.substr(1) : S);
  if (const size_t Dot = T.find('.'); Dot != std::string::npos && (Dot + 1 == T.size() || !IsDigit(T[Dot + 1])))
    T.insert(Dot + 1, "0");
  // Out of range leaves V at 0, which is what sanitizing an infinity or an underflow gives.
  double V = 0;
  const auto [End, Err] = std::from_chars(T.data(), T.data() + T.size(), V);
  if (End != T.data() + T.size()) return false;
  if (Err == std::errc::result_out_of_range) V = 0;
  X = Sanitize(V);
  return true;
}

bool IsKnownUnit(std::string_view U) {
  // The empty entry accepts plain numbers without a unit.
  for (std::string_view K : {"", "%", "px", "pt", "pc", "mm", "cm", "in", "em", "rem", "deg"})
    if (U == K) return true;
  return false;
}

// The trimmed pieces between ";" (an empty last piece adds nothing); empty when more than Max.
TBriselSvgStringArray SplitList(std::string_view Text, size_t Max) {
  // "1;2;" gives two items, but "1;;2" gives three with an empty one in the middle. The loop runs
  // once more at the end of the text to see that last piece, then P passes the size and stops it.
  // A list over Max comes back empty, which callers treat like a list with nothing in it.
  TBriselSvgStringArray Items;
  size_t P = 0;
  while (P <= Text.size()) {
    const size_t Semi = std::min(Text.find(';', P), Text.size());
    const std::string_view Piece = Trim(Text.substr(P, Semi - P));
    if (!(Semi == Text.size() && Piece.empty())) {
      if (Items.size() >= Max) return {};
      Items.emplace_back(Piece);
    }
    P = Semi + 1;
  }
  return Items;
}

// Clock values of a begin or end list, ascending, the 16 smallest; other items are skipped.
bool ParseClockList(std::string_view Text, TBriselSvgNumberArray& Times) {
  Times.clear();
  for (const std::string& Item : SplitList(Text, SvgAnimMaxListItems)) {
    double T = 0;
    if (!BriselSvgParseClock(Item, T) || std::isinf(T)) continue;
    // Inserting at the upper bound keeps the list sorted, so the element dropped below is always
    // the latest time. BeginIndex and IntervalDuration search these lists and need the order.
    Times.insert(std::upper_bound(Times.begin(), Times.end(), T), T);
    if (Times.size() > static_cast<size_t>(SvgAnimMaxTimes)) Times.pop_back();
  }
  return !Times.empty();
}

// Writes a value back as attribute text. Numbers 10 and 20 with the unit px give "10px 20px"; an
// alpha byte of 128 is written as 0.501960784. Strings come back as they were written.
std::string ValueToString(const TBriselSvgAnimValue& V, TBriselSvgAnimValueKind Kind) {
  switch (Kind) {
    case TBriselSvgAnimValueKind::avkNumbers: {
      std::string S;
      for (double N : V.Numbers) {
        if (!S.empty()) S += ' ';
        S += BriselSvgFormatNumber(N) + V.Unit;
      }
      return S;
    }
    case TBriselSvgAnimValueKind::avkColor:
      return "rgba(" + std::to_string(V.Color.R) + "," + std::to_string(V.Color.G) + "," + std::to_string(V.Color.B) +
             "," + BriselSvgFormatNumber(V.Color.A / 255.0) + ")";
    case TBriselSvgAnimValueKind::avkString:
      break;
  }
  return V.Text;
}

// Starts from a copy of B, so the unit and any numbers beyond A's count are B's. Numbers may run
// past the ends when a spline overshoots: 10 to 20 at T 1.2 gives 22. Colours cannot, so T is
// clamped for them.
TBriselSvgAnimValue Lerp(const TBriselSvgAnimValue& A, const TBriselSvgAnimValue& B, TBriselSvgAnimValueKind Kind,
                         double T) {
  switch (Kind) {
    case TBriselSvgAnimValueKind::avkNumbers: {
      TBriselSvgAnimValue R = B;
      const size_t N = std::min(A.Numbers.size(), B.Numbers.size());
      for (size_t K = 0; K < N; ++K) R.Numbers[K] = Sanitize(A.Numbers[K] + (B.Numbers[K] - A.Numbers[K]) * T);
      return R;
    }
    case TBriselSvgAnimValueKind::avkColor: {
      TBriselSvgAnimValue R = B;
      R.Color = BriselColorBlend(A.Color, B.Color, static_cast<float>(std::clamp(T, 0.0, 1.0)));
      return R;
    }
    case TBriselSvgAnimValueKind::avkString:
      break;
  }
  return T < 1 ? A : B;
}

// Compares what would be shown, not how it was written: "1" and "1.0" are equal as numbers. The
// test is exact, because Timing uses it to decide that a stretch needs no new frame.
bool ValuesEqual(const TBriselSvgAnimValue& A, const TBriselSvgAnimValue& B, TBriselSvgAnimValueKind Kind) {
  switch (Kind) {
    case TBriselSvgAnimValueKind::avkNumbers:
      return A.Numbers == B.Numbers && A.Unit == B.Unit;
    case TBriselSvgAnimValueKind::avkColor:
      return A.Color.R == B.Color.R && A.Color.G == B.Color.G && A.Color.B == B.Color.B && A.Color.A == B.Color.A;
    case TBriselSvgAnimValueKind::avkString:
      break;
  }
  return A.Text == B.Text;
}

// The straight-line distance that paced timing spreads its key times by. FirstOnly measures a
// rotation by its angle alone, ignoring its centre.
double Distance(const TBriselSvgAnimValue& A, const TBriselSvgAnimValue& B, TBriselSvgAnimValueKind Kind,
                bool FirstOnly) {
  double Sum = 0;
  switch (Kind) {
    case TBriselSvgAnimValueKind::avkNumbers: {
      const size_t N = FirstOnly ? std::min<size_t>(1, std::min(A.Numbers.size(), B.Numbers.size()))
                                 : std::min(A.Numbers.size(), B.Numbers.size());
      for (size_t K = 0; K < N; ++K) Sum += (A.Numbers[K] - B.Numbers[K]) * (A.Numbers[K] - B.Numbers[K]);
      break;
    }
    case TBriselSvgAnimValueKind::avkColor:
      // Alpha is left out, so two colours that differ only in alpha are at distance 0.
      for (int D : {A.Color.R - B.Color.R, A.Color.G - B.Color.G, A.Color.B - B.Color.B}) Sum += double(D) * D;
      break;
    case TBriselSvgAnimValueKind::avkString:
      return 0;
  }
  return Sanitize(std::sqrt(Sum));
}

bool IsColorAttribute(std::string_view Name) {
  for (std::string_view C : {"fill", "stroke", "stop-color", "color", "flood-color", "lighting-color"})
    if (Name == C) return true;
  return false;
}

// The index of the last entry not after T; -1 when there is none.
ptrdiff_t BeginIndex(const TBriselSvgNumberArray& Times, double T) {
  return std::upper_bound(Times.begin(), Times.end(), T) - Times.begin() - 1;
}

// A number of the set's limits as a scale or skew argument of the matrix.
float Single(double V) { return static_cast<float>(V); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Numbers, clocks and splines

bool BriselSvgParseNumbers(std::string_view Text, TBriselSvgAnimValue& V) {
  // Reads numbers that share one unit: "10px 20px" passes, "10 20px" does not. No separator is
  // needed where a new number plainly starts, so "1-2" gives 1 and -2. Text without a number
  // fails. On failure V may still hold the numbers read before the bad part, so callers must clear
  // or discard it.
  V = TBriselSvgAnimValue();
  V.Text = Text;
  size_t P = 0;
  bool First = true;
  while (true) {
    while (P < Text.size() && IsSeparator(Text[P])) ++P;
    if (P >= Text.size()) return !V.Numbers.empty();
    const size_t Len = NumberPrefixLength(Text, P);
    double X = 0;
    if (Len == 0 || !ParseDecimal(Text.substr(P, Len), X)) return false;
    P += Len;
    const size_t UnitStart = P;
    while (P < Text.size() && (Text[P] == '%' || IsAsciiLetter(Text[P]))) ++P;
    const std::string Unit = Lower(Text.substr(UnitStart, P - UnitStart));
    if (!IsKnownUnit(Unit)) return false;
    if (First) V.Unit = Unit;
    else if (Unit != V.Unit) return false;
    First = false;
    if (V.Numbers.size() >= static_cast<size_t>(SvgAnimMaxNumbersPerValue)) return false;
    V.Numbers.push_back(X);
  }
}

// Accepts "indefinite", a number with an optional ms, s, min or h, and colon forms, each of the
// last two with an optional sign in front. On failure Seconds is 0.
bool BriselSvgParseClock(std::string_view Text, double& Seconds) {
  Seconds = 0;
  std::string_view S = Trim(Text);
  if (S.empty()) return false;
  if (BriselEqualI(S, "indefinite")) {
    Seconds = Inf;
    return true;
  }
  bool Negative = false;
  if (S.front() == '+' || S.front() == '-') {
    Negative = S.front() == '-';
    S.remove_prefix(1);
    while (!S.empty() && static_cast<unsigned char>(S.front()) <= 0x20) S.remove_prefix(1);
    if (S.empty()) return false;
  }
  double Value = 0;
  if (S.find(':') == std::string_view::npos) {
    double Factor = 1;
    auto EndsWithI = [&S](std::string_view Suffix) {
      // The text must be longer than the suffix, so a lone "s" is not taken as a unit with no
      // number.
      return S.size() > Suffix.size() && BriselEqualI(S.substr(S.size() - Suffix.size()), Suffix);
    };
    std::string_view Rest = S;
    // "ms" has to be tried before "s": "250ms" is 250 * 0.001 = 0.25 seconds, while cutting only
    // the "s" would leave "250m", which is no number.
    if (EndsWithI("ms")) Factor = 0.001, Rest.remove_suffix(2);
    else if (EndsWithI("min")) Factor = 60, Rest.remove_suffix(3);
    else if (EndsWithI("h")) Factor = 3600, Rest.remove_suffix(1);
    else if (EndsWithI("s")) Factor = 1, Rest.remove_suffix(1);
    double X = 0;
    // The sign was taken off above, so another one here makes the text invalid.
    if (Rest.empty() || Rest.front() == '+' || Rest.front() == '-' || !ParseDecimal(Rest, X)) return false;
    Value = X * Factor;
  } else {
    std::vector<std::string_view> Parts;
    for (size_t P = 0;;) {
      const size_t Colon = S.find(':', P);
      Parts.push_back(S.substr(P, Colon == std::string_view::npos ? std::string_view::npos : Colon - P));
      if (Colon == std::string_view::npos) break;
      if (Parts.size() >= 3) return false;
      P = Colon + 1;
    }
    // Each part shifts the sum by 60: "1:30:00" goes 1, 90, 5400. Only the last part may have a
    // fraction, as in "1:02.5", which is 62.5. Parts above 59 are accepted.
    for (size_t I = 0; I < Parts.size(); ++I) {
      double X = 0;
      if (!ParseDecimal(Parts[I], X) || X < 0) return false;
      if (I + 1 < Parts.size() && Parts[I].find('.') != std::string_view::npos) return false;
      Value = Value * 60 + X;
    }
  }
  // Clamped before the sign goes back on, so the limit holds for early and late times alike.
  Seconds = std::min(Sanitize(Value), SvgAnimMaxClock);
  if (Negative) Seconds = -Seconds;
  return true;
}

// Finds the curve parameter T whose x is X and returns the y there. T starts at X and is then
// bisected: with X1 0.42, X2 1 and X 0.5 the first x is 0.6575, too far, so T moves to 0.25.
// Bisection needs x to rise with T, which holds because ParseAnimation clamps X1 and X2 to 0..1.
// The result may leave 0..1.
double BriselSvgSolveSpline(const TBriselSvgSpline& S, double X) {
  if (std::isnan(X) || X <= 0) return 0;
  if (X >= 1) return 1;
  auto Bezier = [](double T, double P1, double P2) {
    const double U = 1 - T;
    return 3 * U * U * T * P1 + 3 * U * T * T * P2 + T * T * T;
  };
  double T = X, Lo = 0, Hi = 1;
  for (int Round = 0; Round < 40; ++Round) {
    const double XT = Bezier(T, S.X1, S.X2);
    if (std::abs(XT - X) < 1e-7) break;
    if (XT < X)
      Lo = T;
    else
      Hi = T;
    T = (Lo + Hi) / 2;
  }
  return Sanitize(Bezier(T, S.Y1, S.Y2));
}

std::string BriselSvgFormatNumber(double X) {
  X = Sanitize(X);
  // Drops rounding noise and also turns a negative zero into a plain 0.
  if (std::abs(X) < 1e-9) X = 0;
  char Buf[32];
  const auto [End, Err] = std::to_chars(Buf, Buf + sizeof Buf, X, std::chars_format::general, 9);
  if (Err != std::errc()) return "0";
  return std::string(Buf, End);
}

// ---------------------------------------------------------------------------------------------
// One animation

double TBriselSvgAnimation::ActiveDuration() const {
  // A count of 0 means none was given. With only RepeatDur the animation repeats without limit
  // until that cuts it. With both, the shorter wins: Dur 2, count 3 and RepeatDur 5 give min(6, 5)
  // = 5.
  double D = RepeatCount > 0 ? RepeatCount * Dur : RepeatDur > 0 ? Inf : Dur;
  if (RepeatDur > 0) D = std::min(D, RepeatDur);
  return D;
}

// An interval is cut short by the next begin and by the first end strictly after its own begin.
// With begins 0 and 4, an end at 3 and an active duration of 10, the first interval lasts 3 and
// the second 10.
double TBriselSvgAnimation::IntervalDuration(size_t I) const {
  double D = ActiveDuration();
  if (I + 1 < Begins.size()) D = std::min(D, Begins[I + 1] - Begins[I]);
  const auto End = std::upper_bound(Ends.begin(), Ends.end(), Begins[I]);
  if (End != Ends.end()) D = std::min(D, *End - Begins[I]);
  return D;
}

// False means the animation contributes nothing at T: before its first begin, in an interval
// without length, or after its end when it is not frozen. V is then left untouched. The latest
// begin not after T decides which interval counts.
bool TBriselSvgAnimation::Sample(double T, TBriselSvgAnimValue& V) const {
  const ptrdiff_t I = BeginIndex(Begins, T);
  if (I < 0) return false;
  const double D = IntervalDuration(static_cast<size_t>(I));
  if (D <= 0) return false;
  double Local = T - Begins[static_cast<size_t>(I)];
  const bool Over = Local >= D;
  if (Over) {
    if (!Freeze) return false;
    // A frozen animation keeps showing the moment at which its interval ended.
    Local = D;
  }
  double Iteration = 0, Progress = 0;
  // With an indefinite Dur there is no progress to compute: the value at 0 is shown throughout.
  if (!std::isinf(Dur)) {
    Iteration = std::trunc(Local / Dur);
    double Within = Local - Iteration * Dur;
    // An end on an iteration boundary must show the end of the last iteration, not the start of
    // another. With Dur 2 and an end at 6, iteration 3 at 0 becomes iteration 2 at progress 1.
    if (Over && Within < 1e-9 && Iteration > 0) {
      Iteration -= 1;
      Within = Dur;
    }
    Progress = std::clamp(Within / Dur, 0.0, 1.0);
  }
  V = ValueAt(Progress);
  // Each finished iteration adds the whole change from first to last value: for values 0 and 10,
  // halfway through the third iteration gives 5 + 2 * 10 = 25.
  if (AccumulateSum && Iteration > 0 && ValueKind == TBriselSvgAnimValueKind::avkNumbers) {
    const TBriselSvgNumberArray& First = Values.front().Numbers;
    const TBriselSvgNumberArray& Last = Values.back().Numbers;
    const size_t N = std::min({V.Numbers.size(), First.size(), Last.size()});
    for (size_t K = 0; K < N; ++K) V.Numbers[K] = Sanitize(V.Numbers[K] + (Last[K] - First[K]) * Iteration);
  }
  return true;
}

// Needs at least one value and a key time for each. In discrete mode the value is the one at the
// last key time not after P.
TBriselSvgAnimValue TBriselSvgAnimation::ValueAt(double P) const {
  const size_t N = Values.size();
  if (CalcMode == TBriselSvgCalcMode::cmDiscrete || N < 2) {
    const ptrdiff_t I = BeginIndex(KeyTimes, P);
    return Values[static_cast<size_t>(std::max<ptrdiff_t>(I, 0))];
  }
  // The first segment that reaches P, the last one when none does.
  size_t I = static_cast<size_t>(std::lower_bound(KeyTimes.begin() + 1, KeyTimes.end(), P) - KeyTimes.begin()) - 1;
  // A P that sits on a key time belongs to the segment ending there. With key times 0, 0.5, 0.5, 1
  // the value at 0.5 is the second one, and the third takes over only after it.
  I = std::min(I, N - 2);
  // A segment without length gives its end value and avoids the division by zero.
  double F = 1;
  if (KeyTimes[I] < KeyTimes[I + 1]) F = std::clamp((P - KeyTimes[I]) / (KeyTimes[I + 1] - KeyTimes[I]), 0.0, 1.0);
  if (CalcMode == TBriselSvgCalcMode::cmSpline) F = BriselSvgSolveSpline(KeySplines[I], F);
  return Lerp(Values[I], Values[I + 1], ValueKind, F);
}

// Finds the stretches of an iteration in which the value does not move, as holds from one progress
// to another. Linear values 0, 0, 10, 10 with even key times give two holds, 0 to 1/3 and 2/3 to
// 1. StillUntil uses them to skip frames, so a hold must never cover a moment at which Sample
// would return something else.
TBriselSvgAnimTiming TBriselSvgAnimation::Timing() const {
  TBriselSvgAnimTiming R;
  R.Begins = Begins;
  for (size_t I = 0; I < Begins.size(); ++I) R.Durations.push_back(IntervalDuration(I));
  R.SimpleDur = Dur;
  R.Freeze = Freeze;
  const size_t N = Values.size();
  const bool Discrete = CalcMode == TBriselSvgCalcMode::cmDiscrete || N < 2;
  bool Continuing = false;
  size_t HoldValue = 0;
  for (size_t I = 0; I < N; ++I) {
    double SegmentEnd = 1;
    if (!Discrete) {
      // An interpolated segment stands still only when both its ends are equal.
      if (I + 1 >= N || !ValuesEqual(Values[I], Values[I + 1], ValueKind)) {
        Continuing = false;
        continue;
      }
      SegmentEnd = KeyTimes[I + 1];
    } else if (I + 1 < N) {
      // A discrete value holds up to the next key time, the last one up to 1.
      SegmentEnd = KeyTimes[I + 1];
    }
    if (Continuing && !R.Holds.empty()) {
      R.Holds.back().Stop = SegmentEnd;
    } else if (SegmentEnd <= KeyTimes[I]) {
      // An empty stretch: the next one starts a hold of its own.
      Continuing = false;
      continue;
    } else {
      // Where key times coincide, ValueAt still returns the earlier value at that exact point. For
      // linear values 0, 5, 9, 9 at 0, 0.5, 0.5, 1 the hold of 9 starts at 0.5, but the value at
      // 0.5 is 5, so the start is not part of the hold.
      const bool StartDiffers = !ValuesEqual(ValueAt(KeyTimes[I]), Values[I], ValueKind);
      // A hold that starts where the last one stopped, with the same value, continues it: the
      // stretches between them had no length.
      if (!R.Holds.empty() && R.Holds.back().Stop == KeyTimes[I] && !StartDiffers &&
          ValuesEqual(Values[HoldValue], Values[I], ValueKind))
        R.Holds.back().Stop = SegmentEnd;
      else
        R.Holds.push_back({KeyTimes[I], SegmentEnd, StartDiffers});
      HoldValue = I;
    }
    Continuing = !Discrete || (I + 1 < N && ValuesEqual(Values[I], Values[I + 1], ValueKind));
  }
  // The last hold runs on into the next iteration only if that one begins with the same value and
  // accumulation adds nothing in between.
  R.WrapHold = !R.Holds.empty() && R.Holds.back().Stop >= 1 &&
               ValuesEqual(Values[HoldValue], ValueAt(0), ValueKind) &&
               (!AccumulateSum || ValuesEqual(Values[N - 1], Values[0], ValueKind));
  // The value at exactly 1 can differ from the last hold: two discrete values at key times 0 and 1
  // hold the first for the whole iteration, yet progress 1 shows the second. A freeze at the end
  // would then still change the picture.
  R.EndHeld = !R.Holds.empty() && R.Holds.back().Stop >= 1 && ValuesEqual(ValueAt(1), Values[HoldValue], ValueKind);
  return R;
}

// ---------------------------------------------------------------------------------------------
// Timing

double TBriselSvgAnimTiming::HoldEnd(double P) const {
  // Holds are ordered and disjoint: only the last one starting at or before P can hold it.
  auto It = std::upper_bound(Holds.begin(), Holds.end(), P,
                             [](double X, const TBriselSvgHold& H) { return X < H.Start; });
  while (It != Holds.begin()) {
    --It;
    if ((P > It->Start || (P == It->Start && !It->StartDiffers)) && P < It->Stop) return It->Stop;
    // A hold that differs at its own start may sit on the Stop of the one before it.
    if (It->Start < P) break;
  }
  // Returning P itself tells StillUntil that the value is moving.
  return P;
}

// Returns a time up to which this animation's contribution stays as it is at T, or T itself while
// it is changing. Before the first begin that is the first begin.
double TBriselSvgAnimTiming::StillUntil(double T) const {
  if (Begins.empty()) return Inf;
  const ptrdiff_t I = BeginIndex(Begins, T);
  if (I < 0) return Begins.front();
  const size_t U = static_cast<size_t>(I);
  const double Next = U + 1 < Begins.size() ? Begins[U + 1] : Inf;
  const double D = Durations[U];
  if (D <= 0) return Next;
  const double Local = T - Begins[U];
  // Whether frozen or gone, the contribution is now constant until the next begin.
  if (Local >= D) return Next;
  const double End = Begins[U] + D;
  // A single value is shown for the whole interval; only the removal at its end is a change, and
  // freezing avoids that.
  if (std::isinf(SimpleDur)) return Freeze ? Next : End;
  double Iteration = std::floor(Local / SimpleDur);
  const double P = (Local - Iteration * SimpleDur) / SimpleDur;
  double H = HoldEnd(P);
  if (P >= H) return T;
  // Where a frozen interval stops, as Sample computes it: an end on an iteration boundary keeps
  // the last value of the iteration before.
  double EndIteration = std::trunc(D / SimpleDur);
  double EndProgress = D - EndIteration * SimpleDur;
  if (EndProgress < 1e-9 && EndIteration > 0) {
    EndIteration -= 1;
    EndProgress = 1;
  } else {
    EndProgress /= SimpleDur;
  }
  // A frozen value that is the one held up to the end stays until the next begin: waking at the
  // end would find nothing changed.
  auto HeldToEnd = [&](double Stop) {
    return Freeze && EndIteration == Iteration && (EndProgress < Stop || (EndProgress >= 1 && Stop >= 1 && EndHeld));
  };
  // Follows a hold across the iteration boundary. With Dur 4 and discrete values a, b, a at 0,
  // 0.25, 0.5, a local time of 3 lies in the last hold; the next iteration holds a up to 0.25, so
  // the value stays until (0.25 + 1) * 4 = 5.
  if (H >= 1 && WrapHold) {
    if (HeldToEnd(H)) return Next;
    Iteration += 1;
    H = HoldEnd(0);
    // The hold at 0 fills the whole iteration too, so nothing changes before the interval ends.
    if (H >= 1) return Freeze && (EndProgress < 1 || EndHeld) ? Next : End;
  }
  const double Until = Begins[U] + (H + Iteration) * SimpleDur;
  if (Until < End) return Until;
  return HeldToEnd(H) ? Next : End;
}

double TBriselSvgAnimTimeline::StillUntil(double T) const {
  double Result = Inf;
  for (const TBriselSvgAnimTiming& Timing : Timings) {
    // The small margin makes the answer fall just before the change. Once T is inside that margin
    // the value counts as changing and the remaining timings need no look. Without timings the
    // result is infinite.
    Result = std::min(Result, Timing.StillUntil(T) - 0.000001);
    if (T >= Result) return T;
  }
  return Result;
}

// ---------------------------------------------------------------------------------------------
// The set

TBriselSvgAnimationSet::~TBriselSvgAnimationSet() {
  // Plain pointers go before what they point to: the map refers to Groups, and the groups refer to
  // Animations.
  GroupsByNode.clear();
  Groups.clear();
  Animations.clear();
}

// Only stores the texts; nothing is checked before Finish, apart from the limit on the count,
// beyond which the result is null. The returned pointer stays valid while more are added, because
// the list holds owning pointers. Target is not owned.
TBriselSvgAnimation* TBriselSvgAnimationSet::Add(TDOMElement* Target, std::string_view TargetId,
                                                 const TBriselSvgAnimSource& Source) {
  if (Animations.size() >= static_cast<size_t>(SvgAnimMaxAnimations)) return nullptr;
  auto A = std::make_unique<TBriselSvgAnimation>();
  A->Target = Target;
  A->TargetId = TargetId;
  A->Source = Source;
  Animations.push_back(std::move(A));
  return Animations.back().get();
}

// Call it once, after the last Add: a second call would insert the animations into their groups
// again. An animation that fails to parse stays in Animations but joins no group, so it has no
// effect.
void TBriselSvgAnimationSet::Finish(TColorParser ColorParser, TUnderlying OnUnderlying) {
  FColorParser = std::move(ColorParser);
  FOnUnderlying = std::move(OnUnderlying);
  FNumberBudget = SvgAnimNumberBudget;
  for (const auto& A : Animations) {
    if (!ParseAnimation(*A)) continue;
    TBriselSvgAnimGroup* G = GroupFor(*A);
    // Later begins go last and so win in EvaluateGroup. The upper bound leaves animations with
    // equal first begins in the order they were added.
    const auto At = std::upper_bound(G->Animations.begin(), G->Animations.end(), A->Begins.front(),
                                     [](double B, const TBriselSvgAnimation* X) { return B < X->Begins.front(); });
    G->Animations.insert(At, A.get());
  }
  for (const auto& G : Groups) {
    // The underlying value is fetched only where a sum or a transform may build on it.
    const bool NeedsBase = std::any_of(G->Animations.begin(), G->Animations.end(), [](const TBriselSvgAnimation* A) {
      return A->AdditiveSum || A->Source.Kind == TBriselSvgAnimKind::akAnimateTransform;
    });
    if (!NeedsBase) continue;
    G->BaseText = FOnUnderlying ? FOnUnderlying(G->Node, G->AttributeName) : std::string();
    if (!BriselSvgParseNumbers(G->BaseText, G->Base)) {
      // Clears what a failed parse left behind; an empty base makes EvaluateGroup start the sum
      // from the animation's own numbers.
      G->Base.Numbers.clear();
      G->Base.Unit.clear();
    }
    G->Base.Text = G->BaseText;
    G->Base.Color = TBriselWebColor::Transparent();
    TBriselWebColor C;
    if (FColorParser && FColorParser(G->BaseText, C)) G->Base.Color = C;
  }
}

TBriselSvgAnimGroup* TBriselSvgAnimationSet::GroupFor(const TBriselSvgAnimation& A) {
  auto [It, Created] = GroupsByNode.try_emplace(A.Target);
  // An earlier lookup may have cached that this node has no groups, which the new entry makes
  // untrue.
  if (Created) FCachedNode = nullptr;
  for (TBriselSvgAnimGroup* G : It->second)
    if (G->AttributeName == A.AttributeName) return G;
  auto G = std::make_unique<TBriselSvgAnimGroup>();
  G->Node = A.Target;
  G->AttributeName = A.AttributeName;
  G->LowerName = Lower(A.AttributeName);
  It->second.push_back(G.get());
  Groups.push_back(std::move(G));
  return Groups.back().get();
}

// Remembers the last node asked for, including the answer that it has no groups, so a row of
// lookups on one node searches the map once.
const std::vector<TBriselSvgAnimGroup*>* TBriselSvgAnimationSet::NodeGroups(const TDOMElement* Node) {
  if (Node == FCachedNode) return FCachedGroups;
  const auto It = GroupsByNode.find(Node);
  FCachedNode = Node;
  FCachedGroups = It == GroupsByNode.end() ? nullptr : &It->second;
  return FCachedGroups;
}

bool TBriselSvgAnimationSet::Animates(const TDOMElement* Node) {
  const auto* List = NodeGroups(Node);
  return List != nullptr && !List->empty();
}

// The name is compared as written, including case. An inactive group or an empty result gives
// null, so the caller sees no animated value. The text it points to is rewritten by the next
// Evaluate.
const std::string* TBriselSvgAnimationSet::FindString(const TDOMElement* Node, std::string_view Name) {
  if (const auto* List = NodeGroups(Node))
    for (const TBriselSvgAnimGroup* G : *List)
      if (G->AttributeName == Name && G->Active && !G->ResultText.empty()) return &G->ResultText;
  return nullptr;
}

bool TBriselSvgAnimationSet::TryGetString(const TDOMElement* Node, std::string_view Name, std::string& S) {
  const std::string* Found = FindString(Node, Name);
  S = Found != nullptr ? *Found : std::string();
  return Found != nullptr;
}

// Overwrites what the map already holds, under the lower-cased name. Attributes whose animations
// are not active keep their entry.
void TBriselSvgAnimationSet::MergeInto(const TDOMElement* Node, std::unordered_map<std::string, std::string>& Map) {
  if (const auto* List = NodeGroups(Node))
    for (const TBriselSvgAnimGroup* G : *List)
      if (G->Active && !G->ResultText.empty()) Map[G->LowerName] = G->ResultText;
}

bool TBriselSvgAnimationSet::ParseValue(const TBriselSvgAnimation& A, std::string_view Text,
                                        TBriselSvgAnimValueKind Kind, TBriselSvgAnimValue& V) {
  V = TBriselSvgAnimValue();
  V.Text = Text;
  bool Ok = true;
  switch (Kind) {
    case TBriselSvgAnimValueKind::avkNumbers:
      Ok = BriselSvgParseNumbers(Text, V);
      break;
    case TBriselSvgAnimValueKind::avkColor:
      Ok = FColorParser && FColorParser(Text, V.Color);
      break;
    case TBriselSvgAnimValueKind::avkString:
      break;
  }
  if (!Ok) return false;
  if (A.Source.Kind == TBriselSvgAnimKind::akAnimateTransform) {
    using enum TBriselSvgTransformType;
    // One scale number applies to both axes: "2" becomes 2 2.
    if (A.TransformType == ttScale && V.Numbers.size() == 1) V.Numbers.push_back(V.Numbers.front());
    // Indexed by the transform type, so it must follow the order of that enumeration. Missing
    // numbers become 0 and surplus ones are cut: with a count of 2, "5" becomes 5 0.
    static constexpr size_t Counts[] = {2, 2, 3, 1, 1};
    V.Numbers.resize(Counts[static_cast<size_t>(A.TransformType)], 0.0);
    V.Unit.clear();
  }
  // The budget is shared by the whole set and refilled only by Finish. Once it is below zero,
  // every later value fails, even a string that holds no numbers.
  FNumberBudget -= static_cast<int32_t>(V.Numbers.size());
  return FNumberBudget >= 0;
}

// Fills A from its source texts in numbered steps, each relying on the ones before. On success
// there is at least one begin and one value, a key time for each value in ascending order from 0,
// and in spline mode one spline per segment. On false A may be half filled and must not be
// sampled.
bool TBriselSvgAnimationSet::ParseAnimation(TBriselSvgAnimation& A) {
  using enum TBriselSvgAnimKind;
  using enum TBriselSvgAnimValueKind;
  const TBriselSvgAnimSource& S = A.Source;
  // 1-3: the target and the attribute.
  A.AttributeName = Trim(S.AttrName);
  const std::string Name = Lower(A.AttributeName);
  if (A.Target == nullptr || Name.empty() || Name == "id" || Name == "class" || Name == "style" || Name == "href" ||
      Name.starts_with("on"))
    return false;
  if (S.Kind == akAnimateTransform) {
    if (Name != "transform" && Name != "gradienttransform" && Name != "patterntransform") return false;
    const std::string Type = Lower(Trim(S.Type));
    using enum TBriselSvgTransformType;
    if (Type.empty() || Type == "translate") A.TransformType = ttTranslate;
    else if (Type == "scale") A.TransformType = ttScale;
    else if (Type == "rotate") A.TransformType = ttRotate;
    else if (Type == "skewx") A.TransformType = ttSkewX;
    else if (Type == "skewy") A.TransformType = ttSkewY;
    else return false;
  } else if (S.Kind == akAnimate && Name == "transform") {
    // Interpolating a transform list is left to akAnimateTransform; a set may still replace the
    // whole text.
    return false;
  }

  // 4: timing.
  if (!BriselSvgParseClock(S.DurText, A.Dur)) A.Dur = Inf;
  // Also refuses negative durations, and keeps the divisions by Dur in Sample and StillUntil away
  // from zero.
  if (A.Dur < 0.001) return false;
  const std::string_view RepeatCount = Trim(S.RepeatCountText);
  double X = 0;
  A.RepeatCount = 0;
  if (BriselEqualI(RepeatCount, "indefinite")) {
    A.RepeatCount = Inf;
  } else if (ParseDecimal(RepeatCount, X)) {
    // A count that cannot be read is ignored, but a readable one of 0 or less drops the animation.
    if (X <= 0) return false;
    A.RepeatCount = std::min(X, SvgAnimMaxRepeatCount);
  }
  A.RepeatDur = 0;
  if (BriselSvgParseClock(S.RepeatDurText, X)) {
    if (X <= 0) return false;
    A.RepeatDur = X;
  }
  // Without a begin the animation starts at 0. A list in which no item is a finite clock value,
  // such as "indefinite", drops it; the end list is optional and may stay empty.
  if (Trim(S.BeginText).empty()) {
    A.Begins = {0};
  } else if (!ParseClockList(S.BeginText, A.Begins)) {
    return false;
  }
  ParseClockList(S.EndText, A.Ends);
  A.Freeze = BriselEqualI(Trim(S.FillText), "freeze");
  A.AdditiveSum = BriselEqualI(Trim(S.AdditiveText), "sum");
  A.AccumulateSum = BriselEqualI(Trim(S.AccumulateText), "sum");

  // 5: the value texts and the form of the animation.
  TBriselSvgStringArray Items;
  bool ToAnimation = false, ByAnimation = false, FromBy = false;
  if (S.Kind == akSet) {
    if (S.To.empty()) return false;
    Items = {S.To};
    A.AdditiveSum = A.AccumulateSum = false;
  } else if (!Trim(S.ValuesText).empty()) {
    Items = SplitList(S.ValuesText, SvgAnimMaxListItems);
    if (Items.empty()) return false;
  } else if (!S.To.empty()) {
    Items = {S.From, S.To};
    if (S.From.empty()) {
      ToAnimation = true;
      // The start is read here once, so the animation does not follow later changes of the
      // underlying value. For a transform the item stays empty and step 9 supplies the start.
      if (S.Kind == akAnimate && FOnUnderlying) Items[0] = FOnUnderlying(A.Target, A.AttributeName);
      A.AdditiveSum = A.AccumulateSum = false;
    }
  } else {
    if (S.By.empty()) return false;
    Items = {S.From, S.By};
    if (S.From.empty()) {
      ByAnimation = true;
      // A by-animation runs from nothing to By and is added on top of the value below.
      A.AdditiveSum = true;
    } else {
      FromBy = true;
    }
  }
  // The first item that has text to parse; 1 means that step 9 makes up Values[0].
  const size_t First = ByAnimation || (ToAnimation && S.Kind == akAnimateTransform) ? 1 : 0;

  // 6: one value kind for the whole animation (item 0 of a to-animation not included).
  const size_t KindFrom = ToAnimation ? std::max<size_t>(First, 1) : First;
  if (S.Kind == akSet) {
    A.ValueKind = avkString;
  } else if (S.Kind == akAnimateTransform) {
    A.ValueKind = avkNumbers;
  } else {
    // Colours are tried first, then numbers, with string as the fallback. "10px;20px" interpolates
    // as numbers, while "10px;20%" mixes units, becomes strings and so jumps from one to the
    // other.
    A.ValueKind = avkString;
    if (IsColorAttribute(Name) && FColorParser) {
      bool All = true;
      TBriselWebColor C;
      for (size_t I = KindFrom; I < Items.size() && All; ++I) All = FColorParser(Items[I], C);
      if (All) A.ValueKind = avkColor;
    }
    if (A.ValueKind == avkString) {
      bool All = true;
      TBriselSvgAnimValue V, FirstV;
      for (size_t I = KindFrom; I < Items.size() && All; ++I) {
        All = BriselSvgParseNumbers(Items[I], V);
        if (I == KindFrom) FirstV = V;
        else All = All && V.Numbers.size() == FirstV.Numbers.size() && V.Unit == FirstV.Unit;
      }
      if (All) A.ValueKind = avkNumbers;
    }
  }
  // 7
  if (FromBy && A.ValueKind != avkNumbers) return false;
  if (ByAnimation && A.ValueKind == avkString) return false;

  // 8: the values.
  A.Values.assign(Items.size(), TBriselSvgAnimValue());
  for (size_t I = First; I < Items.size(); ++I) {
    if (ParseValue(A, Items[I], A.ValueKind, A.Values[I])) continue;
    // The underlying value need not fit the kind of To. It then becomes a start without numbers
    // and with a transparent colour instead of dropping the animation; step 9 replaces it if
    // numbers are needed.
    if (ToAnimation && I == 0) {
      A.Values[0] = TBriselSvgAnimValue();
      A.Values[0].Text = Items[0];
      A.Values[0].Color = TBriselWebColor::Transparent();
      continue;
    }
    return false;
  }
  // 9: the identity start of by-animations and of to-animations that cannot start from below.
  const bool Identity = First == 1 || (ToAnimation && A.ValueKind == avkNumbers &&
                                       A.Values[0].Numbers.size() != A.Values[1].Numbers.size());
  if (Identity) {
    // Copying the end value gives the start the same unit and count of numbers, so Lerp pairs
    // every one.
    TBriselSvgAnimValue Start = A.Values[1];
    const double Fill = ToAnimation && S.Kind == akAnimateTransform &&
                                A.TransformType == TBriselSvgTransformType::ttScale
                            ? 1
                            : 0;
    std::fill(Start.Numbers.begin(), Start.Numbers.end(), Fill);
    Start.Color = TBriselWebColor::Transparent();
    A.Values[0] = Start;
  }
  // 10
  if (FromBy) {
    // By is relative to From: from 10 by 5 becomes the values 10 and 15.
    const size_t N = std::min(A.Values[0].Numbers.size(), A.Values[1].Numbers.size());
    for (size_t K = 0; K < N; ++K)
      A.Values[1].Numbers[K] = Sanitize(A.Values[0].Numbers[K] + A.Values[1].Numbers[K]);
  }

  // 11: interpolation.
  const size_t N = A.Values.size();
  const std::string Mode = Lower(Trim(S.CalcModeText));
  using enum TBriselSvgCalcMode;
  // Strings and single values have nothing to interpolate, whatever mode was asked for. An unknown
  // mode counts as linear.
  if (A.ValueKind == avkString || N == 1 || Mode == "discrete") A.CalcMode = cmDiscrete;
  else if (Mode == "paced") A.CalcMode = cmPaced;
  else if (Mode == "spline") A.CalcMode = cmSpline;
  else A.CalcMode = cmLinear;
  A.KeyTimes.assign(N, 0.0);
  // Key times follow the distance travelled, which gives an even speed: values 0, 10, 40 get 0,
  // 0.25 and 1. If nothing moves, they are spread evenly. A key time list is ignored in this mode.
  if (A.CalcMode == cmPaced) {
    const bool FirstOnly = S.Kind == akAnimateTransform && A.TransformType == TBriselSvgTransformType::ttRotate;
    for (size_t I = 1; I < N; ++I)
      A.KeyTimes[I] = A.KeyTimes[I - 1] + Distance(A.Values[I - 1], A.Values[I], A.ValueKind, FirstOnly);
    const double Total = A.KeyTimes[N - 1];
    for (size_t I = 0; I < N; ++I) A.KeyTimes[I] = Total > 0 ? A.KeyTimes[I] / Total : double(I) / double(N - 1);
  } else if (Trim(S.KeyTimesText).empty()) {
    // In discrete mode the last value needs a share of its own: four values start at 0, 0.25, 0.5
    // and 0.75, whereas in linear mode they sit at 0, 1/3, 2/3 and 1.
    const double Steps = A.CalcMode == cmDiscrete ? double(N) : double(N - 1);
    for (size_t I = 0; I < N; ++I) A.KeyTimes[I] = Steps > 0 ? double(I) / Steps : 0;
  } else {
    const TBriselSvgStringArray Keys = SplitList(S.KeyTimesText, SvgAnimMaxListItems);
    if (Keys.size() != N) return false;
    for (size_t I = 0; I < N; ++I) {
      // The binary searches in ValueAt need ascending times within 0..1; equal neighbours are
      // allowed and make a jump.
      if (!ParseDecimal(Keys[I], X) || X < 0 || X > 1 || (I > 0 && X < A.KeyTimes[I - 1])) return false;
      A.KeyTimes[I] = X;
    }
    // Interpolated values must reach 1, or the last segment would end early; a discrete value
    // simply holds on.
    if (A.KeyTimes[0] != 0 || (A.CalcMode != cmDiscrete && A.KeyTimes[N - 1] != 1)) return false;
  }
  A.KeySplines.clear();
  if (A.CalcMode == cmSpline) {
    const TBriselSvgStringArray Splines = SplitList(S.KeySplinesText, SvgAnimMaxListItems);
    if (Splines.size() != N - 1) return false;
    for (const std::string& Item : Splines) {
      TBriselSvgAnimValue V;
      if (!BriselSvgParseNumbers(Item, V) || V.Numbers.size() != 4 || !V.Unit.empty()) return false;
      // The x coordinates are clamped to keep the curve solvable; the y ones stay free, so a
      // spline may overshoot.
      A.KeySplines.push_back({std::clamp(V.Numbers[0], 0.0, 1.0), V.Numbers[1], std::clamp(V.Numbers[2], 0.0, 1.0),
                              V.Numbers[3]});
    }
  }
  return true;
}

// Folds the group's animations in order of first begin: one that does not add replaces everything
// before it, one that adds builds on the result so far. Transforms collect in a matrix, other
// kinds in Acc.
void TBriselSvgAnimationSet::EvaluateGroup(TBriselSvgAnimGroup& G, double T) {
  using enum TBriselSvgAnimValueKind;
  bool Any = false, Transform = false, AdditiveBase = false;
  TBriselMatrix M;
  TBriselSvgAnimValueKind Kind = avkString;
  TBriselSvgAnimValue Acc;
  TBriselSvgAnimValue V;
  for (const TBriselSvgAnimation* A : G.Animations) {
    if (!A->Sample(T, V)) continue;
    if (A->Source.Kind == TBriselSvgAnimKind::akAnimateTransform) {
      Transform = true;
      const double P = V.Numbers.size() > 0 ? V.Numbers[0] : 0;
      const double Q = V.Numbers.size() > 1 ? V.Numbers[1] : 0;
      const double R = V.Numbers.size() > 2 ? V.Numbers[2] : 0;
      TBriselMatrix X;
      switch (A->TransformType) {
        using enum TBriselSvgTransformType;
        case ttTranslate: X = TBriselMatrix::CreateTranslate(Single(P), Single(Q)); break;
        case ttScale: X = TBriselMatrix::CreateScale(Single(P), Single(Q)); break;
        case ttRotate: X = TBriselMatrix::CreateRotateAt(Single(P), Single(Q), Single(R)); break;
        case ttSkewX: X = TBriselMatrix::CreateSkew(Single(P), 0); break;
        case ttSkewY: X = TBriselMatrix::CreateSkew(0, Single(P)); break;
      }
      if (Any && A->AdditiveSum) {
        M = M.Multiply(X);
      } else {
        M = X;
        // Remembers whether the matrix at the bottom of the stack was additive, since only then
        // does the underlying transform still show.
        AdditiveBase = A->AdditiveSum;
      }
    } else {
      if (A->AdditiveSum && A->ValueKind != avkString) {
        // The first sum starts from the underlying value. So does one whose kind differs from the
        // result so far, because the two cannot be added.
        if (!Any || A->ValueKind != Kind) Acc = G.Base;
        if (A->ValueKind == avkColor) {
          // Works in int and stops at 255 instead of wrapping: 200 and 100 give 255.
          auto Add = [](uint8_t X, uint8_t Y) { return static_cast<uint8_t>(std::min(255, X + Y)); };
          Acc.Color = TBriselWebColor::Create(Add(Acc.Color.R, V.Color.R), Add(Acc.Color.G, V.Color.G),
                                              Add(Acc.Color.B, V.Color.B), Add(Acc.Color.A, V.Color.A));
        } else if (Acc.Numbers.size() == V.Numbers.size()) {
          for (size_t K = 0; K < V.Numbers.size(); ++K) Acc.Numbers[K] = Sanitize(Acc.Numbers[K] + V.Numbers[K]);
          Acc.Unit = V.Unit;
        } else {
          // With no matching numbers below, the animation's value stands alone.
          Acc.Numbers = V.Numbers;
          Acc.Unit = V.Unit;
        }
      } else {
        Acc = V;
      }
      Kind = A->ValueKind;
    }
    Any = true;
  }
  // When nothing contributes, the old ResultText stays in place; the lookups check Active first
  // and do not return it.
  G.Active = Any;
  if (!Any) return;
  if (Transform) {
    std::string S = "matrix(";
    bool FirstEntry = true;
    for (float E : {M.A, M.B, M.C, M.D, M.E, M.F}) {
      if (!FirstEntry) S += ' ';
      FirstEntry = false;
      S += BriselSvgFormatNumber(E);
    }
    S += ')';
    // The underlying text goes in front unparsed, so its transforms apply outside the animated
    // matrix.
    G.ResultText = AdditiveBase && !G.BaseText.empty() ? G.BaseText + " " + S : S;
  } else {
    G.ResultText = ValueToString(Acc, Kind);
  }
}

// Needs Finish to have run. Every group is computed afresh from T, so times may be evaluated in
// any order.
void TBriselSvgAnimationSet::Evaluate(double T) {
  for (const auto& G : Groups) EvaluateGroup(*G, T);
}

// The timings are copies and do not refer back to the set. An animation hidden by a later one
// still counts, so the timeline can report a change that does not show.
std::unique_ptr<TBriselSvgAnimTimeline> TBriselSvgAnimationSet::CreateTimeline() const {
  auto Timeline = std::make_unique<TBriselSvgAnimTimeline>();
  for (const auto& G : Groups)
    for (const TBriselSvgAnimation* A : G->Animations) Timeline->Timings.push_back(A->Timing());
  return Timeline;
}

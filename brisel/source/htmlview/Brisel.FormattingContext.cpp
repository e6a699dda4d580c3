/*
 * Stores the placed floats in two lists ordered by horizontal edge and answers line-edge and
 * clearance queries from them. Positions go in by adding OffsetX and OffsetY, and positional
 * answers come out by subtracting them, so the offsets in force at each call must belong to the
 * content box the caller measures from. Line-edge queries remember their last height per side, and
 * whatever adds, erases or moves a float drops that memory. The search for a wide enough line runs
 * on those same queries, while clearance and minimum-width answers scan the lists anew.
 */
#include "brisel/source/htmlview/Brisel.FormattingContext.h"

#include <algorithm>

#include "brisel/source/htmlview/Brisel.RenderItem.h"

namespace {

// Y is in context coordinates. Where one float ends at 40 and another starts there, only the
// second covers 40; a float of zero height covers nothing.
bool Covers(const TBriselFloatedBox& F, float Y) { return F.Pos.Y <= Y && Y < F.Pos.Bottom(); }

// Whether Box is a proper ancestor of the float's box.
bool IsFloatInside(const TBriselFloatedBox& F, const TBriselRenderItem* Box) {
  const auto* Item = static_cast<const TBriselRenderItem*>(F.Element);
  // Starting at the parent keeps a float's own box from matching. The walk dereferences the box
  // and its ancestors, so they must still exist while the float is listed.
  for (const TBriselRenderItem* P = Item ? Item->Parent : nullptr; P; P = P->Parent)
    if (P == Box) return true;
  return false;
}

template <typename Pred>
void EraseFloats(std::vector<TBriselFloatedBox>& List, TBriselPixelPixelCache& Cache, Pred Matches) {
  // Walking from the end keeps the indexes still to be visited valid after an erase.
  for (size_t I = List.size(); I-- > 0;)
    if (Matches(List[I])) {
      List.erase(List.begin() + static_cast<std::ptrdiff_t>(I));
      Cache.Invalidate();
    }
}

// Y is in context coordinates. Every covering float counts, not just the outermost one, so there
// is no early exit.
float SumMinWidths(const std::vector<TBriselFloatedBox>& List, float Y, int32_t Index) {
  float Sum = 0;
  for (const TBriselFloatedBox& F : List)
    if (F.Context == Index && Covers(F, Y)) Sum += F.MinWidth;
  return Sum;
}

}  // namespace

void TBriselFormattingContext::AddFloat(TBriselFloatedBox Box) {
  Box.Pos.X += OffsetX;
  Box.Pos.Y += OffsetY;
  if (Box.FloatSide == TBriselElementFloat::efLeft) {
    // Inserting before the first smaller right edge keeps the order GetLineLeft relies on: with
    // edges 300 and 200 listed, 250 goes between them. Equal edges stay in order of arrival.
    const auto It = std::find_if(LeftFloats.begin(), LeftFloats.end(),
                                 [&](const TBriselFloatedBox& F) { return F.Pos.Right() < Box.Pos.Right(); });
    LeftFloats.insert(It, Box);
    LeftCache.Invalidate();
  } else if (Box.FloatSide == TBriselElementFloat::efRight) {
    const auto It = std::find_if(RightFloats.begin(), RightFloats.end(),
                                 [&](const TBriselFloatedBox& F) { return F.Pos.X > Box.Pos.X; });
    RightFloats.insert(It, Box);
    RightCache.Invalidate();
  }
}

void TBriselFormattingContext::ClearFloats(int32_t Index) {
  const auto Matches = [&](const TBriselFloatedBox& F) { return F.Context >= Index; };
  EraseFloats(LeftFloats, LeftCache, Matches);
  EraseFloats(RightFloats, RightCache, Matches);
}

void TBriselFormattingContext::ClearFloatsOf(const TBriselRenderItem* Box) {
  const auto Matches = [&](const TBriselFloatedBox& F) { return IsFloatInside(F, Box); };
  EraseFloats(LeftFloats, LeftCache, Matches);
  EraseFloats(RightFloats, RightCache, Matches);
}

void TBriselFormattingContext::UpdateFloats(float Dy, const TBriselRenderItem* Box) {
  const auto Move = [&](std::vector<TBriselFloatedBox>& List, TBriselPixelPixelCache& Cache) {
    // Only Y changes, so the lists, sorted by horizontal edges, need no new sort.
    for (TBriselFloatedBox& F : List)
      if (IsFloatInside(F, Box)) {
        F.Pos.Y += Dy;
        Cache.Invalidate();
      }
  };
  Move(LeftFloats, LeftCache);
  Move(RightFloats, RightCache);
}

float TBriselFormattingContext::GetFloatsHeight(TBriselElementFloat Side) const {
  float H = OffsetY;
  for (const auto* List : {&LeftFloats, &RightFloats})
    for (const TBriselFloatedBox& F : *List) {
      const auto C = F.ClearFloats;
      if (Side == TBriselElementFloat::efNone)
        H = std::max(H, F.Pos.Bottom());
      else if (C == TBriselElementClear::ecBoth ||
               (Side == TBriselElementFloat::efLeft && C == TBriselElementClear::ecLeft) ||
               (Side == TBriselElementFloat::efRight && C == TBriselElementClear::ecRight))
        H = std::max(H, F.Pos.Y);
    }
  return std::max(0.0f, H - OffsetY);
}

float TBriselFormattingContext::GetLeftFloatsHeight() const {
  float H = 0;
  // The order by right edge says nothing about bottoms, so all are compared. Without floats the
  // result is minus OffsetY; unlike GetFloatsHeight, this one does not clamp.
  for (const TBriselFloatedBox& F : LeftFloats) H = std::max(H, F.Pos.Bottom());
  return H - OffsetY;
}

float TBriselFormattingContext::GetRightFloatsHeight() const {
  float H = 0;
  for (const TBriselFloatedBox& F : RightFloats) H = std::max(H, F.Pos.Bottom());
  return H - OffsetY;
}

float TBriselFormattingContext::GetLineLeft(float Y) {
  const float Key = Y + OffsetY;
  if (!LeftCache.Valid || LeftCache.Key != Key) {
    float Value = 0;
    for (const TBriselFloatedBox& F : LeftFloats)
      if (Covers(F, Key)) {
        Value = F.Pos.Right();
        break;
      }
    LeftCache.SetValue(Key, Value);
  }
  // The cache holds a context coordinate, so it stays usable when only OffsetX changes. A float
  // ending at 30 gives 0 for a content box starting at 50.
  return std::max(0.0f, LeftCache.Value - OffsetX);
}

float TBriselFormattingContext::GetLineRight(float Y, float Width) {
  const float R = Width + OffsetX;
  const float Key = Y + OffsetY;
  if (!RightCache.Valid || RightCache.Key != Key) {
    // The covering float's own edge is cached, not its minimum with this call's width, so that
    // a later query at the same height with another width is answered right.
    RightCache.Unbounded = true;
    float Edge = 0;
    for (const TBriselFloatedBox& F : RightFloats)
      if (Covers(F, Key)) {
        RightCache.Unbounded = false;
        Edge = F.Pos.X;
        break;
      }
    RightCache.SetValue(Key, Edge);
  }
  // With a cached edge of 250 and OffsetX 20, Width 300 gives 230 and Width 100 gives 100.
  const float Right = RightCache.Unbounded ? R : std::min(RightCache.Value, R);
  return std::max(0.0f, Right - OffsetX);
}

void TBriselFormattingContext::GetLineLeftRight(float& Left, float& Right, float Y, float Width) {
  Left = GetLineLeft(Y);
  Right = GetLineRight(Y, Width);
}

float TBriselFormattingContext::FindNextLineTop(float Y, float Need, float Width) {
  const float Y0 = Y + OffsetY;
  const float W = Width + OffsetX;
  std::vector<float> Candidates;
  // Only float edges are tried, since the room beside the floats changes nowhere else.
  for (const auto* List : {&LeftFloats, &RightFloats})
    for (const TBriselFloatedBox& F : *List) {
      if (Y0 <= F.Pos.Y) Candidates.push_back(F.Pos.Y);
      if (Y0 <= F.Pos.Bottom()) Candidates.push_back(F.Pos.Bottom());
    }
  float Result = Y0;
  if (!Candidates.empty()) {
    std::sort(Candidates.begin(), Candidates.end());
    // The lowest edge stands as the answer unless a higher one gives enough room.
    Result = Candidates.back();
    for (size_t I = 0; I < Candidates.size(); ++I) {
      if (I > 0 && Candidates[I] == Candidates[I - 1]) continue;
      float Left = 0;
      float Right = W;
      // The queries add the offsets again, so they are taken off here. For a left float 200 wide
      // from 10 to 60, Need 150 and Width 300, height 10 leaves 100 and fails, while 60 leaves 300
      // and is chosen.
      GetLineLeftRight(Left, Right, Candidates[I] - OffsetY, W - OffsetX);
      if (Need <= Right - Left) {
        Result = Candidates[I];
        break;
      }
    }
  }
  return Result - OffsetY;
}

float TBriselFormattingContext::GetClearedTop(TBriselElementClear Clear, TBriselElementFloat Float,
                                              float Y) const {
  float H = 0;
  switch (Clear) {
    case TBriselElementClear::ecLeft: H = GetLeftFloatsHeight(); break;
    case TBriselElementClear::ecRight: H = GetRightFloatsHeight(); break;
    case TBriselElementClear::ecBoth: H = GetFloatsHeight(TBriselElementFloat::efNone); break;
    case TBriselElementClear::ecNone:
      // A float without clear still may not rise above the top of an earlier float that cleared
      // its side.
      if (Float != TBriselElementFloat::efNone) H = GetFloatsHeight(Float);
      break;
  }
  return H != 0 && Y < H ? H : Y;
}

float TBriselFormattingContext::FindMinLeft(float Y, int32_t Index) const {
  return std::max(0.0f, SumMinWidths(LeftFloats, Y + OffsetY, Index));
}

float TBriselFormattingContext::FindMinRight(float Y, float Width, int32_t Index) const {
  // A sum of widths needs no OffsetX: right floats of 80 and 50 in a Width of 300 give 170.
  return std::max(0.0f, Width - SumMinWidths(RightFloats, Y + OffsetY, Index));
}

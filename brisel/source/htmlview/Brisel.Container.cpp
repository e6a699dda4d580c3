#include "brisel/source/htmlview/Brisel.Container.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "brisel/source/common/Brisel.Utf8.h"

namespace {

bool IsSplitSpace(uint32_t C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f'; }

}  // namespace

void TBriselContainer::UninstallFont(uint64_t) {}

void TBriselContainer::GetImageInfo(std::string_view Source, std::string_view BaseUrl, TBriselSize& Size,
                                    bool& HasRatio, float& Ratio) {
  Size = TBriselSize{};
  HasRatio = false;
  Ratio = 0;
  GetImageSize(Source, BaseUrl, Size);
}

TBriselAnimatedImage* TBriselContainer::GetAnimatedImage(std::string_view, std::string_view) { return nullptr; }

TBriselAnimationCursor* TBriselContainer::AcquireAnimationCursor(void*, TBriselAnimatedImage*) { return nullptr; }

void TBriselContainer::ReleaseAnimationCursor(TBriselAnimationCursorBase*) {}

TBriselTimedAnimationCursor* TBriselContainer::AcquireTimedAnimationCursor(
    void*, std::unique_ptr<TBriselSvgAnimTimeline>) {
  return nullptr;
}

std::unique_ptr<TBriselSvgAnimTimeline> TBriselContainer::CreateSvgAnimationTimeline(std::string_view,
                                                                                     std::string_view) {
  return nullptr;
}

bool TBriselContainer::OnElementClick(TBriselElement*) { return false; }

void TBriselContainer::SplitText(std::string_view Text, TBriselTextPieceCallback Callback, void* Data) {
  const int32_t Length = static_cast<int32_t>(Text.size());
  int32_t PieceStart = 0;  // the current piece is Text[PieceStart, Pos)
  int32_t Pos = 0;
  TBriselBreakClass PrevClass = TBriselBreakClass::Ordinary;
  uint32_t PrevChar = 0;
  const auto Deliver = [&](int32_t End, TBriselTextPieceKind Kind) {
    if (End > PieceStart) Callback(Text.substr(PieceStart, End - PieceStart), Kind, Data);
    PieceStart = End;
  };
  while (Pos < Length) {
    const int32_t CharStart = Pos;
    const uint32_t C = ReadUtf8Char(Text, Pos);
    if (IsSplitSpace(C)) {
      Deliver(CharStart, TBriselTextPieceKind::tpkWord);
      if (C == ' ' || C == '\t')
        while (Pos < Length && (Text[Pos] == ' ' || Text[Pos] == '\t')) ++Pos;
      Deliver(Pos, TBriselTextPieceKind::tpkWhiteSpace);
      continue;
    }
    const TBriselBreakClass Class = BriselBreakClass(C);
    if (CharStart > PieceStart &&
        (Class != PrevClass || (Class == TBriselBreakClass::Hangul && !BriselHangulJoins(PrevChar, C))))
      Deliver(CharStart, TBriselTextPieceKind::tpkWord);
    PrevClass = Class;
    PrevChar = C;
    if (Class == TBriselBreakClass::Ideographic) Deliver(Pos, TBriselTextPieceKind::tpkWord);
  }
  Deliver(Length, TBriselTextPieceKind::tpkWord);
}

void TBriselContainer::PushOpacity(float) {}
void TBriselContainer::PopOpacity() {}
void TBriselContainer::DrawHighlight(uint64_t, const TBriselPosition&, TBriselWebColor) {}
void TBriselContainer::DrawLine(uint64_t, float, float, float, float, TBriselWebColor, float,
                                TBriselTextDecorationStyle) {}

int32_t TBriselContainer::TextOffsetAtX(std::string_view Text, uint64_t Font, float X) {
  // The nearest character boundary to X; a tie keeps the earlier offset. Measuring the prefix
  // at every boundary costs the square of the length, which a long word (a URL, a hash) makes
  // felt, so the boundary where the prefix width passes X is found by bisection (prefix widths
  // grow with the prefix) and the closest offset is taken among its neighbours, which also
  // absorbs the small steps back that kerning can make.
  std::vector<int32_t> Bounds{0};
  const int32_t Length = static_cast<int32_t>(Text.size());
  for (int32_t Pos = 0; Pos < Length;) {
    ReadUtf8Char(Text, Pos);
    Bounds.push_back(Pos);
  }
  const auto WidthAt = [&](size_t I) { return Bounds[I] == 0 ? 0.0f : TextWidth(Text.substr(0, Bounds[I]), Font); };
  size_t Low = 0, High = Bounds.size() - 1;  // the first boundary whose prefix reaches X lies in [Low, High]
  if (WidthAt(High) < X) Low = High;
  while (Low < High) {
    const size_t Mid = Low + (High - Low) / 2;
    if (WidthAt(Mid) < X)
      Low = Mid + 1;
    else
      High = Mid;
  }
  constexpr size_t Reach = 2;
  const size_t First = Low > Reach ? Low - Reach : 0;
  const size_t Last = std::min(Bounds.size() - 1, Low + Reach);
  float Best = 0;
  int32_t Result = -1;
  for (size_t I = First; I <= Last; ++I) {
    const float Distance = std::fabs(X - WidthAt(I));
    if (Result < 0 || Distance < Best) {
      Best = Distance;
      Result = Bounds[I];
    }
  }
  return Result;
}

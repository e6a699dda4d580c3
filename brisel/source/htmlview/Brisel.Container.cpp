#include "brisel/source/htmlview/Brisel.Container.h"

#include <cmath>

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
  float Best = std::fabs(X);
  int32_t Result = 0;
  int32_t Pos = 0;
  const int32_t Length = static_cast<int32_t>(Text.size());
  while (Pos < Length) {
    ReadUtf8Char(Text, Pos);
    const float Distance = std::fabs(X - TextWidth(Text.substr(0, Pos), Font));
    if (Distance < Best) {
      Best = Distance;
      Result = Pos;
    }
  }
  return Result;
}

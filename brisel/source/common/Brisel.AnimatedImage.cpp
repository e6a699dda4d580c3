/*
 * Decides when an animated image has to be repainted, for timelines as well as for lists of
 * frames. Cursors hold the playing position and take the current tick as an argument; the player
 * owns one timeline cursor and feeds it the clock. A caller asks for the due tick, waits for the
 * interval derived from it, then calls Tick, which returns true when the picture has changed.
 * Pausing notes the tick, and resuming moves the cursor's schedule forward by the time paused, so
 * playback goes on where it stopped.
 */
#include "brisel/source/common/Brisel.AnimatedImage.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.Forms.h"

namespace {

// Tick arithmetic saturates at BriselTickNever instead of wrapping to an early tick.
uint64_t AddTicks(uint64_t Tick, uint64_t Ms) { return Ms > BriselTickNever - Tick ? BriselTickNever : Tick + Ms; }

}  // namespace

uint64_t BriselTickMs() {
  return Application != nullptr && Application->Initialized() ? Application->Backend().NowMs() : GetTickCount64();
}

// Never below 16 ms, even when overdue, and capped to fit a signed 32-bit value: at tick 1000, due
// 1040 gives 40 and due 1010 gives 16.
uint32_t BriselAnimationInterval(uint64_t Now, uint64_t Due) {
  constexpr uint64_t MaxInterval = 2147483647;
  if (Due <= Now || Due - Now <= 16) return 16;
  return static_cast<uint32_t>(std::min(Due - Now, MaxInterval));
}

// PausedAt 0 means running. A repeated pause keeps the first tick, so the whole pause is counted
// on resuming.
void TBriselAnimationCursorBase::Pause(uint64_t Now) {
  if (PausedAt == 0) PausedAt = Now;
}

void TBriselAnimationCursorBase::Resume(uint64_t Now) {
  if (PausedAt == 0) return;
  if (PausedAt < Now) DoResume(Now - PausedAt);
  PausedAt = 0;
}

TBriselTimedAnimationCursor::TBriselTimedAnimationCursor(void* AOwner, uint64_t Now,
                                                         std::unique_ptr<TBriselSvgAnimTimeline> ATimeline)
    : TBriselAnimationCursorBase(AOwner), Timeline(std::move(ATimeline)), StartTick(Now) {
  Still(0);
}

// Asks the timeline, in seconds, how long the picture at Ms stays unchanged. Infinity, also used
// without a timeline, ends the animation.
void TBriselTimedAnimationCursor::Still(double Ms) {
  const double Seconds = Timeline ? Timeline->StillUntil(Ms / 1000) : std::numeric_limits<double>::infinity();
  StillUntilMs = Seconds * 1000;
  Finished = std::isinf(StillUntilMs);
}

bool TBriselTimedAnimationCursor::Tick(uint64_t Now) {
  if (Finished || IsPaused()) return false;
  CurrentMs = Now > StartTick ? static_cast<double>(Now - StartTick) : 0;
  // The position has advanced, but the picture is still the same, so no repaint is needed.
  if (StillUntilMs > CurrentMs) return false;
  Still(CurrentMs);
  return true;
}

uint64_t TBriselTimedAnimationCursor::DueMs() const {
  if (Finished || IsPaused()) return BriselTickNever;
  if (!(CurrentMs < StillUntilMs)) return 0;
  // The clock allows positions up to 1e10 ms: add in 64 bits and saturate instead of wrapping.
  const double Ahead = std::ceil(StillUntilMs);
  // Rounded up so that the tick doesn't come too early: a still end of 33.4 ms is due at start +
  // 34, as 33 would change nothing.
  if (Ahead <= 0) return StartTick;
  if (Ahead >= static_cast<double>(BriselTickNever - StartTick)) return BriselTickNever;
  return StartTick + static_cast<uint64_t>(Ahead);
}

void TBriselTimedAnimationCursor::DoResume(uint64_t PauseMs) {
  StartTick = AddTicks(StartTick, PauseMs);
}

void TBriselAnimationPlayer::Load(std::unique_ptr<TBriselSvgAnimTimeline> Timeline) {
  FCursor.reset();
  if (!Timeline) return;
  const uint64_t Now = BriselTickMs();
  FCursor = std::make_unique<TBriselTimedAnimationCursor>(nullptr, Now, std::move(Timeline));
  if (FPaused) FCursor->Pause(Now);
}

// Wakes a cursor that Tick paused while out of view; a pause set through SetPaused stays in force.
bool TBriselAnimationPlayer::Painting() {
  if (!FCursor || FPaused || !FCursor->IsPaused()) return false;
  FCursor->Resume(BriselTickMs());
  return true;
}

bool TBriselAnimationPlayer::Tick(bool Visible) {
  if (!FCursor) return false;
  if (Visible) return FCursor->Tick(BriselTickMs());
  FCursor->Pause(BriselTickMs());
  return false;
}

bool TBriselAnimationPlayer::Running() const { return FCursor && !FCursor->IsPaused() && !FCursor->Finished; }

uint32_t TBriselAnimationPlayer::Interval() const {
  if (!FCursor) return 16;
  return BriselAnimationInterval(BriselTickMs(), FCursor->DueMs());
}

void TBriselAnimationPlayer::SetPaused(bool Value) {
  // Kept even without a cursor, so that a timeline loaded later starts paused.
  FPaused = Value;
  if (!FCursor) return;
  if (Value)
    FCursor->Pause(BriselTickMs());
  else
    FCursor->Resume(BriselTickMs());
}

double TBriselAnimationPlayer::GetTime() const { return FCursor ? FCursor->CurrentSeconds() : 0; }

void TBriselAnimatedImage::AddFrame(uint64_t Handle, int32_t DelayMs) {
  Frames.push_back({Handle, std::max(DelayMs, MinFrameDelayMs)});
}

TBriselAnimFrame TBriselAnimatedImage::GetFrame(int32_t Index) const {
  assert(Index >= 0 && Index < GetFrameCount() && "frame index in range");
  return Frames[static_cast<size_t>(Index)];
}

TBriselAnimationCursor::TBriselAnimationCursor(const TBriselAnimatedImage* AImage, void* AOwner, uint64_t Now)
    : TBriselAnimationCursorBase(AOwner), Image(AImage) {
  if (Image != nullptr && Image->GetFrameCount() > 0) DueTick = AddTicks(Now, FrameDelay(0));
}

uint64_t TBriselAnimationCursor::FrameDelay(int32_t Index) const {
  return static_cast<uint64_t>(std::max(Image->GetFrame(Index).DelayMs, TBriselAnimatedImage::MinFrameDelayMs));
}

bool TBriselAnimationCursor::Tick(uint64_t Now) {
  if (Finished || IsPaused() || Image == nullptr || Image->GetFrameCount() < 2 || DueTick > Now) return false;
  // The frame list may have shrunk since the last tick: an index past the end ends the pass too.
  if (FrameIndex >= 0 && FrameIndex < Image->GetFrameCount() - 1) {
    ++FrameIndex;
  } else {
    ++LoopsDone;
    // A LoopCount of 0 or less repeats forever.
    if (Image->LoopCount > 0 && LoopsDone >= Image->LoopCount) {
      Finished = true;  // the last frame stays on screen
      return false;
    }
    FrameIndex = 0;
  }
  const uint64_t Delay = FrameDelay(FrameIndex);
  DueTick = AddTicks(DueTick, Delay);
  // Counting from the old due tick avoids drift; after a long gap it restarts from Now instead of
  // racing through missed frames. With due 1000 and delay 100, Now 1030 gives 1100, but Now 1250
  // gives 1350.
  if (DueTick <= Now) DueTick = AddTicks(Now, Delay);
  return true;
}

uint64_t TBriselAnimationCursor::DueMs() const {
  if (Finished || IsPaused() || Image == nullptr || Image->GetFrameCount() < 2) return BriselTickNever;
  return DueTick;
}

// Returns 0 when there is no such frame, for example after the list has shrunk.
uint64_t TBriselAnimationCursor::CurrentFrameHandle() const {
  if (Image == nullptr || FrameIndex < 0 || FrameIndex >= Image->GetFrameCount()) return 0;
  return Image->GetFrame(FrameIndex).Handle;
}

void TBriselAnimationCursor::DoResume(uint64_t PauseMs) { DueTick = AddTicks(DueTick, PauseMs); }

// TBriselAnimatedImage: a decoded animation as the canvas holds it, one canvas image handle per
// frame with its display time, plus the animation's size and loop count. It owns the frame list
// but not the images behind the handles: whoever made it frees each handle through its canvas
// before clearing the frames or freeing the object.
//
// Playback of animations on a millisecond clock: cursors that turn the clock into two answers
// (has the picture changed since the last tick, and when must the owner wake the cursor next)
// and the player that the SVG view drives from its timer. TBriselAnimationCursor steps through the
// frames of an animated image by their delays; TBriselTimedAnimationCursor follows an SVG animation
// timeline. Nothing here owns a thread or a timer: owners tick the cursors, on the
// user-interface thread.
//
// Ticks are unsigned 64-bit milliseconds of BriselTickMs; the largest value means never. Wake-up
// ticks are computed in 64 bits and saturate, so timelines as long as the SVG clock allows
// (10,000,000 s) never wrap.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "brisel/source/common/Brisel.SvgAnimation.h"

inline constexpr uint64_t BriselTickNever = std::numeric_limits<uint64_t>::max();

// The application's monotonic millisecond clock (the widget layer's, so tests can move it), or
// the system's before an application exists.
uint64_t BriselTickMs();
// A timer interval for a wake-up at Due: 16 when Due is at most 16 ms away, otherwise Due - Now
// capped at 2147483647.
uint32_t BriselAnimationInterval(uint64_t Now, uint64_t Due);

class TBriselAnimationCursorBase {
 public:
  explicit TBriselAnimationCursorBase(void* AOwner) : Owner(AOwner) {}
  virtual ~TBriselAnimationCursorBase() = default;
  TBriselAnimationCursorBase(const TBriselAnimationCursorBase&) = delete;
  TBriselAnimationCursorBase& operator=(const TBriselAnimationCursorBase&) = delete;

  // Keeps the first pause tick; a pause at tick 0 has no effect.
  void Pause(uint64_t Now);
  bool IsPaused() const { return PausedAt != 0; }
  // Shifts the cursor's time by the pause length (when Now is after the pause) and runs again.
  void Resume(uint64_t Now);

  // Advances to Now; true when what should be shown has changed.
  virtual bool Tick(uint64_t Now) = 0;
  // The tick at which Tick next needs to run: 0 now, BriselTickNever never.
  virtual uint64_t DueMs() const = 0;

  void* const Owner;  // not owned, never used by the cursor: the creator's repaint target
  bool Finished = false;
  uint64_t PausedAt = 0;

 protected:
  virtual void DoResume(uint64_t PauseMs) = 0;
};

class TBriselTimedAnimationCursor : public TBriselAnimationCursorBase {
 public:
  // Takes the timeline (null behaves as one that never changes).
  TBriselTimedAnimationCursor(void* AOwner, uint64_t Now, std::unique_ptr<TBriselSvgAnimTimeline> ATimeline);

  bool Tick(uint64_t Now) override;
  uint64_t DueMs() const override;
  // Asks the timeline how long the picture at Ms stays as it is.
  void Still(double Ms);
  double CurrentSeconds() const { return CurrentMs / 1000; }

  std::unique_ptr<TBriselSvgAnimTimeline> Timeline;
  uint64_t StartTick = 0;   // the tick of timeline time 0
  double CurrentMs = 0;     // timeline position of the last tick
  double StillUntilMs = 0;  // the picture does not change before this position

 protected:
  void DoResume(uint64_t PauseMs) override;
};

// One timed cursor for a view, and the user's pause request, which outlives the cursor.
class TBriselAnimationPlayer {
 public:
  // Replaces the cursor (none for a null timeline); paused at once while Paused is set.
  void Load(std::unique_ptr<TBriselSvgAnimTimeline> Timeline);
  // From the paint handler: resumes a cursor paused while the view was hidden; true when it did.
  bool Painting();
  // From the timer: the cursor's Tick when Visible; otherwise pauses it and gives false.
  bool Tick(bool Visible);
  bool Running() const;
  // The timer interval until the cursor is next due (16 without a cursor).
  uint32_t Interval() const;
  void SetPaused(bool Value);
  bool Paused() const { return FPaused; }
  // The timeline position in seconds; 0 without a cursor.
  double GetTime() const;
  const TBriselTimedAnimationCursor* Cursor() const { return FCursor.get(); }

 private:
  std::unique_ptr<TBriselTimedAnimationCursor> FCursor;
  bool FPaused = false;
};

struct TBriselAnimFrame {
  uint64_t Handle = 0;  // canvas image handle, 0 = none
  int32_t DelayMs = 0;  // at least MinFrameDelayMs once stored
};

class TBriselAnimatedImage {
 public:
  // Frames shorter than this are shown this long, as browsers do for "as fast as possible".
  static constexpr int32_t MinFrameDelayMs = 20;

  std::vector<TBriselAnimFrame> Frames;
  int32_t LoopCount = 0;  // 0 repeats forever; n > 0 plays n times in all
  int32_t Width = 0;
  int32_t Height = 0;

  // Appends a frame; a delay below MinFrameDelayMs (negative ones too) is stored as that.
  void AddFrame(uint64_t Handle, int32_t DelayMs);
  // Empties the list without touching the handles.
  void ClearFrames() { Frames.clear(); }
  int32_t GetFrameCount() const { return static_cast<int32_t>(Frames.size()); }
  // The index must be in range; callers check it.
  TBriselAnimFrame GetFrame(int32_t Index) const;
};

// Steps through the frames of one animated image by their delays. A late tick advances one frame
// only and gives that frame its full delay from then: frames are never skipped to catch up. With a
// positive loop count the cursor finishes on the last frame of the last pass. While paused it
// neither advances nor asks to be woken.
class TBriselAnimationCursor : public TBriselAnimationCursorBase {
 public:
  // The image is not owned and may be null; it must outlive the cursor.
  TBriselAnimationCursor(const TBriselAnimatedImage* AImage, void* AOwner, uint64_t Now);

  bool Tick(uint64_t Now) override;
  uint64_t DueMs() const override;
  // The handle of the frame shown now; 0 without an image or when the index is out of range.
  uint64_t CurrentFrameHandle() const;

  const TBriselAnimatedImage* const Image;
  int32_t FrameIndex = 0;
  uint64_t DueTick = 0;  // the tick at which the next frame is due
  int32_t LoopsDone = 0;  // completed passes

 protected:
  void DoResume(uint64_t PauseMs) override;

 private:
  // The frame's display time, never below the minimum even for frames not added through AddFrame.
  uint64_t FrameDelay(int32_t Index) const;
};

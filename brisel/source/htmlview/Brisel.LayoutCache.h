// TBriselLayoutCache: the layouts one flex item or table cell went through in the current layout
// pass, so that a repeated layout with the same inputs takes the recorded result instead of laying
// the subtree out again. A flex container lays each item out several times (its min-content and
// max-content measures, at its flexed size, stretched across the line), a table each cell (its
// minimum and maximum widths, then at its column's width), and an item or cell that is itself a
// container does the same to its own items each time: without the records nested containers cost
// a power of the depth. A cell of plain content (no table, flex or grid container inside) keeps
// no records: its layouts cost no more than its content, and a long table would otherwise hold
// records for every cell through the pass. Flex items and cells establish their own formatting
// context, so within one pass a layout is a function of the inputs of TBriselRenderItem::Render
// alone: the position, the containing-block context, the second-pass flag and the outlines it
// starts from (exact-size layouts keep them). A table moves a cell's content after the cell's
// last layout (vertical-align); it makes the content hold that layout, unmoved, before it does
// (EnsureUnmovedContent).
//
// A call that takes a record sets only the box itself (its content box, outlines, intrinsic
// minimum and result); the subtree may still hold the layout of another call. The box remembers
// which layout its subtree holds and which one it was asked for last; TBriselRenderItem::
// EnsureLaidOut lays it out again where the two differ, keeping what its parent did to the box
// since. Flex layout calls it before it reads an item's baseline, and the outermost layout calls
// it on every box before it returns, so every layout ends with each subtree current.
//
// A pass begins when a layout is entered from outside any layout (the document's layout, the
// positioned layout of one box, a test's call) and ends when that call returns; the records of
// an earlier pass are never used, so changes to the tree or styles between layouts need no
// notice. Main thread only: the pass state is the calling thread's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brisel/source/common/Brisel.Types.h"

// What a box's layout depends on besides its subtree.
struct TBriselLayoutKey {
  float X = 0;
  float Y = 0;
  TBriselContainingBlockContext Cb;
  bool SecondPass = false;
  TBriselMargins Margins;  // the outlines after Render resolved them, before the layout
  TBriselMargins Padding;
  TBriselMargins Borders;

  // Equal inputs, bit for bit (so that NaN equals itself and 0 differs from -0).
  bool operator==(const TBriselLayoutKey& Other) const;
};

// What a layout left on the box itself.
struct TBriselLayoutOutcome {
  float Result = 0;  // Render's preferred outer width
  TBriselPosition Pos;
  TBriselMargins Margins;
  TBriselMargins Padding;
  TBriselMargins Borders;
  float IntrinsicMinWidth = 0;
  bool RelativeShifted = false;
};

class TBriselLayoutCache {
 public:
  // Records kept per box; the least recently used goes first. A flex item sees a few dozen
  // distinct layouts per pass (measures, flexed, stretched, under each of its container's), more
  // where every level's edges give the layouts below it widths of their own: a box n levels deep
  // then sees about 2n, the widths its ancestors were flexed to and the widths under their
  // max-content measures. Too few records make such a box lay its subtree out again and again.
  // The records are dropped when the pass ends.
  static constexpr size_t MaxRecords = 512;

  // The record of Key made in the current pass; none when there is none.
  const TBriselLayoutOutcome* Find(const TBriselLayoutKey& Key);
  // Records a layout just made with Key: the subtree now holds it.
  void Add(const TBriselLayoutKey& Key, const TBriselLayoutOutcome& Outcome);
  // The box took the record of Key: it is the last layout asked for.
  void Took(const TBriselLayoutKey& Key);
  // The box's max-content width (its outer width in a width nothing fills) measured in the
  // current pass; none before the first measure. The measure is the box's own: whatever width
  // and height its container is laid out at, it gives the same, so one measure per pass serves
  // every layout of the containers around it. Without it each of them measures the box again,
  // each measure lays the box's own items out again, and nested containers multiply their
  // measures level by level.
  const float* FindMaxContent();
  void AddMaxContent(float OuterWidth);
  // The subtree was changed after its layout (a table cell's content moved by vertical-align): it
  // no longer holds any recorded layout.
  void SubtreeMoved() { FStateValid = false; }
  // The subtree holds the last layout asked for in this pass, or the box was not laid out in it.
  bool Current() const;
  // The inputs of the last layout asked for; only while the pass is the current one.
  const TBriselLayoutKey& LastKey() const { return FLast; }
  // The subtree was laid out again with the last layout's inputs.
  void MadeCurrent() { FStateValid = true; FState = FLast; }

  // --- layout passes (the calling thread's) ---
  // Off: every layout runs in full, as without records (tests compare both).
  static bool Enabled();
  static void SetEnabled(bool Value);
  // Box layouts actually run on this thread so far (records taken do not count).
  static uint64_t LayoutRuns();
  static void CountLayoutRun();
  // Entering and leaving TBriselRenderItem::Render. Enter returns true for the outermost call,
  // which opens a new pass.
  static bool EnterLayout();
  static void LeaveLayout();
  // Whether any box took or made a record in this pass (else no subtree can be behind).
  static bool PassUsedRecords();
  // Heap blocks taken for records on this thread so far. The records of a pass come from blocks
  // the thread keeps from pass to pass, so a layout that makes no more records than an earlier
  // one takes none.
  static uint64_t RecordBlocksTaken();

 private:
  void Reset();  // forgets the records of an earlier pass

  struct TRecord {
    TBriselLayoutKey Key;
    TBriselLayoutOutcome Outcome;
    TRecord* Older = nullptr;  // the box's record used before this one
  };
  class TRecordStore;
  static TRecordStore& Store();

  uint64_t FPass = 0;  // the pass the records belong to
  // The box's records, most recently used first; they live in the thread's record store and are
  // valid only while FPass is the current pass.
  TRecord* FNewest = nullptr;
  size_t FCount = 0;
  float FMaxContent = 0;
  bool FMaxContentValid = false;
  TBriselLayoutKey FLast;  // the last layout asked for
  bool FLastValid = false;
  TBriselLayoutKey FState;  // the layout the subtree holds
  bool FStateValid = false;
};

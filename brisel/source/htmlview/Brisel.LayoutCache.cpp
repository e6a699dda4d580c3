#include "brisel/source/htmlview/Brisel.LayoutCache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <vector>

namespace {

// Pass numbers are unique across threads, so a record never matches another thread's pass.
std::atomic<uint64_t> NextPass{1};

struct TPassState {
  uint64_t Pass = 0;  // the open pass; 0 outside any layout
  int32_t Depth = 0;  // nested Render calls
  bool UsedRecords = false;
  bool Enabled = true;
  uint64_t Runs = 0;
  uint64_t BlocksTaken = 0;
};

TPassState& State() {
  thread_local TPassState S;
  return S;
}

bool Same(float A, float B) { return std::bit_cast<uint32_t>(A) == std::bit_cast<uint32_t>(B); }

bool Same(const TBriselTypedPixel& A, const TBriselTypedPixel& B) {
  return Same(A.Value, B.Value) && A.ValueType == B.ValueType;
}

bool Same(const TBriselMargins& A, const TBriselMargins& B) {
  return Same(A.Left, B.Left) && Same(A.Right, B.Right) && Same(A.Top, B.Top) && Same(A.Bottom, B.Bottom);
}

bool Same(const TBriselContainingBlockContext& A, const TBriselContainingBlockContext& B) {
  return Same(A.Width, B.Width) && Same(A.RenderWidth, B.RenderWidth) && Same(A.MinWidth, B.MinWidth) &&
         Same(A.MaxWidth, B.MaxWidth) && Same(A.Height, B.Height) && Same(A.MinHeight, B.MinHeight) &&
         Same(A.MaxHeight, B.MaxHeight) && A.ContextIndex == B.ContextIndex && A.SizeMode == B.SizeMode;
}

}  // namespace

bool TBriselLayoutKey::operator==(const TBriselLayoutKey& Other) const {
  return Same(X, Other.X) && Same(Y, Other.Y) && SecondPass == Other.SecondPass && Same(Cb, Other.Cb) &&
         Same(Margins, Other.Margins) && Same(Padding, Other.Padding) && Same(Borders, Other.Borders);
}

// The records of the thread's current pass, handed out in order from blocks of BlockRecords. A
// pass makes thousands of records in deep nesting, each box a few to a few hundred: taken one
// by one from the heap (a growing array per box, freed when the pass ends) they cost more than
// the layouts they save, and more per record the more of them a pass holds. The blocks stay
// for the thread's later passes, as many as the largest pass used within KeptBytes, so repeated
// layouts of a page take no memory, also when small passes (a positioned box's, another view's)
// come between them; the records of a pass are dropped all at once when it ends.
class TBriselLayoutCache::TRecordStore {
 public:
  TRecord* New() {
    if (FUsed == FBlocks.size() * BlockRecords) {
      FBlocks.push_back(std::make_unique<TRecord[]>(BlockRecords));
      ++State().BlocksTaken;
    }
    TRecord* Record = &FBlocks[FUsed / BlockRecords][FUsed % BlockRecords];
    ++FUsed;
    return Record;
  }
  // Called when a pass ends: the blocks beyond KeptBytes go back to the heap.
  void EndPass() {
    FBlocks.resize(std::min(FBlocks.size(), KeptBytes / (BlockRecords * sizeof(TRecord))));
    FUsed = 0;
  }

 private:
  static constexpr size_t BlockRecords = 256;
  static constexpr size_t KeptBytes = size_t{4} << 20;
  std::vector<std::unique_ptr<TRecord[]>> FBlocks;
  size_t FUsed = 0;  // records handed out in the current pass
};

TBriselLayoutCache::TRecordStore& TBriselLayoutCache::Store() {
  thread_local TRecordStore S;
  return S;
}

void TBriselLayoutCache::Reset() {
  FPass = State().Pass;
  FNewest = nullptr;
  FCount = 0;
  FLastValid = false;
  FStateValid = false;
  FMaxContentValid = false;
}

const float* TBriselLayoutCache::FindMaxContent() {
  if (FPass != State().Pass) {
    Reset();
    return nullptr;
  }
  return FMaxContentValid ? &FMaxContent : nullptr;
}

void TBriselLayoutCache::AddMaxContent(float OuterWidth) {
  if (FPass != State().Pass) Reset();
  FMaxContent = OuterWidth;
  FMaxContentValid = true;
}

const TBriselLayoutOutcome* TBriselLayoutCache::Find(const TBriselLayoutKey& Key) {
  if (FPass != State().Pass) {
    Reset();
    return nullptr;
  }
  // The most recently used record is kept first, so that the one evicted is the least used.
  for (TRecord **Link = &FNewest, *Record = FNewest; Record; Link = &Record->Older, Record = Record->Older)
    if (Record->Key == Key) {
      *Link = Record->Older;
      Record->Older = FNewest;
      FNewest = Record;
      return &Record->Outcome;
    }
  return nullptr;
}

void TBriselLayoutCache::Add(const TBriselLayoutKey& Key, const TBriselLayoutOutcome& Outcome) {
  if (FPass != State().Pass) Reset();
  TRecord* Record = nullptr;
  if (FCount >= MaxRecords) {
    // The least recently used record is the last of the chain: it takes the new layout.
    TRecord** Link = &FNewest;
    while ((*Link)->Older) Link = &(*Link)->Older;
    Record = *Link;
    *Link = nullptr;
  } else {
    Record = Store().New();
    ++FCount;
  }
  Record->Key = Key;
  Record->Outcome = Outcome;
  Record->Older = FNewest;
  FNewest = Record;
  FLast = FState = Key;
  FLastValid = FStateValid = true;
  State().UsedRecords = true;
}

void TBriselLayoutCache::Took(const TBriselLayoutKey& Key) {
  FLast = Key;
  FLastValid = true;
  State().UsedRecords = true;
}

bool TBriselLayoutCache::Current() const {
  if (FPass != State().Pass || !FLastValid) return true;
  return FStateValid && FState == FLast;
}

bool TBriselLayoutCache::Enabled() { return State().Enabled; }
void TBriselLayoutCache::SetEnabled(bool Value) { State().Enabled = Value; }
uint64_t TBriselLayoutCache::LayoutRuns() { return State().Runs; }
void TBriselLayoutCache::CountLayoutRun() { ++State().Runs; }
bool TBriselLayoutCache::PassUsedRecords() { return State().UsedRecords; }
uint64_t TBriselLayoutCache::RecordBlocksTaken() { return State().BlocksTaken; }

bool TBriselLayoutCache::EnterLayout() {
  TPassState& S = State();
  if (S.Depth++ > 0) return false;
  S.Pass = NextPass.fetch_add(1, std::memory_order_relaxed);
  S.UsedRecords = false;
  return true;
}

void TBriselLayoutCache::LeaveLayout() {
  TPassState& S = State();
  if (--S.Depth > 0) return;
  S.Pass = 0;
  Store().EndPass();
}

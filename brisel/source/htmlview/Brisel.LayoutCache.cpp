#include "brisel/source/htmlview/Brisel.LayoutCache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <iterator>

namespace {

// Pass numbers are unique across threads, so a record never matches another thread's pass.
std::atomic<uint64_t> NextPass{1};

struct TPassState {
  uint64_t Pass = 0;  // the open pass; 0 outside any layout
  int32_t Depth = 0;  // nested Render calls
  bool UsedRecords = false;
  bool Enabled = true;
  uint64_t Runs = 0;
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

void TBriselLayoutCache::Reset() {
  FPass = State().Pass;
  FRecords.clear();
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
  // The most recently used record is kept last, so that the one evicted is the least used.
  for (auto It = FRecords.rbegin(); It != FRecords.rend(); ++It)
    if (It->Key == Key) {
      std::rotate(std::prev(It.base()), It.base(), FRecords.end());
      return &FRecords.back().Outcome;
    }
  return nullptr;
}

void TBriselLayoutCache::Add(const TBriselLayoutKey& Key, const TBriselLayoutOutcome& Outcome) {
  if (FPass != State().Pass) Reset();
  if (FRecords.size() >= MaxRecords) FRecords.erase(FRecords.begin());
  FRecords.push_back(TRecord{Key, Outcome});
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

bool TBriselLayoutCache::EnterLayout() {
  TPassState& S = State();
  if (S.Depth++ > 0) return false;
  S.Pass = NextPass.fetch_add(1, std::memory_order_relaxed);
  S.UsedRecords = false;
  return true;
}

void TBriselLayoutCache::LeaveLayout() {
  TPassState& S = State();
  if (--S.Depth == 0) S.Pass = 0;
}

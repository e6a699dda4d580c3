// TBriselShareSlots: the last few distinct immutable objects handed out for sharing, so that
// objects of equal value end up as one allocation. An offered object equal to a filed one (same
// hash, then equal by the caller's comparison) is replaced by the filed one; otherwise it is
// filed in the next slot, round robin. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

template <class T>
class TBriselShareSlots {
 public:
  static constexpr std::size_t Slots = 16;

  // Points Item at a filed object equal to it, or files Item. Same(A, B) tells equal values.
  template <class FSame>
  void Share(std::shared_ptr<T>& Item, uint64_t Hash, FSame Same) {
    for (TSlot& Slot : FSlots) {
      if (!Slot.Item || Slot.Hash != Hash) continue;
      if (Slot.Item == Item) return;
      if (Same(*Slot.Item, *Item)) {
        Item = Slot.Item;
        return;
      }
    }
    FSlots[FNext] = TSlot{Hash, Item};
    FNext = (FNext + 1) % Slots;
  }
  // Drops the hold on every filed object.
  void Clear() {
    for (TSlot& Slot : FSlots) Slot = TSlot{};
    FNext = 0;
  }

 private:
  struct TSlot {
    uint64_t Hash = 0;
    std::shared_ptr<T> Item;
  };
  std::array<TSlot, Slots> FSlots;
  std::size_t FNext = 0;  // the slot a miss fills next
};

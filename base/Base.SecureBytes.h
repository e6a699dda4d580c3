// TSecureBytes: a byte container for secrets and key material; its storage is wiped with
// explicit_bzero whenever it is released or moved to a new allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string.h>
#include <vector>

template <typename T>
struct TWipingAllocator {
  using value_type = T;
  TWipingAllocator() noexcept = default;
  template <typename U>
  TWipingAllocator(const TWipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t N) { return std::allocator<T>{}.allocate(N); }
  void deallocate(T* P, std::size_t N) noexcept {
    if (P != nullptr) explicit_bzero(P, N * sizeof(T));
    std::allocator<T>{}.deallocate(P, N);
  }
  template <typename U>
  bool operator==(const TWipingAllocator<U>&) const noexcept { return true; }
};

using TSecureBytes = std::vector<uint8_t, TWipingAllocator<uint8_t>>;

// Wipes a plain buffer in place: the one wipe for key material and secrets outside
// TSecureBytes. explicit_bzero is never removed as a dead store, and the barrier keeps the
// compiler from treating the bytes as unused before it.
inline void SecureWipe(void* P, std::size_t N) noexcept {
  if (N == 0) return;
  explicit_bzero(P, N);
  __asm__ __volatile__("" : : "r"(P) : "memory");
}

// Overwrites Bytes of the stack below the caller, where helpers it called left temporaries
// (field products, tables, points): call it once before a routine on secrets returns.
template <std::size_t Bytes>
__attribute__((noinline)) void SecureScrubStack() noexcept {
  uint8_t Area[Bytes];
  SecureWipe(Area, sizeof(Area));
}

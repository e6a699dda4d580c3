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
    explicit_bzero(P, N * sizeof(T));
    std::allocator<T>{}.deallocate(P, N);
  }
  template <typename U>
  bool operator==(const TWipingAllocator<U>&) const noexcept { return true; }
};

using TSecureBytes = std::vector<uint8_t, TWipingAllocator<uint8_t>>;

// Wipes a plain buffer in place (used for stack arrays holding key material).
inline void SecureWipe(void* P, std::size_t N) noexcept { explicit_bzero(P, N); }

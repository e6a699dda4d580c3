// The bytes the process has allocated and not freed, as the allocator counts them: the
// sanitizer's allocator in sanitized builds (where mallinfo2 reports nothing), glibc's
// statistics otherwise. Differences between two readings show what a piece of code keeps.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header is not installed with the compiler here).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

inline size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 Info = mallinfo2();
  return Info.uordblks + Info.hblkhd;  // small blocks in the heap, large ones mapped apart
#endif
}

// TRecordingStream: a write-only stream that records every write it receives, to check how a
// writer splits its output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Base.Streams.h"

class TRecordingStream : public TStream {
 public:
  std::vector<std::string> Writes;
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Data, int64_t Count) override {
    Writes.emplace_back(static_cast<const char*>(Data), static_cast<size_t>(Count));
    return Count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

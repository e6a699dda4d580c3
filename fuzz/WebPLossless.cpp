// Fuzzes the lossless (VP8L) decoder with the payloads of VP8L chunks.
#include "WebPChunkInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzWebPChunk("VP8L", Data, Size);
  return 0;
}

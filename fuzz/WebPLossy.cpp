// Fuzzes the lossy (VP8) decoder with the payloads of VP8 chunks.
#include "WebPChunkInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzWebPChunk("VP8 ", Data, Size);
  return 0;
}

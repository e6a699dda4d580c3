/*
 * Creates canvases and keeps one shared canvas per thread, made on demand.
 */
#include "brisel/source/common/Brisel.Engine.h"

#include "brisel/source/common/Brisel.Canvas.CG.h"

namespace {

// Each thread's canvas lives until BriselFreeSharedCanvas or the thread's end.
std::unique_ptr<TBriselCanvas>& ThreadCanvas() {
  thread_local std::unique_ptr<TBriselCanvas> Canvas;
  return Canvas;
}

}  // namespace

std::unique_ptr<TBriselCanvas> BriselNewCanvas() { return std::make_unique<TBriselCGCanvas>(); }

TBriselCanvas* BriselSharedCanvas() {
  std::unique_ptr<TBriselCanvas>& Canvas = ThreadCanvas();
  if (!Canvas) Canvas = BriselNewCanvas();
  return Canvas.get();
}

// Pointers that BriselSharedCanvas returned earlier on this thread become invalid here, so their
// users must be finished with them.
void BriselFreeSharedCanvas() { ThreadCanvas().reset(); }

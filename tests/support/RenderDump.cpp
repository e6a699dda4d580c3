/*
 * Paints an HTML page on an off-screen canvas and copies the pixels into a page that outlives the
 * canvas, which can then be written as a PNG.
 */
#include "support/RenderDump.h"

#include <cstring>
#include <memory>

#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "support/LayoutDump.h"

TRenderedPage RenderHtmlPage(std::string_view Html, int32_t Width, int32_t Height) {
  TRenderedPage Page;
  const std::unique_ptr<TBriselContainer> Container =
      CreateLayoutContainer(static_cast<float>(Width), static_cast<float>(Height));
  // The unchecked cast relies on CreateLayoutContainer returning a TBriselNativeContainer.
  TBriselCanvas* Canvas = static_cast<TBriselNativeContainer*>(Container.get())->Canvas;
  {
    // The document uses the container, so it lives in an inner block and is gone before the
    // container is.
    const std::unique_ptr<TBriselDocument> Doc = TBriselDocument::CreateFromString(Html, Container.get(), "", "");
    Doc->Render(static_cast<float>(Width));
    const TBriselPosition Clip = TBriselPosition::Create(0, 0, static_cast<float>(Width), static_cast<float>(Height));
    Doc->Draw(0, 0, 0, &Clip);
  }
  uint8_t* Pixels = nullptr;
  int32_t W = 0, H = 0, Stride = 0;
  // On failure Pixels stays empty, which WriteRenderedPng answers with false.
  if (!Canvas->LockOffscreenPixels(Pixels, W, H, Stride)) return Page;
  Page.Width = W;
  Page.Height = H;
  Page.Pixels.resize(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
  // Copied row by row because Stride may exceed W * 4; the copy has no padding, so at W = 100 row
  // 2 starts at byte 800.
  for (int32_t Y = 0; Y < H; ++Y)
    std::memcpy(Page.Pixels.data() + static_cast<size_t>(Y) * static_cast<size_t>(W) * 4,
                Pixels + static_cast<size_t>(Y) * static_cast<size_t>(Stride), static_cast<size_t>(W) * 4);
  Canvas->UnlockOffscreenPixels(Pixels);
  return Page;
}

bool WriteRenderedPng(const TRenderedPage& Page, const std::string& Path) {
  if (Page.Pixels.empty()) return false;
  // An exception while creating or writing the file becomes a false result.
  try {
    TFileStream File(Path, TFileMode::fmCreate);
    TBriselCanvas::WritePNGStream(File, Page.Pixels.data(), Page.Width, Page.Height, Page.Width * 4);
  } catch (...) {
    return false;
  }
  return true;
}

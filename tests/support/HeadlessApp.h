// THeadlessAppTest: a display-free application with one form, made fresh for each test and freed
// after it. The headless back end's clock moves only when the test advances it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"
#include "support/Pixels.h"

class THeadlessAppTest : public ::testing::Test {
 protected:
  // Starts the application and creates the form with the given size, at (Left, Top) on the screen.
  void StartApp(int32_t FormWidth, int32_t FormHeight, int32_t Left = 0, int32_t Top = 0) {
    auto B = std::make_unique<THeadlessBackend>();
    Backend = B.get();
    App = std::make_unique<TApplication>();
    App->Initialize(std::move(B));
    Form = App->CreateForm<TForm>();
    Form->SetBounds(Left, Top, FormWidth, FormHeight);
  }
  void TearDown() override { App.reset(); }

  std::unique_ptr<TApplication> App;
  THeadlessBackend* Backend = nullptr;
  TForm* Form = nullptr;
};

// A shown form holding one control of type TView, painted off-screen and probed pixel by pixel.
template <typename TView>
class THeadlessViewTest : public THeadlessAppTest {
 protected:
  // Starts the application, puts a new view on the form (before Setup runs on it) and shows it.
  template <typename TSetup>
  void StartView(int32_t FormWidth, int32_t FormHeight, const TSetup& Setup) {
    StartApp(FormWidth, FormHeight);
    View = new TView(Form);
    View->SetParent(Form);
    Setup(*View);
    Form->ShowForm();
  }
  std::unique_ptr<TGraphicsBitmap> Paint() {
    std::unique_ptr<TGraphicsBitmap> B = View->PaintToBitmap();
    EXPECT_NE(B, nullptr);
    return B;
  }
  static HwTestSupport::TRgba At(TGraphicsBitmap& B, int32_t X, int32_t Y) {
    return HwTestSupport::PixelAt(B.Bits(), B.Stride(), X, Y);
  }
  THeadlessWindow* Window() { return THeadlessBackend::WindowOf(*View); }

  TView* View = nullptr;
};

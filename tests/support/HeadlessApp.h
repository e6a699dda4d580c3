// THeadlessAppTest: a display-free application with one form, made fresh for each test and freed
// after it. The headless back end's clock moves only when the test advances it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"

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

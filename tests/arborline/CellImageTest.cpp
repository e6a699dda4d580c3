// Images in cells, off screen: state and normal images placed after the indent and before the
// text, overlays, the selected image, disabled nodes drawn greyed, the image cache converting each
// picture once and starting over when a list changes, and a list destroyed under the tree.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "arborline/Arborline.StringTree.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.ImgList.h"
#include "support/HeadlessApp.h"
#include "support/PinFonts.h"
#include "support/Pixels.h"

namespace {

using HwTestSupport::TRgba;

TBitmap Solid(int32_t Size, TColor C) {
  std::vector<uint8_t> P(static_cast<size_t>(Size * Size) * 4);
  for (size_t I = 0; I < P.size(); I += 4) {
    P[I] = Blue(C);
    P[I + 1] = Green(C);
    P[I + 2] = Red(C);
    P[I + 3] = 255;
  }
  TBitmap B;
  B.LoadFromRawImage(Size, Size, std::move(P));
  return B;
}

class CellImageTest : public THeadlessAppTest {
 protected:
  void SetUp() override {
    StartApp(400, 300);
    Tree = new TArborlineStringTree(Form);
    Tree->SetParent(Form);
    Tree->SetBounds(0, 0, 300, 200);
    Images = new TImageList(Form);
    Images->Add(Solid(16, clRed));
    Images->Add(Solid(16, clBlue));
    States = new TImageList(Form);
    States->Add(Solid(16, clLime));
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode N, TColumnIndex, TVSTTextType, std::string& Text) {
      Text = "host " + std::to_string(N->Index);
    };
    // Row 0: state and normal image; row 1: normal image, blue when selected; row 2: red with a
    // blue overlay; row 3: none.
    Tree->OnGetImageIndex = [](TBaseVirtualTree*, PVirtualNode N, TVTImageKind Kind, TColumnIndex, bool&,
                               int32_t& Index) {
      switch (Kind) {
        case ikState: Index = N->Index == 0 ? 0 : -1; break;
        case ikNormal: Index = N->Index < 3 ? 0 : -1; break;
        case ikSelected: Index = 1; break;
        case ikOverlay: Index = N->Index == 2 ? 1 : -1; break;
      }
    };
    Tree->SetRootNodeCount(4);
  }
  std::unique_ptr<TGraphicsBitmap> Shot() { return Tree->PaintToBitmap(1.0f); }
  TRgba At(TGraphicsBitmap& B, int X, int Y) { return HwTestSupport::PixelAt(B.Bits(), B.Stride(), X, Y); }
  ::testing::AssertionResult Is(const TRgba& Got, TColor Color, int Tol = 3) {
    const TColor C = ColorToRGB(Color);
    return HwTestSupport::PixelNear(Got, TRgba{Red(C), Green(C), Blue(C), 255}, Tol);
  }

  TArborlineStringTree* Tree = nullptr;
  TImageList* Images = nullptr;
  TImageList* States = nullptr;
};

TEST_F(CellImageTest, StateAndNormalImagesSitAfterTheIndentAndBeforeTheText) {
  Tree->SetImages(Images);
  Tree->SetStateImages(States);
  EXPECT_EQ(Tree->GetRealImagesWidth(), 16);
  EXPECT_EQ(Tree->GetRealStateImagesHeight(), 16);
  auto B = Shot();
  ASSERT_NE(B, nullptr);
  // Row 0 (25 px high, images centred at 4 .. 20): margin 4 and one level of 18 before them.
  EXPECT_TRUE(Is(At(*B, 22, 12), clLime)) << "state image's left column";
  EXPECT_TRUE(Is(At(*B, 37, 12), clLime)) << "state image's right column";
  EXPECT_TRUE(Is(At(*B, 30, 4), clLime)) << "top row of the state image";
  EXPECT_FALSE(Is(At(*B, 30, 3), clLime)) << "above it";
  EXPECT_TRUE(Is(At(*B, 40, 12), clRed)) << "normal image 2 px after the state image";
  EXPECT_TRUE(Is(At(*B, 55, 19), clRed));
  EXPECT_FALSE(Is(At(*B, 56, 12), clRed)) << "16 px wide";
  // Row 1 has no state image: its normal image takes the state image's place.
  EXPECT_TRUE(Is(At(*B, 22, 25 + 12), clRed));
  // Row 2: the overlay covers the normal image.
  EXPECT_TRUE(Is(At(*B, 30, 50 + 12), clBlue)) << "overlay";
  // Row 3: no image, the text starts where the images would have been.
  int Ink = 0;
  for (int X = 22; X < 40; ++X)
    for (int Y = 75 + 4; Y < 75 + 21; ++Y)
      if (!Is(At(*B, X, Y), clWindow, 60)) ++Ink;
  EXPECT_GT(Ink, 5) << "row 3's text starts right after the indent";
  // The text of row 0 stays clear of its images.
  for (int Y = 4; Y < 21; ++Y) EXPECT_TRUE(Is(At(*B, 57, Y), clWindow, 2)) << "gap after the image, y " << Y;
}

TEST_F(CellImageTest, SelectedDisabledAndGhostedImages) {
  Tree->SetImages(Images);
  Tree->SetSelectionOptions(Tree->TreeOptions().SelectionOptions - TVTSelectionOptions{toFullRowSelect});
  Tree->AddToSelection(Tree->GetFirst()->NextSibling);
  Tree->GetFirst()->States.Include(vsDisabled);
  auto B = Shot();
  ASSERT_NE(B, nullptr);
  EXPECT_TRUE(Is(At(*B, 30, 25 + 12), clBlue)) << "the selected image of a selected row (tree not focused)";
  const TRgba Disabled = At(*B, 30, 12);
  EXPECT_EQ(Disabled.R, Disabled.G) << "greyed";
  EXPECT_EQ(Disabled.G, Disabled.B);
  EXPECT_GT(Disabled.R, 100) << "and faded over the window colour";

  // Ghosted images are faded when the tree paints as focused (popup mode counts as focused).
  Tree->GetFirst()->States.Exclude(vsDisabled);
  Tree->SetPaintOptions(Tree->TreeOptions().PaintOptions + TVTPaintOptions{toPopupMode, toGhostedIfUnfocused});
  Tree->OnGetImageIndex = [](TBaseVirtualTree*, PVirtualNode N, TVTImageKind Kind, TColumnIndex, bool& Ghosted,
                             int32_t& Index) {
    Index = Kind == ikOverlay ? -1 : 0;
    Ghosted = N->Index == 3;
  };
  B = Shot();
  ASSERT_NE(B, nullptr);
  EXPECT_TRUE(Is(At(*B, 30, 12), clRed)) << "a plain image";
  const TRgba Ghost = At(*B, 30, 75 + 12);
  EXPECT_EQ(Ghost.R, 255);
  EXPECT_GT(Ghost.G, 100) << "a ghosted image is faded: " << HwTestSupport::ToText(Ghost);
}

TEST_F(CellImageTest, TheCacheConvertsEachPictureOnceAndStartsOverWhenTheListChanges) {
  Tree->SetImages(Images);
  Tree->SetStateImages(States);
  ASSERT_NE(Shot(), nullptr);
  TTreeImageCache& Cache = Tree->ImageCache();
  // Red, blue (overlay) and the lime state image.
  EXPECT_EQ(Cache.EntryCount(), 3);
  ASSERT_NE(Shot(), nullptr);
  EXPECT_EQ(Cache.EntryCount(), 3) << "a second paint reuses them";
  Images->AddResolution(0, Solid(16, clYellow));
  EXPECT_EQ(Cache.EntryCount(), 0) << "a changed list clears the cache";
  auto B = Shot();
  ASSERT_NE(B, nullptr);
  EXPECT_TRUE(Is(At(*B, 40, 12), clYellow)) << "the new picture is drawn";

  // An index outside the list draws nothing.
  Tree->OnGetImageIndex = [](TBaseVirtualTree*, PVirtualNode, TVTImageKind Kind, TColumnIndex, bool&, int32_t& Index) {
    Index = Kind == ikOverlay ? -1 : 7;
  };
  B = Shot();
  ASSERT_NE(B, nullptr);
  EXPECT_FALSE(Is(At(*B, 30, 12), clYellow));

  // A list destroyed under the tree is forgotten.
  delete Images;
  Images = nullptr;
  EXPECT_EQ(Tree->Images(), nullptr);
  EXPECT_EQ(Tree->GetRealImagesWidth(), 0);
  EXPECT_NE(Shot(), nullptr);
}

TEST_F(CellImageTest, AutoFitCountsImagesOnceAnyRowHasOne) {
  Tree->Header().Columns().Add()->SetWidth(40);
  const int32_t Without = Tree->GetMaxColumnWidth(0, false);
  Tree->SetImages(Images);
  EXPECT_EQ(Tree->GetMaxColumnWidth(0, false), Without + 16 + 2);
  Tree->SetStateImages(States);
  EXPECT_EQ(Tree->GetMaxColumnWidth(0, false), Without + 16 + 2 + 16 + 2) << "row 0 has a state image too";
  Tree->SetImagesWidth(24);
  EXPECT_EQ(Tree->GetRealImagesWidth(), 24);
  EXPECT_EQ(Tree->GetMaxColumnWidth(0, false), Without + 24 + 2 + 16 + 2);
}

}  // namespace

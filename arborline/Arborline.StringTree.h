// TCustomVirtualStringTree: the tree whose cells show text. The owner answers OnGetText when a
// cell is first painted, measured or searched; the tree measures and draws that text through the
// drawing canvas, shortens it with "…" when a column is too narrow, draws an optional second
// (static) text behind it and measures multi-line rows. The main column's text width is cached
// in each node (4 bytes of internal data; 0 = not measured yet).
// TArborlineStringTree is the string tree every list of the program uses: it adds the text
// filter (SetFilter). Main thread only, like the whole tree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "arborline/Arborline.Core.h"

enum class TVSTTextType : uint8_t { ttNormal, ttStatic };
using enum TVSTTextType;

enum class TVTStringOption : uint8_t { toShowStaticText, toAutoAcceptEditChange };
using enum TVTStringOption;
using TVTStringOptions = TSet<TVTStringOption, uint8_t>;


// The common option sets plus the string tree's own.
struct TCustomStringTreeOptions : TCustomVirtualTreeOptions {
  TVTStringOptions StringOptions{toAutoAcceptEditChange};
};
struct TStringTreeOptions : TCustomStringTreeOptions {};

// Case-insensitive (ASCII letters folded) text order; the list of previously selected texts
// keeps one entry per text under it.
struct TTextLessNoCase {
  bool operator()(const std::string& A, const std::string& B) const;
};

class TCustomVirtualStringTree : public TBaseVirtualTree {
 public:
  // Events: Sender is the tree; in-out parameters are how handlers answer.
  std::function<void(TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::string& CellText)> OnGetText;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas* TargetCanvas, PVirtualNode, TColumnIndex, TVSTTextType)>
      OnPaintText;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TColumnIndex, const std::string& NewText)> OnNewText;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, TColumnIndex, const std::string& S,
                     int32_t TextSpace, std::string& Result, bool& Done)>
      OnShortenString;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, TColumnIndex, const std::string& CellText,
                     int32_t& Extent)>
      OnMeasureTextWidth, OnMeasureTextHeight;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, TColumnIndex, const std::string& CellText,
                     const TRect& CellRect, bool& DefaultDraw)>
      OnDrawText;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVTTooltipLineBreakStyle& LineBreakStyle,
                     std::string& HintText)>
      OnGetHint;
  std::function<void(TBaseVirtualTree*, PVirtualNode, const std::string& SearchText, int32_t& Result)>
      OnIncrementalSearch;

  // DefaultText is "Node" for a tree without an owner (or one being designed), empty otherwise.
  explicit TCustomVirtualStringTree(TComponent* AOwner = nullptr);
  ~TCustomVirtualStringTree() override;

  const std::string& DefaultText() const { return FDefaultText; }
  void SetDefaultText(const std::string& Value);
  bool IsDefaultTextStored() const { return FDefaultText != "Node"; }
  TVTStringOptions StringOptions() const { return FStringOptions; }
  void SetStringOptions(TVTStringOptions Value);

  // The cell's text: DefaultText unless OnGetText changes it. The node is initialised first.
  std::string GetText(PVirtualNode Node, TColumnIndex Column);
  // The second text of a cell, from an empty string.
  std::string GetStaticText(PVirtualNode Node, TColumnIndex Column);
  // The height a multi-line cell needs for Text (the cell's own text when Text is empty), at the
  // width the column leaves it; one more pixel with horizontal grid lines.
  virtual int32_t ComputeNodeHeight(TBriselDrawingCanvas* Canvas, PVirtualNode Node, TColumnIndex Column,
                                    std::string Text = {});

  PVirtualNode AddChild(PVirtualNode Parent, void* UserData = nullptr) override;
  using TBaseVirtualTree::AddToSelection;
  bool AddToSelection(PVirtualNode Node) override;
  void RemoveFromSelection(PVirtualNode Node) override;
  TRect InvalidateNode(PVirtualNode Node) override;
  void ReinitNode(PVirtualNode Node, bool Recursive) override;
  bool ColumnIsEmpty(PVirtualNode Node, TColumnIndex Column) override;
  void MainColumnChanged() override;

  // Hints and incremental search ask the string tree for cell texts.
  std::string DoGetNodeHint(PVirtualNode Node, TColumnIndex Column, TVTTooltipLineBreakStyle& LineBreakStyle) override;
  std::string DoGetNodeTooltip(PVirtualNode Node, TColumnIndex Column,
                               TVTTooltipLineBreakStyle& LineBreakStyle) override;
  // 0 when the node matches SearchText.
  int32_t DoIncrementalSearch(PVirtualNode Node, const std::string& SearchText) override;

  // The measured width of the main column's text kept in the node (0 = not measured).
  uint32_t CachedTextWidth(PVirtualNode Node) const;

 protected:
  virtual void PaintNormalText(TVTPaintInfo& PaintInfo, std::string Text);
  virtual void PaintStaticText(const TVTPaintInfo& PaintInfo, const std::string& Text);
  virtual int32_t CalculateStaticTextWidth(TBriselDrawingCanvas& Canvas, PVirtualNode Node, TColumnIndex Column,
                                           const std::string& Text);
  virtual int32_t CalculateTextWidth(TBriselDrawingCanvas& Canvas, PVirtualNode Node, TColumnIndex Column,
                                     const std::string& Text);
  virtual void DoGetText(PVirtualNode Node, TColumnIndex Column, TVSTTextType TextType, std::string& Text);
  virtual void DoNewText(PVirtualNode Node, TColumnIndex Column, const std::string& Text);
  virtual void DoPaintText(PVirtualNode Node, TBriselDrawingCanvas& Canvas, TColumnIndex Column, TVSTTextType TextType);
  virtual std::string DoShortenString(TBriselDrawingCanvas& Canvas, PVirtualNode Node, TColumnIndex Column,
                                      const std::string& S, int32_t Width);
  virtual void DoTextDrawing(TVTPaintInfo& PaintInfo, const std::string& Text, const TRect& CellRect,
                             const TBriselTextLayoutOptions& Options);
  virtual TSize DoTextMeasuring(TBriselDrawingCanvas& Canvas, PVirtualNode Node, TColumnIndex Column,
                                const std::string& Text);
  void InitializeTextProperties(TVTPaintInfo& PaintInfo);

  void DoPaintNode(TVTPaintInfo& PaintInfo) override;
  int32_t DoGetNodeWidth(PVirtualNode Node, TColumnIndex Column, TBriselDrawingCanvas* Canvas) override;
  int32_t DoGetNodeExtraWidth(PVirtualNode Node, TColumnIndex Column, TBriselDrawingCanvas* Canvas) override;
  void AdjustPaintCellRect(TVTPaintInfo& PaintInfo, TColumnIndex& NextNonEmpty) override;
  void FontChanged() override;

 private:
  uint32_t& TextWidthCache(PVirtualNode Node) const;
  void ClearTextWidthCache();
  // The node's column-0 text as OnGetText gives it (selection restore by text).
  std::string SelectionKeyText(PVirtualNode Node);

  uint32_t FTextWidthOffset = 0;
  std::string FDefaultText;
  TVTStringOptions FStringOptions{toAutoAcceptEditChange};
  std::unique_ptr<std::set<std::string, TTextLessNoCase>> FPreviouslySelected;
};

class TArborlineStringTree : public TCustomVirtualStringTree {
 public:
  using TCustomVirtualStringTree::TCustomVirtualStringTree;

  // Hides every node none of whose column texts contains Filter (ASCII letters compared without
  // case), keeping the ancestors of a match visible; an empty Filter shows every node again.
  // Each column's text request starts from DefaultText.
  void SetFilter(std::string_view Filter);

  TStringTreeOptions GetOptions() const;
  using TBaseVirtualTree::SetOptions;
  void SetOptions(const TStringTreeOptions& Value);
};

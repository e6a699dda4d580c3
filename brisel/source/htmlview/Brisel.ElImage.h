// TBriselElImage (img) and TBriselElVideo (video, audio): replaced elements that show one picture.
// The picture is loaded, measured and drawn by the document's container under the element's
// source address; the element holds the playback cursor of an animated picture between acquire
// and release (the container owns it). A picture without size stands in for itself with its
// alternative text. Video and audio are not played: they show the poster, or whatever picture
// their source yields. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "brisel/source/htmlview/Brisel.HtmlTag.h"

class TBriselAnimationCursorBase;

class TBriselElImage : public TBriselHtmlTag {
 public:
  explicit TBriselElImage(TBriselDocument* Document);
  ~TBriselElImage() override;

  // Loads the picture through the container and keeps the cursor in step with Src: a new Src
  // replaces the cursor, an empty one releases it, an unchanged one keeps it running.
  void ComputeStyles(bool Recursive) override;
  bool IsReplaced() const override { return true; }
  // src, alt (and poster for video) are kept in Src and Alt as they are set.
  void SetAttr(std::string_view Name, std::string_view Value) override;
  // width, height, hspace, vspace and align as declared values.
  void AddPresentationalHints() override;
  // The picture's intrinsic size; for a picture without size, its alternative text measured
  // (and wrapped at max-width) in the element's font.
  void GetContentSize(TBriselSize& Size, float AvailableWidth) override;
  // Background and borders, then the picture (at its current frame or time) into the content
  // box, or the wrapped alternative text clipped to it.
  void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) override;
  std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem) override;
  std::string DumpGetName() const override;

  // An align attribute value (any case) as float or vertical-align; other values add nothing.
  void MapImageAlign(std::string_view Value);
  // Alt with a line feed wherever it must break to fit MaxWidth (greedy, at single blanks; a
  // word wider than MaxWidth keeps a line of its own). Lines receives the line count.
  std::string WrapAltText(TBriselContainer& Container, float MaxWidth, int32_t& Lines) const;
  void EnsureAnimationCursor();
  void ReleaseAnimationCursor();

  const std::string& Src() const { return FSrc; }
  const std::string& Alt() const { return FAlt; }
  TBriselAnimationCursorBase* AnimationCursor() const { return FAnimationCursor; }

 protected:
  // The picture's address from the attributes: src.
  virtual std::string SourceFromAttributes() const;

 private:
  std::string FSrc;
  std::string FAlt;
  TBriselAnimationCursorBase* FAnimationCursor = nullptr;  // the container's
  std::string FCursorSrc;                                  // the Src the cursor plays
};

class TBriselElVideo : public TBriselElImage {
 public:
  using TBriselElImage::TBriselElImage;

  // The tag name, then the picture address as poster=.
  std::string DumpGetName() const override;

 protected:
  // src, or the poster attribute when src is empty.
  std::string SourceFromAttributes() const override;
};

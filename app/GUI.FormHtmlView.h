// The HTML view as the program's windows place it (status line, legend, about box, message
// boxes): no border, no tab stop, the default colour, a body style taken from the view's own
// font and the desktop's button-text colour, and a height that follows the laid-out content.
// These views never scroll by wheel and never zoom. DarkTheme decides whether the interface is
// dark from the desktop's button-face colour. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brisel/source/htmlview/Brisel.HtmlView.h"

// The desktop's button face has a perceived brightness below 128 of 255.
bool DarkTheme();
TBriselColorScheme ThemeScheme();
// The body rule's declarations for a font of PixelHeight logical pixels (0 gives 12) named
// FontName ("default" or empty: the system's interface font) and the text colour TextRgb.
std::string BodyCSSFor(double PixelHeight, std::string_view FontName, TColor TextRgb);

namespace FormHtmlView {

class TBriselHtmlView : public ::TBriselHtmlView {
 public:
  explicit TBriselHtmlView(TComponent* AOwner);

  // "font:<size>px <family>;color:#rrggbb" for the view's font and the button-text colour.
  std::string BodyCSS() const;
  // Loads a whole document in the interface's colour scheme, then fits the height.
  void ShowDocument(std::string_view Html);
  // Wraps Body into a document: the style tokens, Css, the body rule, then Body.
  void ShowBody(std::string_view Body, std::string_view Css);
  // ShowBody for a body shown again and again with small changes (the status line's counts):
  // nothing when the view already shows this body in this style and colour scheme; when only
  // texts changed that fill an element on their own ("<span>Online: 3</span>"), those texts are
  // replaced in the document, which is laid out again without being parsed and styled anew;
  // anything else loads the whole document. Answers whether the view changed.
  bool UpdateBody(std::string_view Body, std::string_view Css);
  // Lays the document out for the view's width and sets the height to the content's; nothing
  // without a document.
  virtual void Fit();

  // How many times UpdateBody loaded the whole document (tests).
  int32_t BodyLoads() const { return FBodyLoads; }

 protected:
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;

 private:
  // The document text before the body: the style element and the body's start tag.
  std::string HeadFor(std::string_view Css) const;
  // Replaces the texts in which Body differs from FShownBody in the document; false when Body
  // differs in anything else, or the document cannot take a new text in place.
  bool ReplaceChangedTexts(std::string_view Body);

  // What ShowBody showed last, while the document is still the one it loaded (FShownRebuild is
  // the view's rebuild count then; -1 for none).
  std::string FShownHead, FShownBody;
  int32_t FShownRebuild = -1;
  int32_t FBodyLoads = 0;
};

}  // namespace FormHtmlView

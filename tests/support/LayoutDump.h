// Lays an HTML page out the way the view does (CreateFromString, Render at the view width) and
// lists the border box of every element that has a box, in document coordinates. Shared by the
// html_layout tool and the layout golden test, so that both measure alike; the container both
// use is chosen in one place, CreateLayoutContainer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBriselContainer;

// One element's border box; Id is empty for an element without an id attribute.
struct TLayoutBox {
  std::string Tag;
  std::string Id;
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;
};

// The container pages are laid out over: the native container on an off-screen canvas of Width by
// Height (also the screen the media queries see), with the system's fonts.
std::unique_ptr<TBriselContainer> CreateLayoutContainer(float Width, float Height);

// The boxes of every element of the page that has one (tagged elements only: no text, comments,
// generated or anonymous elements), in document order, after a layout at Width with a viewport
// Height high.
std::vector<TLayoutBox> LayoutHtmlBoxes(std::string_view Html, float Width, float Height);

// One JSON object per box, one line each: {"tag": "div", "id": "a", "x": 8, "y": 8, ...}.
std::string LayoutBoxJson(const TLayoutBox& Box);

// Paints an HTML page the way the view does (CreateFromString, Render at the view width, Draw at
// the origin) onto an off-screen canvas made like the layout dump's (CreateLayoutContainer: white,
// one CSS pixel per pixel). Shared by the html_render tool and the screenshot test, so that both
// paint alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Premultiplied BGRA pixels, Height rows of Width × 4 bytes.
struct TRenderedPage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
};

// The first Width × Height pixels of the painted page (the viewport at scroll 0). Empty when the
// canvas could not be made.
TRenderedPage RenderHtmlPage(std::string_view Html, int32_t Width, int32_t Height);

// Writes the page as an RGBA PNG file; false when the file cannot be written.
bool WriteRenderedPng(const TRenderedPage& Page, const std::string& Path);

// TBriselNativeContainer: the container the HTML view uses, serving the engine's requests on a
// TBriselCanvas (not owned, it must outlive the container). It is the engine's only door to the
// outside world: it resolves URLs; loads and caches images (still ones by handle, animated ones
// as decoded animations kept alive while a cursor still plays them), style sheets and
// @font-face fonts; answers media and language queries; and draws text, borders, backgrounds
// and gradients.
//
// What a document may read: images registered by name ("#name"), program resources ("@name")
// and data: URIs always; references whose scheme has two or more letters (http, https, file,
// ...) only through OnFetchUrl, and nothing without it; local files only when the program gave
// a base folder (SetBaseFolder), and then only regular files inside it, reached without ".."
// and without a symbolic link that leads out of it, of at most MaxResourceBytes. A document's
// own base URL (SetBaseUrl, from a base element) changes how references resolve, never which
// files may be read.
//
// Gradients whose colours the canvas cannot interpolate (colour hints, interpolation in a
// colour space other than sRGB) are sampled here into dense sRGB stops; conic gradients are
// rendered here pixel by pixel into an image.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Base.DateTime.h"
#include "brisel/source/htmlview/Brisel.Container.h"

class TBriselCanvas;
class TBriselCGCanvas;
class TBriselFontFaceEntry;
class TMemoryStream;
class TStream;

// What the first bytes of a stream say it holds.
enum class TBriselStreamImageType : uint8_t {
  sitUnknown = 0, sitPng = 1, sitJpeg = 2, sitBmp = 3, sitGif = 4, sitSvg = 5, sitWebP = 6
};

// The application supplies the bytes of a URL: it writes them to Stream and sets Success.
// Sender is the container (the view core passes its own owner on to the program's handler).
using TBriselFetchUrlEvent =
    std::function<void(void* Sender, const std::string& Url, TStream& Stream, bool& Success)>;

// Whether the desktop prefers a dark colour scheme: false without a display; otherwise whether
// the theme's window colour is dark (relative luminance below 0.5).
bool BriselSystemPrefersDark();
// Longer than seven characters and starting with "http://" or "https://" (case-sensitive).
bool IsHttpUrl(std::string_view Url);
// A scheme of at least two characters that is not "data" (any case): one-letter schemes are
// drive letters, data: URIs are decoded in place.
bool HasFetchableScheme(std::string_view Url);
// "%" and two hexadecimal digits become that byte; everything else is copied.
std::string PercentDecode(std::string_view Text);
// Reads up to 12 bytes at the stream's position and puts the position back.
TBriselStreamImageType DetectImageType(TStream& Stream);

class TBriselNativeContainer : public TBriselContainer {
 public:
  // The largest file, fetched body, program resource or decoded data: URI that is read.
  static constexpr int64_t MaxResourceBytes = 32 * 1024 * 1024;
  // A failed load is not tried again for this long (5 seconds, in days).
  static constexpr TDateTime FailedLoadRetry = 5.787037e-05;
  // The most pixels a conic gradient is rendered with; larger areas are rendered coarser and
  // scaled.
  static constexpr int64_t MaxGradientPixels = 2048 * 2048;

  explicit TBriselNativeContainer(TBriselCanvas* ACanvas);
  ~TBriselNativeContainer() override;

  // A container over a new cairo canvas drawing into an off-screen image of Width × Height
  // pixels (one CSS pixel each), filled with Background; for tools and tests. The canvas goes
  // with the container; read the pixels through the canvas (LockOffscreenPixels, SaveAsPNG).
  static std::unique_ptr<TBriselNativeContainer> CreateOffscreen(int32_t Width, int32_t Height,
                                                                 const TBriselWebColor& Background);

  // ---- container operations ----
  // Fonts are shared: while any document holds a font, the same final description (after
  // @font-face families are put in) gives the same handle. Each CreateFont needs one DeleteFont;
  // deleting a handle that is no longer held does nothing.
  uint64_t CreateFont(const TBriselFontDescription& Description, TBriselDocument* Document,
                      TBriselFontMetrics& Metrics) override;
  void DeleteFont(uint64_t Font) override;
  void UninstallFont(uint64_t Font) override;
  float TextWidth(std::string_view Text, uint64_t Font) override;
  void DrawText(uint64_t Surface, std::string_view Text, uint64_t Font, TBriselWebColor Color,
                const TBriselPosition& Pos) override;
  float PtToPx(float Points) override;
  float GetDefaultFontSize() override { return DefaultFontSize; }
  std::string GetDefaultFontName() override { return DefaultFontName; }
  void DrawListMarker(uint64_t Surface, const TBriselListMarker& Marker) override;
  // Loading is synchronous: the image is in the cache (or known to fail) when this returns.
  void LoadImage(std::string_view Source, std::string_view BaseUrl, bool RedrawWhenReady) override;
  void GetImageSize(std::string_view Source, std::string_view BaseUrl, TBriselSize& Size) override;
  void GetImageInfo(std::string_view Source, std::string_view BaseUrl, TBriselSize& Size, bool& HasRatio,
                    float& Ratio) override;
  void DrawImage(uint64_t Surface, const TBriselBackgroundLayer& Layer, std::string_view Source,
                 std::string_view BaseUrl, uint64_t Image, double AnimationTime) override;
  TBriselAnimatedImage* GetAnimatedImage(std::string_view Source, std::string_view BaseUrl) override;
  TBriselAnimationCursor* AcquireAnimationCursor(void* Owner, TBriselAnimatedImage* Image) override;
  void ReleaseAnimationCursor(TBriselAnimationCursorBase* Cursor) override;
  TBriselTimedAnimationCursor* AcquireTimedAnimationCursor(void* Owner,
                                                           std::unique_ptr<TBriselSvgAnimTimeline> Timeline) override;
  std::unique_ptr<TBriselSvgAnimTimeline> CreateSvgAnimationTimeline(std::string_view Source,
                                                                     std::string_view BaseUrl) override;
  // A fully transparent colour draws nothing and leaves the canvas state alone.
  void DrawSolidFill(uint64_t Surface, const TBriselBackgroundLayer& Layer, TBriselWebColor Color) override;
  void DrawLinearGradient(uint64_t Surface, const TBriselBackgroundLayer& Layer,
                          const TBriselLinearGradientLayer& Gradient) override;
  void DrawRadialGradient(uint64_t Surface, const TBriselBackgroundLayer& Layer,
                          const TBriselRadialGradientLayer& Gradient) override;
  void DrawConicGradient(uint64_t Surface, const TBriselBackgroundLayer& Layer,
                         const TBriselConicGradientLayer& Gradient) override;
  void DrawBorders(uint64_t Surface, const TBriselBorders& Borders, const TBriselPosition& Pos, bool Root) override;
  void SetCaption(std::string_view ACaption) override;
  // The document's base URL (a base element): references resolve against it; it never widens
  // what may be read.
  void SetBaseUrl(std::string_view Url) override { BaseUrl = Url; }
  void Link(TBriselDocument*, TBriselElement*) override {}
  void OnAnchorClick(std::string_view Url, TBriselElement* Element) override;
  bool OnElementClick(TBriselElement* Element) override;
  void OnMouseEvent(TBriselElement*, TBriselMouseEvent) override {}
  void SetCursor(std::string_view ACursor) override { Cursor = ACursor; }
  void TransformText(std::string& Text, TBriselTextTransform Transform) override;
  void ImportCss(std::string& Text, std::string_view Url, std::string& BaseUrl) override;
  void PushOpacity(float Alpha) override;
  void PopOpacity() override;
  // SaveState, then the clip; DelClip restores. Every SetClip needs its DelClip.
  void SetClip(const TBriselPosition& Pos, const TBriselBorderRadiuses& Radii) override;
  void DelClip() override;
  void SaveState() override;
  void RestoreState() override;
  void ConcatMatrix(float A, float B, float C, float D, float E, float F) override;
  bool SupportsTransform() override;
  void GetViewport(TBriselPosition& Viewport) override;
  void GetMediaFeatures(TBriselMediaFeatures& Features) override;
  // Always "en" and no culture.
  void GetLanguage(std::string& Language, std::string& Culture) override;
  // None: the document's own factory decides.
  std::unique_ptr<TBriselElement> CreateElement(std::string_view TagName, const TBriselAttributeMap* Attributes,
                                                TBriselDocument* Document) override;
  void DrawHighlight(uint64_t Surface, const TBriselPosition& Pos, TBriselWebColor Color) override;
  void DrawLine(uint64_t Surface, float X1, float Y1, float X2, float Y2, TBriselWebColor Color, float Width,
                TBriselTextDecorationStyle Style) override;

  // ---- URLs ----
  // Url against BaseUrl (or, when that is empty, the container's BaseUrl): absolute URLs come
  // back unchanged, an HTTP base resolves by RFC 3986, a folder base gets the percent-decoded
  // reference appended ("//host/x" becomes https).
  std::string ResolveUrl(std::string_view Url, std::string_view ABaseUrl) const;
  // "#name", "@name" and data: URIs are their own key; everything else is resolved.
  std::string CacheKey(std::string_view Source, std::string_view ABaseUrl) const;
  // The folder inside which files may be read; empty (the default) reads no file at all. Set
  // by the program (the view core, from the base URL it is given), never by a document. A
  // folder that does not exist reads nothing.
  void SetBaseFolder(std::string_view Folder);
  const std::string& BaseFolder() const { return FBaseFolder; }
  // The bytes of a regular file inside the base folder (a path relative to it, or an absolute
  // path that lies in it), at most MaxResourceBytes. False for everything else: no base folder,
  // a ".." segment, a NUL byte, a symbolic link leading out of the folder, a directory, a fifo,
  // a device, a larger file, a read error.
  bool ReadLocalFile(const std::string& Path, TMemoryStream& Data) const;

  // ---- images ----
  // The image handle for a reference, loaded on first use; 0 when it cannot be loaded. An
  // animated image gives the handle of its first frame.
  uint64_t GetCachedImage(std::string_view Source, std::string_view ABaseUrl);
  bool TryGetCachedHandle(const std::string& Key, uint64_t& Handle) const;
  // Makes the stream's bytes (read from its start, at most MaxResourceBytes) the image "#" +
  // Name; replaces an earlier registration. Failed loads are forgotten.
  void RegisterImage(std::string_view Name, TStream& Stream);
  void UnregisterImage(std::string_view Name);
  // Frees the images and animations of the released document (registered images stay) and
  // forgets failed loads. Called by the view core whenever it releases a document.
  void ReleaseDocumentImages();
  // Frees retired animations that no cursor plays any more (all of them with Force).
  void PurgeRetiredAnimations(bool Force);
  // Empties the style-sheet cache (the view core does before each new text).
  void ClearCssCache() { FCssCache.clear(); }

  // Decodes an image: GIF, APNG and animated WebP as animations (cached under Key when it is
  // not empty and there is more than one frame), SVG through the canvas's SVG renderer, every
  // other format through the canvas's still-image readers. 0 for anything that does not decode.
  uint64_t DecodeStreamToHandle(TStream* Stream, const std::string& Key);
  bool TryDecodeAnimated(TStream* Stream, const std::string& Key, uint64_t& Handle);

  // ---- fonts ----
  // Fetches the first usable source (format empty or "truetype") of an @font-face rule and
  // installs it on the canvas; marks the entry installed or failed.
  void FetchAndInstallFontFace(TBriselFontFaceEntry& Entry);

  // ---- state ----
  TBriselCanvas* const Canvas;
  std::string BaseUrl;
  float DefaultFontSize = 16;
  std::string DefaultFontName = "serif";
  float ViewportWidth = 1024;
  float ViewportHeight = 768;
  std::string Caption;
  std::string Cursor;
  bool CaretVisible = false;
  uint8_t MediaType = 3;  // 1 all, 2 print, 3 screen
  TBriselColorScheme ColorScheme = TBriselColorScheme::bcsAuto;

  // Set by the view core.
  std::function<void(TBriselNativeContainer* Sender, TBriselElement* Element, const std::string& Url)>
      OnAnchorClickEvent;
  std::function<bool(TBriselNativeContainer* Sender, TBriselElement* Element)> OnElementClickEvent;
  TBriselFetchUrlEvent OnFetchUrl;
  std::function<TBriselAnimationCursor*(TBriselNativeContainer* Sender, void* Owner, TBriselAnimatedImage* Image)>
      OnAcquireAnimationCursor;
  std::function<void(TBriselNativeContainer* Sender, TBriselAnimationCursorBase* Cursor)> OnReleaseAnimationCursor;
  std::function<TBriselTimedAnimationCursor*(TBriselNativeContainer* Sender, void* Owner,
                                             std::unique_ptr<TBriselSvgAnimTimeline> Timeline)>
      OnAcquireTimedCursor;
  // Whether a cursor still plays the image; while it does, a dropped animation is retired
  // instead of freed.
  std::function<bool(TBriselAnimatedImage* Image)> OnAnimationInUse;
  // Not assigned by the view.
  std::function<void(TBriselNativeContainer* Sender, const std::string& Key, TBriselAnimatedImage* Image)>
      OnAnimatedImageLoaded;
  std::function<void(TBriselNativeContainer* Sender)> OnCaptionChanged;

  // For tests.
  size_t StillImageCount() const { return FImages.size(); }
  size_t AnimationCount() const { return FAnimations.size(); }
  size_t RetiredAnimationCount() const { return FRetiredAnimations.size(); }
  size_t FontCount() const { return FFonts.size(); }

 protected:
  // The time failed loads are stamped with; tests move it.
  virtual TDateTime CurrentTime() const;

 private:
  struct TFontEntry {
    uint64_t Handle = 0;
    TBriselFontMetrics Metrics;
    int32_t Uses = 0;
  };
  struct TCssCacheEntry {
    std::string Text;
    std::string BaseUrl;
  };

  // The bytes behind a URL with a fetchable scheme, through OnFetchUrl; false without a handler,
  // on failure, for an empty or an oversized body.
  bool FetchUrl(const std::string& Url, TMemoryStream& Data);
  // The bytes of a URL or a file, by the form of the key; false when there are none.
  bool ReadResource(const std::string& Key, TMemoryStream& Data);
  uint64_t ResolvePendingImage(const std::string& Key);
  uint64_t LoadFromResource(std::string_view Name);
  void FreeAnimation(TBriselAnimatedImage& Image);
  void DropAnimation(const std::string& Key);
  void PaintGradient(const TBriselBackgroundLayer& Layer, const TBriselGradientBase& Gradient, int Kind);
  void RenderConic(const TBriselBackgroundLayer& Layer, const TBriselConicGradientLayer& Gradient);

  std::unordered_map<std::string, uint64_t> FImages;
  std::unordered_map<std::string, std::shared_ptr<TBriselAnimatedImage>> FAnimations;
  std::unordered_map<std::string, std::unique_ptr<TMemoryStream>> FPendingImages;
  std::unordered_map<std::string, TDateTime> FFailedLoads;
  std::vector<std::shared_ptr<TBriselAnimatedImage>> FRetiredAnimations;
  std::unordered_map<std::string, TCssCacheEntry> FCssCache;
  // Fonts by the key of their (final) description, shared while any document uses them.
  std::unordered_map<std::string, TFontEntry> FFonts;
  std::unordered_map<uint64_t, std::string> FFontKeys;
  std::string FBaseFolder;      // as the program gave it, without a trailing "/"
  std::string FBaseFolderReal;  // with its symbolic links resolved
  // Set by CreateOffscreen: the canvas the container was made over.
  std::unique_ptr<TBriselCGCanvas> FOwnedCanvas;
};

// The colour of a gradient's colour points at T (0 to 1 along the gradient): stops, hard stops,
// colour hints and the interpolation colour space (TBriselGradientBase::ColorSpace codes, 0 or
// 1 and the default 8 meaning sRGB) and hue method, interpolated with premultiplied alpha.
// Transparent without points.
TBriselWebColor BriselGradientColorAt(const TBriselGradientBase& Gradient, double T);

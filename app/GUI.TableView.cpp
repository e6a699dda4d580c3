#include "app/GUI.TableView.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.Graphs.h"
#include "app/GUI.Translate.h"
#include "brisel/source/common/Brisel.ControlBase.h"
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.Engine.h"
#include "brisel/source/paintbox/Brisel.Bitmap.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "core/Common.Lang.h"
#include "core/Core.HostManager.h"
#include "core/Core.Snapshot.h"

namespace {

struct TColumnDef {
  const char* Caption;
  int32_t Width;
  int32_t MinWidth;
  TAlignment Alignment;
};

constexpr TColumnDef COLUMNS[] = {
    {"Name", 170, 80, taLeftJustify},     {"Address", 130, 80, taLeftJustify}, {"Latency", 70, 50, taRightJustify},
    {"History", 100, 60, taLeftJustify},  {"Loss", 50, 40, taRightJustify},    {"Jitter", 60, 50, taRightJustify},
    {"Quality", 70, 60, taCenter},        {"Probes", 90, 60, taLeftJustify},
};

template <class T>
int32_t CompareValues(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

// The latency a host is sorted by: none (negative) counts as the longest.
int64_t LatencyKey(int32_t Latency) { return Latency < 0 ? INT64_MAX : Latency; }

// Whether every row of the W × H pixels is one opaque colour.
bool RowsArePlain(const std::vector<uint8_t>& Pixels, int32_t W, int32_t H) {
  const auto RowBytes = static_cast<size_t>(W) * 4;
  for (size_t Row = 0; Row < static_cast<size_t>(H); ++Row) {
    const uint8_t* First = Pixels.data() + Row * RowBytes;
    if (First[3] != 255) return false;
    for (size_t X = 4; X < RowBytes; X += 4)
      if (!std::equal(First, First + 4, First + X)) return false;
  }
  return true;
}

// The bitmap's pixels as a cell image (empty without pixels).
TCellImageCache::TImage CopyBitmapPixels(TBriselBitmap& Bitmap) {
  TCellImageCache::TImage Out;
  const uint8_t* Bits = Bitmap.GetBits();
  if (Bits == nullptr) return Out;
  const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
  Out.Width = W;
  Out.Height = H;
  Out.Pixels.resize(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
  for (int32_t Row = 0; Row < H; ++Row)
    std::copy_n(Bits + static_cast<size_t>(Row) * static_cast<size_t>(Bitmap.GetStride()), static_cast<size_t>(W) * 4,
                Out.Pixels.data() + static_cast<size_t>(Row) * static_cast<size_t>(W) * 4);
  return Out;
}

}  // namespace

TTableViewHelper::TTableViewHelper(CommonTree::TArborlineStringTree* Tree, TCustomImageList* Images) : FTree(Tree) {
  assert(FTree != nullptr && "the table view drives an existing tree");
  FScheme = GetSavedColorScheme();
  FSparkline = std::make_unique<TSparklineRenderer>();
  FSparkline->Scheme = FScheme.get();
  FSparkline->ShowFill = true;
  FSparkline->LineWidth = 1.5f;

  FTree->SetCapabilities(TTreeCapabilities{tcDragReorder, tcSortableHeader, tcCopyMenu, tcMultiSelect, tcHeader});
  FTree->SetEmptyListMessage(T("No hosts configured. Click Add Host to add one."));
  // Sorting follows TreeHeaderClick's three-step cycle, not the header's own click sorting.
  FTree->Header().SetOptions(FTree->Header().Options() - TVTHeaderOptions{hoHeaderClickAutoSort});
  FSortColumn = -1;
  FSortDescending = false;
  FTree->SetImages(Images);

  FTree->OnInitNode = [this](TBaseVirtualTree* S, PVirtualNode P, PVirtualNode N, TVirtualNodeInitStates& I) {
    TreeInitNode(S, P, N, I);
  };
  FTree->OnGetText = [this](TBaseVirtualTree* S, PVirtualNode N, TColumnIndex C, TVSTTextType T, std::string& Text) {
    TreeGetText(S, N, C, T, Text);
  };
  FTree->OnGetImageIndex = [this](TBaseVirtualTree* S, PVirtualNode N, TVTImageKind K, TColumnIndex C, bool& G,
                                  int32_t& I) { TreeGetImageIndex(S, N, K, C, G, I); };
  FTree->OnPaintText = [this](TBaseVirtualTree* S, TBriselDrawingCanvas* Cv, PVirtualNode N, TColumnIndex C,
                              TVSTTextType T) { TreePaintText(S, Cv, N, C, T); };
  FTree->OnAfterCellPaint = [this](TBaseVirtualTree* S, TBriselDrawingCanvas* Cv, PVirtualNode N, TColumnIndex C,
                                   const TRect& R) { TreeAfterCellPaint(S, Cv, N, C, R); };
  FTree->OnCompareNodes = [this](TBaseVirtualTree* S, PVirtualNode A, PVirtualNode B, TColumnIndex C, int32_t& R) {
    TreeCompareNodes(S, A, B, C, R);
  };
  FTree->OnHeaderClick = [this](TVTHeader* S, const TVTHeaderHitInfo& H) { TreeHeaderClick(S, H); };
  FTree->OnDragOver = [this](TBaseVirtualTree* S, TComponent* Source, TShiftState Shift, TDragState State, TPoint P,
                             TDropMode Mode, bool& Accept) { TreeDragOver(S, Source, Shift, State, P, Mode, Accept); };
  FTree->OnDragDrop = [this](TBaseVirtualTree* S, TComponent* Source, TShiftState Shift, TPoint P, TDropMode Mode) {
    TreeDragDrop(S, Source, Shift, P, Mode);
  };
  InitColumns();
}

TTableViewHelper::~TTableViewHelper() {
  // The tree outlives the helper only during the window's destruction: it must not call back.
  FTree->OnInitNode = nullptr;
  FTree->OnGetText = nullptr;
  FTree->OnGetImageIndex = nullptr;
  FTree->OnPaintText = nullptr;
  FTree->OnAfterCellPaint = nullptr;
  FTree->OnCompareNodes = nullptr;
  FTree->OnHeaderClick = nullptr;
  FTree->OnDragOver = nullptr;
  FTree->OnDragDrop = nullptr;
}

void TTableViewHelper::InitColumns() {
  TVTHeader& Header = FTree->Header();
  Header.Columns().Clear();
  for (const TColumnDef& D : COLUMNS) {
    TVirtualTreeColumn* C = Header.Columns().Add();
    C->SetText(TranslatedText(*FTree, TTextSlot::tsItem, D.Caption, Header.Columns().Count() - 1));
    C->SetMinWidth(FTree->Scale96ToFont(D.MinWidth));
    C->SetAlignment(D.Alignment);
  }
  TVirtualTreeColumn* History = Header.Columns().GetItem(colHistory);
  History->SetOptions(History->Options() - TVTColumnOptions{coAllowClick});
  // The usual widths, wider where the translated caption and the sort arrow of a sortable
  // column need more.
  for (int32_t I = 0; I < Header.Columns().Count(); ++I) {
    TVirtualTreeColumn* C = Header.Columns().GetItem(I);
    const int32_t Usual = FTree->Scale96ToFont(COLUMNS[static_cast<size_t>(I)].Width);
    C->SetWidth(std::max(Usual, C->CaptionFitWidth(C->Options().Contains(coAllowClick))));
  }
  Header.Columns().GetItem(colProbes)->SetVisible(false);
  Header.SetAutoSizeIndex(colName);
  FTree->ResizeColumns();
}

THostSnapshot* TTableViewHelper::GetSnapshot(PVirtualNode Node) const {
  return static_cast<THostSnapshot*>(FTree->GetNodeItem(Node));
}

void TTableViewHelper::TreeInitNode(TBaseVirtualTree*, PVirtualNode, PVirtualNode Node, TVirtualNodeInitStates&) {
  if (Node->Index < FSnapshots.size()) FTree->SetNodeData(Node, FSnapshots[Node->Index]);
}

void TTableViewHelper::TreeGetText(TBaseVirtualTree*, PVirtualNode Node, TColumnIndex Column, TVSTTextType,
                                   std::string& CellText) {
  CellText.clear();
  const THostSnapshot* S = GetSnapshot(Node);
  if (S == nullptr) return;
  switch (Column) {
    case colName: CellText = S->GetDisplayText(); break;
    case colAddress: CellText = S->Address; break;
    case colLatency: CellText = FormatLatency(S->LastLatency); break;
    case colLoss: CellText = FormatPacketLoss(S->PacketLoss); break;
    case colJitter: CellText = S->Jitter > 0 ? FormatLatency(S->Jitter) : "-"; break;
    case colProbes: CellText = FormatCheckSummary(S->CheckSummary); break;
    default: break;
  }
}

void TTableViewHelper::TreeGetImageIndex(TBaseVirtualTree*, PVirtualNode Node, TVTImageKind Kind, TColumnIndex Column,
                                         bool&, int32_t& ImageIndex) {
  const THostSnapshot* S = GetSnapshot(Node);
  if (S == nullptr || Column != colName || (Kind != ikNormal && Kind != ikSelected)) return;
  if (S->Paused) {
    ImageIndex = 5;
    return;
  }
  switch (S->Status) {
    case THostStatus::hsOnline: ImageIndex = 0; break;
    case THostStatus::hsDegraded: ImageIndex = 1; break;
    case THostStatus::hsOffline: ImageIndex = 2; break;
    default: ImageIndex = 3; break;
  }
}

void TTableViewHelper::TreePaintText(TBaseVirtualTree*, TBriselDrawingCanvas* Canvas, PVirtualNode Node,
                                     TColumnIndex Column, TVSTTextType) {
  const THostSnapshot* S = GetSnapshot(Node);
  if (S == nullptr) return;
  const bool RowSelected = FTree->Selected(Node);
  if (Column == colProbes && S->CheckSummary.AnyAlerting) {
    Canvas->Font.Style.Include(TBriselFontStyle::bfsBold);
    if (!RowSelected) Canvas->Font.Color = TreeColor(HostStatusToColor(S->Status), 255);
  }
  if (!(S->Enabled && !S->Paused) && !RowSelected) Canvas->Font.Color = TreeColor(RGBToColor(0x80, 0x80, 0x80), 255);
}

void TTableViewHelper::TreeAfterCellPaint(TBaseVirtualTree*, TBriselDrawingCanvas* Canvas, PVirtualNode Node,
                                          TColumnIndex Column, const TRect& CellRect) {
  const THostSnapshot* S = GetSnapshot(Node);
  if (S == nullptr || Canvas == nullptr) return;
  if (Column == colName && !S->TagColors.empty())
    DrawTagSquares(*Canvas, Node, *S, CellRect);
  else if (Column == colHistory && S->Latencies.size() > 1)
    DrawSparkline(*Canvas, *S, CellRect);
  // A paused host has no current quality: its last bars would claim one.
  else if (Column == colQuality && S->Status != THostStatus::hsUnknown && S->Enabled && !S->Paused)
    DrawQualityBar(*Canvas, *S, CellRect);
}

void TTableViewHelper::DrawTagSquares(TBriselDrawingCanvas& Canvas, PVirtualNode Node, const THostSnapshot& Snap,
                                      const TRect& Cell) {
  const auto N = static_cast<int32_t>(Snap.TagColors.size());
  const int32_t StripWidth = 12 * N - 3;
  const int32_t StripLeft = Cell.Right - StripWidth - 4;
  // The text starts where the tree puts it in the cell: after the margin, the status image and
  // the text margin.
  bool Ghosted = false;
  int32_t Image = -1;
  TreeGetImageIndex(FTree, Node, ikNormal, colName, Ghosted, Image);
  int32_t TextLeft = Cell.Left + FTree->Margin() + FTree->TextMargin();
  if (Image >= 0 && FTree->Images() != nullptr) TextLeft += FTree->GetRealImagesWidth() + 2;
  const int32_t TextEnd =
      TextLeft + static_cast<int32_t>(std::nearbyint(Canvas.TextWidth(Snap.GetDisplayText())));
  // The squares never cover the name: all of them or none.
  if (StripLeft < TextEnd + 8) return;
  const int32_t Top = Cell.Top + (Cell.Height() - 9) / 2;
  // Each square is drawn from pixels made once per colour and size: every visible row shows its
  // tags on every tick, and filling a small rounded shape costs far more than copying it.
  const float Device = Canvas.Scale();
  const int32_t Side = static_cast<int32_t>(std::lround(9 * Device));
  for (int32_t I = 0; I < N; ++I) {
    const TColor Color = Snap.TagColors[static_cast<size_t>(I)];
    const uint64_t Key = static_cast<uint64_t>(static_cast<uint32_t>(Color)) | static_cast<uint64_t>(Side) << 32;
    const TCellImageCache::TImage& Square = FTagSquares.Get(Key, [&] {
      TCellImageCache::TImage Out;
      const std::unique_ptr<TBriselCanvas> Own = BriselNewCanvas();
      TBriselBitmap Bitmap(Side, Side, Own.get());
      TBriselDrawingCanvas* D = Bitmap.BeginDraw(TBriselWebColor::Transparent());
      if (D == nullptr) return Out;
      D->Canvas()->ConcatMatrix(Device, 0, 0, Device, 0, 0);
      D->Pen.Style = TBriselPenStyle::bpsClear;
      D->SetFill(BriselColor(Color, 255));
      D->RoundRect(0, 0, 9, 9, 1);
      Bitmap.EndDraw();
      return CopyBitmapPixels(Bitmap);
    });
    TCellImageCache::Draw(Canvas, Square, static_cast<float>(StripLeft + 12 * I), static_cast<float>(Top), 9, 9);
  }
}

void TTableViewHelper::DrawSparkline(TBriselDrawingCanvas& Canvas, const THostSnapshot& Snap, const TRect& Cell) {
  const TRect R{Cell.Left + 4, Cell.Top + 4, Cell.Right - 4, Cell.Bottom - 4};
  if (R.Width() < 20 || R.Height() < 8) return;
  const float Scale = BriselControlScale(FTree);
  const TLatencySpan Values = Snap.Latencies;
  // Every visible row's line changes on every tick, and stroking it costs far more than moving
  // pixels. Between two paints the line only moves left by the samples added, a column each when
  // as many samples as columns are shown, so the row's last picture is shifted and only its two
  // ends, where the line starts and where the new samples are, drawn. That takes the tree's own
  // paint bitmap at a device pixel per unit, where the area is whole pixels that can be read
  // back, under a background whose rows are each one opaque colour (what the shift moves along).
  const TBaseVirtualTree::TPaintTarget& Target = FTree->PaintTarget();
  const int32_t X = Target.RowOrigin.X + R.Left, Y = Target.RowOrigin.Y + R.Top, W = R.Width(), H = R.Height();
  // Read into a buffer kept for the next row: it trades places with the picture's.
  std::vector<uint8_t>& Back = FSparklineBack;
  if (Scale != 1 || Canvas.Scale() != 1 || Target.Canvas != &Canvas || !ReadPaintPixels(X, Y, W, H, Back)) {
    FSparkline->DrawCell(Canvas, R, Values, Scale);
    ++FSparklineCounts.Whole;
    return;
  }
  const TSparklineWindow Shown = TSparklineRenderer::Window(TRect{0, 0, W, H}, Values, 1);
  const std::span<const int32_t> Samples = Values.subspan(Shown.First, Shown.Count);
  TSparklinePicture& P = FSparklinePictures[Snap.Id];
  P.LastUse = ++FSparklineUses;
  // Columns redrawn at the start and before the new samples: a pixel takes ink from the line
  // within two columns of it, and the old picture's end (its caps and fill edge) lies there.
  constexpr size_t StartColumns = 4, EndColumns = 5;
  const size_t Added = Snap.ResultSerial >= P.Serial ? Snap.ResultSerial - P.Serial : SIZE_MAX;
  const auto Columns = static_cast<size_t>(W);
  bool Reuse = P.Width == W && P.Height == H && P.Max == Shown.Max && P.Values.size() == Samples.size() &&
               Samples.size() >= 2 && P.PlainBack && P.Back == Back;
  if (Reuse && Added == 0)
    Reuse = std::equal(Samples.begin(), Samples.end(), P.Values.begin());
  else if (Reuse)
    Reuse = Samples.size() == Columns && Added <= Columns / 4 &&
            std::equal(Samples.begin(), Samples.end() - static_cast<ptrdiff_t>(Added),
                       P.Values.begin() + static_cast<ptrdiff_t>(Added));
  if (!Reuse) {
    FSparkline->DrawCell(Canvas, R, Values, Scale);
    ++FSparklineCounts.Whole;
  } else if (Added == 0) {
    TCellImageCache::Draw(Canvas, TCellImageCache::TImage{W, H, P.Pixels}, static_cast<float>(R.Left),
                          static_cast<float>(R.Top), static_cast<float>(W), static_cast<float>(H));
    FSparkline->LeaveCanvasAsDraw(Canvas);
    ++FSparklineCounts.Shifted;
  } else {
    // The two ends first, onto the background; then the old picture, moved left, over the
    // columns between them, which also covers the ink the ends left there.
    const size_t EndStart = Columns - Added - EndColumns;
    FSparkline->DrawCellEnds(Canvas, R, Values, Scale, static_cast<int32_t>(StartColumns),
                             static_cast<int32_t>(EndStart));
    TCellImageCache::TImage& Image = FSparklineImage;
    Image.Width = W;
    Image.Height = H;
    Image.Pixels.assign(Back.begin(), Back.end());
    for (size_t Row = 0; Row < static_cast<size_t>(H); ++Row)
      std::copy_n(P.Pixels.begin() + static_cast<ptrdiff_t>((Row * Columns + StartColumns + Added) * 4),
                  (EndStart - StartColumns) * 4,
                  Image.Pixels.begin() + static_cast<ptrdiff_t>((Row * Columns + StartColumns) * 4));
    TTreeCanvasState Keep(Canvas);
    Canvas.ClipRect(static_cast<float>(R.Left) + static_cast<float>(StartColumns), static_cast<float>(R.Top),
                    static_cast<float>(EndStart - StartColumns), static_cast<float>(H));
    TCellImageCache::Draw(Canvas, Image, static_cast<float>(R.Left), static_cast<float>(R.Top),
                          static_cast<float>(W), static_cast<float>(H));
    ++FSparklineCounts.Shifted;
  }
  P.Width = W;
  P.Height = H;
  P.Max = Shown.Max;
  P.Serial = Snap.ResultSerial;
  P.Values.assign(Samples.begin(), Samples.end());
  P.PlainBack = RowsArePlain(Back, W, H);
  std::swap(P.Back, Back);
  if (!ReadPaintPixels(X, Y, W, H, P.Pixels)) FSparklinePictures.erase(Snap.Id);
  TrimSparklinePictures();
}

bool TTableViewHelper::ReadPaintPixels(int32_t X, int32_t Y, int32_t W, int32_t H, std::vector<uint8_t>& Out) const {
  TBriselBitmap* Bitmap = FTree->PaintTarget().Bitmap;
  if (Bitmap == nullptr || X < 0 || Y < 0 || W <= 0 || H <= 0 || X > Bitmap->GetWidth() - W ||
      Y > Bitmap->GetHeight() - H)
    return false;
  // Reading the bits first finishes what was drawn so far.
  const uint8_t* Bits = Bitmap->GetBits();
  if (Bits == nullptr) return false;
  const auto RowBytes = static_cast<size_t>(W) * 4;
  Out.resize(RowBytes * static_cast<size_t>(H));
  for (int32_t Row = 0; Row < H; ++Row)
    std::copy_n(Bits + static_cast<size_t>(Y + Row) * static_cast<size_t>(Bitmap->GetStride()) + static_cast<size_t>(X) * 4,
                RowBytes, Out.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(Row) * RowBytes));
  return true;
}

void TTableViewHelper::TrimSparklinePictures() {
  constexpr size_t Most = 256;
  if (FSparklinePictures.size() <= Most) return;
  // Half of them go, the longest unused first.
  std::vector<uint64_t> Uses;
  Uses.reserve(FSparklinePictures.size());
  for (const auto& [Id, P] : FSparklinePictures) Uses.push_back(P.LastUse);
  std::nth_element(Uses.begin(), Uses.begin() + Most / 2, Uses.end(), std::greater<>());
  const uint64_t Oldest = Uses[Most / 2];
  std::erase_if(FSparklinePictures, [Oldest](const auto& Entry) { return Entry.second.LastUse <= Oldest; });
}

void TTableViewHelper::DrawQualityBar(TBriselDrawingCanvas& Canvas, const THostSnapshot& Snap, const TRect& Cell) {
  // The meter as DrawQualityCell lays it out, drawn from pixels made once per level and size:
  // every visible row shows one on every tick.
  const float Scale = BriselControlScale(FTree);
  const int32_t AreaW = static_cast<int32_t>(std::nearbyint(Cell.Width() / Scale));
  const int32_t AreaH = static_cast<int32_t>(std::nearbyint(Cell.Height() / Scale));
  const int32_t X = (AreaW - 52) / 2, Y = (AreaH - 10) / 2;
  const int32_t Level = QualityToLevel(Snap.Quality);
  const float Device = Scale * Canvas.Scale();
  const int32_t W = static_cast<int32_t>(std::lround(52 * Device)), H = static_cast<int32_t>(std::lround(10 * Device));
  const uint64_t Key = static_cast<uint64_t>(Level) | static_cast<uint64_t>(W) << 8 | static_cast<uint64_t>(H) << 32;
  const TCellImageCache::TImage& Meter = FMeters.Get(Key, [&] {
    TCellImageCache::TImage Out;
    // A canvas of its own: the shared one may be painting the tree right now.
    const std::unique_ptr<TBriselCanvas> Own = BriselNewCanvas();
    TBriselBitmap Bitmap(W, H, Own.get());
    TBriselDrawingCanvas* D = Bitmap.BeginDraw(TBriselWebColor::Transparent());
    if (D == nullptr) return Out;
    D->Canvas()->ConcatMatrix(Device, 0, 0, Device, 0, 0);
    DrawQualitySegments(*D, 0, 0, 8, 10, 3, Level);
    Bitmap.EndDraw();
    return CopyBitmapPixels(Bitmap);
  });
  TTreeCanvasState Keep(Canvas);
  Canvas.ClipRect(static_cast<float>(Cell.Left), static_cast<float>(Cell.Top), static_cast<float>(Cell.Width()),
                  static_cast<float>(Cell.Height()));
  TCellImageCache::Draw(Canvas, Meter, Cell.Left + X * Scale, Cell.Top + Y * Scale, 52 * Scale, 10 * Scale);
}

void TTableViewHelper::TreeCompareNodes(TBaseVirtualTree*, PVirtualNode Node1, PVirtualNode Node2,
                                        TColumnIndex Column, int32_t& Result) {
  const THostSnapshot* A = GetSnapshot(Node1);
  const THostSnapshot* B = GetSnapshot(Node2);
  if (A == nullptr || B == nullptr) {
    Result = 0;
    return;
  }
  switch (Column) {
    case colName: Result = CompareTextAscii(A->GetDisplayText(), B->GetDisplayText()); break;
    case colAddress: Result = CompareTextAscii(A->Address, B->Address); break;
    // A host without a reply is slower than any that answers: last in ascending order.
    case colLatency: Result = CompareValues(LatencyKey(A->LastLatency), LatencyKey(B->LastLatency)); break;
    case colLoss: Result = CompareValues(A->PacketLoss, B->PacketLoss); break;
    case colJitter: Result = CompareValues(A->Jitter, B->Jitter); break;
    case colQuality: Result = CompareValues(static_cast<int>(A->Quality), static_cast<int>(B->Quality)); break;
    case colProbes: Result = CompareValues(A->CheckSummary.FailingCount, B->CheckSummary.FailingCount); break;
    default: Result = CompareValues(A->SortOrder, B->SortOrder); break;
  }
}

void TTableViewHelper::SortRows() {
  FTree->SortTree(FSortColumn, FTree->Header().SortDirection(), true);
}

void TTableViewHelper::TreeHeaderClick(TVTHeader*, const TVTHeaderHitInfo& HitInfo) {
  if (HitInfo.Button != TMouseButton::mbLeft) return;
  if (!FTree->Header().Columns().IsValidColumn(HitInfo.Column)) return;
  if (!FTree->Header().Columns().GetItem(HitInfo.Column)->Options().Contains(coAllowClick)) return;
  if (HitInfo.Column != FSortColumn) {
    FSortColumn = HitInfo.Column;
    FSortDescending = false;
  } else if (!FSortDescending) {
    FSortDescending = true;
  } else {
    FSortColumn = -1;
    FSortDescending = false;
  }
  ApplySort();
}

void TTableViewHelper::SetSort(TColumnIndex Column, bool Descending) {
  const TVirtualTreeColumns& Columns = FTree->Header().Columns();
  // Only a column a header click could sort by (a stored value may be out of date).
  const bool Sortable = Columns.IsValidColumn(Column) && Columns.GetItem(Column)->Options().Contains(coAllowClick);
  FSortColumn = Sortable ? Column : -1;
  FSortDescending = Sortable && Descending;
  ApplySort();
}

void TTableViewHelper::ApplySort() {
  TVTHeader& Header = FTree->Header();
  if (FSortColumn >= 0) {
    Header.SetSortColumn(FSortColumn);
    Header.SetSortDirection(FSortDescending ? sdDescending : sdAscending);
    FTree->DragMode = dmManual;
  } else {
    Header.SetSortColumn(-1);
    Header.SetSortDirection(sdAscending);
    FTree->DragMode = dmAutomatic;
  }
  SortRows();
  FTree->Invalidate();
}

void TTableViewHelper::TreeDragOver(TBaseVirtualTree*, TComponent* Source, TShiftState, TDragState, TPoint,
                                    TDropMode Mode, bool& Accept) {
  Accept = Source == FTree && Mode != dmNowhere;
}

void TTableViewHelper::TreeDragDrop(TBaseVirtualTree*, TComponent* Source, TShiftState, TPoint, TDropMode Mode) {
  PVirtualNode Target = FTree->DropTargetNode();
  if (Source != FTree || Target == nullptr) return;
  const TVTNodeAttachMode Attach = Mode == dmAbove ? amInsertBefore : amInsertAfter;
  const TNodeArray Moving = FTree->GetSortedSelection(false);
  for (PVirtualNode Node : Moving)
    if (Node != Target) FTree->MoveTo(Node, Target, Attach, false);

  // The rows' order is the hosts' new stored order.
  TIntegerList Ids;
  for (PVirtualNode Node = FTree->GetFirst(); Node != nullptr; Node = FTree->GetNextSibling(Node))
    if (const THostSnapshot* S = GetSnapshot(Node)) Ids.push_back(S->Id);
  HostManager().UpdateSortOrder(Ids);
}

void TTableViewHelper::UpdateFromSnapshots(THostSnapshotRefs List) {
  bool HasProbes = false;
  for (const THostSnapshot* S : List) HasProbes = HasProbes || S->CheckSummary.Total > 0;
  TVirtualTreeColumn* Probes = FTree->Header().Columns().GetItem(colProbes);
  if (Probes->Visible() != HasProbes) Probes->SetVisible(HasProbes);

  // The main window keeps one snapshot object per host and updates it in place: when the list
  // holds the very objects the rows point at, in the same order, only the sort needs redoing.
  bool SameObjects = List.size() == FSnapshots.size();
  for (size_t I = 0; SameObjects && I < List.size(); ++I)
    SameObjects = List[I] == FSnapshots[I] && List[I]->Id == FShownIds[I];
  if (SameObjects) {
    SortRows();
    FTree->Invalidate();
    return;
  }

  TIntegerList NewIds;
  NewIds.reserve(List.size());
  for (const THostSnapshot* S : List) NewIds.push_back(S->Id);

  bool SameShape = FShownIds.size() == List.size();
  std::unordered_map<int32_t, THostSnapshot*> ById;
  if (SameShape) {
    ById.reserve(List.size());
    for (THostSnapshot* S : List) ById[S->Id] = S;
    for (int32_t Id : FShownIds)
      if (!ById.contains(Id)) {
        SameShape = false;
        break;
      }
  }
  if (SameShape) {
    // Every host shown before is still there, so the snapshots the rows point at are alive
    // (the main window's list keeps one object per host): re-point each row to its host's.
    for (PVirtualNode Node = FTree->GetFirstNoInit(); Node != nullptr; Node = FTree->GetNextNoInit(Node)) {
      const THostSnapshot* Old = GetSnapshot(Node);
      if (Old == nullptr) continue;
      if (auto It = ById.find(Old->Id); It != ById.end()) FTree->SetNodeData(Node, It->second);
    }
    FSnapshots = std::move(List);
    FShownIds = std::move(NewIds);
    SortRows();
    FTree->Invalidate();
    return;
  }

  // Rows of hosts that are gone point at freed snapshots: their ids come from the ids kept with
  // the previous list, never from the snapshots.
  TIntegerList Selected;
  if (FTree->SelectedCount() > 0) {
    std::unordered_map<const THostSnapshot*, int32_t> IdOf;
    for (size_t I = 0; I < FSnapshots.size(); ++I) IdOf.emplace(FSnapshots[I], FShownIds[I]);
    for (PVirtualNode Node = FTree->GetFirstNoInit(); Node != nullptr; Node = FTree->GetNextNoInit(Node))
      if (FTree->Selected(Node))
        if (auto It = IdOf.find(GetSnapshot(Node)); It != IdOf.end()) Selected.push_back(It->second);
  }
  FSnapshots = std::move(List);
  FShownIds = std::move(NewIds);
  FTree->BeginUpdate();
  try {
    FTree->Clear();
    FTree->SetRootNodeCount(static_cast<uint32_t>(FSnapshots.size()));
  } catch (...) {
    FTree->EndUpdate();
    throw;
  }
  FTree->EndUpdate();
  SortRows();
  if (!Selected.empty()) {
    for (PVirtualNode Node = FTree->GetFirst(); Node != nullptr; Node = FTree->GetNext(Node)) {
      const THostSnapshot* S = GetSnapshot(Node);
      if (S != nullptr && std::find(Selected.begin(), Selected.end(), S->Id) != Selected.end())
        FTree->AddToSelection(Node);
    }
  }
  FTree->Invalidate();
}

void TTableViewHelper::SetEmptyMessage(const std::string& Text) {
  if (Text == FTree->EmptyListMessage()) return;
  FTree->SetEmptyListMessage(Text);
  FTree->Invalidate();
}

THostSnapshot* TTableViewHelper::GetSelectedSnapshot() const {
  for (PVirtualNode Node = FTree->GetFirst(); Node != nullptr; Node = FTree->GetNext(Node))
    if (FTree->Selected(Node)) return GetSnapshot(Node);
  return nullptr;
}

TIntegerList TTableViewHelper::GetSelectedIds() const {
  TIntegerList Ids;
  if (FTree->SelectedCount() == 0) return Ids;
  for (PVirtualNode Node = FTree->GetFirstNoInit(); Node != nullptr; Node = FTree->GetNextNoInit(Node))
    if (FTree->Selected(Node))
      if (const THostSnapshot* S = GetSnapshot(Node)) Ids.push_back(S->Id);
  return Ids;
}

void TTableViewHelper::UpdateColorScheme(const TGraphColorScheme*) {
  FScheme = GetSavedColorScheme();
  FSparkline->Scheme = FScheme.get();
  FSparklinePictures.clear();
}

/*
 * Runs the route page: a host box and a retrace button above a tree of hops. Choosing a host or
 * pressing Return on a typed address starts a tracer, whose route snapshots arrive in
 * OnTracerUpdate and replace FRoute. The tree's rows hold plain pointers to the hops in FRoute,
 * and the tree's handlers read text, icon, history graph and sort order through them. So the rows
 * must be cleared or pointed anew whenever FRoute changes, before anything reads them.
 * CurrentHostId ties the trace to a stored host and must be set before StartTrace, which reads
 * that host's latency limits.
 */
#include "app/GUI.RouteView.h"

#include <algorithm>
#include <cassert>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.Graphs.h"
#include "app/GUI.Translate.h"
#include "arborline/Arborline.Painting.h"
#include "brisel/source/common/Brisel.ControlBase.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "core/Common.Lang.h"
#include "core/Core.DnsCache.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.PingProvider.h"
#include "core/Core.RouteTracer.h"
#include "core/Core.Snapshot.h"
#include "core/NetUtil.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.StdCtrls.h"

namespace {

// Widths are for 96 dpi; a MaxWidth of 0 means that InitColumns sets no maximum.
struct TColumnDef {
  const char* Caption;
  int32_t Width, MinWidth, MaxWidth;
  TAlignment Alignment;
};

// The order must match the column constants (colHop, colHistory and so on), because InitColumns
// adds the columns in this order and the handlers tell them apart by index.
constexpr TColumnDef COLUMNS[] = {
    {"Hop", 80, 60, 100, taLeftJustify},      {"Address", 140, 80, 0, taLeftJustify},
    {"Hostname", 240, 100, 0, taLeftJustify}, {"Latency", 70, 50, 0, taRightJustify},
    {"History", 120, 60, 0, taLeftJustify},
};

// Latency limits for a typed address, or for a host that is no longer found.
constexpr int32_t DEFAULT_GOOD = 50, DEFAULT_DEGRADED = 200;
constexpr int32_t TOP_HEIGHT = 44;

// Cuts spaces, tabs and other control characters from both ends; a text of blanks alone becomes
// empty. The casts to unsigned keep bytes above 0x7F, as in UTF-8 names, from counting as negative
// and being cut.
std::string TrimBlanks(std::string_view S) {
  size_t B = 0, E = S.size();
  while (B < E && static_cast<unsigned char>(S[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ') --E;
  return std::string(S.substr(B, E - B));
}

template <class V>
int32_t CompareValues(V A, V B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

}  // namespace

// The panel and the tree belong to Parent, not to this helper, which owns only the scheme, the
// renderer, the tracer and the route. Handlers that capture this are therefore taken off again in
// the destructor.
TRouteViewHelper::TRouteViewHelper(TWinControl* Parent, TCustomImageList* Images) : FParent(Parent) {
  assert(Parent != nullptr && "the route view lives in a page of the main window");
  FScheme = GetSavedColorScheme();
  FSparkline = std::make_unique<TSparklineRenderer>();
  // The renderer gets a plain pointer, so FScheme must stay alive as long as it draws and
  // UpdateColorScheme must set both together.
  FSparkline->Scheme = FScheme.get();
  FSparkline->ShowFill = true;
  FSparkline->LineWidth = 1.5f;

  FTopPanel = new TPanel(Parent);
  FTopPanel->SetParent(Parent);
  FTopPanel->BevelOuter = TPanelBevel::bvNone;
  FTopPanel->SetAlign(TAlign::alTop);
  FTopPanel->SetHeight(Parent->Scale96ToForm(TOP_HEIGHT));
  FHostBox = new TComboBox(FTopPanel);
  FHostBox->SetName("cbRouteHost");
  FHostBox->Style = TComboBoxStyle::csDropDown;
  FHostBox->SetParent(FTopPanel);
  FHostBox->Hint = TranslatedText(*FHostBox, TTextSlot::tsHint, "Type address or select host");
  FHostBox->ShowHint = true;
  FHostBox->TabStop = true;
  FHostBox->OnChange = [this](TComponent*) { OnHostComboChange(); };
  FHostBox->OnKeyDown = [this](TComponent*, uint16_t& Key, TShiftState Shift) { OnComboKeyDown(Key, Shift); };
  FRetraceButton = new TButton(FTopPanel);
  FRetraceButton->SetName("btRetrace");
  FRetraceButton->SetParent(FTopPanel);
  FRetraceButton->SetCaption(TranslatedText(*FRetraceButton, TTextSlot::tsCaption, "Retrace"));
  FRetraceButton->TabStop = true;
  FRetraceButton->OnClick = [this](TComponent*) { Retrace(); };
  FTopPanel->OnResize = [this](TComponent*) { PlaceTopPanel(); };

  FTree = new CommonTree::TArborlineStringTree(Parent);
  FTree->SetName("vstRoute");
  FTree->SetParent(Parent);
  FTree->SetAlign(TAlign::alClient);
  FTree->BorderStyle = bsNone;
  FTree->TabStop = true;
  FTree->SetCapabilities(TTreeCapabilities{tcSortableHeader, tcCopyMenu, tcHeader});
  FTree->SetEmptyListMessage(T("Select a host or type an address above to trace its route."));
  FTree->SetImages(Images);
  // Gives a row its hop by index when the tree first needs the row, which is how rows added by
  // SetRootNodeCount get their data.
  FTree->OnInitNode = [this](TBaseVirtualTree*, PVirtualNode, PVirtualNode Node, TVirtualNodeInitStates&) {
    if (FRoute != nullptr && Node->Index < FRoute->Hops.size()) FTree->SetNodeData(Node, FRoute->Hops[Node->Index].get());
  };
  FTree->OnGetText = [this](TBaseVirtualTree*, PVirtualNode Node, TColumnIndex Column, TVSTTextType,
                            std::string& Text) {
    // Cleared first, so a row without a hop and the History column, which is painted separately,
    // have no text.
    Text.clear();
    const TRouteHopSnapshot* H = GetHop(Node);
    if (H == nullptr) return;
    switch (Column) {
      case colHop: Text = std::to_string(H->Hop); break;
      case colAddress: Text = H->Address; break;
      // A hop without an address never answered, so there is nothing to look up.
      case colHostname: Text = H->Address.empty() ? T("Request timed out") : DnsCache().Lookup(H->Address); break;
      // A negative latency means no measured value and shows as a dash.
      case colLatency: Text = H->LastLatency < 0 ? "\u2014" : FormatLatency(H->LastLatency); break;
      default: break;
    }
  };
  FTree->OnGetImageIndex = [this](TBaseVirtualTree*, PVirtualNode Node, TVTImageKind Kind, TColumnIndex Column,
                                  bool&, int32_t& Index) {
    // -1 means no image; only the Hop column gets one, in the normal and the selected state.
    Index = -1;
    const TRouteHopSnapshot* H = GetHop(Node);
    if (H == nullptr || Column != colHop || (Kind != TVTImageKind::ikNormal && Kind != TVTImageKind::ikSelected)) return;
    Index = GetHopImageIndex(*H);
  };
  FTree->OnPaintText = [this](TBaseVirtualTree*, TBriselDrawingCanvas* Canvas, PVirtualNode Node, TColumnIndex,
                              TVSTTextType) {
    const TRouteHopSnapshot* H = GetHop(Node);
    // Silent hops are greyed, but a selected row keeps the text colour that goes with its
    // selection.
    if (H != nullptr && H->Status == TTraceHopStatus::thsNoReply && !FTree->Selected(Node))
      Canvas->Font.Color = TreeColor(RGBToColor(0x80, 0x80, 0x80), 255);
  };
  FTree->OnAfterCellPaint = [this](TBaseVirtualTree*, TBriselDrawingCanvas* Canvas, PVirtualNode Node,
                                   TColumnIndex Column, const TRect& Cell) {
    const TRouteHopSnapshot* H = GetHop(Node);
    // A line needs at least two values, so a hop with a single latency leaves the cell empty.
    if (Column != colHistory || H == nullptr || H->Address.empty() || H->Latencies.size() <= 1) return;
    const TRect R{Cell.Left + 4, Cell.Top + 4, Cell.Right - 4, Cell.Bottom - 4};
    // With 4 taken off each side, a cell narrower than 28 or lower than 16 gets no graph.
    if (R.Width() < 20 || R.Height() < 8) return;
    FSparkline->DrawCell(*Canvas, R, H->Latencies, BriselControlScale(FTree));
  };
  FTree->OnCompareNodes = [this](TBaseVirtualTree*, PVirtualNode N1, PVirtualNode N2, TColumnIndex Column,
                                 int32_t& Result) {
    const TRouteHopSnapshot* A = GetHop(N1);
    const TRouteHopSnapshot* B = GetHop(N2);
    // Rows without a hop compare as equal, so sorting never reads through a null pointer.
    if (A == nullptr || B == nullptr) {
      Result = 0;
      return;
    }
    switch (Column) {
      case colAddress: Result = CompareTextAscii(A->Address, B->Address); break;
      case colHostname: Result = CompareTextAscii(DnsCache().Lookup(A->Address), DnsCache().Lookup(B->Address)); break;
      // Hops without a measured latency hold a negative value and so come before the others in
      // ascending order.
      case colLatency: Result = CompareValues(A->LastLatency, B->LastLatency); break;
      default: Result = A->Hop - B->Hop; break;
    }
  };
  InitColumns();
  PlaceTopPanel();
}

// Must run while the parent's controls still exist, since it works on them. The trace ends first,
// so that no update reaches a half-dismantled view.
TRouteViewHelper::~TRouteViewHelper() {
  StopTrace();
  FTree->OnInitNode = nullptr;
  FTree->OnGetText = nullptr;
  FTree->OnGetImageIndex = nullptr;
  FTree->OnPaintText = nullptr;
  FTree->OnAfterCellPaint = nullptr;
  FTree->OnCompareNodes = nullptr;
  FHostBox->OnChange = nullptr;
  FHostBox->OnKeyDown = nullptr;
  FRetraceButton->OnClick = nullptr;
  FTopPanel->OnResize = nullptr;
  // The rows point into the route: none may be read once it is gone.
  FTree->Clear();
}

void TRouteViewHelper::InitColumns() {
  TVTHeader& Header = FTree->Header();
  Header.Columns().Clear();
  for (const TColumnDef& D : COLUMNS) {
    TVirtualTreeColumn* C = Header.Columns().Add();
    C->SetText(T(D.Caption));
    C->SetWidth(FTree->Scale96ToFont(D.Width));
    C->SetMinWidth(FTree->Scale96ToFont(D.MinWidth));
    if (D.MaxWidth > 0) C->SetMaxWidth(FTree->Scale96ToFont(D.MaxWidth));
    C->SetAlignment(D.Alignment);
  }
  TVirtualTreeColumn* History = Header.Columns().GetItem(colHistory);
  // OnCompareNodes has no rule of its own for the graph column, so its header must not be
  // clickable for sorting.
  History->SetOptions(History->Options() - TVTColumnOptions{coAllowClick});
  // Wider than usual where the translated caption and the sort arrow of a sortable column need it.
  for (int32_t I = 0; I < Header.Columns().Count(); ++I) {
    TVirtualTreeColumn* C = Header.Columns().GetItem(I);
    // A Latency column 70 wide whose caption needs 85 is widened to 85. For the Hop column the
    // maximum of 100 is raised first if the caption needs more, so that it never lies below the
    // new width.
    const int32_t Fit = C->CaptionFitWidth(C->Options().Contains(coAllowClick));
    if (Fit <= C->Width()) continue;
    if (C->MaxWidth() > 0 && C->MaxWidth() < Fit) C->SetMaxWidth(Fit);
    C->SetWidth(Fit);
  }
  // The host name column takes up the width the others leave.
  Header.SetAutoSizeIndex(colHostname);
  FTree->ResizeColumns();
}

// Lays out from the right: the button first, then the box in what remains. At 96 dpi, with a panel
// 600 wide and a button 80 wide, the button starts at 600 - 8 - 80 = 512 and the box runs from 8
// to 502. The button is centred on the box's height.
void TRouteViewHelper::PlaceTopPanel() {
  const auto S = [this](int32_t V) { return FParent->Scale96ToForm(V); };
  int32_t BW = 0, BH = 0;
  FRetraceButton->GetPreferredSize(BW, BH);
  BW = std::max(BW, S(80));
  BH = std::max(BH, S(25));
  const int32_t BoxTop = S(10);
  const int32_t BoxHeight = FHostBox->Height();
  FRetraceButton->SetBounds(FTopPanel->ClientWidth() - S(8) - BW, BoxTop + (BoxHeight - BH) / 2, BW, BH);
  FHostBox->SetBounds(S(8), BoxTop, std::max(S(80), FRetraceButton->Left() - S(10) - S(8)), BoxHeight);
}

const TRouteHopSnapshot* TRouteViewHelper::GetHop(PVirtualNode Node) const {
  return static_cast<const TRouteHopSnapshot*>(FTree->GetNodeItem(Node));
}

// Status decides before latency, so an unreachable hop gets image 2 however fast its last reply
// was. With limits 50 and 200, a latency of 50 gives 0, 51 and 200 give 1, and 201 gives 2; no
// reply or no value gives 3.
int32_t TRouteViewHelper::GetHopImageIndex(const TRouteHopSnapshot& Hop) const {
  if (Hop.Status == TTraceHopStatus::thsNoReply) return 3;
  if (Hop.Status == TTraceHopStatus::thsUnreachable) return 2;
  if (Hop.LastLatency < 0) return 3;
  if (Hop.LastLatency <= FGood) return 0;
  if (Hop.LastLatency > FDegraded) return 2;
  return 1;
}

// Copies the limits into members, so that painting needs no lock. The defaults go in first and
// stay when no stored host is chosen or its id is not found.
void TRouteViewHelper::LoadHostThresholds() {
  FGood = DEFAULT_GOOD;
  FDegraded = DEFAULT_DEGRADED;
  if (CurrentHostId <= 0) return;
  THostManager& M = HostManager();
  // Held until both limits are read, because H points to a host that belongs to the manager.
  THostLockGuard Guard(M);
  if (const THost* H = M.FindById(CurrentHostId)) {
    FGood = H->GetEffectiveThresholdGood();
    FDegraded = H->GetEffectiveThresholdDegraded();
  }
}

// Ends the running trace first, whatever follows. The target is the resolved address if that is a
// valid IP, else Address itself if it is one, else the result of a name lookup. If the lookup
// fails too, no tracer exists and Retrace does nothing.
void TRouteViewHelper::StartTrace(const std::string& Address, const std::string& ResolvedAddress) {
  StopTrace();
  LoadHostThresholds();
  TIPAddr Target;
  if (!(!ResolvedAddress.empty() && TryStrToIP(ResolvedAddress, Target)) && !TryStrToIP(Address, Target)) {
    TPingProvider Resolver;
    if (!Resolver.ResolveHost(Address, Target)) return;
  }
  auto Tracer = std::make_unique<TRouteTracerThread>(Target, Address);
  Tracer->MaxHops = 30;
  Tracer->TimeoutMs = 3000;
  Tracer->IntervalMs = 2000;
  Tracer->OnUpdate = [this](TRouteTracerThread* Sender, std::unique_ptr<TRouteSnapshot> Route) {
    OnTracerUpdate(Sender, std::move(Route));
  };
  // Stored before Start, because OnTracerUpdate accepts updates only from the tracer held in
  // FTracer.
  FTracer = std::move(Tracer);
  FTracer->Start();
}

void TRouteViewHelper::StopTrace() {
  // The tracer's destruction ends its thread and drops the updates it queued.
  FTracer.reset();
}

// Asks the existing tracer to begin again; the latency limits stay as the last StartTrace loaded
// them.
void TRouteViewHelper::Retrace() {
  if (FTracer != nullptr) FTracer->RequestRetrace();
}

void TRouteViewHelper::ShowNoSelection() {
  StopTrace();
  // The rows go before the route, since they point into it.
  FTree->Clear();
  FRoute.reset();
  // The box's field empties too: the name it showed may be of a host that is gone (an import),
  // and Return on it would trace that name.
  FHostBox->SetText("");
  CurrentHostId = -1;
}

void TRouteViewHelper::RefreshHostList() {
  const THostSnapshotList List = HostManager().GetSnapshot(true, TStatusGroup::sgAll);
  FHostIds.clear();
  int32_t Current = -1;
  FHostBox->Items().BeginUpdate();
  try {
    FHostBox->Items().Clear();
    for (const auto& S : List) {
      if (S->Id == CurrentHostId) Current = static_cast<int32_t>(FHostIds.size());
      FHostBox->Items().Add(S->GetDisplayText());
      FHostIds.push_back(S->Id);
    }
  } catch (...) {
    // Each BeginUpdate needs its EndUpdate, also when adding an entry throws.
    FHostBox->Items().EndUpdate();
    throw;
  }
  FHostBox->Items().EndUpdate();
  FHostBox->SetItemIndex(Current);
}

// The list is rebuilt first so that the ids match the entries. An id not found leaves the
// selection made by RefreshHostList, and CurrentHostId is not changed here.
void TRouteViewHelper::SelectHost(int32_t HostId) {
  RefreshHostList();
  for (size_t I = 0; I < FHostIds.size(); ++I)
    if (FHostIds[I] == HostId) FHostBox->SetItemIndex(static_cast<int32_t>(I));
}

void TRouteViewHelper::FocusCombo() {
  if (FHostBox->CanFocus()) FHostBox->SetFocus();
}

// Ignores its argument and reads the saved scheme again. The assignment frees the old scheme, so
// the renderer's pointer has to follow before the next paint.
void TRouteViewHelper::UpdateColorScheme(const TGraphColorScheme*) {
  FScheme = GetSavedColorScheme();
  FSparkline->Scheme = FScheme.get();
  FTree->Invalidate();
}

void TRouteViewHelper::OnHostComboChange() {
  const int32_t Index = FHostBox->ItemIndex();
  if (Index < 0 || Index >= static_cast<int32_t>(FHostIds.size()) || Index >= FHostBox->Items().Count()) return;
  // Typing into the box changes its text without choosing: only a chosen entry traces.
  if (FHostBox->Text() != FHostBox->Items()[Index]) return;
  const int32_t HostId = FHostIds[static_cast<size_t>(Index)];
  // Choosing the host already being traced does not restart its trace.
  if (HostId == CurrentHostId) return;
  const THostSnapshotList List = HostManager().GetSnapshot(true, TStatusGroup::sgAll);
  for (const auto& S : List)
    if (S->Id == HostId) {
      // Set before StartTrace, which loads the limits of the host with this id. A host missing
      // from the new snapshot changes nothing, and the running trace goes on.
      CurrentHostId = HostId;
      StartTrace(S->Address, S->ResolvedAddress);
      return;
    }
}

// Handles Return without modifier keys; setting Key to 0 marks it as used up.
void TRouteViewHelper::OnComboKeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key != VK_RETURN || !Shift.Empty()) return;
  Key = 0;
  const std::string Text = TrimBlanks(FHostBox->Text());
  if (Text.empty()) return;
  // A typed address is no stored host: -1 makes StartTrace use the default limits, and lets the
  // host chosen before be chosen again.
  CurrentHostId = -1;
  StartTrace(Text, "");
}

void TRouteViewHelper::SortRows() {
  const TColumnIndex Column = FTree->Header().SortColumn();
  // With no sort column the rows are sorted by hop.
  FTree->SortTree(Column >= 0 ? Column : colHop, FTree->Header().SortDirection(), true);
}

void TRouteViewHelper::OnTracerUpdate(TRouteTracerThread* Sender, std::unique_ptr<TRouteSnapshot> Route) {
  // Drops an update from a tracer that has since been replaced or stopped.
  if (Sender != FTracer.get() || Route == nullptr) return;
  const uint32_t OldCount = FRoute != nullptr ? static_cast<uint32_t>(FRoute->Hops.size()) : 0;
  const uint32_t NewCount = static_cast<uint32_t>(Route->Hops.size());
  // This frees the old route while the rows still point into it, so both branches below deal with
  // the rows before the tree is sorted or repainted.
  FRoute = std::move(Route);
  // From 5 hops to 7, the five rows get new pointers and two rows are added, which OnInitNode
  // fills. From 7 to 5, the tree is emptied and built again.
  if (NewCount >= OldCount) {
    // Rows keep their place in the display order; each is pointed at the hop of its index.
    for (PVirtualNode N = FTree->GetFirst(); N != nullptr; N = FTree->GetNext(N))
      FTree->SetNodeData(N, N->Index < NewCount ? FRoute->Hops[N->Index].get() : nullptr);
    if (NewCount > OldCount) FTree->SetRootNodeCount(NewCount);
  } else {
    FTree->BeginUpdate();
    try {
      FTree->Clear();
      FTree->SetRootNodeCount(NewCount);
    } catch (...) {
      FTree->EndUpdate();
      throw;
    }
    FTree->EndUpdate();
  }
  // New latencies and names can change the order even when the number of hops is the same.
  SortRows();
  FTree->Invalidate();
}

// TRouteViewHelper: the main window's third view, the hop-by-hop route to one configured host or
// typed address, probed continuously. A host box lists the configured hosts and takes a typed
// address (Return traces it); Retrace discovers the route again; the hop list shows each hop's
// number, address, reverse name, latest latency and a sparkline, its status image chosen by the
// traced host's latency thresholds.
//
// One TRouteTracerThread runs at a time and hands each TRouteSnapshot to the main thread; the
// view owns the latest snapshot and the rows point into it. Updates from a stopped or replaced
// tracer are dropped. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/GUI.CommonTree.h"
#include "core/Common.Types.h"

class TButton;
class TComboBox;
class TCustomImageList;
class TGraphColorScheme;
class TPanel;
class TRouteTracerThread;
class TSparklineRenderer;
class TWinControl;
struct TRouteHopSnapshot;
struct TRouteSnapshot;

class TRouteViewHelper {
 public:
  enum : TColumnIndex { colHop, colAddress, colHostname, colLatency, colHistory };

  // Builds the controls in Parent (not owned) with the status images (0 online, 1 degraded,
  // 2 offline, 3 no data).
  TRouteViewHelper(TWinControl* Parent, TCustomImageList* Images);
  ~TRouteViewHelper();
  TRouteViewHelper(const TRouteViewHelper&) = delete;
  TRouteViewHelper& operator=(const TRouteViewHelper&) = delete;

  // Traces ResolvedAddress when it is an IP address, else Address when it is one, else what
  // Address resolves to; an unresolvable name starts nothing and leaves the list as it was.
  void StartTrace(const std::string& Address, const std::string& ResolvedAddress);
  // Ends the running trace (its queued updates are dropped); the list keeps its rows.
  void StopTrace();
  // Makes the running tracer discover the route again; nothing without one.
  void Retrace();
  // Stops, empties the list and the host box (no entry chosen, an empty field): the empty message shows.
  void ShowNoSelection();
  // Refills the host box from the configured hosts (tag filter applied).
  void RefreshHostList();
  // Refills the host box and chooses HostId's entry; starts no trace.
  void SelectHost(int32_t HostId);
  void FocusCombo();
  // Takes a fresh copy of the saved colour scheme (Scheme stays the caller's).
  void UpdateColorScheme(const TGraphColorScheme* Scheme);

  int32_t CurrentHostId = -1;

  // State and controls, for the main window and tests.
  bool Tracing() const { return FTracer != nullptr; }
  TRouteTracerThread* Tracer() const { return FTracer.get(); }
  const TRouteSnapshot* Route() const { return FRoute.get(); }
  int32_t GoodThreshold() const { return FGood; }
  int32_t DegradedThreshold() const { return FDegraded; }
  CommonTree::TArborlineStringTree& Tree() const { return *FTree; }
  TComboBox& HostBox() const { return *FHostBox; }
  TButton& RetraceButton() const { return *FRetraceButton; }
  // The colours the sparklines are drawn in.
  const TGraphColorScheme& ColorScheme() const { return *FScheme; }

  // The tracer's update (public for tests): Route replaces the shown route unless Sender is not
  // the current tracer.
  void OnTracerUpdate(TRouteTracerThread* Sender, std::unique_ptr<TRouteSnapshot> Route);
  // The image of a hop by its status and latency against the thresholds.
  int32_t GetHopImageIndex(const TRouteHopSnapshot& Hop) const;
  // The host box's events (public for tests).
  void OnHostComboChange();
  void OnComboKeyDown(uint16_t& Key, TShiftState Shift);

 private:
  void InitColumns();
  void LoadHostThresholds();
  void PlaceTopPanel();
  void SortRows();
  const TRouteHopSnapshot* GetHop(PVirtualNode Node) const;

  TWinControl* FParent;
  CommonTree::TArborlineStringTree* FTree = nullptr;
  std::unique_ptr<TGraphColorScheme> FScheme;
  std::unique_ptr<TSparklineRenderer> FSparkline;
  std::unique_ptr<TRouteTracerThread> FTracer;
  std::unique_ptr<TRouteSnapshot> FRoute;
  int32_t FGood = 50, FDegraded = 200;
  TPanel* FTopPanel = nullptr;
  TComboBox* FHostBox = nullptr;
  TButton* FRetraceButton = nullptr;
  TIntegerList FHostIds;  // of each host box entry, in the same order
};

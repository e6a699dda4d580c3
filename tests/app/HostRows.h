// The main window's table row of a host, for window tests that select, click or trace hosts.
#pragma once

#include <cstdint>

#include "app/GUI.Main.h"
#include "app/GUI.RouteView.h"
#include "app/GUI.TableView.h"
#include "platform/widgets/Widgets.ActnList.h"

// The row of the host with Id in the main window's table; null when the table shows none.
inline PVirtualNode HostRow(int32_t Id) {
  CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
  for (PVirtualNode N = Tree.GetFirst(); N != nullptr; N = Tree.GetNext(N))
    if (fmMain->TableView().GetSnapshot(N)->Id == Id) return N;
  return nullptr;
}

// Selects the host's row and starts tracing its route through the host command, as a user does;
// false when the table shows no such row, the command did not run or no trace started.
inline bool StartTraceOfHost(int32_t Id) {
  const PVirtualNode Row = HostRow(Id);
  if (Row == nullptr) return false;
  fmMain->HostTree().AddToSelection(Row);
  return fmMain->HostTraceAction().Execute() && fmMain->RouteView().Tracing();
}

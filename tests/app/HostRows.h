// The main window's table row of a host, for window tests that select or click hosts.
#pragma once

#include <cstdint>

#include "app/GUI.Main.h"
#include "app/GUI.TableView.h"

// The row of the host with Id in the main window's table; null when the table shows none.
inline PVirtualNode HostRow(int32_t Id) {
  CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
  for (PVirtualNode N = Tree.GetFirst(); N != nullptr; N = Tree.GetNext(N))
    if (fmMain->TableView().GetSnapshot(N)->Id == Id) return N;
  return nullptr;
}

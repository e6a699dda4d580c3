// Check boxes and radio buttons of nodes: how a state changes, how a change runs down to the
// children and up to the parents of tri-state boxes, how radio buttons exclude each other, and
// the press-and-release of a box by mouse or Space.
#include "arborline/Arborline.Core.h"

namespace {

// Radio buttons and nodes without a box fail this test, so they neither pass their state up to a
// tri-state parent nor take one from it.
bool IsCheckBox(TCheckType Type) { return Type == ctTriStateCheckBox || Type == ctCheckBox; }

// A state with no pressed form listed here comes back unchanged, so a second call on a pressed
// state does no harm.
TCheckState PressedForm(TCheckState State) {
  switch (State) {
    case csUncheckedNormal: return csUncheckedPressed;
    case csCheckedNormal: return csCheckedPressed;
    case csMixedNormal: return csMixedPressed;
    default: return State;
  }
}

// The inverse of PressedForm. A normal state passes through, so callers need not know whether the
// box is held down.
TCheckState NormalForm(TCheckState State) {
  switch (State) {
    case csUncheckedPressed: return csUncheckedNormal;
    case csCheckedPressed: return csCheckedNormal;
    case csMixedPressed: return csMixedNormal;
    default: return State;
  }
}

// Marks a node as being changed for the length of a scope, so the propagation up and down
// never comes back to it.
class [[nodiscard]] TCheckingScope {
 public:
  // The flag is not counted: a second scope on the same node would clear it too early.
  // ChangeCheckState therefore turns away a node that already carries it before it opens a scope.
  explicit TCheckingScope(PVirtualNode Node) : FNode(Node) { FNode->States.Include(vsChecking); }
  ~TCheckingScope() { FNode->States.Exclude(vsChecking); }
  TCheckingScope(const TCheckingScope&) = delete;
  TCheckingScope& operator=(const TCheckingScope&) = delete;

 private:
  PVirtualNode FNode;
};

}  // namespace

// A tri-state box cycles unchecked, checked, mixed, unchecked; a plain box that is mixed becomes
// checked. The pressed form is removed first, so csCheckedPressed on a ctCheckBox gives
// csUncheckedNormal.
TCheckState TBaseVirtualTree::DetermineNextCheckState(TCheckType CheckType, TCheckState CheckState) const {
  const TCheckState State = NormalForm(CheckState);
  switch (CheckType) {
    case ctTriStateCheckBox:
      if (State == csUncheckedNormal) return csCheckedNormal;
      if (State == csCheckedNormal) return csMixedNormal;
      return csUncheckedNormal;
    case ctCheckBox: return State == csCheckedNormal ? csUncheckedNormal : csCheckedNormal;
    case ctRadioButton: return csCheckedNormal;
    default: return csMixedNormal;
  }
}

// A read-only tree refuses without asking the handler; with no handler the change is allowed.
bool TBaseVirtualTree::DoChecking(PVirtualNode Node, TCheckState& NewCheckState) {
  if (IsReadOnly()) return false;
  bool Allowed = true;
  if (OnChecking) OnChecking(this, Node, NewCheckState, Allowed);
  return Allowed;
}

void TBaseVirtualTree::DoChecked(PVirtualNode Node) {
  if (OnChecked) OnChecked(this, Node);
}

// Does not ask for permission: SetCheckState and CheckParentCheckState call DoChecking before they
// come here. OnChecked fires only when ChangeCheckState reports success.
void TBaseVirtualTree::DoCheckClick(PVirtualNode Node, TCheckState NewCheckState) {
  if (ChangeCheckState(Node, NewCheckState)) DoChecked(Node);
}

void TBaseVirtualTree::SetCheckState(PVirtualNode Node, TCheckState Value) {
  // Setting the state a node already has ends here, so it raises neither OnChecking nor OnChecked.
  if (Node == nullptr || Node == FRoot || Node->CheckState == Value || Node->States.Contains(vsDisabled)) return;
  if (DoChecking(Node, Value)) DoCheckClick(Node, Value);
}

bool TBaseVirtualTree::ChangeCheckState(PVirtualNode Node, TCheckState Value) {
  if (Node == nullptr || Node == FRoot || Node->States.Contains(vsChecking)) return false;
  TCheckingScope Checking(Node);
  if (Node->States.Contains(vsInitialized)) {
    // The comparison is for initialised nodes. Others are initialised first and then go on, even
    // if Value equals the state they get.
    if (Node->CheckState == Value) return false;
  } else {
    InitNode(Node);
  }
  // Propagation comes back into this method for children and parents, so a counter lets the
  // outermost call alone enter and leave tsCheckPropagation. The guard lowers it also when an
  // event handler throws.
  if (FCheckPropagationCount++ == 0) DoStateChange({tsCheckPropagation});
  struct TCountGuard {
    TBaseVirtualTree& T;
    ~TCountGuard() {
      if (--T.FCheckPropagationCount == 0) T.DoStateChange({}, {tsCheckPropagation});
    }
  } Count{*this};

  const bool Tracking = FOptions.AutoOptions.Contains(toAutoTristateTracking);
  if (Node->CheckType == ctTriStateCheckBox && Tracking) {
    // Pushes the value down. SetCheckState asks for each child, so a child may keep its old state;
    // the states found afterwards are counted. With three boxes and Value checked, one refusal
    // gives Checked 2 and Unchecked 1, and this node becomes mixed. A mixed Value is not pushed
    // down.
    if ((Value == csUncheckedNormal || Value == csCheckedNormal) && Node->ChildCount > 0) {
      uint32_t Checked = 0, Mixed = 0, Unchecked = 0;
      for (PVirtualNode Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
        if (!IsCheckBox(Child->CheckType)) continue;
        SetCheckState(Child, Value);
        switch (Child->CheckState) {
          case csCheckedNormal: ++Checked; break;
          case csMixedNormal: ++Mixed; break;
          case csUncheckedNormal: ++Unchecked; break;
          default: break;
        }
      }
      // The children can overrule the request: if two children both refuse to be unchecked,
      // Checked is 2 and the node ends as checked although Value was unchecked.
      if (Mixed > 0 || (Checked > 0 && Unchecked > 0))
        Value = csMixedNormal;
      else if (Checked > 0)
        Value = csCheckedNormal;
    }
  } else if (Node->CheckType == ctRadioButton && Value == csCheckedNormal) {
    // The siblings are written directly, so they raise no events. The loop clears this node too;
    // the assignment after it sets the node again.
    for (PVirtualNode Sibling = Node->Parent->FirstChild; Sibling != nullptr; Sibling = Sibling->NextSibling)
      if (Sibling->CheckType == ctRadioButton) Sibling->CheckState = csUncheckedNormal;
    Invalidate();
  }
  Node->CheckState = Value;

  bool Result = true;
  PVirtualNode Parent = Node->Parent;
  if (Parent != FRoot) {
    if (!Parent->States.Contains(vsInitialized)) InitNode(Parent);
    // A parent marked vsChecking is the source of this change and counts its children itself once
    // they are done. Without this test each child would recompute it halfway through.
    if (Tracking && !Parent->States.Contains(vsChecking) && !Parent->States.Contains(vsDisabled) &&
        IsCheckBox(Node->CheckType) && Parent->CheckType == ctTriStateCheckBox)
      Result = CheckParentCheckState(Node, Value);
  }
  InvalidateNode(Node);
  return Result;
}

// Derives the parent's state from its boxes. With 2 of 3 checked, Checked is below Boxes and the
// parent is mixed; with 3 of 3 it is checked; with none checked it is unchecked, unless a child is
// mixed. Node itself is a box, so Boxes is at least 1.
bool TBaseVirtualTree::CheckParentCheckState(PVirtualNode Node, TCheckState NewCheckState) {
  PVirtualNode Parent = Node->Parent;
  uint32_t Boxes = 0, Checked = 0;
  bool AnyMixed = false;
  for (PVirtualNode Run = Parent->FirstChild; Run != nullptr; Run = Run->NextSibling) {
    if (!IsCheckBox(Run->CheckType)) continue;
    const TCheckState State = Run == Node ? NewCheckState : Run->CheckState;
    ++Boxes;
    if (State == csCheckedNormal || State == csCheckedPressed) ++Checked;
    if (State == csMixedNormal) AnyMixed = true;
  }
  TCheckState State = Checked == 0 && !AnyMixed ? csUncheckedNormal
                      : Checked < Boxes         ? csMixedNormal
                                                : csCheckedNormal;
  const bool Allowed = DoChecking(Parent, State);
  // This runs ChangeCheckState on the parent, which calls back here for the next level. The change
  // climbs until a level already has its state, refuses, or is not a tri-state box.
  if (Allowed) DoCheckClick(Parent, State);
  return Allowed;
}

// Asks OnChecking at the press, not at the release. Only the look changes now: an unchecked
// tri-state box shows csUncheckedPressed while FPendingCheckState holds csCheckedNormal.
bool TBaseVirtualTree::PressCheckBox(PVirtualNode Node) {
  if (FStates.Contains(tsKeyCheckPending) || FStates.Contains(tsMouseCheckPending) || Node == nullptr ||
      Node->States.Contains(vsDisabled))
    return false;
  TCheckState NewState = DetermineNextCheckState(Node->CheckType, Node->CheckState);
  if (!DoChecking(Node, NewState)) return false;
  FCheckNode = Node;
  FPendingCheckState = NewState;
  Node->CheckState = PressedForm(Node->CheckState);
  InvalidateNode(Node);
  return true;
}

// Only takes back the pressed look; FPendingCheckState is not applied here. Without a pressed box
// the call does nothing.
void TBaseVirtualTree::ReleaseCheckBox() {
  if (FCheckNode == nullptr) return;
  FCheckNode->CheckState = NormalForm(FCheckNode->CheckState);
  InvalidateNode(FCheckNode);
  FCheckNode = nullptr;
}

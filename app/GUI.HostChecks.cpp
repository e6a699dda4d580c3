/*
 * Edits a working copy of a host's probe list through a tree of rows and a group of detail fields.
 * The tree stores no text: a row's index is the probe's index in FWorking.Items, so adding or
 * removing a probe is followed by RebuildList and then SelectIndex. LoadDetail carries the focused
 * probe into the fields, and DetailChange carries the fields back through ApplyProbeFields.
 * FLoading separates the two directions, so that filling a field is not taken for an edit.
 * ShowHostChecksDialog copies the working list back once btOKClick has let it pass Validate.
 */
#include "app/GUI.HostChecks.h"

#include <algorithm>
#include <memory>

#include "app/GUI.CommonTree.h"
#include "app/GUI.DialogKit.h"
#include "app/GUI.MessageBox.h"
#include "core/Common.Lang.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.Spin.h"
#include "platform/widgets/Widgets.StdCtrls.h"

using namespace DialogKit;

namespace {

// Sizes are in 96 DPI units; the constructor and FitDetailGroup scale them to the form's
// resolution.
constexpr int32_t FORM_WIDTH = 560;
constexpr int32_t LIST_HEIGHT = 180;
constexpr int32_t FIELD_HEIGHT = 34;
constexpr int32_t ROW = 42;
constexpr int32_t CAPTION_WIDTH = 80;
constexpr int32_t FIELD_LEFT = CAPTION_WIDTH + CAPTION_GAP;  // in the detail group
constexpr int32_t SHORT_FIELD = 150;  // GTK's spin buttons need this for five digits
constexpr int32_t DETAIL_ROWS = 4;  // the HTTP fields; a TCP probe has one row
constexpr int32_t DETAIL_HEADING = 28;

}  // namespace

void ApplyProbeFields(THostCheck& Check, const TProbeFields& Fields) {
  // Out-of-range input is moved to the nearest limit, not refused: port 0 becomes 1 and 70000
  // becomes 65535.
  Check.Port = std::clamp(Fields.Port, PROBE_PORT_MIN, PROBE_PORT_MAX);
  // For a TCP probe the remaining Fields are just the defaults of TProbeFields, so they must not
  // reach Check.
  if (Check.Kind != TCheckKind::ckHttp) return;
  Check.Scheme = Fields.Scheme;
  Check.Path = TrimHostText(Fields.Path);
  Check.Method = Fields.Method;
  Check.ExpectedStatus = std::clamp(Fields.ExpectedStatus, PROBE_STATUS_MIN, PROBE_STATUS_MAX);
  Check.ExpectedText = TrimHostText(Fields.ExpectedText);
}

THostChecksError ValidateHostChecks(const THostChecks& Checks) {
  for (int32_t I = 0; I < Checks.GetCount(); ++I) {
    const THostCheck& C = *Checks.Items[static_cast<size_t>(I)];
    // The answer to a HEAD request has no body, so an expected text could never be found in it.
    // Text typed in this dialog as spaces alone counts as empty here, since ApplyProbeFields has
    // trimmed it.
    if (C.Kind == TCheckKind::ckHttp && !C.ExpectedText.empty() && C.Method == TCheckMethod::cmHead)
      return {I, "Response text needs GET."};
    // Each probe is compared with the ones before it. For the list A, B, A the match is found at I
    // = 2, J = 0, and index 2 is returned.
    for (int32_t J = 0; J < I; ++J)
      if (Checks.Items[static_cast<size_t>(J)]->ConfigEquals(C)) return {I, "Duplicate probe."};
  }
  return {};
}

TfmHostChecks::TfmHostChecks(TComponent* AOwner) : TForm(AOwner) {
  SetCaption(T("Probes"));
  const auto S = [this](int32_t V) { return Scale96ToForm(V); };
  const auto Anchor = [](TControl* C, std::initializer_list<TAnchorKind> A) { C->SetAnchors(TAnchors(A)); };
  int32_t Y = MARGIN;

  stChecks = new CommonTree::TArborlineStringTree(this);
  stChecks->SetName("stChecks");
  stChecks->SetParent(this);
  stChecks->TabStop = true;
  stChecks->SetBounds(S(MARGIN), S(Y), S(FORM_WIDTH - 2 * MARGIN), S(LIST_HEIGHT));
  stChecks->SetCapabilities(TTreeCapabilities{tcHeader});
  stChecks->SetEmptyListMessage(T("Add an optional TCP or HTTP/S probe to test this host"));
  for (const auto& [Caption, Width] : {std::pair{"Type", 90}, std::pair{"Target", 300}}) {
    TVirtualTreeColumn* C = stChecks->Header().Columns().Add();
    C->SetText(T(Caption));
    C->SetWidth(stChecks->Scale96ToFont(Width));
  }
  stChecks->Header().SetAutoSizeIndex(1);
  // The row's text is fetched from FWorking whenever the tree asks for it, so an edited probe
  // needs a repaint of its node and no text update.
  stChecks->OnGetText = [this](TBaseVirtualTree*, PVirtualNode Node, TColumnIndex Column, TVSTTextType,
                               std::string& Text) { Text = CellText(static_cast<int32_t>(Node->Index), Column); };
  // One click may raise both this event and the focus event. Running LoadDetail twice does no
  // harm, because it reads the probe and never writes it.
  stChecks->OnChange = [this](TBaseVirtualTree*, PVirtualNode) { LoadDetail(); };
  stChecks->OnFocusChanged = [this](TBaseVirtualTree*, PVirtualNode, TColumnIndex) { LoadDetail(); };
  Anchor(stChecks, {TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight, TAnchorKind::akBottom});
  Y += LIST_HEIGHT + BUTTON_GAP;

  btAdd = NewButton(*this, *this, "btAdd", WithMnemonic(T("Add"), 'A'), MARGIN + 100, Y, 100);
  btAdd->OnClick = [this](TComponent*) { btAddClick(); };
  // 208 is the left offset of Add, its width of 100 and a gap of 8.
  btRemove = NewButton(*this, *this, "btRemove", WithMnemonic(T("Remove"), 'R'), MARGIN + 208, Y, 100);
  btRemove->OnClick = [this](TComponent*) { RemoveSelected(); };
  seInterval = new TSpinEdit(this);
  seInterval->SetName("seInterval");
  seInterval->SetParent(this);
  seInterval->TabStop = true;
  seInterval->SetMinValue(PROBE_INTERVAL_MIN);
  seInterval->SetMaxValue(THostChecks::MAX_INTERVAL);
  seInterval->SetValue(THostChecks::DEFAULT_INTERVAL);
  seInterval->SetBounds(S(FORM_WIDTH - MARGIN - SHORT_FIELD), S(Y), S(SHORT_FIELD), S(FIELD_HEIGHT));
  // Assigned after the limits and the default value, so that setting those does not call
  // IntervalChange.
  seInterval->OnChange = [this](TComponent*) { IntervalChange(); };
  lbInterval = NewCaption(*this, *this, WithMnemonic(T("Interval (sec)"), 'I'),
                          FORM_WIDTH - MARGIN - SHORT_FIELD - CAPTION_GAP - 130, Y, 130, FIELD_HEIGHT, seInterval);
  // Anchored to the bottom with the detail group, while the list is anchored on all four sides:
  // extra window height goes to the list.
  for (TControl* C : {static_cast<TControl*>(btAdd), static_cast<TControl*>(btRemove)})
    Anchor(C, {TAnchorKind::akLeft, TAnchorKind::akBottom});
  for (TControl* C : {static_cast<TControl*>(seInterval), static_cast<TControl*>(lbInterval)})
    Anchor(C, {TAnchorKind::akRight, TAnchorKind::akBottom});
  Y += BUTTON_HEIGHT + MARGIN;

  gbDetail = new TGroupBox(this);
  gbDetail->SetName("gbDetail");
  gbDetail->SetParent(this);
  gbDetail->SetCaption(T("TCP port"));
  const int32_t Heading = DETAIL_HEADING;
  const int32_t DetailWidth = FORM_WIDTH - 2 * MARGIN;
  // Laid out at the full height of the HTTP fields, 28 + 4 * 42 = 196. FitDetailGroup shrinks it
  // once the buttons below have their place.
  gbDetail->SetBounds(S(MARGIN), S(Y), S(DetailWidth), S(Heading + DETAIL_ROWS * ROW));
  Anchor(gbDetail, {TAnchorKind::akLeft, TAnchorKind::akRight, TAnchorKind::akBottom});
  // These helpers capture the constructor's locals by reference, so they must not outlive it. The
  // handlers they store capture nothing but this.
  const auto NewDetailPanel = [&](const char* Name, int32_t Rows) {
    auto* P = new TPanel(this);
    P->SetName(Name);
    P->SetParent(gbDetail);
    P->BevelOuter = TPanelBevel::bvNone;
    P->SetBounds(0, S(Heading), S(DetailWidth), S(Rows * ROW));
    Anchor(P, {TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight});
    return P;
  };
  const auto NewSpin = [&](TWinControl* Parent, const char* Name, int32_t Min, int32_t Max, int32_t Value, int32_t Left,
                           int32_t Top) {
    auto* E = new TSpinEdit(this);
    E->SetName(Name);
    E->SetParent(Parent);
    E->TabStop = true;
    E->SetMinValue(Min);
    E->SetMaxValue(Max);
    E->SetValue(Value);
    E->SetBounds(S(Left), S(Top), S(SHORT_FIELD), S(FIELD_HEIGHT));
    // Comes after SetValue, so the starting value does not call DetailChange.
    E->OnChange = [this](TComponent*) { DetailChange(); };
    return E;
  };
  const auto NewCombo = [&](TWinControl* Parent, const char* Name, std::initializer_list<const char*> Items, int32_t Left,
                            int32_t Top) {
    auto* C = new TComboBox(this);
    C->SetName(Name);
    C->SetParent(Parent);
    C->TabStop = true;
    // A fixed list without free text. OnChange is left to the caller, because the scheme box needs
    // SchemeChange in place of DetailChange.
    C->Style = TComboBoxStyle::csDropDownList;
    for (const char* I : Items) C->Items().Add(I);
    C->SetItemIndex(0);
    C->SetBounds(S(Left), S(Top), S(SHORT_FIELD), S(FIELD_HEIGHT));
    return C;
  };
  const auto NewText = [&](TWinControl* Parent, const char* Name, int32_t Top) {
    auto* E = new TEdit(this);
    E->SetName(Name);
    E->SetParent(Parent);
    E->TabStop = true;
    E->SetBounds(S(FIELD_LEFT), S(Top), S(DetailWidth - FIELD_LEFT), S(FIELD_HEIGHT));
    E->OnChange = [this](TComponent*) { DetailChange(); };
    Anchor(E, {TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight});
    return E;
  };
  const int32_t SecondCaption = FIELD_LEFT + SHORT_FIELD + 24;
  const int32_t SecondField = SecondCaption + 60 + CAPTION_GAP;

  pnTcp = NewDetailPanel("pnTcp", 1);
  seTcpPort = NewSpin(pnTcp, "seTcpPort", PROBE_PORT_MIN, PROBE_PORT_MAX, 443, FIELD_LEFT, 0);
  NewCaption(*this, *pnTcp, WithMnemonic(T("Port"), 'P'), 0, 0, CAPTION_WIDTH, FIELD_HEIGHT, seTcpPort);

  pnHttp = NewDetailPanel("pnHttp", DETAIL_ROWS);
  pnHttp->SetVisible(false);
  // The order of the items matters: LoadDetail and DetailChange take index 1 for HTTPS, and index
  // 1 for HEAD in the method box.
  cmbScheme = NewCombo(pnHttp, "cmbScheme", {"HTTP", "HTTPS"}, FIELD_LEFT, 0);
  cmbScheme->OnChange = [this](TComponent*) { SchemeChange(); };
  NewCaption(*this, *pnHttp, WithMnemonic(T("Protocol"), 'o'), 0, 0, CAPTION_WIDTH, FIELD_HEIGHT, cmbScheme);
  seHttpPort = NewSpin(pnHttp, "seHttpPort", PROBE_PORT_MIN, PROBE_PORT_MAX, 80, SecondField, 0);
  NewCaption(*this, *pnHttp, WithMnemonic(T("Port"), 'P'), SecondCaption, 0, 60, FIELD_HEIGHT, seHttpPort);
  lePath = NewText(pnHttp, "lePath", ROW);
  // OnChange is already set here, but DetailChange does nothing yet: the tree has no rows, so
  // Selected returns null.
  lePath->SetText("/");
  NewCaption(*this, *pnHttp, WithMnemonic(T("Path"), 'h'), 0, ROW, CAPTION_WIDTH, FIELD_HEIGHT, lePath);
  cmbMethod = NewCombo(pnHttp, "cmbMethod", {"GET", "HEAD"}, FIELD_LEFT, 2 * ROW);
  cmbMethod->OnChange = [this](TComponent*) { DetailChange(); };
  NewCaption(*this, *pnHttp, WithMnemonic(T("Method"), 'M'), 0, 2 * ROW, CAPTION_WIDTH, FIELD_HEIGHT, cmbMethod);
  seStatus = NewSpin(pnHttp, "seStatus", PROBE_STATUS_MIN, PROBE_STATUS_MAX, 200, SecondField, 2 * ROW);
  NewCaption(*this, *pnHttp, WithMnemonic(T("Status"), 'S'), SecondCaption, 2 * ROW, 60, FIELD_HEIGHT, seStatus);
  leContains = NewText(pnHttp, "leContains", 3 * ROW);
  leContains->SetTextHint(T("Optional"));
  NewCaption(*this, *pnHttp, WithMnemonic(T("Contains"), 'C'), 0, 3 * ROW, CAPTION_WIDTH, FIELD_HEIGHT, leContains);
  Y += Heading + DETAIL_ROWS * ROW + MARGIN;

  NewDialogButtons(*this, T("OK"), FORM_WIDTH, Y, btOK, btCancel);
  btOK->OnClick = [this](TComponent*) { btOKClick(); };
  Y += BUTTON_HEIGHT + MARGIN;

  pmAdd = new TPopupMenu(this);
  for (const auto& [Caption, Kind] : {std::pair{"TCP port", TCheckKind::ckTcp}, std::pair{"HTTP/S", TCheckKind::ckHttp}}) {
    auto* Item = new TMenuItem(this);
    Item->SetCaption(T(Caption));
    // A lambda cannot capture a structured binding before C++20, so Kind is copied into a plain
    // variable.
    const TCheckKind K = Kind;
    Item->OnClick = [this, K](TComponent*) { AddCheck(K); };
    pmAdd->Items().Add(Item);
  }

  PlaceDialog(*this, AOwner, FORM_WIDTH, Y, true);
  // Must follow the placing of the buttons, as the group is measured upward from btOK. The HTTP
  // panel is still hidden, so the group starts with one row.
  FitDetailGroup();
  SetActiveControl(stChecks);
}

void TfmHostChecks::FitDetailGroup() {
  // As a box of a native dialog would: the group is as tall as the fields it shows, and the
  // list above takes the height the hidden rows leave.
  const int32_t Rows = pnHttp->Visible() ? DETAIL_ROWS : 1;
  // At 96 DPI one row gives 28 + 42 = 70 and four give 196. Switching from HTTP to TCP thus moves
  // the group's top and the button row down by 126, and the list grows by the same amount.
  const int32_t GroupHeight = Scale96ToForm(DETAIL_HEADING + Rows * ROW);
  const int32_t GroupTop = btOK->Top() - Scale96ToForm(MARGIN) - GroupHeight;
  if (GroupTop == gbDetail->Top() && GroupHeight == gbDetail->Height()) return;
  gbDetail->SetBounds(gbDetail->Left(), GroupTop, gbDetail->Width(), GroupHeight);
  // The row of Add, Remove and the interval moves with the group's top.
  const int32_t RowTop = GroupTop - Scale96ToForm(MARGIN) - btAdd->Height();
  const int32_t Shift = RowTop - btAdd->Top();
  for (TControl* C : {static_cast<TControl*>(btAdd), static_cast<TControl*>(btRemove),
                      static_cast<TControl*>(seInterval), static_cast<TControl*>(lbInterval)})
    C->SetTop(C->Top() + Shift);
  stChecks->SetHeight(RowTop - Scale96ToForm(BUTTON_GAP) - stChecks->Top());
}

// FWorking is destroyed before the base class part of the form, so a late CellText or LoadDetail
// would read a dead list.
TfmHostChecks::~TfmHostChecks() {
  // The list is freed after this form's part: emptying it must not call back into the form.
  stChecks->OnGetText = nullptr;
  stChecks->OnChange = nullptr;
  stChecks->OnFocusChanged = nullptr;
}

std::string TfmHostChecks::CellText(int32_t Index, int32_t Column) const {
  // The tree can briefly have more rows than there are probes, as between the erase and
  // RebuildList in RemoveSelected.
  if (Index < 0 || Index >= FWorking.GetCount()) return {};
  const THostCheck& C = *FWorking.Items[static_cast<size_t>(Index)];
  if (Column == 1) return C.DescribeTarget(HostPart());
  if (C.Kind == TCheckKind::ckTcp) return "TCP";
  return C.Scheme == TCheckScheme::csHttps ? "HTTPS" : "HTTP";
}

void TfmHostChecks::SetContext(const THostChecks& List, std::string_view Host) {
  // Comes first, because RebuildList takes the row count from FWorking.
  FWorking.AssignConfigFrom(List);
  FHostPart = std::string(Host);
  // Keeps IntervalChange from writing the value back while it is being shown.
  FLoading = true;
  seInterval->SetValue(FWorking.Interval);
  FLoading = false;
  SetCaption(FHostPart.empty() ? T("Probes") : T("Probes") + " - " + FHostPart);
  RebuildList();
  SelectIndex(0);
}

std::string TfmHostChecks::HostPart() const { return FHostPart.empty() ? T("this host") : FHostPart; }

// Follows the focused node, not the selection. The probe belongs to FWorking, so the pointer must
// not be used after its entry is erased.
THostCheck* TfmHostChecks::Selected() const {
  const PVirtualNode Node = stChecks->FocusedNode();
  if (Node == nullptr || static_cast<int32_t>(Node->Index) >= FWorking.GetCount()) return nullptr;
  return FWorking.Items[Node->Index].get();
}

void TfmHostChecks::RebuildList() {
  stChecks->BeginUpdate();
  // Going through zero discards the old nodes, and with them focus and selection; callers
  // therefore call SelectIndex next.
  stChecks->SetRootNodeCount(0);
  stChecks->SetRootNodeCount(static_cast<uint32_t>(FWorking.GetCount()));
  stChecks->EndUpdate();
}

void TfmHostChecks::SelectIndex(int32_t Index) {
  PVirtualNode Node = stChecks->GetFirst();
  // An index past the end leaves Node null, which clears the focus. For -1 the loop does not run
  // and the first node is taken, which is null in an empty list.
  for (int32_t I = 0; I < Index && Node != nullptr; ++I) Node = stChecks->GetNext(Node);
  stChecks->ClearSelection();
  stChecks->SetFocusedNode(Node);
  if (Node != nullptr) stChecks->SetSelected(Node, true);
  // Called directly, so the fields are right even when the tree raises no event, for instance when
  // Node is null.
  LoadDetail();
}

void TfmHostChecks::LoadDetail() {
  const THostCheck* C = Selected();
  gbDetail->SetEnabled(C != nullptr);
  btRemove->SetEnabled(C != nullptr);
  // With no probe the fields keep their last contents, but the disabled group blocks editing them.
  if (C == nullptr) return;
  // The fields are filled one by one. Without the flag, the change event of the first would make
  // DetailChange copy the previous probe's remaining fields into this one.
  FLoading = true;
  try {
    const bool Http = C->Kind == TCheckKind::ckHttp;
    gbDetail->SetCaption(Http ? T("HTTP/S") : T("TCP port"));
    pnTcp->SetVisible(!Http);
    pnHttp->SetVisible(Http);
    if (Http) {
      cmbScheme->SetItemIndex(C->Scheme == TCheckScheme::csHttps ? 1 : 0);
      seHttpPort->SetValue(C->Port);
      lePath->SetText(C->Path);
      cmbMethod->SetItemIndex(C->Method == TCheckMethod::cmHead ? 1 : 0);
      seStatus->SetValue(C->ExpectedStatus);
      leContains->SetText(C->ExpectedText);
    } else {
      seTcpPort->SetValue(C->Port);
    }
  } catch (...) {
    // If the flag stayed set, DetailChange, SchemeChange and IntervalChange would ignore every
    // later edit.
    FLoading = false;
    throw;
  }
  FLoading = false;
  // Reads the visibility of pnHttp, so it has to run after the panels are switched.
  FitDetailGroup();
}

void TfmHostChecks::IntervalChange() {
  if (!FLoading) FWorking.Interval = seInterval->Value();
}

void TfmHostChecks::DetailChange() {
  THostCheck* C = Selected();
  if (FLoading || C == nullptr) return;
  TProbeFields F;
  if (C->Kind == TCheckKind::ckHttp) {
    F.Port = seHttpPort->Value();
    F.Scheme = cmbScheme->ItemIndex() == 1 ? TCheckScheme::csHttps : TCheckScheme::csHttp;
    F.Path = lePath->Text();
    F.Method = cmbMethod->ItemIndex() == 1 ? TCheckMethod::cmHead : TCheckMethod::cmGet;
    F.ExpectedStatus = seStatus->Value();
    F.ExpectedText = leContains->Text();
  } else {
    F.Port = seTcpPort->Value();
  }
  // The probe gets the clamped and trimmed values while the field keeps what was typed: " /a "
  // stays in the box and "/a" is stored.
  ApplyProbeFields(*C, F);
  if (stChecks->FocusedNode() != nullptr) stChecks->InvalidateNode(stChecks->FocusedNode());
}

void TfmHostChecks::SchemeChange() {
  THostCheck* C = Selected();
  if (FLoading || C == nullptr) return;
  const int32_t Shown = seHttpPort->Value();
  // Has to be read before DetailChange, which overwrites C->Scheme with the new choice.
  const int32_t OldDefault = DefaultPortForScheme(C->Scheme);
  DetailChange();
  // A port left at the old scheme's default follows the new scheme; a chosen one stays.
  if (Shown == OldDefault) {
    // With defaults of 80 and 443, a probe on 80 switched to HTTPS moves to 443, while one on 8080
    // stays there.
    seHttpPort->SetValue(DefaultPortForScheme(C->Scheme));
    DetailChange();
  }
}

void TfmHostChecks::AddCheck(TCheckKind Kind) {
  FWorking.AddNew(Kind);
  RebuildList();
  // Selects the last row, where the new probe is expected. It must come before SetFocus, because
  // LoadDetail shows the panel and enables the group, and a hidden or disabled control cannot take
  // the focus.
  SelectIndex(FWorking.GetCount() - 1);
  (Kind == TCheckKind::ckHttp ? static_cast<TWinControl*>(lePath) : seTcpPort)->SetFocus();
}

void TfmHostChecks::RemoveSelected() {
  const THostCheck* C = Selected();
  if (C == nullptr) return;
  // Saved now, because RebuildList discards the node it is read from. After the erase C is
  // dangling as well.
  const auto At = static_cast<int32_t>(stChecks->FocusedNode()->Index);
  FWorking.Items.erase(FWorking.Items.begin() + At);
  RebuildList();
  // The probe that moved up into the gap is selected, or the new last one: removing index 2 of
  // three gives min(2, 1) = 1. Removing the sole probe gives -1 on an empty list, so nothing is
  // selected.
  SelectIndex(std::min(At, FWorking.GetCount() - 1));
}

void TfmHostChecks::btAddClick() {
  // The button's lower left corner in screen coordinates, so the menu opens right beneath it.
  const TPoint At = btAdd->ClientToScreen(TPoint{0, btAdd->Height()});
  pmAdd->Popup(At.X, At.Y);
}

bool TfmHostChecks::Validate() {
  const THostChecksError E = ValidateHostChecks(FWorking);
  if (E.Index < 0) return true;
  // Done before the message box opens, so the user sees which probe is meant.
  SelectIndex(E.Index);
  ShowError(T(E.Message.c_str()), T("Validation Error"));
  return false;
}

// mrNone keeps ShowModal running, so the user can correct the probe and press OK again.
void TfmHostChecks::btOKClick() { ModalResult = Validate() ? mrOK : mrNone; }

bool ShowHostChecksDialog(TComponent* Owner, THostChecks& List, std::string_view Host) {
  const auto Form = std::make_unique<TfmHostChecks>(Owner);
  Form->SetContext(List, Host);
  if (Form->ShowModal() != mrOK) return false;
  // The one place where List is written; the form, and the working list with it, is freed on
  // return.
  List.AssignConfigFrom(Form->Working());
  return true;
}

/*
 * Builds the dialog from top to bottom in 96-dpi units, scaled to the form as bounds are set. Mode
 * clicks, tag checks and a new host count all end in UpdateSummary, which reads the controls
 * afresh, so no second copy of the choice can go stale. ShowBulkTagsDialog owns the form for one
 * modal run and copies the choice out before the form goes.
 */
#include "app/GUI.BulkTags.h"

#include <algorithm>
#include <memory>

#include "app/GUI.DialogKit.h"
#include "app/GUI.TagBarHelpers.h"
#include "app/Graphics.StateSwitch.h"
#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Common.Lang.h"
#include "platform/widgets/Widgets.StdCtrls.h"

using namespace DialogKit;

namespace {

// FORM_WIDTH less FIELD_LEFT and MARGIN must stay at least 260: the constructor hands both to
// std::clamp as bounds, and the lower may not exceed the upper.
constexpr int32_t FORM_WIDTH = 460;
constexpr int32_t LABEL_WIDTH = 90;
constexpr int32_t FIELD_LEFT = MARGIN + LABEL_WIDTH + CAPTION_GAP;
constexpr int32_t SWITCH_HEIGHT = 32;
constexpr int32_t TAGS_HEIGHT = 120;
constexpr int32_t SUMMARY_HEIGHT = 28;

}  // namespace

// The tag phrase gets its own plural first, then goes into a sentence whose plural follows the
// host count. For 3 tags and 1 host, "3 tags" becomes %1 and the result is "Add 3 tags to 1 host".
std::string BulkTagSummary(TBulkTagMode Mode, int32_t TagCount, int32_t HostCount) {
  const std::string Tags = Lang().PluralFmt("%d tag", "%d tags", TagCount);
  if (Mode == TBulkTagMode::btmRemove)
    return Lang().PluralFmt("Remove %1:s from %0:d host", "Remove %1:s from %0:d hosts", HostCount, {HostCount, Tags});
  return Lang().PluralFmt("Add %1:s to %0:d host", "Add %1:s to %0:d hosts", HostCount, {HostCount, Tags});
}

TfmBulkTags::TfmBulkTags(TComponent* AOwner) : TForm(AOwner) {
  SetCaption(T("Tags"));
  const auto S = [this](int32_t V) { return Scale96ToForm(V); };
  int32_t Y = MARGIN;

  swMode = new TStateSwitch(this);
  swMode->SetName("swMode");
  swMode->SetParent(this);
  swMode->SetBorderWidth(1);
  // Framed like the dialog's text fields and tag bar, in either theme.
  swMode->SetBorderColor(clWindowFrame);
  // The order matters: GetMode takes index 1 for removing.
  swMode->Items().Add(T("Add Tags"));
  swMode->Items().Add(T("Remove Tags"));
  swMode->SetItemIndex(0);
  // The usual width, wider up to the field's right edge where the translated modes need it.
  swMode->SetBounds(S(FIELD_LEFT), S(Y),
                    std::clamp(swMode->FittingWidth(), S(260), S(FORM_WIDTH - FIELD_LEFT - MARGIN)), S(SWITCH_HEIGHT));
  // Set after the initial index, because UpdateSummary uses the label and the OK button, which do
  // not exist yet.
  swMode->OnClick = [this](TComponent*) { UpdateSummary(); };
  NewCaption(*this, *this, WithMnemonic(T("Operation"), 'O'), MARGIN, Y, LABEL_WIDTH, SWITCH_HEIGHT, swMode);
  Y += SWITCH_HEIGHT + MARGIN;

  tgBulk = new TBriselTagBar(this);
  tgBulk->SetName("tgBulk");
  tgBulk->SetParent(this);
  SetUpTagPicker(*tgBulk, TBriselTagBarScrollMode::smVertical, true);
  tgBulk->SetBounds(S(FIELD_LEFT), S(Y), S(FORM_WIDTH - FIELD_LEFT - MARGIN), S(TAGS_HEIGHT));
  // Anchored on all four sides, so the tag bar takes the extra height while the summary keeps to
  // the bottom edge.
  tgBulk->SetAnchors(TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight, TAnchorKind::akBottom});
  tgBulk->SetEmptyMessage(T("No tags defined - add them in Settings"));
  tgBulk->OnTagChecked = [this](TBriselTagBarCore*, int32_t, bool) { UpdateSummary(); };
  NewCaption(*this, *this, WithMnemonic(T("Tags"), 'T'), MARGIN, Y, LABEL_WIDTH, SWITCH_HEIGHT, tgBulk);
  Y += TAGS_HEIGHT + MARGIN / 2;

  lbSummary = NewCaption(*this, *this, "", FIELD_LEFT, Y, FORM_WIDTH - FIELD_LEFT - MARGIN, SUMMARY_HEIGHT);
  lbSummary->SetName("lbSummary");
  lbSummary->SetAnchors(TAnchors{TAnchorKind::akLeft, TAnchorKind::akRight, TAnchorKind::akBottom});
  Y += SUMMARY_HEIGHT + MARGIN;

  NewDialogButtons(*this, T("OK"), FORM_WIDTH, Y, btOK, btCancel);
  btOK->ModalResult = mrOK;
  Y += BUTTON_HEIGHT + MARGIN;

  PlaceDialog(*this, AOwner, FORM_WIDTH, Y, true);
  PopulateTagBar(*tgBulk);
  FHostCount = 0;
  // Must wait until all controls exist; with no tag checked it leaves OK disabled.
  UpdateSummary();
  SetActiveControl(tgBulk);
}

void TfmBulkTags::SetHostCount(int32_t Count) {
  FHostCount = Count;
  UpdateSummary();
}

TBulkTagMode TfmBulkTags::GetMode() const {
  // Any index other than 1, even none selected, reads as adding.
  return swMode->ItemIndex() == 1 ? TBulkTagMode::btmRemove : TBulkTagMode::btmAdd;
}

TIntegerList TfmBulkTags::GetCheckedTagIds() const { return GetCheckedDbTagIds(*tgBulk); }

void TfmBulkTags::UpdateSummary() {
  const auto Checked = static_cast<int32_t>(tgBulk->GetCheckedIDs().size());
  lbSummary->SetCaption(BulkTagSummary(GetMode(), Checked, FHostCount));
  // Without a tag there is nothing to add or remove: OK waits for one.
  btOK->SetEnabled(Checked > 0);
}

bool ShowBulkTagsDialog(TComponent* Owner, int32_t HostCount, TBulkTagMode& Mode, TIntegerList& Tags) {
  // Cleared up front so that Cancel returns an empty list; Mode keeps the caller's value then.
  Tags.clear();
  const auto Form = std::make_unique<TfmBulkTags>(Owner);
  Form->SetHostCount(HostCount);
  if (Form->ShowModal() != mrOK) return false;
  Mode = Form->GetMode();
  Tags = Form->GetCheckedTagIds();
  return true;
}

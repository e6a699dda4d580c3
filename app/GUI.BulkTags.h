// TfmBulkTags: the dialog with which the main window adds tags to, or removes tags from, every
// selected host at once. It only collects the choice (the operation and the checked tags as
// tag-manager ids); the main window applies it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/Common.Types.h"
#include "platform/widgets/Widgets.Forms.h"

class TBriselTagBar;
class TButton;
class TLabel;
class TStateSwitch;

enum class TBulkTagMode : uint8_t { btmAdd = 0, btmRemove = 1 };

// The summary line: "Add 3 tags to 1 host" and the like, plural forms chosen by the counts.
std::string BulkTagSummary(TBulkTagMode Mode, int32_t TagCount, int32_t HostCount);

class TfmBulkTags : public TForm {
 public:
  explicit TfmBulkTags(TComponent* AOwner);

  void SetHostCount(int32_t Count);
  TBulkTagMode GetMode() const;
  TIntegerList GetCheckedTagIds() const;
  void UpdateSummary();

  // For tests.
  TStateSwitch& ModeSwitch() const { return *swMode; }
  TBriselTagBar& TagBar() const { return *tgBulk; }
  TLabel& SummaryLabel() const { return *lbSummary; }
  TButton& OKButton() const { return *btOK; }

 private:
  TStateSwitch* swMode = nullptr;
  TBriselTagBar* tgBulk = nullptr;
  TLabel* lbSummary = nullptr;
  TButton* btOK = nullptr;
  TButton* btCancel = nullptr;
  int32_t FHostCount = 0;
};

// On OK (enabled once a tag is checked): true, Mode and the checked tags' ids; on Cancel false
// and Tags empty.
bool ShowBulkTagsDialog(TComponent* Owner, int32_t HostCount, TBulkTagMode& Mode, TIntegerList& Tags);

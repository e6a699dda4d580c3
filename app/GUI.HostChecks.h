// TfmHostChecks: the probe editor, a modal dialog over one host's probe list (TCP connects and
// HTTP/HTTPS requests) and the probe interval. It edits a working copy of its own and hands the
// result back only on OK, after ValidateHostChecks; it never runs a probe. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Core.HostCheck.h"
#include "platform/widgets/Widgets.Forms.h"

class TButton;
class TComboBox;
class TEdit;
class TGroupBox;
class TLabel;
class TPanel;
class TPopupMenu;
class TSpinEdit;
namespace CommonTree {
class TArborlineStringTree;
}

inline constexpr int32_t PROBE_PORT_MIN = 1, PROBE_PORT_MAX = 65535;
inline constexpr int32_t PROBE_STATUS_MIN = 100, PROBE_STATUS_MAX = 599;
inline constexpr int32_t PROBE_INTERVAL_MIN = 1;

// What the detail fields hold for one probe, as typed.
struct TProbeFields {
  int32_t Port = 443;
  TCheckScheme Scheme = TCheckScheme::csHttp;
  std::string Path = "/";
  TCheckMethod Method = TCheckMethod::cmGet;
  int32_t ExpectedStatus = 200;
  std::string ExpectedText;
};

// Gives Check the fields: the port always, the HTTP fields only for an HTTP probe. Ports and
// statuses are held to their ranges, the texts trimmed of characters below code 33; the path is
// otherwise taken as typed (the request encodes it).
void ApplyProbeFields(THostCheck& Check, const TProbeFields& Fields);

struct THostChecksError {
  int32_t Index = -1;   // the offending probe; -1 when the list is valid
  std::string Message;  // untranslated
};
// The first problem in list order: an HTTP HEAD probe that expects a text ("Response text needs
// GET."), or a probe configured like an earlier one ("Duplicate probe.", the later one named).
THostChecksError ValidateHostChecks(const THostChecks& Checks);

class TfmHostChecks : public TForm {
 public:
  explicit TfmHostChecks(TComponent* AOwner);
  ~TfmHostChecks() override;

  // Copies List's configuration into the working list and names the host in the caption.
  void SetContext(const THostChecks& List, std::string_view Host);
  // The host's address, or the translation of "this host" while it is empty.
  std::string HostPart() const;
  THostCheck* Selected() const;
  void RebuildList();
  void SelectIndex(int32_t Index);
  void LoadDetail();
  void AddCheck(TCheckKind Kind);
  void RemoveSelected();
  // Shows the first problem, selects its probe and returns false.
  bool Validate();
  const THostChecks& Working() const { return FWorking; }

  // For tests.
  CommonTree::TArborlineStringTree& List() const { return *stChecks; }
  TGroupBox& DetailGroup() const { return *gbDetail; }
  TButton& RemoveButton() const { return *btRemove; }
  TButton& AddButton() const { return *btAdd; }
  TSpinEdit& IntervalEdit() const { return *seInterval; }
  TSpinEdit& TcpPortEdit() const { return *seTcpPort; }
  TComboBox& SchemeBox() const { return *cmbScheme; }
  TSpinEdit& HttpPortEdit() const { return *seHttpPort; }
  TEdit& PathEdit() const { return *lePath; }
  TComboBox& MethodBox() const { return *cmbMethod; }
  TSpinEdit& StatusEdit() const { return *seStatus; }
  TEdit& ContainsEdit() const { return *leContains; }
  TPanel& TcpPanel() const { return *pnTcp; }
  TPanel& HttpPanel() const { return *pnHttp; }
  // The cell texts of row Index: column 0 the type, 1 the target.
  std::string CellText(int32_t Index, int32_t Column) const;

 private:
  void IntervalChange();
  void DetailChange();
  void SchemeChange();
  void btAddClick();
  void btOKClick();
  // Sizes the detail group to the shown panel's rows; the list takes the rest.
  void FitDetailGroup();

  CommonTree::TArborlineStringTree* stChecks = nullptr;
  TButton* btAdd = nullptr;
  TButton* btRemove = nullptr;
  TSpinEdit* seInterval = nullptr;
  TLabel* lbInterval = nullptr;
  TGroupBox* gbDetail = nullptr;
  TPanel* pnTcp = nullptr;
  TPanel* pnHttp = nullptr;
  TSpinEdit* seTcpPort = nullptr;
  TComboBox* cmbScheme = nullptr;
  TSpinEdit* seHttpPort = nullptr;
  TEdit* lePath = nullptr;
  TComboBox* cmbMethod = nullptr;
  TSpinEdit* seStatus = nullptr;
  TEdit* leContains = nullptr;
  TButton* btOK = nullptr;
  TButton* btCancel = nullptr;
  TPopupMenu* pmAdd = nullptr;

  THostChecks FWorking;
  std::string FHostPart;
  bool FLoading = false;  // the detail fields are being filled from a probe
};

// Edits List; on OK the edited configuration is in List (probes that kept their configuration
// keep their run-time state) and the result is true; otherwise List is untouched.
bool ShowHostChecksDialog(TComponent* Owner, THostChecks& List, std::string_view Host);

/*
 * Answers message boxes from a spec alone, so tests run without a user. A hook set during static
 * initialisation answers with the cancel button. TBoxAnswers and TRealBoxes swap that one shared
 * hook and put back the one they found, so nested guards must end in reverse order.
 */
#include "app/BoxAnswers.h"

#include <utility>

namespace HwTestSupport {

// One pass, so decoded text is not decoded again: "&amp;lt;" gives "&lt;". Only the exact "<br>"
// makes a line break; other tags vanish, an unclosed one takes the rest of the text with it, and
// an unknown entity stays as written.
std::string BoxPlainText(const std::string& Html) {
  std::string Out;
  for (size_t I = 0; I < Html.size();) {
    if (Html.compare(I, 4, "<br>") == 0) {
      Out += '\n';
      I += 4;
    } else if (Html[I] == '<') {
      const size_t End = Html.find('>', I);
      I = End == std::string::npos ? Html.size() : End + 1;
    } else if (Html[I] == '&') {
      static const std::pair<const char*, const char*> ENTITIES[] = {
          {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}};
      bool Found = false;
      for (const auto& [Entity, Char] : ENTITIES)
        if (Html.compare(I, std::char_traits<char>::length(Entity), Entity) == 0) {
          Out += Char;
          I += std::char_traits<char>::length(Entity);
          Found = true;
          break;
        }
      if (!Found) Out += Html[I++];
    } else {
      Out += Html[I++];
    }
  }
  return Out;
}

int32_t BoxButtonCount(const TBoxSpec& Spec) {
  if (!Spec.Buttons.empty()) return static_cast<int32_t>(Spec.Buttons.size());
  return Spec.Options.empty() && Spec.Inputs.empty() ? 1 : 2;
}

int32_t BoxCancelIndex(const TBoxSpec& Spec) {
  const int32_t N = BoxButtonCount(Spec);
  const int32_t Default = Spec.DefaultButton >= 0 && Spec.DefaultButton < N ? Spec.DefaultButton : 0;
  const int32_t Cancel = Spec.CancelButton >= 0 && Spec.CancelButton < N ? Spec.CancelButton : N - 1;
  // Cancel may not share button 0 with the default: with three buttons and both at 0, cancel
  // becomes 2. A single button still serves as both.
  return Default == 0 && Cancel == 0 ? N - 1 : Cancel;
}

TBoxResult BoxAnswerWith(const TBoxSpec& Spec, int32_t Button) {
  TBoxResult R;
  R.Button = Button;
  // An index outside the options leaves R.Option at its initial value.
  if (Spec.OptionIndex >= 0 && Spec.OptionIndex < static_cast<int32_t>(Spec.Options.size())) R.Option = Spec.OptionIndex;
  for (const TBoxInput& In : Spec.Inputs) R.Values.push_back(In.Text);
  R.Checked = !Spec.CheckText.empty() && Spec.Checked;
  return R;
}

namespace {

TBoxResult AnswerByCancel(const TBoxSpec& Spec) { return BoxAnswerWith(Spec, BoxCancelIndex(Spec)); }

// Installed before any test runs.
const bool INSTALLED = [] {
  BoxAnswerHook() = AnswerByCancel;
  return true;
}();

}  // namespace

TBoxAnswers::TBoxAnswers(std::function<int32_t(const TBoxSpec&)> Pick) : FPrevious(BoxAnswerHook()) {
  (void)INSTALLED;
  // The hook holds this, so the object must stay in place until its destructor restores FPrevious.
  // The box is recorded before Pick runs.
  BoxAnswerHook() = [this, Pick = std::move(Pick)](const TBoxSpec& Spec) {
    Shown.push_back(Spec.Caption + ": " + BoxPlainText(Spec.Text));
    Specs.push_back(Spec);
    return BoxAnswerWith(Spec, Pick ? Pick(Spec) : BoxCancelIndex(Spec));
  };
}

TBoxAnswers::~TBoxAnswers() { BoxAnswerHook() = FPrevious; }

TRealBoxes::TRealBoxes() : FPrevious(BoxAnswerHook()) { BoxAnswerHook() = nullptr; }

TRealBoxes::~TRealBoxes() { BoxAnswerHook() = FPrevious; }

}  // namespace HwTestSupport

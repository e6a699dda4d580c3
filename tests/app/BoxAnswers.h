// Message boxes in the program's tests: unless a test asks for real boxes (TRealBoxes), every box
// is answered without being shown, by its cancel button, as a user closing it would answer.
// TBoxAnswers records the boxes shown while it lives and answers them as the test says.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/GUI.MessageBox.h"

namespace HwTestSupport {

// The box's text without markup: line breaks as LF, entities decoded.
std::string BoxPlainText(const std::string& Html);
// The buttons the box would have, and its effective default and cancel buttons.
int32_t BoxButtonCount(const TBoxSpec& Spec);
int32_t BoxCancelIndex(const TBoxSpec& Spec);
// The answer of a box closed by Button, its controls as they started.
TBoxResult BoxAnswerWith(const TBoxSpec& Spec, int32_t Button);

class TBoxAnswers {
 public:
  // Answers every box with its cancel button, or with the button Pick returns.
  explicit TBoxAnswers(std::function<int32_t(const TBoxSpec&)> Pick = {});
  ~TBoxAnswers();
  TBoxAnswers(const TBoxAnswers&) = delete;
  TBoxAnswers& operator=(const TBoxAnswers&) = delete;

  // "Caption: text" of every box shown, in order.
  std::vector<std::string> Shown;
  std::vector<TBoxSpec> Specs;

 private:
  TBoxAnswerHook FPrevious;
};

// Boxes show for real while it lives.
class TRealBoxes {
 public:
  TRealBoxes();
  ~TRealBoxes();
  TRealBoxes(const TRealBoxes&) = delete;
  TRealBoxes& operator=(const TRealBoxes&) = delete;

 private:
  TBoxAnswerHook FPrevious;
};

}  // namespace HwTestSupport

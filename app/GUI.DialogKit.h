// The pieces the program's dialogs are built from, so that they look and behave alike, as GTK
// dialogs do on a Linux desktop: 12-pixel margins, captions with an accelerator letter linked to
// their field (Alt+letter focuses it), the cancel button left of the affirmative one at the
// bottom right (Return presses the default button, Escape the cancel button), and the dialog
// centred over its owner. Sizes are given at 96 dpi and scaled to the form. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TButton;
class TComponent;
class TEdit;
class TForm;
class TLabel;
class TWinControl;

// Typed text with leading and trailing characters below code 33 removed, as every dialog
// checks and stores it.
std::string TrimHostText(std::string_view Text);

namespace DialogKit {

constexpr int32_t MARGIN = 12;
// Between a field's caption and the field.
constexpr int32_t CAPTION_GAP = 12;
constexpr int32_t BUTTON_HEIGHT = 34;
constexpr int32_t BUTTON_GAP = 8;
// The narrowest GTK's spin buttons take for five digits and their two buttons: narrower, GTK
// squeezes the buttons and complains.
constexpr int32_t SPIN_WIDTH = 150;

// The rows of the three latency thresholds as the settings dialog and the host dialog show
// them: the field's name, its caption and accelerator letter, and the colour of its square (the
// colour the table shows for that grade).
struct TThresholdRow {
  const char* Name;
  const char* Caption;
  char Mnemonic;
  uint8_t Red, Green, Blue;
};
inline constexpr TThresholdRow THRESHOLD_ROWS[3] = {{"seThresholdGood", "Good:", 'G', 0x63, 0xBE, 0x1E},
                                                    {"seThresholdDegraded", "Degraded:", 'e', 0xFF, 0xC6, 0x1A},
                                                    {"seThresholdCritical", "Critical:", 'C', 0xE7, 0x53, 0x29}};

// Caption with an accelerator mark ("&") before the first Letter, letter case ignored, and its
// own ampersands doubled; without that letter (a translation may lack it) the caption gets none.
std::string WithMnemonic(std::string_view Caption, char Letter);

// A caption of one line placed at (Left, Top, Width, Height) in Parent, its text centred
// vertically. When Field is given it is that field's caption: its accelerator focuses the field
// and its text is right-aligned, so that every dialog's captions end CAPTION_GAP before their
// fields; other captions (units, summaries) are left-aligned.
TLabel* NewCaption(TForm& Form, TWinControl& Parent, const std::string& Caption, int32_t Left, int32_t Top,
                   int32_t Width, int32_t Height, TWinControl* Field = nullptr);
// A push button whose right edge is at Right.
TButton* NewButton(TForm& Form, TWinControl& Parent, const char* Name, const std::string& Caption, int32_t Right,
                   int32_t Top, int32_t Width);
// A caption as a window title: without the colon that ends a field's caption (":", the
// full-width "：", and the space some languages put before it).
std::string TitleOfCaption(std::string_view Caption);
// A file name field at (Left, Top) of Width (96-dpi units) in Parent: an edit and, at its right, a
// "Browse..." button that opens the file chooser titled by the field's caption Title (its colon
// left out) with Filter and puts the chosen path into the edit. Returns the edit.
TEdit* NewFileField(TForm& Form, TWinControl& Parent, const char* Name, int32_t Left, int32_t Top, int32_t Width,
                    const std::string& Title, const std::string& Filter);
// The default (affirmative) and cancel buttons at the bottom right of a dialog Width wide, in
// GNOME's order; Cancel closes with mrCancel. Both are anchored to the bottom right corner.
void NewDialogButtons(TForm& Form, const std::string& OKCaption, int32_t Width, int32_t Top, TButton*& OK,
                      TButton*& Cancel);
// Makes the form a dialog (the desktop's dialog window, kept above its owner form), sizes its
// client area (96-dpi units) and centres it over Owner when Owner is a shown form. Resizable
// dialogs keep this as their smallest size; the others are fixed.
void PlaceDialog(TForm& Form, TComponent* Owner, int32_t Width, int32_t Height, bool Resizable);

}  // namespace DialogKit

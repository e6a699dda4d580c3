// The program's message boxes: one call each for an error, an information, a warning and a Yes/No question.
// They show the widget layer's standard message dialog with the given texts, buttons and default
// button, so callers keep the same calls when a richer box replaces it. Main thread only.
#pragma once

#include <string>

void ShowError(const std::string& Msg, const std::string& Title);
void ShowInformation(const std::string& Msg, const std::string& Title);
void ShowWarning(const std::string& Msg, const std::string& Title);
// True when the user answered Yes (the default button).
bool Confirm(const std::string& Msg, const std::string& Title);

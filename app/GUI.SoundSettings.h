// The alert sound dialog: one sound file (WAV or MP3) with a Test button that plays it.
// Main thread only.
#pragma once

#include <string>

class TComponent;
class TEdit;

// The name is set and names an existing file (links followed).
bool IsUsableSoundFile(const std::string& FileName);
// Edits FileName; true with the new name on OK. The name is not checked on OK.
bool ShowSoundSettingsDialog(TComponent* Owner, std::string& FileName);

// Sound playback over GStreamer's playbin: playback starts and the call returns at once; a
// small thread watches the pipeline and frees it when the sound has ended or failed.
#pragma once

#include <string>

// Starts playing the file at the absolute Path. False with Error set when GStreamer is not
// usable or the pipeline could not be started.
bool StartSoundPlayback(const std::string& Path, std::string& Error);

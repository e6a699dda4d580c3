// Hands a URI to the desktop's default application for it (GIO's default handler lookup);
// no shell is involved and nothing is waited for.
#pragma once

#include <string>

// False with Error set when no application could be started for the URI.
bool OpenUriWithDefaultApp(const std::string& Uri, std::string& Error);

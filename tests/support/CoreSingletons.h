// Frees the program's shared core objects (tag and host managers, settings, the database) in
// the order the program itself frees them, so that a test that used them leaves none for the
// next test.
#pragma once

#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"

inline void FreeCoreSingletons() {
  FreeTagManager();
  FreeHostManager();
  FreeSettings();
  FreeLocalSettings();
  FreeDB();
}

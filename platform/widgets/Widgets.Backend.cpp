/*
 * Emits the destructors of the back end's two interfaces here.
 */
#include "platform/widgets/Widgets.Backend.h"

TWindowHandle::~TWindowHandle() = default;
TWidgetBackend::~TWidgetBackend() = default;

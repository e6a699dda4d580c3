// Must not compile: the widget toolkit is reached only through platform/widgets.
#include <gtk/gtk.h>

int LayeringProbeGtk() { return GTK_MAJOR_VERSION; }

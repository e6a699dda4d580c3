// Must not compile: the drawing library is reached only through platform/graphics.
#include <cairo.h>

int LayeringProbeCairo() { return CAIRO_FORMAT_ARGB32; }

#include "brisel/source/htmlview/Brisel.HtmlView.h"

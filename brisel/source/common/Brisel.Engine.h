// The canvas factory: a new platform canvas, or the calling thread's shared canvas for
// measuring and font work where no painting canvas is at hand.
#pragma once

#include <memory>

#include "brisel/source/common/Brisel.Canvas.h"

std::unique_ptr<TBriselCanvas> BriselNewCanvas();
// Created on first use on each thread; callers never free it.
TBriselCanvas* BriselSharedCanvas();
// Frees the calling thread's shared canvas (a later BriselSharedCanvas makes a new one).
void BriselFreeSharedCanvas();

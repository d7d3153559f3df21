#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>

#include <functional>

namespace pdf {

// Whether pages (or the form XObjects they draw) share resource dictionaries: a /Resources
// inherited from the page tree, or one indirect /Resources dictionary, or one indirect
// dictionary of fonts, images, graphics states, colour spaces, patterns, shadings or
// marked-content properties, used in more than one place. Only then can a page's resources
// name things that its own content never uses, so only then is it worth looking through
// every content stream.
bool sharesResources(QPDF& pdf);

// Gives every page resources of its own that hold just what it draws, so that a copy of one
// page carries nothing more. What a page draws counts everything its content names, and what
// the things it draws name in turn when they have no resources of their own (form XObjects,
// Type 3 glyphs, tiling patterns, soft masks, annotation appearances). Form XObjects and
// appearances with resources of their own keep just what they use in the same way. Where a
// content stream cannot be read, its resources stay as they are. `step(done, total)` hears
// the pages done.
void dropUnusedResources(QPDF& pdf, const std::function<void(int, int)>& step);

}  // namespace pdf

#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>

#include <memory>

namespace pdf {

// Whether pages (or the form XObjects they draw) share resource dictionaries: a /Resources
// inherited from the page tree, or one indirect /Resources dictionary, or one indirect
// dictionary of fonts, images, graphics states, colour spaces, patterns, shadings or
// marked-content properties, used in more than one place. Only then can a page's resources
// name things that its own content never uses, so only then is it worth looking through
// every content stream.
bool sharesResources(QPDF& pdf);

// Gives pages, one at a time as they are about to be copied, resources of their own that
// hold just what they draw, so that a copy of one page carries nothing more. What a page
// draws counts everything its content names, and what the things it draws name in turn when
// they have no resources of their own (form XObjects, Type 3 glyphs, tiling patterns, soft
// masks, annotation appearances). Everything with resources of its own that a copy of the
// page carries (form XObjects, appearances, tiling patterns, Type 3 fonts, also those reached
// otherwise than by drawing, such as a button's icon) keeps just what it uses in the same
// way, once: what a page's copy carries is therefore the same whichever pages were cut down
// before it, and a reading that copies only some pages cuts down only those. Where a content
// stream cannot be read, its resources stay as they are.
class ResourcePruner {
  public:
    // Moves what pages inherit from the page tree onto the pages.
    explicit ResourcePruner(QPDF& pdf);
    ~ResourcePruner();
    ResourcePruner(const ResourcePruner&) = delete;
    ResourcePruner& operator=(const ResourcePruner&) = delete;

    void prunePage(QPDFObjectHandle page);

  private:
    std::unique_ptr<class Pruner> pruner_;
};

}  // namespace pdf

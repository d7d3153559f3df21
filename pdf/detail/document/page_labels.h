#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

namespace pdf {

class LabelTree;

// Carries the page labels (i, ii, iii, 1, 2, ..., "A-1") of the pages a new document holds:
// every page keeps the label it had in its document, at its new position. Pages of a
// document without labels are numbered 1, 2, ... for that document, as a viewer showed
// them. A document whose pages all come from documents without labels gets none.
class PageLabels {
  public:
    // Pages `indexes` of `source` (counted from 0) became pages `at`... of the new one. Of a
    // `part` (pages chosen from among others), pages of a document without labels keep their
    // numbers in it.
    void noteCopied(QPDF& source, const std::vector<int>& indexes, int at, bool part = false);
    // Writes the catalog's /PageLabels of `target`, when any source had labels.
    void install(QPDF& target);

  private:
    // Pages `first` to `last` (exclusive) became pages `at`...
    void noteRun(const LabelTree& labels, int first, int last, int at, bool keepNumbers);

    std::vector<QPDFObjectHandle> nums_;  // index, label, index, label, ...
    bool anyLabels_ = false;
};

}  // namespace pdf

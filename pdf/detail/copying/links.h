#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>

namespace pdf {

// Points the links of copied pages at the copies of their target pages.
//
// Copying a page copies its link annotations, but a link to a page that was not copied yet
// loses its target, and a link through a named destination names something the new file
// does not have. Once every page of a source that will be copied has been copied, this
// re-points each link whose target is among them, with the destination written out
// explicitly. Links to pages that were not copied stay as copying left them.
class LinkFixer {
  public:
    explicit LinkFixer(QPDF& source);
    ~LinkFixer();

    // Points the links on the copies at the copies of their pages. `copies` maps each copied
    // source page to its copy; `pairs` lists (source, copy). A link to a page that was not
    // copied loses its target (it stays on its page, to no effect); returns how many did.
    long fix(const std::map<QPDFObjGen, QPDFObjectHandle>& copies,
             const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& pairs);

    // The destination (an array, a name, a string, or a dictionary with /D) written out as
    // an explicit array on the copy of its page; null when it names no copied page.
    QPDFObjectHandle retarget(QPDFObjectHandle destination,
                              const std::map<QPDFObjGen, QPDFObjectHandle>& copies);

    // The page a destination (of a link or a bookmark) leads to in the source; null when it
    // leads to none.
    QPDFObjectHandle pageOf(QPDFObjectHandle destination);

  private:
    QPDFObjectHandle explicitDestination(QPDFObjectHandle destination);

    QPDF& source_;
    struct NameTree;
    std::unique_ptr<NameTree> names_;
    bool namesLoaded_ = false;
};

}  // namespace pdf

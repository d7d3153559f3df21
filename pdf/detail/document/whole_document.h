#pragma once

#include "pdf/detail/engine_only.h"

#include "pdf/detail/document/conformance.h"
#include "pdf/detail/document/layers.h"
#include "pdf/detail/document/page_labels.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <map>
#include <vector>

namespace pdf {

// What a new document takes over from the documents whose pages it holds, beyond the pages:
// the top source's document information, metadata, language and viewer settings, every
// source's layers and page labels. Before it is written, identical streams are made one.
class WholeDocument {
  public:
    // Pages `indexes` of `source` were copied into `target` as pages `at`...; `copies` maps
    // each to its copy. Sources are told in list order.
    void noteCopied(QPDF& target, QPDF& source, const std::vector<int>& indexes, int at,
                    const std::map<QPDFObjGen, QPDFObjectHandle>& copies, bool part = false);
    // Completes `target` before it is written. Once only. Looking for identical streams
    // reads them, which takes a while in a big merge: `reading` is called as it goes.
    // `sameData` as for shareIdenticalStreams().
    void finish(QPDF& target, const std::function<void()>& reading = {},
                const std::map<QPDFObjGen, QPDFObjGen>& sameData = {});

    // A claim of the first source (PDF/A or PDF/UA) that the document does not make, since
    // source `source` (counted in the order first told) does not make it alike.
    struct ClaimDropped {
        QString claim;  // "PDF/A-2b"
        size_t source;
    };
    // After finish(): the claims taken out of the document's metadata.
    const std::vector<ClaimDropped>& claimsDropped() const { return dropped_; }
    // After finish(): whether the document claims PDF/A-1, which allows no object streams.
    bool allowsNoObjectStreams() const { return noObjectStreams_; }

  private:
    std::vector<QPDF*> sources_;       // each once, in the order first told
    std::vector<Conformance> claims_;  // of each source
    std::vector<int> objectEnds_;      // the highest object number after each contribution
    LayerCollector layers_;
    PageLabels labels_;
    std::vector<ClaimDropped> dropped_;
    bool noObjectStreams_ = false;
    bool finished_ = false;
};

}  // namespace pdf

/*
 * Collects what each source adds beyond its pages, then completes the target in one go.
 * noteCopied() is called after each batch of pages is copied; finish() uses what was gathered. The
 * sources are kept as pointers, so the first one has to live until finish() has read its
 * properties.
 */
#include "pdf/detail/document/whole_document.h"

#include "pdf/detail/document/dedup.h"
#include "pdf/detail/document/document_props.h"
#include "pdf/detail/reading/encryption.h"

#include <QDateTime>

#include <algorithm>

namespace pdf {

void WholeDocument::noteCopied(QPDF& target, QPDF& source, const std::vector<int>& indexes, int at,
                               const std::map<QPDFObjGen, QPDFObjectHandle>& copies, bool part) {
    // `claims_` runs parallel to `sources_`, one entry for each source, while layers, labels and
    // object ends are recorded on every call.
    if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end()) {
        sources_.push_back(&source);
        claims_.push_back(conformanceOf(source));
    }
    layers_.noteCopied(target, source, copies);
    labels_.noteCopied(source, indexes, at, part);
    // Counted after the layers, whose copying can itself add objects to the target.
    objectEnds_.push_back(static_cast<int>(target.getObjectCount()));
}

void WholeDocument::finish(QPDF& target, const std::function<void()>& reading,
                           const std::map<QPDFObjGen, QPDFObjGen>& sameData) {
    if (finished_)
        return;
    finished_ = true;
    if (!sources_.empty()) {
        copyDocumentProperties(target, *sources_.front());
        // The document makes the first source's claims only where every source makes them
        // alike: the same part and level, and for PDF/A the same output intents.
        const Conformance& top = claims_.front();
        // Index 0 is the first source itself, so 0 is free to mean that none differs. Claims 2b,
        // 2b, 1b give 2, the source reported in `dropped_`.
        const auto firstUnlike = [&](const auto& differs) {
            for (size_t k = 1; k < claims_.size(); ++k) {
                if (differs(claims_[k]))
                    return k;
            }
            return size_t(0);
        };
        const size_t pdfa = top.pdfa.isEmpty() ? 0 : firstUnlike([&](const Conformance& c) {
            return c.pdfa != top.pdfa || c.intents != top.intents;
        });
        const size_t pdfua = top.pdfua.isEmpty() ? 0 : firstUnlike([&](const Conformance& c) {
            return c.pdfua != top.pdfua;
        });
        if (pdfa)
            dropped_.push_back({top.pdfaName(), pdfa});
        if (pdfua)
            dropped_.push_back({top.pdfuaName(), pdfua});
        // Has to follow copyDocumentProperties(), which brings the first source's metadata into
        // the target.
        if (pdfa || pdfua)
            removeClaims(target, pdfa != 0, pdfua != 0);
        noObjectStreams_ = top.pdfa.startsWith(u'1') && !pdfa;
    }
    stampProducer(target, &QDateTime::currentDateTime);
    layers_.install(target);
    labels_.install(target);
    // Comes last, when the metadata and layers are in place.
    shareIdenticalStreams(target, objectEnds_, reading, sameData);
}

}  // namespace pdf

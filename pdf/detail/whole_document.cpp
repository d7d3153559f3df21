/*
 * Gathers facts while pages are copied into a target document and settles the document-wide parts
 * once at the end. Each noteCopied call passes its copies to the layers and labels; finish then
 * installs both, with properties from the first source noted.
 */
#include "pdf/detail/whole_document.h"

#include "pdf/detail/dedup.h"
#include "pdf/detail/document_props.h"
#include "pdf/detail/encryption.h"

#include <QDateTime>

#include <algorithm>

namespace pdf {

void WholeDocument::noteCopied(QPDF& target, QPDF& source, int first, int last, int at,
                               const std::map<QPDFObjGen, QPDFObjectHandle>& copies) {
    if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end())
        sources_.push_back(&source);
    layers_.noteCopied(target, source, copies);
    labels_.noteCopied(source, first, last, at);
    objectEnds_.push_back(static_cast<int>(target.getObjectCount()));
}

void WholeDocument::finish(QPDF& target, const std::function<void()>& reading,
                           const std::map<QPDFObjGen, QPDFObjGen>& sameData) {
    if (finished_)
        return;
    // Set before the work, so a second call does nothing, even when the first one threw.
    finished_ = true;
    if (!sources_.empty())
        copyDocumentProperties(target, *sources_.front());
    stampProducer(target, QDateTime::currentDateTime());
    layers_.install(target);
    labels_.install(target);
    shareIdenticalStreams(target, objectEnds_, reading, sameData);
}

}  // namespace pdf

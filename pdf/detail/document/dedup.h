#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace pdf {

// Writes identical streams once. Streams of different contributions (one input each, in
// the order they came) with the same dictionary and the same (encoded) data, such as a logo
// and a font that a hundred invoices embed, or everything of a file listed twice, are made
// one: every reference to a copy is pointed at the first, and the
// copies, no longer referenced, are not written. Only streams are shared, never the
// dictionaries around them: pages, fields and annotations stay each their own, and so do
// the appearance streams of annotations and fields (the images and fonts they draw may
// be shared).
//
// The data of a stream is read only when a stream of another contribution has the same
// dictionary and the same length; `contributionEnds` holds the highest object number of
// each contribution, ascending (objects above the last count as one more). Repeats until no more
// streams become alike (an image whose soft mask was shared becomes alike too), at most a few
// rounds. `reading` is called after each stream read (it may throw to stop). Returns how many
// streams were folded.
//
// `sameData` names streams known to hold the data of another, earlier one (copies of one
// stream of a file listed twice): such a stream is taken for that one, if their dictionaries
// are alike too, without reading either.
long shareIdenticalStreams(QPDF& pdf, const std::vector<int>& contributionEnds,
                           const std::function<void()>& reading = {},
                           const std::map<QPDFObjGen, QPDFObjGen>& sameData = {});

class Source;

// What is known without reading it of a file listed more than once: each stream copied of a
// later listing holds the same data as the copy made of the earlier one, having come from
// the same object of the same file. Feeds shareIdenticalStreams()'s `sameData`.
class ListedAgain {
  public:
    // After all pages of `from` were copied into `target`: when a source before it in
    // `sources` (those copied, in order), still whole, is the same file, notes each stream
    // copied of `from` as the same as that source's copy. Only where the streams are big
    // enough for it to pay: matching walks every object of both.
    void noteCopied(QPDF& target, const std::vector<std::shared_ptr<Source>>& sources,
                    Source& from);
    const std::map<QPDFObjGen, QPDFObjGen>& sameData() const { return sameData_; }

  private:
    std::map<QPDFObjGen, QPDFObjGen> sameData_;
    std::map<const Source*, std::map<QPDFObjGen, QPDFObjGen>> copiesOf_;
};

}  // namespace pdf

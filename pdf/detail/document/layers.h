#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <vector>

namespace pdf {

// Carries the optional content (layers) of the documents whose pages a new document holds.
//
// Without the catalog's /OCProperties a viewer shows every layer, also those the author
// hid. For each contribution, the groups that the copied pages use (in their content's
// properties, on images, forms and annotations) come along with their state in the
// default configuration: on or off, their place in the layers panel (/Order), radio-button
// groups, locked groups and automatic states (/AS). Each contribution's groups stay its
// own: two inputs with a layer of the same name give two layers, and a file listed twice
// gives its layers twice, each as the file has them.
class LayerCollector {
  public:
    // Pages of `source` were copied into `target`; `copies` maps each to its copy.
    void noteCopied(QPDF& target, QPDF& source,
                    const std::map<QPDFObjGen, QPDFObjectHandle>& copies);
    // Writes the catalog's /OCProperties of `target`, when any copied page uses a layer.
    void install(QPDF& target);

  private:
    struct Contribution {
        std::vector<QPDFObjectHandle> groups;  // the copies, in the source's order
        std::vector<QPDFObjectHandle> on, off, locked;
        QPDFObjectHandle order;     // array
        QPDFObjectHandle rbGroups;  // array of arrays
        QPDFObjectHandle usage;     // /AS entries, array
        QPDFObjectHandle config;    // the default configuration's name, creator, intent
    };
    std::vector<Contribution> contributions_;
};

}  // namespace pdf

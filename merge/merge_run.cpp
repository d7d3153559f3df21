#include "merge/merge_run.h"

#include "paths/paths.h"
#include "pdf/document.h"

#include <memory>
#include <vector>

namespace merge {

QString outputName(const QString& stem, const QDateTime& when) {
    return stem + u'-' + when.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral("_merged.pdf");
}

QString mergeFiles(const QStringList& inputs, const QString& saveDir,
                   const std::function<QDateTime()>& clock) {
    // Each entry is a document of its own, so a file listed twice is copied twice.
    std::vector<std::unique_ptr<pdf::InputDocument>> documents;
    documents.reserve(static_cast<size_t>(inputs.size()));
    pdf::OutputDocument output;
    for (const QString& input : inputs) {
        documents.push_back(std::make_unique<pdf::InputDocument>(input));
        output.appendAllPages(*documents.back());
    }
    const QString target =
        paths::join(saveDir, outputName(paths::fileStem(inputs.value(0)), clock()));
    output.write(target, inputs);
    return target;
}

}  // namespace merge

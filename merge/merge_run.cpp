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
                   const std::function<QDateTime()>& clock, const pdf::RunHooks& hooks) {
    // Steps: reading each input, then writing (in hundredths).
    const int total = static_cast<int>(inputs.size()) * 100 + 100;
    const auto step = [&](int done, const QString& what) {
        if (hooks.progress && !hooks.progress(done, total, what))
            throw pdf::Cancelled{done, total};
    };
    // Each entry is a document of its own, so a file listed twice is copied twice.
    std::vector<std::unique_ptr<pdf::InputDocument>> documents;
    documents.reserve(static_cast<size_t>(inputs.size()));
    pdf::OutputDocument output;
    for (const QString& input : inputs) {
        step(static_cast<int>(documents.size()) * 100, input);
        documents.push_back(std::make_unique<pdf::InputDocument>(input, hooks));
        output.appendAllPages(*documents.back());
    }
    const QString target =
        paths::join(saveDir, outputName(paths::fileStem(inputs.value(0)), clock()));
    const int written = static_cast<int>(inputs.size()) * 100;
    step(written, target);
    output.write(target, inputs, [&](int percent) {
        return !hooks.progress || hooks.progress(written + percent, total, target);
    });
    return target;
}

}  // namespace merge

#include "split/split_run.h"

#include "paths/paths.h"
#include "pdf/document.h"

namespace split {

QString outputName(const QString& stem, int pageNumber) {
    return stem + QStringLiteral("-div-%1.pdf").arg(pageNumber, 3, 10, QLatin1Char('0'));
}

int splitFile(const QString& input, const QString& saveDir, const pdf::RunHooks& hooks) {
    pdf::InputDocument document(input, hooks);
    document.dropUnusedSharedResources();
    const QString stem = paths::fileStem(input);
    const QStringList inputs{input};
    const int pages = document.pageCount();
    for (int index = 0; index < pages; ++index) {
        const QString name = outputName(stem, index + 1);
        if (hooks.progress && !hooks.progress(index, pages, name))
            throw pdf::Cancelled{index, pages};
        pdf::OutputDocument page;
        page.appendPage(document, index);
        page.write(paths::join(saveDir, name), inputs);
    }
    if (hooks.progress)
        hooks.progress(pages, pages, QString());
    return pages;
}

}  // namespace split

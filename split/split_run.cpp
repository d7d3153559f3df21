#include "split/split_run.h"

#include "paths/paths.h"
#include "pdf/document.h"

namespace split {

QString outputName(const QString& stem, int pageNumber) {
    return stem + QStringLiteral("-div-%1.pdf").arg(pageNumber, 3, 10, QLatin1Char('0'));
}

SplitResult splitFile(const QString& input, const QString& saveDir, const pdf::RunHooks& hooks) {
    const auto tell = [&](const pdf::Progress& progress) {
        return !hooks.progress || hooks.progress(progress);
    };
    pdf::InputDocument document(input, hooks);
    const int pages = document.pageCount();
    document.dropUnusedSharedResources();
    const QString stem = paths::fileStem(input);
    const QStringList inputs{input};
    SplitResult result;
    for (int index = 0; index < pages; ++index) {
        const QString name = outputName(stem, index + 1);
        if (!tell({pdf::Progress::Phase::WritingPage, index + 1, pages, 0,
                   static_cast<double>(index) / pages, name}))
            throw pdf::Cancelled{index, pages};
        pdf::OutputDocument page;
        page.appendPage(document, index);
        page.write(paths::join(saveDir, name), inputs);
        result.notices.insert(result.notices.end(), page.notices().begin(), page.notices().end());
        ++result.pages;
    }
    result.notices.insert(result.notices.end(), document.notices().begin(),
                          document.notices().end());
    tell({pdf::Progress::Phase::WritingPage, pages, pages, 100, 1.0, QString()});
    return result;
}

}  // namespace split

#pragma once

#include "pdf/hooks.h"
#include "pdf/notice.h"

#include <QString>

#include <functional>

// One tab's run as the user sees it from the button to the box that ends it, for
// PDFToolGUI::runWithProgress (app/run_sequence.cpp). The run gets hooks that ask the user for
// passwords and show its progress in a window that can stop it; once it is done, stopped or
// failed, the progress window is closed and one box tells how it went: "完了" with `done`
// and what the run's notices tell, "中止" with `stopped`'s text, or, for a failure, the
// error box of the button's failure guard.
struct RunSequence {
    QString title;                                          // of the progress window: "結合"
    std::function<QString(const pdf::Progress&)> describe;  // its text for a step of the run
    QString done;                                           // the completion box's first words
    // When set, the completion box's first words instead, asked once the run has completed
    // (a split by another way says how many files it wrote).
    std::function<QString()> doneAfterRun;
    std::function<QString(const pdf::Cancelled&)> stopped;  // the box's text when stopped
    // The run itself, with the hooks it is to ask and tell through; what it tells at the end.
    std::function<pdf::Notices(const pdf::RunHooks&)> run;
};

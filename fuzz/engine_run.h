#pragma once

// One input through the engine as the window drives it: opened, split into its pages, and
// merged with itself. The fuzz target and the regression rows of the suite share it, so that
// a file the fuzzer found is replayed on exactly the path where it was found.

#include "pdf/error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace fuzzrun {

// The password the seed corpus protects its files with; the run answers it once when asked.
inline constexpr char kPassword[] = "fuzz";

struct Outcome {
    std::optional<pdf::Failure> failure;  // the pdf::Error the run ended with, if any
    QString detail;                       // its detail text
    int pages = -1;                       // pages of the opened input, when it opened
    long warnings = 0;                    // warnings qpdf gave while opening it
    int splitPages = -1;                  // page files the split wrote, when it completed
    int splitNotices = 0;
    int wayFiles = -1;     // files the split in a way drawn from the input wrote, when it completed
    int mergedPages = -1;  // pages of the merged file, counted again, when it completed
    int mergeNotices = 0;
    bool stoppedByCancel = false;  // a run ended with pdf::Cancelled (it never asks to stop)
};

// Runs `bytes` as a PDF file below `workDir` (which must exist; what it writes there it
// removes again): opened, split into its pages, split again in a way its last two bytes
// choose (the way and its number), and merged with itself. Every pdf::Error ends the run with its
// failure; any other exception leaves this function, and a crash is a crash.
Outcome runEngine(const QByteArray& bytes, const QString& workDir);

}  // namespace fuzzrun

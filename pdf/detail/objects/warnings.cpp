#include "pdf/detail/objects/warnings.h"

#include "pdf/detail/objects/decoding.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>

#include <algorithm>
#include <cstdio>

namespace pdf {

// A file of 1,600,000 bytes may give 110,000 warnings.
WarningLog::WarningLog(std::string file, std::int64_t fileSize)
    : Pipeline("warnings", nullptr),
      file_(std::move(file)),
      maxWarnings_(10000 + static_cast<long>(fileSize / 16)) {}

std::shared_ptr<WarningLog> WarningLog::aboutOutput() {
    auto log = std::make_shared<WarningLog>("output", 0);
    log->givesUp_ = false;
    return log;
}

// A call may bring part of a line or several lines; an unfinished line waits in `partial_` for its
// newline.
void WarningLog::write(unsigned char const* data, size_t length) {
    partial_.append(reinterpret_cast<const char*>(data), length);
    size_t start = 0;
    for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1)
        take(partial_.substr(start, end - start));
    partial_.erase(0, start);
}

// A log that forwarded to itself would make take() call itself without end on its own lines.
void WarningLog::forward(std::shared_ptr<WarningLog> to) {
    if (to && to.get() != this &&
        std::find(forwards_.begin(), forwards_.end(), to) == forwards_.end())
        forwards_.push_back(std::move(to));
}

void WarningLog::note(const std::string& words) {
    take("WARNING: " + file_ + ": " + words);
}

void WarningLog::take(const std::string& line) {
    for (const std::shared_ptr<WarningLog>& to : forwards_) {
        const std::string prefix = "WARNING: " + to->file_;
        if (line.compare(0, prefix.size(), prefix) == 0 &&
            (line.size() == prefix.size() ||
             std::string(" :,").find(line[prefix.size()]) != std::string::npos)) {
            to->take(line);
            return;
        }
    }
    ++count_;
    if (count_ <= kPrinted)
        std::fprintf(stderr, "%s\n", line.c_str());
    else if (count_ == kPrinted + 1)
        std::fprintf(stderr, "WARNING: %s: further warnings are not shown\n", file_.c_str());

    // qpdf writes "WARNING: <file>[, object 5 0 at offset 12287| (offset 9)]: <message>".
    std::string rest = line;
    const std::string prefix = "WARNING: " + file_;
    if (rest.compare(0, prefix.size(), prefix) == 0)
        rest.erase(0, prefix.size());
    const size_t colon = rest.find(": ");
    const std::string place = colon == std::string::npos ? std::string() : rest.substr(0, colon);
    std::string words = rest;
    while (!words.empty() && (words.front() == ':' || words.front() == ' ' || words.front() == ','))
        words.erase(0, 1);
    if (words == "Attempting to reconstruct cross-reference table")
        sawRebuild_ = true;
    if (first_.size() < kKept)
        first_.append(QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size())));

    if (++places_[place] > kRepeatsPerPlace)
        ++repeats_;
    if (givesUp_ && (repeats_ > kMaxRepeats || count_ > maxWarnings_))
        throw QPDFExc(qpdf_e_damaged_pdf, file_, "", 0,
                      std::to_string(count_) + " warnings, most of them repeating; giving up");
}

std::shared_ptr<QPDF> newQpdf(const std::shared_ptr<WarningLog>& log) {
    limitDecoding();
    auto qpdf = QPDF::create();
    auto logger = QPDFLogger::create();
    logger->setWarn(log);
    qpdf->setLogger(logger);
    return qpdf;
}

}  // namespace pdf

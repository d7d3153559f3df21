#pragma once

#include "pdf/detail/engine_only.h"

#include <QStringList>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdf {

// Collects the warnings qpdf gives about one document: how many, and the first few of its own
// words, for the notice that ends the run. Each warning still goes to standard error (the
// first hundred of a document).
//
// Some damaged files make qpdf warn without end while it tries to make sense of them, and
// qpdf sets no limit of its own. A readable file warns about different places (a page
// without /Type on every page of a long document); a file that warns without end keeps
// warning about the same ones. So past kRepeatsPerPlace warnings about one place, every
// further warning there counts as a repeat, and after kMaxRepeats repeats the file counts as
// damaged. All warnings together are also bounded by the file's size, since every distinct
// place needs bytes of its own.
class WarningLog final : public Pipeline {
  public:
    static constexpr int kRepeatsPerPlace = 32;
    static constexpr long kMaxRepeats = 1000;
    static constexpr int kKept = 5;
    static constexpr long kPrinted = 100;

    // `file` is the document's name as qpdf uses it; `fileSize` its size in bytes.
    WarningLog(std::string file, std::int64_t fileSize);
    // The warnings about a document being built of others: what qpdf says of it is no
    // damage of an input (a form of a thousand fields merged after another makes it warn of
    // every widget), and it holds only what was copied, so there is no giving up.
    static std::shared_ptr<WarningLog> aboutOutput();

    void write(unsigned char const* data, size_t length) override;
    void finish() override {}

    long count() const { return count_; }
    // A repair of the engine's own, told as qpdf's warnings are.
    void note(const std::string& words);
    // Whether qpdf rebuilt the file's cross-reference table from its objects.
    bool sawRebuild() const { return sawRebuild_; }
    // Warnings about `to`'s file (qpdf names the file a stream's data comes from, when a
    // document reads it from another document's file as it is written) go to `to` instead.
    void forward(std::shared_ptr<WarningLog> to);
    // The first kKept warnings, without qpdf's "WARNING: <file>" prefix.
    const QStringList& first() const { return first_; }

  private:
    void take(const std::string& line);

    std::string file_;
    long maxWarnings_;
    std::string partial_;
    long count_ = 0;
    long repeats_ = 0;
    bool sawRebuild_ = false;
    bool givesUp_ = true;
    QStringList first_;
    std::unordered_map<std::string, int> places_;
    std::vector<std::shared_ptr<WarningLog>> forwards_;
};

// A QPDF object whose warnings go to `log` (and none to qpdf's own default handling).
std::shared_ptr<QPDF> newQpdf(const std::shared_ptr<WarningLog>& log);

}  // namespace pdf

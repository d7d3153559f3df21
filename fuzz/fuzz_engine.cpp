// libFuzzer's entry: every input goes through the engine as the window drives it
// (fuzz/engine_run.h). Built with PDFTOOL_FUZZ=ON; scripts/fuzz.sh builds and runs it.

#include "fuzz/engine_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir* workDir = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // Below TMPDIR, one per process: libFuzzer's fork workers each have their own.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pdftool-fuzz-XXXXXX"));
    workDir = &dir;
    if (!workDir->isValid())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fuzzrun::runEngine(bytes, workDir->filePath(QStringLiteral("run")));
    return 0;
}

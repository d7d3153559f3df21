#include "pdf/process_tuning.h"

#include <csignal>
#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(PDFTOOL_MIMALLOC)
#include <mimalloc.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

void tuneProcess() {
#ifdef SIGXFSZ
    // A file that grows beyond the system's size limit would end the program without a word;
    // ignored, the write fails instead, and the user reads why.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if !defined(PDFTOOL_MIMALLOC) && defined(__GLIBC__)
    // A split allocates and frees the same few megabytes for every page. By default glibc
    // gives freed memory at the top of the heap back to the system at once and then has
    // it faulted in again for the next page, which costs more time than the page's work.
    // Keep a working reserve instead, and serve large blocks from the heap as well.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 1 << 20);
#endif
}

QString allocatorName() {
#if defined(PDFTOOL_MIMALLOC)
    // Asking mimalloc also keeps the linker from leaving it out as unused. Linked but loaded
    // after the C library, it would serve only those who call it by name: say so.
    const int version = mi_version();
    void* probe = std::malloc(64);
    const bool serves = mi_is_in_heap_region(probe);
    std::free(probe);
    return QStringLiteral("mimalloc %1.%2.%3%4")
        .arg(version / 100)
        .arg(version / 10 % 10)
        .arg(version % 10)
        .arg(serves ? QString() : QStringLiteral(", not serving malloc"));
#else
    return QStringLiteral("system");
#endif
}

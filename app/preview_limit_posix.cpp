// The preview helper's memory limit on Linux and other POSIX systems: its address space,
// set in the child between fork and exec, so that an allocation beyond it fails there.

#include "app/preview_limit.h"

#include <QProcess>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PDFTOOL_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PDFTOOL_SHADOW_MEMORY 1
#endif
#endif

void limitMemoryBeforeStart(QProcess& process, qint64 bytes) {
#ifdef PDFTOOL_SHADOW_MEMORY
    // AddressSanitizer and ThreadSanitizer map terabytes of shadow memory at start: no limit
    // on the address space lets a sanitized helper start.
    (void)process;
    (void)bytes;
    return;
#endif
    process.setChildProcessModifier([bytes] {
        // Only async-signal-safe calls here: this runs in the forked child.
        struct rlimit limit;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        limit.rlim_max = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_AS, &limit);
    });
}

void limitMemoryAfterStart(QProcess&, qint64) {}

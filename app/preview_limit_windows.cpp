// The preview helper's memory limit on Windows: a job object whose process memory is
// limited, which the helper is put in as soon as it has started. An allocation beyond the
// limit fails in the helper.

#include "app/preview_limit.h"

#include <QProcess>

#include <windows.h>

void limitMemoryBeforeStart(QProcess&, qint64) {}

void limitMemoryAfterStart(QProcess& process, qint64 bytes) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(bytes);
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                               static_cast<DWORD>(process.processId()));
    if (child) {
        if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
            AssignProcessToJobObject(job, child);
        CloseHandle(child);
    }
    CloseHandle(job);  // the job lives on while the helper is in it
}

#pragma once

#include <QtGlobal>

class QProcess;

// A hard limit on the memory of the preview helper, where the system gives one; the
// window's own watch of the time an answer takes stays as the other guard. One file per
// platform (preview_limit_posix.cpp, preview_limit_windows.cpp), chosen in CMake.

// Called before `process` starts: arranges for the limit to hold from its first instruction.
void limitMemoryBeforeStart(QProcess& process, qint64 bytes);
// Called once `process` has started, for systems that can only confine a running process.
void limitMemoryAfterStart(QProcess& process, qint64 bytes);

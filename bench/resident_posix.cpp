/*
 * Takes the VmRSS line, which the kernel gives in kB, and divides by 1024: "VmRSS: 20480 kB"
 * becomes 20.
 */
#include "bench/resident.h"

#include <QByteArray>
#include <QFile>

double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

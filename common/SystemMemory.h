#pragma once

#include <QString>
#include <QtGlobal>

// The machine's available physical memory, read from the kernel's MemAvailable line.
// The file read can be replaced (tests hand in their own file); an empty path restores
// /proc/meminfo.
class SystemMemory
{
public:
    // Bytes available, or -1 when the figure cannot be read.
    static qint64 availableBytes();
    static void setMeminfoPath(const QString& path);
    static QString meminfoPath();
};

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

    // Asks the system to back the whole pages of [data, data + bytes) with large pages when
    // they are first written: a fresh array of hundreds of MB otherwise costs one page fault
    // per 4 KiB, more than the work that fills it. Advice only: where the system declines,
    // the memory keeps its small pages. For memory not yet written, on threads that may wait
    // for the system to make a large page.
    static void adviseLargePages(const void* data, qint64 bytes);
};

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

    // Makes the whole pages inside [data, data + bytes) resident and writable in one call,
    // keeping what they hold: memory about to be written costs no page fault per page then.
    // Ordinary pages. False only where the system has no such request (it is not worth asking
    // again); memory it could not make resident is faulted in at its first write as before.
    static bool makeResident(const void* data, qint64 bytes);
};

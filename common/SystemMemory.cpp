/*
 * Reads the available memory from a meminfo file and asks the kernel to bring a buffer's pages in
 * before they are written. The file's path is shared between threads under gPathMutex;
 * availableBytes takes a copy of it through meminfoPath and then reads without holding the lock.
 */
#include "common/SystemMemory.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
QMutex gPathMutex;
QString gPath;
const QString kDefaultPath = QStringLiteral("/proc/meminfo");
} // namespace

void SystemMemory::setMeminfoPath(const QString& path)
{
    QMutexLocker lock(&gPathMutex);
    gPath = path;
}

QString SystemMemory::meminfoPath()
{
    QMutexLocker lock(&gPathMutex);
    return gPath.isEmpty() ? kDefaultPath : gPath;
}

qint64 SystemMemory::availableBytes()
{
    QFile file(meminfoPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // The file is a few dozen short lines; anything much longer is not meminfo.
    for (int lines = 0; lines < 256 && !file.atEnd(); ++lines) {
        // simplified() folds the column padding into single blanks, so a line with 2048 kB splits
        // into the name, 2048 and kB, and gives 2097152.
        const QByteArray line = file.readLine(256).simplified();
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 2)
            return -1;
        bool ok = false;
        const qint64 value = parts.at(1).toLongLong(&ok);
        if (!ok || value < 0 || value > (Q_INT64_C(1) << 53))
            return -1;
        const QByteArray unit = parts.size() > 2 ? parts.at(2).toLower() : QByteArray();
        if (unit == "kb")
            return value * 1024;
        if (unit.isEmpty() || unit == "b")
            return value;
        return -1;
    }
    return -1;
}

bool SystemMemory::makeResident(const void* data, qint64 bytes)
{
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    if (!data || bytes <= 0)
        return true;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Rounded inwards, so pages shared with neighbouring data are left out: with 4096-byte pages,
    // 10000 bytes at address 5000 give 8192 to 12288, one page.
    const auto begin = (std::uintptr_t(data) + page - 1) / page * page;
    const auto end = (std::uintptr_t(data) + std::uintptr_t(bytes)) / page * page;
    // EINVAL is how a kernel without this request answers; another failure, such as no memory,
    // still returns true.
    if (end > begin && madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0)
        return errno != EINVAL;
    return true;
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
    return false;
#endif
}

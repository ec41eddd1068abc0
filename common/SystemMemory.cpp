#include "common/SystemMemory.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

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

#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// The number of this process's threads that bear `name` (as the kernel lists them), so that a
// test can see a component's threads come and go.
inline int threadsNamed(const QString& name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(comm.readAll()).trimmed() == name)
            ++count;
    }
    return count;
}

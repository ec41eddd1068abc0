#include "pluginframework/Operation.h"

#include "pluginframework/PluginFramework.h"
#include "common/SystemMemory.h"

#include <QFile>

Operation::Operation(QObject* parent) : QObject(parent)
{
    registerPluginFrameworkMetaTypes();
}

Operation::~Operation() = default;

void Operation::reportStarted(const QString& msg)
{
    mBusy.store(true);
    mCanceled.store(false);
    emit reportProgress(msg, 0);
}

void Operation::reportFinished(const QString& msg)
{
    mBusy.store(false);
    emit reportProgress(msg, 100);
}

void Operation::reportCanceled()
{
    mCanceled.store(true);
    mBusy.store(false);
    emit reportProgress(pluginTexts::canceling, 100);
}

void Operation::reportProgressStep(const QString& msg, int progress)
{
    if (progress >= 0 && progress <= 100 && progress % 10 == 0)
        emit reportProgress(msg, progress);
}

bool Operation::isMemoryAvailable(double requiredMiB)
{
    const qint64 bytes = SystemMemory::availableBytes();
    if (bytes < 0)
        return true;
    return requiredMiB < static_cast<double>(bytes >> 20);
}

void Operation::setSaveIntermediateFiles(const QString& choice)
{
    mKeepIntermediateFiles.store(choice == QLatin1String("Yes"));
}

void Operation::removeIntermediateFile(const QString& file)
{
    const QSharedPointer<FileMap> map = mFileMap;
    if (!map || mKeepIntermediateFiles.load() || file.isEmpty())
        return;
    // Only the keys are read: other tasks of a concurrent batch write the values.
    if (map->contains(file))
        return;
    QFile::remove(file);
}

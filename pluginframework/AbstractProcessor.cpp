/*
 * Holds a worker's busy and cancel flags as atomics and turns each change of job state into a
 * progress signal; cancel() only raises a flag, which a running job notices at its next poll.
 */
#include "pluginframework/AbstractProcessor.h"

#include "pluginframework/PluginFramework.h"

AbstractProcessor::AbstractProcessor(QObject* parent) : QObject(parent)
{
    registerPluginFrameworkMetaTypes();
}

AbstractProcessor::~AbstractProcessor() = default;

void AbstractProcessor::cancel()
{
    mCanceled.store(true);
}

void AbstractProcessor::reportStarted(const QString& msg)
{
    mBusy.store(true);
    // Drops a cancel request left over from before this job.
    mCanceled.store(false);
    emit reportProgress(msg, 0);
}

void AbstractProcessor::reportFinished(const QString& msg)
{
    mBusy.store(false);
    mCanceled.store(false);
    emit reportProgress(msg, 100);
}

void AbstractProcessor::reportCanceled()
{
    mBusy.store(false);
    mCanceled.store(false);
    emit reportProgress(pluginTexts::canceling, 100);
}

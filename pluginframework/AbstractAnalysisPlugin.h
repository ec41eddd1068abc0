#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "common/HasAccessToQtAwesome.h"

class QProgressDialog;
class QThread;

// Base of the analysis plug-ins that own one worker (an AbstractProcessor) on a thread of
// their own: it sets up the plug-in's own icon font, runs the worker's thread, shows the
// worker's progress in one "Progress" dialog and forwards the dialog's Cancel to it.
//
// Threads: the plug-in object, the dialog and the thread object live on the GUI thread;
// the worker lives on its thread and is reached by name only (queued job calls, a direct
// "cancel"). Its reportProgress arrives queued in handleProgress.
class AbstractAnalysisPlugin : public QObject, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit AbstractAnalysisPlugin(QObject* parent = nullptr);
    // Cancels a job in progress, then quits and joins the worker's thread; the worker is
    // deleted when its thread finishes.
    ~AbstractAnalysisPlugin() override;

protected:
    // The subclass creates its worker, connects its result signals and calls setProcessor.
    virtual void initProcessor() = 0;
    // Adopts the worker once (later calls are ignored; the refused worker stays the
    // caller's): moves it to a new thread started at time-critical priority.
    void setProcessor(QObject* processor);
    QObject* processor() const { return mProcessor; }
    QThread* processorThread() const { return mThread; }

protected slots:
    // progress: a percentage, or -1 for a busy indicator; 100 hides the dialog.
    void handleProgress(QString msg, int progress);

private slots:
    void cancelProcess();

private:
    bool mIsProcessorSet = false;
    QPointer<QObject> mProcessor;
    QProgressDialog* mProgressDialog = nullptr;
    QThread* mThread = nullptr;
};

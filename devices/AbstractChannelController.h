#pragma once

#include <QSharedPointer>
#include <QString>
#include <QThread>

#include "devices/AbstractClassSaver.h"
#include "common/HasAccessToQtAwesome.h"
#include "devices/TabInterface.h"

// Base of every channel controller: one instrument tab with its model and view, which
// starts and stops acquisition and saves its configuration. Lives on the GUI thread.
class AbstractChannelController : public AbstractClassSaver, public TabInterface, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit AbstractChannelController(QObject* parent = nullptr);
    ~AbstractChannelController() override;

    // Number of channels the device manager lists for this tab.
    virtual int getChannelCount() = 0;
    // Creates the tab's asynchronous saver and moves it to the saving thread; called by the
    // main window after setSavingThread.
    virtual void initSaver() {}

    // The thread on which the tab's saver runs; shared with the main window.
    void setSavingThread(QSharedPointer<QThread> thread) { mSavingThread = thread; }
    QSharedPointer<QThread> getSavingThread() const { return mSavingThread; }
    // A channel of a demo device: its recordings say so.
    void setDemo(bool demo) { mIsDemo = demo; }
    bool isDemo() const { return mIsDemo; }

    // Start All in two steps, so that the devices still start together while work that takes
    // long (a camera measuring a new video encoder setting) runs off the GUI thread first.
    // prepareStartAll() starts that work and returns true when startAllPrepared() follows; false
    // when the tab needs nothing (or the last preparation still holds). Once every tab is
    // prepared, confirmStartAll() asks the preparation's questions on the GUI thread and says
    // whether this tab may start: false refuses the whole Start All, with the reason in *reason
    // (empty when the user cancelled). cancelStartAll() drops a preparation whose Start All was
    // given up. startAll() (or the device's) then starts without repeating the work.
    virtual bool prepareStartAll() { return false; }
    virtual bool confirmStartAll(QString* reason)
    {
        Q_UNUSED(reason)
        return true;
    }
    virtual void cancelStartAll() {}
    // A recording of this tab runs: closing the tab asks first.
    virtual bool isRecordingToFile() const { return false; }
    // A recording runs, or its end has not reached its file yet: the program and a closing
    // tab wait for this to clear.
    virtual bool hasRecordingInProgress() const { return false; }

public slots:
    virtual void start(bool synchro) = 0;
    virtual void stop(bool isClosing) = 0;
    virtual bool isStarted() = 0;
    virtual void startAll() {}
    virtual void stopAll() {}

signals:
    // Followers of this channel start and stop with it (the hardware server links them).
    void startSignal(bool synchro);
    void stopSignal(bool isClosing);
    // Asks the hardware server to make `me` follow the channel whose tab text is tabText.
    void connectWithMaster(AbstractChannelController* me, QString tabText);
    void statusChanged(QString msg, int timeout = 0);
    // The work prepareStartAll() started is done (GUI thread).
    void startAllPrepared();

protected:
    QSharedPointer<QThread> mSavingThread;
    bool mIsDemo = false;
};

#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <memory>

#include "datafile/HDF5MicroscopeManager.h"
#include "image/Image.h"

class AsyncSaver;
class MicroscopeModel;
class SavingBacklog;
class QThread;

// One sensor's frames during a recording, in two alternating buffers of 101 frames, and the
// sensor's image-stack saver with the thread it runs in. A full buffer is handed up
// (shouldSaveBuffer) while the other one takes the next frames; the controller turns it into a
// save request with a file name, which save() forwards to the saver.
class SensorModel : public QObject
{
    Q_OBJECT

public:
    static constexpr int kBufferLimit = 101;
    // While frames stream to a recording's file, a buffer begun this long ago is handed over
    // before the next frame is added: the frames reach the file within about a second, and a
    // killed program loses about that much.
    static constexpr qint64 kStreamingHandOverMs = 1000;

    explicit SensorModel(MicroscopeModel* parent);
    ~SensorModel() override;

    void addImage(QSharedPointer<Image> image, bool streaming = false);
    // The frames come from a demo device: the files started from now on say so.
    void setDemo(bool demo);
    // Empties both buffers and closes the saver's open file (on its thread).
    void clearBuffers();
    QVector<QSharedPointer<Image>> getActiveBuffer() const { return mBuffers[mActive]; }
    int getFrameCount() const { return mFrameCount; }

    int getGain() const { return mGain; }
    void setGain(int value) { mGain = value; }
    int getIlluminationPower() const { return mIlluminationPower; }
    void setIlluminationPower(int value) { mIlluminationPower = value; }
    int getIlluminationId() const { return mIlluminationId; }
    void setIlluminationId(int value) { mIlluminationId = value; }
    int getContrast() const { return mContrast; }
    void setContrast(int value) { mContrast = value; }
    int getContrastMin() const { return mContrastMin; }
    void setContrastMin(int value) { mContrastMin = value; }
    int getContrastMax() const { return mContrastMax; }
    void setContrastMax(int value) { mContrastMax = value; }
    bool isAutoContrast() const { return mAutoContrast; }
    void setAutoContrast(bool value) { mAutoContrast = value; }

    AsyncSaver* saver() const { return mSaver; }
    // The frames handed to the saver and not yet written, bounded as a camera bounds its
    // frames (at least 320 frames, many seconds at the sensor's few frames a second; at most
    // 256 MiB of pixels). The frames come from the network and cannot wait: a middle batch
    // past the bound is dropped and counted
    // (a batch that starts or ends a file always goes, so every file is whole).
    SavingBacklog& getSavingBacklog() const { return *mBacklog; }
    static constexpr int kMinFramesInFlight = 320;
    // Frames handed to the saver and dropped since the last clearBuffers (which a recording's
    // start runs).
    qint64 getHandedFrames() const { return mHandedFrames; }
    qint64 getDroppedFrames() const;

signals:
    void shouldSaveBuffer(QVector<QSharedPointer<Image>> tmpBuf);
    void saveStack(QVector<QSharedPointer<Image>> imageList, QString filename,
                   HDF5MicroscopeManager::ImageReference imageRef);
    // Relayed from the saver, on the model's thread.
    void saveFailed(QString message);
    void savedUnderFreeName(QString requestedName, QString actualName);
    // A batch was dropped: the saver is behind; persistent when drops went on for the
    // backlog's persistent time with nothing handed over.
    void framesDropped(qint64 droppedFrames, bool persistent);

public slots:
    void save(QVector<QSharedPointer<Image>> imageList, QString filename, HDF5MicroscopeManager::ImageReference imageRef);

private:
    AsyncSaver* mSaver = nullptr;
    QThread* mThread = nullptr;
    std::shared_ptr<SavingBacklog> mBacklog;
    qint64 mHandedFrames = 0;
    int mGain = 0;
    int mIlluminationPower = 0;
    int mIlluminationId = 0;
    int mContrast = 10;
    int mContrastMin = 0;
    int mContrastMax = 1020;
    bool mAutoContrast = false;
    QVector<QSharedPointer<Image>> mBuffers[2];
    int mActive = 0;
    // Since the active buffer took its first frame.
    QElapsedTimer mActiveSince;
    int mFrameCount = 0;
};

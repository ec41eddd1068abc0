#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "datafile/HDF5MicroscopeManager.h"
#include "image/Image.h"

class AsyncSaver;
class MicroscopeModel;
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

    explicit SensorModel(MicroscopeModel* parent);
    ~SensorModel() override;

    void addImage(QSharedPointer<Image> image);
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

signals:
    void shouldSaveBuffer(QVector<QSharedPointer<Image>> tmpBuf);
    void saveStack(QVector<QSharedPointer<Image>> imageList, QString filename,
                   HDF5MicroscopeManager::ImageReference imageRef);
    // Relayed from the saver, on the model's thread.
    void saveFailed(QString message);
    void savedUnderFreeName(QString requestedName, QString actualName);

public slots:
    void save(QVector<QSharedPointer<Image>> imageList, QString filename, HDF5MicroscopeManager::ImageReference imageRef);

private:
    AsyncSaver* mSaver = nullptr;
    QThread* mThread = nullptr;
    int mGain = 0;
    int mIlluminationPower = 0;
    int mIlluminationId = 0;
    int mContrast = 10;
    int mContrastMin = 0;
    int mContrastMax = 1020;
    bool mAutoContrast = false;
    QVector<QSharedPointer<Image>> mBuffers[2];
    int mActive = 0;
    int mFrameCount = 0;
};

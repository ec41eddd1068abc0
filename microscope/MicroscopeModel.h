#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "common/HasAccessToQtAwesome.h"
#include "datafile/HDF5MicroscopeManager.h"
#include "microscope/MicroscopeSaveProperties.h"
#include "microscope/MicroscopeView.h"
#include "microscope/TriggerOptionsView.h"
#include "image/Image.h"

class SensorModel;

// The state of one microscope tab: exposure; per sensor gain, illumination and contrast; binning,
// crop, region of interest and lens; time-series and trigger settings; the network address
// choice; the saving properties; and one SensorModel (frame buffers and saver) per sensor.
// Per-sensor operations take the sensor index last: 0 the first sensor, any other the second.
// GUI thread only.
class MicroscopeModel : public QObject, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    struct TimeSerieSettings
    {
        qint32 numberOfTimePoints = 5;
        qint32 imagesPerTimePoint = 10;
        double timeInterval = 0.5;
    };

    MicroscopeModel(int numberOfSensors, QObject* parent = nullptr);
    ~MicroscopeModel() override;

    QString getName() const { return mName; }
    QIcon getIcon() const;
    int getNumberOfSensors() const { return mNumberOfSensors; }

    int getExposure() const { return mExposure; }
    void setExposure(int value) { mExposure = value; }

    int getGain(int sensor) const;
    void setGain(int value, int sensor);
    int getIlluminationPower(int sensor) const;
    void setIlluminationPower(int value, int sensor);
    int getIlluminationId(int sensor) const;
    void setIlluminationId(int value, int sensor);
    int getContrast(int sensor) const;
    void setContrast(int value, int sensor);
    int getContrastMin(int sensor) const;
    void setContrastMin(int value, int sensor);
    int getContrastMax(int sensor) const;
    void setContrastMax(int value, int sensor);
    bool isAutoContrast(int sensor) const;
    void setAutoContrast(bool value, int sensor);
    bool hasCustomContrast(int sensor) const { return getContrast(sensor) != 10; }

    QStringList getLightSourceList() const { return mLightSourceList; }
    void setLightSourceList(QStringList list) { mLightSourceList = list; }

    bool isRecording() const { return mRecording; }
    void setRecording(bool recording);
    bool shouldRecord() const { return mShouldRecord; }
    void clearAllBuffers();
    // Over every sensor since the buffers were last cleared: frames handed to the savers, and
    // frames dropped because a saver was behind.
    qint64 handedFrames() const;
    qint64 droppedFrames() const;
    // Frames of a sensor this microscope does not have are dropped. While `streaming` (a
    // recording), each sensor's frames go to its saver at least every second.
    void addImage(QSharedPointer<Image> image, bool streaming = false);
    int getFrameCount(int sensor) const;
    QVector<QSharedPointer<Image>> getActiveBuffer(int sensor) const;

    bool isBinningEnabled() const { return mBinningEnabled; }
    int getBinningFactor() const { return mBinningFactor; }
    // Rescales the region of interest and the crop rectangle by old factor / new factor.
    void setBinning(bool enabled, int factor);

    QVector<QPoint> getRoi() const { return mRoi; }
    void setRoi(QVector<QPoint> roi) { mRoi = roi; }
    // The region encloses more than 5 square pixels.
    bool hasRoi() const;

    QRect getCropRect() const { return mCropRect; }
    bool isCropEnabled() const { return mCropEnabled; }
    void setCrop(bool enabled, QVector<QPoint> polygon);

    MicroscopeView::LensParams getLensParams() const { return mLensParams; }
    void setLensParams(MicroscopeView::LensParams params) { mLensParams = params; }

    TimeSerieSettings getTimeSerieSettings() const { return mTimeSerieSettings; }
    void setTimeSerieSettings(TimeSerieSettings settings) { mTimeSerieSettings = settings; }

    TriggerOptionsView::TriggerSettings getTriggerSettings() const { return mTriggerSettings; }
    void setFramesPerTrigger(int count) { mTriggerSettings.framesPerTrigger = count; }

    QHash<QString, QString> getNetworkInterfaces() const { return mNetworkInterfaces; }
    void setNetworkInterfaces(QHash<QString, QString> interfaces) { mNetworkInterfaces = interfaces; }
    QStringList getIpAddressList() const;
    // The entry's text up to its first ":" (the address and one blank); empty outside the list.
    QString getIpAddressAt(int index) const;
    bool isIpAddressSelected() const { return mIpAddressSelected; }
    void setIpAddressSelected(bool selected) { mIpAddressSelected = selected; }
    bool isRememberIp() const;

    QSharedPointer<MicroscopeSaveProperties> getSaveProperties() const { return mSaveProperties; }
    int getFileIndex() const { return mSaveProperties->getIndex(); }
    void setFileIndex(int index);
    QString getCompleteFilename(int sensor) const;

    SensorModel* sensor(int index) const;

signals:
    void saveBuffer(QVector<QSharedPointer<Image>> imageList);
    void savePropertiesChanged(QSharedPointer<MicroscopeSaveProperties> props);
    // A sensor's saver could not write; message says what.
    void saveFailed(QString message);
    void savedUnderFreeName(QString requestedName, QString actualName);
    void framesDropped(qint64 droppedFrames, bool persistent);

public slots:
    void setRememberIp(bool toggle);
    void setSaveProperties(QSharedPointer<MicroscopeSaveProperties> props);
    void setShouldRecord(bool shouldRecord) { mShouldRecord = shouldRecord; }
    void save(QVector<QSharedPointer<Image>> imageList, QString filename, HDF5MicroscopeManager::ImageReference imageRef);
    // Files of a demo microscope say so.
    void setDemo(bool demo);
    void setTriggerSettings(TriggerOptionsView::TriggerSettings triggerSettings) { mTriggerSettings = triggerSettings; }

private:
    // The sensor of an id, or null for an id this microscope does not have.
    SensorModel* sensorOf(int sensorId) const;
    SensorModel* mSensors[2] = {nullptr, nullptr};
    int mNumberOfSensors;
    QString mName;
    int mExposure = 100;
    QStringList mLightSourceList;
    bool mRecording = false;
    bool mShouldRecord = false;
    bool mIpAddressSelected = false;
    bool mBinningEnabled = false;
    int mBinningFactor = 1;
    MicroscopeView::LensParams mLensParams;
    TimeSerieSettings mTimeSerieSettings;
    TriggerOptionsView::TriggerSettings mTriggerSettings;
    QHash<QString, QString> mNetworkInterfaces;
    QVector<QPoint> mRoi;
    QRect mCropRect;
    bool mCropEnabled = false;
    QSharedPointer<MicroscopeSaveProperties> mSaveProperties;
};

Q_DECLARE_METATYPE(MicroscopeModel::TimeSerieSettings)

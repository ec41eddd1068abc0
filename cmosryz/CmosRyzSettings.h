#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <string>

// The acquisition settings of the camera-based photometry driver as the user chose them in the
// settings form: the preset (cameras, excitations, cycles), the effective sampling rate, the
// camera format, binning, trigger, the cameras with their exposure and gain, and the partial-scan
// offset, together with what follows from them (period, preset number, number of image
// channels, per-camera frame rates). Shared, never copied: every holder sees every change.
//
// The setters store what they are given; whether a record may be applied to the box and the
// cameras is asked with validationError() before anything is sent.
class CmosRyzSettings : public QObject
{
    Q_OBJECT

public:
    CmosRyzSettings(int nbOfCamera, int nbExcitations, int nbOfCycle, QObject* parent = nullptr);

    // The camera formats the cameras are set to.
    static QStringList availableFormats();
    // The sampling rates the settings form offers for a preset and a format.
    static QList<int> offeredSamplingRates(int settingPreset, const QString& format);

    // Why this record cannot be applied (counts of no preset, no cycle, a rate the form does
    // not offer, a trigger source or mode, format or bin factor outside the listed values);
    // empty when it can.
    QString validationError() const;
    // Why these counts are not those of a preset (no cycle, or no preset has them); empty
    // when they are. A stored record's counts are asked before a record is built from them.
    static QString countsError(int cameras, int excitations, int cycles);

    void setSamplingRate(int rate);
    // The longest exposure (s) that fits one camera cycle.
    double getMaxExposure() const;

    int getNbExcitations() const { return nbExcitations; }
    int getNbOfCamera() const { return nbOfCamera; }
    int getNbOfCycle() const { return nbOfCycle; }
    int getSettingPreset() const { return settingPreset; }
    // True when the counts are those of one of the five presets.
    bool isKnownPreset() const { return knownPreset; }
    int getBinFactor() const { return binFactor; }
    void setBinFactor(int value) { binFactor = value; }
    double getPeriodMs() const { return periodMs; }
    double getSamplingRate() const { return samplingRate; }
    int getNbOfVideoTabs() const { return nbOfVideoTabs; }
    int getTriggerSource() const { return triggerSource; }
    void setTriggerSource(int value) { triggerSource = value; }
    int getTriggerMode() const { return triggerMode; }
    void setTriggerMode(int value) { triggerMode = value; }
    QString getFormat() const { return format; }
    void setFormat(const QString& value) { format = value; }
    QList<std::string> getCameraFrameRates() const { return cameraFrameRates; }
    QString getCameraOneSerial() const { return cameraOneSerial; }
    void setCameraOneSerial(const QString& value) { cameraOneSerial = value; }
    QStringList getCameraSerials() const { return cameraSerials; }
    void setCameraSerials(const QStringList& value) { cameraSerials = value; }
    QVector<double> getExposures() const { return exposures; }
    void setExposures(const QVector<double>& value) { exposures = value; }
    QVector<double> getGains() const { return gains; }
    void setGains(const QVector<double>& value) { gains = value; }
    bool isCameraOffset() const { return cameraOffset; }
    void setIsCameraOffset(bool value) { cameraOffset = value; }
    QString getCameraOffsetId() const { return cameraOffsetId; }
    void setCameraOffsetId(const QString& value) { cameraOffsetId = value; }
    QPoint getOffset() const { return offset; }
    void setOffset(QPoint value) { offset = value; }

private:
    void resolvePreset();

    int nbExcitations;
    int nbOfCamera;
    int nbOfCycle;
    int settingPreset = 1;
    int binFactor = 1;
    double periodMs = 50;
    double samplingRate = 20;
    // Counts of no preset derive no image channel.
    int nbOfVideoTabs = 0;
    int triggerSource = 0;
    int triggerMode = 0;
    QString format = QStringLiteral("Y16 (1024x1024)");
    QList<std::string> cameraFrameRates;
    QString cameraOneSerial;
    QStringList cameraSerials;
    QVector<double> exposures;
    QVector<double> gains;
    bool cameraOffset = false;
    QString cameraOffsetId = QStringLiteral("0");
    QPoint offset;
    bool knownPreset = false;
};

// What the camera server needs to set up the cameras: the format, one frame-rate string per
// camera (camera one first) and the serials of the cameras in use.
class CameraSettings : public QObject
{
    Q_OBJECT

public:
    explicit CameraSettings(QObject* parent = nullptr) : QObject(parent) {}

    QString getFormat() const { return format; }
    void setFormat(const QString& value) { format = value; }
    QList<std::string> getFrameRates() const { return frameRates; }
    void setFrameRates(const QList<std::string>& value) { frameRates = value; }
    QStringList getSerials() const { return serials; }
    void setSerials(const QStringList& value) { serials = value; }

private:
    QString format;
    QList<std::string> frameRates;
    QStringList serials;
};

Q_DECLARE_METATYPE(QSharedPointer<CmosRyzSettings>)
Q_DECLARE_METATYPE(QSharedPointer<CameraSettings>)

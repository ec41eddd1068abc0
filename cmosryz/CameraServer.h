#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <memory>

#include "camera/Camera.h"
#include "cmosryz/CmosRyzSettings.h"

class DataFeed;

namespace DShowLib {
class Grabber;
class VideoCaptureDeviceItem;
}

// Owns the photometry cameras (model "DMK 33UX249"): finds them every second through the camera
// library, keeps one Camera per device keyed by its serial text, orders the serials so that the
// user's camera one comes first, forwards exposure, gain, frame rate, format, partial-scan offset,
// start delay and live state to the right camera, and connects each camera's numbered frames to
// the feeds of the acquisition preset. GUI thread only. Frames never pile up on their way to
// the feeds: each camera holds back at most two seconds of them for this thread and counts
// the ones it drops (framesDropped).
class CameraServer : public QObject
{
    Q_OBJECT

public:
    // The one camera model the photometry driver takes.
    static const char* acceptedModel() { return "DMK 33UX249"; }

    explicit CameraServer(QObject* parent = nullptr);
    ~CameraServer() override;

    void addCamera(const DShowLib::VideoCaptureDeviceItem& device);
    void refreshCameraSerials();
    bool hasCameras() const { return !cameras.isEmpty(); }
    QList<QSharedPointer<Camera>> getCameras() const { return cameras.values(); }
    QSharedPointer<Camera> getCamera(const QString& serial) const { return cameras.value(serial); }
    QStringList getCameraSerials() const { return cameraSerials; }
    QVector<double> getExposures() const;
    QVector<double> getGains() const;
    Camera::Property getGainProperty() const;
    bool isOffsetManual() const { return offsetIsManual; }
    QString getOffsetSerial() const { return offsetSerial; }
    QPoint getPartialScanOffset() const { return partialScanOffset; }
    // The serial of the camera whose loss emptied the list last (clearCameraSerials); every
    // camera is dropped with it and found again by discovery, so feeds must be connected anew.
    QString getLostCameraSerial() const { return lostCameraSerial; }
    void setAutoCenter(bool isAutoCentered, const QString& serial);
    void setPartialScanOffset(QPoint offset, const QString& serial);
    void applyCameraSettings(QSharedPointer<CameraSettings> settings);
    void setLive(bool start);
    void connectFeeds(const QList<QSharedPointer<DataFeed>>& feeds, int preset);
    // The feeds a preset connects: indices into the feed list.
    static QList<int> connectedFeedIndices(int feedCount, int preset);

signals:
    void startSignal();
    void cameraSerialsReady();
    void clearCameraSerials();
    // A camera's frames were dropped because the GUI thread fell two seconds behind it: the
    // camera's serial and its running total.
    void framesDropped(QString serial, qint64 total);

public slots:
    void onExposureChanged(double time, QString key);
    void onGainChanged(double gain, QString key);
    void setCameraOne(QString serial);
    void setCameraDelay(double delayMs);
    void getConnectableDeviceProperties();
    void resetForNewStart();
    void resetForNewTimeSeriesSequenze();

private slots:
    void onDeviceLost();

private:
    std::unique_ptr<DShowLib::Grabber> grabber;
    QList<qint64> knownSerialNumbers;
    QStringList cameraSerials;
    QMap<QString, QSharedPointer<Camera>> cameras;
    bool offsetIsManual = false;
    bool waitingForCameras = false;
    QString offsetSerial = QStringLiteral("0");
    QPoint partialScanOffset;
    QString lostCameraSerial;
    QTimer discoveryTimer;
};

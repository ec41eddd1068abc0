#pragma once

#include "driver/AbstractEthernetCamDriver.h"
#include "driver/AbstractEthernetEncoder.h"
#include "driver/ImageServer.h"
#include "driver/VistrelExport.h"
#include "image/Image.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>

class QuaZip;

// The connected microscope: one sensor driver per image sensor, the routing of image packets,
// the capture and trigger state, the focus-lens parameters and the mask archive.
class VISTREL_EXPORT Microscope : public QObject
{
    Q_OBJECT

public:
    struct LensParams
    {
        double A = 0.0;
        double B = 0.0;
        double C = 0.0;
        double D = 0.0;
        int min = -45;
        int max = 45;
        int range = 90;
        int initialPos = 0;
    };

    // Limits on what a mask archive from the network or from the user may make us read.
    static constexpr quint32 maxTransferLength = 64u * 1024u * 1024u;
    static constexpr int maxArchiveEntries = 64;
    static constexpr qint64 maxEntryBytes = 32ll * 1024 * 1024;
    static constexpr qint64 maxArchiveBytes = 512ll * 1024 * 1024;

    Microscope(quint8 startMode, int sensorCount, bool lens, QByteArray identity,
               QSharedPointer<AbstractEthernetEncoder> encoder, QObject* parent = nullptr);
    ~Microscope() override;

    void setUp();
    void startCapture();
    void beginFlushWait();
    void setCapturing(bool capturing) { mCapturing = capturing; }
    void setExternalTrigger(bool on);
    void expectTriggerImages();
    void clearBuffers();
    void setGain(int gain, int sensorIndex);
    void setExposureMs(double ms);

    bool isCapturing() const { return mCapturing; }
    bool isExternalTrigger() const { return mExternalTrigger; }
    bool isReady() const { return mReady; }
    bool isMaskLoaded() const { return mMaskLoaded; }
    bool isVorin() const { return mLens; }
    QByteArray uid() const { return mIdentity; }
    int sensorCount() const { return mSensors.size(); }
    LensParams lensParams() const { return mLensParams; }
    QSharedPointer<Image> getImage();
    bool isImageReady();
    int imagesStillExpected() const { return mImagesExpected; }
    QList<QSharedPointer<AbstractEthernetCamDriver>> sensors() const { return mSensors; }

    void finishSetup();

    // Mask archive.
    void markZipRequested() { mZipRequested = true; }
    bool isZipRequested() const { return mZipRequested; }
    // Whether a transfer is announced and not yet complete.
    bool isTransferActive() const { return mTransferLength > 0 && quint32(mTransferBuffer.size()) < mTransferLength; }
    QString maskFilePath() const;
    // The identity as it may appear in a file name: letters, digits, '_' and '-' as given,
    // every other byte as two hexadecimal digits.
    static QString fileNameSafeIdentity(const QByteArray& identity);
    void saveMaskFile();
    void loadMaskFile();
    bool handleMaskZipFile(QuaZip* zip);
    void readMaskConfig(QByteArray json);
    void applyDefaultMaskConfig();
    // Puts the given archive in place of the mask file and loads it; true when it was loaded.
    bool replaceMaskFile(QString fileName);

signals:
    void sendDatagramToCommunicator(QByteArray datagram);
    void zipFileLengthAvailable(uint length);
    // The announced transfer was refused (too long); nothing of it is read.
    void zipTransferRefused(uint length);
    void zipFileSaveCompleted();
    void microscopeReady();
    void allImagesReceived();
    void frameAvailable(QSharedPointer<Image> frame);

public slots:
    void handleZipDatagram(QByteArray datagram);
    void handleframeDatagram(QByteArray datagram);

private slots:
    void onFrameReady(QSharedPointer<Image> frame);
    void verifyIfFlushed();

private:
    void addSensor(int sensorId, MicroscopeModel model);
    void applyMaskConfig(QList<double> scales, QList<QPoint> offsets, QList<double> rotations,
                         QList<int> crop, int orientationMode);
    static bool archiveWithinLimits(QuaZip* zip, QString* reason);
    // Whether the archive reads whole: its end record and directory are found, it keeps the
    // limits, and every entry unpacks to its end with a matching CRC. Otherwise says why.
    static bool checkArchive(const QString& fileName, QString* reason);
    // Puts the checked archive `incoming` in place of the mask file; says why when it cannot.
    bool installArchive(const QString& incoming, QString* reason);

    QSharedPointer<AbstractEthernetEncoder> mEncoder;
    QSharedPointer<ImageServer> mImageServer;
    QList<QSharedPointer<AbstractEthernetCamDriver>> mSensors;
    quint8 mStartMode;
    int mSensorCount;
    bool mLens;
    LensParams mLensParams;
    QByteArray mIdentity;
    bool mCapturing = false;
    bool mExternalTrigger = false;
    bool mReady = false;
    bool mMaskLoaded = false;
    bool mZipRequested = false;
    int mImagesExpected = 0;
    quint32 mTransferLength = 0;
    QByteArray mTransferBuffer;
    QTimer mFlushTimer;
};

Q_DECLARE_METATYPE(Microscope::LensParams)

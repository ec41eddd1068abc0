#pragma once

#include "driver/AbstractEthernetDriver.h"

// First-generation microscopes (firmware major version 1): one sensor, an optional
// focus-tunable lens, an illumination current, and a mask archive sent over the network.
class VISTREL_EXPORT DriverV1 : public AbstractEthernetDriver
{
    Q_OBJECT

public:
    using MaximRegister = quint16;

    // A stalled archive transfer is asked for again this often before it is given up.
    static constexpr int zipTransferAttempts = 3;

    DriverV1(int major, int minor, quint8 startMode, QObject* parent = nullptr);
    ~DriverV1() override;

    void readMicroscopeId() override;
    bool getConnectionState() override;
    void handleConnection() override;
    void handleMicroscopeReady() override;
    void prepareForShutdown() override;
    void setLedCurrent(double current) override;
    void createMicroscope(QByteArray identity) override;
    Q_INVOKABLE void toggleCapture(bool toggled) override;
    Q_INVOKABLE Microscope::LensParams getLensParams();

    int lensCode(double micrometres) const;
    bool hasLens() const { return mLens; }
    // How long an archive transfer may stay silent before it is asked for again.
    static void setZipTransferTimeout(int ms);
    // The count of valid identities shared by every first-generation driver.
    static int sharedIdentityCount();
    static void resetSharedIdentityCount();

public slots:
    void handleId(QByteArray datagram) override;
    void handleZipFileLength(uint length);
    void handleZipDatagram(QByteArray datagram);
    void writeMaximRegister(DriverV1::MaximRegister address, QByteArray payload);
    void initialize() override;
    void setLensValueFromMicrons(double value);

private slots:
    void handleNoResponse();
    void handleZipTransferStalled();
    void handleZipTransferRefused();

private:
    void setTransferSize(quint32 value);
    void requestZipTransfer();
    void giveUpZipTransfer();
    void initializeLens();
    void parkLens();

    int mRepliesWithoutId = 0;
    bool mLens = false;
    int mZipAttempts = 0;
    QSharedPointer<QTimer> mZipTransferTimer;
};

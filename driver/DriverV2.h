#pragma once

#include "driver/AbstractEthernetDriver.h"

// Second-generation microscopes: two sensors, no lens, the mask archive from disk only; CAN
// messages of the microscope's internal bus are passed to the host.
class VISTREL_EXPORT DriverV2 : public AbstractEthernetDriver
{
    Q_OBJECT

public:
    DriverV2(int major, int minor, quint8 startMode, QObject* parent = nullptr);
    ~DriverV2() override;

    void readMicroscopeId() override;
    bool getConnectionState() override;
    void handleConnection() override;
    void handleMicroscopeReady() override;
    void createMicroscope(QByteArray identity) override;

public slots:
    void handleId(QByteArray datagram) override;
    void initialize() override;

private slots:
    void handleNoResponse();

private:
    int mRepliesWithoutId = 0;
};

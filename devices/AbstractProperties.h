#pragma once

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QSharedData>
#include <QString>
#include <QStringList>

class AbstractDeviceController;
class QObject;

// The record of one instrument the program has found and can connect: its kind, how it is
// reached, the identity that tells it apart, and a few values its device controller and the
// main window fill in. One record is shared by the grabbers' list, the hardware server and
// the device controller, so a value written by one holder is seen by all.
class AbstractProperties : public QSharedData
{
public:
    // How the device is reached.
    enum ConnectionType : quint8 {
        ConnectionUsb = 0,
        ConnectionEthernet = 1,
        ConnectionDemo = 2,
        ConnectionCamera = 3,
        ConnectionUsb3 = 4
    };
    static constexpr int NO_DEVICE_ID = 255;

    AbstractProperties() = default;
    virtual ~AbstractProperties();

    virtual bool isUsbDevice() const;
    virtual bool isMicroscopeDevice() const;
    virtual bool isCameraDevice() const;
    virtual bool getKindFlag3() const;
    virtual void setNumberOfChannels(quint8 channels);
    virtual void setConnectionType(quint8 type);
    virtual quint8 getNumberOfChannels() const;
    virtual quint8 getConnectionType() const;
    // The device controller of this record; the caller owns it.
    virtual AbstractDeviceController *createDeviceController(QObject *parent = nullptr) = 0;
    // Same kind (USB, microscope and camera flags); subclasses then compare identities.
    virtual bool isSameDevice(AbstractProperties *other);

    void setHardwareIndex(const quint8 &index);
    quint8 getHardwareIndex() const;
    void setChannelTypes(const QList<bool> &canBeMaster);
    // The tab names of the channels that other channels may follow, in channel order.
    QStringList getCanBeMasterTabNames() const;
    void setTabNames(const QStringList &names);
    QStringList getTabNames() const;
    void setDemoNames(const QPair<QString, QString> &names);
    QPair<QString, QString> getDemoNames() const;

    int deviceId = NO_DEVICE_ID;

protected:
    bool mIsUsb = false;
    bool mIsCamera = false;
    bool mIsMicroscope = false;
    bool mKindFlag3 = false;

private:
    quint8 mHardwareIndex = 0;
    quint8 mNumberOfChannels = 0;
    quint8 mConnectionType = 0;
    QList<bool> mCanBeMaster;
    QStringList mTabNames;
    QString mDemoDeviceName;
    QString mDemoOptionName;
};

Q_DECLARE_METATYPE(QExplicitlySharedDataPointer<AbstractProperties>)

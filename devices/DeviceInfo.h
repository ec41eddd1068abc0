#pragma once

#include <QObject>
#include <QString>

// One row of device information handed to the Device Manager: one per channel controller.
class DeviceInfo : public QObject
{
    Q_OBJECT

public:
    explicit DeviceInfo(QObject* parent = nullptr) : QObject(parent) {}

    QString mName = QStringLiteral("Unknown");
    QString mHardwareVersion = QStringLiteral("0");
    QString mFirmwareVersion = QStringLiteral("0");
    QString mId;
    int mChannelCount = 0;
    bool mIsDemo = false;
};

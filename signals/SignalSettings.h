#pragma once

#include <QObject>
#include <QVector>

#include "signals/ConsoleDeviceTypes.h"
#include "realtime/DspFilterParams.h"

// The settings record of one console channel. Every channel kind derives from it. A record
// holds values only: it checks nothing, emits nothing and sends nothing to a device.
// Records are shared as QSharedPointer<SignalSettings> and copied whenever a form edits them.
class SignalSettings : public QObject
{
    Q_OBJECT

public:
    explicit SignalSettings(QObject* parent = nullptr);
    // A new object whose parent is the source's parent; copies the device identifier, the four
    // flags, the filters and the decimation. The object name is left to the subclass.
    explicit SignalSettings(const SignalSettings& source);
    ~SignalSettings() override;

    virtual int getChannelIndex() const;
    virtual void setChannelIndex(int index);
    virtual void setDeviceIdentifier(const nsConsoleDevices::ConsoleDeviceIdentifier& identifier);

    QVector<DspFilterParams> getFilters() const { return mFilters; }
    void setFilters(const QVector<DspFilterParams>& filters) { mFilters = filters; }
    // Writes the rate into the sampling-rate member of every filter.
    void setFiltersSamplingRate(int rate);

    bool isFakeSettings() const { return mIsFakeSettings; }
    void setIsFakeSettings(bool value) { mIsFakeSettings = value; }
    bool isValid() const { return mIsValid; }
    void setIsValid(bool value) { mIsValid = value; }
    bool isInput() const { return mIsInput; }
    void setIsInput(bool value) { mIsInput = value; }
    bool needToAddView() const { return mNeedToAddView; }
    void setNeedToAddView(bool value) { mNeedToAddView = value; }
    bool isUsingDecimation() const { return mIsUsingDecimation; }
    void setIsUsingDecimation(bool value) { mIsUsingDecimation = value; }
    int getDecimationFactor() const { return mDecimationFactor; }
    void setDecimationFactor(int factor) { mDecimationFactor = factor; }
    nsConsoleDevices::ConsoleDeviceIdentifier getDeviceIdentifier() const { return mDeviceIdentifier; }

protected:
    QVector<DspFilterParams> mFilters;
    bool mIsFakeSettings = false;
    bool mIsValid = false;
    bool mIsInput = false;
    bool mNeedToAddView = true;
    bool mIsUsingDecimation = false;
    qint32 mDecimationFactor = 100;
    nsConsoleDevices::ConsoleDeviceIdentifier mDeviceIdentifier = nsConsoleDevices::Uninitialized;
};

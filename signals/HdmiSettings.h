#pragma once

#include <QMap>
#include <QString>

#include "signals/SignalSettings.h"

// The record of the HDMI input channel: acquired like an analog input, with one built-in
// lock-in demodulation. Rate and trigger live in its console's HdmiGlobalSettings.
class HdmiSettings : public SignalSettings
{
    Q_OBJECT

public:
    explicit HdmiSettings(QObject* parent = nullptr);
    // Base defaults with the source's parent, then the index, name, flags, values and label
    // maps of the source; filters and decimation are not copied.
    explicit HdmiSettings(const HdmiSettings& source);

    int getChannelIndex() const override { return mChannelIndex; }
    void setChannelIndex(const int& index);

    int getAcquisitionMode() const { return mAcquisitionMode; }
    void setAcquisitionMode(const int& mode) { mAcquisitionMode = mode; }
    int getInterleavedChannel1() const { return mInterleavedChannel1; }
    void setInterleavedChannel1(const int& channel) { mInterleavedChannel1 = channel; }
    int getInterleavedChannel2() const { return mInterleavedChannel2; }
    void setInterleavedChannel2(const int& channel) { mInterleavedChannel2 = channel; }
    int getInterleavedPreconfiguration() const { return mInterleavedPreconfiguration; }
    void setInterleavedPreconfiguration(const int& preset) { mInterleavedPreconfiguration = preset; }
    int getCarrierChannel() const { return mCarrierChannel; }
    void setCarrierChannel(const int& channel) { mCarrierChannel = channel; }
    double getReferenceFrequency() const { return mReferenceFrequency; }
    void setReferenceFrequency(const double& value) { mReferenceFrequency = value; }
    double getBandpassRange() const { return mBandpassRange; }
    void setBandpassRange(const double& value) { mBandpassRange = value; }
    double getMaximumVoltage() const { return mMaximumVoltage; }
    void setMaximumVoltage(const double& value) { mMaximumVoltage = value; }
    double getMinimumVoltage() const { return mMinimumVoltage; }
    void setMinimumVoltage(const double& value) { mMinimumVoltage = value; }
    double getCutoffFrequency() const { return mCutoffFrequency; }
    void setCutoffFrequency(const double& value) { mCutoffFrequency = value; }

    QMap<quint16, QString> getChannelNames() const { return mChannelNames; }
    QMap<int, QString> getAcquisitionModeNames() const { return mAcquisitionModeNames; }
    QMap<quint16, QString> getInterleavedChannelNames() const { return mInterleavedChannelNames; }
    QMap<quint16, QString> getReferenceChannelNames() const { return mReferenceChannelNames; }
    QMap<int, QString> getInterleavedPreconfigurationNames() const { return mInterleavedPreconfigurationNames; }
    QMap<quint16, QString> getCarrierChannelNames() const { return mCarrierChannelNames; }

private:
    qint32 mChannelIndex = 0;
    qint32 mAcquisitionMode = 0;
    qint32 mInterleavedChannel1 = 0;
    qint32 mInterleavedChannel2 = 1;
    qint32 mInterleavedPreconfiguration = 4;
    qint32 mCarrierChannel = 0;
    double mReferenceFrequency = 208.616;
    double mBandpassRange = 0.0;
    double mMaximumVoltage = 1.0;
    double mMinimumVoltage = 0.2;
    double mCutoffFrequency = 12.0;
    QMap<quint16, QString> mChannelNames;
    QMap<int, QString> mAcquisitionModeNames;
    QMap<quint16, QString> mInterleavedChannelNames;
    QMap<quint16, QString> mReferenceChannelNames;
    QMap<int, QString> mInterleavedPreconfigurationNames;
    QMap<quint16, QString> mCarrierChannelNames;
};

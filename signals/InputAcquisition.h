#pragma once

#include <QMap>
#include <QString>

// How an input acquires (linear, interleaved between two lines, lock-in), its interleaving
// preset and display cut-off, and the names the forms list for each choice. A plain value; the
// records of the analog inputs and of the HDMI port hold one.
class InputAcquisition
{
public:
    int getAcquisitionMode() const { return mAcquisitionMode; }
    void setAcquisitionMode(const int& mode) { mAcquisitionMode = mode; }
    int getInterleavedChannel1() const { return mInterleavedChannel1; }
    void setInterleavedChannel1(const int& channel) { mInterleavedChannel1 = channel; }
    int getInterleavedChannel2() const { return mInterleavedChannel2; }
    void setInterleavedChannel2(const int& channel) { mInterleavedChannel2 = channel; }
    int getInterleavedPreconfiguration() const { return mInterleavedPreconfiguration; }
    void setInterleavedPreconfiguration(const int& preset) { mInterleavedPreconfiguration = preset; }
    double getCutoffFrequency() const { return mCutoffFrequency; }
    void setCutoffFrequency(const double& frequency) { mCutoffFrequency = frequency; }

    QMap<quint16, QString> getChannelNames() const { return mChannelNames; }
    QMap<int, QString> getAcquisitionModeNames() const { return mAcquisitionModeNames; }
    QMap<quint16, QString> getInterleavedChannelNames() const { return mInterleavedChannelNames; }
    QMap<quint16, QString> getReferenceChannelNames() const { return mReferenceChannelNames; }
    QMap<int, QString> getInterleavedPreconfigurationNames() const { return mInterleavedPreconfigurationNames; }
    QMap<quint16, QString> getCarrierChannelNames() const { return mCarrierChannelNames; }

protected:
    qint32 mAcquisitionMode = 0; // an nsConsoleDevices::AcquisitionMode
    qint32 mInterleavedChannel1 = -1;
    qint32 mInterleavedChannel2 = -1;
    qint32 mInterleavedPreconfiguration = 4;
    double mCutoffFrequency = 12.0;
    QMap<quint16, QString> mChannelNames;
    QMap<int, QString> mAcquisitionModeNames;
    QMap<quint16, QString> mInterleavedChannelNames;
    QMap<quint16, QString> mReferenceChannelNames;
    QMap<int, QString> mInterleavedPreconfigurationNames;
    QMap<quint16, QString> mCarrierChannelNames;
};

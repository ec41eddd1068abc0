#pragma once

#include "firmware/FirmwareChannelCommunicator.h"

// The pulse generator (four or eight channels) and the camera-based photometry driver's
// pulse-generator box: one board, reached over libusb (0x04D8:0xF676) in its application and
// in its bootloader alike. The application is told to restart into its bootloader (70 00),
// which is found again on the bus and then erased, programmed, verified and started with the
// channel-board commands.
class ZEKAFirmwareCommunicator : public FirmwareChannelCommunicator
{
    Q_OBJECT

public:
    static constexpr quint16 ZEKA_PRODUCT_ID = 0xF676;
    static const quint8 RESET_TO_BOOTLOADER[2];

    explicit ZEKAFirmwareCommunicator(QObject *parent = nullptr);

    bool connectAndIdentify() override;
    bool connectToDevice(int vendorId, int productId) override;
    bool isExpectedDevice() override;
    bool startFirmwareUpdate() override;

    // 0 for a bootloader, 4 for a four-channel pulse generator, 8 for an eight-channel one or
    // the photometry driver's box.
    int model() const { return mModel; }
    QString deviceName() const { return mDeviceName; }
    // Names the device and chooses the file filter from its serial-number string.
    void identifyDevice(const QString &serial);
    // The model of the application seen earlier in this dialog, for a box now found in its
    // bootloader (which does not say what it is): its files alone are accepted.
    void setKnownModel(int model, const QString &deviceName);
    // The model that an update began with and that has not been updated since (0: none).
    int knownModel() const { return mKnownModel; }
    QString knownName() const { return mKnownName; }
    // The file dialog's filter of a model.
    static QString filterOf(int model, const QString &deviceName);

public slots:
    void handleNoResponse() override;
    void handleResponse() override;
    void reconnectToErase() override;

protected:
    bool isExpectedSerial(const QString &serial, bool hid) const override;
    nsFirmware::UpdateSteps retryStep() const override { return nsFirmware::FileLoaded; }

private:
    void applyFileFilter();
    // The model whose files the loaded file must be: the application's, when known.
    int targetModel() const;
    QString targetName() const;
    bool loadedFileFitsTarget();
    void finishUpdate(bool jumpAnswered);

    int mModel = 0;
    QString mDeviceName;
    int mKnownModel = 0;
    QString mKnownName;
    // After the restart message: only the bootloader is looked for.
    bool mExpectBootloader = false;
};

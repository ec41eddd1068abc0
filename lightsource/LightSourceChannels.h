#pragma once

#include "lightsource/LightSourceChannel.h"

// The five channel kinds. They differ in names, icons, the defaults they put into the
// setting and how they react to the modes and versions the box reports.

// An LED head described by its type code: its maximum current is always the type's full scale.
class LEDChannel : public LightSourceChannel
{
    Q_OBJECT

public:
    LEDChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent = nullptr);
    QString getLightTypeName() const override;
    QString getDescription() const override;
    QString getChannelLabel() const override;
};

class LaserChannel : public LightSourceChannel
{
    Q_OBJECT

public:
    LaserChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent = nullptr);
    QString getLightTypeName() const override;
    QString getDescription() const override;
    QString getChannelLabel() const override;

public slots:
    void onModeReceivedFromDriver(int mode) override;
};

// A Ce:YAG source. Drivers of version 4 and later drive it as type 19.
class YAGChannel : public LightSourceChannel
{
    Q_OBJECT

public:
    YAGChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent = nullptr);
    QString getLightTypeName() const override;
    QString getDescription() const override;
    QString getChannelLabel() const override;
    // The driver version shown after the label; empty shows none.
    void setVersionText(const QString& text) { mVersionText = text; }
    QString getVersionText() const { return mVersionText; }

public slots:
    void onModeReceivedFromDriver(int mode) override;
    void onDriverVersionReceivedFromDriver(int major, int minor, int sminor) override;

private:
    QString mVersionText;
};

// An LED head identified by its EEPROM (half-current heads, Y cables, white LEDs).
class LEDEEPROMChannel : public LightSourceChannel
{
    Q_OBJECT

public:
    LEDEEPROMChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent = nullptr);
    QString getLightTypeName() const override;
    QString getDescription() const override;
    QString getChannelLabel() const override;
};

// An analog scope input of the driver. The device layer numbers scope inputs after the light
// channels (n+1 … 2n); the channel numbers itself from 1.
class ScopeChannel : public LightSourceChannel
{
    Q_OBJECT

public:
    ScopeChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent = nullptr);
    QString getLightTypeName() const override;
    QString getDescription() const override;
    QString getChannelLabel() const override;
    int getGeneralType() const override { return 4; }
    // The channel number the driver gave the input.
    int getDriverChannelNumber() const { return mDriverChannelNumber; }

public slots:
    void onModeReceivedFromDriver(int mode) override;

private:
    int mDriverChannelNumber = 0;
};

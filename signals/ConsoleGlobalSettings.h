#pragma once

#include <QSharedPointer>

#include "signals/AInGlobalSettings.h"
#include "signals/HdmiGlobalSettings.h"

// The acquisition records of one console: the rate and trigger its analog inputs share, those of
// its Intan port (a second AInGlobalSettings) and those of its HDMI port. The console creates one
// set and hands copies of it to its window, forms, devices, encoders and configuration files. A
// copy names the same three records, so what one console's form sets is what that console's
// encoder sends and its files store, and another console's records stay as they were.
//
// Never null. The records are plain values, read and written on the GUI thread.
class ConsoleGlobalSettings
{
public:
    // A new set of records, each at its defaults.
    ConsoleGlobalSettings();

    const QSharedPointer<AInGlobalSettings>& analogIn() const { return mAnalogIn; }
    const QSharedPointer<AInGlobalSettings>& intan() const { return mIntan; }
    const QSharedPointer<HdmiGlobalSettings>& hdmi() const { return mHdmi; }

private:
    QSharedPointer<AInGlobalSettings> mAnalogIn;
    QSharedPointer<AInGlobalSettings> mIntan;
    QSharedPointer<HdmiGlobalSettings> mHdmi;
};

#pragma once

#include <QMetaType>
#include <QObject>

// The values that every firmware updater, its dialog and its communicators exchange.
namespace nsFirmware {
Q_NAMESPACE

// The board kind a dialog step addresses.
enum FirmwareTypes {
    Motherboard = 0, // the motherboard, or the only board of a single-board device
    Channels = 1,    // the channel boards
};
Q_ENUM_NS(FirmwareTypes)

// The dialog's step.
enum UpdateSteps {
    WaitingAtStart = 0,
    ReadyToConnect = 1,
    Connected = 2,
    MotherboardConnected = 3,
    ChannelsConnected = 4,
    FileLoaded = 5,
    MotherboardFileLoaded = 6,
    ChannelsFileLoaded = 7,
    Updating = 8,
    MotherboardUpdating = 9,
    ChannelsUpdating = 10,
};
Q_ENUM_NS(UpdateSteps)

// Registers both enumerations by name, so that signals carrying them can be queued.
void registerMetaTypes();
} // namespace nsFirmware

Q_DECLARE_METATYPE(nsFirmware::FirmwareTypes)
Q_DECLARE_METATYPE(nsFirmware::UpdateSteps)

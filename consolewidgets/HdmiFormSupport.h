#pragma once

#include <QComboBox>
#include <QSharedPointer>
#include <QString>

#include "consolewidgets/ConsoleFormConstants.h"
#include "signals/HdmiSettings.h"

// Helpers the HDMI and digital I/O forms share.

// A form's own copy of a channel record. A record of another class (or none) gives a default
// HDMI record rather than a half-copied one.
inline QSharedPointer<HdmiSettings> copyHdmiSettings(const QSharedPointer<SignalSettings>& settings)
{
    const auto* hdmi = qobject_cast<const HdmiSettings*>(settings.data());
    return QSharedPointer<HdmiSettings>(hdmi ? new HdmiSettings(*hdmi) : new HdmiSettings());
}

// The int data of a combo box's current item; 0 when nothing is selected.
inline int currentIntData(const QComboBox* box)
{
    return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

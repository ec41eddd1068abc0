#pragma once

#include "consoledevices/AbstractConsoleDevice.h"

// The setting pages the console devices offer: digital I/O lines, analog outputs, analog inputs,
// the HDMI input, the Intan headstage on the HDMI port and the wireless-headstage antennas. A
// page for a new channel shows the record it is given with the device's free channels; a page
// for an existing channel is in edit mode (its channel stays). The rate and trigger a page shows
// and writes are the device's console's records (AbstractConsoleDevice::globalSettings).
// Other kinds, and records of another kind than the device's, get no page (null).
class ConsoleSettingPageFactory : public ConsoleSettingWidgetFactory
{
public:
    QSharedPointer<AbstractSettingsWidget> createNewSettingWidget(const AbstractConsoleDevice& device,
                                                                  const QSharedPointer<SignalSettings>& settings) override;
    AbstractSettingsWidget* createEditSettingWidget(const AbstractConsoleDevice& device,
                                                    const QSharedPointer<SignalSettings>& settings) override;

    // The program-wide factory, installed once at start-up.
    static void installForProgram();

private:
    static AbstractSettingsWidget* build(const AbstractConsoleDevice& device,
                                         const QSharedPointer<SignalSettings>& settings, bool editMode);
};

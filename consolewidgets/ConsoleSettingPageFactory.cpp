/*
 * Builds the setting page that suits a console device and a channel record. Both public creators
 * lead to build(), which picks the page by the device's identifier, checks that the record is of
 * the matching kind, fills the page from it and then passes on the free channels. The creators
 * differ in the edit flag and in who owns the result. A mismatch gives null before any page is
 * allocated, so callers have to test for it. installForProgram() registers the one instance with
 * the base class.
 */
#include "consolewidgets/ConsoleSettingPageFactory.h"

#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AInSettingWidget.h"
#include "consolewidgets/AOutSettingWidget.h"
#include "consolewidgets/DigitalIOSettingWidget.h"
#include "consolewidgets/HdmiSettingWidget.h"
#include "consolewidgets/IntanSettingsWidget.h"
#include "consolewidgets/TavoSettingsWidget.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"
#include "signals/TTLSettings.h"

namespace
{
// The page of an output kind: shows a copy of the record with the device's free channels, or
// none for a record of another kind.
template <class Page, class Record>
AbstractSettingsWidget* outputPage(const AbstractConsoleDevice& device, const QSharedPointer<SignalSettings>& settings,
                                   bool editMode)
{
    // The cast gives null both for a null record and for one of another kind, so the check below
    // covers the two cases.
    const auto record = qSharedPointerDynamicCast<Record>(settings);
    if (!record)
        return nullptr;
    auto* page = new Page(device.getNbOfChannels());
    page->setSettings(record);
    page->setAvailableChannels(device.getAvailableChannels(), editMode);
    return page;
}
} // namespace

// The page has no parent, so the shared pointer is what deletes it. A widget that takes ownership
// while showing it, such as a scroll area, has to release it first, or it would be deleted twice.
// When build() finds no page, the returned pointer is null.
QSharedPointer<AbstractSettingsWidget> ConsoleSettingPageFactory::createNewSettingWidget(
    const AbstractConsoleDevice& device, const QSharedPointer<SignalSettings>& settings)
{
    return QSharedPointer<AbstractSettingsWidget>(build(device, settings, false));
}

// Returns a bare pointer to a page without a parent: the caller has to give it a parent or delete
// it.
AbstractSettingsWidget* ConsoleSettingPageFactory::createEditSettingWidget(const AbstractConsoleDevice& device,
                                                                           const QSharedPointer<SignalSettings>& settings)
{
    return build(device, settings, true);
}

// The edit flag affects nothing but the setAvailableChannels() call, where it is passed along with
// the device's free channels.
AbstractSettingsWidget* ConsoleSettingPageFactory::build(const AbstractConsoleDevice& device,
                                                         const QSharedPointer<SignalSettings>& settings, bool editMode)
{
    // A record of another kind than the device's gets no page rather than a page of defaults.
    switch (device.getDeviceIdentifier()) {
    case nsConsoleDevices::DigitalIO:
        return outputPage<DigitalIOSettingWidget, TTLSettings>(device, settings, editMode);
    case nsConsoleDevices::AnalogOut:
        return outputPage<AOutSettingWidget, AOutSettings>(device, settings, editMode);
    case nsConsoleDevices::AnalogIn: {
        // This cast relies on Qt's meta-object, so AInSettings has to keep its Q_OBJECT macro.
        const auto input = qSharedPointerObjectCast<AInSettings>(settings);
        if (!input)
            return nullptr;
        auto* page = new AInSettingWidget(device.getNbOfChannels(), device.globalSettings().analogIn());
        page->setDisplayFilterEnabled(true);
        page->setSettings(input);
        page->setAvailableChannels(device.getAvailableChannels(), editMode);
        // Only free carriers are offered.
        if (const auto* analogIn = qobject_cast<const AnalogInDevice*>(&device))
            page->setUsedLockins(analogIn->getUsedLockins());
        // A device with this identifier that is not an AnalogInDevice still gets its page, but
        // without the list of used lock-ins.
        return page;
    }
    case nsConsoleDevices::Hdmi: {
        // The HDMI port carries either an HDMI input or an Intan headstage.
        if (const auto intan = qSharedPointerDynamicCast<IntanSettings>(settings)) {
            auto* page = new IntanSettingsWidget(device.getNbOfChannels(), device.globalSettings().intan());
            page->updateViewFromSettings(intan);
            page->setAvailableChannels(device.getAvailableChannels(), editMode);
            return page;
        }
        // Reached when the record is not an Intan one. A null record fails here too, because
        // data() is then null and qobject_cast passes null through.
        if (!qobject_cast<HdmiSettings*>(settings.data()))
            return nullptr;
        auto* page = new HdmiSettingWidget(device.getNbOfChannels(), device.globalSettings().hdmi());
        page->setSettings(settings);
        page->setAvailableChannels(device.getAvailableChannels(), editMode);
        return page;
    }
    case nsConsoleDevices::Antenna1:
    case nsConsoleDevices::Antenna2: {
        const auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings);
        if (!tavo)
            return nullptr;
        // Both antennas share this page class, so the identifier is handed over to tell it which
        // of the two it serves.
        auto* page = new TavoSettingsWidget(device.getNbOfChannels(), device.getDeviceIdentifier());
        page->updateViewFromSettings(tavo);
        page->setAvailableChannels(device.getAvailableChannels(), editMode);
        return page;
    }
    default:
        return nullptr;
    }
}

void ConsoleSettingPageFactory::installForProgram()
{
    // Created on the first call and kept until the program ends, so the installed pointer stays
    // valid after this function returns. A second call installs the same object again.
    static ConsoleSettingPageFactory factory;
    ConsoleSettingWidgetFactory::install(&factory);
}

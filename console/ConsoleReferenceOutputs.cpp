// The analog inputs of a console and the reference outputs they need: an interleaved input's
// pair (digital lines for references 0-3, analog outputs 1-4 for references 4-7) and a lock-in
// input's carriers, applied with the input and tabbed behind its dock.

#include "console/AbstractConsole.h"

#include <QApplication>
#include <QMainWindow>

#include "common/Prompt.h"
#include "console/AbstractConsoleView.h"
#include "console/ConsoleWindowTexts.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/ConsoleUSBEncoder.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/LockinSettings.h"
#include "signals/ReferenceOutputs.h"

namespace
{
// Interleaving references 0-3 are digital lines, 4-7 the analog outputs 1-4.
constexpr int lastDigitalReference = 3;
// Subtracting this from a reference number gives the zero-based index of the analog output:
// reference 4 becomes channel index 0 and reference 7 becomes index 3.
constexpr int firstAnalogReference = 4;
constexpr int lastAnalogReference = 7;

// Accepts 0 to 7, digital lines and analog outputs alike.
bool isReferenceNumber(int number)
{
    return number >= 0 && number <= lastAnalogReference;
}
} // namespace

// Returns true when the input was refused and the user has been told, false when it may go on.
// Only an interleaved input can be refused: its code must be the custom one or be contained in
// interleavingFrequencies(). A null input or any other acquisition mode gives false without a
// message.
bool AbstractConsole::refuseUnknownInterleavingCode(const QSharedPointer<AInSettings>& ain)
{
    if (!ain)
        return false;
    const int code = ain->getInterleavedPreconfiguration();
    if (ain->getAcquisitionMode() != nsConsoleDevices::InterleavedAcquisition || code == customInterleavingCode
        || interleavingFrequencies().contains(code))
        return false;
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = consoleWindowTexts::unknownInterleavingTitle;
    box.text = consoleWindowTexts::unknownInterleavingText.arg(code);
    // Channel indexes count from zero, so the text adds one: index 0 is shown as channel 1.
    box.informativeText = consoleWindowTexts::unknownInterleavingInfo.arg(ain->getChannelIndex() + 1);
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::Ok;
    Prompt::instance().box(nullptr, box);
    return true;
}

// Replaces the input's dock if it has one, sends the settings out, then applies the outputs its
// mode needs. What must survive the replacement (window layout, shared analog input settings,
// trace appearance) is read before the old dock is deleted and put back afterwards.
void AbstractConsole::applyAnalogInChannel(const QSharedPointer<AInSettings>& ain)
{
    if (!ain)
        return;
    ain->setNeedToAddView(true);
    const QByteArray state = mView->saveWindowState();
    // A copy of the values, not a second pointer to the shared record: a reset of that record
    // during the deletion would otherwise reach the saved state too.
    const auto savedGlobal = QSharedPointer<AInGlobalSettings>::create(*mGlobals.analogIn());
    QList<QSharedPointer<GraphProperties>> properties;
    bool removed = false;
    if (hasChannelWidgetFor(ain)) {
        properties = mView->getGraphsPropertiesForSettings(ain);
        mView->deleteChannelWidgetForSettings(ain);
        // Removing the dock invalidates its record, which may reset the acquisition settings
        // that the console's analog inputs share; they belong to the console, not to the dock.
        mGlobals.analogIn()->copyFrom(savedGlobal);
        removed = true;
    }
    // Sent only after the shared settings are back in place, so nothing here runs while they may
    // be reset.
    mUSBEncoder->sendChannelSettings(ain);
    emit mModel->sendNewSignalSettingsToDevices(ain);
    if (removed)
        mView->restoreWindowState(state);
    switch (ain->getAcquisitionMode()) {
    case nsConsoleDevices::InterleavedAcquisition:
        applyInterleavedReferences(ain);
        break;
    case nsConsoleDevices::LockInAcquisition:
        // One carrier per lock-in entry; an entry for which no carrier settings are created is
        // skipped inside the call.
        for (int k = 0; k < ain->getLockinSettings().size(); ++k)
            applyLockInCarrier(ain, k);
        break;
    default:
        break;
    }
    // Empty when the input had no dock before, in which case there is no earlier appearance to
    // carry over.
    if (!properties.isEmpty())
        mView->updateGraphsPropertiesForSettings(properties, ain);
}

// Builds the settings of the pair without applying them; a null input or a number outside 0 to 7
// gives an empty list. The first number alone selects digital lines or analog outputs, so both are
// expected on the same side of the split.
QList<QSharedPointer<SignalSettings>> AbstractConsole::createInterleavedReferenceSettings(
    const QSharedPointer<AInSettings>& ain)
{
    if (!ain)
        return {};
    const int first = ain->getInterleavedChannel1();
    const int second = ain->getInterleavedChannel2();
    if (!isReferenceNumber(first) || !isReferenceNumber(second))
        return {};
    const int code = ain->getInterleavedPreconfiguration();
    if (first <= lastDigitalReference)
        return createInterleavedDigitalReferences(code, first, second);
    QList<QSharedPointer<SignalSettings>> references = createInterleavedAnalogOutReferences(code);
    // The size check guards both at() calls. With references 4 and 6 the two records get channel
    // indexes 0 and 2.
    if (references.size() == 2) {
        references.at(0)->setChannelIndex(first - firstAnalogReference);
        references.at(1)->setChannelIndex(second - firstAnalogReference);
    }
    return references;
}

// Applies one output's settings in place of those its dock had. The trace appearance is read
// before the dock goes and set again last, once the new settings have been handled. With
// tabifyFirst the docks are tabbed in between.
void AbstractConsole::applyReference(const QSharedPointer<SignalSettings>& reference, bool tabifyFirst)
{
    if (!reference)
        return;
    QList<QSharedPointer<GraphProperties>> properties;
    if (hasChannelWidgetFor(reference)) {
        properties = mView->getGraphsPropertiesForSettings(reference);
        mView->deleteChannelWidgetForSettings(reference);
    }
    onNewSignalSettingsReceived(reference);
    if (tabifyFirst)
        tabifyAllAssociatedChannels();
    // Each reference keeps its own trace appearance.
    if (!properties.isEmpty())
        mView->updateGraphsPropertiesForSettings(properties, reference);
}

void AbstractConsole::applyInterleavedReferences(const QSharedPointer<AInSettings>& ain)
{
    for (const auto& reference : createInterleavedReferenceSettings(ain)) {
        // The references carry the input's decimation: the window shows the decimation of
        // every record applied.
        reference->setDecimationFactor(ain->getDecimationFactor());
        reference->setIsUsingDecimation(ain->isUsingDecimation());
        // Passes false because the single tabbing pass after the loop covers both references.
        applyReference(reference, false);
    }
    tabifyAllAssociatedChannels();
}

void AbstractConsole::applyLockInCarrier(const QSharedPointer<AInSettings>& ain, int k)
{
    const QSharedPointer<AOutSettings> carrier = createLockInCarrierSettings(ain, k);
    if (!carrier)
        return;
    carrier->setDecimationFactor(ain->getDecimationFactor());
    carrier->setIsUsingDecimation(ain->isUsingDecimation());
    applyReference(carrier, true);
}

// Finds the docks by device kind and channel index, taken from the input's current settings.
// Interleaved references 5 and 7, for example, look for the analog output docks with indexes 1 and
// 3.
QList<QSharedPointer<AbstractChannelWidget>> AbstractConsole::getAssociatedChannelWidgets(
    const QSharedPointer<AInSettings>& ain) const
{
    QList<QSharedPointer<AbstractChannelWidget>> associated;
    if (!ain)
        return associated;
    nsConsoleDevices::ConsoleDeviceIdentifier identifier = nsConsoleDevices::Uninitialized;
    QList<int> indexes;
    if (ain->getAcquisitionMode() == nsConsoleDevices::InterleavedAcquisition) {
        const int first = ain->getInterleavedChannel1();
        const int second = ain->getInterleavedChannel2();
        if (first >= 0 && first <= lastDigitalReference) {
            identifier = nsConsoleDevices::DigitalIO;
            indexes = {first, second};
        } else {
            identifier = nsConsoleDevices::AnalogOut;
            indexes = {first - firstAnalogReference, second - firstAnalogReference};
        }
    } else if (ain->getAcquisitionMode() == nsConsoleDevices::LockInAcquisition) {
        identifier = nsConsoleDevices::AnalogOut;
        // Carrier channels are compared as they are, without the offset that interleaving
        // references need.
        for (const auto& lock : ain->getLockinSettings())
            if (lock)
                indexes << lock->getCarrierChannel();
    }
    // Other acquisition modes leave the list empty and end here, so the Uninitialized identifier
    // is never compared with a dock's.
    if (indexes.isEmpty())
        return associated;
    for (const auto& widget : mView->getChannelWidgets())
        if (widget->getDeviceIdentifier() == identifier && indexes.contains(widget->getChannelIndex()))
            associated << widget;
    return associated;
}

void AbstractConsole::tabifyAllAssociatedChannels()
{
    const auto input = mModel->getAnalogInDevice();
    if (!input)
        return;
    for (const auto& settings : input->getSettingsList())
        if (const auto ain = qSharedPointerDynamicCast<AInSettings>(settings))
            tabifyAssociatedChannels(ain);
}

void AbstractConsole::tabifyAssociatedChannels(const QSharedPointer<AInSettings>& ain)
{
    QMainWindow* dockWindow = mView->getDockWindow();
    const auto own = mView->findChannelWidget(ain);
    // Each dock is marked before the checks on the window and the input's own dock, so the marking
    // happens even when tabbing cannot.
    for (const auto& widget : getAssociatedChannelWidgets(ain)) {
        if (ain->getAcquisitionMode() == nsConsoleDevices::InterleavedAcquisition)
            widget->setAsInterleavedFor(ain->getChannelIndex());
        else if (ain->getAcquisitionMode() == nsConsoleDevices::LockInAcquisition)
            widget->setAsLockInFor(ain->getChannelIndex());
        if (!own || !dockWindow || own == widget)
            continue;
        // This runs for all inputs whenever one reference is applied, so docks already tabbed
        // together are left where they are.
        if (!dockWindow->tabifiedDockWidgets(own.data()).contains(widget.data()))
            dockWindow->tabifyDockWidget(own.data(), widget.data());
    }
}

// The docks are looked up through the input's present mode and channels, so this has to run before
// those change; afterwards the former outputs would no longer be found. An index without analog
// input settings does nothing.
void AbstractConsole::setAssociatedChannelsAsNormal(int index)
{
    const auto ain = qSharedPointerDynamicCast<AInSettings>(
        mModel->getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::AnalogIn, index));
    for (const auto& widget : getAssociatedChannelWidgets(ain))
        widget->setAsNormal();
}


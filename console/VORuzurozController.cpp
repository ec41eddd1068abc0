/*
 * Turns requests from the console window into calls on the model and the command encoder.
 * Construction builds the window, model and encoder first and then wires their signals. New
 * settings are applied by kind and end in one common finishing step, which a refused analog input
 * does not reach. Start and stop take the valid settings from the model and pass them to the
 * encoder, with the acquisition block handled apart from the outputs.
 */
#include "console/VORuzurozController.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QPixmap>

#include "common/ConsoleIcons.h"
#include "common/Prompt.h"
#include "console/ConsoleWindowTexts.h"
#include "console/VORuzurozModel.h"
#include "console/VORuzurozView.h"
#include "consoledevices/AbstractConsoleDevice.h"
#include "consoledevices/ConsoleUSBEncoder.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "plots/ChannelPlot.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/LockinSettings.h"
#include "signals/ReferenceOutputs.h"
#include "signals/TTLSettings.h"
#include "common/LogCategories.h"

VORuzurozController::VORuzurozController(QObject* parent) : AbstractConsole(parent)
{
    // Must come first, as connectViewSignals reads mView. Inside a constructor the virtual call
    // runs this class's version, even for an object of a derived class.
    createViewAndModel();
    initAbstractConnections();
    connectViewSignals();
}

QIcon VORuzurozController::getTabIcon()
{
    return photometryConsoleIcon();
}

void VORuzurozController::createViewAndModel()
{
    mConsoleName = QStringLiteral("VORuzuroz");
    adoptView(new VORuzurozView(mGlobals, nullptr));
    // With deleteLater as the deleter, destruction waits for the event loop, so dropping the last
    // reference inside one of the object's own slots does not destroy it mid-call.
    mModel = QSharedPointer<AbstractConsoleModel>(new VORuzurozModel(mGlobals, nullptr), &QObject::deleteLater);
    mUSBEncoder = QSharedPointer<ConsoleUSBEncoder>(new ConsoleUSBEncoder(mGlobals, nullptr), &QObject::deleteLater);
    mIncompatibleConfigurationShown = false;
}

void VORuzurozController::initConnections()
{
    initAbstractConnections();
    connectViewSignals();
}

void VORuzurozController::connectViewSignals()
{
    connectCommonViewSignals(mView.data());
}

// ---- settings ------------------------------------------------------------------------------

void VORuzurozController::onNewSignalSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    if (!settings) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " settings isNull";
        return;
    }
    if (const auto ain = qSharedPointerDynamicCast<AInSettings>(settings)) {
        // A refused input leaves the window, the devices and the box as they were.
        if (!ain->isLockinSoftware()) {
            showIncompatibleConfigurationMessage();
            return;
        }
        if (refuseUnknownInterleavingCode(ain))
            return;
        applyChannelSettings(ain);
    } else if (qSharedPointerDynamicCast<AOutSettings>(settings)) {
        applyAnalogOutSettings(settings);
    } else {
        applyPlainChannelSettings(settings);
    }
    finishChannelSettings(settings);
}

void VORuzurozController::applyChannelSettings(QSharedPointer<SignalSettings> settings)
{
    const auto ain = qSharedPointerDynamicCast<AInSettings>(settings);
    if (!ain)
        return;
    // Checked here too, so a call that does not come through onNewSignalSettingsReceived meets the
    // same refusal.
    if (!ain->isLockinSoftware()) {
        showIncompatibleConfigurationMessage();
        return;
    }
    applyAnalogInChannel(ain);
}

void VORuzurozController::showIncompatibleConfigurationMessage()
{
    if (mIncompatibleConfigurationShown)
        return;
    // Set before the box is shown, so another refused input arriving while it is open cannot open
    // a second one.
    mIncompatibleConfigurationShown = true;
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = consoleWindowTexts::incompatibleConfigurationTitle;
    box.text = consoleWindowTexts::incompatibleConfigurationText;
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::Ok;
    Prompt::instance().box(nullptr, box);
}

// ---- start and stop ------------------------------------------------------------------------

void VORuzurozController::onStartStopReceived(bool isStart, nsConsoleDevices::StartingMethod startMethod)
{
    // Taken before the base class handles the request, so it holds the state before this call. A
    // stop while idle still stops the channels but emits no stopSignal.
    const bool wasStarted = mIsStarted;
    AbstractConsole::onStartStopReceived(isStart, startMethod);
    if (isStart) {
        prepareAcquisition(startMethod != nsConsoleDevices::LiveStart);
        // The outputs are armed before the analog-input block starts the acquisition clock.
        startOutputChannels(startMethod);
        startAcquisition(startMethod);
        // Once: a follower toggles its recording by its button's text, a second signal would
        // stop what the first started.
        emit startSignal(false);
        reportStartRefusals();
        return;
    }
    stopAllChannels();
    if (wasStarted)
        emit stopSignal(false);
    // The window stops its display timer when it stops an acquisition, so no later tick would
    // redraw these plots. Docks without a plot are skipped.
    for (const auto& widget : mView->getChannelWidgets())
        if (widget->getDeviceIdentifier() == nsConsoleDevices::AnalogIn && widget->getPlot())
            widget->getPlot()->replot(QCustomPlot::rpRefreshHint);
}

void VORuzurozController::startOutputChannels(nsConsoleDevices::StartingMethod startMethod)
{
    if (!mModel || !mUSBEncoder)
        return;
    // Analog-in settings are left out, because startAcquisition starts that block after the
    // outputs.
    for (const auto& settings : mModel->getValidSettings())
        if (settings->getDeviceIdentifier() != nsConsoleDevices::AnalogIn)
            mUSBEncoder->startChannel(settings, startMethod);
}

void VORuzurozController::startAcquisition(nsConsoleDevices::StartingMethod startMethod)
{
    const auto acquisition = acquisitionSettings();
    if (!mUSBEncoder || !acquisition)
        return;
    // The encoder gets the block's settings before the start that relies on them.
    mUSBEncoder->sendChannelSettings(acquisition);
    mUSBEncoder->startChannel(acquisition, startMethod);
}

void VORuzurozController::stopAllChannels()
{
    // The acquisition block first, so no sample is taken of an output being stopped.
    stopAcquisition();
    if (!mModel || !mUSBEncoder)
        return;
    // Unlike the start loop, this one does not filter by device kind, so valid analog-in settings
    // get a stopChannel call as well.
    for (const auto& settings : mModel->getValidSettings())
        mUSBEncoder->stopChannel(settings);
}

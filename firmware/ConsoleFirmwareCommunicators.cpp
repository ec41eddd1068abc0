/*
 * Supplies the console-specific choices to the shared firmware updaters: which serial numbers to
 * accept, which file reader and name filter to use, and how to connect. The motherboard class also
 * handles the end of its update, reporting it and then delaying the step that lets the user
 * connect again for the channels.
 */
#include "firmware/ConsoleFirmwareCommunicators.h"

ConsoleFirmwareMotherboardCommunicator::ConsoleFirmwareMotherboardCommunicator(QObject *parent)
    : FirmwareMotherboardCommunicator(parent)
{
    mHidMode = 0;
    mFileManager.reset(new HEXFirmwareFileManager);
    mFileManager->setFileFilter(QStringLiteral(".HEX File (Quillmount*.hex)"));
}

bool ConsoleFirmwareMotherboardCommunicator::isExpectedSerial(const QString &serial, bool hid) const
{
    return hid ? serial.contains(QLatin1String("Motherboard")) : serial.contains(QLatin1String("ZuredaR"));
}

bool ConsoleFirmwareMotherboardCommunicator::connectAndIdentify()
{
    return connectAndIdentifyMotherboard(QStringLiteral("USB"));
}

bool ConsoleFirmwareMotherboardCommunicator::startFirmwareUpdate()
{
    return startMotherboardUpdate();
}

void ConsoleFirmwareMotherboardCommunicator::onUpdateFinished()
{
    reportMotherboardUpdated();
    emit sendInformationToView(QStringLiteral("<font color=green><b>Firmware updating successfully done!.</b></font>"));
    emit sendInformationToView(QStringLiteral(
        "The console restarts with its new firmware; wait a few seconds for it to appear again on USB.<br>"
        "You will then be able to update the channels.<br>"));
    // ReadyToConnect is held back while the console is restarting. With this object as the
    // context, the timer does not call into it after it is destroyed.
    QTimer::singleShot(FirmwareTimings::current().afterMotherboardMs, this,
                       &ConsoleFirmwareMotherboardCommunicator::timeOutBeforeUpdateChannelReceived);
}

void ConsoleFirmwareMotherboardCommunicator::timeOutBeforeUpdateChannelReceived()
{
    emit sendChangeUpdateStep(nsFirmware::ReadyToConnect);
}

ConsoleFirmwareChannelCommunicator::ConsoleFirmwareChannelCommunicator(int isQXE, QObject *parent)
    : FirmwareChannelCommunicator(parent), mIsQXE(isQXE)
{
    mHidMode = 1;
    mFileManager.reset(new MCSVivadoFirmwareFileManager);
    // isQXE is an int used as a truth value: 0 selects the QXF files, anything else the QXE files.
    mFileManager->setFileFilter(mIsQXE ? QStringLiteral(".MCS File (QXE*.mcs)")
                                       : QStringLiteral(".MCS File (QXF*.mcs)"));
}

bool ConsoleFirmwareChannelCommunicator::isExpectedSerial(const QString &serial, bool hid) const
{
    // The channel boards are reached only through a HID bootloader, so a device that is not HID is
    // turned down whatever its serial number.
    if (!hid)
        return false;
    return serial.contains(QLatin1String("Microscope1")) || serial.contains(QLatin1String("Motherboard"))
           || serial.contains(QLatin1String("DodororezirArazizi"));
}

// Sends command 1, whose reply handleResponse in the base class stores as the major and minor
// version.
bool ConsoleFirmwareChannelCommunicator::connectAndIdentify()
{
    // The bootloader's version chooses the erase method.
    return connectAndAsk([this] { sendBootloaderCommand(1, 30, 200); }, QStringLiteral("SERVICE"));
}

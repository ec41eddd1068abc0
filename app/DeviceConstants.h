/*
 * Collects the fixed texts and choice lists for the device dialog, the hardware status messages
 * and the camera and acquisition prompts. Several of them are more than display text: other code
 * searches them for words to sort devices into the tree, pick demo options or choose a controller.
 * Rewording such an entry therefore changes behaviour. Many texts hold HTML markup, and those with
 * %1 to %4 are filled in where they are used.
 */
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "app/ShellTexts.h"

// Device Manager texts and lists.
inline const QString deviceStatusConnected = QStringLiteral("Connected");
inline const QString deviceStatusDemo = QStringLiteral("Demo mode");
// The small c matters: HardwareInfoDialog searches the status column for "Connected" with case,
// and this text must not match.
inline const QString deviceStatusNotConnected = QStringLiteral("Not connected");
// Offered for a kind without variants, so that the settings box has an entry to select; a demo is
// not launched while nothing is selected there.
inline const QString demoSettingNone = QStringLiteral("None");
inline const QString deviceInfoNone = QStringLiteral("<b><nobr>No information</nobr></b>");
inline const QString deviceInfoDemo =
    QStringLiteral("<b><nobr>No information</nobr></b><br/><br/><nobr>Device in demo mode</nobr>");
// formatDeviceInfo() fills the places in this order: device type, hardware version, firmware
// version, identity.
inline const QString deviceInfoTemplate = QStringLiteral(
    "<b><nobr>Device type :</b></nobr><br/>%1 <br/><br/><b><nobr>Motherboard Version :</b></nobr><br/>%2 "
    "<br/><br/><b><nobr>Channel(s) Version :</b></nobr><br/>%3 <br/><br/><b><nobr>Device UID :</b></nobr><br/>%4 "
    "<br/><br/>");
// Each arg() binds to its own literal before the parts are joined, so the first %1 takes the
// software version and the second the web address.
inline const QString deviceManagerSoftwareInfo =
    QStringLiteral("<b><nobr>Software Version :</b></nobr><br/>%1 <br/><br/><nobr>Please connect and select a "
                   "device to get more information.</nobr><br/><br/><nobr>")
        .arg(softwareVersion)
    + QStringLiteral("<a href=\"%1/life-sciences/\" style=\"color:#3498db\">Orvex Optics inc.</a>").arg(makerWebSite)
    + QStringLiteral("</nobr>");

// These are the top rows of the device tree as well as the demo choices. Each word returned by
// categoryOf() must occur in one of them, as "Photo" does in "Fiber Photometry Console", or
// devices of that category get no row.
inline const QStringList deviceKindList = {QStringLiteral("Microscope"),
                                           QStringLiteral("ZEKA/NQLX"),
                                           QStringLiteral("Behavior Tracking Camera"),
                                           QStringLiteral("Light Sources Driver"),
                                           QStringLiteral("Electrophysiology Console"),
                                           QStringLiteral("Fiber Photometry Console"),
                                           QStringLiteral("Scope")};
inline const QStringList deviceTreeHeader = {QStringLiteral("Name"), QStringLiteral("Status")};
inline const QStringList demoSettingsMicroscope = {QStringLiteral("Unique")};
// makeUsbController() looks for "NQL" in the chosen setting to decide which controller a demo
// gets, so that word must stay in the last entry and out of the other two.
inline const QStringList demoSettingsPulseGenerator = {QStringLiteral("ZEKA-4"), QStringLiteral("ZEKA-8"),
                                                       QStringLiteral("NQL")};
inline const QStringList demoSettingsLed = {QStringLiteral("LED (x1)"), QStringLiteral("LED (x2)"),
                                            QStringLiteral("LED (x4)"), QStringLiteral("LED (x8)")};
inline const QStringList demoSettingsYag = {QStringLiteral("YAG (x1)")};
inline const QStringList demoSettingsLaser = {QStringLiteral("Laser (x1)")};

// Hardware server and USB box texts.
inline const QString deviceFoundText = QStringLiteral("Device found... looking for channels");
inline const QString deviceChannelIdText = QStringLiteral("Device found... with Channel ID #%1");
inline const QString deviceReadyText = QStringLiteral("Device(s) successfully initialized : You are ready to go!");
// Identified, but not every channel the box announced can be used; %1 says which and why.
inline const QString deviceIncompleteText = QStringLiteral("Device initialized with channels missing: %1");
// Identified, with what a reply said that was not taken (%1).
inline const QString deviceReadyWithNotesText = QStringLiteral("%1 (%2)");
// %1 takes the channel and %2 the type it reported.
inline const QString channelLeftOutText =
    QStringLiteral("channel %1 reported type %2, which is no head or connector this program knows: it is left out");
inline const QString unknownCameraTitle = QStringLiteral("Camera Detected");
inline const QString unknownCameraText =
    QStringLiteral("<b>An unknown camera has been detected. Do you want to try to connect to it?</b>");
inline const QString unknownCameraInformativeText =
    QStringLiteral("This camera is not fully supported by Orvex Signal Bench. This camera may cause errors or "
                   "software crashes.");
inline const QString acquisitionAlreadyStartedText =
    QStringLiteral("<b><u>Acquisition had already been started!</u></b><br><br>Please, click STOP ALL and then "
                   "restart your acquisition");

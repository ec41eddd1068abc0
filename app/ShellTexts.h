/*
 * Holds the shell's fixed texts as inline constants, which start-up reads for application
 * identity, instance lock and splash logo.
 */
#pragma once

// Texts only the program's shell uses.

#include "common/constants/ShellConstants.h"

// Application identity and shell texts.
inline const QString organisationName = QStringLiteral("Orvex Optics Inc.");
inline const QString organisationDomain = QStringLiteral("orvexoptics.com");
inline const QString softwareVersion = QStringLiteral("5.4.1.23");

// Names the lock file in lockFilePath(), so builds with different values would not exclude each
// other.
inline const QString singleInstanceGuid = QStringLiteral("6F1C2A4E-93B7-4D0A-B5E2-7C81D04F3A96");
inline const QString alreadyRunningText =
    QStringLiteral("Orvex Signal Bench is already running.\r\nOnly one instance is allowed.");

inline const QString logoResource = QStringLiteral(":/images/images/logo.png");
inline const QString darkStyleResource = QStringLiteral(":qdarkstyle/style.qss");

// Each arg() binds before the +, so each %1 is filled within its own literal.
inline const QString softwareInfoText =
    QStringLiteral("<b><nobr>Software Version :</b></nobr><br/>%1 <br/><br/><nobr>").arg(softwareVersion)
    + QStringLiteral("<a href=\"%1\" style=\"color: #3498db\">Orvex Optics inc.</a>").arg(makerWebSite)
    + QStringLiteral("</nobr>");

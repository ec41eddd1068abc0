#pragma once

#include <QString>

// Texts and looks shared by the setting forms and dialogs of every instrument. Included by the
// forms themselves rather than through common/Constants.h, so that a change here rebuilds only them.

// Confirm buttons are green, stop and cancel buttons red.
inline const QString confirmButtonStyle = QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;");
inline const QString cancelButtonStyle = QStringLiteral("background-color:rgb(192, 57, 43);\ncolor:#302F2F;");

// The warning of a setting dialog whose page is in error (also when an existing channel is
// edited).
inline const QString channelConfigurationErrorTitle = QStringLiteral("Can't add channel");
inline const QString channelConfigurationErrorText = QStringLiteral("<b>There is a channel configuration error!</b>");
inline const QString channelConfigurationErrorInformativeText =
    QStringLiteral("<nobr>Please correct it before adding the channel.</nobr>");

#pragma once

#include <QMap>
#include <QString>

// Names of the console channel settings: signal forms, triggers, acquisition modes and the
// texts that name a channel. The records store these names beside their numbers, and the
// data file keeps them as they are, so they must not change between releases.

// Signal forms of an output (stored as "modeName" beside "mode").
inline const QString cwModeName = QStringLiteral("CW (Continuous Wave)");
inline const QString squareModeName = QStringLiteral("Square");
inline const QString sineModeName = QStringLiteral("Sine");
inline const QString inputModeName = QStringLiteral("Input");

// Trigger choices of every record.
inline const QString normalTriggerModeName = QStringLiteral("Triggered (Normal)");
inline const QString gatedTriggerModeName = QStringLiteral("Gated");
inline const QString manualTriggerSourceName = QStringLiteral("Manual");
inline const QString analogInTriggerSourceName = QStringLiteral("Analog In.");

// Acquisition modes of an analog input and of the HDMI port.
inline const QString linearAcquisitionModeName = QStringLiteral("Linear");
inline const QString interleavedAcquisitionModeName = QStringLiteral("Interleaved");
inline const QString lockInAcquisitionModeName = QStringLiteral("Lock-In");

// What the forms show when a choice does not apply; the headstage record ignores it.
inline const QString notApplicableText = QStringLiteral("N / A");

// Channel display names; %1 is the channel index plus one.
inline const QString analogInChannelNamePattern = QStringLiteral("Analog In. | Ch.%1");
inline const QString analogOutChannelNamePattern = QStringLiteral("Analog Out. | Ch.%1");
inline const QString digitalChannelNamePattern = QStringLiteral("Digital I/O | Ch.%1");
inline const QString antennaChannelNamePattern = QStringLiteral("Antenna %1");
inline const QString hdmiIntanChannelName = QStringLiteral("HDMI/Intan.");

// A new wireless headstage is called this, with the placeholder kept as it is.
inline const QString headstageNicknameTemplate = QStringLiteral("Headstage_%1");

// Where a console keeps its configuration and notes in a data file. Stored names: never
// change them.
namespace dataFileVocabulary
{
inline const QString channelsGroup = QStringLiteral("Channels");
inline const QString configurationsGroup = QStringLiteral("Configurations");
inline const QString settingsGroup = QStringLiteral("Settings");
inline const QString windowStateAttribute = QStringLiteral("WindowState");
} // namespace dataFileVocabulary

// A note dataset is named by the note's time in this form.
inline const QString noteTimeFormat = QStringLiteral("hh:mm:ss:zzz");

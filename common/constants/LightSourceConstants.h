#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Tables, texts and style sheets of the light-source driver. The command tables are part of
// what the driver boxes understand, and the file vocabulary is stored in data files: never
// change either.
namespace nsLightSources
{
inline const QStringList modeNames = {QStringLiteral("Continuous Wave"), QStringLiteral("External TTL"),
                                      QStringLiteral("External Analog"), QStringLiteral("Square Sequence(s)"),
                                      QStringLiteral("Complex Sequence(s)")};
} // namespace nsLightSources

// Type names of the channel kinds, and the names of a whole driver.
namespace lightSourceTypeNames
{
inline const QString led = QStringLiteral("LED");
inline const QString laser = QStringLiteral("Laser");
inline const QString yag = QStringLiteral("Ce:YAG");
inline const QString scope = QStringLiteral("Scope");
} // namespace lightSourceTypeNames

namespace lightSourceDriverNames
{
inline const QString led = QStringLiteral("LED Driver");
inline const QString laser = QStringLiteral("Laser Driver");
inline const QString yag = QStringLiteral("Ce:YAG Driver");
} // namespace lightSourceDriverNames

// Where the light-source configuration is stored in a data file. Stored names: never change them.
namespace lightSourceFileVocabulary
{
inline const QString settingsGroup = QStringLiteral("LightSource Settings");

// The placement of the tab's docks, as lower-case hexadecimal text.
inline const QString windowStateAttribute = QStringLiteral("WindowState");
} // namespace lightSourceFileVocabulary

namespace nsLightSources
{
// Object names of the complex table's cell editors that the table finds again by name.
namespace complexCellNames
{
inline const QString timeOn = QStringLiteral("TimeON");
} // namespace complexCellNames
} // namespace nsLightSources

// Texts of the light-source setting form and its dialogs.
namespace lightSourceFormTexts
{
inline const QString invalidPreviewText = QStringLiteral("INVALID PREVIEW !");

inline const QString configurationErrorTitle = QStringLiteral("Can't add channel");
inline const QString configurationErrorText = QStringLiteral("<b>There's a channel configuration error!</b>");
} // namespace lightSourceFormTexts

#include <QVariantMap>

// Messages of the light-source configuration file.
namespace lightSourceFileTexts
{
inline const QString refusedTitle = QStringLiteral("Light Source Configuration");
} // namespace lightSourceFileTexts

// Texts of the scope: its dock, its setting form and the recordings and exports of its samples.
namespace scopeTexts
{
inline const QString timeHeader = QStringLiteral("Time(s)");
inline const QString tracesGroup = QStringLiteral("Traces");
inline const QString deviceName = QStringLiteral("Light Source Driver");
inline const QString csvSuffix = QStringLiteral(".csv");

inline const QString savingProgressStatus = QStringLiteral("Currently saving : %1 % (in progress).");

inline const QString stopText = QStringLiteral("Stop");
inline const QString recordText = QStringLiteral("Record");
inline const QString stoppedText = QStringLiteral("STOPPED");
inline const QString runningText = QStringLiteral("RUNNING...");
inline const QString voltageAxisLabel = QStringLiteral("Voltage (V)");
// Sampling rates offered, in kS/s as shown and as item data.
inline const QList<int> samplingRates = {1000, 500, 100, 10, 5, 1};
} // namespace scopeTexts

#pragma once

// Tables, texts and style sheets only the light-source driver uses.

#include "common/constants/LightSourceConstants.h"

// Tables, texts and style sheets of the light-source driver. The command tables are part of
// what the driver boxes understand, and the file vocabulary is stored in data files: never
// change either.
namespace nsLightSources
{
// Type code of a head → general kind (0 LED, 1 laser, 2 Ce:YAG, 3 LED identified by its
// EEPROM, 4 scope input). A code the table does not hold is an LED.
inline const QMap<int, int> lightTypeToGeneralType = {{0, 0}, {1, 0}, {2, 1}, {3, 1},  {4, 1},  {5, 1},
                                                      {6, 0}, {7, 2}, {8, 3}, {15, 4}, {19, 2}, {20, 1}};

// Type code → full-scale current in mA: the current the box's raw value 4000 stands for.
// Scope inputs (15) and code 20 have none.
inline const QMap<int, int> lightTypeFullScale = {{0, 2000}, {1, 1000}, {2, 300}, {3, 400},  {4, 300},
                                                  {5, 300},  {6, 500},  {7, 1200}, {8, 2000}, {19, 1200}};

// Ce:YAG heads of type 19 are driven on a 1350 mA scale although they are rated 1200 mA.
inline constexpr int yagDriveFullScale = 1350;
// The current range of the low-power option.
inline constexpr int lowPowerFullScale = 200;
// The raw value of a full-scale current in the box's current fields.
inline constexpr int rawFullScale = 4000;
// What a head's report may hold: a wavelength in nm (0: none reported), a colour temperature
// in K for an EEPROM head, an optical power in mW. A value outside is a damaged reply.
inline constexpr int minHeadWavelength = 200;
inline constexpr int maxHeadWavelength = 2000;
inline constexpr int maxHeadColourTemperature = 20000;
inline constexpr int maxHeadPower = 1000;

inline const QMap<int, QString> generalTypeNames = {{0, QStringLiteral("LED")},
                                                    {1, QStringLiteral("Laser")},
                                                    {2, QStringLiteral("Ce:YAG")},
                                                    {3, QStringLiteral("LED")},
                                                    {4, QStringLiteral("Scope")}};

inline const QMap<int, QString> modeCodes = {{0, QStringLiteral("OFF")},
                                             {1, QStringLiteral("Continuous Wave")},
                                             {2, QStringLiteral("External TTL")},
                                             {3, QStringLiteral("External Analog")},
                                             {4, QStringLiteral("Square Sequence(s)")},
                                             {5, QStringLiteral("Complex Sequence(s)")}};
inline const QStringList triggerModeNames = {QStringLiteral("Manual"), QStringLiteral("Triggered"),
                                             QStringLiteral("Gated")};
inline const QMap<int, QString> triggerModeCodes = {
    {0, QStringLiteral("Manual")}, {1, QStringLiteral("Triggered")}, {2, QStringLiteral("Gated")}};

// Short channel description: type name and maximum current.
inline const QString channelDescriptionFormat = QStringLiteral("%1 (%2 mA)");
// Channel entry of the setting form: channel number + 1 and short description.
inline const QString channelComboItemFormat = QStringLiteral("Ch.%1 | %2");

// Trigger mode → trigger byte of the square- and complex-sequence commands.
inline const QMap<int, int> sequenceTriggerCodes = {{0, 4}, {1, 6}, {2, 7}};
// The same for the complex-sequence command of older driver firmware.
inline const QMap<int, int> deprecatedSequenceTriggerCodes = {{0, 5}, {1, 8}, {2, 9}};
// Pulse type → number of steps an on-time is cut into by older driver firmware.
inline const QMap<int, int> deprecatedPulseStepDivisors = {{0, 1}, {1, 128}, {2, 64}, {3, 64}};
} // namespace nsLightSources

// "&&" shows as one ampersand in a tab title.
namespace lightSourceDriverNames
{
inline const QString yagAndLed = QStringLiteral("Ce:YAG && LED Driver");
inline const QString yagAndLaser = QStringLiteral("Ce:YAG && LD Driver");
} // namespace lightSourceDriverNames

// Window title of a scope channel view, %1 the scope channel number.
inline const QString scopeChannelTitleFormat = QStringLiteral("Scope Ch.%1");

// Where the light-source configuration is stored in a data file. Stored names: never change them.
namespace lightSourceFileVocabulary
{
inline const QString lightChannelGroupFormat = QStringLiteral("LightSource | Ch. %1");
inline const QString scopeChannelGroupFormat = QStringLiteral("Scope Settings| Ch. %1");
inline const QString squareTrainGroup = QStringLiteral("Modulation TTL");
inline const QString complexRowsGroup = QStringLiteral("Modulation Complex");
inline const QString settingDataset = QStringLiteral("Setting");
inline const QString modulationDataset = QStringLiteral("Modulation");

// Shared by the channel record and the pulse records.
inline const QString currentField = QStringLiteral("Current (mA)");

inline const QString lightTypeField = QStringLiteral("Light Type");
inline const QString generalTypeField = QStringLiteral("General Type");
inline const QString modeField = QStringLiteral("Mode");
inline const QString triggerModeField = QStringLiteral("Trigger Mode");
inline const QString channelIndexField = QStringLiteral("Channel Index");
inline const QString maxCurrentField = QStringLiteral("Max Current (mA)");
inline const QString validField = QStringLiteral("Valid");
inline const QString ttlOutputField = QStringLiteral("TTL Output");
inline const QString overdriveField = QStringLiteral("Overdrive");
inline const QString lowPowerField = QStringLiteral("Low Power");
inline const QString totalDurationField = QStringLiteral("Total Duration (ms)");
inline const QString samplingRateField = QStringLiteral("Sampling rate");

inline const QString smoothedField = QStringLiteral("Smoothed");
inline const QString risingTimeField = QStringLiteral("Rising Time (ms)");
inline const QString fallingTimeField = QStringLiteral("Falling Time (ms)");
inline const QString pulseTypeField = QStringLiteral("Pulse Type");
inline const QString startingDelayField = QStringLiteral("Starting Delay (ms)");
inline const QString numberOfSequencesField = QStringLiteral("Number of Sequence(s)");
inline const QString delayBetweenSequencesField = QStringLiteral("Delay Between Sequence(s) (ms)");
inline const QString pulsesPerSequenceField = QStringLiteral("Number of Pulse per Sequence");
inline const QString frequencyField = QStringLiteral("Frequency (Hz)");
inline const QString timeOnField = QStringLiteral("Time ON (ms)");
inline const QString dutyCycleField = QStringLiteral("Duty Cycle (%)");
inline const QString periodField = QStringLiteral("Period (ms)");
} // namespace lightSourceFileVocabulary

// Pulse types of a pulse block and of the complex-sequence rows, in code order.
namespace nsLightSources
{
inline const QStringList pulseTypeNames = {QStringLiteral("Square"),    QStringLiteral("Triangle"),
                                           QStringLiteral("Ramp up"),   QStringLiteral("Ramp down"),
                                           QStringLiteral("Delay"),     QStringLiteral("CW")};
inline const QMap<int, QString> pulseTypeCodes = {{0, QStringLiteral("Square")},  {1, QStringLiteral("Triangle")},
                                                  {2, QStringLiteral("Ramp up")}, {3, QStringLiteral("Ramp down")},
                                                  {4, QStringLiteral("Delay")},   {5, QStringLiteral("CW")}};

// Object names of the complex table's cell editors that the table finds again by name.
namespace complexCellNames
{
inline const QString currentSpinBox = QStringLiteral("CurrentSpinBox");
inline const QString frequencySpinBox = QStringLiteral("FrequencySpinBox");
inline const QString dutySpinBox = QStringLiteral("DutySpinBox");
} // namespace complexCellNames
} // namespace nsLightSources

// Texts and styles of a light channel's dock.
namespace lightChannelViewTexts
{
inline const QString currentModeNotice = QStringLiteral("(Currently in <%1> mode)");
inline const QString runningStatusText = QStringLiteral("RUNNING...");
inline const QString runningStatusStyle = QStringLiteral("color: green;");
inline const QString stoppedStatusStyle = QStringLiteral("color: red;");
inline const QString waitingStatusStyle = QStringLiteral("color:rgb(230, 126, 34);");
inline const QString channelTitleWavelengthFormat = QStringLiteral("Ch.%1 | %2 (%3 nm / %4 mA)");
inline const QString channelTitleFormat = QStringLiteral("Ch.%1 | %2 (%3 mA)");
inline const QString channelTitleTemperatureFormat = QStringLiteral("Ch.%1 | %2 (%3 K / %4 mA)");
inline const QString yCableTitle = QStringLiteral("Y Cable (Splitter)");
inline const QString defaultTitle = QStringLiteral("Light Source Channel");
inline const QString noPreviewText = QStringLiteral("No Preview Available !");

inline const QString interlockTitle = QStringLiteral("Light Source Driver");
inline const QString interlockText = QStringLiteral("<b>Interlock OPENED !</b>");
inline const QString interlockInformativeText =
    QStringLiteral("<nobr>Please, verify that the <u>key switch</u> is correctly</nobr> inserted and the "
                   "<u>interlock circuit</u> is closed.");
} // namespace lightChannelViewTexts

// Texts of the light-source setting form and its dialogs.
namespace lightSourceFormTexts
{
inline const QString noChannelText = QStringLiteral("No Channel Available ...");
inline const QString noOptionsText = QStringLiteral("No Options");
inline const QString durationError = QStringLiteral("Error !");
inline const QString moreThanADay = QStringLiteral("More than a day");

inline const QString editDialogTitle = QStringLiteral("Edit Configuration");
inline const QString configurationErrorInformativeText =
    QStringLiteral("Please correct it before adding the channel");

inline const QString smoothingTitle = QStringLiteral("Smoothing Edge(s)");
inline const QString modulationErrorTitle = QStringLiteral("Error");
inline const QString modulationErrorText = QStringLiteral("<b>There is a modulation error!</b>");
inline const QString modulationErrorInformativeText =
    QStringLiteral("<nobr>Please correct it before accepting the smoothing options.</nobr>");
inline const QString edgeErrorFormat =
    QStringLiteral("Error | Active Time (%1 ms) must be smaller than the period (%2 ms).");
} // namespace lightSourceFormTexts

// Colours of the light-channel dock's Edit icon.
namespace lightChannelViewTexts
{
inline const QVariantMap iconColorOptions = {{QStringLiteral("color"), QStringLiteral("#3d8ec9")},
                                             {QStringLiteral("color-selected"), QStringLiteral("#3d8ec9")},
                                             {QStringLiteral("color-active"), QStringLiteral("#3d8ec9")}};
} // namespace lightChannelViewTexts

// Messages of the light-source configuration file.
namespace lightSourceFileTexts
{
inline const QString refusedText =
    QStringLiteral("<b>Some channels of %1 were not loaded:</b><br>%2<br><br>The other channels were loaded.");
inline const QString refusedChannelLine = QStringLiteral("%1: %2");
inline const QString saveFailedStatus = QStringLiteral("The configuration could not be saved completely to %1 (%2).");
} // namespace lightSourceFileTexts

// Texts of the scope: its dock, its setting form and the recordings and exports of its samples.
namespace scopeTexts
{
inline const QString voltageHeader = QStringLiteral("Voltage(V)");
inline const QString timeSuffix = QStringLiteral("_time(s)");
inline const QString orvexMarker = QStringLiteral(".orvex");
inline const QString tempFilePrefix = QStringLiteral("temp_Scope");
inline const QString tempFileStamp = QStringLiteral("hhmmsszzz");
// The name a finished scope recording takes beside its temporary file (or the first free one).
inline const QString scopeFinalName = QStringLiteral("Scope.csv");

inline const QString saveCompleted = QStringLiteral("Save Completed");
inline const QString savingDone = QStringLiteral("Saving done -> %1  |  %2 MB");
inline const QString exportFailedStatus = QStringLiteral("Export failed: %1 could not be written (%2).");
inline const QString exportExistsStatus =
    QStringLiteral("Export refused: %1 already exists and was not approved for replacing.");
inline const QString recordingFailedStatus =
    QStringLiteral("Saving error: %1 could not be written (%2). %3 samples are kept and will be written again.");
inline const QString recordingMoveFailedStatus =
    QStringLiteral("Saving failed: the recording could not be moved to %1 (%2). The recorded data are in %3");
inline const QString recordingIncompleteStatus =
    QStringLiteral("Saving failed: %1 could not be completed (%2). %3 samples are not in the file.");

inline const QString startText = QStringLiteral("Start");
inline const QString exportText = QStringLiteral("Export");
inline const QString greenButtonStyle = QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;");
inline const QString redButtonStyle = QStringLiteral("background-color:rgb(192, 57, 43);\ncolor:#302F2F;");
inline const QString stoppedStyle = QStringLiteral("color: red;");
inline const QString runningStyle = QStringLiteral("color: green;");
inline const QString exportErrorTitle = QStringLiteral("Error saving");
inline const QString exportErrorText = QStringLiteral("<nobr>No point to save.</nobr><br/>");
inline const QString noPreviewText = QStringLiteral("No Preview Available !");
inline const QString timeTickerFormat = QStringLiteral("%d:%h:%m:%s:%z");
inline const QString settingsTitle = QStringLiteral("Scope configurations");
inline const QString noChannelText = QStringLiteral("No Channel Available ...");
} // namespace scopeTexts

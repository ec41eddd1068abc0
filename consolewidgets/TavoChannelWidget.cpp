/*
 * Runs the dock of a wireless headstage: pairing, status bars, LED trigger and the plot of four
 * probes and the LED current. mTavoSettings is the working record; the base's mSettings is set to
 * the same object in setSettings, and it stays null until a record arrives. User changes are
 * written into it and announced by sendSettings. Pairing is a round trip: the button sends a
 * request and locks itself, and onHeadstageUIDReceived later switches the form to paired or
 * unpaired. mBlockedForAcquisition keeps both the reply and the timer from unlocking the button
 * during an acquisition.
 */
#include "consolewidgets/TavoChannelWidget.h"

#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "consolewidgets/ConsoleFormConstants.h"
#include "consolewidgets/HeadstageFormConstants.h"
#include "common/constants/SignalConstants.h"
#include "consolewidgets/TraceStyle.h"
#include "widgets/ComboBoxUtils.h"
#include "widgets/FormWidgets.h"
#include "plots/ChannelGraph.h"
#include "plots/LedAxisRect.h"
#include "plots/ProbeAxisRect.h"
#include "plots/TavoChannelPlot.h"
#include "plots/TraceProperties.h"
#include "signals/TavoSettings.h"
#include "usb/DataModel.h"
#include "common/LogCategories.h"
#include "common/TraceKinds.h"

namespace
{
constexpr int probeCount = 4;
// The probes take rows 0 to 3, so the LED current comes below them.
constexpr int ledRectRow = 4;
// A trace with this data index is the LED current; the other traces are treated as probe traces.
constexpr int ledCurrentDataIndex = -1;
const QList<int> pairingChannels{30, 40, 60, 70, 80, 90, 100, 110, 120};
// A row in the list above, counted from 0: row 6 is channel 100.
constexpr int defaultPairingRow = 6;

using formWidgets::plainFont;
using formWidgets::titleFont;

QLineEdit* centredField(QWidget* parent, const char* name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setAlignment(Qt::AlignCenter);
    return field;
}
} // namespace

TavoChannelWidget::TavoChannelWidget(int channelIndex, QWidget* parent) : AbstractChannelWidget(channelIndex, parent)
{
    // Creates the widgets that the later steps fill, wire up or point to, so it has to run first.
    // The channel list is filled before initConnections, so filling it announces nothing.
    buildForm();
    setDeviceIdentifier(nsConsoleDevices::Antenna1);
    mTriggerField = le_trigger;
    mStatusField = le_status;
    createAxisRect();
    initView();
    initPairingTimer();
    initPairingChannels();
    initLedTriggerDialog();
    initConnections();
}

TavoChannelWidget::~TavoChannelWidget()
{
    if (mPairingTimer)
        mPairingTimer->stop();
    // The dialog is created without a parent, so no widget deletes it; it goes with its last
    // shared pointer.
    mPairingTimer.clear();
    mLedTriggerDialog.clear();
    mTavoSettings.clear();
}

void TavoChannelWidget::buildForm()
{
    setObjectName(QStringLiteral("TavoChannelWidget"));
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("widget"));
    auto* row = new QHBoxLayout(content);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    const QFont normal = plainFont(content->font());

    auto* column = new QVBoxLayout;
    column->setObjectName(QStringLiteral("verticalLayout_3"));
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    pb_config = new QPushButton(QStringLiteral("Edit "), content);
    pb_config->setObjectName(QStringLiteral("pb_config"));
    pb_config->setMinimumSize(0, 0);
    column->addWidget(pb_config);
    pb_graphOptions = new QPushButton(QStringLiteral("Graph(s)"), content);
    pb_graphOptions->setObjectName(QStringLiteral("pb_graphOptions"));
    pb_graphOptions->setMinimumSize(0, 0);
    column->addWidget(pb_graphOptions);
    pb_ledTriggerOptions = new QPushButton(QStringLiteral("LED Trigger"), content);
    pb_ledTriggerOptions->setObjectName(QStringLiteral("pb_ledTriggerOptions"));
    column->addWidget(pb_ledTriggerOptions);

    auto* info = new QGroupBox(QStringLiteral("Headstage Info"), content);
    info->setObjectName(QStringLiteral("groupPairing_3"));
    info->setMinimumSize(225, 200);
    info->setMaximumWidth(225);
    info->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    info->setFont(titleFont(content->font()));
    info->setAlignment(Qt::AlignHCenter);
    info->setStyleSheet(groupBoxTitleTopCenterStyle);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    auto* identity = new QFormLayout;
    identity->setObjectName(QStringLiteral("formLayout"));
    // Labels get the plain font explicitly, as they would otherwise inherit the title font of the
    // box.
    auto label = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, info);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(normal);
        return l;
    };
    // The nickname is the only one of the three the user can edit, and only while a headstage is
    // paired; initView and onHeadstageUIDReceived switch its read-only state.
    le_nickname = centredField(info, "le_nickname");
    le_uniqueID = centredField(info, "le_uniqueID");
    le_uniqueID->setReadOnly(true);
    le_version = centredField(info, "le_version");
    le_version->setEnabled(false);
    for (QLineEdit* field : {le_nickname, le_uniqueID, le_version})
        field->setFont(normal);
    identity->addRow(label("label", QStringLiteral("Nickname :")), le_nickname);
    identity->addRow(label("label_27", QStringLiteral("Unique ID :")), le_uniqueID);
    identity->addRow(label("label_2", QStringLiteral("Version :")), le_version);
    infoLayout->addLayout(identity);

    auto* pairingRow = new QHBoxLayout;
    pairingRow->setObjectName(QStringLiteral("horizontalLayout_52"));
    pairingRow->setSizeConstraint(QLayout::SetMaximumSize);
    pairingRow->addWidget(label("pairingLabel_4", QStringLiteral("Channel:")));
    cb_pairingChannel = new QComboBox(info);
    cb_pairingChannel->setObjectName(QStringLiteral("cb_pairingChannel"));
    cb_pairingChannel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    cb_pairingChannel->setFont(normal);
    pairingRow->addWidget(cb_pairingChannel);
    pairingButton = new QPushButton(pairButtonText, info);
    pairingButton->setObjectName(QStringLiteral("pairingButton"));
    pairingButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    pairingButton->setMinimumWidth(50);
    pairingButton->setFont(normal);
    pairingRow->addWidget(pairingButton);
    infoLayout->addLayout(pairingRow);

    auto* bars = new QVBoxLayout;
    bars->setObjectName(QStringLiteral("verticalLayout_4"));
    // Both bars run from 0 to 100, so the receiving slots have to limit their values to that range
    // before showing them.
    auto bar = [&](const char* name, const QString& format) {
        auto* b = new QProgressBar(info);
        b->setObjectName(QString::fromLatin1(name));
        b->setFormat(format);
        b->setRange(0, 100);
        b->setValue(0);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        b->setFont(normal);
        bars->addWidget(b);
        return b;
    };
    pb_battery = bar("pb_battery", QStringLiteral("%p % (Battery Level)"));
    pb_signalStrength = bar("pb_signalStrength", QStringLiteral("%p % (Signal Strength)"));
    infoLayout->addLayout(bars);
    column->addWidget(info);

    auto* status = new QGroupBox(dockStatusTitle, content);
    status->setObjectName(QStringLiteral("groupBox"));
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setObjectName(QStringLiteral("verticalLayout"));
    le_status = shownField(status, QStringLiteral("le_status"));
    le_status->setText(channelStoppedText);
    le_status->setStyleSheet(QStringLiteral("color : red"));
    statusLayout->addWidget(le_status);
    auto* triggeredBy = formWidgets::label("label_3", dockTriggeredByText, status);
    statusLayout->addWidget(triggeredBy);
    le_trigger = shownField(status, QStringLiteral("le_trigger"));
    statusLayout->addWidget(le_trigger);
    gb_status = status;
    column->addWidget(status);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The controls keep the width of the info box; the plot takes the rest of the dock.
    for (QWidget* control : QList<QWidget*>{pb_config, pb_graphOptions, pb_ledTriggerOptions, status})
        control->setMaximumWidth(225);
    row->addLayout(column);

    addSeparator(row, content, QStringLiteral("line"));

    widgetGraph = new TavoChannelPlot(content);
    widgetGraph->setObjectName(QStringLiteral("widgetGraph"));
    widgetGraph->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    widgetGraph->setFont(normal);
    row->addWidget(widgetGraph);
    setWidget(content);

    le_nickname->setWhatsThis(tr("The headstage's name once it is paired; its traces and the recording's file "
                                 "carry it."));
    le_uniqueID->setWhatsThis(tr("The identity the paired headstage reports, or that none is paired."));
    le_version->setWhatsThis(tr("The firmware version the paired headstage reports."));
    cb_pairingChannel->setWhatsThis(tr("The radio channel the headstage is paired on; chosen before Pair."));
    pairingButton->setWhatsThis(tr("<b>Pair</b> asks a headstage on the chosen radio channel to pair with this "
                                   "antenna; once it answers the button reads <b>Unpair</b>, which lets it go. "
                                   "Locked while the console records."));
    pb_battery->setWhatsThis(tr("The paired headstage's battery level as it reports it."));
    pb_signalStrength->setWhatsThis(tr("How strongly the antenna receives the paired headstage."));
    pb_ledTriggerOptions->setWhatsThis(tr("<b>LED Trigger</b> sets what starts the headstage's LED sequence (the "
                                          "acquisition, the probes crossing a threshold, or you) and starts or stops "
                                          "it; once paired."));
}

// Builds the plot's layout with the LED rect first and the probes inserted above it. The finished
// order matters: onGraphOptionsClicked takes the last rect for the LED current and the ones before
// it for the probes.
void TavoChannelWidget::createAxisRect()
{
    // The plot leaves the dock's widget tree when the dock goes (the base takes care of it) and
    // is deleted by its last holder.
    mPlot = QSharedPointer<ChannelPlot>(widgetGraph, &QObject::deleteLater);
    widgetGraph->setAllowNotes(true);
    QCPLayoutGrid* grid = widgetGraph->plotLayout();

    auto led = QSharedPointer<ChannelAxisRect>(new LedAxisRect(widgetGraph, true));
    grid->take(led.data());
    grid->insertRow(ledRectRow);
    grid->addElement(ledRectRow, 0, led.data());
    widgetGraph->setMainAxisRect(led);

    for (int i = 0; i < probeCount; ++i) {
        auto* probe = new ProbeAxisRect(widgetGraph, true);
        grid->take(probe);
        // Electrodes are numbered from 1, rows from 0.
        probe->setElectrodeNumber(i + 1);
        // The plot's double-clicks go to each of the four probe rects; the LED rect is not
        // connected here.
        connect(widgetGraph, &QCustomPlot::plottableDoubleClick, probe, &ChannelAxisRect::onAddPointMarkerReceived,
                Qt::UniqueConnection);
        connect(widgetGraph, &QCustomPlot::itemDoubleClick, probe, &ChannelAxisRect::onRemoveTimestampReceived,
                Qt::UniqueConnection);
        // Inserting at row i pushes the LED rect one row down each time, so it stays below the
        // probes.
        grid->insertRow(i);
        grid->addElement(i, 0, probe);
        widgetGraph->addAxisRect(QSharedPointer<ChannelAxisRect>(probe));
    }
    // Removes the rows left empty by the insertions, which would otherwise take up space in the
    // plot.
    grid->simplify();
    widgetGraph->replot(QCustomPlot::rpRefreshHint);
}

// Puts the form into its unpaired state. The LED button stays off and the nickname read-only until
// onHeadstageUIDReceived brings an identity.
void TavoChannelWidget::initView()
{
    pb_config->setIcon(mEditIcon);
    pb_graphOptions->setIcon(mGraphIcon);
    pb_ledTriggerOptions->setIcon(mLightIcon);
    pb_ledTriggerOptions->setEnabled(false);
    le_uniqueID->setText(unpairedText);
    le_uniqueID->setStyleSheet(errorTextStyleSheet);
    le_nickname->setText(noValueText);
    le_nickname->setReadOnly(true);
    le_version->setText(noValueText);
    le_version->setReadOnly(true);
    centerAllComboBoxes(this);
}

void TavoChannelWidget::initPairingTimer()
{
    mPairingTimer = QSharedPointer<QTimer>::create();
    // Fires once per click; the duration is given at each start by onPairingButtonClicked.
    mPairingTimer->setSingleShot(true);
    mPairingTimer->setTimerType(Qt::PreciseTimer);
    connect(mPairingTimer.data(), &QTimer::timeout, this, &TavoChannelWidget::onPairingTimerDone);
}

void TavoChannelWidget::initPairingChannels()
{
    cb_pairingChannel->clear();
    for (int channel : pairingChannels)
        cb_pairingChannel->addItem(QString::number(channel), channel);
    cb_pairingChannel->setCurrentIndex(defaultPairingRow);
}

void TavoChannelWidget::initLedTriggerDialog()
{
    mLedTriggerDialog = QSharedPointer<LedTriggerDialog>::create(nullptr);
    mLedTriggerDialog->setModal(true);
    mLedTriggerDialog->setWindowFlags(Qt::WindowStaysOnTopHint);
    // Closing this dialog must not count as closing the application's last window.
    mLedTriggerDialog->setAttribute(Qt::WA_QuitOnClose, false);
    // Direct connections run the slots inside the dialog's own call, so the record is up to date
    // by the time its emit returns.
    connect(mLedTriggerDialog.data(), &LedTriggerDialog::sendLEDConfiguration, this,
            &TavoChannelWidget::onLEDConfigurationReceived, Qt::DirectConnection);
    connect(mLedTriggerDialog.data(), &LedTriggerDialog::sendStartHeadstageLED, this,
            &TavoChannelWidget::onStartHeadstageLEDReceived, Qt::DirectConnection);
}

void TavoChannelWidget::initConnections()
{
    connect(pb_config, &QPushButton::clicked, this, &TavoChannelWidget::onEditChannelClicked, Qt::UniqueConnection);
    connect(pb_graphOptions, &QPushButton::clicked, this, &TavoChannelWidget::onGraphOptionsClicked,
            Qt::UniqueConnection);
    connect(pairingButton, &QPushButton::clicked, this, &TavoChannelWidget::onPairingButtonClicked,
            Qt::UniqueConnection);
    connect(le_nickname, &QLineEdit::textChanged, this, &TavoChannelWidget::onHeadstageNicknameChanged,
            Qt::UniqueConnection);
    connect(pb_ledTriggerOptions, &QPushButton::clicked, this, &TavoChannelWidget::onLEDTriggerOptionsClicked,
            Qt::UniqueConnection);
    connect(cb_pairingChannel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TavoChannelWidget::onPairingChannelChanged, Qt::UniqueConnection);
}

void TavoChannelWidget::setSettings(QSharedPointer<SignalSettings> settings)
{
    const auto headstage = qSharedPointerDynamicCast<TavoSettings>(settings);
    // A null pointer fails the cast too and ends here, before anything has changed.
    if (!headstage) {
        qCDebug(lcConsoleWidgets) << Q_FUNC_INFO << "not a wireless-headstage record; the dock keeps what it had";
        return;
    }
    // The dock never shares the caller's record.
    mTavoSettings = QSharedPointer<TavoSettings>::create(*headstage);
    // The base's pointer and the typed one refer to the same object, so a change through either is
    // seen by both.
    mSettings = mTavoSettings;
    setDeviceIdentifier(mTavoSettings->getDeviceIdentifier());
    showTrigger();
    mLedTriggerDialog->setSettings(mTavoSettings);
    // Comes last because it can emit sendSettings; the record, the trigger fields and the dialog
    // are already in step by then.
    refreshFromSettings();
}

// Needs a record: each caller has set or checked mTavoSettings before the call.
void TavoChannelWidget::showTrigger()
{
    setTriggerModeName(mTavoSettings->getTriggerModeName());
    setTriggerSourceName(mTavoSettings->getTriggerSourceName());
    setTriggerSource(int(mTavoSettings->getTriggerSource()));
}

void TavoChannelWidget::refreshFromSettings()
{
    setChannelIndex(mTavoSettings->getChannelIndex());
    setPairingChannel(mTavoSettings);
    // The index counts from 0 and the title from 1, so index 0 is shown as 1.
    setTitle(antennaChannelNamePattern.arg(mTavoSettings->getChannelIndex() + 1));
}

// Stores the channel and then selects its row, as 70 selects row 3. refreshFromSettings passes the
// dock's own record, which simply writes its number back and brings the list into line.
void TavoChannelWidget::setPairingChannel(QSharedPointer<TavoSettings> setting)
{
    if (!setting || !mTavoSettings)
        return;
    const int channel = setting->getPairingChannel();
    mTavoSettings->setPairingChannel(channel);
    const int row = cb_pairingChannel->findData(channel, Qt::UserRole, Qt::MatchExactly);
    if (row < 0)
        return; // stored, but no item to show it and nothing to announce
    // A changed row also runs onPairingChannelChanged, which stores the same number and emits too.
    // The emit below covers the case where the row was already selected.
    cb_pairingChannel->setCurrentIndex(row);
    emit sendSettings(mTavoSettings);
}

void TavoChannelWidget::onPairingChannelChanged(int)
{
    // An index below 0 means no row is selected, as after clearing the list, so there is no number
    // to store.
    if (!mTavoSettings || cb_pairingChannel->currentIndex() < 0)
        return;
    mTavoSettings->setPairingChannel(cb_pairingChannel->currentData().toInt());
    emit sendSettings(mTavoSettings);
}

// Sends the same request for pairing and unpairing. The button is locked first, even without a
// record, so that a second click cannot overtake the reply; the timer unlocks it if no reply
// comes.
void TavoChannelWidget::onPairingButtonClicked(bool)
{
    mPairingTimer->start(pairingLockMs);
    pairingButton->setEnabled(false);
    if (!mTavoSettings)
        return;
    bool ok = false;
    const int channel = cb_pairingChannel->currentText().trimmed().toInt(&ok, 10);
    // Text that is not a number leaves the stored channel as it was.
    if (ok)
        mTavoSettings->setPairingChannel(channel);
    emit sendPairingButtonClicked(mTavoSettings);
}

void TavoChannelWidget::onPairingTimerDone()
{
    // During an acquisition the button stays locked; blockForAcquisitionReceived(false) unlocks it
    // afterwards.
    if (!mBlockedForAcquisition)
        pairingButton->setEnabled(true);
}

// Switches the whole form by the reported identity: an empty one means that no headstage is
// paired. Both branches set the same group of controls, so a control added to one needs its
// counterpart in the other.
void TavoChannelWidget::onHeadstageUIDReceived(QString uid)
{
    const int n = mTavoSettings ? mTavoSettings->getChannelIndex() : mChannelIndex;
    if (!uid.isEmpty()) {
        le_uniqueID->setText(uid);
        le_uniqueID->setStyleSheet(greenTextStyle);
        le_nickname->setText(headstageNicknameTemplate.arg(n + 1));
        le_nickname->setReadOnly(false);
        // Called directly because textChanged is not emitted when the text stays the same, and a
        // newly set record would then miss the nickname.
        onHeadstageNicknameChanged(le_nickname->text());
        // The channel can be chosen only while nothing is paired.
        cb_pairingChannel->setEnabled(false);
        pb_ledTriggerOptions->setEnabled(true);
        pairingButton->setText(unpairButtonText);
        mIsPaired = true;
    } else {
        le_uniqueID->setText(unpairedText);
        le_uniqueID->setStyleSheet(errorTextStyleSheet);
        le_nickname->setText(noValueText);
        // The placeholder replaces the former nickname in the record as well, so the old
        // headstage's name does not linger there.
        onHeadstageNicknameChanged(noValueText);
        le_nickname->setReadOnly(true);
        cb_pairingChannel->setEnabled(true);
        pb_ledTriggerOptions->setEnabled(false);
        pb_battery->setValue(0);
        pb_signalStrength->setValue(0);
        pairingButton->setText(pairButtonText);
        mIsPaired = false;
        // Its settings apply to a paired headstage, so it does not stay open once that one is
        // gone.
        mLedTriggerDialog->close();
    }
    // The headstage answered: the pairing lock ends (an acquisition keeps the button locked).
    mPairingTimer->stop();
    pairingButton->setEnabled(!mBlockedForAcquisition);
}

// Also runs for text set by code, since it is connected to textChanged. Without a record the name
// is only shown.
void TavoChannelWidget::onHeadstageNicknameChanged(QString name)
{
    if (mTavoSettings)
        mTavoSettings->setNickname(name);
}

void TavoChannelWidget::onBatteryLevelReceived(uchar battLvl)
{
    // A reply beyond 100 % shows a full bar.
    pb_battery->setValue(qMin(int(battLvl), 100));
    // Above 50 is normal, 26 to 50 a warning, 25 and below an alarm; exactly 50 is already a
    // warning.
    if (battLvl > 50)
        pb_battery->setStyleSheet(QString());
    else if (battLvl > 25)
        pb_battery->setStyleSheet(consoleStyleSheets::progressBarWarningStyle);
    else
        pb_battery->setStyleSheet(consoleStyleSheets::progressBarAlarmStyle);
}

void TavoChannelWidget::onSignalStrengthReceived(double signalStrength)
{
    // Not a number shows an empty bar; anything else is held to 0..100.
    const int shown = std::isfinite(signalStrength) ? int(qBound(0.0, std::trunc(signalStrength), 100.0)) : 0;
    pb_signalStrength->setValue(shown);
    // The colour follows the received value, not the truncated one: 74.9 shows 74 and a warning,
    // while 50 is an alarm. Not a number fails every comparison and ends as an alarm.
    if (signalStrength >= 75)
        pb_signalStrength->setStyleSheet(QString());
    else if (signalStrength > 50 && signalStrength < 75)
        pb_signalStrength->setStyleSheet(consoleStyleSheets::progressBarWarningStyle);
    else
        pb_signalStrength->setStyleSheet(consoleStyleSheets::progressBarAlarmStyle);
}

void TavoChannelWidget::onHeadstageVersionReceived(uchar majorVersion, uchar minorVersion, uchar revisionVersion)
{
    mMajorVersion = majorVersion;
    mMinorVersion = minorVersion;
    mRevisionVersion = revisionVersion;
    // Version 0.0.0 stands for no version known and is shown as the placeholder.
    if (mMajorVersion == 0 && mMinorVersion == 0 && mRevisionVersion == 0)
        le_version->setText(noValueText);
    else
        le_version->setText(headstageVersionFormat.arg(mMajorVersion).arg(mMinorVersion).arg(mRevisionVersion));
}

void TavoChannelWidget::onLEDTriggerOptionsClicked(bool)
{
    if (!mLedTriggerDialog)
        initLedTriggerDialog();
    if (mTavoSettings)
        mLedTriggerDialog->setSettings(mTavoSettings);
    mLedTriggerDialog->setWindowModality(Qt::WindowModal);
    mLedTriggerDialog->open();
}

void TavoChannelWidget::onLEDConfigurationReceived(LedTriggerDialog::LEDConfiguration ledConfiguration)
{
    if (!mTavoSettings)
        return;
    mTavoSettings->setNeedToAddView(false);
    mTavoSettings->setLedTriggerType(ledConfiguration.ledTriggerType);
    // Always four bytes, one per probe. A shorter list leaves the rest at 0, so true, false gives
    // 1, 0, 0, 0; entries beyond the fourth are ignored.
    QByteArray probes(4, 0);
    for (int i = 0; i < probes.size() && i < ledConfiguration.probesUsedAsTrigger.size(); ++i)
        probes[i] = ledConfiguration.probesUsedAsTrigger.at(i) ? 1 : 0;
    mTavoSettings->setProbesUsedAsTrigger(probes);
    mTavoSettings->setVoltThreshold(ledConfiguration.voltThreshold);
    emit sendSettings(mTavoSettings);
}

void TavoChannelWidget::onStartHeadstageLEDReceived(bool isStarted)
{
    // The record goes along as it is, null while the dock has none.
    emit sendStartHeadstageLED(isStarted, mTavoSettings);
}

void TavoChannelWidget::editSettings(AbstractSettingsWidget* settingWidget)
{
    // The page's record is taken over, not copied.
    if (!takeEditedRecord(settingWidget, mTavoSettings, getDeviceIdentifier()))
        return;
    mTavoSettings->setNeedToAddView(false);
    // mTavoSettings now points to another object, so the dialog has to be given the new one.
    mLedTriggerDialog->setSettings(mTavoSettings);
    setChannelIndex(mTavoSettings->getChannelIndex());
    showTitle(antennaChannelNamePattern.arg(mTavoSettings->getChannelIndex() + 1));
    // The dock shows the trigger the page set, as it does for a new record.
    showTrigger();
    emit sendSettings(mTavoSettings);
}

// Returns the record to a manual source in normal mode. Value and name are stored separately and
// have to change together, as showTrigger displays the names and passes on the source value.
void TavoChannelWidget::resetTrigger()
{
    if (!mTavoSettings)
        return;
    mTavoSettings->setTriggerSource(nsConsoleDevices::ManualTrigger);
    mTavoSettings->setTriggerSourceName(manualTriggerSourceName);
    mTavoSettings->setTriggerMode(nsConsoleDevices::NormalTrigger);
    mTavoSettings->setTriggerModeName(normalTriggerModeName);
    showTrigger();
    emit sendSettings(mTavoSettings);
}

void TavoChannelWidget::blockForAcquisitionReceived(bool block)
{
    // Set before anything else, since onPairingTimerDone and onHeadstageUIDReceived consult it
    // before they unlock the button.
    mBlockedForAcquisition = block;
    pairingButton->setEnabled(!block);
    mLedTriggerDialog->blockForAcquisition(block);
    AbstractChannelWidget::blockForAcquisitionReceived(block);
}

void TavoChannelWidget::onGraphOptionsClicked(bool)
{
    // The probe rects are named in the order of their traces, as far as there are rects; the LED
    // current's is the last.
    int probeRect = 0;
    applyGraphOptions(widgetGraph, [&](const TraceProperties& trace, QCPGraph*) {
        const int rectCount = widgetGraph->axisRectCount();
        QCPAxisRect* ledRect = rectCount > 0 ? widgetGraph->axisRect(rectCount - 1) : nullptr;
        const bool isLed = trace.dataModelIndex == ledCurrentDataIndex;
        const QString label =
            QStringLiteral("%1\n(%2)").arg(trace.name, isLed ? QStringLiteral("mA") : QStringLiteral("mV"));
        if (isLed) {
            if (ledRect)
                ledRect->axis(QCPAxis::atLeft)->setLabel(label);
        } else if (trace.graphType != nsTraceKinds::Filtered) {
            // The last rect belongs to the LED current: with five rects only 0 to 3 can be named
            // here, and further probe traces are counted but name nothing.
            if (probeRect < rectCount - 1)
                widgetGraph->axisRect(probeRect)->axis(QCPAxis::atLeft)->setLabel(label);
            ++probeRect;
        }
    });
}

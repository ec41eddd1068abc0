/*
 * Builds the LED trigger dialog in code, holds the user's choice in one configuration record and
 * shows how far the LED sequence has run. Trigger source, threshold and probe widgets write into
 * mLedConfiguration through their slots, and sendLEDConfiguration passes that record out when a
 * source box toggles, on Send Configuration, and on OK for sources other than acquisition.
 * setSettings goes the other way, from a channel's record into the widgets, and relies on some of
 * the same slots to update the configuration. Progress is separate: mStopWatch ticks
 * updateProgressBar, which compares the elapsed time with mTotalTimeMs, where 0 means no fixed
 * end.
 */
#include "consolewidgets/LedTriggerDialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "consolewidgets/HeadstageFormConstants.h"
#include "common/constants/SignalConstants.h"
#include "common/constants/WidgetConstants.h"
#include "widgets/FormWidgets.h"
#include "widgets/StopWatchTimer.h"
#include "signals/TavoSettings.h"

namespace
{
// These indices must match the order in which buildForm adds the pages to stackedWidget: operator,
// then acquisition, then probes. Moving an addWidget call without changing them would show the
// wrong page.
constexpr int operatorPage = 0;
constexpr int acquisitionPage = 1;
constexpr int probesPage = 2;

using formWidgets::plainFont;

// Puts each box between two expanding spacers so that the pair spreads evenly over the row. The
// layout is returned without a parent, and the caller's addLayout takes ownership of it.
QHBoxLayout* spacedRow(QWidget* left, QWidget* right, const char* name)
{
    auto* row = new QHBoxLayout;
    row->setObjectName(QString::fromLatin1(name));
    for (QWidget* box : {left, right}) {
        row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        row->addWidget(box);
        row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    }
    return row;
}
} // namespace

LedTriggerDialog::LedTriggerDialog(QWidget* parent) : QDialog(parent)
{
    // The order matters: initView uses the widgets buildForm creates, and initConnections needs
    // the probe list and the stopwatch that initView sets up. Connecting last also means that the
    // initial ticks and values set while building reach no slot and send nothing.
    buildForm();
    initView();
    initConnections();
}

LedTriggerDialog::~LedTriggerDialog()
{
    // Ends the ticking while the dialog's members still exist, since updateProgressBar uses the
    // bar, the time field and the stopwatch itself.
    if (mStopWatch)
        mStopWatch->stop();
}

void LedTriggerDialog::buildForm()
{
    setObjectName(QStringLiteral("LedTriggerDialog"));
    setWindowTitle(QStringLiteral("Trigger Options"));
    resize(296, 471);
    auto* root = new QVBoxLayout(this);
    root->setObjectName(QStringLiteral("verticalLayout"));

    auto* groupBox = new QGroupBox(QStringLiteral("LED Trigger Options"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    const QFont titleFont = formWidgets::titleFont(font());
    const QFont normalFont = plainFont(font());
    // Qt passes a parent's font on to its children except for attributes a child has set itself.
    // The title font given to the group boxes would therefore spread inwards, which is why the
    // widgets inside receive normalFont explicitly.
    groupBox->setFont(titleFont);
    auto* groupLayout = new QVBoxLayout(groupBox);
    groupLayout->setObjectName(QStringLiteral("verticalLayout_2"));

    auto* sourceBox = new QGroupBox(QStringLiteral("Trigger Source"), groupBox);
    sourceBox->setObjectName(QStringLiteral("groupBox_2"));
    auto* sourceRow = new QHBoxLayout(sourceBox);
    sourceRow->setObjectName(QStringLiteral("horizontalLayout_4"));
    auto* sourceColumn = new QVBoxLayout;
    sourceColumn->setObjectName(QStringLiteral("verticalLayout_3"));
    sourceRow->addLayout(sourceColumn);
    auto makeSource = [&](const char* name, const QString& text, bool checked, bool enabled) {
        auto* box = new QCheckBox(text, sourceBox);
        box->setObjectName(QString::fromLatin1(name));
        box->setStyleSheet(ledTriggerCheckBoxStyle);
        box->setFont(normalFont);
        // Auto-exclusive boxes under one parent act like radio buttons: ticking one unticks the
        // others, and the ticked one cannot be cleared by clicking it. All three must stay
        // children of sourceBox for this to work.
        box->setAutoExclusive(true);
        box->setChecked(checked);
        box->setEnabled(enabled);
        sourceColumn->addWidget(box);
        return box;
    };
    cb_trigAcq = makeSource("cb_trigAcq", QStringLiteral("Triggered by acquisition"), true, true);
    // Disabling a box stops the user's clicks but not setChecked, so setSettings can still select
    // the probe or operator source from a channel's record.
    cb_trigProbe = makeSource("cb_trigProbe", QStringLiteral("Triggered by probe(s) (Coming soon)"), false, false);
    cb_trigOperator =
        makeSource("cb_trigOperator", QStringLiteral("Triggered by operator (Coming soon)"), false, false);
    groupLayout->addWidget(sourceBox);

    auto* optionsBox = new QGroupBox(QStringLiteral("Options"), groupBox);
    optionsBox->setObjectName(QStringLiteral("groupBox_4"));
    optionsBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* optionsLayout = new QVBoxLayout(optionsBox);
    optionsLayout->setObjectName(QStringLiteral("verticalLayout_15"));
    optionsLayout->setSpacing(4);
    // Keeps the style's left and right margins and tightens only the top and bottom.
    optionsLayout->setContentsMargins(optionsLayout->contentsMargins().left(), 3,
                                      optionsLayout->contentsMargins().right(), 0);
    stackedWidget = new QStackedWidget(optionsBox);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    // The pages are children of the stack and inherit this font, so the probe boxes and the
    // threshold field need no font of their own.
    stackedWidget->setFont(normalFont);

    auto* operatorWidget = new QWidget(stackedWidget);
    operatorWidget->setObjectName(QStringLiteral("page"));
    auto* operatorLayout = new QVBoxLayout(operatorWidget);
    operatorLayout->setObjectName(QStringLiteral("verticalLayout_12"));
    auto* soon = formWidgets::label("label", QStringLiteral("COMING SOON!"), operatorWidget);
    soon->setEnabled(false);
    QFont soonFont = normalFont;
    soonFont.setBold(true);
    soon->setFont(soonFont);
    soon->setAlignment(Qt::AlignCenter);
    operatorLayout->addWidget(soon);
    pb_startLED = new QPushButton(QStringLiteral("Start LED"), operatorWidget);
    pb_startLED->setObjectName(QStringLiteral("pb_startLED"));
    // Both LED buttons start disabled and are switched by blockForAcquisition.
    pb_startLED->setEnabled(false);
    pb_startLED->setCheckable(false);
    operatorLayout->addWidget(pb_startLED);
    pb_stopLED = new QPushButton(QStringLiteral("Stop LED"), operatorWidget);
    pb_stopLED->setObjectName(QStringLiteral("pb_stopLED"));
    pb_stopLED->setEnabled(false);
    operatorLayout->addWidget(pb_stopLED);
    stackedWidget->addWidget(operatorWidget);

    auto* acquisitionWidget = new QWidget(stackedWidget);
    acquisitionWidget->setObjectName(QStringLiteral("page_2"));
    auto* acquisitionLayout = new QVBoxLayout(acquisitionWidget);
    acquisitionLayout->setObjectName(QStringLiteral("verticalLayout_13"));
    auto* noOptions = formWidgets::label("label_2", QStringLiteral("No options"), acquisitionWidget);
    noOptions->setAlignment(Qt::AlignCenter);
    acquisitionLayout->addWidget(noOptions);
    stackedWidget->addWidget(acquisitionWidget);

    auto* probesWidget = new QWidget(stackedWidget);
    probesWidget->setObjectName(QStringLiteral("page_3"));
    auto* probesLayout = new QVBoxLayout(probesWidget);
    probesLayout->setObjectName(QStringLiteral("verticalLayout_14"));
    auto* thresholdForm = new QFormLayout;
    thresholdForm->setObjectName(QStringLiteral("formLayout"));
    auto* thresholdLabel = formWidgets::label("label_3", QStringLiteral("Threshold : "), probesWidget);
    sb_voltThreshold = new QDoubleSpinBox(probesWidget);
    sb_voltThreshold->setObjectName(QStringLiteral("sb_voltThreshold"));
    sb_voltThreshold->setDecimals(0);
    // The range has to be set before the value: a spin box's default maximum is below 200 and
    // would cut the value down.
    sb_voltThreshold->setRange(1, 5000);
    sb_voltThreshold->setSingleStep(10);
    // Matches the default voltThreshold of LEDConfiguration. No slot is connected yet, so a
    // different number here would leave the field and the configuration disagreeing until the next
    // edit.
    sb_voltThreshold->setValue(200);
    sb_voltThreshold->setSuffix(QStringLiteral(" µV"));
    sb_voltThreshold->setAlignment(Qt::AlignCenter);
    // An entry that is not acceptable when editing ends goes to the nearest end of the range
    // instead of back to the previous value: a typed 0 becomes 1.
    sb_voltThreshold->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    thresholdForm->addRow(thresholdLabel, sb_voltThreshold);
    probesLayout->addLayout(thresholdForm);
    auto makeProbe = [&](const char* name, int number) {
        auto* box = new QCheckBox(QStringLiteral("Probe %1").arg(number), probesWidget);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    cb_probe_trig1 = makeProbe("cb_probe_trig1", 1);
    cb_probe_trig2 = makeProbe("cb_probe_trig2", 2);
    cb_probe_trig3 = makeProbe("cb_probe_trig3", 3);
    cb_probe_trig4 = makeProbe("cb_probe_trig4", 4);
    probesLayout->addLayout(spacedRow(cb_probe_trig1, cb_probe_trig2, "horizontalLayout_2"));
    probesLayout->addLayout(spacedRow(cb_probe_trig3, cb_probe_trig4, "horizontalLayout_3"));
    pb_sendConfig = new QPushButton(QStringLiteral("Send Configuration"), probesWidget);
    pb_sendConfig->setObjectName(QStringLiteral("pb_sendConfig"));
    probesLayout->addWidget(pb_sendConfig);
    stackedWidget->addWidget(probesWidget);
    optionsLayout->addWidget(stackedWidget);
    groupLayout->addWidget(optionsBox);

    auto* sequenceBox = new QGroupBox(QStringLiteral("LED Sequence(s)"), groupBox);
    sequenceBox->setObjectName(QStringLiteral("groupBox_5"));
    auto* sequenceLayout = new QVBoxLayout(sequenceBox);
    sequenceLayout->setObjectName(QStringLiteral("verticalLayout_16"));
    const QMargins margins = sequenceLayout->contentsMargins();
    sequenceLayout->setContentsMargins(margins.left(), margins.top(), margins.right(), 9);
    auto* progressRow = new QHBoxLayout;
    progressRow->setObjectName(QStringLiteral("horizontalLayout_49"));
    progressRow->setSpacing(6);
    // The two labels share one column, wide enough for the elapsed label's longer line
    // ("(hh:mm:ss:zzz)") in the font it is drawn with.
    const int labelColumnWidth =
        std::max(92, QFontMetrics(normalFont).horizontalAdvance(QStringLiteral("(hh:mm:ss:zzz)")) + 6);
    auto* progressLabel = formWidgets::label("label_37", QStringLiteral("Progression"), sequenceBox);
    progressLabel->setFixedSize(labelColumnWidth, 20);
    progressLabel->setWordWrap(true);
    progressLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progressLabel->setToolTip(QStringLiteral("Total duration of the whole sequence."));
    progressLabel->setFont(normalFont);
    progressRow->addWidget(progressLabel);
    progressBar_LEDSeq = new QProgressBar(sequenceBox);
    progressBar_LEDSeq->setObjectName(QStringLiteral("progressBar_LEDSeq"));
    progressBar_LEDSeq->setFixedSize(130, 25);
    progressBar_LEDSeq->setRange(0, 100);
    progressBar_LEDSeq->setValue(0);
    // Qt replaces %p with the percentage, while the second percent sign is printed as it stands: a
    // quarter of the way reads "25 %".
    progressBar_LEDSeq->setFormat(QStringLiteral("%p %"));
    progressBar_LEDSeq->setAlignment(Qt::AlignCenter);
    progressBar_LEDSeq->setFont(normalFont);
    progressRow->addWidget(progressBar_LEDSeq);
    sequenceLayout->addLayout(progressRow);
    auto* elapsedRow = new QHBoxLayout;
    elapsedRow->setObjectName(QStringLiteral("horizontalLayout_50"));
    auto* elapsedLabel = formWidgets::label("label_25", QStringLiteral("Time elapsed (hh:mm:ss:zzz)"), sequenceBox);
    elapsedLabel->setMinimumSize(labelColumnWidth, 20);
    elapsedLabel->setMaximumWidth(labelColumnWidth);
    elapsedLabel->setWordWrap(true);
    elapsedLabel->setFont(normalFont);
    elapsedRow->addWidget(elapsedLabel, 0, Qt::AlignLeft);
    te_timeElapsed = new QTimeEdit(sequenceBox);
    te_timeElapsed->setObjectName(QStringLiteral("te_timeElapsed"));
    // The time field is a display only: disabled, without buttons, and written by showElapsed and
    // restartSequenceProgress.
    te_timeElapsed->setEnabled(false);
    te_timeElapsed->setMinimumSize(130, 25);
    te_timeElapsed->setMaximumWidth(130);
    te_timeElapsed->setAlignment(Qt::AlignCenter);
    te_timeElapsed->setButtonSymbols(QAbstractSpinBox::NoButtons);
    te_timeElapsed->setDisplayFormat(QStringLiteral("   hh:mm:ss:zzz"));
    te_timeElapsed->setFont(normalFont);
    elapsedRow->addWidget(te_timeElapsed);
    sequenceLayout->addLayout(elapsedRow);
    groupLayout->addWidget(sequenceBox);
    for (QGroupBox* inner : {sourceBox, optionsBox, sequenceBox})
        inner->setFont(titleFont);
    root->addWidget(groupBox);

    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pb_ok = new QPushButton(QStringLiteral("OK"), this);
    pb_ok->setObjectName(QStringLiteral("pb_ok"));
    // Push buttons in a dialog are auto-default unless told otherwise. Turning this off for OK and
    // Cancel keeps Enter in the threshold field from closing the dialog.
    pb_ok->setAutoDefault(false);
    buttons->addWidget(pb_ok);
    pb_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    pb_cancel->setObjectName(QStringLiteral("pb_cancel"));
    pb_cancel->setAutoDefault(false);
    buttons->addWidget(pb_cancel);
    root->addLayout(buttons);
    root->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // A stacked widget starts on the first page added, here the operator page. This selects the
    // page that goes with the box ticked above and with the configuration's default type.
    stackedWidget->setCurrentIndex(acquisitionPage);
}

void LedTriggerDialog::initView()
{
    pb_ok->setStyleSheet(confirmButtonStyle);
    pb_cancel->setStyleSheet(cancelButtonStyle);
    te_timeElapsed->setTime(QTime(0, 0));
    // The position in this list is the probe number minus one, and it is also the index into
    // probesUsedAsTrigger and into the record's probe flags. Probe 3 is index 2 in all three.
    mProbeCheckBoxes = {cb_probe_trig1, cb_probe_trig2, cb_probe_trig3, cb_probe_trig4};
    initStopWatch();
}

void LedTriggerDialog::initStopWatch()
{
    mTotalTimeMs = 0;
    // initConnections connects to this particular instance. Creating another one later would leave
    // its timeout unconnected, and the progress display would no longer move.
    mStopWatch = QSharedPointer<StopWatchTimer>::create(nullptr);
    mStopWatch->init();
}

void LedTriggerDialog::initConnections()
{
    connect(pb_ok, &QPushButton::clicked, this, &LedTriggerDialog::onAcceptClicked);
    connect(pb_cancel, &QPushButton::clicked, this, &LedTriggerDialog::onCancelClicked);
    for (QCheckBox* box : {cb_trigAcq, cb_trigOperator, cb_trigProbe})
        connect(box, &QCheckBox::toggled, this, &LedTriggerDialog::onLEDTriggerChanged);
    // valueChanged is overloaded in Qt 5, so the version carrying a double has to be named.
    connect(sb_voltThreshold, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &LedTriggerDialog::onVoltThresholdChanged);
    for (QCheckBox* box : qAsConst(mProbeCheckBoxes))
        connect(box, &QCheckBox::toggled, this, &LedTriggerDialog::onProbeTriggerChanged);
    connect(pb_sendConfig, &QPushButton::clicked, this, &LedTriggerDialog::onSendConfigurationClicked);
    connect(pb_startLED, &QPushButton::clicked, this, &LedTriggerDialog::onStartLEDClicked);
    connect(pb_stopLED, &QPushButton::clicked, this, &LedTriggerDialog::onStopLEDClicked);
    connect(mStopWatch.data(), &StopWatchTimer::timeout, this, &LedTriggerDialog::updateProgressBar);
}

// Moving the tick calls this twice, first for the box that lost it and then for the box that
// gained it. When the user goes from acquisition to probes, the first report still carries type 1
// and the second type 2. The box is identified by sender(), so the slot must be reached through a
// signal; a direct call would emit the configuration without changing it.
void LedTriggerDialog::onLEDTriggerChanged(bool isChecked)
{
    if (isChecked) {
        QObject* box = sender();
        if (box == cb_trigAcq) {
            mLedConfiguration.ledTriggerType = int(LedTriggerType::Acquisition);
            stackedWidget->setCurrentIndex(acquisitionPage);
        } else if (box == cb_trigOperator) {
            mLedConfiguration.ledTriggerType = int(LedTriggerType::Operator);
            stackedWidget->setCurrentIndex(operatorPage);
        } else if (box == cb_trigProbe) {
            mLedConfiguration.ledTriggerType = int(LedTriggerType::Probes);
            // Threshold and flags are read afresh from the widgets because setSettings ticks the
            // probe boxes with their signals blocked, so onProbeTriggerChanged has not seen those
            // changes.
            mLedConfiguration.voltThreshold = sb_voltThreshold->value();
            mLedConfiguration.probesUsedAsTrigger.resize(mProbeCheckBoxes.size());
            for (int i = 0; i < mProbeCheckBoxes.size(); ++i)
                mLedConfiguration.probesUsedAsTrigger[i] = mProbeCheckBoxes.at(i)->isChecked();
            stackedWidget->setCurrentIndex(probesPage);
        }
    }
    // The box losing its tick reports too (with the configuration as it was).
    emit sendLEDConfiguration(mLedConfiguration);
}

// Stores the threshold without sending it. It leaves with the next report, for example from Send
// Configuration or OK.
void LedTriggerDialog::onVoltThresholdChanged(double value)
{
    mLedConfiguration.voltThreshold = value;
}

void LedTriggerDialog::onProbeTriggerChanged(bool isChecked)
{
    // A sender that is not one of the probe boxes gives -1 and is ignored.
    const int index = mProbeCheckBoxes.indexOf(qobject_cast<QCheckBox*>(sender()));
    if (index < 0)
        return;
    // Makes room before writing by index; flags already stored are kept and new ones start as
    // false.
    if (mLedConfiguration.probesUsedAsTrigger.size() <= index)
        mLedConfiguration.probesUsedAsTrigger.resize(mProbeCheckBoxes.size());
    mLedConfiguration.probesUsedAsTrigger[index] = isChecked;
}

void LedTriggerDialog::onSendConfigurationClicked(bool)
{
    emit sendLEDConfiguration(mLedConfiguration);
}

void LedTriggerDialog::onAcceptClicked(bool)
{
    // Sends once more for the operator and probe sources, which carries out threshold and probe
    // edits made since the box was ticked. With acquisition selected, OK only closes the dialog.
    if (mLedConfiguration.ledTriggerType != int(LedTriggerType::Acquisition))
        emit sendLEDConfiguration(mLedConfiguration);
    accept();
}

// Only closes the dialog: mLedConfiguration keeps the edits made while it was open.
void LedTriggerDialog::onCancelClicked(bool)
{
    reject();
}

void LedTriggerDialog::onStartLEDClicked(bool)
{
    emit sendStartHeadstageLED(true);
    restartSequenceProgress();
}

void LedTriggerDialog::onStopLEDClicked(bool)
{
    emit sendStartHeadstageLED(false);
    stopSequenceProgress();
}

void LedTriggerDialog::showElapsed(qint64 ms)
{
    // QTime wraps at midnight, so the time is held between 0 and 86,399,999 ms, the last
    // millisecond of a day. A run of 25 hours (90,000,000 ms) shows 23:59:59:999 instead of
    // 01:00:00:000. The bound also makes the cast to int fit.
    te_timeElapsed->setTime(QTime(0, 0).addMSecs(int(qBound<qint64>(0, ms, 86399999))));
}

// Runs on each timeout of the stopwatch. The bar counts in milliseconds, so a total of 10,000 with
// 2,500 elapsed reads 25 %.
void LedTriggerDialog::updateProgressBar()
{
    const int maximum = int(mTotalTimeMs);
    // Set again on each tick because setSettings may have changed the total and
    // stopSequenceProgress may have left the maximum at 100. A total of 0 gives the range 0 to 0,
    // which Qt draws as a busy indicator.
    progressBar_LEDSeq->setMaximum(maximum);
    const qint64 elapsed = mStopWatch->elapsed();
    if (mTotalTimeMs != 0.0) {
        if (elapsed >= maximum) {
            // The sequence is over.
            progressBar_LEDSeq->setValue(maximum);
            showElapsed(maximum);
            mStopWatch->stop();
            mStopWatch->reset();
        } else {
            // The cast cannot overflow, because elapsed is below maximum here and maximum is an
            // int.
            progressBar_LEDSeq->setValue(int(elapsed));
            showElapsed(elapsed);
        }
    } else {
        // No fixed end: the bar stays a busy indicator (range 0 to 0).
        showElapsed(elapsed);
    }
}

void LedTriggerDialog::stopSequenceProgress()
{
    mStopWatch->stop();
    mStopWatch->reset();
    // Without a fixed end the bar would stay in its busy state after the stop, so it gets an
    // ordinary range again and is shown full. With a fixed total it stays where the sequence
    // stopped. The time field keeps its last reading in both cases.
    if (mTotalTimeMs == 0.0) {
        progressBar_LEDSeq->setMaximum(100);
        progressBar_LEDSeq->setValue(100);
    }
}

// Clears the stopwatch and both displays before starting, so the new run counts from zero. The
// bar's maximum is left to the first tick of updateProgressBar.
void LedTriggerDialog::restartSequenceProgress()
{
    mStopWatch->reset();
    progressBar_LEDSeq->setValue(0);
    te_timeElapsed->setTime(QTime(0, 0));
    mStopWatch->start();
}

void LedTriggerDialog::setSettings(QSharedPointer<TavoSettings> settings)
{
    // A null record leaves the dialog as it was.
    if (!settings)
        return;
    // Channel indices count from 0 and the title from 1, so index 0 is shown as channel 1.
    setWindowTitle(antennaChannelNamePattern.arg(settings->getChannelIndex() + 1));
    // A record with fewer than four flags leaves the missing probes unticked.
    const QByteArray probes = settings->getProbesUsedAsTrigger();
    for (int i = 0; i < mProbeCheckBoxes.size(); ++i) {
        // Keeps these ticks from reaching onProbeTriggerChanged one by one. The flags enter the
        // configuration when the tick moves to the probe source in the switch below and
        // onLEDTriggerChanged reads the boxes.
        const QSignalBlocker blocker(mProbeCheckBoxes.at(i));
        mProbeCheckBoxes.at(i)->setChecked(i < probes.size() && probes.at(i) != 0);
    }
    // Signals are not blocked here, so a changed value reaches the configuration through
    // onVoltThresholdChanged, already rounded and held to the field's range: 6000 is stored as
    // 5000. It comes before the switch so that the reports sent from there carry it.
    sb_voltThreshold->setValue(settings->getVoltThreshold());
    mTotalTimeMs = settings->getTotalTime();
    const int type = settings->getLedTriggerType();
    switch (type) {
    case int(LedTriggerType::Operator):
        // The type is stored before the tick moves, so that the report from the box losing its
        // tick already names the new source. This differs from a click by the user, where that
        // first report has the old type.
        mLedConfiguration.ledTriggerType = type;
        cb_trigAcq->setChecked(false);
        cb_trigProbe->setChecked(false);
        // The boxes are auto-exclusive, so this call is what moves the tick: the previous box is
        // unticked and reports first, then this one reports and switches the page. A box that was
        // already ticked emits nothing.
        cb_trigOperator->setChecked(true);
        break;
    case int(LedTriggerType::Acquisition):
        mLedConfiguration.ledTriggerType = type;
        cb_trigOperator->setChecked(false);
        cb_trigProbe->setChecked(false);
        cb_trigAcq->setChecked(true);
        break;
    case int(LedTriggerType::Probes):
        mLedConfiguration.ledTriggerType = type;
        cb_trigProbe->setChecked(true);
        cb_trigOperator->setChecked(false);
        cb_trigAcq->setChecked(false);
        break;
    default:
        // An unknown type leaves the ticked box and the page as they were.
        break;
    }
}

// True enables the LED buttons and, for the acquisition and probe sources, starts the progress
// from zero at once. With the operator source the display waits for onStartLEDClicked. False stops
// the progress whatever the source, including a run the operator started.
void LedTriggerDialog::blockForAcquisition(bool block)
{
    pb_startLED->setEnabled(block);
    pb_stopLED->setEnabled(block);
    if (!block)
        stopSequenceProgress();
    else if (mLedConfiguration.ledTriggerType != int(LedTriggerType::Operator))
        restartSequenceProgress();
}

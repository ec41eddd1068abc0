/*
 * Shows the live voltages of an Intan headstage as a dock: a plot with one axis rect per
 * electrode, and two spin boxes that keep the voltage axis symmetric about zero. The constructor
 * only lays out the form; the first Intan record given to setSettings connects the slots and
 * builds the rects, and later records replace the dock's copy. The two range slots mirror each
 * other's box and pass the new range on by signal. Edits made on a settings page come in through
 * editSettings and leave through sendSettings.
 */
#include "consolewidgets/IntanChannelWidget.h"

#include <QDebug>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "common/constants/ConsoleConstants.h"
#include "plots/TraceProperties.h"
#include "consolewidgets/TraceStyle.h"
#include "plots/ChannelGraph.h"
#include "plots/IntanAxisRect.h"
#include "plots/IntanChannelPlot.h"
#include "signals/AInGlobalSettings.h"
#include "signals/IntanSettings.h"
#include "usb/DataModel.h"
#include "common/LogCategories.h"
#include "common/TraceKinds.h"
#include "consolewidgets/ConsoleFormConstants.h"
#include "widgets/FormWidgets.h"

namespace
{
constexpr double rangeLimitMv = 10.0;

// Decimals and range are set before the value: a new QDoubleSpinBox has 2 decimals and runs from 0
// to 99.99, so a value of -10 set first would be held at 0.
QDoubleSpinBox* rangeBox(QWidget* parent, const char* name, double minimum, double maximum, double value)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAlignment(Qt::AlignCenter);
    box->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    box->setDecimals(3);
    box->setSuffix(QStringLiteral(" mV"));
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

// The value as the boxes compare it: whole microvolts.
int microvolts(double mv)
{
    // The cast cuts toward zero on both sides, so -2.5 mV gives -2500 and 2.5 mV gives 2500, and
    // the mirror checks compare integers instead of doubles.
    return int(mv * 1000.0);
}
} // namespace

// A null global is replaced by a fresh record, so the methods below use mGlobal without a check.
// The range boxes stay unconnected until the first record arrives.
IntanChannelWidget::IntanChannelWidget(int channelIndex, QSharedPointer<AInGlobalSettings> global, QWidget* parent)
    : AbstractChannelWidget(channelIndex, parent)
    , mGlobal(global ? std::move(global) : QSharedPointer<AInGlobalSettings>::create())
{
    setObjectName(QStringLiteral("IntanChannelWidget"));
    setMinimumSize(600, 185);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("widgetTest"));
    auto* row = new QHBoxLayout(content);

    QVBoxLayout* column = buildControlColumn(content, dockEditText, false, 120, 120, QStringLiteral("verticalLayout"),
                                             QString(), QStringLiteral("verticalLayout_2"));
    auto* rangeGroup = new QGroupBox(QStringLiteral("Y-Axis Range (mV)"), content);
    rangeGroup->setObjectName(QStringLiteral("groupBox"));
    auto* rangeLayout = new QVBoxLayout(rangeGroup);
    // The two ranges meet at 0 and have the same size, so the negated value of one box always fits
    // the other.
    dsb_minRange = rangeBox(rangeGroup, "dsb_minRange", -rangeLimitMv, 0, -rangeLimitMv);
    dsb_maxRange = rangeBox(rangeGroup, "dsb_maxRange", 0, rangeLimitMv, rangeLimitMv);
    rangeLayout->addWidget(dsb_minRange);
    rangeLayout->addWidget(dsb_maxRange);
    dsb_minRange->setWhatsThis(tr("The bottom of every electrode's voltage axis, in mV."));
    dsb_maxRange->setWhatsThis(tr("The top of every electrode's voltage axis, in mV."));
    column->insertWidget(1, rangeGroup);
    row->addLayout(column);

    addSeparator(row, content, QStringLiteral("line"));

    auto* titleColumn = new QVBoxLayout;
    titleColumn->addStretch();
    titleColumn->addSpacing(30);
    auto* axisTitle = formWidgets::label("lb_title_axis", QStringLiteral("Voltage (mV)"), content);
    axisTitle->setAlignment(Qt::AlignJustify | Qt::AlignVCenter);
    titleColumn->addWidget(axisTitle);
    titleColumn->addSpacing(5);
    titleColumn->addStretch();
    row->addLayout(titleColumn);

    mIntanPlot = new IntanChannelPlot(content);
    mIntanPlot->setObjectName(QStringLiteral("widgetGraph"));
    mIntanPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    row->addWidget(mIntanPlot);
    setWidget(content);

    setDeviceIdentifier(nsConsoleDevices::Hdmi);
    setTitle(hdmiIntanChannelName);
}

IntanChannelWidget::~IntanChannelWidget()
{
    // The rects leave the plot before the plot goes with the form.
    mElectrodeRects.clear();
}

// The dock keeps its own copy of the record, so later changes to the caller's object do not reach
// it. mSettings and mIntanSettings point to that same copy.
void IntanChannelWidget::setSettings(QSharedPointer<SignalSettings> settings)
{
    const auto intan = qSharedPointerDynamicCast<IntanSettings>(settings);
    if (!intan) {
        qCDebug(lcConsoleWidgets) << Q_FUNC_INFO << "not an Intan record; the dock keeps what it had";
        return;
    }
    // Tested before the copy is stored, since mIntanSettings is set from then on. createAxisRect
    // reads the electrodes from the new copy and so has to run after the assignment.
    const bool first = !mIntanSettings;
    mIntanSettings = QSharedPointer<IntanSettings>::create(*intan);
    mSettings = mIntanSettings;
    if (first) {
        initView();
        createAxisRect();
        initConnections();
    }
    takeGlobalTrigger(mGlobal);
    setChannelIndex(mIntanSettings->getChannelIndex());
    setAcquisitionStatus(1);
    showTitle(hdmiIntanChannelName);
}

void IntanChannelWidget::initView()
{
    pb_config->setIcon(mEditIcon);
    pb_graphOptions->setIcon(mGraphIcon);
    // A unique connection keeps a repeated call from running the slot twice for one change.
    connect(dsb_minRange, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &IntanChannelWidget::onMinRangeYChanged, Qt::UniqueConnection);
    connect(dsb_maxRange, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &IntanChannelWidget::onMaxRangeYChanged, Qt::UniqueConnection);
}

void IntanChannelWidget::initConnections()
{
    connect(pb_config, &QPushButton::clicked, this, &IntanChannelWidget::onEditChannelClicked, Qt::UniqueConnection);
    connect(pb_graphOptions, &QPushButton::clicked, this, &IntanChannelWidget::onGraphOptionsClicked,
            Qt::UniqueConnection);
}

void IntanChannelWidget::createAxisRect()
{
    // The plot leaves the dock's widget tree when the dock goes (the base takes care of it) and
    // is deleted by its last holder.
    if (!mPlot)
        mPlot = QSharedPointer<ChannelPlot>(mIntanPlot, &QObject::deleteLater);
    if (!mIntanSettings)
        return;
    const QList<int> electrodes = mIntanSettings->getElectrodes();
    mIntanPlot->setAllowNotes(true);
    for (int i = 0; i < electrodes.size(); ++i)
        addElectrodeAxisRect(i, electrodes.at(i), electrodes.size());
}

void IntanChannelWidget::addElectrodeAxisRect(int i, int electrode, int count)
{
    // Each rect takes the next row of the plot's layout: top to bottom in the list's order.
    auto rect = QSharedPointer<IntanAxisRect>::create(mIntanPlot, true);
    // The electrode counts from 0 and its label from 1, while i is the place in the list.
    // Electrodes 0, 1, 4 and 7 are labelled with 1, 2, 5 and 8; the first is the main rect and the
    // last, i = 3, shows the time axis. A lone electrode takes both roles.
    rect->setAxisLabel(electrodeShortTraceName.arg(electrode + 1));
    if (i == count - 1)
        rect->showTimeAxis();
    if (i == 0)
        mIntanPlot->setMainAxisRect(rect);
    else
        mIntanPlot->addAxisRect(rect);
    mElectrodeRects.append(rect);
}


void IntanChannelWidget::editSettings(AbstractSettingsWidget* settingWidget)
{
    // On false nothing was taken over: the title stays and no settings are sent.
    if (!takeEditedInput(settingWidget, mIntanSettings, nsConsoleDevices::Hdmi, mGlobal))
        return;
    showTitle(hdmiIntanChannelName);
    emit sendSettings(mSettings);
}

void IntanChannelWidget::resetTrigger()
{
    resetGlobalTrigger(mGlobal);
}

// Typing 5 while the lower box holds -10 compares -10000 with -5000 and sets the lower box to -5.
// That runs onMinRangeYChanged, which finds 5000 on both sides and returns, so the boxes do not
// call each other endlessly and the range goes out once.
void IntanChannelWidget::onMaxRangeYChanged(double value)
{
    if (microvolts(dsb_minRange->value()) == microvolts(-value))
        return;
    dsb_minRange->setValue(-value);
    emit sendNewRangeY(QCPRange(-value, value));
}

void IntanChannelWidget::onMinRangeYChanged(double value)
{
    if (microvolts(dsb_maxRange->value()) == microvolts(-value))
        return;
    dsb_maxRange->setValue(-value);
    emit sendNewRangeY(QCPRange(value, -value));
}

// Setting the upper box already mirrors the lower one through the slots, so for a range such as -4
// to 4 the second call changes nothing.
void IntanChannelWidget::setRangeYWidgetValue(QCPRange range)
{
    dsb_maxRange->setValue(range.upper);
    dsb_minRange->setValue(range.lower);
}

void IntanChannelWidget::onGraphOptionsClicked(bool)
{
    // The left axis takes the name of the trace unless the trace is a filtered one, which leaves
    // the label alone. The pointers are tested from left to right before the axis rect is used.
    applyGraphOptions(mIntanPlot, [](const TraceProperties& trace, QCPGraph* target) {
        if (target && trace.graphType != nsTraceKinds::Filtered && target->keyAxis() && target->keyAxis()->axisRect())
            target->keyAxis()->axisRect()->axis(QCPAxis::atLeft)->setLabel(trace.name);
    });
}

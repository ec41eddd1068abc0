/*
 * Lets the user shape an LED pulse from its rise, plateau and fall times while writing straight
 * into a shared settings record. setSettings remembers the record's timing and fills the boxes;
 * from then on, each change of a box runs a handler that updates the record, then the active time
 * and error display, then the preview. The record stores time on rather than the plateau, so one
 * is derived from the other through the two edges. Since edits are live, accepting writes nothing
 * more, while rejecting has to put the remembered timing back.
 */
#include "consolewidgets/TavoSmoothingEdgeDialog.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "common/WarningBox.h"
#include "signals/TavoSettings.h"
#include "widgets/FormWidgets.h"

namespace
{
const QString errorStyle = QStringLiteral("background-color: red;");
const QString errorTextStyle = QStringLiteral("color : red");
// %1 takes the active time and %2 the period, so the chained arg calls in updateActiveTime must
// keep that order.
const QString errorText = QStringLiteral("Error | Active Time (%1 ms) must be smaller than the period (%2 ms).");
const QColor accent(78, 156, 207);

// A template because the edges use an integer box and the plateau a double one. The minimum of 0
// means no part of the pulse can be entered as negative.
template <typename Box>
Box* timeBox(QWidget* parent, const char* name, double maximum, const QString& toolTip)
{
    auto* box = new Box(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(0, maximum);
    box->setSuffix(QStringLiteral(" ms"));
    box->setAlignment(Qt::AlignCenter);
    box->setToolTip(toolTip);
    return box;
}

// Adding the content to the layout hands it over to the group box, whatever parent it was created
// with. With spacerBelow the stretch keeps the content at the top of a tall grid cell.
QGroupBox* group(QWidget* parent, const char* name, const QString& title, QWidget* content, bool spacerBelow)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMinimumWidth(150);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(content);
    if (spacerBelow)
        layout->addStretch();
    return box;
}
} // namespace

TavoSmoothingEdgeDialog::TavoSmoothingEdgeDialog(QWidget* parent) : QDialog(parent)
{
    // Creates the boxes, buttons and plot that the rest of the constructor uses, so it has to run
    // first.
    buildForm();
    setWindowTitle(QStringLiteral("Smoothing Edge(s)"));
    setWindowModality(Qt::WindowModal);
    setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    initPlot();
    connect(pb_ok, &QPushButton::clicked, this, &TavoSmoothingEdgeDialog::onAcceptClicked);
    connect(pb_cancel, &QPushButton::clicked, this, &TavoSmoothingEdgeDialog::onCancelClicked);
    // QOverload picks the numeric signal where valueChanged also has a text overload.
    connect(sb_risingTime, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &TavoSmoothingEdgeDialog::onRisingTimeChanged);
    connect(sb_plateauTime, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &TavoSmoothingEdgeDialog::onPlateauTimeChanged);
    connect(sb_fallingTime, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &TavoSmoothingEdgeDialog::onFallingTimeChanged);
}

TavoSmoothingEdgeDialog::~TavoSmoothingEdgeDialog() = default;

void TavoSmoothingEdgeDialog::buildForm()
{
    setObjectName(QStringLiteral("TavoSmoothingEdgeDialog"));
    resize(734, 299);
    auto* outer = new QVBoxLayout(this);
    mGrid = new QGridLayout;
    outer->addLayout(mGrid);

    sb_risingTime = timeBox<QSpinBox>(this, "sb_risingTime", 65535,
                                      QStringLiteral("<b>Select pulse rise time</b><br>Range : 0 - 275 ms"));
    sb_fallingTime = timeBox<QSpinBox>(this, "sb_fallingTime", 65535,
                                       QStringLiteral("<b>Select pulse fall time</b><br>Range : 0 - 275 ms"));
    sb_plateauTime = timeBox<QDoubleSpinBox>(this, "sb_plateauTime", 4294970000.0,
                                             QStringLiteral("<b>Select pulse plateau time</b><br>Range : 0 - 65535 ms"));
    // Whole milliseconds only, so the conversion to int in activeTime loses no fraction.
    sb_plateauTime->setDecimals(0);
    sb_timeON = timeBox<QSpinBox>(this, "sb_timeON", 100000, QStringLiteral("<b>Pulse active time</b><br>(LED ON)"));
    // Display only: the value is always the sum computed in updateActiveTime, never typed in.
    sb_timeON->setEnabled(false);
    sb_timeON->setButtonSymbols(QAbstractSpinBox::NoButtons);

    auto* plateauRow = new QHBoxLayout;
    plateauRow->addStretch();
    plateauRow->addWidget(group(this, "groupBox_2", QStringLiteral("Plateau Time"), sb_plateauTime, false));
    plateauRow->addStretch();
    mGrid->addLayout(plateauRow, 0, 1);
    mGrid->addWidget(group(this, "groupBox_4", QStringLiteral("Active Time"), sb_timeON, false), 0, 2);
    mGrid->addWidget(group(this, "groupBox", QStringLiteral("Rise Time"), sb_risingTime, true), 1, 0);

    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    auto* page = new QWidget(stackedWidget);
    page->setObjectName(QStringLiteral("page"));
    auto* pageLayout = new QVBoxLayout(page);
    plot = new QCustomPlot(page);
    plot->setObjectName(QStringLiteral("plot"));
    plot->setMinimumSize(380, 150);
    plot->setToolTip(QStringLiteral("<b>Pulse preview</b>"));
    pageLayout->addWidget(plot);
    auto* page2 = new QWidget(stackedWidget);
    page2->setObjectName(QStringLiteral("page_2"));
    auto* page2Layout = new QVBoxLayout(page2);
    auto* invalid = formWidgets::label("label", QStringLiteral("INVALID PREVIEW !"), page2);
    invalid->setAlignment(Qt::AlignCenter);
    page2Layout->addWidget(invalid);
    // The order of the two pages matters: updatePreview selects index 0 for the plot and index 1
    // for the invalid message.
    stackedWidget->addWidget(page);
    stackedWidget->addWidget(page2);
    stackedWidget->setCurrentIndex(0);
    mGrid->addWidget(stackedWidget, 1, 1);
    mGrid->addWidget(group(this, "groupBox_3", QStringLiteral("Fall Time"), sb_fallingTime, true), 1, 2);
    mGrid->setColumnStretch(0, 0);
    // Only the middle column takes extra width, so the plot grows with the dialog while the edge
    // boxes keep their size.
    mGrid->setColumnStretch(1, 2);
    mGrid->setColumnStretch(2, 0);

    auto* note = new QLabel(QStringLiteral("* Smoothing edges options will only take effect if antenna is paired with an "
                                           "headstage with version 2.5.0 or higher."),
                            this);
    note->setObjectName(QStringLiteral("label_2"));
    outer->addWidget(note);

    auto* buttons = new QHBoxLayout;
    lb_error = new QLabel(this);
    lb_error->setObjectName(QStringLiteral("lb_error"));
    buttons->addWidget(lb_error);
    buttons->addStretch();
    pb_ok = new QPushButton(QStringLiteral("OK"), this);
    pb_ok->setObjectName(QStringLiteral("pb_ok"));
    pb_ok->setStyleSheet(QStringLiteral("background-color: rgb(39, 174, 96); color: #302F2F;"));
    pb_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    pb_cancel->setObjectName(QStringLiteral("pb_cancel"));
    pb_cancel->setStyleSheet(QStringLiteral("background-color: rgb(192, 57, 43); color: #302F2F;"));
    // Enter in a time box confirms that box, not the dialog.
    for (QPushButton* button : {pb_ok, pb_cancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    buttons->addWidget(pb_ok);
    buttons->addWidget(pb_cancel);
    outer->addLayout(buttons);
}

void TavoSmoothingEdgeDialog::initPlot()
{
    // This graph lasts only until the first updatePreview, which clears all graphs; the axis
    // styling below stays.
    QCPGraph* graph = plot->addGraph();
    graph->setAdaptiveSampling(true);
    auto ticker = QSharedPointer<QCPAxisTickerTime>::create();
    // The time ticker reads axis values as seconds and %z prints the milliseconds, which is why
    // pulseShape divides by 1000.
    ticker->setTimeFormat(QStringLiteral("%m:%s:%z"));
    plot->xAxis->setTicker(ticker);
    plot->xAxis->grid()->setVisible(false);
    plot->yAxis->setVisible(false);
    const QPen gray(Qt::gray, 1);
    QPen grid(Qt::gray, 0.5, Qt::DotLine);
    for (QCPAxis* axis : plot->axisRect()->axes()) {
        axis->setLabelColor(Qt::gray);
        axis->setTickLabelColor(Qt::gray);
        axis->setBasePen(gray);
        axis->setTickPen(gray);
        axis->setSubTickPen(gray);
        axis->grid()->setPen(grid);
        axis->grid()->setSubGridVisible(false);
        axis->setSelectedLabelColor(accent);
        axis->setSelectedTickLabelColor(accent);
        axis->setSelectedBasePen(QPen(accent, 1));
        axis->setSelectedTickPen(QPen(accent, 1));
        axis->setSelectedSubTickPen(QPen(accent, 1));
    }
    plot->setBackground(QColor(48, 47, 47));
    plot->replot();
}

// Shares the caller's record instead of copying it, so edits are visible to the caller before OK
// is pressed. With a null record the boxes keep their values, the handlers do nothing and the
// timing counts as invalid.
void TavoSmoothingEdgeDialog::setSettings(QSharedPointer<TavoSettings> settings)
{
    mSettings = settings;
    if (!mSettings)
        return;
    // Must be saved before any box is filled, because setValue fires the handlers, which overwrite
    // time on from a half-filled form. With rise 10, fall 20 and time on 100, the plateau is 70;
    // starting from zeroed boxes, time on passes through 70 and 80 before it is 100 again.
    mSavedRisingEdgeMs = mSettings->getRisingEdgeMs();
    mSavedFallingEdgeMs = mSettings->getFallingEdgeMs();
    mSavedPlateauMs = int(mSettings->getTimeOnInMs() - (mSettings->getFallingEdgeMs() + mSettings->getRisingEdgeMs()));
    sb_plateauTime->setValue(mSavedPlateauMs);
    sb_risingTime->setValue(mSettings->getRisingEdgeMs());
    sb_fallingTime->setValue(mSettings->getFallingEdgeMs());
    sb_timeON->setValue(int(mSettings->getTimeOnInMs()));
    // Needed even after the calls above, since a box that already held its value emits no signal
    // and the period may differ from the previous record's.
    updateActiveTime();
    updatePreview();
}

// Reads the boxes, not the record, so it is right even while the record's time on still lags
// behind an edit.
int TavoSmoothingEdgeDialog::activeTime() const
{
    return sb_risingTime->value() + sb_fallingTime->value() + int(sb_plateauTime->value());
}

// The active time must lie strictly between 0 and the period: with a period of 200 ms, 199 is
// accepted and 200 is not. Colouring, preview and OK all rely on this one test.
bool TavoSmoothingEdgeDialog::isEdgeTimingValid() const
{
    const int active = activeTime();
    return mSettings && active < mSettings->getPeriodInMs() && active > 0;
}

// Changing an edge keeps the plateau and moves the active time: with plateau 70 and fall 20,
// raising the rise from 10 to 30 takes time on from 100 to 120. updateActiveTime must come before
// updatePreview, which draws from the record.
void TavoSmoothingEdgeDialog::onRisingTimeChanged(int timeMs)
{
    if (!mSettings)
        return;
    mSettings->setRisingEdgeMs(timeMs);
    updateActiveTime();
    updatePreview();
}

void TavoSmoothingEdgeDialog::onFallingTimeChanged(int timeMs)
{
    if (!mSettings)
        return;
    mSettings->setFallingEdgeMs(timeMs);
    updateActiveTime();
    updatePreview();
}

// The argument is unused because the record has no plateau of its own; the new value reaches it as
// part of time on.
void TavoSmoothingEdgeDialog::onPlateauTimeChanged(double)
{
    if (!mSettings)
        return;
    mSettings->setTimeOnInMs(activeTime());
    updateActiveTime();
    updatePreview();
}

void TavoSmoothingEdgeDialog::updateActiveTime()
{
    if (!mSettings)
        return;
    const int active = activeTime();
    sb_timeON->setValue(active);
    // Written even when the timing is invalid, so the record can hold a rejected value until it is
    // corrected or the dialog is cancelled.
    mSettings->setTimeOnInMs(active);
    const QString boxStyle = isEdgeTimingValid() ? QString() : errorStyle;
    for (QWidget* box : {static_cast<QWidget*>(sb_fallingTime), static_cast<QWidget*>(sb_plateauTime),
                         static_cast<QWidget*>(sb_risingTime)})
        box->setStyleSheet(boxStyle);
    if (isEdgeTimingValid()) {
        lb_error->setText(QString());
        return;
    }
    lb_error->setStyleSheet(errorTextStyle);
    lb_error->setText(errorText.arg(active).arg(mSettings->getPeriodInMs()));
}

// Gives the corners of one period in seconds, with height 1 for full current. Rise 10, fall 20,
// time on 100 and period 200 give a plateau of 70 and the points (0, 0), (0.01, 1), (0.08, 1),
// (0.1, 0) and (0.2, 0).
QVector<QPointF> TavoSmoothingEdgeDialog::pulseShape() const
{
    if (!mSettings)
        return {};
    const int rise = mSettings->getRisingEdgeMs();
    const int fall = mSettings->getFallingEdgeMs();
    const int timeOn = int(mSettings->getTimeOnInMs());
    const int plateau = int(mSettings->getTimeOnInMs() - (fall + rise));
    return {QPointF(0, 0), QPointF(rise / 1000.0, 1), QPointF((plateau + rise) / 1000.0, 1),
            QPointF(timeOn / 1000.0, 0), QPointF(int(mSettings->getPeriodInMs()) / 1000.0, 0)};
}

void TavoSmoothingEdgeDialog::updatePreview()
{
    // The graph is rebuilt on each update, so its pen, brush and sampling have to be set again
    // here.
    plot->clearGraphs();
    QCPGraph* graph = plot->addGraph();
    QColor fill = accent;
    fill.setAlpha(20);
    graph->setBrush(fill);
    graph->setPen(QPen(accent, 2));
    graph->setAntialiased(false);
    graph->setAdaptiveSampling(true);
    if (!isEdgeTimingValid()) {
        stackedWidget->setCurrentIndex(1);
        return;
    }
    stackedWidget->setCurrentIndex(0);
    QVector<double> keys, values;
    for (const QPointF& point : pulseShape()) {
        keys << point.x();
        values << point.y();
    }
    // The last argument promises keys in ascending order. That holds because the validity test has
    // passed and updateActiveTime has made time on equal to the sum of three non-negative parts.
    graph->setData(keys, values, true);
    plot->rescaleAxes();
    plot->replot();
}

// Nothing is copied on success, as the handlers have already filled the record. On invalid timing
// the dialog stays open with the entries untouched.
void TavoSmoothingEdgeDialog::onAcceptClicked(bool)
{
    if (isEdgeTimingValid()) {
        accept();
        return;
    }
    beepAndWarn(QStringLiteral("Error"), QStringLiteral("<b>There is a modulation error!</b>"),
                QStringLiteral("<nobr>Please correct it before accepting the smoothing options.</nobr>"), this);
}

void TavoSmoothingEdgeDialog::onCancelClicked(bool)
{
    reject();
}

// Overridden so that Escape and the window's close button restore the record too, since QDialog
// sends both through reject.
void TavoSmoothingEdgeDialog::reject()
{
    if (mSettings) {
        // Adds up to the original time on, even when the edges were longer than it: time on 20
        // with edges of 15 and 15 saves a plateau of -10, and -10 + 15 + 15 is 20. The boxes could
        // not supply this, as they stop at 0.
        mSettings->setTimeOnInMs(mSavedPlateauMs + mSavedRisingEdgeMs + mSavedFallingEdgeMs);
        mSettings->setRisingEdgeMs(mSavedRisingEdgeMs);
        mSettings->setFallingEdgeMs(mSavedFallingEdgeMs);
    }
    QDialog::reject();
}

/*
 * Edits the rise, plateau and fall times of a pulse and previews the resulting shape. A change in
 * one of the three boxes runs its slot, which updates mPulse, then validateEdges, which refreshes
 * the active time and the error display, and then updatePreview, which redraws the curve or shows
 * the invalid page. The boxes are the source for the sum and the validity check, while mPulse is
 * what the preview draws and the caller reads. The period comes in with setPulse and cannot be
 * edited here.
 */
#include "lightsource/SmoothingEdgeDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "common/WarningBox.h"
#include "common/constants/WidgetConstants.h"
#include "widgets/FormWidgets.h"
#include "common/constants/PreviewPlotConstants.h"
#include "lightsource/LightSourcePlotGenerator.h"
#include "plots/QCPAbstractPlot.h"

namespace {
QSpinBox* msBox(QWidget* parent, const QString& name, int maximum, const QString& toolTip)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0, maximum);
    box->setSuffix(QStringLiteral(" ms"));
    box->setAlignment(Qt::AlignCenter);
    box->setToolTip(toolTip);
    return box;
}

// Wraps one widget in a titled group. The widget may arrive with another parent: adding it to the
// layout makes it a child of the group.
QGroupBox* boxGroup(QWidget* parent, const QString& name, const QString& title, QWidget* content,
                    bool wide, bool spacerBelow)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    if (wide)
        group->setMinimumWidth(150);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(content);
    if (spacerBelow)
        layout->addStretch(1);
    return group;
}
} // namespace

SmoothingEdgeDialog::SmoothingEdgeDialog(QWidget* parent) : QDialog(parent)
{
    buildForm();
    setWindowTitle(lightSourceFormTexts::smoothingTitle);
    setWindowModality(Qt::WindowModal);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    preparePlot();

    // Connected only after buildForm and preparePlot, since the slots use the plot, the stack and
    // the error label. mTimeOn stays unconnected, so writing the sum into it starts no further
    // round.
    connect(mOk, &QPushButton::clicked, this, &SmoothingEdgeDialog::onAcceptClicked);
    connect(mCancel, &QPushButton::clicked, this, &SmoothingEdgeDialog::onCancelClicked);
    connect(mRisingTime, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SmoothingEdgeDialog::onRisingTimeChanged);
    connect(mPlateauTime, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SmoothingEdgeDialog::onTimeOnChanged);
    connect(mFallingTime, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SmoothingEdgeDialog::onFallingTimeChanged);
}

void SmoothingEdgeDialog::buildForm()
{
    setObjectName(QStringLiteral("SmoothingEdgeDialog"));
    resize(734, 310);

    // The boxes accept 0 .. 65535 ms; the tool tips keep the wording users know.
    mRisingTime = msBox(this, QStringLiteral("sb_risingTime"), 65535,
                        QStringLiteral("<b>Select pulse rise time</b><br>Range : 0 - 2147483647 ms"));
    mPlateauTime = msBox(this, QStringLiteral("sb_plateauTime"), 65535,
                         QStringLiteral("<b>Select pulse plateau time</b><br>Range : 0 - 2147483647 ms"));
    mFallingTime = msBox(this, QStringLiteral("sb_fallingTime"), 65535,
                         QStringLiteral("<b>Select pulse fall time</b><br>Range : 0 - 2147483647 ms"));
    // Display only: it is disabled and has no buttons, and its value comes from the sum of the
    // other three boxes.
    mTimeOn = msBox(this, QStringLiteral("sb_timeON"), 100000, QStringLiteral("<b>Pulse active time</b><br>(LED ON)"));
    mTimeOn->setPrefix(QString());
    mTimeOn->setEnabled(false);
    mTimeOn->setButtonSymbols(QAbstractSpinBox::NoButtons);

    auto* grid = new QGridLayout;
    auto* plateauRow = new QHBoxLayout;
    plateauRow->addStretch(1);
    plateauRow->addWidget(boxGroup(this, QStringLiteral("groupBox_2"), QStringLiteral("Plateau Time"), mPlateauTime,
                                   true, false));
    plateauRow->addStretch(1);
    grid->addLayout(plateauRow, 0, 1);
    grid->addWidget(boxGroup(this, QStringLiteral("groupBox_4"), QStringLiteral("Active Time"), mTimeOn, false, false),
                    0, 2);
    grid->addWidget(boxGroup(this, QStringLiteral("groupBox"), QStringLiteral("Rise Time"), mRisingTime, true, true),
                    1, 0);

    mStack = new QStackedWidget(this);
    mStack->setObjectName(QStringLiteral("stackedWidget"));
    auto* plotPage = new QWidget(mStack);
    plotPage->setObjectName(QStringLiteral("page"));
    auto* plotLayout = new QVBoxLayout(plotPage);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    mPlot = new QCustomPlot(plotPage);
    mPlot->setObjectName(QStringLiteral("plot"));
    mPlot->setMinimumSize(380, 150);
    mPlot->setToolTip(QStringLiteral("<b>Pulse preview</b>"));
    plotLayout->addWidget(mPlot);
    auto* invalidPage = new QWidget(mStack);
    invalidPage->setObjectName(QStringLiteral("page_2"));
    auto* invalidLayout = new QVBoxLayout(invalidPage);
    auto* invalidLabel = new QLabel(lightSourceFormTexts::invalidPreviewText, invalidPage);
    invalidLabel->setObjectName(QStringLiteral("label"));
    invalidLabel->setAlignment(Qt::AlignCenter);
    invalidLayout->addWidget(invalidLabel);
    // The order of these two calls gives the page numbers that updatePreview uses: 0 for the plot,
    // 1 for the invalid text.
    mStack->addWidget(plotPage);
    mStack->addWidget(invalidPage);
    mStack->setCurrentIndex(0);
    grid->addWidget(mStack, 1, 1);
    grid->addWidget(boxGroup(this, QStringLiteral("groupBox_3"), QStringLiteral("Fall Time"), mFallingTime, true, true),
                    1, 2);
    grid->setColumnStretch(0, 0);
    // Only the middle column stretches, so extra width goes to the preview and not to the time
    // boxes.
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 0);

    mError = new QLabel(this);
    mError->setObjectName(QStringLiteral("lb_error"));
    mOk = formWidgets::button("pb_ok", QStringLiteral("OK"), confirmButtonStyle, this);
    mCancel = formWidgets::button("pb_cancel", QStringLiteral("Cancel"), cancelButtonStyle, this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mError);
    buttons->addStretch(1);
    buttons->addWidget(mOk);
    buttons->addWidget(mCancel);

    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(buttons);
}

void SmoothingEdgeDialog::preparePlot()
{
    // graph(0) below needs an existing graph. This one is temporary, as updatePreview clears all
    // graphs on each call; the axis and background settings made here survive that.
    if (mPlot->graphCount() == 0)
        mPlot->addGraph();
    mPlot->graph(0)->setAdaptiveSampling(true);
    QSharedPointer<QCPAxisTickerTime> ticker(new QCPAxisTickerTime);
    // QCPAxisTickerTime reads axis values as seconds, so a key of 1.5 is labelled 00:01:500.
    ticker->setTimeFormat(QStringLiteral("%m:%s:%z"));
    mPlot->xAxis->setTicker(ticker);
    mPlot->xAxis->grid()->setVisible(false);
    mPlot->yAxis->setVisible(false);
    for (QCPAxisRect* rect : mPlot->axisRects()) {
        for (QCPAxis* axis : rect->axes())
            QCPAbstractPlot::applyAxisTheme(axis, true, plotSelectionColor);
    }
    mPlot->setBackground(QBrush(plotBackgroundColor, Qt::SolidPattern));
    mPlot->replot(QCustomPlot::rpRefreshHint);
}

// Loads a pulse by deriving the plateau, which has no field of its own here, from the active time
// and the two ramps. With all boxes at 0, an active time of 100 ms with ramps of 20 and 30 gives a
// plateau of 50, and the active time then runs through 50 and 70 back to 100 as the boxes are set.
void SmoothingEdgeDialog::setPulse(const nsLightSources::PulseSettings& pulse)
{
    mPulse = pulse;
    // Must be computed before a box is set, because the first change overwrites mPulse.timeOnInMs
    // with the sum of the boxes. The cast drops fractions of a millisecond, and the box raises a
    // negative result to 0.
    const int plateau = int(mPulse.timeOnInMs - double(mPulse.risingTimeInMs + mPulse.fallingTimeInMs));
    // Live: each box that changes recomputes the active time from the boxes.
    mPlateauTime->setValue(plateau);
    mRisingTime->setValue(mPulse.risingTimeInMs);
    mFallingTime->setValue(mPulse.fallingTimeInMs);
    // A spin box signals only when its value changes. If the new pulse has the same three times as
    // the old one, no slot runs, so the active time and the preview are refreshed here; the period
    // may still differ.
    mTimeOn->setValue(int(mPulse.timeOnInMs));
    updatePreview();
}

int SmoothingEdgeDialog::boxSum() const
{
    return mPlateauTime->value() + mRisingTime->value() + mFallingTime->value();
}

bool SmoothingEdgeDialog::isPulseValid() const
{
    const int sum = boxSum();
    // The sum must stay strictly below the period, so that some off time remains: with a period of
    // 100 ms, 99 is valid and 100 is not. A pulse of zero length is refused as well.
    return sum > 0 && double(sum) < mPulse.periodInMs;
}

void SmoothingEdgeDialog::onRisingTimeChanged(int timeMs)
{
    mPulse.risingTimeInMs = timeMs;
    validateEdges();
    updatePreview();
}

// Serves the plateau box, despite its name. The plateau is not stored in mPulse by itself; it
// counts only as part of the active time, so the whole sum is taken instead of the argument.
void SmoothingEdgeDialog::onTimeOnChanged(int timeMs)
{
    Q_UNUSED(timeMs)
    mPulse.timeOnInMs = boxSum();
    validateEdges();
    updatePreview();
}

void SmoothingEdgeDialog::onFallingTimeChanged(int timeMs)
{
    mPulse.fallingTimeInMs = timeMs;
    validateEdges();
    updatePreview();
}

void SmoothingEdgeDialog::validateEdges()
{
    const int sum = boxSum();
    mTimeOn->setValue(sum);
    // Taken from the sum and not from mTimeOn, whose range ends at 100000: three boxes at 40000
    // show 100000 there, while mPulse receives 120000.
    mPulse.timeOnInMs = sum;
    const QList<QSpinBox*> edges = {mFallingTime, mPlateauTime, mRisingTime};
    if (isPulseValid()) {
        mError->clear();
        mError->setStyleSheet(QString());
        for (QSpinBox* box : edges)
            box->setStyleSheet(QString());
        return;
    }
    // All three boxes turn red because the sum is at fault, and changing one or another of them
    // can correct it.
    for (QSpinBox* box : edges)
        box->setStyleSheet(QStringLiteral("background-color: red;"));
    mError->setStyleSheet(QStringLiteral("color : red"));
    mError->setText(lightSourceFormTexts::edgeErrorFormat.arg(sum).arg(mPulse.periodInMs, 0, 'g'));
}

void SmoothingEdgeDialog::updatePreview()
{
    // Starts from an empty plot each time, so curves do not pile up and the pen and brush must be
    // set again.
    mPlot->clearGraphs();
    QCPGraph* graph = mPlot->addGraph();
    graph->setBrush(QBrush(plotFillColor, Qt::SolidPattern));
    graph->setPen(QCPAbstractPlot::themePen(plotSelectionColor, 2));
    graph->setAntialiased(false);
    graph->setAdaptiveSampling(true);
    if (!isPulseValid()) {
        mStack->setCurrentIndex(1);
        return;
    }
    mStack->setCurrentIndex(0);
    const LightSourcePlotGenerator generator;
    const LightSourcePlotGenerator::Curve curve = generator.generateEdgePreview(mPulse);
    // The curve holds the keys at index 0 and the values at index 1. The last argument tells
    // QCustomPlot that the keys are already ascending, so it skips sorting; the generator has to
    // deliver them in that order.
    if (curve.size() >= 2)
        graph->setData(curve.at(0), curve.at(1), true);
    mPlot->rescaleAxes();
    mPlot->replot(QCustomPlot::rpRefreshHint);
}

void SmoothingEdgeDialog::showModulationError()
{
    beepAndWarn(lightSourceFormTexts::modulationErrorTitle, lightSourceFormTexts::modulationErrorText,
                lightSourceFormTexts::modulationErrorInformativeText, this);
}

// The argument is just the checked state of the button. An invalid pulse leaves the dialog open,
// so the times can be corrected.
void SmoothingEdgeDialog::onAcceptClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick)
    if (isPulseValid())
        accept();
    else
        showModulationError();
}

// Rejecting does not restore mPulse: getPulse would still return the edited times, so a caller has
// to look at the dialog result first.
void SmoothingEdgeDialog::onCancelClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick)
    reject();
}

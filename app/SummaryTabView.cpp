/*
 * Stacks one plot row per device summary and keeps the rows on a common time range.
 * addDeviceSummary appends a record and its axis rectangle together, and updateGraph pairs those
 * two lists by position. A drag or zoom on a row's time axis reaches updateGraph, which works out
 * the limits from the records and sets them on each row. Triggers and plot ends move a shared
 * count, and when it drops to zero the time window that updateGraph widens to is cleared.
 */
#include "app/SummaryTabView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

SummaryTabView::SummaryTabView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    auto* startButton = new QPushButton(tr("Start All"), this);
    startButton->setObjectName(QStringLiteral("pushButtonStartAll"));
    auto* stopButton = new QPushButton(tr("Stop All"), this);
    stopButton->setObjectName(QStringLiteral("pushButtonStopAll"));
    mSwitch = new QSlider(Qt::Horizontal, this);
    mSwitch->setObjectName(QStringLiteral("sliderRunning"));
    mSwitch->setRange(0, 1);
    mSwitch->setFixedWidth(50);
    mSwitch->setEnabled(false);
    bar->addWidget(startButton);
    bar->addWidget(stopButton);
    bar->addStretch();
    bar->addWidget(new QLabel(tr("Stopped"), this));
    bar->addWidget(mSwitch);
    bar->addWidget(new QLabel(tr("Running"), this));
    layout->addLayout(bar);

    mPlot = new QCustomPlot(this);
    mPlot->setObjectName(QStringLiteral("summaryPlot"));
    // QCustomPlot starts with an axis rectangle of its own; removing it leaves rows only for
    // device summaries.
    mPlot->plotLayout()->clear();
    mPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    layout->addWidget(mPlot, 1);

    connect(startButton, &QPushButton::clicked, this, &SummaryTabView::startAllslot);
    connect(stopButton, &QPushButton::clicked, this, &SummaryTabView::stopAllslot);
}

void SummaryTabView::addDeviceSummary(QObject* summary, const DeviceSummaryRecord& record)
{
    mDeviceSummaries.append(summary);
    mParallelSummaries.append(summary);
    mRecords.append(record);
    auto* rect = new QCPAxisRect(mPlot);
    mPlot->plotLayout()->addElement(mPlot->plotLayout()->rowCount(), 0, rect);
    connect(rect->axis(QCPAxis::atBottom), QOverload<const QCPRange&, const QCPRange&>::of(&QCPAxis::rangeChanged),
            this, &SummaryTabView::updateGraph);
    mAxisRects.append(rect);
}

void SummaryTabView::setDeviceSummaryRecord(int index, const DeviceSummaryRecord& record)
{
    if (index >= 0 && index < mRecords.size())
        mRecords[index] = record;
}

int SummaryTabView::switchValue() const
{
    return mSwitch->value();
}

void SummaryTabView::updateView(int idx)
{
    Q_UNUSED(idx)
}

void SummaryTabView::countTrigger(double timeMs)
{
    ++mActivePlots;
    // Only a trigger at exactly 0 starts a new time base; others just raise the count. The signal
    // carries seconds, so 1500 ms goes out as 1.5.
    if (timeMs == 0.0) {
        emit newSummaryPlotTimeBase(QDateTime::currentDateTime().toMSecsSinceEpoch() / 1000.0);
        emit broadcastPlotStatus(true);
    }
}

void SummaryTabView::acknowledgeNewLivePlotTrigger(double timeTrigger_ms)
{
    countTrigger(timeTrigger_ms);
}

void SummaryTabView::acknowledgeNewTimedAcqTrigger(double timeBegin_ms, double timeEnd_ms)
{
    countTrigger(timeBegin_ms);
    mTimeEnd = qMax(timeEnd_ms, mTimeEnd);
}

void SummaryTabView::acknowledgeEndOfActivePlot(int)
{
    --mActivePlots;
    // With two plots running, the first end takes the count to 1 and keeps the window; the second
    // clears it.
    if (mActivePlots <= 0) {
        mTimeBegin = 0.0;
        mTimeEnd = 0.0;
        emit broadcastPlotStatus(false);
    }
}

void SummaryTabView::toggleAutoZoom(bool value)
{
    mSwitch->setValue(value ? 1 : 0);
}

void SummaryTabView::toggleAutoZoom(int value)
{
    mSwitch->setValue(value != 0 ? 1 : 0);
}

void SummaryTabView::removeDeviceSummary(QString name)
{
    const QList<QObject*> copy = mDeviceSummaries;
    for (QObject* summary : copy) {
        if (!summary || !summary->objectName().contains(name, Qt::CaseSensitive))
            continue;
        // The position must be looked up before removeAll, since it also picks the entry in the
        // second list.
        const int index = mDeviceSummaries.indexOf(summary);
        if (index >= 0 && index < mParallelSummaries.size())
            mParallelSummaries.removeAt(index);
        mDeviceSummaries.removeAll(summary);
    }
}

void SummaryTabView::updateGraph(QCPRange range, QCPRange oldRange)
{
    Q_UNUSED(oldRange)
    emit updateDesiredTimeRange(int(maxShownTimeMs));
    // The range goes out by reference, so a directly connected slot can alter it before the limits
    // are read below.
    emit updateSummaryPlot(range);

    double lower = range.lower;
    double upper = range.upper;
    if (lower < 0)
        lower = 0;
    // Records without activity flags do not count. The lower limit follows the latest timeMin, so
    // 0 to 0 from resetZoom with one record from 1000 to 5000 becomes 1000 to 5000.
    for (const DeviceSummaryRecord& record : qAsConst(mRecords)) {
        if (record.activity.isEmpty())
            continue;
        upper = qMax(upper, record.timeMax);
        lower = qMax(lower, record.timeMin);
    }
    upper = qMin(upper, maxShownTimeMs);
    if (upper - lower > maxShownTimeMs)
        lower = upper - maxShownTimeMs;
    // While a timed acquisition runs, its end widens the view: an end of 500000 turns 1000 to 5000
    // into 0 to 500000.
    if (mTimeBegin > 0 || mTimeEnd > 0) {
        lower = qMin(mTimeBegin, lower);
        upper = qMax(mTimeEnd, upper);
    }

    const int count = qMin(mRecords.size(), mAxisRects.size());
    for (int i = 0; i < count; ++i) {
        const DeviceSummaryRecord& record = mRecords.at(i);
        QCPAxisRect* rect = mAxisRects.at(i);
        // Headroom above the data is a tenth of the maximum, but at most 100: 50 gives 55, 2000
        // gives 2100.
        const double top = std::trunc(record.valueMax + qMin(record.valueMax / 10.0, 100.0));
        rect->axis(QCPAxis::atLeft)->setRange(record.valueMin, top);
        QCPAxis* timeAxis = rect->axis(QCPAxis::atBottom);
        {
            // Setting the range here must not re-enter this slot.
            const QSignalBlocker blocker(timeAxis);
            timeAxis->setRange(lower, upper);
        }
        if (record.vectors.size() < 2)
            continue;
        const QList<QCPGraph*> graphs = rect->graphs();
        for (int j = 0; j < record.vectors.size() / 2; ++j) {
            // Graphs from earlier calls are refilled and new ones added only for traces that have
            // none yet, so redraws do not pile up graphs.
            QCPGraph* graph = j < graphs.size() ? graphs.at(j) : mPlot->addGraph(timeAxis, rect->axis(QCPAxis::atLeft));
            graph->setData(record.vectors.at(2 * j), record.vectors.at(2 * j + 1));
            const bool active = j < record.activity.size() && record.activity.at(j);
            graph->setBrush(active ? QBrush(Qt::blue) : QBrush(Qt::NoBrush));
        }
    }
    mPlot->replot(QCustomPlot::rpRefreshHint);
}

void SummaryTabView::resetZoom()
{
    updateGraph(QCPRange(0, 0), QCPRange(0, 0));
}

void SummaryTabView::startAllslot(bool state)
{
    Q_UNUSED(state)
    mSwitch->setValue(1);
    emit startAll();
}

void SummaryTabView::stopAllslot(bool state)
{
    Q_UNUSED(state)
    mSwitch->setValue(0);
    emit stopAll();
}

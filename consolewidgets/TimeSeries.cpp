#include "consolewidgets/TimeSeries.h"

#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

#include "common/constants/ConsoleConstants.h"

TimeSeries::TimeSeries(QWidget* parent)
    : QDialog(parent), mProperties(QSharedPointer<TimeSeriesProperties>::create())
{
    setWindowTitle(timeSeriesTitle);
    auto* layout = new QFormLayout(this);
    mSeries = new QSpinBox(this);
    mSeries->setObjectName(QStringLiteral("sb_numberOfSeries"));
    mSeries->setRange(1, 65535);
    mSeries->setValue(mProperties->numberOfSeries);
    mTimeOn = new QSpinBox(this);
    mTimeOn->setObjectName(QStringLiteral("sb_timeOn"));
    mTimeOn->setRange(0, 86400000);
    mTimeOn->setSuffix(QStringLiteral(" ms"));
    mTimeOn->setValue(mProperties->timeOnMs);
    mDelay = new QSpinBox(this);
    mDelay->setObjectName(QStringLiteral("sb_delay"));
    mDelay->setRange(0, 86400000);
    mDelay->setSuffix(QStringLiteral(" ms"));
    mDelay->setValue(mProperties->delayBetweenSeriesMs);
    mLaunch = new QPushButton(launchText, this);
    mLaunch->setObjectName(QStringLiteral("pb_launch"));
    layout->addRow(tr("Number of series"), mSeries);
    layout->addRow(tr("Time ON"), mTimeOn);
    layout->addRow(tr("Delay between series"), mDelay);
    layout->addRow(mLaunch);
    connect(mSeries, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { mProperties->numberOfSeries = v; });
    connect(mTimeOn, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { mProperties->timeOnMs = v; });
    connect(mDelay, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int v) { mProperties->delayBetweenSeriesMs = v; });
    connect(mLaunch, &QPushButton::clicked, this, &TimeSeries::onLaunchClicked);
}

void TimeSeries::onLaunchClicked()
{
    mRunning = !mRunning;
    mLaunch->setText(mRunning ? stopText : launchText);
    if (mRunning)
        emit sendTimeSeriesProperties(mProperties);
    emit sendStartTimeSeries(mRunning);
}

#pragma once

#include "realtime/DspFilterParams.h"

#include <QVector>
#include <QWidget>

#include <memory>

class ChannelPlot;
class ChannelAxisRect;
template <class T>
class QSharedPointer;

namespace Ui {
class FilterResponseTabWidget;
}

// The display filter of a channel: family, type, cut-offs, order and ripple on one tab, the
// attenuation against frequency on the other. The owning settings form loads it from the
// channel's filter list, gives it the channel's rate, listens to filterParametersChanged and
// reads the result back with getFilterParams. Cut-offs beyond half the rate are shown in
// red, not refused; setSamplingRate tells the owner when the active filter is invalid.
class FilterResponseTabWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FilterResponseTabWidget(QWidget *parent = nullptr);
    ~FilterResponseTabWidget() override;

    // The form's filter, four identical entries (one per trace of the channel's filter list).
    QVector<DspFilterParams> getFilterParams() const;
    // Loads the form from entry 0 and plots the filter when its cut-offs are valid.
    void setFilterParams(const QVector<DspFilterParams> &filters);
    // Stores the rate (-1: none yet), marks and limits the cut-offs; true when the filter is
    // switched on and a cut-off is invalid.
    bool setSamplingRate(double rate);
    void plotFilterResponse(const DspFilterParams &params);
    void clearActivation();

    double samplingRate() const { return mSamplingRate; }
    ChannelPlot *plot() const { return mPlot; }

signals:
    void filterParametersChanged(DspFilterParams filter);

public slots:
    void updateFrequencyControls();
    void updateFilterControls();

private slots:
    void onParameterChanged();

private:
    DspFilterParams formRecord() const;

    std::unique_ptr<Ui::FilterResponseTabWidget> ui;
    double mSamplingRate = -1.0;
    ChannelPlot *mPlot = nullptr;
    // The response rect; held here so that it leaves the plot before the plot goes.
    std::unique_ptr<QSharedPointer<ChannelAxisRect>> mResponseRect;
    // setSamplingRate clamps the boxes, which reports a change that must not check again
    // (the new check would clear the marks it has just set).
    bool mChecking = false;
};

#pragma once

#include <QList>
#include <QPointer>

#include "pluginframework/TracesOperation.h"
#include "plugins/Wavenor/filter/DspFilterFactory.h"

class ResponsePlot;

namespace Ui
{
class DspFilterOptionWidget;
}

// Filters chosen traces with an IIR filter (a 10th-order Butterworth low-, high-, band-pass
// or band-stop as the form offers it), forward and backward at each trace's own measured
// rate. One result per chosen trace, named "<header> <type>"; in a batch written to
// "<input>_<type>.orvex". Its form shows the traces, the type, the cut-offs kept below half
// of the rate and a live plot of the filter's response.
//
// A trace the filter refuses (cut-off at or above half of its rate, too few samples, ...)
// gets no result and is reported once per run: in a batch as a failed file of the error log,
// otherwise by one message on the GUI thread listing the refused traces.
class DspFilterOperation : public TracesOperation
{
    Q_OBJECT

public:
    explicit DspFilterOperation(QObject* parent = nullptr);
    ~DspFilterOperation() override;

    static inline const QString lowHint = QStringLiteral("*Low value must be less than half of the sampling rate.");
    static inline const QString highHint = QStringLiteral("*High value must be less than half of the sampling rate.");
    static inline const QString refusalTag = QStringLiteral("filter");
    static inline const QString errorTitle = QStringLiteral("Error");

    // The form with the offered headers (empty entries and "\n" left out), row 0 current.
    QWidget* optionsWidget() override;
    void readOptions() override;
    void compute(DataSeries::DataMapPtr traces) override;

    // The filter the operation applies, as the last readOptions took it from the form.
    DspFilterFactory::DspFilterParam params() const { return mParams; }
    ResponsePlot* responsePlot() const { return mResponsePlot; }

    // The message of an interactive run with refused traces (simple HTML).
    static QString refusalMessage(const QList<DspFilterFactory::RefusedTrace>& refused);

public slots:
    void setHeaders(QStringList headers) override;

private slots:
    void onValueChange();
    void updateFrequencyControls();
    void onHeaderSelected();
    void changeResultHeader();
    void onFilterNameChange(const QString& filterName);

private:
    DspFilterFactory::DspFilterParam formParams() const;
    void reportRefusals(const QList<DspFilterFactory::RefusedTrace>& refused);

    Ui::DspFilterOptionWidget* ui = nullptr;
    bool mIsFormReady = false;
    ResponsePlot* mResponsePlot = nullptr;
    QString mLowHint;
    QString mHighHint;
    DspFilterFactory::DspFilterParam mParams;
    // The options widget: parentless until a dialog shows it.
    QPointer<QWidget> mWidget;
};

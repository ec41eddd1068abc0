#pragma once

#include <QPointer>
#include <QVector>

#include "pluginframework/TracesOperation.h"

namespace Ui
{
class DecimationOperationWidget;
}

// Thins chosen traces by keeping every n-th point (n from 2 to 1000): plain sub-sampling,
// the kept points unchanged. One result per chosen trace, named "<header> Decimation";
// in a batch written to "<input>_Decimation.orvex".
class DecimationOperation : public TracesOperation
{
    Q_OBJECT

public:
    explicit DecimationOperation(QObject* parent = nullptr);
    ~DecimationOperation() override;

    static inline const QString resultName = QStringLiteral("Decimation");

    // The form with the offered headers (empty entries and "\n" left out), row 0 selected.
    QWidget* optionsWidget() override;
    void readOptions() override;
    void compute(DataSeries::DataMapPtr traces) override;

    // Every point whose index is a multiple of factor, per header of mData's headers.
    QVector<DataSeries> decimate(DataSeries::DataMapPtr traces) const;
    int decimationFactor() const { return mDecimationFactor; }

public slots:
    void setHeaders(QStringList headers) override;

private slots:
    void onHeaderSelected();
    void onDecimationChanged(int decimation);

private:
    Ui::DecimationOperationWidget* mForm = nullptr;
    int mDecimationFactor = 2;
    // The options widget: parentless until a batch dialog shows it.
    QPointer<QWidget> mWidget;
};

#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "pluginframework/TracesOperation.h"

namespace Ui
{
class ArtifactFilterOptionWidget;
}

// Removes the short switching artifact an LED leaves on electrode traces: finds the LED
// trace's switching edges (a change of 1 or more between the neighbours of a sample) and sets
// each chosen electrode trace to zero from every edge for the chosen width. Works on traces
// in memory only; one result per electrode trace, under its own header, named
// "Artifacts Removed". The LED trace and the electrode traces must share one time base.
class ArtifactRemoverOperation : public TracesOperation
{
    Q_OBJECT

public:
    explicit ArtifactRemoverOperation(QObject* parent = nullptr);
    ~ArtifactRemoverOperation() override;

    static inline const QString resultName = QStringLiteral("Artifacts Removed");

    void process(QString&) override {}
    // The offered traces (empty entries and "\n" left out) as electrode choices and as LED
    // choices, the last one current.
    QWidget* optionsWidget() override;
    void readOptions() override;
    void compute(DataSeries::DataMapPtr traces) override;

    // Positions i whose |v[i+1] - v[i-1]| rounds to 1 or more (0 at both ends), ascending.
    static QVector<int> findLedEdges(const QVector<double>& values);
    // Zeroes values from each edge up to the first sample at or after t[edge] + width, never
    // the last sample.
    static void removeArtifacts(const QVector<double>& times, QVector<double>& values, const QVector<int>& edges,
                                double widthMs);

    QStringList electrodeHeaders() const { return mElectrodeHeaders; }
    QString ledHeader() const { return mLedHeader; }
    double artifactWidth() const { return mArtifactWidth; }

public slots:
    void setHeaders(QStringList) override {}

private:
    Ui::ArtifactFilterOptionWidget* ui = nullptr;
    QStringList mElectrodeHeaders;
    QString mLedHeader;
    double mArtifactWidth = 0.5;
    QPointer<QWidget> mWidget;
};

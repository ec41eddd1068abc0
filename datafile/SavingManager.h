#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include <opencv2/core.hpp>

class DataModel;

// Turns the point buffers of a console's traces into sample matrices (64-bit floats, column 0
// the time in seconds, NaN where a cell has no value) and the header rows that go with them,
// for recording and export. Keeps nothing between calls; used on the console's thread.
//
// Matrix results are keyed: -1 is the main matrix (time, then one column per model that is
// not de-interleaved, in list order); position + 1 is the (time, value) matrix of the
// de-interleaved model (graph type 4) at that list position.
class SavingManager : public QObject
{
    Q_OBJECT

public:
    using Models = QList<QSharedPointer<DataModel>>;

    explicit SavingManager(QObject* parent = nullptr);

    // At most count of the oldest samples, for one block of a recording.
    // When taken is given, it receives per model how many of its oldest points the block
    // covers (saved, or passed over as unusable): exactly the points that may then leave it.
    // When from is given, each model's points start at its entry there (the points before it
    // were saved already) and taken counts from that position.
    QMap<int, cv::Mat> getSavingMatrices(const Models& models, int count, QVector<int>* taken = nullptr,
                                         const QVector<int>* from = nullptr) const;
    // Every buffered sample (from each model's entry of from on), for an export.
    QMap<int, cv::Mat> getExportMatrices(const Models& models, const QVector<int>* from = nullptr) const;
    // The samples before time, which then leave the models.
    QMap<int, cv::Mat> takeSamplesBefore(const Models& models, double time) const;
    // The samples at or before time of a stream whose models share one clock (an antenna's
    // series, the Intan electrodes): row r holds the r-th sample of every model, column 0 the
    // time of the first model's sample r (of the first model that has one, for a row the first
    // model lacks), column j + 1 model j's value. Every sample up to time is in the block,
    // whatever a model's count; values are kept as they are.
    cv::Mat getStreamMatrix(const Models& models, double time) const;
    // The same block, and its samples then leave the models.
    cv::Mat takeStreamMatrix(const Models& models, double time) const;
    // The same block of the samples after after[j] (model j's last saved time) and at or before
    // time: row r holds the r-th such sample of every model.
    cv::Mat getStreamMatrixAfter(const Models& models, const QVector<double>& after, double time) const;

    cv::Mat decimateMatrix(int factor, const cv::Mat& matrix) const;
    cv::Mat mergeMatrices(const QList<cv::Mat>& matrices) const;
    cv::Mat sortRowsByTime(const cv::Mat& matrix) const;
    cv::Mat mergeRowsWithSameTime(const cv::Mat& matrix) const;

    QStringList buildGraphNamesRow(const Models& models) const;
    QStringList buildConsoleTimeHeaderRow(const Models& models) const;
    QStringList buildTimeHeaderRow(const Models& models) const;
    QStringList buildSourceRow(const Models& models) const;
    QStringList buildChannelLabelsRow(const Models& models) const;
    QStringList buildDeinterleavedLabelRow(const Models& models, int key) const;
    QStringList buildDeinterleavedTimeHeaderRow(const Models& models, int key) const;
    QStringList buildDeinterleavedSourceRow() const;

signals:
    void statusChanged(const QString& done, int time = 0);

private:
    cv::Mat filled(int rows, int columns) const;

    double mFillValue;
};

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "pluginframework/TracesOperation.h"

// Converts trace recordings between CSV text files and analysis data files. In a batch of
// the photometry analyzer it reads each CSV recording (with the chosen headers) into a data
// file at the front of the workflow, and, with the destination ".csv", turns the final data
// files back into CSV at its end. Works on files only: in memory it does nothing.
//
// An input already of the destination kind passes through untouched. Outputs take the
// input's name with the other suffix ("mouse1.csv" -> "mouse1.orvex") and never replace a
// file: a taken name gives the next free one, reported with the tag "renamed".
class ConvertTracesOperation : public TracesOperation
{
    Q_OBJECT

public:
    explicit ConvertTracesOperation(QObject* parent = nullptr);
    ~ConvertTracesOperation() override;

    // CSV output when the destination type contains ".csv".
    Q_INVOKABLE void setDestination(const QString& destinationType);
    Q_INVOKABLE bool writesCsv() const { return mToCsv; }

    void process(QString& path) override;
    void run(operationData&) override {}
    void compute(DataSeries::DataMapPtr) override {}
    void readOptions() override {}
    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }

public slots:
    // The headers to read from CSV files come from setAvailableHeaders alone.
    void setHeaders(QStringList) override {}

private:
    // The column names of a CSV file, one per column (a two-line header joins name and
    // unit); mHeaderLines says how many header lines the file has. Empty when unreadable.
    QStringList readCsvHeaders(const QString& path);
    // The file's columns whose names are chosen headers, in file order.
    QList<int> columnsToLoad(const QString& path);
    void loadCsvTraces(const QString& path);
    QString saveAsCsv(const QString& path);
    QString saveAsDataFile(const QString& path);

    bool mToCsv = false;
    int mHeaderLines = 1;
    QStringList mFileHeaders;
};

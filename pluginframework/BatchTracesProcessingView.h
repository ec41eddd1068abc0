#pragma once

#include <QStringList>

#include "pluginframework/BatchProcessingView.h"

class TracesOperation;

// The batch dialog of the trace analyzers. In trace mode it lists CSV and data files, reads
// the trace headers of the folder's first trace file and hands header lists along the
// workflow: the first trace operation offers the file's headers, every later one the
// result headers of the one before it, and stays connected to their changes.
class BatchTracesProcessingView : public BatchProcessingView
{
    Q_OBJECT

public:
    explicit BatchTracesProcessingView(QWidget* parent = nullptr);
    ~BatchTracesProcessingView() override;

    // Stores the flag and offers the trace destination types.
    void setTraceMode(bool traceMode);
    bool traceMode() const { return mTraceMode; }
    // The headers chosen in the workflow's first trace operation, read on acceptance.
    QStringList selectedHeaders() const { return mSelectedHeaders; }
    // The headers of the folder's first trace file.
    QStringList headers() const { return mHeaders; }

    // Accept and browse buttons to this class's slots instead of the base's.
    void connectTraceButtons();
    // ".orvex" and ".csv", in this order.
    void setTraceDestinationTypes();

    // The trace headers of a CSV file: the column names without the time column; a file
    // whose first name is no time column has a second header line of units, joined to the
    // names ("ch1 V"), and the first unit names the first column.
    static QStringList getHeaderListFromFilepath(const QString& path);
    // The trace names of an analysis data file, without its time axes.
    static QStringList headersFromDataFile(const QString& path);

protected:
    void addToWorkflow(const QSharedPointer<Operation>& operation, QToolButton* button) override;
    void removeFromWorkflow(const QSharedPointer<Operation>& operation, QToolButton* button) override;

    // The trace operation of workflow button index (null when it is none).
    TracesOperation* traceOperationAt(int index) const;
    // The last workflow index whose trace operation is operation; -1 when none.
    int indexOfTraceOperation(const Operation* operation) const;
    // Lists the folder's CSV and data files; the path of the first, or empty.
    QString firstTraceFile();
    void preloadHeaders(const QString& path);

private slots:
    void onBrowseClicked();
    void onOperationButtonClicked();
    void onAcceptClicked();

private:
    QStringList traceFileNames() const;

    QStringList mSelectedHeaders;
    QStringList mHeaders;
};

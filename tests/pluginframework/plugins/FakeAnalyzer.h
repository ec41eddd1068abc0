#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include "pluginframework/AbstractAnalysisPlugin.h"
#include "pluginframework/AnalyzerInterface.h"
#include "pluginframework/OperationData.h"

class OperationQueue;
class QLabel;

// An analyzer module as the host tests load it: it owns an operation queue in a thread of
// its own and runs the operations of processing plug-ins loaded beside it. Everything the
// test asks of it goes by name (invokable methods and properties): the test is another
// copy of the framework.
class FakeAnalyzer : public AbstractAnalysisPlugin, public AnalyzerInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.FakeAnalyzer" FILE "FakeAnalyzer.json")
    Q_INTERFACES(AnalyzerInterface)
    Q_PROPERTY(int initializeCount MEMBER mInitializeCount)
    Q_PROPERTY(int closeCount MEMBER mCloseCount)
    Q_PROPERTY(QStringList progress MEMBER mProgress)
    Q_PROPERTY(QStringList errorFiles MEMBER mErrorFiles)
    Q_PROPERTY(QString resultPath MEMBER mResultPath)
    Q_PROPERTY(QString resultSuffix MEMBER mResultSuffix)
    Q_PROPERTY(int resultFrames MEMBER mResultFrames)
    Q_PROPERTY(int results MEMBER mResults)
    Q_PROPERTY(bool batchFinished MEMBER mBatchFinished)

public:
    FakeAnalyzer();
    ~FakeAnalyzer() override;

    void initialize() override;
    QString name() override { return QStringLiteral("FakeAnalyzer"); }
    QWidget* createWidget(QWidget* parent) override;
    void close() override { ++mCloseCount; }
    void onThemeChanged(bool) override {}

    // Runs the named operation of a processing plug-in on a file (direct run, frames
    // optional) or on several files (batch).
    Q_INVOKABLE bool runDirect(QObject* plugin, const QString& operation, const QString& path, int frames);
    Q_INVOKABLE bool runBatch(QObject* plugin, const QString& operation, const QStringList& paths);
    // What this copy of the libraries has.
    Q_INVOKABLE QObject* iconObject() const;
    Q_INVOKABLE int operationDataTypeId() const;
    Q_INVOKABLE bool writeDataFile(const QString& path);
    Q_INVOKABLE int askUser(const QString& text);
    // Builds the trace display kit inside the plug-in (plot, cursor, point marker, model):
    // "graphs rects markerValid cursorTracers", or what went wrong.
    Q_INVOKABLE QString traceKitSummary();

protected:
    void initProcessor() override {}

private slots:
    void onProgress(QString msg, int progress);
    void onErrorFile(QString file, QString tag);
    void onFinished(operationData data);
    void onBatchFinished();

private:

    int mInitializeCount = 0;
    int mCloseCount = 0;
    QStringList mProgress;
    QStringList mErrorFiles;
    QString mResultPath;
    QString mResultSuffix;
    int mResultFrames = -1;
    int mResults = 0;
    bool mBatchFinished = false;
    QPointer<QLabel> mWidget;
    QThread mQueueThread;
    // Deleted on its thread as the thread finishes; what is left when the thread ends
    // without running that (the library's root object deleted at exit) goes with the analyzer.
    QPointer<OperationQueue> mQueue;
};

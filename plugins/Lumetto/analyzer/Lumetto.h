#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "pluginframework/MultitraceAnalyzerModule.h"
#include "pluginframework/OperationData.h"

class Operation;
class ProcessingPluginInterface;

// The photometry analyzer: opens photometry and electrophysiology recordings as traces and
// runs the operations of the trace plug-ins it finds (filters, arithmetic and decimation,
// dF/F0, conversion) on them, one action at a time or over whole folders in batches.
class Lumetto : public MultitraceAnalyzerModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Lumetto" FILE "Lumetto.json")
    Q_INTERFACES(AnalyzerInterface)

public:
    explicit Lumetto(QObject* parent = nullptr);
    ~Lumetto() override;

    QString name() override { return QStringLiteral("Photometry Analyzer"); }
    bool acceptPlugin(QObject* plugin) override;
    void onPluginsLoaded() override {}
    void addProcessingPlugin(QObject* plugin);

    // The list a batch runs: a conversion that reads each recording first, the workflow,
    // and a conversion to CSV last when the destination is ".csv".
    QList<QSharedPointer<Operation>> addConversionOperations(QList<QSharedPointer<Operation>> operations,
                                                             const QStringList& headers);
    static QStringList filePathsInFolder(const QStringList& fileNames, const QString& folder);
    void startBatch(const QList<QSharedPointer<Operation>>& operations, const QStringList& paths);

    QList<QSharedPointer<ProcessingPluginInterface>> plugins() const { return mPlugins; }
    QString destinationType() const { return mDestinationType; }
    void setDestinationType(const QString& type) { mDestinationType = type; }

public slots:
    void applyAction(QAction* action) override;

private slots:
    void onFinishedOperation(operationData data);
    void applyBatchProcessing();

private:
    QList<QSharedPointer<ProcessingPluginInterface>> mPlugins;
    QString mDestinationType;
};

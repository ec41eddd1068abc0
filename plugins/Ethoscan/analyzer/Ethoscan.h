#pragma once

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "pluginframework/AbstractAnalysisPlugin.h"
#include "pluginframework/AnalyzerInterface.h"

class BehaviorAnalyzerModel;
class BehaviorAnalyzerView;
class BehaviorProcessor;
class QAction;

// The behaviour analyzer: a behaviour video played or stepped frame by frame, with recorded
// traces (CSV or data files) plotted under it on the video's time axis, and the tracking
// plug-ins of the plug-in folder offered as buttons whose trajectory is drawn over the
// frames.
//
// One view for the module's life: the host asks for the widget on every toggle of its tab,
// and gets the same one back (a new one only after the first was destroyed). The plug-in
// folder is scanned once and each tracking plug-in is connected once.
//
// Threads: module, model and view live on the GUI thread; the loader on the base's worker
// thread, reached by queued calls by name.
class Ethoscan : public AbstractAnalysisPlugin, public AnalyzerInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Ethoscan" FILE "Ethoscan.json")
    Q_INTERFACES(AnalyzerInterface)
    // By name, for hosts and tests that hold the module through another copy of the framework.
    Q_PROPERTY(QString pluginFolder READ pluginFolder WRITE setPluginFolder)
    Q_PROPERTY(int trackingPluginCount READ trackingPluginCount)

public:
    explicit Ethoscan(QObject* parent = nullptr);
    ~Ethoscan() override;

    void initialize() override;
    QString name() override { return QStringLiteral("Behavioral Tracking Analyzer"); }
    QWidget* createWidget(QWidget* parent) override;

    // Tracking plug-ins: the scan of the plug-in folder, and one loaded plug-in offered.
    void loadPlugins();
    void addPathlo(QObject* plugin);
    // The folder scanned; empty means applicationDirPath() + "/plugins".
    void setPluginFolder(const QString& folder) { mPluginFolder = folder; }
    QString pluginFolder() const;
    int trackingPluginCount() const { return mPlugins.size(); }

    // Trace loading steps (GUI thread).
    QStringList readCsvHeaders(QString path);
    QList<int> getColumnIdxToLoad(QString path);
    void loadTracesFromDataFile(QString path);
    // The traces a data file offers for loading (source group -> members; "Traces" ->
    // members for an analysis file), the file opened and checked as a data file first. Empty
    // when the file is refused (the opening said why) or offers no trace (said here).
    static QMap<QString, QStringList> traceChoices(const QString& path, QWidget* parent = nullptr);
    // A trace load has been asked of the loader and has not ended yet.
    bool isLoading() const { return mLoading; }

    BehaviorAnalyzerModel* model() const { return mModel; }
    BehaviorAnalyzerView* view() const;
    BehaviorProcessor* behaviorProcessor() const { return mBehaviorProcessor; }

signals:
    void clearPlugins();

public slots:
    void onThemeChanged(bool isLite) override;
    void close() override;
    void loadVideo();
    void loadVideoWithFilename(QString filename);
    void loadTraces();
    void loadTracesWithFilename(QString filename);
    void clearAll();
    void applyAction(QAction* action);

private slots:
    void onFinishedLoading(QVector<QVector<QPointF>> src, QStringList names);
    void onMembersSkipped(QStringList members);
    void onPartsNotLoaded(QStringList lines);
    void onLoaderProgress(QString msg, int progress);

protected:
    void initProcessor() override;

private:
    void connectView(BehaviorAnalyzerView* view);

    BehaviorAnalyzerModel* mModel = nullptr;
    QPointer<BehaviorAnalyzerView> mView;
    BehaviorProcessor* mBehaviorProcessor = nullptr;
    QString mPluginFolder;
    bool mPluginsScanned = false;
    bool mLoading = false;
    // The tracking plug-ins accepted; their objects belong to their loaders.
    QList<QPointer<QObject>> mPlugins;
};

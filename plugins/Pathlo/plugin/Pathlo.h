#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include "pluginframework/AbstractAnalysisPlugin.h"
#include "pluginframework/TrackingInterface.h"
#include "plugins/Pathlo/model/TrackingModel.h"
#include "plugins/Pathlo/tracker/TrackingData.h"
#include "plugins/Pathlo/tracker/TrackingOptions.h"

class OptionsWidget;
class QWidget;

namespace cv
{
class Mat;
}

// The animal-tracking plug-in of the behaviour analyzer. Its one action, "Track", opens the
// options form on the video's first frame (a click previews the detection there), runs the
// animal tracker over the whole video in the GUI thread behind the tracker's own progress
// dialog, and opens a results window on the tracked positions, whose trajectory it also
// reports to the host. The same form loads the results of an earlier run from a tracking CSV
// file; each results window saves its own model.
//
// While a tracking runs (the tracker processes events), a second "Track" is refused and
// clear() waits for the run to end: the options form is on the call stack of the run.
class Pathlo : public AbstractAnalysisPlugin, public TrackingInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvexoptics.Pathlo" FILE "Pathlo.json")
    Q_INTERFACES(TrackingInterface)
    // By name, for hosts and tests that hold the plug-in through another copy of its classes.
    Q_PROPERTY(bool tracking READ isTracking)
    Q_PROPERTY(int modelCount READ modelCount)

public:
    explicit Pathlo(QObject* parent = nullptr);
    ~Pathlo() override;

    QMap<QString, QIcon> actions() override;
    void applyAction(QString videoFile, QString actionName, QWidget* parent) override;

    bool isTracking() const { return mTracking; }
    int modelCount() const { return mModels.size(); }
    QList<QSharedPointer<TrackingModel>> models() const { return mModels; }
    QDialog* optionsDialog() const { return mOptionsDialog; }
    // Deletes the options form now (the application is going away).
    void dropOptionsDialog();

signals:
    void resultsAvailable(QList<cv::Point> points);

public slots:
    // Forgets the video and drops the options form; during a run, once the run has ended.
    void clear();

private slots:
    void saveData();
    void onOptionsReceived(TrackingOptions::AnimalTrackerParameters options);
    void onLoadDataClicked(QString filePath);

protected:
    void initProcessor() override {}

private:
    void createOptionsDialog();
    void startTrackingProcess(TrackingOptions::AnimalTrackerParameters options);
    void showResults(QSharedPointer<TrackingModel> model);
    void onSelectedPositionChanged(QPoint point);
    static void drawDetection(const TrackingData& data, cv::Mat& frame);

    QPointer<QWidget> mParentWidget;
    QList<QSharedPointer<TrackingModel>> mModels;
    QString mVideoPath;
    QPointer<QDialog> mOptionsDialog;
    QPointer<OptionsWidget> mOptionsWidget;
    bool mTracking = false;
    bool mClearPending = false;
};

#pragma once

#include <QList>
#include <QSharedPointer>
#include <QWidget>

#include "common/HasAccessToQtAwesome.h"
#include "plugins/Pathlo/model/TrackingModel.h"

class QCPAbstractItem;
class QCustomPlot;
class QDialog;
class QGraphicsPixmapItem;
class QKeyEvent;
class VideoView;

// The results window of one tracking: the path on the video frame's pixel grid, the travelled
// distance and the instantaneous speed over time, and a table with the whole track ("Global")
// and one row per area of interest. The user calibrates (so many mm = so many pixels), draws
// and names areas on the video's first frame, deletes area rows, and asks for the result to be
// saved (the plug-in saves).
//
// What the window shows is what the model holds: calibration and new areas go into the model,
// and a deleted area row leaves the model and the plot too, so a saved file matches the window.
class TrackingResultsView : public QWidget, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    TrackingResultsView(QSharedPointer<TrackingModel> model, QWidget* parent = nullptr);
    ~TrackingResultsView() override;

    // Draws the model's stored areas and adds their rows, in the model's order.
    void showAreas();
    QSharedPointer<TrackingModel> getModel() const { return mModel; }

signals:
    void saveClicked();

private slots:
    void calibrate();
    void onDrawAreaClicked();
    void confirmTrackingArea();
    void onSaveClicked();
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct Form;
    void setupForm();
    void setupTrajectoryPlot();
    void setupKineticsPlot(QCustomPlot* plot, const QString& title, const QString& valueLabel,
                           const QList<double>& values, double top);
    void setKineticsData(QCustomPlot* plot, const QList<double>& values);
    void applyPlotTheme(QCustomPlot* plot);
    void updateGlobalRow();
    void addAreaRow(const AreaInfo& info);
    void updateAreaRows();
    void drawArea(const AreaInfo& info);
    // Seconds (frame / fps) when the model knows its frame rate, else frame numbers.
    QVector<double> keys(int count) const;
    bool keysInSeconds() const;

    Form* ui = nullptr;
    QSharedPointer<TrackingModel> mModel;
    QGraphicsPixmapItem* mFrameItem = nullptr;
    VideoView* mVideoView = nullptr;
    QDialog* mAreaDialog = nullptr;
    // The rectangle and the label drawn for each area of the model, in the model's order.
    QList<QList<QCPAbstractItem*>> mAreaItems;
};

#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <opencv2/core/mat.hpp>

#include "plugins/Pathlo/tracker/TrackingOptions.h"

class QCheckBox;
class QComboBox;
class QGraphicsPixmapItem;
class QLabel;
class QPushButton;
class QStackedWidget;
class VideoView;

// The "Tracking Configuration" form: the video's first frame, on which the user clicks the
// animal and may draw a tracking arena, the tracking method, speed and pulsing-light
// correction, and the background file or saved results the method needs. Ok checks the
// choices (warnings through the prompt) and sends the completed options record.
class OptionsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit OptionsWidget(QWidget* parent = nullptr);
    ~OptionsWidget() override;

    // Keeps a deep copy of an 8-bit BGR frame and shows it.
    void setImage(cv::Mat frame);
    // Only "Load saved data" is offered (no video to track).
    void setLoadDataOnly(bool only);
    // The tracking arena last reported by the view or taken over by Ok; null until then.
    QRect getArea() const { return mOptions.arena; }
    TrackingOptions::AnimalTrackerParameters options() const { return mOptions; }

signals:
    void selectedPositionChanged(QPoint point);
    void sendOptions(TrackingOptions::AnimalTrackerParameters options);
    void cancel();

private slots:
    void onOkClicked();
    void onLoadBackgroundClicked();
    void onLoadDataClicked();
    void onCancelClicked();
    void onTrackingMethodChanged(int index);
    void onAreaSelectionFinished(QRect area);

private:
    struct Form;
    void setupForm();
    bool validate();
    void setMethodControlsVisible(bool visible);
    void showControlsFor(TrackingOptions::Method method);
    TrackingOptions::Method currentMethod() const;

    Form* ui = nullptr;
    TrackingOptions::AnimalTrackerParameters mOptions;
    cv::Mat mFrame;
    QGraphicsPixmapItem* mPixmapItem = nullptr;
    VideoView* mVideoView = nullptr;
};

#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

#include <opencv2/core.hpp>

// One accepted camera frame of one video channel: the binned frame, its time stamp and the mean
// of the frame inside every region of interest. Made by a data feed on the GUI thread and read
// by the view and, in chunks, by the saving manager on its thread; not changed after it left the
// feed, except that the controller may blank it (then it is shown by nobody and not recorded).
class CmosRyzData : public QObject
{
    Q_OBJECT

public:
    explicit CmosRyzData(QObject* parent = nullptr) : QObject(parent) {}

    // Both share the pixel buffer.
    cv::Mat getFrame() const { return frame; }
    void setFrame(const cv::Mat& value) { frame = value; }
    // Seconds; -1 when the camera did not mark the frame as good.
    double getTimestamp() const { return timestamp; }
    void setTimestamp(double value) { timestamp = value; }
    QList<double> getRoiValues() const { return roiValues; }
    void addRoiValue(double value) { roiValues.append(value); }
    QList<int> getRoiIndices() const { return roiIndices; }
    void addRoiIndex(int index) { roiIndices.append(index); }
    int getVideoIndex() const { return videoIndex; }
    void setVideoIndex(int value) { videoIndex = value; }
    // Milliseconds.
    double getExposure() const { return exposure; }
    void setExposure(double value) { exposure = value; }
    // The camera's gain times 10.
    double getGain() const { return gain; }
    void setGain(double value) { gain = value; }
    bool isBlank() const { return blanked; }
    // Empty frame, every region value 0 (as many as before), marked blank.
    void blank();
    // A copy with every value but the frame (its pixels stay with this record).
    QSharedPointer<CmosRyzData> withoutFrame() const;

private:
    cv::Mat frame;
    double timestamp = 0.0;
    QList<double> roiValues;
    QList<int> roiIndices;
    int videoIndex = 0;
    double exposure = 0.0;
    double gain = 0.0;
    bool blanked = false;
};

Q_DECLARE_METATYPE(QSharedPointer<CmosRyzData>)

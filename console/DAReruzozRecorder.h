#pragma once

#include <opencv2/core.hpp>

#include "console/ConsoleRecorder.h"
#include "signals/ConsoleDeviceTypes.h"

class DAReruzozModel;

// The electrophysiology console's recording path. Its samples come from up to four streams with
// clocks of their own: the console channels (analog inputs, digital lines, analog outputs), the
// two wireless-headstage antennas and the Intan headstage on the HDMI port. Every save sends
// every sample that arrived in each of them; the display lets each stream's saved samples go up
// to one common time, but never into the history that stream's own device keeps. Every stream
// keeps its own columns, header rows and, for CSV, its own file.
class DAReruzozRecorder : public ConsoleRecorder
{
    Q_OBJECT

public:
    using ConsoleRecorder::ConsoleRecorder;

    // The time of the n-th unsaved point (from 0) of every model that holds more than n; the
    // smallest of them, or -1 when no model does.
    double getSaveCutTime(int n);
    double recordedValuesPerSecond() const override;

public slots:
    void exportData(QString filename) override;

protected:
    void saveDataAndRemove(int n) override;
    // The console channels' and the headstage streams' samples that arrived go to the file.
    void saveArrivedSamples() override;

private:
    // The recorded models of a headstage stream (Antenna1, Antenna2, Hdmi), ordered for saving.
    Models getStreamDataModels(nsConsoleDevices::ConsoleDeviceIdentifier stream) const;
    void saveStreamBlock(cv::Mat block, const Models& models);
    void exportStream(cv::Mat block, const Models& models, QString filename);
    DataAsyncSaver::savingHeaders buildHdmiHeaders(const Models& models);
    // A headstage stream's samples not yet sent to the file, up to time; they count as sent.
    cv::Mat takeUnsavedStream(const Models& models, double time);
    // The display lets the stream's samples up to time go, never one not yet sent to the
    // file; returns the time up to which they went (-inf: none).
    double trimSavedStream(const Models& models, double time);

};

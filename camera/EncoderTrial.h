#pragma once

#include "camera/CodecParameters.h"

#include <QString>

#include <opencv2/core.hpp>

// Measures, before a recording starts, how many frames per second this machine encodes with
// the codec, preset, size and threads of the parameters: a short trial of real encoding into
// memory (no file), on a sample frame. Results are kept per setting for the program's life,
// so a setting is measured once.
namespace EncoderTrial {

struct Result
{
    bool measured = false;
    double framesPerSecond = 0.0;
    QString codecName;    // "h264", "mpeg4", ...
    QString error;
};

// The encoder the file of these parameters gets (from its extension), at its settings.
Result measure(const CodecParameters& params, const cv::Mat& sample = cv::Mat(), int budgetMs = 400);

// The result of measure() when it is known without encoding (the setting was measured
// before, or no encoder takes it): true and *result set; false when measure() would encode.
bool known(const CodecParameters& params, Result* result);

// The measured rate must exceed the camera's by this factor to count as keeping up.
constexpr double kMargin = 1.1;
bool keepsUp(const Result& result, double cameraFps);

// A faster setting of the same kind of file: the next faster H.264 preset, an MPEG-4 AVI
// after "ultrafast", or encoder threads on every core. False when there is none.
bool fasterSetting(const CodecParameters& params, CodecParameters* faster, QString* description);

// Forgets the measured settings (tests).
void clearCache();

} // namespace EncoderTrial

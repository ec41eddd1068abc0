#pragma once

#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QString>

namespace TrackingOptions {

// How the animal is found. The values are stored as combo-box item data by the options form.
enum Method : qint32
{
    ManualClick = 0,             // by its grey level after the user clicked on it
    BackgroundImage = 1,         // background subtraction, background = first frame of a file
    BackgroundFromRecording = 2, // background subtraction, background averaged from the recording
    SavedData = 3                // no tracking: a saved results file is loaded instead
};

enum Speed : qint32
{
    Normal = 0,  // every tracked frame is drawn on and shown in a preview window
    Fastest = 1  // no drawing, no preview window
};

// The options of one tracking process.
struct AnimalTrackerParameters
{
    QString backgroundPath;         // file whose first frame is the background (BackgroundImage)
    QString csvPath;                // saved tracking results to load (SavedData)
    Method method = ManualClick;
    QPoint initialPosition{0, 0};   // where the user clicked on the animal, frame pixels
    QRect arena;                    // tracking arena in frame pixels; empty = the whole frame
    bool correctLightSource = false; // pulsing-light correction of the intensity method
    Speed speed = Normal;
};

// Registers the record and both enumerations under their qualified names; safe to call often.
void registerMetaTypes();

} // namespace TrackingOptions

Q_DECLARE_METATYPE(TrackingOptions::Method)
Q_DECLARE_METATYPE(TrackingOptions::Speed)
Q_DECLARE_METATYPE(TrackingOptions::AnimalTrackerParameters)

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "plugins/Pathlo/model/TrackingModel.h"

class QWidget;

// The tracking results CSV file: a header block (video, frame rate, calibration, the figures
// of the whole video and of each area) and one row per tracked frame. Numbers are written in
// the C locale, reals with 6 significant digits. Read back by TrackingModel's reading
// constructor.
namespace TrackingResultsFile
{
// The fixed column lines of the areas (line 5) and of the frame rows (without the trailing
// comma written after it).
inline const QString areaColumns = QStringLiteral(
    "Area name, Traveled distance (mm), Average speed (mm/s), Max speed (mm/s), Left (px), Top (px), Width (px), "
    "Height (px)");
inline const QString rowColumns =
    QStringLiteral("Timestamp (s), Pos_X (px), Pos_Y (px), Instantaneous speed (mm/s), Traveled distance (mm)");
// Lines 1 to 6 (video to "Global"), joined by line feeds, without a final one.
QStringList getGlobalHeader(const TrackingModel& model);
// One element per area: a line feed, then the area's eight fields.
QStringList getAreaStringFromInfos(const QList<AreaInfo>& areas);
// The whole file.
QByteArray contents(const TrackingModel& model);
// Writes the file under a temporary name beside the target and renames it over the target
// once complete, so a failed save never leaves half a file and a second save replaces the
// first. False, with the reason in *error, when it cannot be written.
bool save(const TrackingModel& model, const QString& path, QString* error = nullptr);
// Asks for the file name ("Save File"), saves, and reports a failure to the user.
// False when cancelled or failed.
bool saveWithDialog(const TrackingModel& model, QWidget* parent);
} // namespace TrackingResultsFile

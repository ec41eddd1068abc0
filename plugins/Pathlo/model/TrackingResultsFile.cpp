/*
 * Turns a tracking model into comma-separated text and writes it to disk. A save from the dialog
 * picks a path, builds the whole text in memory (header block, area lines, then one row per
 * position) and commits it in one go. TrackingModel::read checks this layout line by line, so
 * labels, column order and line ends must change in both places together.
 */
#include "plugins/Pathlo/model/TrackingResultsFile.h"

#include "common/CsvTime.h"
#include "common/Prompt.h"
#include "common/RecentFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

#include <cmath>

namespace {
QString real(double value)
{
    // Six significant digits, with an exponent for large values: 1234567 becomes 1.23457e+06.
    // TrackingModel::calibrationFor sets its tolerance by this precision.
    return QString::number(value, 'g', 6);
}
} // namespace

QStringList TrackingResultsFile::getGlobalHeader(const TrackingModel& model)
{
    const double fps = std::isnan(model.getFps()) ? 0.0 : model.getFps();
    const QSize frame = model.getFrameSize();
    QStringList lines;
    // The model's own video: a model read from a file, or one of several results windows,
    // names the video its positions come from.
    lines << QStringLiteral("Video file:,") + model.getVideoPath();
    lines << QStringLiteral("Fps:,") + real(fps);
    // 1 px for 0.3 mm is written as 3.33333, from which calibrationFor finds the same pair again.
    lines << QStringLiteral("Pixel calibration (px/mm):, ") + real(model.getCalibrationPx() / model.getCalibrationMm());
    // The Global line counts as an area, so two areas give 3; the reader subtracts it again.
    lines << QStringLiteral("Number of areas:,") + QString::number(model.getAreas().size() + 1);
    lines << areaColumns;
    lines << QStringList{QStringLiteral("Global"),
                         real(model.getTotalDistance()),
                         real(model.getAverageSpeed()),
                         real(model.getMaxSpeed()),
                         QStringLiteral("0"),
                         QStringLiteral("0"),
                         QString::number(frame.width()),
                         QString::number(frame.height())}
                 .join(QLatin1Char(','));
    // One string holding six lines, with no line end after the last: contents() supplies it.
    return {lines.join(QLatin1Char('\n'))};
}

QStringList TrackingResultsFile::getAreaStringFromInfos(const QList<AreaInfo>& areas)
{
    QStringList lines;
    for (const AreaInfo& a : areas) {
        // The line feed comes first, so joining the entries with commas closes each area line with
        // a comma before the next begins.
        lines << QLatin1Char('\n') + QStringList{a.name,
                                                 real(a.distance),
                                                 real(a.averageSpeed),
                                                 real(a.maxSpeed),
                                                 QString::number(a.area.left()),
                                                 QString::number(a.area.top()),
                                                 QString::number(a.area.width()),
                                                 QString::number(a.area.height())}
                                         .join(QLatin1Char(','));
    }
    return lines;
}

QByteArray TrackingResultsFile::contents(const TrackingModel& model)
{
    QString text = getGlobalHeader(model).join(QLatin1Char(','));
    // With areas A and B this gives "\nA...,\nB...,\n"; with none, just the ",\n" that ends the
    // Global line.
    text += getAreaStringFromInfos(model.getAreas()).join(QLatin1Char(',')) + QStringLiteral(",\n");
    text += rowColumns + QStringLiteral(",\n");
    const QList<cv::Point> positions = model.getPositions();
    const QList<double> speeds = model.getSpeeds();
    const QList<double> distances = model.getDistances();
    const double fps = model.getFps();
    // A video that reports no frame rate (0, or none at all) gives no times: each row is timed
    // by its frame number, and the "Fps" line says 0 (read back, the reader says what rate it takes).
    const bool timed = fps > 0 && std::isfinite(fps);
    for (int i = 0; i < positions.size(); ++i) {
        // Each time from its frame number: summing the period drifts over a long video.
        const double t = i == 0 ? 0.0 : timed ? i / fps : double(i);
        // The closing comma and line feed let the reader tell a complete last row from one cut
        // inside a number.
        text += QStringList{csvTime::text(t), QString::number(positions.at(i).x), QString::number(positions.at(i).y),
                            real(speeds.value(i)), real(distances.value(i))}
                    .join(QLatin1Char(',')) +
                QStringLiteral(",\n");
    }
    return text.toUtf8();
}

bool TrackingResultsFile::save(const TrackingModel& model, const QString& path, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // The result needs no check here: QSaveFile remembers a failed write and commit() then returns
    // false, leaving a file already at the path as it was.
    file.write(contents(model));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool TrackingResultsFile::saveWithDialog(const TrackingModel& model, QWidget* parent)
{
    const QString path = AnalyzerFiles(QStringLiteral("Pathlo"))
                             .saveFileName(nullptr, QStringLiteral("Save File"),
                                           QCoreApplication::translate("Pathlo", "CSV file(*.csv)"));
    // A cancelled dialog also returns false, but without a message.
    if (path.isEmpty())
        return false;
    QString error;
    if (save(model, path, &error))
        return true;
    // Both texts go into one arg() call, so a "%2" within the path is not taken for a placeholder.
    Prompt::critical(parent, QStringLiteral("Save File"),
                     QStringLiteral("The results could not be written to %1: %2")
                         .arg(QDir::toNativeSeparators(path), error));
    return false;
}

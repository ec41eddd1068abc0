#include "plugins/Pathlo/model/TrackingModel.h"

#include "common/Prompt.h"
#include "plugins/Pathlo/model/TrackingResultsFile.h"

#include <QIODevice>

#include <cmath>
#include <limits>

TrackingModel::TrackingModel(QObject* parent) : QObject(parent)
{
}

TrackingModel::TrackingModel(QIODevice* device, QObject* parent) : QObject(parent)
{
    read(device);
}

void TrackingModel::addStep(const cv::Point& position, int reference)
{
    const cv::Point q = mPositions.at(reference);
    const double dx = position.x - q.x;
    const double dy = position.y - q.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    mDistances.append((mDistances.isEmpty() ? 0.0 : mDistances.last()) + d * mPixelSize);
    const double s = d * mPixelSize * mFps;
    mSpeeds.append(s);
    if (s > mMaxSpeed)
        mMaxSpeed = s;
}

void TrackingModel::addPosition(const cv::Point& position)
{
    mPositions.append(position);
    const int reference = mPositions.size() >= 2 ? mPositions.size() - 2 : 0;
    addStep(position, reference);
}

void TrackingModel::recomputeKinematics()
{
    mDistances.clear();
    mSpeeds.clear();
    mMaxSpeed = 0.0;
    for (int i = 0; i < mPositions.size(); ++i)
        addStep(mPositions.at(i), std::max(i - 1, 0));
    for (AreaInfo& area : mAreas) {
        AreaInfo figures = computeAreaInfo(getFramesInArea(area.area));
        area.distance = figures.distance;
        area.averageSpeed = figures.averageSpeed;
        area.maxSpeed = figures.maxSpeed;
    }
}

void TrackingModel::setPixelSize(double millimetresPerPixel)
{
    mPixelSize = millimetresPerPixel;
    recomputeKinematics();
}

double TrackingModel::getAverageSpeed() const
{
    return getTotalDistance() / (mDistances.size() / mFps);
}

QVector<int> TrackingModel::getFramesInArea(const QRect& rect) const
{
    QVector<int> frames;
    for (int i = 0; i < mPositions.size(); ++i) {
        if (rect.contains(mPositions.at(i).x, mPositions.at(i).y))
            frames.append(i);
    }
    return frames;
}

AreaInfo TrackingModel::computeAreaInfo(const QVector<int>& frames) const
{
    AreaInfo info;
    double sum = 0.0;
    double maximum = 0.0;
    for (int c : frames) {
        double e = 0.0;
        if (frames.contains(c + 1) && c + 1 < mPositions.size()) {
            const double dx = mPositions.at(c + 1).x - mPositions.at(c).x;
            const double dy = mPositions.at(c + 1).y - mPositions.at(c).y;
            e = std::sqrt(dx * dx + dy * dy) * mPixelSize;
        }
        sum += e;
        if (e * mFps > maximum)
            maximum = e * mFps;
    }
    info.distance = sum;
    info.maxSpeed = maximum;
    info.averageSpeed = sum / (frames.size() / mFps);
    return info;
}

void TrackingModel::addArea(const QRect& rect, const QString& name)
{
    QString finalName = name;
    for (const AreaInfo& area : qAsConst(mAreas)) {
        if (area.name == name) {
            finalName = name + QString::number(mAreas.size());
            break;
        }
    }
    AreaInfo info = computeAreaInfo(getFramesInArea(rect));
    info.name = finalName;
    info.area = rect;
    mAreas.append(info);
}

bool TrackingModel::removeArea(int index)
{
    if (index < 0 || index >= mAreas.size())
        return false;
    mAreas.removeAt(index);
    return true;
}

namespace {
// The comma-separated fields of one line, simplified; empty fields kept.
QStringList fieldsOf(const QByteArray& line)
{
    return QString::fromUtf8(line).simplified().split(QLatin1Char(','));
}

double number(const QStringList& fields, int index, bool* ok = nullptr)
{
    if (index >= fields.size()) {
        if (ok)
            *ok = false;
        return 0.0;
    }
    return fields.at(index).trimmed().toDouble(ok);
}
} // namespace

TrackingModel::Calibration TrackingModel::calibrationFor(double pixelsPerMm)
{
    // A whole number of pixels for 1 mm keeps 1 mm; any other figure gets a pair the
    // results window can show (mm with two decimals, whole pixels), so that "mm = pixels"
    // there says the pixel size the distances are computed with.
    Calibration best{1.0, int(std::lround(pixelsPerMm))};
    if (best.px >= 1 && best.px <= calibrationMaxPx && best.px == pixelsPerMm)
        return best;
    // The file holds 6 significant digits: the smallest pair within them (0.3 mm = 1 pixel
    // for 3.33333, 7 mm = 9 pixels for 1.28571), else the nearest.
    const double written = 5e-6 * pixelsPerMm;
    double bestError = std::numeric_limits<double>::infinity();
    for (int px = 1; px <= calibrationMaxPx; ++px) {
        const double mm = std::round(px / pixelsPerMm * calibrationMmScale) / calibrationMmScale;
        if (mm < 1.0 / calibrationMmScale || mm > calibrationMaxMm)
            continue;
        const double error = std::abs(px / mm - pixelsPerMm);
        if (error <= written)
            return {mm, px};
        if (error < bestError) {
            bestError = error;
            best = {mm, px};
        }
    }
    return best;
}

namespace {
const QString kVideoLabel = QStringLiteral("Video file:");
const QString kFpsLabel = QStringLiteral("Fps:");
const QString kCalibrationLabel = QStringLiteral("Pixel calibration (px/mm):");
const QString kAreaCountLabel = QStringLiteral("Number of areas:");
const QString kGlobalLabel = QStringLiteral("Global");
// Positions, areas and the frame size are video pixels: no video comes near a million pixels
// a side, and a figure beyond it (1e30, inf, a damaged digit) would not fit a pixel at all.
constexpr double kMaxPixel = 1e6;

bool inPixelRange(double value, double lowest)
{
    return value >= lowest && value <= kMaxPixel; // false for NaN
}

// The fields of a fixed line without its trailing empty field, joined again.
QString fixedText(const QStringList& fields)
{
    QStringList kept = fields;
    while (!kept.isEmpty() && kept.last().trimmed().isEmpty())
        kept.removeLast();
    return kept.join(QLatin1Char(','));
}
} // namespace

void TrackingModel::read(QIODevice* device)
{
    if (!device || device->atEnd()) {
        mReadError = QStringLiteral("The file is empty.");
        return;
    }
    // The header block first, checked line for line before anything is taken from it: a file
    // of another kind (a trace CSV) must not become a trajectory.
    QList<QStringList> header;
    for (int i = 0; i < 6 && !device->atEnd(); ++i)
        header << fieldsOf(device->readLine());
    const auto refuse = [this](int line, const QString& expected) {
        mReadError = QStringLiteral("Line %1 is not \"%2\".").arg(line).arg(expected);
    };
    const QStringList labels{kVideoLabel, kFpsLabel, kCalibrationLabel, kAreaCountLabel};
    for (int i = 0; i < labels.size(); ++i) {
        if (header.value(i).value(0).trimmed() != labels.at(i))
            return refuse(i + 1, labels.at(i));
    }
    bool countOk = false;
    const int areaLines = header.at(3).value(1).trimmed().toInt(&countOk);
    if (!countOk || areaLines < 1)
        return refuse(4, kAreaCountLabel + QStringLiteral(" followed by a count"));
    if (fixedText(header.value(4)) != TrackingResultsFile::areaColumns)
        return refuse(5, TrackingResultsFile::areaColumns);
    if (header.value(5).value(0).trimmed() != kGlobalLabel)
        return refuse(6, kGlobalLabel);
    QList<QStringList> areas;
    for (qint64 a = 0; a < qint64(areaLines) - 1 && !device->atEnd(); ++a)
        areas << fieldsOf(device->readLine());
    // Line numbers in 64 bits: the count is the file's, up to the largest int.
    const qint64 rowColumnsLine = 6 + qint64(areaLines);
    if (areas.size() != areaLines - 1 || device->atEnd()) {
        mReadError = areas.size() != areaLines - 1
                         ? QStringLiteral("Line %1: the file ends after %2 of the %3 areas line 4 announces.")
                               .arg(7 + areas.size())
                               .arg(areas.size())
                               .arg(qint64(areaLines) - 1)
                         : QStringLiteral("Line %1 is not \"%2\".").arg(rowColumnsLine).arg(TrackingResultsFile::rowColumns);
        return;
    }
    if (fixedText(fieldsOf(device->readLine())) != TrackingResultsFile::rowColumns)
        return refuse(int(rowColumnsLine), TrackingResultsFile::rowColumns);

    // Every number taken from the file is checked before it is used: a field that is no
    // number, or a pixel out of range, refuses the file with its line and column.
    const auto refuseNumber = [this](qint64 line, const QString& column) {
        mReadError = QStringLiteral("Line %1: \"%2\" is not a number in range.").arg(line).arg(column);
    };
    const QStringList areaColumnNames = TrackingResultsFile::areaColumns.split(QStringLiteral(", "));
    const QStringList rowColumnNames = TrackingResultsFile::rowColumns.split(QStringLiteral(", "));
    const QStringList& global = header.at(5);
    bool widthOk = false;
    bool heightOk = false;
    const double frameWidth = number(global, 6, &widthOk);
    const double frameHeight = number(global, 7, &heightOk);
    if (!widthOk || !inPixelRange(frameWidth, 0))
        return refuseNumber(6, areaColumnNames.value(6));
    if (!heightOk || !inPixelRange(frameHeight, 0))
        return refuseNumber(6, areaColumnNames.value(7));
    QList<AreaInfo> readAreas;
    for (int a = 0; a < areas.size(); ++a) {
        const QStringList& fields = areas.at(a);
        double values[8] = {};
        for (int column = 1; column < 8; ++column) {
            bool ok = false;
            values[column] = number(fields, column, &ok);
            // The figures are written as the window shows them (an area never entered has
            // no average speed: "nan"); the rectangle is pixels.
            const bool fits = column < 4 ? ok : ok && inPixelRange(values[column], column < 6 ? -kMaxPixel : 0);
            if (!fits)
                return refuseNumber(7 + a, areaColumnNames.value(column));
        }
        AreaInfo info;
        info.name = fields.value(0);
        info.distance = values[1];
        info.averageSpeed = values[2];
        info.maxSpeed = values[3];
        info.area = QRect(int(values[4]), int(values[5]), int(values[6]), int(values[7]));
        readAreas.append(info);
    }
    QList<cv::Point> positions;
    for (qint64 line = rowColumnsLine + 1; !device->atEnd(); ++line) {
        const QByteArray text = device->readLine();
        if (text.trimmed().isEmpty())
            continue;
        const QStringList fields = fieldsOf(text);
        bool timeOk = false;
        bool xOk = false;
        bool yOk = false;
        const double time = number(fields, 0, &timeOk);
        const double x = number(fields, 1, &xOk);
        const double y = number(fields, 2, &yOk);
        // A row that is no row of numbers (a cut line, a damaged digit, a note added by
        // hand) refuses the file rather than ending the trajectory there without a word.
        if (!timeOk || !std::isfinite(time))
            return refuseNumber(line, rowColumnNames.value(0));
        if (!xOk || !inPixelRange(x, -kMaxPixel))
            return refuseNumber(line, rowColumnNames.value(1));
        if (!yOk || !inPixelRange(y, -kMaxPixel))
            return refuseNumber(line, rowColumnNames.value(2));
        if (fields.size() < 5)
            return refuseNumber(line, rowColumnNames.value(fields.size() < 4 ? 3 : 4));
        // Rows end in a comma and a line feed: a last line with neither was cut in a number.
        if (!text.endsWith('\n') && !text.trimmed().endsWith(',')) {
            mReadError = QStringLiteral("Line %1 is cut short.").arg(line);
            return;
        }
        if (time < 0)
            continue;
        positions.append(cv::Point(int(x), int(y)));
    }

    mVideoPath = header.at(0).value(1);

    double fps = number(header.at(1), 1);
    if (!(fps > 0) || !std::isfinite(fps)) {
        Prompt::critical(nullptr, QStringLiteral("Fps is null"), QStringLiteral("Fps will be set at 30"));
        fps = 30.0;
    }
    mFps = fps;

    // Pixels per millimetre, written as a general number: read as one. A value that gives no
    // finite pixel size (0, negative, not a number) keeps the default of 1 mm per pixel.
    const double pixelsPerMm = number(header.at(2), 1);
    if (pixelsPerMm > 0 && std::isfinite(pixelsPerMm) && std::isfinite(1.0 / pixelsPerMm)) {
        const Calibration calibration = calibrationFor(pixelsPerMm);
        setPixelSize(calibration.mm / calibration.px);
        mCalibrationMm = calibration.mm;
        mCalibrationPx = calibration.px;
    }

    mFrameSize = QSize(int(frameWidth), int(frameHeight));
    mAreas = readAreas;
    for (const cv::Point& position : qAsConst(positions))
        addPosition(position);
}

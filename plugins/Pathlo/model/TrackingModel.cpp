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
    for (int a = 0; a < areaLines - 1 && !device->atEnd(); ++a)
        areas << fieldsOf(device->readLine());
    if (areas.size() != areaLines - 1 || device->atEnd())
        return refuse(6 + areaLines, TrackingResultsFile::rowColumns);
    if (fixedText(fieldsOf(device->readLine())) != TrackingResultsFile::rowColumns)
        return refuse(6 + areaLines, TrackingResultsFile::rowColumns);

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

    const QStringList& global = header.at(5);
    mFrameSize = QSize(int(number(global, 6)), int(number(global, 7)));

    for (const QStringList& fields : qAsConst(areas)) {
        AreaInfo info;
        info.name = fields.value(0);
        info.distance = number(fields, 1);
        info.averageSpeed = number(fields, 2);
        info.maxSpeed = number(fields, 3);
        info.area = QRect(int(number(fields, 4)), int(number(fields, 5)), int(number(fields, 6)), int(number(fields, 7)));
        mAreas.append(info);
    }

    while (!device->atEnd()) {
        const QStringList fields = fieldsOf(device->readLine());
        bool timeOk = false;
        bool xOk = false;
        bool yOk = false;
        const double time = number(fields, 0, &timeOk);
        const double x = number(fields, 1, &xOk);
        const double y = number(fields, 2, &yOk);
        // The rows end at the first line that is not a row of numbers (a second block, a
        // note added by hand, a cut line).
        if (!timeOk || !xOk || !yOk)
            break;
        if (time < 0)
            continue;
        addPosition(cv::Point(int(x), int(y)));
    }
}

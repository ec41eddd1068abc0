// The microscope tab's configuration in the data file: one record per sensor, the trigger
// record and the time-series record, written and read member by member.
#include "microscope/MicroscopeController.h"

#include "common/Prompt.h"
#include "common/constants/DataFileConstants.h"
#include "microscope/TimeSerieView.h"

#include <QDebug>

#include <cstddef>

using namespace microscopeConfig;

namespace {
// A configuration file of the tab: the manager's own close is reachable here.
class ConfigurationFile : public HDF5Manager
{
public:
    using HDF5Manager::closeFile;
};

// Frames of the microscope's sensors before binning.
constexpr int kSensorFrameSize = 630;

// Builds the HDF5 compound types that describe the three records in memory, and closes them when
// the object goes out of scope. Saving and loading use the same types, so both agree on member
// names and offsets. HDF5 matches compound members by name, so after a key is renamed the member
// counts as missing in existing files, and the field keeps the value it had before the read.
class Types
{
public:
    Types()
    {
        const hsize_t four = 4;
        // Four native ints in the order x, y, height, width. It has to exist before the sensor
        // type, which takes it as the type of one member.
        crop = H5Tarray_create2(H5T_NATIVE_INT, 1, &four);
        sensor = H5Tcreate(H5T_COMPOUND, sizeof(SensorRecord));
        H5Tinsert(sensor, exposureKey.toUtf8().constData(), offsetof(SensorRecord, exposure), H5T_NATIVE_INT);
        H5Tinsert(sensor, gainKey.toUtf8().constData(), offsetof(SensorRecord, gain), H5T_NATIVE_INT);
        H5Tinsert(sensor, illuminationPowerKey.toUtf8().constData(), offsetof(SensorRecord, illuminationPower),
                  H5T_NATIVE_INT);
        H5Tinsert(sensor, autoContrastKey.toUtf8().constData(), offsetof(SensorRecord, autoContrast),
                  H5T_NATIVE_HBOOL);
        H5Tinsert(sensor, contrastKey.toUtf8().constData(), offsetof(SensorRecord, contrast), H5T_NATIVE_INT);
        H5Tinsert(sensor, minKey.toUtf8().constData(), offsetof(SensorRecord, min), H5T_NATIVE_INT);
        H5Tinsert(sensor, maxKey.toUtf8().constData(), offsetof(SensorRecord, max), H5T_NATIVE_INT);
        H5Tinsert(sensor, illuminationIdKey.toUtf8().constData(), offsetof(SensorRecord, illuminationId),
                  H5T_NATIVE_INT);
        H5Tinsert(sensor, cropAreaKey.toUtf8().constData(), offsetof(SensorRecord, cropArea), crop);
        H5Tinsert(sensor, binningFactorKey.toUtf8().constData(), offsetof(SensorRecord, binningFactor),
                  H5T_NATIVE_INT);
        H5Tinsert(sensor, workingDistanceKey.toUtf8().constData(), offsetof(SensorRecord, workingDistance),
                  H5T_NATIVE_DOUBLE);

        trigger = H5Tcreate(H5T_COMPOUND, sizeof(TriggerRecord));
        H5Tinsert(trigger, gatedModeKey.toUtf8().constData(), offsetof(TriggerRecord, gatedMode), H5T_NATIVE_HBOOL);
        H5Tinsert(trigger, framePerTriggerKey.toUtf8().constData(), offsetof(TriggerRecord, framesPerTrigger),
                  H5T_NATIVE_INT);
        H5Tinsert(trigger, triggerOutModeKey.toUtf8().constData(), offsetof(TriggerRecord, triggerOutMode),
                  H5T_NATIVE_INT);

        series = H5Tcreate(H5T_COMPOUND, sizeof(TimeSerieRecord));
        H5Tinsert(series, numberOfTimePointsKey.toUtf8().constData(), offsetof(TimeSerieRecord, numberOfTimePoints),
                  H5T_NATIVE_INT);
        H5Tinsert(series, imagesPerTimePointKey.toUtf8().constData(), offsetof(TimeSerieRecord, imagesPerTimePoint),
                  H5T_NATIVE_INT);
        H5Tinsert(series, timeIntervalKey.toUtf8().constData(), offsetof(TimeSerieRecord, timeInterval),
                  H5T_NATIVE_DOUBLE);
    }
    ~Types()
    {
        H5Tclose(series);
        H5Tclose(trigger);
        H5Tclose(sensor);
        H5Tclose(crop);
    }
    // A copy would hold the same identifiers and close them a second time.
    Types(const Types&) = delete;
    Types& operator=(const Types&) = delete;

    // Negative is HDF5's mark of an invalid identifier; the constructor replaces all four.
    hid_t crop = -1;
    hid_t sensor = -1;
    hid_t trigger = -1;
    hid_t series = -1;
};

// The model's settings of one sensor as its record, with the crop area given.
SensorRecord sensorRecordOf(const MicroscopeModel& model, int sensor, const QRect& crop)
{
    // Exposure, binning and working distance have one value for the whole microscope, so the
    // records of two sensors repeat them; gain, power, contrast and light source are read by the
    // sensor's index.
    SensorRecord record;
    record.exposure = model.getExposure();
    record.gain = model.getGain(sensor);
    record.illuminationPower = model.getIlluminationPower(sensor);
    record.autoContrast = model.isAutoContrast(sensor) ? 1 : 0;
    record.contrast = model.getContrast(sensor);
    record.min = model.getContrastMin(sensor);
    record.max = model.getContrastMax(sensor);
    record.illuminationId = model.getIlluminationId(sensor);
    // Height goes before width, unlike in QRect's constructor. A crop at x 10, y 20, 300 wide and
    // 200 high is stored as 10, 20, 200, 300, and whoever reads the record has to swap the last
    // two back.
    record.cropArea[0] = crop.x();
    record.cropArea[1] = crop.y();
    record.cropArea[2] = crop.height();
    record.cropArea[3] = crop.width();
    record.binningFactor = model.getBinningFactor();
    record.workingDistance = model.getLensParams().value;
    return record;
}

int deviceTypeFor(int sensors)
{
    return sensors > 1 ? nsHDF5::TwoColorMicroscope : nsHDF5::Microscope;
}
} // namespace

// Writes the sensor records into one group, then the trigger and the time-series record at the top
// of the file. The first failed write skips the remaining ones, but the file is closed on that
// path too and the user gets one message. If the file cannot be created, it returns without a
// message of its own.
void MicroscopeController::saveHDF5Configuration()
{
    ConfigurationFile file;
    if (!file.createConfigurationFile(deviceTypeFor(mNumberOfSensors)))
        return;
    const Types types;
    const hid_t group = file.createGroup(sensorsSettingsGroupName);
    bool ok = group >= 0;
    for (int i = 0; ok && i < mNumberOfSensors; ++i) {
        SensorRecord record = sensorRecordOf(*mModel, i, mModel->getCropRect());
        ok = file.writeRecord(&record, sensorRecordPattern.arg(i + 1), group, types.sensor);
    }
    if (group >= 0)
        H5Gclose(group);
    if (ok) {
        TriggerRecord trigger;
        const TriggerOptionsView::TriggerSettings modelTrigger = mModel->getTriggerSettings();
        trigger.gatedMode = modelTrigger.isGated ? 1 : 0;
        trigger.triggerOutMode = modelTrigger.triggerOutMode;
        // The user's value lives in the dialog; acquisitions overwrite the model's copy.
        trigger.framesPerTrigger = mTriggerOptionsView ? mTriggerOptionsView->getTriggerSettings().framesPerTrigger
                                                       : modelTrigger.framesPerTrigger;
        ok = file.writeRecord(&trigger, triggerSettingsKey, file.getFileId(), types.trigger);
    }
    if (ok) {
        const MicroscopeModel::TimeSerieSettings settings = mModel->getTimeSerieSettings();
        TimeSerieRecord series;
        series.numberOfTimePoints = settings.numberOfTimePoints;
        series.imagesPerTimePoint = settings.imagesPerTimePoint;
        series.timeInterval = settings.timeInterval;
        ok = file.writeRecord(&series, timeSerieSettingsKey, file.getFileId(), types.series);
    }
    const QString path = file.getFilePath();
    file.closeFile();
    // The message box comes after the close, so the file is not held open while the box waits for
    // the user.
    if (!ok)
        Prompt::critical(mView, microscopeTexts::configurationErrorTitle,
                         tr("The configuration could not be written to %1.").arg(path));
}

void MicroscopeController::loadHDF5Configuration()
{
    loadHDF5ConfigurationFromFile(QString());
}

// Returns the first rule the record breaks, as a clause the caller puts after the sensor's number,
// or an empty string if the record passes. A gain of 3, for instance, yields "gain 3 is outside 0
// to 2", and nothing later is looked at.
QString MicroscopeController::checkSensorRecord(const SensorRecord& r) const
{
    if (r.gain < 0 || r.gain > 2)
        return tr("gain %1 is outside 0 to 2").arg(r.gain);
    if (r.illuminationPower < 0 || r.illuminationPower > 100)
        return tr("illumination power %1 is outside 0 to 100").arg(r.illuminationPower);
    if (r.exposure < 22 || r.exposure > 1000)
        return tr("exposure %1 ms is outside 22 to 1000").arg(r.exposure);
    if (r.contrast < 1 || r.contrast > 50)
        return tr("contrast %1 is outside 1 to 50").arg(r.contrast);
    // toDisplayMat divides by the span between the two, so equal values are refused as well: 0 to
    // 1020 passes, 500 to 500 does not.
    if (r.min < 0 || r.max > 1020 || r.min >= r.max)
        return tr("contrast range %1 to %2 is not within 0 to 1020 with the minimum below the maximum")
            .arg(r.min)
            .arg(r.max);
    // -1 is allowed because disableIllumination selects it.
    if (r.illuminationId < -1 || r.illuminationId > 1)
        return tr("illumination id %1 is outside -1 to 1").arg(r.illuminationId);
    // NaN is the only value that differs from itself; range tests written like those above would
    // let it through.
    if (!(r.workingDistance == r.workingDistance))
        return tr("the working distance is not a number");
    const int x = r.cropArea[0], y = r.cropArea[1], height = r.cropArea[2], width = r.cropArea[3];
    // All zeros is how a record says that there is no crop, so it is exempt from the range test.
    const bool empty = x == 0 && y == 0 && height == 0 && width == 0;
    if (!empty) {
        // processImage bins first and crops afterwards, so the crop is measured in binned pixels:
        // the limit is 315 with a factor of 2 and 630 with any other factor.
        const int size = kSensorFrameSize / (r.binningFactor == 2 ? 2 : 1);
        // Each stored field is checked on its own before any sum of them: a damaged file may
        // hold any 32-bit value, and a rectangle built from such values overflows.
        const bool fieldsInRange = x >= 0 && x < size && y >= 0 && y < size && width > 0 && width <= size
                                   && height > 0 && height <= size;
        // The sum is tested only once the single fields pass: x 400 with width 230 ends at 630 and
        // fits, width 231 does not.
        if (!fieldsInRange || !cropFits(QRect(x, y, width, height), size, size))
            return tr("the crop area (x %1, y %2, width %3, height %4) is not inside the %5 x %5 frame")
                .arg(x)
                .arg(y)
                .arg(width)
                .arg(height)
                .arg(size);
    }
    return QString();
}

// Works in two passes: everything is read and checked first, and the model is changed only if no
// problem was found, so a refused file leaves the settings as they were. A file that cannot be
// opened ends the same way, with the view refreshed from the unchanged model.
void MicroscopeController::loadHDF5ConfigurationFromFile(QString filename)
{
    ConfigurationFile file;
    if (!file.openConfigurationFile(deviceTypeFor(mNumberOfSensors), filename)) {
        refreshView();
        return;
    }
    const Types types;
    QVector<SensorRecord> records(mNumberOfSensors);
    TriggerRecord trigger;
    TimeSerieRecord series;
    QString problem;
    {
        const hid_t group = file.openGroup(sensorsSettingsGroupName);
        for (int i = 0; i < mNumberOfSensors; ++i) {
            // Start from the current settings: a member missing from the file keeps its value.
            SensorRecord& r = records[i];
            // A disabled crop is passed as a default QRect, whose x, y, width and height are all
            // 0, which checkSensorRecord takes as no crop.
            r = sensorRecordOf(*mModel, i, mModel->isCropEnabled() ? mModel->getCropRect() : QRect());
            // Without the group the records stay at the current settings and the load goes on.
            if (group >= 0)
                file.readDataset(&r, types.sensor, sensorRecordPattern.arg(i + 1), group, 1);
            if (problem.isEmpty()) {
                const QString reason = checkSensorRecord(r);
                if (!reason.isEmpty())
                    problem = tr("Sensor %1: %2.").arg(i + 1).arg(reason);
            }
        }
        if (group >= 0)
            H5Gclose(group);
    }
    // Seeded like the sensor records, so a missing member keeps its value; the dialog's values go
    // before the model's for the same reason as when saving.
    const TriggerOptionsView::TriggerSettings currentTrigger =
        mTriggerOptionsView ? mTriggerOptionsView->getTriggerSettings() : mModel->getTriggerSettings();
    trigger.gatedMode = currentTrigger.isGated ? 1 : 0;
    trigger.framesPerTrigger = currentTrigger.framesPerTrigger;
    trigger.triggerOutMode = currentTrigger.triggerOutMode;
    file.readDataset(&trigger, types.trigger, triggerSettingsKey, file.getFileId(), 1);
    if (problem.isEmpty() && (trigger.framesPerTrigger < 1 || trigger.framesPerTrigger > 65535))
        problem = tr("Trigger settings: %1 frames per trigger is outside 1 to 65535.").arg(trigger.framesPerTrigger);
    if (problem.isEmpty() && (trigger.triggerOutMode < 0 || trigger.triggerOutMode > 2))
        problem = tr("Trigger settings: trigger output mode %1 is unknown.").arg(trigger.triggerOutMode);
    const MicroscopeModel::TimeSerieSettings currentSeries = mModel->getTimeSerieSettings();
    series.numberOfTimePoints = currentSeries.numberOfTimePoints;
    series.imagesPerTimePoint = currentSeries.imagesPerTimePoint;
    series.timeInterval = currentSeries.timeInterval;
    file.readDataset(&series, types.series, timeSerieSettingsKey, file.getFileId(), 1);
    // The interval is tested as "not at least 0" because that is also true for NaN, which a plain
    // test for below 0 would accept.
    if (problem.isEmpty()
        && (series.numberOfTimePoints < 1 || series.numberOfTimePoints > 100000 || series.imagesPerTimePoint < 1
            || series.imagesPerTimePoint > 50000 || !(series.timeInterval >= 0.0) || series.timeInterval > 6000000.0))
        problem = tr("Time series settings are out of range.");
    const QString path = file.getFilePath();
    file.closeFile();

    if (!problem.isEmpty()) {
        // Nothing of a file with a value out of range is applied.
        Prompt::warning(mView, microscopeTexts::configurationErrorTitle,
                        tr("The configuration %1 was not loaded. %2").arg(path, problem));
        refreshView();
        return;
    }

    // Exposure, lens, binning and crop are set without a sensor index, so with two sensors the
    // last record's values stand.
    for (int i = 0; i < mNumberOfSensors; ++i) {
        const SensorRecord& r = records[i];
        mModel->setExposure(r.exposure);
        mModel->setContrastMin(r.min, i);
        mModel->setContrastMax(r.max, i);
        mModel->setContrast(r.contrast, i);
        mModel->setAutoContrast(r.autoContrast != 0, i);
        mModel->setIlluminationPower(r.illuminationPower, i);
        mModel->setGain(r.gain, i);
        // Read, changed and written back, so that the other lens parameters keep their values.
        MicroscopeView::LensParams lens = mModel->getLensParams();
        lens.value = r.workingDistance;
        mModel->setLensParams(lens);
        const bool binning = r.binningFactor == 2;
        mModel->setBinning(binning, binning ? 2 : 1);
        if (mView)
            mView->setBinning(binning ? 2 : 1);
        // Indexes 3 and 2 are swapped on purpose: the record keeps height before width, while
        // QRect wants width first.
        const QRect crop(r.cropArea[0], r.cropArea[1], r.cropArea[3], r.cropArea[2]);
        if (crop.isEmpty()) {
            mModel->setCrop(false, {});
        } else {
            Contour corners;
            corners.setFromRect(crop);
            mModel->setCrop(true, corners.getPoints());
        }
        // A one-sensor microscope keeps its current light source whatever the record says.
        if (mNumberOfSensors > 1)
            mModel->setIlluminationId(r.illuminationId, i);
    }

    TriggerOptionsView::TriggerSettings settings;
    settings.isGated = trigger.gatedMode != 0;
    settings.framesPerTrigger = trigger.framesPerTrigger;
    settings.triggerOutMode = trigger.triggerOutMode;
    mModel->setTriggerSettings(settings);
    // The loaded count waits in the trigger settings until startTrigger takes it; the count in
    // force goes to 0.
    mFramesPerTrigger = 0;
    mModel->setFramesPerTrigger(0);
    createTriggerOptionsView();
    mTriggerOptionsView->setTriggerSettings(settings);

    // Stored before createTimeSerieView, because a window created there fills itself from the
    // model.
    mModel->setTimeSerieSettings(
        MicroscopeModel::TimeSerieSettings{series.numberOfTimePoints, series.imagesPerTimePoint, series.timeInterval});
    createTimeSerieView();
    refreshView();
}

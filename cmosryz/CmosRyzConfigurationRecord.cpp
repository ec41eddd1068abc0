/*
 * Saves one set of camera settings as a single-element HDF5 compound dataset and rebuilds the
 * settings object from it. One table of byte offsets ties the parts together: createType describes
 * the layout to the library, write packs a byte buffer by it, and read unpacks the same buffer.
 * The two directions guard different things: write refuses a serial number that does not fit its
 * field, while read checks the stored counts, rate, exposures and gains before it hands out an
 * object. Failures come back as a text in the caller's error string, with false from write and a
 * null pointer from read.
 */
#include "cmosryz/CmosRyzConfigurationRecord.h"

#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5VariableLength.h"
#include "datafile/RecordBytes.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace cmosConfiguration
{

namespace
{
namespace at
{
// Byte positions of the members inside the buffer, shared by createType, write and read, so a
// change here changes the file layout. The gaps keep 8-byte members on multiples of 8:
// nbOfVideoTabs ends at 36 but format starts at 40, and isCameraOffset ends at 100 but
// cameraOffsetId starts at 104. The last member ends at 120, which recordSize must cover.
constexpr std::size_t nbExcitations = 0, nbOfCamera = 4, nbOfCycle = 8, settingPreset = 12, periodMs = 16,
                      samplingRate = 24, nbOfVideoTabs = 32, format = 40, binFactor = 48, cameraOneSerial = 52,
                      camOneExp = 56, camOneGain = 64, camTwoExp = 72, camTwoGain = 80, triggerMode = 88,
                      triggerSource = 92, isCameraOffset = 96, cameraOffsetId = 104, offsetX = 112, offsetY = 116;
}

// The layout leaves 8 bytes for each string pointer: format sits at 40 and binFactor follows at
// 48.
static_assert(sizeof(char*) == 8, "strings are stored as 8-byte pointers");

using Bytes = std::array<unsigned char, recordSize>;

using recordBytes::get;
using recordBytes::put;

// The exposures and gains the cameras are sent on a load. An exposure is a time in seconds that
// fits one camera cycle (the editor's slider ends 4 ms short of it; the cameras' own readings,
// which are what is saved, may lie a step beyond the slider), 0 for a camera that gave none
// when the file was saved; a gain is the decibels of an amplifier, which the cameras count from
// 0. A value outside refuses the record, the member named, before anything reaches a camera.
QString cameraRangeProblem(const Bytes& bytes, const CmosRyzSettings& settings)
{
    // The longest exposure is the period divided among the cycles, in seconds: 40 ms with 2 cycles
    // gives 0.02 s, so 0.02 passes and 0.021 is refused. Without cycles the limit is 0 and only an
    // exposure of 0 passes.
    const int cycles = settings.getNbOfCycle();
    const double cycleSeconds = cycles > 0 ? settings.getPeriodMs() / double(cycles) / 1000.0 : 0.0;
    const struct
    {
        const char* member;
        std::size_t offset;
        bool exposure;
    } members[] = {{"camOneExp", at::camOneExp, true},
                   {"camTwoExp", at::camTwoExp, true},
                   {"camOneGain", at::camOneGain, false},
                   {"camTwoGain", at::camTwoGain, false}};
    // The values come from the raw bytes, not from the settings object, and the first member out
    // of range in table order is the one reported. The upper bound on a gain is there to refuse
    // infinity.
    for (const auto& m : members) {
        const double value = get<double>(bytes, m.offset);
        // Written so that a value that is not a number fails too.
        const bool inRange = m.exposure ? (value >= 0 && value <= cycleSeconds)
                                        : (value >= 0 && value <= std::numeric_limits<double>::max());
        if (!inRange)
            return m.exposure ? QStringLiteral("\"%1\" %2 s is not an exposure of 0 s up to one camera cycle "
                                               "(%3 s)")
                                    .arg(QLatin1String(m.member))
                                    .arg(value, 0, 'g', 12)
                                    .arg(cycleSeconds, 0, 'g', 12)
                              : QStringLiteral("\"%1\" %2 dB is not a gain of 0 dB or more")
                                    .arg(QLatin1String(m.member))
                                    .arg(value, 0, 'g', 12);
    }
    // An empty string means that all four values are in range.
    return QString();
}

// Copies the text out of memory the HDF5 library allocated, so the result stays valid after that
// memory is reclaimed. A null pointer gives an empty string.
QString storedString(const Bytes& bytes, std::size_t offset)
{
    const char* text = get<const char*>(bytes, offset);
    return text ? QString::fromUtf8(text) : QString();
}

// The stored fields past the counts and the rate, through the record's setters.
void fillStored(const Bytes& bytes, CmosRyzSettings& settings)
{
    // The buffer holds only pointers to the two strings, so this has to run before read reclaims
    // them.
    settings.setFormat(storedString(bytes, at::format));
    settings.setBinFactor(get<int>(bytes, at::binFactor));
    settings.setExposures({get<double>(bytes, at::camOneExp), get<double>(bytes, at::camTwoExp)});
    settings.setGains({get<double>(bytes, at::camOneGain), get<double>(bytes, at::camTwoGain)});
    // The serial is text in the settings but a number in the file, so only its value survives a
    // round trip: "0042" comes back as "42".
    settings.setCameraOneSerial(QString::number(get<qint32>(bytes, at::cameraOneSerial)));
    settings.setTriggerMode(get<int>(bytes, at::triggerMode));
    settings.setTriggerSource(get<int>(bytes, at::triggerSource));
    settings.setIsCameraOffset(get<int>(bytes, at::isCameraOffset) != 0);
    settings.setCameraOffsetId(storedString(bytes, at::cameraOffsetId));
    settings.setOffset(QPoint(get<int>(bytes, at::offsetX), get<int>(bytes, at::offsetY)));
}

} // namespace

// Builds the compound type for both directions; in write it is also the type of the dataset in the
// file. The caller owns the returned handle and must close it with H5Tclose.
hid_t createType()
{
    const hid_t type = H5Tcreate(H5T_COMPOUND, recordSize);
    const hid_t text = hdf5vlen::stringType();
    H5Tinsert(type, "nbExcitations", at::nbExcitations, H5T_NATIVE_INT);
    H5Tinsert(type, "nbOfCamera", at::nbOfCamera, H5T_NATIVE_INT);
    H5Tinsert(type, "nbOfCycle", at::nbOfCycle, H5T_NATIVE_INT);
    H5Tinsert(type, "settingPreset", at::settingPreset, H5T_NATIVE_INT);
    H5Tinsert(type, "periodMs", at::periodMs, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "samplingRate", at::samplingRate, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "nbOfVideoTabs", at::nbOfVideoTabs, H5T_NATIVE_INT);
    H5Tinsert(type, "format", at::format, text);
    H5Tinsert(type, "binFactor", at::binFactor, H5T_NATIVE_INT);
    // A 4-byte integer on every platform the files travel to.
    H5Tinsert(type, "cameraOneSerial", at::cameraOneSerial, H5T_NATIVE_INT32);
    H5Tinsert(type, "camOneExp", at::camOneExp, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "camOneGain", at::camOneGain, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "camTwoExp", at::camTwoExp, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "camTwoGain", at::camTwoGain, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "triggerMode", at::triggerMode, H5T_NATIVE_INT);
    H5Tinsert(type, "triggerSource", at::triggerSource, H5T_NATIVE_INT);
    H5Tinsert(type, "isCameraOffset", at::isCameraOffset, H5T_NATIVE_INT);
    H5Tinsert(type, "cameraOffsetId", at::cameraOffsetId, text);
    H5Tinsert(type, "offsetX", at::offsetX, H5T_NATIVE_INT);
    H5Tinsert(type, "offsetY", at::offsetY, H5T_NATIVE_INT);
    // H5Tinsert keeps its own copy of a member's type, so the string type can be closed while the
    // compound lives on.
    H5Tclose(text);
    return type;
}

QString groupNameFor(const CmosRyzSettings& settings)
{
    QString name = settings.objectName();
    // HDF5 reads a slash as a path separator, so a settings object named "a/b" would address a
    // group b inside a group a; it becomes "a-b" instead.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name;
}

// Returns an empty string when the settings can be stored. An empty serial is refused too, since
// it does not parse as a number.
QString storeError(const CmosRyzSettings& settings)
{
    const QString serial = settings.getCameraOneSerial().trimmed();
    bool ok = false;
    const qlonglong value = serial.toLongLong(&ok, 10);
    if (!ok)
        return QStringLiteral("The serial number of camera one (\"%1\") is not a number.").arg(serial);
    // Parsing in 64 bits first lets a serial such as 3000000000 be reported as too large instead
    // of being cut to 32 bits.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return QStringLiteral("The serial number of camera one (%1) is too large to be stored.").arg(serial);
    return QString();
}

// Replaces a record of the same name in the group. The settings are checked before the file is
// touched, so a refused serial leaves an existing record in place.
bool write(hid_t group, const QString& name, const CmosRyzSettings& s, QString* error)
{
    const QString refused = storeError(s);
    if (!refused.isEmpty()) {
        *error = refused;
        return false;
    }
    // The buffer stores only the addresses of these two byte arrays, so they must stay alive and
    // unchanged until H5Dwrite has returned.
    const QByteArray format = s.getFormat().toUtf8();
    const QByteArray offsetId = s.getCameraOffsetId().toUtf8();
    const QVector<double> exposures = s.getExposures();
    const QVector<double> gains = s.getGains();

    Bytes bytes;
    // Gives the gaps between members a defined value as well.
    bytes.fill(0);
    put<int>(bytes, at::nbExcitations, s.getNbExcitations());
    put<int>(bytes, at::nbOfCamera, s.getNbOfCamera());
    put<int>(bytes, at::nbOfCycle, s.getNbOfCycle());
    put<int>(bytes, at::settingPreset, s.getSettingPreset());
    put<double>(bytes, at::periodMs, s.getPeriodMs());
    put<double>(bytes, at::samplingRate, s.getSamplingRate());
    put<int>(bytes, at::nbOfVideoTabs, s.getNbOfVideoTabs());
    put<const char*>(bytes, at::format, format.constData());
    put<int>(bytes, at::binFactor, s.getBinFactor());
    // The narrowing loses nothing, because storeError has already confirmed the range.
    put<qint32>(bytes, at::cameraOneSerial, qint32(s.getCameraOneSerial().trimmed().toLongLong(nullptr, 10)));
    // value() yields 0 past the end of the list, so settings with a single exposure and gain store
    // 0 for camera two, which the range check on loading accepts.
    put<double>(bytes, at::camOneExp, exposures.value(0));
    put<double>(bytes, at::camOneGain, gains.value(0));
    put<double>(bytes, at::camTwoExp, exposures.value(1));
    put<double>(bytes, at::camTwoGain, gains.value(1));
    put<int>(bytes, at::triggerMode, s.getTriggerMode());
    put<int>(bytes, at::triggerSource, s.getTriggerSource());
    put<int>(bytes, at::isCameraOffset, s.isCameraOffset() ? 1 : 0);
    put<const char*>(bytes, at::cameraOffsetId, offsetId.constData());
    put<int>(bytes, at::offsetX, s.getOffset().x());
    put<int>(bytes, at::offsetY, s.getOffset().y());

    hdf5errors::QuietErrors quiet;
    const QByteArray datasetName = name.toUtf8();
    const hid_t type = createType();
    bool ok = false;
    // H5Dcreate2 fails on a name that is already linked, so the old record has to go first.
    if (H5Lexists(group, datasetName.constData(), H5P_DEFAULT) > 0)
        H5Ldelete(group, datasetName.constData(), H5P_DEFAULT);
    const hsize_t one = 1;
    const hid_t space = H5Screate_simple(1, &one, nullptr);
    const hid_t dataset = H5Dcreate2(group, datasetName.constData(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    if (dataset >= 0) {
        ok = H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()) >= 0;
        H5Dclose(dataset);
    }
    H5Sclose(space);
    H5Tclose(type);
    if (!ok)
        *error = QStringLiteral("the record \"%1\" could not be written").arg(name);
    return ok;
}

QSharedPointer<CmosRyzSettings> read(hid_t group, const QString& name, QString* error)
{
    hdf5errors::QuietErrors quiet;
    const QByteArray datasetName = name.toUtf8();
    // H5Lexists returns 0 for an absent link and a negative number on failure; both count as
    // missing.
    if (group < 0 || H5Lexists(group, datasetName.constData(), H5P_DEFAULT) <= 0) {
        *error = QStringLiteral("the record \"%1\" is missing").arg(name);
        return {};
    }
    const hid_t dataset = H5Dopen2(group, datasetName.constData(), H5P_DEFAULT);
    if (dataset < 0) {
        *error = QStringLiteral("the record \"%1\" cannot be opened").arg(name);
        return {};
    }
    const hid_t type = createType();
    const hid_t space = H5Dget_space(dataset);
    const hid_t stored = H5Dget_type(dataset);
    // H5S_ALL transfers the whole dataset while the buffer has room for one record, so a larger
    // count would write past its end.
    bool ok = space >= 0 && H5Sget_simple_extent_npoints(space) == 1;
    if (!ok)
        *error = QStringLiteral("the record \"%1\" does not hold exactly one element").arg(name);
    // Skipped when the count was wrong, which keeps the earlier message.
    ok = ok && stored >= 0 && hdf5vlen::hasMembersOf(stored, type, error);
    Bytes bytes;
    bytes.fill(0);
    // Strings a failed read had allocated are freed with it.
    hdf5vlen::ReadAllocations allocations;
    if (ok && H5Dread(dataset, type, H5S_ALL, H5S_ALL, allocations.transfer(), bytes.data()) < 0) {
        *error = QStringLiteral("the record \"%1\" cannot be read").arg(name);
        ok = false;
    } else if (ok) {
        // After a successful read the strings must outlive this object, and H5Dvlen_reclaim below
        // frees them. That call is therefore reached for refused settings too.
        allocations.keep();
    }
    QSharedPointer<CmosRyzSettings> settings;
    if (ok) {
        const int cameras = get<int>(bytes, at::nbOfCamera);
        const int excitations = get<int>(bytes, at::nbExcitations);
        const int cycles = get<int>(bytes, at::nbOfCycle);
        const double rate = get<double>(bytes, at::samplingRate);
        // The stored counts and rate are checked before a record derives anything from them.
        const bool rateFits = rate >= 0 && rate <= 100000;
        QString invalid = rateFits ? CmosRyzSettings::countsError(cameras, excitations, cycles)
                                   : QStringLiteral("the sampling rate is out of range");
        if (invalid.isEmpty()) {
            // Built only once the counts have passed, as the constructor takes them unchecked from
            // here.
            settings.reset(new CmosRyzSettings(cameras, excitations, cycles));
            // The range test above also refuses NaN, so the conversion to int is defined; a
            // fraction is dropped, 30.5 becoming 30. The stored periodMs is not read back: the
            // exposure check uses the period the new object reports.
            settings->setSamplingRate(int(rate));
            fillStored(bytes, *settings);
            invalid = settings->validationError();
        }
        // No message so far means the object was created, so it can be dereferenced here.
        if (invalid.isEmpty())
            invalid = cameraRangeProblem(bytes, *settings);
        if (!invalid.isEmpty()) {
            *error = QStringLiteral("the record \"%1\" holds settings that cannot be applied: %2").arg(name, invalid);
            // Drops the half-accepted object, so the caller gets either fully checked settings or
            // null with an error.
            settings.reset();
        }
        // The library allocated the strings it read.
        H5Dvlen_reclaim(type, space, H5P_DEFAULT, bytes.data());
    }
    // Either handle may be negative if its call failed, and only valid ones are closed.
    if (stored >= 0)
        H5Tclose(stored);
    if (space >= 0)
        H5Sclose(space);
    H5Tclose(type);
    H5Dclose(dataset);
    return settings;
}

} // namespace cmosConfiguration

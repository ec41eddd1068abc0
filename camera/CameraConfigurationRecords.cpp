/*
 * Converts camera and encoder settings to and from byte images that match HDF5 compound types. To
 * write, a pack function lays out the image and keeps the UTF-8 text its pointers refer to, and
 * the manager stores it. To read, readRecord checks the dataset before loading any bytes; the
 * fields are then copied out and the strings HDF5 allocated are released. Type builders, packers
 * and readers share one set of offsets, so a changed offset reaches all three. On top of this,
 * handBack copies both records from one file to another, and rangeProblem compares read values
 * with a camera's ranges.
 */
#include "camera/CameraConfigurationRecords.h"
#include "camera/CameraConstants.h"

#include "common/Constants.h"
#include "datafile/HDF5Manager.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5VariableLength.h"
#include "datafile/RecordBytes.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace CameraConfigurationRecords {

namespace {

namespace cameraAt {
// Each boolean takes one byte, and the float after it starts on the next multiple of four:
// autoExposure at 24, exposure at 28, with 25 to 27 as padding. The last pointer at 40 ends at 48,
// the record size.
constexpr std::size_t name = 0, resolution = 8, fps = 16, autoExposure = 24, exposure = 28, autoGain = 32,
                      gain = 36, triggerMode = 40;
}
namespace encoderAt {
// The integer fileIndex ends at 28 and the first pointer starts at 32, leaving four bytes of
// padding. The last pointer at 56 ends at 64, the record size. quantizerMax lies before
// quantizerMin.
constexpr std::size_t bitrate = 0, quality = 4, quantizerMax = 8, quantizerMin = 12, quantizerDiff = 16,
                      threadCount = 20, fileIndex = 24, speedPreset = 32, filename = 40, filepath = 48,
                      fileExtension = 56;
}

// The string offsets are spaced for pointers of this size; another size would no longer fit the
// layout.
static_assert(sizeof(char*) == 8, "strings are stored as 8-byte pointers");
// Booleans are packed and read as std::uint8_t but declared to HDF5 as H5T_NATIVE_HBOOL, so the
// two sizes must agree.
static_assert(sizeof(hbool_t) == 1, "the native boolean of the data file is one byte");

template <std::size_t N>
using Bytes = std::array<unsigned char, N>;

using recordBytes::get;
using recordBytes::put;

// Copies the text, so the result stays valid after reclaimStrings frees the original. A null
// pointer gives a null string.
template <std::size_t N>
QString getString(const Bytes<N>& bytes, std::size_t offset)
{
    const char* text = get<const char*>(bytes, offset);
    return text ? QString::fromUtf8(text) : QString();
}

// The returned array is a temporary that lasts to the end of the calling expression. That is
// enough for H5Tinsert, which copies the member name.
QByteArray utf8(const QString& name)
{
    return name.toUtf8();
}

// Reads a one-element compound dataset whole into bytes; strings must be reclaimed after.
template <std::size_t N>
bool readRecord(HDF5Manager& manager, hid_t group, const QString& name, hid_t type, Bytes<N>* bytes,
                QString* error)
{
    hdf5errors::QuietErrors quiet;
    // handBack passes on the result of openGroup unchecked, so a missing group ends here with its
    // reason.
    if (group < 0) {
        *error = QStringLiteral("its group is missing");
        return false;
    }
    const QByteArray bytesName = utf8(name);
    // H5Lexists gives 0 for no link and a negative number on failure; both are reported as
    // missing.
    if (H5Lexists(group, bytesName.constData(), H5P_DEFAULT) <= 0) {
        *error = QStringLiteral("record \"%1\" is missing").arg(name);
        return false;
    }
    const hid_t dataset = H5Dopen2(group, bytesName.constData(), H5P_DEFAULT);
    if (dataset < 0) {
        *error = QStringLiteral("record \"%1\" cannot be opened").arg(name);
        return false;
    }
    const hid_t space = H5Dget_space(dataset);
    const hid_t stored = H5Dget_type(dataset);
    // A space that could not be had becomes -1, which fails the one-element test below. That test
    // guards the buffer: a dataset of two camera records would need 96 bytes where the buffer has
    // 48.
    const hssize_t points = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    bool ok = true;
    if (points != 1) {
        *error = QStringLiteral("record \"%1\" holds %2 elements, not one").arg(name).arg(points);
        ok = false;
    } else if (stored < 0 || !hdf5vlen::hasMembersOf(stored, type, error)) {
        // The type check may have given its own, more exact reason; the general one is used only
        // when it did not.
        if (error->isEmpty())
            *error = QStringLiteral("record \"%1\" has no readable type").arg(name);
        ok = false;
    }
    // The handles are closed before the verdict is acted on, so a rejected dataset leaks none. The
    // read below opens the dataset again by name.
    if (stored >= 0)
        H5Tclose(stored);
    if (space >= 0)
        H5Sclose(space);
    H5Dclose(dataset);
    if (!ok)
        return false;
    // Zeroed first, so a string slot the read leaves alone is a null pointer, which getString
    // accepts.
    bytes->fill(0);
    if (!manager.readDataset(bytes->data(), type, name, group, 1)) {
        *error = QStringLiteral("record \"%1\" cannot be read").arg(name);
        return false;
    }
    return true;
}

// Frees the strings HDF5 allocated while reading. Call it once, after the last getString and
// before the type is closed, since the type tells HDF5 where the pointers lie. The pointers in
// bytes are dead afterwards.
template <std::size_t N>
void reclaimStrings(hid_t type, Bytes<N>* bytes)
{
    const hsize_t one = 1;
    const hid_t space = H5Screate_simple(1, &one, nullptr);
    H5Dvlen_reclaim(type, space, H5P_DEFAULT, bytes->data());
    H5Sclose(space);
}

} // namespace

hid_t createStringType()
{
    return hdf5vlen::stringType();
}

hid_t createCameraType()
{
    using namespace cameraAt;
    const hid_t text = createStringType();
    const hid_t type = H5Tcreate(H5T_COMPOUND, cameraRecordSize);
    H5Tinsert(type, utf8(cameraNameMember).constData(), name, text);
    H5Tinsert(type, utf8(cameraResolutionMember).constData(), resolution, text);
    H5Tinsert(type, utf8(cameraFpsMember).constData(), fps, text);
    H5Tinsert(type, utf8(cameraAutoExposureMember).constData(), autoExposure, H5T_NATIVE_HBOOL);
    H5Tinsert(type, utf8(cameraExposureMember).constData(), exposure, H5T_NATIVE_FLOAT);
    H5Tinsert(type, utf8(cameraAutoGainMember).constData(), autoGain, H5T_NATIVE_HBOOL);
    H5Tinsert(type, utf8(cameraGainMember).constData(), gain, H5T_NATIVE_FLOAT);
    H5Tinsert(type, utf8(cameraTriggerModeMember).constData(), triggerMode, text);
    // H5Tinsert has copied the string type into the compound, so this handle can go. The compound
    // itself belongs to the caller.
    H5Tclose(text);
    return type;
}

hid_t createEncoderType()
{
    using namespace encoderAt;
    const hid_t text = createStringType();
    const hid_t type = H5Tcreate(H5T_COMPOUND, encoderRecordSize);
    // Inserted in the format's order, which is not the order of the offsets.
    H5Tinsert(type, utf8(encoderBitrateMember).constData(), bitrate, H5T_NATIVE_INT);
    H5Tinsert(type, utf8(encoderQualityMember).constData(), quality, H5T_NATIVE_INT);
    // The minimum at offset 12 goes in before the maximum at offset 8.
    H5Tinsert(type, utf8(encoderQuantizerMinMember).constData(), quantizerMin, H5T_NATIVE_INT);
    H5Tinsert(type, utf8(encoderQuantizerMaxMember).constData(), quantizerMax, H5T_NATIVE_INT);
    H5Tinsert(type, utf8(encoderQuantizerDiffMember).constData(), quantizerDiff, H5T_NATIVE_INT);
    H5Tinsert(type, utf8(encoderThreadCountMember).constData(), threadCount, H5T_NATIVE_INT);
    H5Tinsert(type, utf8(encoderSpeedPresetMember).constData(), speedPreset, text);
    H5Tinsert(type, utf8(encoderFileIndexMember).constData(), fileIndex, H5T_NATIVE_INT);
    H5Tinsert(type, utf8(encoderFilenameMember).constData(), filename, text);
    H5Tinsert(type, utf8(encoderFilepathMember).constData(), filepath, text);
    H5Tinsert(type, utf8(encoderFileExtensionMember).constData(), fileExtension, text);
    H5Tclose(text);
    return type;
}

QString cameraDatasetName()
{
    return cameraDatasetNameTemplate.arg(1);
}

// The image holds only pointers to its text, while keep owns the characters. Clearing or reusing
// keep for another record makes the pointers of an earlier image invalid.
std::array<unsigned char, cameraRecordSize> packCamera(const CameraRecord& r, QList<QByteArray>* keep)
{
    using namespace cameraAt;
    keep->clear();
    *keep << r.name.toUtf8() << r.resolution.toUtf8() << r.fps.toUtf8() << r.triggerMode.toUtf8();
    // Zeroing the whole image gives the padding, such as bytes 25 to 27, a fixed value in place of
    // leftover memory.
    Bytes<cameraRecordSize> b{};
    put<const char*>(b, name, keep->at(0).constData());
    put<const char*>(b, resolution, keep->at(1).constData());
    put<const char*>(b, fps, keep->at(2).constData());
    put<std::uint8_t>(b, autoExposure, r.autoExposure ? 1 : 0);
    put<float>(b, exposure, r.exposure);
    put<std::uint8_t>(b, autoGain, r.autoGain ? 1 : 0);
    put<float>(b, gain, r.gain);
    put<const char*>(b, triggerMode, keep->at(3).constData());
    return b;
}

// Works like packCamera. The texts go into keep as preset, file name, path and extension, and the
// indexes 0 to 3 below depend on that order.
std::array<unsigned char, encoderRecordSize> packEncoder(const EncoderRecord& r, QList<QByteArray>* keep)
{
    using namespace encoderAt;
    keep->clear();
    *keep << r.speedPreset.toUtf8() << r.filename.toUtf8() << r.filepath.toUtf8() << r.fileExtension.toUtf8();
    Bytes<encoderRecordSize> b{};
    put<int>(b, bitrate, r.bitrateKbps);
    put<int>(b, quality, r.crf);
    put<int>(b, quantizerMin, r.quantizerMin);
    put<int>(b, quantizerMax, r.quantizerMax);
    put<int>(b, quantizerDiff, r.quantizerDiff);
    put<int>(b, threadCount, r.threadCount);
    put<const char*>(b, speedPreset, keep->at(0).constData());
    put<int>(b, fileIndex, r.fileIndex);
    put<const char*>(b, filename, keep->at(1).constData());
    put<const char*>(b, filepath, keep->at(2).constData());
    put<const char*>(b, fileExtension, keep->at(3).constData());
    return b;
}

bool writeCamera(HDF5Manager& manager, hid_t group, const CameraRecord& r)
{
    // Must outlive the writeRecord call, which follows the pointers in the image.
    QList<QByteArray> keep;
    const Bytes<cameraRecordSize> b = packCamera(r, &keep);
    const hid_t type = createCameraType();
    const bool ok = manager.writeRecord(b.data(), cameraDatasetName(), group, type);
    H5Tclose(type);
    return ok;
}

bool writeEncoder(HDF5Manager& manager, hid_t group, const EncoderRecord& r)
{
    QList<QByteArray> keep;
    const Bytes<encoderRecordSize> b = packEncoder(r, &keep);
    const hid_t type = createEncoderType();
    const bool ok = manager.writeRecord(b.data(), encoderDatasetName, group, type);
    H5Tclose(type);
    return ok;
}

// On failure the target record is left as it was and error holds the reason. Every field is taken
// only after the dataset has passed all checks.
bool readCamera(HDF5Manager& manager, hid_t group, CameraRecord* r, QString* error)
{
    using namespace cameraAt;
    const hid_t type = createCameraType();
    Bytes<cameraRecordSize> b{};
    const bool ok = readRecord(manager, group, cameraDatasetName(), type, &b, error);
    if (ok) {
        r->name = getString(b, name);
        r->resolution = getString(b, resolution);
        r->fps = getString(b, fps);
        // A file may hold any byte in a boolean: only 0 is false.
        r->autoExposure = get<std::uint8_t>(b, autoExposure) != 0;
        r->exposure = get<float>(b, exposure);
        r->autoGain = get<std::uint8_t>(b, autoGain) != 0;
        r->gain = get<float>(b, gain);
        r->triggerMode = getString(b, triggerMode);
        // Only a successful read leaves strings to free, hence inside the branch, after the last
        // one has been copied.
        reclaimStrings(type, &b);
    }
    H5Tclose(type);
    return ok;
}

// Keeps the same rules as readCamera: no field is touched on failure, and the strings are released
// while the type is still open.
bool readEncoder(HDF5Manager& manager, hid_t group, EncoderRecord* r, QString* error)
{
    using namespace encoderAt;
    const hid_t type = createEncoderType();
    Bytes<encoderRecordSize> b{};
    const bool ok = readRecord(manager, group, encoderDatasetName, type, &b, error);
    if (ok) {
        r->bitrateKbps = get<int>(b, bitrate);
        r->crf = get<int>(b, quality);
        r->quantizerMin = get<int>(b, quantizerMin);
        r->quantizerMax = get<int>(b, quantizerMax);
        r->quantizerDiff = get<int>(b, quantizerDiff);
        r->threadCount = get<int>(b, threadCount);
        r->speedPreset = getString(b, speedPreset);
        r->fileIndex = get<int>(b, fileIndex);
        r->filename = getString(b, filename);
        r->filepath = getString(b, filepath);
        r->fileExtension = getString(b, fileExtension);
        reclaimStrings(type, &b);
    }
    H5Tclose(type);
    return ok;
}

// Returns false only when the two files could not be set up. A record that cannot be read still
// gives true, with an entry in leftOut, so an empty leftOut means both records were read.
bool handBack(const QString& path, const QString& out, QStringList* leftOut)
{
    HDF5Manager reader;
    HDF5Manager writer;
    if (!HDF5Manager::beginHandBack(reader, path, writer, out))
        return false;
    // Each record is read as the loader reads it and written again by the program's writer;
    // one that does not read is named and left out.
    const auto copyRecord = [&](const auto& name, auto record, auto read, auto write) {
        QString error;
        const hid_t source = reader.openGroup(name);
        // A group is created in the output only after its record was read, so an unreadable record
        // leaves no empty group behind.
        if (read(reader, source, &record, &error)) {
            const hid_t group = writer.createGroup(name);
            if (group >= 0) {
                write(writer, group, record);
                H5Gclose(group);
            }
        } else {
            *leftOut << QStringLiteral("%1: %2").arg(name, error);
        }
        if (source >= 0)
            H5Gclose(source);
    };
    // The two copies are independent: a bad camera record does not keep the encoder record from
    // being copied.
    copyRecord(cameraSettingsGroupName, CameraRecord{}, readCamera, writeCamera);
    copyRecord(encoderSettingsGroupName, EncoderRecord{}, readEncoder, writeEncoder);
    return true;
}

// Checks exposure first, then gain, and reports only the first that fails. Numbers are shown with
// nine significant digits, enough to tell any two different floats apart.
QString rangeProblem(const CameraRecord& record, PropertyRange exposure, PropertyRange gain)
{
    const struct
    {
        const QString& member;
        double value;
        PropertyRange range;
    } members[] = {{cameraExposureMember, double(record.exposure), exposure}, {cameraGainMember, double(record.gain), gain}};
    for (const auto& m : members) {
        // Equal bounds, such as the 0 and 0 of a camera that reported nothing, count as no range.
        const bool reported = m.range.most > m.range.least;
        // The record holds 32-bit floats: a camera's own bound saved is that bound as a float.
        const double least = reported ? double(float(m.range.least)) : 0.0;
        // A bound of 0.1 saved as a float reads back as about 0.1000000015, which is above 0.1 as
        // a double; rounding the bound the same way makes the two equal. Without a reported range,
        // the largest double as the limit still rejects infinity.
        const double most = reported ? double(float(m.range.most)) : std::numeric_limits<double>::max();
        // Written so that a value that is not a number fails too.
        if (!(m.value >= least && m.value <= most))
            return QStringLiteral("\"%1\" %2 is outside the camera's range of %3 to %4")
                .arg(m.member)
                .arg(m.value, 0, 'g', 9)
                .arg(least, 0, 'g', 9)
                .arg(most, 0, 'g', 9);
    }
    return QString();
}

} // namespace CameraConfigurationRecords

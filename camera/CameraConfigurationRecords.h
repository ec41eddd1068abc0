#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <hdf5.h>

#include <array>
#include <cstddef>

class HDF5Manager;

// The two records of a behaviour camera's configuration file: "Camera 1" (48 bytes) in group
// "Camera Settings" and "Encoder" (64 bytes) in group "Encoder Settings". Both are compounds
// built member by member at the format's offsets; strings are variable-length UTF-8.
//
// A configuration file is outside input: a record is read only when its dataset holds exactly
// one element of a compound with every member of the format, of the right kind; otherwise
// nothing of it is taken.
namespace CameraConfigurationRecords {

constexpr std::size_t cameraRecordSize = 48;
constexpr std::size_t encoderRecordSize = 64;

struct CameraRecord
{
    QString name;
    QString resolution;
    QString fps;
    bool autoExposure = false;
    float exposure = 0.0f;
    bool autoGain = false;
    float gain = 0.0f;
    QString triggerMode;
};

struct EncoderRecord
{
    int bitrateKbps = 0;
    int crf = 0;
    int quantizerMax = 0;
    int quantizerMin = 0;
    int quantizerDiff = 0;
    int threadCount = 0;
    QString speedPreset;
    int fileIndex = 0;
    QString filename;
    QString filepath;
    QString fileExtension;
};

// The memory image of a record as it is handed to the data file: members at the format's
// offsets, padding zero, strings pointing into keep (which must outlive the image).
std::array<unsigned char, cameraRecordSize> packCamera(const CameraRecord& record, QList<QByteArray>* keep);
std::array<unsigned char, encoderRecordSize> packEncoder(const EncoderRecord& record, QList<QByteArray>* keep);

// New types; the caller closes them.
hid_t createStringType();
hid_t createCameraType();
hid_t createEncoderType();

QString cameraDatasetName();

bool writeCamera(HDF5Manager& manager, hid_t group, const CameraRecord& record);
bool writeEncoder(HDF5Manager& manager, hid_t group, const EncoderRecord& record);
// False, with the reason, when the record is missing or not of the format.
bool readCamera(HDF5Manager& manager, hid_t group, CameraRecord* record, QString* error);
bool readEncoder(HDF5Manager& manager, hid_t group, EncoderRecord* record, QString* error);

// The checker's reading (DataFileCheck.h): reads both records of `path` as the load does and
// writes those it could read into `out`; a record it could not read is named with the reason.
bool handBack(const QString& path, const QString& out, QStringList* leftOut);

// The least and most a camera reports for one of its properties (both 0 when it reported none).
struct PropertyRange
{
    double least = 0.0;
    double most = 0.0;
};
// Why a read record's exposure or gain lies outside the camera's own ranges (the ranges of its
// sliders), the member named; empty when both lie inside. A camera that reported no range
// takes any finite value of 0 or more.
QString rangeProblem(const CameraRecord& record, PropertyRange exposure, PropertyRange gain);

} // namespace CameraConfigurationRecords

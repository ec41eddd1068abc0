#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <hdf5.h>

#include "datafile/SettingsRecord.h"
#include "signals/ConsoleGlobalSettings.h"

class SignalSettings;
class OutputSettings;
class TTLSettings;
class AOutSettings;
class AInSettings;
class TavoSettings;
class IntanSettings;
struct GraphProperties;
class QCPPointMarker;

// Builds the HDF5 compound types of the stored settings records and converts settings objects
// to records and back. The analog-input and antenna records grew over the releases; one
// subclass per layout overrides those of the six virtual operations that its layout changes
// (the others are the base's), and only the subclasses are
// instantiated (the data-file manager picks one by the file's version). Records are written
// only in the current layout (Hdf5ModelFactory5400).
//
// Every type returned belongs to the caller, who closes it with H5Tclose. Every record
// returned owns its texts; release them with releaseRecordStrings() after writing.
//
// The analog-input and Intan records carry their console's acquisition rate and trigger: the
// factory writes those of the console records it was given, and every record it reads writes
// them back there (the last read wins). A factory given none has records of its own, for a file
// read apart from any console.
class Hdf5ModelFactory : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxLockinCount = 4;

    explicit Hdf5ModelFactory(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                              QObject* parent = nullptr);
    ~Hdf5ModelFactory() override;

    const ConsoleGlobalSettings& globalSettings() const { return mGlobals; }

    virtual SettingsRecord toTavoRecord(QSharedPointer<TavoSettings> settings);
    virtual SettingsRecord toAInRecord(QSharedPointer<AInSettings> settings);
    virtual hid_t createAInType();
    virtual hid_t createTavoType();
    virtual QSharedPointer<SignalSettings> toAInSettings(SettingsRecord record);
    virtual QSharedPointer<SignalSettings> toTavoSettings(SettingsRecord record);

    // The record type of a kind (0 to 5); H5I_INVALID_HID for any other kind.
    hid_t createSettingsType(int kind);
    hid_t createTTLType();
    hid_t createAOutType();
    hid_t createIntanType();
    hid_t createGraphType();
    hid_t createNoteType();

    // The record of a digital, analog-output, analog-input, headstage or Intan record. Any
    // other kind of settings has no stored form: the result is zero-filled with the device
    // identifier -1, which toSignalSettings refuses.
    SettingsRecord toSettingsRecord(QSharedPointer<SignalSettings> settings);
    // Chooses the conversion by the record's own device identifier; null outside 0 to 5.
    QSharedPointer<SignalSettings> toSignalSettings(SettingsRecord record);

    SettingsRecord toTTLRecord(QSharedPointer<TTLSettings> settings);
    SettingsRecord toAOutRecord(QSharedPointer<AOutSettings> settings);
    SettingsRecord toIntanRecord(QSharedPointer<IntanSettings> settings);
    QSharedPointer<SignalSettings> toTTLSettings(SettingsRecord record);
    QSharedPointer<SignalSettings> toAOutSettings(SettingsRecord record);
    QSharedPointer<SignalSettings> toIntanSettings(SettingsRecord record);

    GraphRecord toGraphRecord(QSharedPointer<GraphProperties> properties);
    QSharedPointer<GraphProperties> toGraphProperties(GraphRecord record);
    NoteRecord toNoteRecord(QCPPointMarker* marker);

    // A zero-filled record, unused bytes included. Graph records to be read start with
    // "associateGraphChannel" -1, as older files lack that member.
    static SettingsRecord emptySettingsRecord();
    static GraphRecord emptyGraphRecord();
    static NoteRecord emptyNoteRecord();

    // Stored texts have every "/" replaced by "--"; reading turns "--" back into "/".
    // The returned text is allocated with malloc and owned by the record.
    static char* toStoredText(const QString& text);
    static char* toStoredTextVerbatim(const QString& text);
    // A null text reads as empty.
    static QString fromStoredText(const char* text);
    static QString fromStoredTextVerbatim(const char* text);

protected:
    // Building blocks of the versioned operations.
    void insertCommonMembers(hid_t type);
    void insertAInBaseMembers(hid_t type);
    void insertAInSingleLockinMembers(hid_t type);
    void insertAInLockinArrayMembers(hid_t type);
    void insertAInFilterMembers(hid_t type);
    void insertTavoBaseMembers(hid_t type);
    void insertTavoFilterMembers(hid_t type);
    void insertTavoSmoothedEdgeMembers(hid_t type);
    void insertTavoSpikeRemovalMembers(hid_t type);

    void fillCommonRecord(SettingsRecord& record, const SignalSettings& settings);
    void fillAInBaseRecord(SettingsRecord& record, const AInSettings& settings);
    void fillAInLockinArrays(SettingsRecord& record, const AInSettings& settings);
    void fillAInFilter(SettingsRecord& record, const AInSettings& settings);
    void fillTavoBaseRecord(SettingsRecord& record, const TavoSettings& settings);
    void fillTavoFilters(SettingsRecord& record, const TavoSettings& settings);
    void fillTavoSmoothedEdges(SettingsRecord& record, const TavoSettings& settings);
    void fillTavoSpikeRemoval(SettingsRecord& record, const TavoSettings& settings);

    QSharedPointer<AInSettings> readAInBase(const SettingsRecord& record);
    void readAInSingleLockin(AInSettings& settings, const SettingsRecord& record);
    void readAInLockinArrays(AInSettings& settings, const SettingsRecord& record);
    void readAInFilter(AInSettings& settings, const SettingsRecord& record);
    QSharedPointer<TavoSettings> readTavoBase(const SettingsRecord& record);
    void readTavoFilters(TavoSettings& settings, const SettingsRecord& record);
    void readTavoSmoothedEdges(TavoSettings& settings, const SettingsRecord& record);
    void readTavoSpikeRemoval(TavoSettings& settings, const SettingsRecord& record);

    static hid_t createStringType();
    static hid_t createArrayType(hid_t base, hsize_t count);

private:
    ConsoleGlobalSettings mGlobals;

    SettingsRecord toOutputSettingsRecord(const OutputSettings& settings);
    QSharedPointer<OutputSettings> toOutputSettingsObject(const SettingsRecord& record);
    hid_t createOutputType();
};

// Analog input: base + one lock-in in single members. Antenna: base. Versions 5309 and below.
class Hdf5ModelFactory5000 : public Hdf5ModelFactory
{
    Q_OBJECT

public:
    explicit Hdf5ModelFactory5000(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                                  QObject* parent = nullptr);

    hid_t createAInType() override;
    QSharedPointer<SignalSettings> toAInSettings(SettingsRecord record) override;
};

// Analog input: base + lock-in arrays. Antenna: base. Versions 5310 to 5319.
class Hdf5ModelFactory5310 : public Hdf5ModelFactory
{
    Q_OBJECT

public:
    explicit Hdf5ModelFactory5310(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                                  QObject* parent = nullptr);

    hid_t createAInType() override;
    QSharedPointer<SignalSettings> toAInSettings(SettingsRecord record) override;
};

// Analog input: the current layout. Antenna: base + filters. Versions 5320 to 5329.
class Hdf5ModelFactory5320 : public Hdf5ModelFactory
{
    Q_OBJECT

public:
    explicit Hdf5ModelFactory5320(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                                  QObject* parent = nullptr);

    SettingsRecord toTavoRecord(QSharedPointer<TavoSettings> settings) override;
    SettingsRecord toAInRecord(QSharedPointer<AInSettings> settings) override;
    hid_t createAInType() override;
    hid_t createTavoType() override;
    QSharedPointer<SignalSettings> toAInSettings(SettingsRecord record) override;
    QSharedPointer<SignalSettings> toTavoSettings(SettingsRecord record) override;
};

// Antenna: 5320 + smoothed edges. Versions 5330 to 5399.
class Hdf5ModelFactory5330 : public Hdf5ModelFactory5320
{
    Q_OBJECT

public:
    explicit Hdf5ModelFactory5330(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                                  QObject* parent = nullptr);

    SettingsRecord toTavoRecord(QSharedPointer<TavoSettings> settings) override;
    hid_t createTavoType() override;
    QSharedPointer<SignalSettings> toTavoSettings(SettingsRecord record) override;
};

// The current layout: antenna 5330 + LED-spike removal. Versions 5400 and above.
class Hdf5ModelFactory5400 : public Hdf5ModelFactory5330
{
    Q_OBJECT

public:
    explicit Hdf5ModelFactory5400(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                                  QObject* parent = nullptr);

    SettingsRecord toTavoRecord(QSharedPointer<TavoSettings> settings) override;
    hid_t createTavoType() override;
    QSharedPointer<SignalSettings> toTavoSettings(SettingsRecord record) override;
};

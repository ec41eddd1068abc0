/*
 * Lays out the settings, trace and note records of the data file as plain C++ structures, each a
 * fixed-size block with numbers and flags held inside it and texts reached through pointers to
 * separate heap memory. A record starts zero-filled, gets its members set or read from a file, and
 * ends with the releaseRecordStrings overload for its type. The structures have no destructor, so
 * that last call is up to whoever holds the record. The static_asserts tie each member name to its
 * byte offset, so moving, inserting or widening a member that shifts others stops the build
 * instead of misreading existing files.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// The in-memory images of the compound records the data file stores. They are file formats:
// every offset below is fixed by files already written, so the structures are checked at
// compile time against their byte layout. Each settings kind names only its own members of
// the 1352 bytes; a record is always built zero-filled, so the bytes a kind does not use are
// stored as zeros.
//
// Text members are variable-length strings: a pointer to zero-terminated UTF-8 text. A record
// made for writing owns its texts (allocated with malloc) until releaseRecordStrings(); a
// record read from a file owns the texts HDF5 allocated, released the same way.
//
// Boolean members are kept as bytes: a file may hold any value there, and only 0 means false.

using hbool8 = std::uint8_t;

// Holds 47 text pointers: seven single ones, eight in the tavo arrays and thirty-two in the intan
// arrays. Assigning one record to another copies the pointers, not the texts, so both then refer
// to the same memory and only one of them may release it; the other is left with dangling
// pointers.
struct SettingsRecord
{
    // Members common to every kind.
    std::int32_t deviceIdentifier;   // 0
    std::int32_t channelIndex;       // 4
    // The flags are bytes and not bool because loading a bool from a byte other than 0 or 1 is
    // undefined behaviour in C++. Test them with != 0: a stored 2 counts as true, yet would fail a
    // comparison with 1 or true.
    hbool8 isValid;                  // 8
    hbool8 isInput;                  // 9
    hbool8 needToAddView;            // 10
    hbool8 isFakeSettings;           // 11
    // Output and headstage pulse programme.
    double startingDelayInMs;        // 16
    // There is no packing directive, so natural alignment places the members. This one fills bytes
    // 24 to 27; the next is a double and must start at a multiple of 8, so bytes 28 to 31 stay
    // unused and it lands on 32. The other jumps in the offset column come about the same way.
    std::int32_t nbOfSequence;       // 24
    double delayBetweenSequenceInMs; // 32
    std::int32_t nbPulsePerSequence; // 40
    double frequencyInHz;            // 48
    double periodInMs;               // 56
    double timeOnInMs;               // 64
    double dutyCycle;                // 72
    hbool8 isFrequency;              // 80
    hbool8 isTimeOn;                 // 81
    double totalTime;                // 88
    // Takes 8 bytes whatever the length of the text, so a longer name never moves the members
    // behind it. In a zero-filled record it is null until a text is assigned, so a reader has to
    // allow for null.
    char* modeName;                  // 96
    // Stored next to the text modeName as a value of its own; nothing in the structure keeps the
    // number and the text in agreement.
    std::int32_t mode;               // 104
    std::int32_t triggerMode;        // 108
    std::int32_t triggerSource;      // 112
    char* triggerModeName;           // 120
    char* triggerSourceName;         // 128
    std::int32_t phase;              // 136
    double saturation;               // 144
    std::int32_t decimationFactor;   // 152
    hbool8 isUsingDecimation;        // 156
    // Analog input.
    std::int32_t acquisitionMode;             // 160
    std::int32_t interleavedChannel1;         // 164
    std::int32_t interleavedChannel2;         // 168
    std::int32_t interleavedPreconfiguration; // 172
    double cutoffFrequency;                   // 176
    std::int32_t deviceIndex;                 // 184
    std::int32_t acquisitionRate;             // 188
    std::int32_t acquisitionRateCode;         // 192
    hbool8 isLockinSoftware;                  // 196
    std::int32_t nbOfLockin;                  // 200
    double bandpassRange;                     // 208
    // The length of an array is part of the file layout too. Four entries of 4 bytes from 216 end
    // exactly at 232, where the next array begins; a fifth entry would end at 236, alignment would
    // push the doubles to 240 and the assert on lockinReferenceFrequency would fail.
    std::int32_t lockinCarrierChannel[4];     // 216
    double lockinReferenceFrequency[4];       // 232
    double lockinMaximumVoltage[4];           // 264
    double lockinMinimumVoltage[4];           // 296
    std::int32_t lockinMasterChannel[4];      // 328
    // The single lock-in of the oldest analog-input layout; its voltages share the output
    // levels' places below.
    std::int32_t singleCarrierChannel;        // 344
    // Has a place of its own and does not overlap entry 0 of lockinReferenceFrequency at 232. Code
    // that handles both layouts must pick the member that belongs to the record's layout; filling
    // one does not fill the other.
    double singleReferenceFrequency;          // 352
    // Output levels (and the single lock-in's voltages).
    double maxVoltage;                        // 360
    // Shared by two uses, as is maxVoltage, so a change of type or place here affects output
    // records and the oldest analog-input records alike.
    double minVoltage;                        // 368
    // First display filter of an analog input.
    hbool8 filterActivated;                   // 376
    char* filterName;                         // 384
    char* filterType;                         // 392
    double lowCutoffFreqPost;                 // 400
    double highCutoffFreqPost;                // 408
    double passBandRipple;                    // 416
    double stopBandRipple;                    // 424
    std::int32_t filterOrder;                 // 432
    // Wireless headstage.
    hbool8 isRemoveLedSpikes;                 // 436
    double cutoffTime;                        // 440
    char* nickname;                           // 448
    std::int32_t ledTriggerType;              // 456
    double voltThreshold;                     // 464
    std::int32_t pairingChannel;              // 472
    double maxCurrent;                        // 480
    double minCurrent;                        // 488
    std::int32_t lowPassIdx;                  // 496
    std::int32_t highPassIdx;                 // 500
    char* probesUsedAsTrigger;                // 504
    hbool8 isSmoothedEdges;                   // 512
    // Stored under the single member "risingEdgeMs", declared as a double: both edge times.
    std::int32_t risingEdgeMs;                // 516
    // The file's single 8-byte member covers bytes 516 to 523, which are these two integers side
    // by side. A real double could not stand here: 516 is not a multiple of 8, so the compiler
    // would move it to 520. The two must therefore stay adjacent and in this order, and the 8
    // bytes are to be read as two integers, not as one floating-point number.
    std::int32_t fallingEdgeMs;               // 520
    // The four filters are stored as parallel arrays, not as four structures, so one filter is
    // spread over the block. Index 2, for example, has its flag at 526, name at 544, type at 576,
    // cutoffs at 608 and 640, ripples at 672 and 704, and order at 728.
    hbool8 tavoFilterActivated[4];            // 524
    char* tavoFilterName[4];                  // 528
    char* tavoFilterType[4];                  // 560
    double tavoLowCutoffFreqPost[4];          // 592
    double tavoHighCutoffFreqPost[4];         // 624
    double tavoPassBandRipple[4];             // 656
    double tavoStopBandRipple[4];             // 688
    std::int32_t tavoFilterOrder[4];          // 720
    // Intan headstage.
    hbool8 intanFilterActivated[16];          // 736
    // Sixteen pointers of 8 bytes fill 752 to 879, so the type pointers follow at 880 without a
    // gap. Unlike the tavo group, this one has no ripple or order arrays.
    char* intanFilterName[16];                // 752
    char* intanFilterType[16];                // 880
    double intanLowCutoffFreqPost[16];        // 1008
    double intanHighCutoffFreqPost[16];       // 1136
    // Four bytes per entry, unlike the one-byte flags of intanFilterActivated. The sixteen entries
    // take 64 bytes, from 1264 to 1327; shrinking them to bytes would pull
    // numberOfChannelsActivated from 1328 down to 1280.
    std::int32_t channelActivated[16];        // 1264
    std::int32_t numberOfChannelsActivated;   // 1328
    std::int32_t sampleRate;                  // 1332
    double lowCutoffFreqPre;                  // 1336
    // The last 8 bytes: 1344 + 8 gives 1352, already a multiple of 8, so no padding follows.
    double highCutoffFreqPre;                 // 1344
};

// The display settings of one trace.
struct GraphRecord
{
    std::int32_t physicalDataModelIdx;           // 0
    std::int32_t associateGraphChannel;          // 4
    std::int32_t interleavedDataModelIdx;        // 8
    std::int32_t graphType;                      // 12
    std::int32_t traceIdx;                       // 16
    // Bytes 20 to 23 before this pointer are unused, because traceIdx ends at 20 and an 8-byte
    // pointer needs a multiple of 8.
    char* graphName;                             // 24
    char* graphColor;                            // 32
    std::int32_t penSize;                        // 40
    std::int32_t penStyle;                       // 44
    std::int32_t ptsStyle;                       // 48
    // Sits at 52 here but at 0 in SettingsRecord, so the two structures share no common beginning
    // and cannot be read through one another.
    std::int32_t deviceIdentifier;               // 52
    std::int32_t relatedInterDataModelIdxFirst;  // 56
    std::int32_t relatedInterDataModelIdxSecond; // 60
};

// One note of a recording.
struct NoteRecord
{
    char* title;           // 0
    // A text like the other three members, not a number, so it must be parsed before times can be
    // compared or subtracted as values.
    char* time;            // 8
    char* text;            // 16
    char* graphAssociated; // 24
};

// With 4-byte pointers the member after modeName would start at 100 instead of 104 and everything
// behind it would shift.
static_assert(sizeof(char*) == 8, "the records are defined for 64-bit builds");
static_assert(sizeof(double) == 8 && sizeof(std::int32_t) == 4, "record member sizes");

// The total size catches a member appended at the end: one more 4-byte integer would round the
// structure up to 1360. Neither this nor the offset checks notice a byte added inside a gap, such
// as at 82 behind isTimeOn, or a type swapped for another of the same size and alignment, such as
// float for int32_t.
static_assert(sizeof(SettingsRecord) == 1352, "SettingsRecord is 1352 bytes");
// offsetof is guaranteed only for standard-layout types, so the records must stay free of virtual
// functions and of members such as references.
static_assert(offsetof(SettingsRecord, deviceIdentifier) == 0, "record layout");
static_assert(offsetof(SettingsRecord, channelIndex) == 4, "record layout");
static_assert(offsetof(SettingsRecord, isValid) == 8, "record layout");
// The consecutive offsets 8 to 11 also prove that hbool8 is one byte wide; as a 4-byte type it
// would put isInput at 12.
static_assert(offsetof(SettingsRecord, isInput) == 9, "record layout");
static_assert(offsetof(SettingsRecord, needToAddView) == 10, "record layout");
static_assert(offsetof(SettingsRecord, isFakeSettings) == 11, "record layout");
static_assert(offsetof(SettingsRecord, startingDelayInMs) == 16, "record layout");
static_assert(offsetof(SettingsRecord, nbOfSequence) == 24, "record layout");
static_assert(offsetof(SettingsRecord, delayBetweenSequenceInMs) == 32, "record layout");
static_assert(offsetof(SettingsRecord, nbPulsePerSequence) == 40, "record layout");
static_assert(offsetof(SettingsRecord, frequencyInHz) == 48, "record layout");
static_assert(offsetof(SettingsRecord, periodInMs) == 56, "record layout");
static_assert(offsetof(SettingsRecord, timeOnInMs) == 64, "record layout");
static_assert(offsetof(SettingsRecord, dutyCycle) == 72, "record layout");
static_assert(offsetof(SettingsRecord, isFrequency) == 80, "record layout");
static_assert(offsetof(SettingsRecord, isTimeOn) == 81, "record layout");
static_assert(offsetof(SettingsRecord, totalTime) == 88, "record layout");
static_assert(offsetof(SettingsRecord, modeName) == 96, "record layout");
static_assert(offsetof(SettingsRecord, mode) == 104, "record layout");
static_assert(offsetof(SettingsRecord, triggerMode) == 108, "record layout");
static_assert(offsetof(SettingsRecord, triggerSource) == 112, "record layout");
static_assert(offsetof(SettingsRecord, triggerModeName) == 120, "record layout");
static_assert(offsetof(SettingsRecord, triggerSourceName) == 128, "record layout");
static_assert(offsetof(SettingsRecord, phase) == 136, "record layout");
static_assert(offsetof(SettingsRecord, saturation) == 144, "record layout");
static_assert(offsetof(SettingsRecord, decimationFactor) == 152, "record layout");
static_assert(offsetof(SettingsRecord, isUsingDecimation) == 156, "record layout");
static_assert(offsetof(SettingsRecord, acquisitionMode) == 160, "record layout");
static_assert(offsetof(SettingsRecord, interleavedChannel1) == 164, "record layout");
static_assert(offsetof(SettingsRecord, interleavedChannel2) == 168, "record layout");
static_assert(offsetof(SettingsRecord, interleavedPreconfiguration) == 172, "record layout");
static_assert(offsetof(SettingsRecord, cutoffFrequency) == 176, "record layout");
static_assert(offsetof(SettingsRecord, deviceIndex) == 184, "record layout");
static_assert(offsetof(SettingsRecord, acquisitionRate) == 188, "record layout");
static_assert(offsetof(SettingsRecord, acquisitionRateCode) == 192, "record layout");
static_assert(offsetof(SettingsRecord, isLockinSoftware) == 196, "record layout");
static_assert(offsetof(SettingsRecord, nbOfLockin) == 200, "record layout");
static_assert(offsetof(SettingsRecord, bandpassRange) == 208, "record layout");
static_assert(offsetof(SettingsRecord, lockinCarrierChannel) == 216, "record layout");
static_assert(offsetof(SettingsRecord, lockinReferenceFrequency) == 232, "record layout");
static_assert(offsetof(SettingsRecord, lockinMaximumVoltage) == 264, "record layout");
static_assert(offsetof(SettingsRecord, lockinMinimumVoltage) == 296, "record layout");
static_assert(offsetof(SettingsRecord, lockinMasterChannel) == 328, "record layout");
static_assert(offsetof(SettingsRecord, singleCarrierChannel) == 344, "record layout");
static_assert(offsetof(SettingsRecord, singleReferenceFrequency) == 352, "record layout");
static_assert(offsetof(SettingsRecord, maxVoltage) == 360, "record layout");
static_assert(offsetof(SettingsRecord, minVoltage) == 368, "record layout");
static_assert(offsetof(SettingsRecord, filterActivated) == 376, "record layout");
static_assert(offsetof(SettingsRecord, filterName) == 384, "record layout");
static_assert(offsetof(SettingsRecord, filterType) == 392, "record layout");
static_assert(offsetof(SettingsRecord, lowCutoffFreqPost) == 400, "record layout");
static_assert(offsetof(SettingsRecord, highCutoffFreqPost) == 408, "record layout");
static_assert(offsetof(SettingsRecord, passBandRipple) == 416, "record layout");
static_assert(offsetof(SettingsRecord, stopBandRipple) == 424, "record layout");
static_assert(offsetof(SettingsRecord, filterOrder) == 432, "record layout");
static_assert(offsetof(SettingsRecord, isRemoveLedSpikes) == 436, "record layout");
static_assert(offsetof(SettingsRecord, cutoffTime) == 440, "record layout");
static_assert(offsetof(SettingsRecord, nickname) == 448, "record layout");
static_assert(offsetof(SettingsRecord, ledTriggerType) == 456, "record layout");
static_assert(offsetof(SettingsRecord, voltThreshold) == 464, "record layout");
static_assert(offsetof(SettingsRecord, pairingChannel) == 472, "record layout");
static_assert(offsetof(SettingsRecord, maxCurrent) == 480, "record layout");
static_assert(offsetof(SettingsRecord, minCurrent) == 488, "record layout");
static_assert(offsetof(SettingsRecord, lowPassIdx) == 496, "record layout");
static_assert(offsetof(SettingsRecord, highPassIdx) == 500, "record layout");
static_assert(offsetof(SettingsRecord, probesUsedAsTrigger) == 504, "record layout");
static_assert(offsetof(SettingsRecord, isSmoothedEdges) == 512, "record layout");
// Together with the next check this pins both halves of the 8-byte edge member, so neither half
// can move alone.
static_assert(offsetof(SettingsRecord, risingEdgeMs) == 516, "record layout");
static_assert(offsetof(SettingsRecord, fallingEdgeMs) == 520, "record layout");
static_assert(offsetof(SettingsRecord, tavoFilterActivated) == 524, "record layout");
static_assert(offsetof(SettingsRecord, tavoFilterName) == 528, "record layout");
static_assert(offsetof(SettingsRecord, tavoFilterType) == 560, "record layout");
static_assert(offsetof(SettingsRecord, tavoLowCutoffFreqPost) == 592, "record layout");
static_assert(offsetof(SettingsRecord, tavoHighCutoffFreqPost) == 624, "record layout");
static_assert(offsetof(SettingsRecord, tavoPassBandRipple) == 656, "record layout");
static_assert(offsetof(SettingsRecord, tavoStopBandRipple) == 688, "record layout");
static_assert(offsetof(SettingsRecord, tavoFilterOrder) == 720, "record layout");
static_assert(offsetof(SettingsRecord, intanFilterActivated) == 736, "record layout");
static_assert(offsetof(SettingsRecord, intanFilterName) == 752, "record layout");
static_assert(offsetof(SettingsRecord, intanFilterType) == 880, "record layout");
static_assert(offsetof(SettingsRecord, intanLowCutoffFreqPost) == 1008, "record layout");
static_assert(offsetof(SettingsRecord, intanHighCutoffFreqPost) == 1136, "record layout");
static_assert(offsetof(SettingsRecord, channelActivated) == 1264, "record layout");
static_assert(offsetof(SettingsRecord, numberOfChannelsActivated) == 1328, "record layout");
static_assert(offsetof(SettingsRecord, sampleRate) == 1332, "record layout");
static_assert(offsetof(SettingsRecord, lowCutoffFreqPre) == 1336, "record layout");
static_assert(offsetof(SettingsRecord, highCutoffFreqPre) == 1344, "record layout");

// The last integer starts at 60 and ends at 64, so records laid end to end keep their pointers
// aligned without padding at the end.
static_assert(sizeof(GraphRecord) == 64, "GraphRecord is 64 bytes");
static_assert(offsetof(GraphRecord, physicalDataModelIdx) == 0, "graph record layout");
static_assert(offsetof(GraphRecord, associateGraphChannel) == 4, "graph record layout");
static_assert(offsetof(GraphRecord, interleavedDataModelIdx) == 8, "graph record layout");
static_assert(offsetof(GraphRecord, graphType) == 12, "graph record layout");
static_assert(offsetof(GraphRecord, traceIdx) == 16, "graph record layout");
static_assert(offsetof(GraphRecord, graphName) == 24, "graph record layout");
static_assert(offsetof(GraphRecord, graphColor) == 32, "graph record layout");
static_assert(offsetof(GraphRecord, penSize) == 40, "graph record layout");
static_assert(offsetof(GraphRecord, penStyle) == 44, "graph record layout");
static_assert(offsetof(GraphRecord, ptsStyle) == 48, "graph record layout");
static_assert(offsetof(GraphRecord, deviceIdentifier) == 52, "graph record layout");
static_assert(offsetof(GraphRecord, relatedInterDataModelIdxFirst) == 56, "graph record layout");
static_assert(offsetof(GraphRecord, relatedInterDataModelIdxSecond) == 60, "graph record layout");

// Four 8-byte pointers and nothing else, so this record has no gaps.
static_assert(sizeof(NoteRecord) == 32, "NoteRecord is 32 bytes");
static_assert(offsetof(NoteRecord, title) == 0, "note record layout");
static_assert(offsetof(NoteRecord, time) == 8, "note record layout");
static_assert(offsetof(NoteRecord, text) == 16, "note record layout");
static_assert(offsetof(NoteRecord, graphAssociated) == 24, "note record layout");

// Frees every text of a record (null texts are skipped) and clears the pointers.
void releaseRecordStrings(SettingsRecord& record);
// Covers graphName and graphColor, the only pointers in this record. Since the pointers are
// cleared, a second call on the same record finds nothing left to free.
void releaseRecordStrings(GraphRecord& record);
// Covers all four members. The texts must come from malloc or from HDF5, so a string literal or
// the buffer of a string object must be duplicated before it is stored in a record that will be
// released here.
void releaseRecordStrings(NoteRecord& record);

// Which operation a trace of a console channel gets.

#include "realtime/ArtifactFilterOperation.h"
#include "realtime/DspFilter.h"
#include "realtime/InterleavedOperation.h"
#include "realtime/LockinOperation.h"
#include "realtime/OffThreadOperation.h"
#include "realtime/SequentialOperation.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TavoSettings.h"

#include <QtTest>

#include <memory>

// Builds channel settings by hand, passes them to RealTimeOperation::createOperation with a kind,
// an index and a sampling rate, and checks the class of the result or that it is null. The table
// in choice_data() covers the choice of class; the later tests check that the settings' values
// arrive and that the rate can rule out a lock-in. Filter and lock-in operations come wrapped in
// an OffThreadOperation, so the tests look at its operation(). The metatype declaration lets the
// settings pointer be a table column.
Q_DECLARE_METATYPE(QSharedPointer<SignalSettings>)

namespace {

// Only the upper cut-off varies, so its value later tells which list entry an operation was made
// from.
DspFilterParams filter(double highCutoff)
{
    DspFilterParams p;
    p.filterFamily = "Butterworth";
    p.filterType = "LowPass";
    p.highCutoff = highCutoff;
    p.samplingRate = 1000;
    p.order = 2;
    return p;
}

// Two filters and two lock-ins with differing values: indexes 0 and 1 can be told apart, and 2 is
// the first index past either list.
QSharedPointer<SignalSettings> analogInput()
{
    auto input = QSharedPointer<AInSettings>::create();
    input->setFilters({filter(100), filter(200)});
    // Set on the input, not on a lock-in, yet expected in the lock-in operation's parameters.
    input->setCutoffFrequency(20.0);
    auto first = QSharedPointer<LockinSettings>::create();
    first->setReferenceFrequency(100.0);
    auto second = QSharedPointer<LockinSettings>::create();
    second->setReferenceFrequency(300.0);
    input->setLockinSettings({first, second});
    return input;
}

// One filter is present, so a null for kind 6 at index 0 does not come from an empty list.
QSharedPointer<SignalSettings> headstage(bool removeSpikes)
{
    auto tavo = QSharedPointer<TavoSettings>::create();
    tavo->setIsRemoveLedSpikes(removeSpikes);
    tavo->setCutoffTime(0.0005);
    tavo->setFilters({filter(100)});
    return tavo;
}

} // namespace

class TestRtFactory : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void parametersReachTheOperation();
    void lockinWithoutRate();
};

void TestRtFactory::choice_data()
{
    QTest::addColumn<QSharedPointer<SignalSettings>>("settings");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected"); // class name, empty for null

    QTest::newRow("sequential") << analogInput() << 2 << -1 << "SequentialOperation";
    QTest::newRow("interleaved") << analogInput() << 4 << -1 << "InterleavedOperation";
    QTest::newRow("filter 0") << analogInput() << 6 << 0 << "DspFilter";
    QTest::newRow("filter 1") << analogInput() << 6 << 1 << "DspFilter";
    QTest::newRow("lock-in 1") << analogInput() << 7 << 1 << "LockinOperation";
    // Index 0 exists in both lists, so the null results here come from the kind alone.
    QTest::newRow("kind 1") << analogInput() << 1 << 0 << "";
    QTest::newRow("kind 3") << analogInput() << 3 << 0 << "";
    QTest::newRow("kind 5") << analogInput() << 5 << 0 << "";
    QTest::newRow("filter index past the list") << analogInput() << 6 << 2 << "";
    QTest::newRow("filter index -1") << analogInput() << 6 << -1 << "";
    QTest::newRow("lock-in index past the list") << analogInput() << 7 << 2 << "";
    // The explicit conversion is needed because Qt Test requires the streamed type to match the
    // column type exactly.
    QTest::newRow("lock-in on an output") << QSharedPointer<SignalSettings>(QSharedPointer<AOutSettings>::create()) << 7
                                          << 0 << "";
    QTest::newRow("lock-in without settings") << QSharedPointer<SignalSettings>() << 7 << 0 << "";
    QTest::newRow("filter without settings") << QSharedPointer<SignalSettings>() << 6 << 0 << "";
    // Spike removal with an index of 0 or more overrides the kind: kind 1 gives null for the
    // analog input but blanking here.
    QTest::newRow("headstage, spikes removed") << headstage(true) << 1 << 0 << "ArtifactFilterOperation";
    QTest::newRow("headstage, spikes kept, kind 6") << headstage(false) << 6 << 0 << "";
    QTest::newRow("headstage, spikes kept, kind 7") << headstage(false) << 7 << 0 << "";
    QTest::newRow("headstage, index -1: by kind") << headstage(true) << 4 << -1 << "InterleavedOperation";
}

void TestRtFactory::choice()
{
    QFETCH(QSharedPointer<SignalSettings>, settings);
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(QString, expected);
    // 12166 is non-zero and fits 16 bits, so the rate is never the cause of a null in this table.
    std::unique_ptr<RealTimeOperation> op(RealTimeOperation::createOperation(settings, kind, index, 12166));
    if (expected.isEmpty()) {
        QVERIFY(!op);
        return;
    }
    QVERIFY(op);
    // A parent could delete the object as well, while the unique_ptr already owns it.
    QVERIFY(!op->parent());
    // Each static_cast is reached only after the dynamic_cast before it succeeded. A misspelt
    // class name in the table matches no branch and fails.
    const bool matches = (expected == "SequentialOperation" && dynamic_cast<SequentialOperation *>(op.get()))
        || (expected == "InterleavedOperation" && dynamic_cast<InterleavedOperation *>(op.get()))
        || (expected == "DspFilter" && dynamic_cast<OffThreadOperation *>(op.get())
            && dynamic_cast<DspFilter *>(static_cast<OffThreadOperation *>(op.get())->operation()))
        || (expected == "LockinOperation" && dynamic_cast<OffThreadOperation *>(op.get())
            && dynamic_cast<LockinOperation *>(static_cast<OffThreadOperation *>(op.get())->operation()))
        || (expected == "ArtifactFilterOperation" && dynamic_cast<ArtifactFilterOperation *>(op.get()));
    QVERIFY2(matches, qPrintable(expected));
}

// The casts are unchecked and rely on the classes that choice() establishes.
void TestRtFactory::parametersReachTheOperation()
{
    const int rate = 10000;
    std::unique_ptr<RealTimeOperation> f(RealTimeOperation::createOperation(analogInput(), 6, 1, rate));
    // Index 1 picks filter(200); index 0 would give 100.
    QCOMPARE(static_cast<DspFilter *>(static_cast<OffThreadOperation *>(f.get())->operation())->params().highCutoff,
             200.0);

    std::unique_ptr<RealTimeOperation> l(RealTimeOperation::createOperation(analogInput(), 7, 1, rate));
    const LockinParameters &p
        = static_cast<LockinOperation *>(static_cast<OffThreadOperation *>(l.get())->operation())->parameters();
    QCOMPARE(p.cutoffFrequency, 20.0);
    QCOMPARE(p.samplingRate, quint16(10000));
    QCOMPARE(p.referenceFrequency, 300.0);

    // Index 3 lies past the headstage's single filter and kind 2 alone means a product, yet
    // blanking is still chosen.
    std::unique_ptr<RealTimeOperation> a(RealTimeOperation::createOperation(headstage(true), 2, 3, rate));
    QCOMPARE(static_cast<ArtifactFilterOperation *>(a.get())->getCutOffTime(), 0.0005);
}

// Lock-in 0 exists, so only the rate can cause the null. 0x10000 is 65536, one more than a quint16
// holds, and would wrap to 0.
void TestRtFactory::lockinWithoutRate()
{
    QVERIFY(!RealTimeOperation::createOperation(analogInput(), 7, 0, 0));
    // A rate beyond the box's 16-bit value demodulates nothing either.
    QVERIFY(!RealTimeOperation::createOperation(analogInput(), 7, 0, 0x10000));
}

QTEST_MAIN(TestRtFactory)
#include "test_rtfactory.moc"

// The pulse generator's model: emissions in order, recorded by one shared recorder, for the
// trigger-input rule, deletions, global trigger changes and records outside the box's channels.
#include <QtTest>

#include <functional>
#include <utility>

#include "pulsegen/ZEKAModel.h"

using Settings = QSharedPointer<ZEKASettings>;
using Global = QSharedPointer<ZEKAGlobalSettings>;

namespace {

// Only the kind number is set; every other field of the description keeps its default, so a test
// picks its box by this value alone.
ZEKADeviceDescription kind(int k)
{
    ZEKADeviceDescription d;
    d.deviceKind = k;
    return d;
}

// The record is on the heap behind a shared pointer, so a test that keeps its copy of the pointer
// can see later changes the model makes to it. `source` counts from one and 0 means no trigger:
// source 3 names channel index 2.
Settings record(int channel, nsZEKA::Mode mode = nsZEKA::Square, int source = 0)
{
    Settings s(new ZEKASettings);
    s->setChannelIndex(channel);
    s->setMode(mode);
    s->setTriggerSource(source);
    return s;
}

// Every emission of the model, in order, as one line each.
struct Recorder
{
    QStringList lines;
    // Optional hook that plays the view's part during a deletion; when it is empty, deletions are
    // only recorded.
    std::function<void(int)> onDeleteWidget;

    // The connected lambdas capture `this` and have no receiver object, so they run directly
    // inside the emission and stay connected as long as the model lives. The recorder must
    // therefore stay at its address and outlive the last emission.
    explicit Recorder(ZEKAModel& m)
    {
        // The text is built at the moment of emission. This matters because the settings are
        // shared and may change later, while the recorded line keeps the values the receiver would
        // have seen.
        auto ch = [](const Settings& s) {
            return QStringLiteral("ch%1 mode%2 src%3 active%4")
                .arg(s->getChannelIndex())
                .arg(int(s->getMode()))
                .arg(s->getTriggerSource())
                .arg(int(s->isActive()));
        };
        QObject::connect(&m, &ZEKAModel::sendNewSettingsToView, [=](Settings s) { lines << "view " + ch(s); });
        QObject::connect(&m, &ZEKAModel::sendNewSettingsToEncoder, [=](Settings s) { lines << "encoder " + ch(s); });
        QObject::connect(&m, &ZEKAModel::sendApplySettingsToView, [=](Settings s) { lines << "apply " + ch(s); });
        QObject::connect(&m, &ZEKAModel::sendUpdateAvailableSettings, [=](QList<Settings>) { lines << "update"; });
        QObject::connect(&m, &ZEKAModel::sendUpdateZEKASettingsWidgetViewAfterApply, [=] { lines << "afterApply"; });
        QObject::connect(&m, &ZEKAModel::sendGlobalSettingsToView, [=](Global) { lines << "global"; });
        // The line is stored before the hook runs, so whatever the hook makes the model emit is
        // listed after the deletion that caused it.
        QObject::connect(&m, &ZEKAModel::sendDeleteChannelWidget, [=](int i) {
            lines << QStringLiteral("deleteWidget %1").arg(i);
            if (onDeleteWidget)
                onDeleteWidget(i);
        });
        QObject::connect(&m, &ZEKAModel::setGraphDataContainer,
                         [=](int i, QSharedPointer<QCPGraphDataContainer>) { lines << QStringLiteral("container %1").arg(i); });
        QObject::connect(&m, &ZEKAModel::setNewChannelForDataModel, [=](int i, nsZEKA::Mode mode, QString name) {
            lines << QStringLiteral("dataModel %1 mode%2 '%3'").arg(i).arg(int(mode)).arg(name);
        });
    }
    // Returns the lines and leaves the list empty, so each comparison covers just the emissions
    // since the previous call.
    QStringList take() { return std::exchange(lines, {}); }
};

} // namespace

// Qt Test runs the private slots as tests and feeds `channelsByKind` from the `_data` slot of the
// same name. Every test builds its own model, so no state passes between them.
class TestZekaModel : public QObject
{
    Q_OBJECT

private slots:
    void channelsByKind_data();
    void channelsByKind();
    void unchangedAndEditedRecords();
    void triggerSourceCreatesInput();
    void deletingReleasesTriggeredChannels();
    void globalTriggerChanges();
    void viewCallsBackDuringDeletion();
    void recordsOutsideTheBoxIgnored();
    void inputData();
};

void TestZekaModel::channelsByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("name");
    QTest::newRow("old 4-channel") << 2 << 4 << "ZEKA4";
    QTest::newRow("photometry pulse channels") << 5 << 8 << "ZEKA8";
    QTest::newRow("unknown kind") << 9 << 0 << "ZEKAx";
}

void TestZekaModel::channelsByKind()
{
    QFETCH(int, kind);
    QFETCH(int, channels);
    QFETCH(QString, name);
    // The fetched local variable `kind` hides the helper function, hence the `::`.
    ZEKAModel model(::kind(kind));
    QCOMPARE(model.getSettingsList().size(), channels);
    QCOMPARE(model.getDataModels().size(), channels);
    QCOMPARE(model.getDeviceName(), name);
    // For the unknown kind the loop body does not run, and the call after it then names a channel
    // the box does not have; it only has to return.
    for (int i = 0; i < channels; ++i) {
        QCOMPARE(model.getSettingsList()[i]->getChannelIndex(), i);
        QVERIFY(!model.getSettingsList()[i]->isActive());
    }
    // Nothing announced yet: deleting the input data of any channel touches nothing.
    model.onDeleteInputDataReceived(0);
}

void TestZekaModel::unchangedAndEditedRecords()
{
    ZEKAModel model(kind(3));
    Recorder r(model);
    model.onNewSettingsReceived(record(1), false);
    QCOMPARE(r.take(), (QStringList{"view ch1 mode1 src0 active1", "encoder ch1 mode1 src0 active1", "update",
                                    "container 1", "dataModel 1 mode1 'ZEKA | Ch.2'"}));
    // Equal to the active record: neither view nor encoder, still an update and an announcement.
    model.onNewSettingsReceived(record(1), false);
    QCOMPARE(r.take(), (QStringList{"update", "container 1", "dataModel 1 mode1 'ZEKA | Ch.2'"}));
    // Edited: the encoder only, no announcement.
    model.onNewSettingsReceived(record(1), true);
    // This record has the same values as the two before it, so it is the `true` flag, not a
    // changed value, that brings the encoder line here.
    QCOMPARE(r.take(), (QStringList{"encoder ch1 mode1 src0 active1", "update"}));
}

void TestZekaModel::triggerSourceCreatesInput()
{
    ZEKAModel model(kind(3));
    Recorder r(model);
    model.onNewSettingsReceived(record(0, nsZEKA::Square, 3), false);
    // Source 3 is channel index 3 - 1 = 2. That input is created and announced in the middle of
    // channel 0's own sequence, after its encoder line, and one "update" serves both channels.
    QCOMPARE(r.take(), (QStringList{"view ch0 mode1 src3 active1", "encoder ch0 mode1 src3 active1",
                                    "view ch2 mode2 src0 active1", "encoder ch2 mode2 src0 active1", "container 2",
                                    "dataModel 2 mode2 'ZEKA | Ch.3'", "update", "container 0",
                                    "dataModel 0 mode1 'ZEKA | Ch.1'"}));
    QCOMPARE(model.getSettingsList()[2]->getMode(), nsZEKA::Input);

    // Channel 2 is already an active input: nothing new for it.
    model.onNewSettingsReceived(record(1, nsZEKA::Square, 3), false);
    QCOMPARE(r.take(), (QStringList{"view ch1 mode1 src3 active1", "encoder ch1 mode1 src3 active1", "update",
                                    "container 1", "dataModel 1 mode1 'ZEKA | Ch.2'"}));

    // An input record never creates a trigger input.
    model.onNewSettingsReceived(record(3, nsZEKA::Input, 1), true);
    // Source 1 points at channel 0, which is an active square channel. It stays as it is because
    // the rule is skipped for input records.
    QCOMPARE(r.take(), (QStringList{"encoder ch3 mode2 src1 active1", "update"}));

    // Applying goes through the same rule and ends with the form refresh.
    model.onApplySettingsReceived(record(3, nsZEKA::Square, 2));
    // Source 2 means channel index 1, which is active but square. Being active is not enough: it
    // is replaced by an input, and its own source 3 is dropped to 0.
    QCOMPARE(r.take(), (QStringList{"apply ch3 mode1 src2 active1", "encoder ch3 mode1 src2 active1",
                                    "view ch1 mode2 src0 active1", "encoder ch1 mode2 src0 active1", "container 1",
                                    "dataModel 1 mode2 'ZEKA | Ch.2'", "update", "container 3",
                                    "dataModel 3 mode1 'ZEKA | Ch.4'", "afterApply"}));
}

void TestZekaModel::deletingReleasesTriggeredChannels()
{
    ZEKAModel model(kind(3));
    Recorder r(model);
    // Kept in a variable so that the same object can be inspected after the deletion; the trigger
    // mode is not part of the recorded lines.
    const Settings zero = record(0, nsZEKA::Square, 3);
    zero->setTriggerMode(1);
    model.onNewSettingsReceived(zero, false);
    model.onNewSettingsReceived(record(1, nsZEKA::Square, 3), false);
    r.take();

    model.onDeleteSettingsReceived(2);
    // The channels triggered by channel 2 are released first, then its data model gets an empty
    // name, still with the old mode 2, and last the encoder receives the cleared record.
    QCOMPARE(r.take(), (QStringList{"encoder ch0 mode1 src0 active1", "encoder ch1 mode1 src0 active1",
                                    "dataModel 2 mode2 ''", "encoder ch2 mode0 src0 active0"}));
    // The held record itself was released: every holder sees it.
    QCOMPARE(zero->getTriggerSource(), 0);
    QCOMPARE(zero->getTriggerMode(), 0);
    QVERIFY(!model.getSettingsList()[2]->isActive());
}

void TestZekaModel::globalTriggerChanges()
{
    ZEKAModel model(kind(3));
    Recorder r(model);
    model.onNewSettingsReceived(record(2), false);
    model.onNewSettingsReceived(record(3), false);
    model.onNewSettingsReceived(record(0, nsZEKA::Square, 3), false);
    r.take();

    Global g(new ZEKAGlobalSettings);
    g->setGlobalTriggerSourceIndex(2);
    model.onNewGlobalSettingsReceived(g, false);
    // The global index counts from zero, unlike a record's source: 2 is channel 2 itself. The
    // second deletion carries the previous index, which is -1 while no global trigger is set.
    QCOMPARE(r.take(), (QStringList{"deleteWidget 2", "deleteWidget -1", "global"}));
    QCOMPARE(model.getGlobalSettings(), g);

    // 2 → 3 while channel 0 is still triggered by channel 2 (source 3): only channel 3 goes.
    Global h(new ZEKAGlobalSettings);
    h->setGlobalTriggerSourceIndex(3);
    model.onNewGlobalSettingsReceived(h, true);
    QCOMPARE(r.take(), (QStringList{"deleteWidget 3"}));

    // The same index: nothing about channels; editing: nothing at all.
    Global same(new ZEKAGlobalSettings(*h));
    model.onNewGlobalSettingsReceived(same, true);
    QCOMPARE(r.take(), QStringList());
    model.onNewGlobalSettingsReceived(same, false);
    QCOMPARE(r.take(), QStringList{"global"});
}

void TestZekaModel::viewCallsBackDuringDeletion()
{
    // The view answers a dock deletion by deleting the channel's settings: the model walks a
    // snapshot and must neither crash nor skip records.
    ZEKAModel model(kind(1));
    Recorder r(model);
    for (int i = 0; i < 8; ++i)
        model.onNewSettingsReceived(record(i), false);
    // The hook runs inside the model's own emission. The guard is needed because the previous
    // global index, -1 here, is also sent as a deletion.
    r.onDeleteWidget = [&](int i) {
        if (i >= 0)
            model.onDeleteSettingsReceived(i);
    };
    r.take();
    Global g(new ZEKAGlobalSettings);
    g->setGlobalTriggerSourceIndex(5);
    model.onNewGlobalSettingsReceived(g, false);
    // The two lines after "deleteWidget 5" come from the nested call, and the outer change then
    // carries on to its end.
    QCOMPARE(r.take(), (QStringList{"deleteWidget 5", "dataModel 5 mode1 ''", "encoder ch5 mode0 src0 active0",
                                    "deleteWidget -1", "global"}));
}

void TestZekaModel::recordsOutsideTheBoxIgnored()
{
    ZEKAModel model(kind(0));
    Recorder r(model);
    model.onNewSettingsReceived(record(4), false);
    model.onNewSettingsReceived(record(-1), true);
    // Source 5 is channel index 4, the same index refused above. The whole record for channel 0 is
    // dropped, not just its trigger.
    model.onNewSettingsReceived(record(0, nsZEKA::Square, 5), false);
    model.onApplySettingsReceived(record(9));
    model.onDeleteSettingsReceived(4);
    model.onDeleteSettingsReceived(-1);
    Global g(new ZEKAGlobalSettings);
    g->setGlobalTriggerSourceIndex(4);
    model.onNewGlobalSettingsReceived(g, false);
    QCOMPARE(r.take(), QStringList());
    // A refused global change leaves the former settings in place, so the index is still the
    // initial -1.
    QCOMPARE(model.getGlobalSettings()->getGlobalTriggerSourceIndex(), -1);
    for (const auto& s : model.getSettingsList())
        QVERIFY(!s->isActive());
}

void TestZekaModel::inputData()
{
    ZEKAModel model(kind(3));
    model.onNewSettingsReceived(record(1, nsZEKA::Input), false);
    const auto dataModel = model.getDataModels()[1];
    QCPGraphDataContainer points;
    for (int i = 0; i < 10; ++i)
        points.add(QCPGraphData(i * 0.001, i % 2));
    dataModel->addData(points);
    dataModel->addData(points); // the same keys again merge in order
    // Points with equal keys are all kept, so ten added twice make 20.
    QCOMPARE(dataModel->getDataContainer()->size(), 20);
    // The keys run from 0 to 0.009 in steps of 0.001. The limit lies between two keys, so rounding
    // cannot matter: 0.005 to 0.009 remain, five keys held twice, which makes 10.
    dataModel->removeDataBefore(0.0045);
    QCOMPARE(dataModel->getDataContainer()->size(), 10);
    model.onDeleteInputDataReceived(1);
    QVERIFY(dataModel->getDataContainer()->isEmpty());
    // Filled again so that clearing all channels has something to remove.
    dataModel->addData(points);
    model.clearAllInputData();
    QVERIFY(dataModel->getDataContainer()->isEmpty());
}

QTEST_GUILESS_MAIN(TestZekaModel)
#include "test_zekamodel.moc"

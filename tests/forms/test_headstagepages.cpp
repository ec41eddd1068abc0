// The setting pages of the wireless-headstage antennas and of the Intan headstage, as the devices
// build them through the program's page factory for "add" and "edit": what they show of a record,
// what the user's changes write (and where), the values held to the boxes' ranges, the trigger
// lists, the electrode selections and rates, and the pages of a device with no free channel.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

#include "consoledevices/HeadstageDevices.h"
#include "consolewidgets/ConsoleSettingPageFactory.h"
#include "consolewidgets/IntanSettingsWidget.h"
#include "consolewidgets/TavoSettingsWidget.h"
#include "signals/AInGlobalSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"

using namespace nsConsoleDevices;

namespace
{
template <typename T>
T* child(QWidget* page, const char* name)
{
    T* found = page->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no %s", name);
    return found;
}

QStringList texts(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

QList<int> data(QComboBox* box)
{
    QList<int> out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemData(i).toInt();
    return out;
}

void selectElectrodes(IntanSettingsWidget& page, const QList<int>& electrodes)
{
    for (int i = 0; i < IntanSettingsWidget::electrodeCount; ++i)
        child<QPushButton>(&page, QStringLiteral("pushButton_%1").arg(i + 1).toLatin1().constData())
            ->setChecked(electrodes.contains(i));
}
} // namespace

class TestHeadstagePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ConsoleSettingPageFactory::installForProgram(); }
    void cleanupTestCase() { ConsoleSettingWidgetFactory::install(nullptr); }
    void antennaPagesFromTheDevice_data();
    void antennaPagesFromTheDevice();
    void antennaValuesHeldToTheBoxes();
    void antennaTriggerLists();
    void intanPagesFromTheDevice();
    void intanRatesFollowTheElectrodes_data();
    void intanRatesFollowTheElectrodes();
    void intanApplyWritesRecordAndSharedRecord();
    void intanCancelKeepsTheSharedRecord();
    void intanRefusesWhatTheChipCannotDo_data();
    void intanRefusesWhatTheChipCannotDo();
    void intanWithoutChannels();
};

void TestHeadstagePages::antennaPagesFromTheDevice_data()
{
    QTest::addColumn<int>("identifier");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("channel");
    QTest::newRow("antenna 1") << int(Antenna1) << QStringLiteral("Antenna 1") << 0;
    QTest::newRow("antenna 2") << int(Antenna2) << QStringLiteral("Antenna 2") << 1;
}

void TestHeadstagePages::antennaPagesFromTheDevice()
{
    QFETCH(int, identifier);
    QFETCH(QString, entry);
    QFETCH(int, channel);
    TavoDevice device(1, ConsoleDeviceIdentifier(identifier));

    // Nothing configured yet: a page for a new channel, on the device's antenna.
    QSharedPointer<AbstractSettingsWidget> fresh = device.createNewSettingWidget();
    auto* page = qobject_cast<TavoSettingsWidget*>(fresh.data());
    QVERIFY(page);
    auto* antenna = child<QComboBox>(page, "cb_antenna");
    QCOMPARE(texts(antenna), QStringList{entry});
    QCOMPARE(antenna->currentData().toInt(), channel);
    QVERIFY(page->isEnabled());
    QCOMPARE(child<QStackedWidget>(page, "stackedWidget")->currentIndex(), 0);
    QCOMPARE(page->getSettings()->getChannelIndex(), channel);
    QCOMPARE(page->getSettings()->getDeviceIdentifier(), identifier);

    // The antenna is configured: a new channel has no room, an edit has.
    auto stored = QSharedPointer<TavoSettings>::create();
    stored->setDeviceIdentifier(ConsoleDeviceIdentifier(identifier));
    stored->setMaxCurrent(40);
    stored->setIsValid(true);
    stored->setNeedToAddView(false);
    device.onNewSettingsReceived(stored);
    fresh = device.createNewSettingWidget();
    QVERIFY(fresh);
    QVERIFY(!fresh->isEnabled());
    QCOMPARE(child<QStackedWidget>(fresh.data(), "stackedWidget")->currentIndex(), 1);

    // Whatever channel is asked for, the antenna's one record is edited, through a copy.
    QScopedPointer<AbstractSettingsWidget> edit(device.createEditSettingWidget(3));
    QVERIFY(qobject_cast<TavoSettingsWidget*>(edit.data()));
    QVERIFY(edit->isEnabled());
    QCOMPARE(child<QStackedWidget>(edit.data(), "stackedWidget")->currentIndex(), 0);
    QCOMPARE(child<QDoubleSpinBox>(edit.data(), "dsb_maxCurrent")->value(), 40.0);
    child<QDoubleSpinBox>(edit.data(), "dsb_maxCurrent")->setValue(60);
    QCOMPARE(qobject_cast<TavoSettings*>(edit->getSettings().data())->getMaxCurrent(), 60.0);
    QCOMPARE(stored->getMaxCurrent(), 40.0);
    edit->setEditMode(false);
    QVERIFY(child<QComboBox>(edit.data(), "cb_antenna")->isEnabled());
}

void TestHeadstagePages::antennaValuesHeldToTheBoxes()
{
    TavoSettingsWidget page(1, Antenna1);
    auto record = QSharedPointer<TavoSettings>::create();
    record->setMaxCurrent(200);
    record->setMinCurrent(12.7);
    record->setLowPassIdx(7);
    record->setHighPassIdx(20);
    record->setIsRemoveLedSpikes(true);
    page.updateViewFromSettings(record);
    auto* edited = qobject_cast<TavoSettings*>(page.getSettings().data());
    // Shown held to the box and written back so; the baseline's maximum follows the current.
    QCOMPARE(child<QDoubleSpinBox>(&page, "dsb_maxCurrent")->value(), 150.0);
    QCOMPARE(edited->getMaxCurrent(), 150.0);
    QCOMPARE(child<QSpinBox>(&page, "sb_baseline")->maximum(), 150);
    QCOMPARE(edited->getMinCurrent(), 12.0);
    QCOMPARE(child<QComboBox>(&page, "cb_lowPassTaVo")->currentText(), QStringLiteral("2.0 kHz"));
    QCOMPARE(child<QComboBox>(&page, "cb_highPassTaVo")->currentText(), QStringLiteral("0.75 Hz"));
    QVERIFY(child<QCheckBox>(&page, "cb_removeSpikes")->isChecked());
    QCOMPARE(record->getMaxCurrent(), 200.0);

    // A baseline above the current is shown at the current.
    record->setMaxCurrent(60);
    record->setMinCurrent(80);
    page.updateViewFromSettings(record);
    QCOMPARE(child<QSpinBox>(&page, "sb_baseline")->value(), 60);

    // The artifact width is edited in ms and kept in s.
    QCOMPARE(child<QDoubleSpinBox>(&page, "sb_cuttOffTime")->value(), 0.2);
    child<QDoubleSpinBox>(&page, "sb_cuttOffTime")->setValue(1.5);
    QCOMPARE(qobject_cast<TavoSettings*>(page.getSettings().data())->getCutoffTime(), 0.0015);
    child<QCheckBox>(&page, "cb_removeSpikes")->setChecked(false);
    QVERIFY(!qobject_cast<TavoSettings*>(page.getSettings().data())->isRemoveLedSpikes());
}

void TestHeadstagePages::antennaTriggerLists()
{
    TavoSettingsWidget page(1, Antenna2);
    page.updateViewFromSettings(QSharedPointer<TavoSettings>::create());
    auto* source = child<QComboBox>(&page, "cb_triggerSource");
    auto* mode = child<QComboBox>(&page, "cb_triggerMode");
    QCOMPARE(texts(mode), QStringList{QStringLiteral("Triggered (Normal)")});

    page.setTriggerSources({{0, true}, {1, false}, {2, true}});
    QCOMPARE(data(source), (QList<int>{9, 1, 3}));
    QCOMPARE(texts(source), (QStringList{QStringLiteral("Manual"), QStringLiteral("Digital I/O | Ch.1"),
                                         QStringLiteral("Digital I/O | Ch.3")}));
    QCOMPARE(source->currentIndex(), 0);

    source->setCurrentIndex(2);
    auto* record = qobject_cast<TavoSettings*>(page.getSettings().data());
    QCOMPARE(int(record->getTriggerSource()), 3);
    QCOMPARE(record->getTriggerSourceName(), QStringLiteral("Digital I/O | Ch.3"));
    QCOMPARE(texts(mode), (QStringList{QStringLiteral("Triggered (Normal)"), QStringLiteral("Gated")}));
    mode->setCurrentIndex(1);
    QCOMPARE(int(record->getTriggerMode()), 1);

    // Back to "Manual": no gating offered, the stored mode stays.
    source->setCurrentIndex(0);
    QCOMPARE(texts(mode), QStringList{QStringLiteral("Triggered (Normal)")});
    QCOMPARE(int(record->getTriggerMode()), 1);
}

void TestHeadstagePages::intanPagesFromTheDevice()
{
    IntanDevice device(1);
    QSharedPointer<AbstractSettingsWidget> fresh = device.createNewSettingWidget();
    auto* page = qobject_cast<IntanSettingsWidget*>(fresh.data());
    QVERIFY(page);
    QVERIFY(page->isEnabled());
    QCOMPARE(page->getSelectedElectrodes(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    auto stored = QSharedPointer<IntanSettings>::create();
    stored->setElectrodes({2, 9, 12, 15});
    stored->setLowCutoffFreqPre(0.1);
    stored->setHighCutoffFreqPre(7500);
    stored->setIsValid(true);
    stored->setNeedToAddView(false);
    device.onNewSettingsReceived(stored);

    fresh = device.createNewSettingWidget();
    QVERIFY(!fresh->isEnabled());
    QCOMPARE(child<QStackedWidget>(fresh.data(), "stackedWidget")->currentIndex(), 1);

    QScopedPointer<AbstractSettingsWidget> edit(device.createEditSettingWidget(0));
    auto* editPage = qobject_cast<IntanSettingsWidget*>(edit.data());
    QVERIFY(editPage);
    QVERIFY(editPage->isEnabled());
    QCOMPARE(editPage->getSelectedElectrodes(), (QList<int>{2, 9, 12, 15}));
    QCOMPARE(child<QComboBox>(editPage, "cb_channel_lower_cutoff")->currentText(), QStringLiteral("0.1 Hz"));
    QCOMPARE(child<QComboBox>(editPage, "cb_channel_upper_cutoff")->currentText(), QStringLiteral("7.5 kHz"));
    QVERIFY(editPage->getSettings() != stored);
}

void TestHeadstagePages::intanRatesFollowTheElectrodes_data()
{
    QTest::addColumn<QList<int>>("electrodes");
    QTest::addColumn<QList<int>>("rates");
    QTest::newRow("4") << QList<int>{0, 3, 5, 9} << QList<int>{1000, 25000, 30000};
    QTest::newRow("8") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QList<int>{1000, 20000};
    QList<int> all;
    for (int i = 0; i < 16; ++i)
        all << i;
    QTest::newRow("16") << all << QList<int>{1000, 10000};
    // A count the chip cannot take leaves the list of the last allowed one.
    QTest::newRow("5 after 4") << QList<int>{0, 3, 5, 9, 11} << QList<int>{1000, 25000, 30000};
}

void TestHeadstagePages::intanRatesFollowTheElectrodes()
{
    QFETCH(QList<int>, electrodes);
    QFETCH(QList<int>, rates);
    IntanSettingsWidget page(1);
    page.updateViewFromSettings(QSharedPointer<IntanSettings>::create());
    selectElectrodes(page, electrodes.mid(0, 4));
    selectElectrodes(page, electrodes);
    auto* rate = child<QComboBox>(&page, "cb_acquisition_rate");
    QCOMPARE(data(rate), rates);
    // A new rate reaches every display filter of the page's record at once, the shared Intan
    // record only when the page is applied.
    const int shared = IntanSettings::getGlobalSettings()->getAcquisitionRate();
    rate->setCurrentIndex(rate->count() - 1);
    QCOMPARE(int(IntanSettings::getGlobalSettings()->getAcquisitionRate()), shared);
    for (const DspFilterParams& filter : page.getSettings()->getFilters())
        QCOMPARE(filter.samplingRate, double(rates.last()));
    page.updateSettingsFromView();
    const bool allowed = electrodes.size() == 4 || electrodes.size() == 8 || electrodes.size() == 16;
    QCOMPARE(int(IntanSettings::getGlobalSettings()->getAcquisitionRate()), allowed ? rates.last() : shared);
}

// Opening a page (as "Add Channel" does) and leaving it without applying changes nothing shared,
// whatever the user picked meanwhile.
void TestHeadstagePages::intanCancelKeepsTheSharedRecord()
{
    const auto global = IntanSettings::getGlobalSettings();
    global->setAcquisitionRate(25000);
    global->setTriggerSource(ManualTrigger);
    global->setTriggerMode(NormalTrigger);
    auto record = QSharedPointer<IntanSettings>::create();
    record->setElectrodes({0, 1, 2, 3, 4, 5, 6, 7});
    {
        IntanSettingsWidget page(1);
        page.updateViewFromSettings(record);
        page.setTriggerSources({{0, true}, {1, true}, {2, true}, {3, true}});
        auto* rate = child<QComboBox>(&page, "cb_acquisition_rate");
        QCOMPARE(rate->currentText(), QStringLiteral("20 kSps")); // 25 kSps is not offered for 8
        selectElectrodes(page, {0, 1, 2, 3});
        rate->setCurrentIndex(rate->count() - 1);
        auto* sources = child<QComboBox>(&page, "cb_trigSource");
        sources->setCurrentIndex(sources->count() - 1);
        QCOMPARE(int(global->getAcquisitionRate()), 25000);
        QCOMPARE(int(global->getTriggerSource()), int(ManualTrigger));
    }
    QCOMPARE(int(global->getAcquisitionRate()), 25000);
    // Rebuilding the list never lets "no rate" through to the record's filters.
    IntanSettingsWidget page(1);
    page.updateViewFromSettings(record);
    selectElectrodes(page, {0, 1, 2, 3});
    for (const DspFilterParams& filter : page.getSettings()->getFilters())
        QVERIFY(filter.samplingRate > 0);
}

void TestHeadstagePages::intanApplyWritesRecordAndSharedRecord()
{
    IntanSettings::getGlobalSettings()->setAcquisitionRate(20000);
    IntanSettings::getGlobalSettings()->setTriggerSource(ManualTrigger);
    IntanSettings::getGlobalSettings()->setTriggerMode(NormalTrigger);
    IntanSettingsWidget page(1);
    auto record = QSharedPointer<IntanSettings>::create();
    page.updateViewFromSettings(record);
    // The shared rate is shown, and the record's filters take it at once.
    QCOMPARE(child<QComboBox>(&page, "cb_acquisition_rate")->currentData().toInt(), 20000);
    QCOMPARE(page.getSettings()->getFilters().first().samplingRate, 20000.0);

    page.setTriggerSources({{0, true}, {1, true}});
    auto* source = child<QComboBox>(&page, "cb_trigSource");
    QCOMPARE(data(source), (QList<int>{0, 1, 2}));
    source->setCurrentIndex(2);
    child<QComboBox>(&page, "cb_trigMode")->setCurrentIndex(1);
    selectElectrodes(page, {0, 9, 10, 11});
    child<QComboBox>(&page, "cb_acquisition_rate")->setCurrentIndex(1); // 25 kSps
    child<QComboBox>(&page, "cb_channel_lower_cutoff")->setCurrentIndex(19); // 1.0 Hz
    child<QComboBox>(&page, "cb_channel_upper_cutoff")->setCurrentIndex(4); // 5.0 kHz

    page.updateSettingsFromView();
    QVERIFY(!page.isError());
    auto* edited = qobject_cast<IntanSettings*>(page.getSettings().data());
    QVERIFY(edited->isValid());
    QCOMPARE(edited->getElectrodes(), (QList<int>{0, 9, 10, 11}));
    QCOMPARE(edited->getLowCutoffFreqPre(), 1.0);
    QCOMPARE(edited->getHighCutoffFreqPre(), 5000.0);
    for (const DspFilterParams& filter : edited->getFilters())
        QCOMPARE(filter.samplingRate, 25000.0);
    const auto global = IntanSettings::getGlobalSettings();
    QCOMPARE(int(global->getAcquisitionRate()), 25000);
    QCOMPARE(int(global->getTriggerSource()), 2);
    QCOMPARE(global->getTriggerSourceName(), QStringLiteral("Digital I/O | Ch.2"));
    QCOMPARE(int(global->getTriggerMode()), 1);
    // The caller's record is untouched.
    QCOMPARE(record->getElectrodes(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    QVERIFY(!record->isValid());
}

void TestHeadstagePages::intanRefusesWhatTheChipCannotDo_data()
{
    QTest::addColumn<QList<int>>("electrodes");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::newRow("no electrode") << QList<int>{} << 26 << 2;
    QTest::newRow("five electrodes") << QList<int>{0, 1, 2, 3, 4} << 26 << 2;
    QTest::newRow("lower cut-off at the upper one") << QList<int>{0, 1, 2, 3} << 0 << 10; // 500 Hz, 500 Hz
    QTest::newRow("lower cut-off above the upper one") << QList<int>{0, 1, 2, 3} << 0 << 15; // 500 Hz, 100 Hz
}

void TestHeadstagePages::intanRefusesWhatTheChipCannotDo()
{
    QFETCH(QList<int>, electrodes);
    QFETCH(int, lower);
    QFETCH(int, upper);
    IntanSettingsWidget page(1);
    page.updateViewFromSettings(QSharedPointer<IntanSettings>::create());
    selectElectrodes(page, electrodes);
    child<QComboBox>(&page, "cb_channel_lower_cutoff")->setCurrentIndex(lower);
    child<QComboBox>(&page, "cb_channel_upper_cutoff")->setCurrentIndex(upper);
    page.updateSettingsFromView();
    QVERIFY(page.isError());
    QVERIFY(!page.getSettings()->isValid());
    // Nothing of the form went into the record.
    QCOMPARE(qobject_cast<IntanSettings*>(page.getSettings().data())->getElectrodes(),
             (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

void TestHeadstagePages::intanWithoutChannels()
{
    IntanSettingsWidget none(0);
    none.setAvailableChannels({}, false);
    QVERIFY(!none.isEnabled());
    QCOMPARE(child<QStackedWidget>(&none, "stackedWidget")->currentIndex(), 2);
}

QTEST_MAIN(TestHeadstagePages)
#include "test_headstagepages.moc"

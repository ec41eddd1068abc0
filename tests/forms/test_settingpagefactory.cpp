/*
 * Checks which settings page a device gets from the installed page factory, both for a new channel
 * and for editing an existing one. The digital tests mark channels as taken through
 * onNewSettingsReceived, then ask the device for a page and read its controls. The factory is
 * installed once before the first test and removed after the last, so the tests that go through a
 * device rely on that shared state, while the last test calls a factory of its own directly.
 */
#include <QComboBox>
#include <QStackedWidget>
#include <QtTest>

#include "consoledevices/OutputDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/ConsoleSettingPageFactory.h"
#include "consolewidgets/DigitalIOSettingWidget.h"
#include "consolewidgets/HdmiSettingWidget.h"
#include "signals/AOutSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/TTLSettings.h"

// The devices ask the installed factory for their pages, as the console does for "add" and "edit".
class TestSettingPageFactory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ConsoleSettingPageFactory::installForProgram(); }
    void cleanupTestCase() { ConsoleSettingWidgetFactory::install(nullptr); }
    void digitalNewAndEdit();
    void digitalAllTaken();
    void hdmiNewAndEdit();
    void recordsOfAnotherKindGetNone();
};

void TestSettingPageFactory::digitalNewAndEdit()
{
    DigitalIODevice device(4);
    auto taken = QSharedPointer<TTLSettings>::create();
    taken->setChannelIndex(0);
    // Continuous wave is what tells the two pages apart below: the edit page must show it, while a
    // new page shows Input.
    taken->resetToContinuousWave();
    taken->setIsValid(true);
    device.onNewSettingsReceived(taken);

    const QSharedPointer<AbstractSettingsWidget> fresh = device.createNewSettingWidget();
    auto* page = qobject_cast<DigitalIOSettingWidget*>(fresh.data());
    QVERIFY(page);
    auto* channel = page->findChild<QComboBox*>(QStringLiteral("cb_channelTTL"));
    // The taken channel stays in the list, so all four entries remain and list index and channel
    // index keep matching.
    QCOMPARE(channel->count(), 4);
    QCOMPARE(channel->currentIndex(), 1); // channel 1 is taken: the page moves past it
    QVERIFY(channel->isEnabled());
    QCOMPARE(page->getSettings()->getChannelIndex(), 1);
    QCOMPARE(page->findChild<QComboBox*>(QStringLiteral("cb_mode"))->currentText(), QStringLiteral("Input"));

    // The edit page comes back as a plain pointer that the test has to own, unlike the shared
    // pointer for a new page.
    QScopedPointer<AbstractSettingsWidget> edit(device.createEditSettingWidget(0));
    auto* editPage = qobject_cast<DigitalIOSettingWidget*>(edit.data());
    QVERIFY(editPage);
    QCOMPARE(editPage->findChild<QComboBox*>(QStringLiteral("cb_channelTTL"))->currentIndex(), 0);
    QCOMPARE(editPage->findChild<QComboBox*>(QStringLiteral("cb_mode"))->currentText(),
             QStringLiteral("CW (Continuous Wave)"));
    // The page edits a copy: the device's record stays as it was.
    QVERIFY(editPage->getSettings() != device.getSettingsList().at(0));
}

void TestSettingPageFactory::digitalAllTaken()
{
    DigitalIODevice device(2);
    for (int c = 0; c < 2; ++c) {
        auto taken = QSharedPointer<TTLSettings>::create();
        taken->setChannelIndex(c);
        taken->setIsValid(true);
        device.onNewSettingsReceived(taken);
    }
    // With both channels taken there is still a page, not null, but it is disabled and its stack
    // stands at index 1.
    const QSharedPointer<AbstractSettingsWidget> fresh = device.createNewSettingWidget();
    QVERIFY(fresh);
    QVERIFY(!fresh->isEnabled());
    QCOMPARE(fresh->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentIndex(), 1);
}

void TestSettingPageFactory::hdmiNewAndEdit()
{
    HDMIDevice device(2);
    const QSharedPointer<AbstractSettingsWidget> fresh = device.createNewSettingWidget();
    auto* page = qobject_cast<HdmiSettingWidget*>(fresh.data());
    QVERIFY(page);
    QVERIFY(qobject_cast<HdmiSettings*>(page->getSettings().data()));
    QVERIFY(page->findChild<QComboBox*>(QStringLiteral("cb_channelAI"))->isEnabled());

    QScopedPointer<AbstractSettingsWidget> edit(device.createEditSettingWidget(1));
    QVERIFY(qobject_cast<HdmiSettingWidget*>(edit.data()));
}

void TestSettingPageFactory::recordsOfAnotherKindGetNone()
{
    ConsoleSettingPageFactory factory;
    AnalogOutDevice device(4);
    // Every kind has its page now; a record that does not fit the device gets none.
    QVERIFY(factory.createNewSettingWidget(device, QSharedPointer<AOutSettings>::create()));
    // The record's type has to match the device: an AOutSettings fits the analog output above,
    // while a TTLSettings for the same device gives null.
    QVERIFY(!factory.createNewSettingWidget(device, QSharedPointer<TTLSettings>::create()));
    AnalogInDevice input(4);
    QVERIFY(!factory.createNewSettingWidget(input, QSharedPointer<AOutSettings>::create()));
    DigitalIODevice digital(4);
    QVERIFY(!factory.createEditSettingWidget(digital, QSharedPointer<HdmiSettings>::create()));
}

QTEST_MAIN(TestSettingPageFactory)
#include "test_settingpagefactory.moc"

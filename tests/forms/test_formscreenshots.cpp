/*
 * Builds several settings forms from prepared records, shows them and grabs their images: a square
 * digital I/O pulse, the HDMI form in its modes, the lock-in filter response and a settings dialog
 * holding a page in error. The cases hand their widget to one helper, which also fails an image
 * that is too small to be a real form. The HDMI forms work on the shared acquisition record in
 * mGlobals, which is made new before each case, so its rate is set before the form is built.
 */
#include <QComboBox>
#include <QStackedWidget>
#include <QtTest>

#include "consolewidgets/DigitalIOSettingWidget.h"
#include "consolewidgets/HdmiLockInFilterSettingWidget.h"
#include "consolewidgets/HdmiSettingWidget.h"
#include "widgets/WidgetSettingsDialog.h"
#include "signals/HdmiGlobalSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TtlSignalWidget.h"
#include "signals/ConsoleGlobalSettings.h"
#include "tests/support/ProgramLook.h"

// Shows the main forms as a user sees them and grabs them. With ORVEX_SCREENSHOT_DIR set (run
// under Xvfb to see the real style) the images are saved there for a look.
class TestFormScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void init() { mGlobals = ConsoleGlobalSettings(); }
    void digitalIOSquare();
    void hdmiModes_data();
    void hdmiModes();
    void filterResponse();
    void dialogInError();

private:
    // The acquisition records of the console each case builds its forms for (new in every case).
    ConsoleGlobalSettings mGlobals;
    void grab(QWidget* widget, const QString& name);
};

// A failed check inside grabShown returns from that function alone, so the test state is asked
// before the image is used; otherwise an empty image would add a second, misleading failure. Width
// and height must both exceed 100 pixels.
void TestFormScreenshots::grab(QWidget* widget, const QString& name)
{
    QImage image;
    grabShown(widget, name, &image);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(image.width() > 100 && image.height() > 100);
}

void TestFormScreenshots::digitalIOSquare()
{
    auto record = QSharedPointer<TTLSettings>::create();
    record->setMode(nsConsoleDevices::SquareMode);
    record->setModeName(QStringLiteral("Square"));
    record->setNbPulsePerSequence(5);
    record->setNbOfSequence(2);
    record->setDelayBetweenSequenceInMs(300);
    record->setTriggerSource(static_cast<nsConsoleDevices::TriggerSource>(9));
    DigitalIOSettingWidget page(4);
    page.setSettings(record);
    page.setTriggerSources({{0, true}, {1, true}, {2, true}, {3, true}});
    // Checked before the grab, so that a picture of another preview page cannot pass unnoticed.
    QCOMPARE(page.findChild<QStackedWidget*>(QStringLiteral("sw_previewTTL"))->currentIndex(), 0);
    grab(&page, QStringLiteral("digitalio-square"));
}

void TestFormScreenshots::hdmiModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("linear") << 0;
    QTest::newRow("interleaved") << 1;
    QTest::newRow("lockin") << 2;
}

void TestFormScreenshots::hdmiModes()
{
    QFETCH(int, mode);
    // Set before the form is constructed, because the lock-in page draws its response from this
    // rate while it is being built.
    mGlobals.hdmi()->setAcquisitionRate(12166);
    auto record = QSharedPointer<HdmiSettings>::create();
    record->setAcquisitionMode(mode);
    HdmiSettingWidget form(2, mGlobals.hdmi());
    form.setSettings(record);
    form.resize(790, 620);
    // The row's tag becomes part of the image name, as in hdmi-lockin, so two rows with one tag
    // would write the same image.
    grab(&form, QStringLiteral("hdmi-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
}

void TestFormScreenshots::filterResponse()
{
    mGlobals.hdmi()->setAcquisitionRate(12166);
    HdmiLockInFilterSettingWidget form(2, mGlobals.hdmi());
    form.setSettings(QSharedPointer<HdmiSettings>::create());
    form.resize(420, 420);
    grab(&form, QStringLiteral("filter-response"));
}

void TestFormScreenshots::dialogInError()
{
    auto* page = new DigitalIOSettingWidget(4);
    auto record = QSharedPointer<TTLSettings>::create();
    record->setMode(nsConsoleDevices::SquareMode);
    record->setModeName(QStringLiteral("Square"));
    // 50 ms and 20 Hz agree (1000 / 50 = 20), so the error comes from the time on of 60 ms, which
    // is longer than the period.
    record->setPeriodInMs(50);
    record->setFrequencyInHz(20);
    record->setTimeOnInMs(60);
    record->setTriggerSource(static_cast<nsConsoleDevices::TriggerSource>(9));
    page->setSettings(record);
    page->setEditMode(true);
    // Makes sure the page is in error before it goes into the dialog; without this the picture
    // could show a normal dialog under the wrong name.
    QVERIFY(page->isError());
    WidgetSettingsDialog dialog;
    dialog.setSettingWidget(page);
    grab(&dialog, QStringLiteral("dialog-in-error"));
}

QTEST_MAIN(TestFormScreenshots)
#include "test_formscreenshots.moc"

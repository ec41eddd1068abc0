// The light-source forms drawn as a user sees them: the setting form in each mode and a
// three-row complex table. With ORVEX_SCREENSHOT_DIR set, the pictures are saved there
// (run under xvfb-run to look at them with the platform's real fonts).
#include <QComboBox>
#include <QSpinBox>
#include <QImage>
#include <QtTest>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceChannelView.h"
#include "lightsource/LightSourcePlot.h"
#include "lightsource/LightSourceSettingWidget.h"
#include "lightsource/ModulationComplexWidget.h"
#include "tests/support/ProgramLook.h"

namespace {
// Draws whole light-source widgets with fixed example data and checks that each comes out as a
// real picture. The two form tests give a LightSourceSettingWidget the one channel made here
// before choosing a mode, while the dock test fills a Settings by hand and starts it. All three
// end in the same helper, which grabs the widget and samples its pixels. They test that something
// is drawn, not that it looks right.
QSharedPointer<LightSourceChannel> led()
{
    nsLightSources::ChannelInfo info;
    info.lightType = 0;
    info.channelIndex = 0;
    info.maxCurrent = 2000;
    info.wavelength = 470;
    return createLightSourceChannel(info, 4);
}

// Grabs the widget (saved when asked) and checks it is drawn (more than one colour).
void look(QWidget* widget, const QString& name)
{
    QImage image;
    grabShown(widget, name, &image);
    // A failed check inside grabShown returns only from grabShown, so the failure is looked up
    // here. Without this the pixel reads below could run on an empty image.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(image.width() >= 300 && image.height() >= 200);
    const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
    bool varied = false;
    // Every seventh pixel in both directions is compared with the centre one, and the first
    // difference ends both loops. A widget painted in one flat colour leaves varied false.
    for (int y = 0; y < image.height() && !varied; y += 7) {
        for (int x = 0; x < image.width() && !varied; x += 7)
            varied = image.pixel(x, y) != first;
    }
    QVERIFY2(varied, qPrintable(name));
}
} // namespace

class TestLightSourceScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { nsLightSources::registerLightSourceMetaTypes(); }
    void settingFormInEachMode_data();
    void settingFormInEachMode();
    void complexTableOfThreeRows();
    void runningDock();
};

void TestLightSourceScreens::settingFormInEachMode_data()
{
    QTest::addColumn<int>("mode");
    for (int mode = 1; mode <= 5; ++mode)
        QTest::newRow(qPrintable(nsLightSources::modeCodes.value(mode))) << mode;
}

void TestLightSourceScreens::settingFormInEachMode()
{
    QFETCH(int, mode);
    LightSourceSettingWidget form(0, 0, true);
    form.resize(1166, 644);
    form.setAvailableChannels({led()});
    form.currentBox()->setValue(600);
    // findData turns the mode number into its row, so the test doesn't depend on the order of the
    // list.
    form.modeBox()->setCurrentIndex(form.modeBox()->findData(mode));
    look(&form, QStringLiteral("lightsource-form-mode%1").arg(mode));
}

void TestLightSourceScreens::complexTableOfThreeRows()
{
    LightSourceSettingWidget form(0, 0, true);
    form.resize(1166, 644);
    form.setAvailableChannels({led()});
    form.modeBox()->setCurrentIndex(form.modeBox()->findData(nsLightSources::ModeComplexSequence));
    nsLightSources::PulseSettings square;
    square.current = 1500;
    square.nbPulsePerSequence = 5;
    nsLightSources::PulseSettings pause;
    pause.pulseType = nsLightSources::DelayPulse;
    pause.timeOnInMs = 300;
    nsLightSources::PulseSettings ramp;
    ramp.pulseType = nsLightSources::RampUpPulse;
    ramp.current = 900;
    ramp.nbPulsePerSequence = 4;
    // The timing fields are set by hand and must agree: 5 Hz is a 200 ms period, and 150 ms ON of
    // it is 75 %.
    ramp.frequencyInHz = 5;
    ramp.periodInMs = 200;
    ramp.timeOnInMs = 150;
    ramp.dutyCycle = 75;
    form.complexTable()->setSequences({square, pause, ramp});
    QCOMPARE(form.complexTable()->rowCount(), 3);
    look(&form, QStringLiteral("lightsource-form-complex-3-rows"));
}

void TestLightSourceScreens::runningDock()
{
    LightSourceChannelView dock(false);
    dock.resize(1136, 335);
    nsLightSources::Settings s;
    s.maxCurrent = 2000;
    s.wavelength = 470;
    s.mode = nsLightSources::ModeSquareSequence;
    s.current = 800;
    s.overdrive = true;
    s.pulse.current = 800;
    s.pulse.nbPulsePerSequence = 20;
    s.pulse.nbOfSequence = 3;
    s.pulse.delayBetweenSequenceInMs = 1000;
    s.pulse.frequencyInHz = 5;
    s.pulse.periodInMs = 200;
    s.pulse.timeOnInMs = 60;
    s.pulse.dutyCycle = 30;
    // Three trains of 20 pulses at 200 ms, with a 1000 ms pause only between trains: 12000 + 2000
    // = 14000 ms.
    s.totalDurationInMs = 3 * 20 * 200 + 2 * 1000;
    dock.setSettings(s);
    dock.show();
    dock.startChannel();
    // Waits for the cursor to have moved, so the picture shows a run under way and not its first
    // instant.
    QTRY_VERIFY_WITH_TIMEOUT(dock.plot()->cursorPosition() > 0.6, 5000);
    QCOMPARE(dock.runStatus(), LightSourceChannelView::RunStatus::Running);
    look(&dock, QStringLiteral("lightsource-dock-running"));
}

QTEST_MAIN(TestLightSourceScreens)
#include "test_lightsourcescreens.moc"

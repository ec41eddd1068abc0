// Help → Help, then a click on a control, says what the control does: every main control of
// each instrument's tab carries a What's-This text, and a click in What's-This mode shows it.
// With ORVEX_SCREENSHOT_DIR set (run under Xvfb at 1366x768), each tab is saved from the screen
// with one control's text on show.
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QScreen>
#include <QTabWidget>
#include <QWhatsThis>
#include <QtTest>

#include <memory>

#include "camera/CameraView.h"
#include "cmosryz/CmosRyzView.h"
#include "lightsource/LightSourceChannelView.h"
#include "lightsource/LightSourceView.h"
#include "lightsource/ScopeChannelView.h"
#include "microscope/MicroscopeView.h"
#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsegen/ZEKAView.h"

#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"

namespace {

ZEKADeviceDescription pulseGenerator(int deviceKind)
{
    ZEKADeviceDescription d;
    d.deviceKind = deviceKind;
    d.firmwareVersion = 4.9;
    d.supportsGlobalSettings = true;
    return d;
}

// The tab (or dock) of each kind, as the program builds it for a device.
std::unique_ptr<QWidget> makeTab(const QString& kind)
{
    if (kind == QLatin1String("light source"))
        return std::make_unique<LightSourceView>(true);
    if (kind == QLatin1String("light channel dock"))
        return std::make_unique<LightSourceChannelView>(false);
    if (kind == QLatin1String("scope dock"))
        return std::make_unique<ScopeChannelView>();
    if (kind == QLatin1String("pulse generator"))
        return std::make_unique<ZEKAView>(pulseGenerator(ZEKA4Firmware4));
    if (kind == QLatin1String("behaviour camera"))
        return std::make_unique<CameraView>();
    if (kind == QLatin1String("camera photometry"))
        return std::make_unique<CmosRyzView>(pulseGenerator(NQLXPulseChannels));
    if (kind == QLatin1String("microscope"))
        return std::make_unique<MicroscopeView>(2, 3);
    return nullptr;
}

QWidget* whatsThisPopup()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String("QWhatsThat"))
            return w;
    return nullptr;
}

} // namespace

class TestWhatsThis : public QObject
{
    Q_OBJECT

    QtAwesome* mAwesome = nullptr;

private slots:
    void initTestCase() { mAwesome = setUpProgramTest(this); }
    void mainControlsExplainThemselves_data();
    void mainControlsExplainThemselves();
};

void TestWhatsThis::mainControlsExplainThemselves_data()
{
    QTest::addColumn<QStringList>("controls");
    // The control clicked in What's-This mode (and shown on the screenshot).
    QTest::addColumn<QString>("clicked");
    QTest::newRow("light source") << QStringList{"tb_startAll", "tb_timeSerie", "tb_autoscroll",
                                                 "dsb_autoscrollWindow", "tb_resetZoom", "gb_interlock",
                                                 "gb_temperature", "tb_addChannel", "tb_clearView",
                                                 "tb_saveConfig", "tb_loadConfig"}
                                  << "tb_startAll";
    QTest::newRow("light channel dock") << QStringList{"pb_startStop", "pb_edit", "hs_current", "sb_current",
                                                       "le_status", "le_trigger", "progressBar", "channelPlot"}
                                        << "hs_current";
    QTest::newRow("scope dock") << QStringList{"sb_channel", "cb_samplingRate", "pb_startStop", "pb_record",
                                               "pb_export", "le_status"}
                                << "pb_record";
    QTest::newRow("pulse generator") << QStringList{"tb_startAll", "tb_start_record", "tb_saving_options",
                                                    "gb_targetfile", "tb_addchannel", "tb_clearview",
                                                    "tb_saveconfig", "tb_loadconfig", "sw_globalconfig",
                                                    "tb_standardmode", "tb_recordingmode", "cb_samplingFreq_2",
                                                    "cb_globalTriggerSource_2", "tb_autoscroll",
                                                    "dsb_autoscrollWindow", "tb_resetzoom"}
                                     << "tb_addchannel";
    QTest::newRow("behaviour camera") << QStringList{"tb_live", "tb_snap", "tb_record", "tb_filename", "lb_target",
                                                     "cb_triggerMode", "tb_zoomIn", "tb_zoomOut", "tb_resetZoom",
                                                     "cb_zoom", "le_device", "cb_resolution", "cb_fps",
                                                     "hs_exposure", "cb_autoExposure", "hs_gain", "cb_autoGain",
                                                     "tb_white", "pb_save", "pb_load", "openCVviewer"}
                                      << "tb_record";
    QTest::newRow("camera photometry")
        << QStringList{"tb_startAll", "tb_startRecord", "tb_timeseries", "tb_savingOptions", "gb_targetfile",
                       "tb_newConfig", "tb_addChannel", "tb_saveconfig", "tb_loadconfig", "tb_clearConfigurations",
                       "hs_exposure", "hs_exposure_2", "hs_gain", "hs_gain_2", "cb_autocenterCam1", "cb_autocenter",
                       "sb_xoffsetCam1", "sb_yoffsetCam1", "sb_xoffset", "sb_yoffset", "tb_autofind", "tb_loadRoi",
                       "tb_saveRoi", "tb_clearRoi", "tb_lockRoiEdit", "dsb_roiCamTwoScale", "cb_syncRoi",
                       "tb_autoscroll", "dsb_autoscrollWindow", "cb_fitInView", "cb_syncVideoScroll",
                       "tb_resetZoom", "cb_zoom", "tb_resetZoomGraphs"}
        << "tb_startRecord";
    QTest::newRow("microscope")
        << QStringList{"pb_start", "pb_record", "pb_snap", "pb_album", "pb_timeserie", "pb_saveMovie", "lb_target",
                       "sb_exposure", "sb_gain", "sb_power", "cb_source", "hs_lens", "dsb_lens", "sb_gain_2",
                       "sb_power_2", "cb_source_2", "pb_trigOpt", "pb_save", "pb_load", "pb_selectMaskFile", "tb_crop",
                       "tb_resetcrop", "cb_binning", "tb_zoomIn", "tb_zoomOut", "tb_resetZoom", "cb_zoom",
                       "cb_fitInView", "cb_roiShape", "hs_contrast", "hs_min", "hs_max", "hs_autocontrast",
                       "pb_resetcontrast", "hs_contrast_1", "hs_min_1", "hs_max_1", "hs_autocontrast_1",
                       "pb_resetcontrast_1", "pseudoColor", "saturation", "pb_refresh", "cb_addresses", "pb_send",
                       "cb_rememberip", "pb_cleargraph", "pb_optimalgraphzoom", "pb_resetgraphzoom", "qcp_roi"}
        << "sb_exposure";
}

void TestWhatsThis::mainControlsExplainThemselves()
{
    QFETCH(QStringList, controls);
    QFETCH(QString, clicked);
    ScriptedPrompt prompt;
    const QString kind = QString::fromLatin1(QTest::currentDataTag());
    std::unique_ptr<QWidget> tab = makeTab(kind);
    QVERIFY(tab);

    QStringList without;
    for (const QString& name : controls) {
        const QList<QWidget*> found = tab->findChildren<QWidget*>(name);
        if (found.isEmpty())
            without << name + QStringLiteral(" (not in the form)");
        for (const QWidget* w : found)
            if (w->whatsThis().trimmed().isEmpty())
                without << name;
    }
    QVERIFY2(without.isEmpty(), qPrintable(QStringLiteral("without a What's-This text: ") + without.join(", ")));

    // Help → Help, then a click on the control: its text is shown.
    tab->resize(1366, 768);
    tab->show();
    QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
    QWidget* control = tab->findChild<QWidget*>(clicked);
    QVERIFY(control);
    // The control on show, on whichever page of a tab widget it lives.
    for (QWidget* w = control; w && w != tab.get(); w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
            if (tabs->indexOf(w) >= 0)
                tabs->setCurrentWidget(w);
    QTRY_VERIFY(control->isVisible());
    QWhatsThis::enterWhatsThisMode();
    QVERIFY(QWhatsThis::inWhatsThisMode());
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(qMin(10, control->width() / 2), control->height() / 2));
    QTRY_VERIFY(whatsThisPopup());
    QVERIFY(!QWhatsThis::inWhatsThisMode());

    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QTest::qWait(400);
        QString name = kind;
        name.replace(QLatin1Char(' '), QLatin1Char('-'));
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(folder).filePath(QStringLiteral("round2-whatsthis-%1.png").arg(name))));
    }
    QWhatsThis::hideText();
}

QTEST_MAIN(TestWhatsThis)
#include "test_whatsthis.moc"

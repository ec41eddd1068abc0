// Help → Help, then a click on a control, says what the control does: every main control of
// each instrument's tab carries a What's-This text, and a click in What's-This mode shows it.
// With ORVEX_SCREENSHOT_DIR set (run under Xvfb at 1366x768), each tab is saved from the screen
// with one control's text on show.
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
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

#include "app/HardwareInfoDialog.h"
#include "app/MainWindow.h"
#include "cmosryz/CameraServer.h"
#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzSettings.h"
#include "console/AbstractConsoleView.h"
#include "console/DAReruzozView.h"
#include "pulsegen/ZEKAController.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"

using namespace programwindow;

namespace {

// Describes a device that is not there, so that the views can be built without hardware; only the
// kind differs between callers.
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
    // The kinds compared here are the row names of mainControlsExplainThemselves_data(), so the
    // two must be changed together.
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
    // This view takes the same description type as the pulse generator's, with another device
    // kind.
    if (kind == QLatin1String("camera photometry"))
        return std::make_unique<CmosRyzView>(pulseGenerator(NQLXPulseChannels));
    if (kind == QLatin1String("microscope"))
        return std::make_unique<MicroscopeView>(2, 3);
    // A row name without a branch above ends here, and the caller's check for a null tab fails the
    // row.
    return nullptr;
}

// A control a user points at in What's-This mode: buttons, entries, lists, plots. The parts
// of a composite control (a spin box's line edit, a scroll area's bars, a tab bar's arrows, a
// dock's title buttons) answer with their owner's text and are not walked.
bool isControl(const QWidget* w)
{
    // Plots are recognised by "Plot" in the class name, so no plot class has to be listed; a plot
    // class named otherwise would go unchecked.
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
           || qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w)
           || qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractItemView*>(w)
           || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w)
           || QLatin1String(w->metaObject()->className()).contains(QLatin1String("Plot"));
}

// Tells whether w is only a piece of a larger control between it and top; top itself is not
// examined, so the page being walked cannot turn its contents into parts.
bool isPartOfAnother(const QWidget* w, const QWidget* top)
{
    // Qt gives its internal children names that begin with "qt_", such as the line edit inside a
    // spin box.
    if (w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QScrollBar*>(w))
        return true;
    // A line edit inside an editable combo box is a part, because the combo box is a control. A
    // plain QScrollArea is excepted: it merely holds other widgets, and counting it as an owner
    // would drop every control placed in it.
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (isControl(p) || qobject_cast<const QTabBar*>(p)
            || (qobject_cast<const QAbstractScrollArea*>(p) && !qobject_cast<const QScrollArea*>(p)))
            return true;
    return false;
}

// What What's-This mode shows for w: its own text, else the first ancestor's (Qt passes the
// question up); *from names the widget the text belongs to.
QString shownText(const QWidget* w, const QWidget** from)
{
    // Text of blanks only counts as none. When the climb finds nothing, *from ends as null, which
    // the caller uses to tell "no text" from an ancestor's text.
    for (*from = w; *from; *from = (*from)->parentWidget())
        if (!(*from)->whatsThis().trimmed().isEmpty())
            return (*from)->whatsThis();
    return QString();
}

// Builds the label used in failure lists, for example: QToolButton tb_record "Record". Unnamed
// widgets get a placeholder, so two of them can yield the same label.
QString nameOf(const QWidget* w)
{
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text().simplified();
    // The three values go into a single arg() call, so a percent sign in a button's text is not
    // taken for a marker.
    return QStringLiteral("%1 %2%3")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName().isEmpty() ? QStringLiteral("(unnamed)") : w->objectName(),
             text.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(text));
}

// Every visible control inside page whose What's-This text is not its own, on every page of the
// page's own tab widgets as a user turns them; *inDocks counts the controls walked inside docks.
QStringList answeredByAnAncestor(QWidget* page, int* inDocks)
{
    QStringList wrong;
    // Holds all the widgets seen, not just controls; the filtering happens once, after the tabs
    // have been turned.
    QList<QWidget*> controls;
    // isVisibleTo() asks whether w would show if page were shown, so the page need not be on
    // screen, but widgets on a tab page that is not current are left out. The contains() test
    // keeps a widget seen on several turns from being listed and counted twice.
    const auto collect = [&controls, page] {
        for (QWidget* w : page->findChildren<QWidget*>())
            if (!controls.contains(w) && w->isVisibleTo(page))
                controls << w;
    };
    // Takes what is on show before any tab is turned, including controls outside tab widgets.
    collect();
    for (QTabWidget* tabs : page->findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(page))
            continue;
        // Remembered and set again after the loop, so that the page looks as before to the steps
        // that follow, such as the screenshot.
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            collect();
        }
        tabs->setCurrentIndex(shown);
    }
    // Runs after the tabs are back in place; the text lookup follows parents and does not depend
    // on visibility.
    for (QWidget* w : qAsConst(controls)) {
        if (!isControl(w) || isPartOfAnother(w, page))
            continue;
        // Counted before the text is judged, so controls with a text of their own count too. The
        // count is added to the caller's value, which must start at zero and can run on over
        // several pages.
        for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
            if (qobject_cast<const QDockWidget*>(p)) {
                ++*inDocks;
                break;
            }
        const QWidget* from = nullptr;
        const QString text = shownText(w, &from);
        // Only a text set on the control itself passes; one inherited from a dock, tab or window
        // is reported.
        if (from == w)
            continue;
        // Names the control and the widget that answered for it, which shows where the missing
        // text would have come from.
        wrong << QStringLiteral("%1: %2").arg(nameOf(w), from ? QStringLiteral("the text of %1").arg(nameOf(from)) : QStringLiteral("no text"));
    }
    return wrong;
}

// The docks a newcomer adds to each kind's tab, as the add-channel dialogs apply them: a
// console's inputs and outputs (on the electrophysiology console also a wireless headstage and
// the Intan headstage), a pulse generator's output and input, camera photometry's
// configuration on the demo camera.
void addDocks(MainWindow& window, QWidget* page)
{
    // Each branch asks whether page is the view of its kind; a page that matches none gets no
    // channels here.
    if (auto* console = qobject_cast<AbstractConsoleView*>(page)) {
        demolauncher::addPhotometryChannels(console);
        if (qobject_cast<DAReruzozView*>(page)) {
            emit console->sendNewSignalSettingsToDevices(demolauncher::headstage());
            emit console->sendNewSignalSettingsToDevices(demolauncher::intanElectrodes({3, 7}));
        }
    }
    // Comparing the controller's view with page makes sure that the channels go to the tab being
    // walked.
    if (const auto pulses = demolauncher::channelOf<ZEKAController>(window); pulses && pulses->getZEKAView() == page) {
        // Channel 0 becomes a square-wave output and channel 1 an input, so both sorts of dock are
        // examined.
        for (int channel : {0, 1}) {
            QSharedPointer<ZEKASettings> settings(new ZEKASettings);
            settings->setChannelIndex(channel);
            settings->setMode(channel == 0 ? nsZEKA::Square : nsZEKA::Input);
            settings->setIsActive(true);
            emit pulses->sendNewSettingsToModel(settings, false);
        }
    }
    if (const auto photometry = demolauncher::channelOf<CmosRyzController>(window);
        photometry && photometry->getViewObject() == page) {
        // The serials arrive while the event loop runs and are needed for the settings below. On a
        // timeout the macro leaves only this function, so the caller has to ask whether the test
        // has failed.
        QTRY_VERIFY_WITH_TIMEOUT(!photometry->getCameraServer()->getCameraSerials().isEmpty(), 5000);
        QSharedPointer<CmosRyzSettings> settings(new CmosRyzSettings(1, 1, 1));
        settings->setFormat(QStringLiteral("Y16 (640x640)"));
        settings->setSamplingRate(20);
        settings->setBinFactor(2);
        settings->setCameraSerials(photometry->getCameraServer()->getCameraSerials());
        emit photometry->getViewObject()->newCmosSettings(settings, true);
        // The settings take effect later; returning before there are data feeds would let the walk
        // start too early.
        QTRY_VERIFY_WITH_TIMEOUT(!photometry->getDataFeeds().isEmpty(), 5000);
    }
}

// The popup's class is private to Qt, so it is found by class name among the top-level widgets;
// null means that none is visible.
QWidget* whatsThisPopup()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String("QWhatsThat"))
            return w;
    return nullptr;
}

// With ORVEX_SCREENSHOT_DIR set (under Xvfb), the first dock's Edit button (or else its first
// control) is clicked in What's-This mode and the screen saved with its text on show.
void showDockControlText(QWidget* page, QString name)
{
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    // Stays null when no visible dock has a visible button of the names below, and then nothing is
    // saved.
    QWidget* control = nullptr;
    for (QDockWidget* dock : page->findChildren<QDockWidget*>()) {
        if (!dock->isVisible())
            continue;
        // The names are tried in this order and the first hit is kept, so a dock with both
        // pb_config and pb_edit is shown with pb_config.
        for (const char* edit : {"pb_config", "pb_editChannel", "pb_edit"})
            if (!control)
                if (auto* w = dock->findChild<QWidget*>(QString::fromLatin1(edit)); w && w->isVisible())
                    control = w;
        if (control)
            break;
    }
    if (!control)
        return;
    QWhatsThis::enterWhatsThisMode();
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(control->width() / 2, control->height() / 2));
    // Gives the popup time to be painted before the screen is read.
    QTest::qWait(400);
    // A row name contains a slash, which would be read as a folder; every run of other characters
    // becomes one dash, so "a/b (c)" turns into "a-b-c-". The parameter is a copy, so the caller's
    // string is unaffected.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    // Grabs the whole screen, because the popup is a window of its own and would be absent from an
    // image of the page.
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(folder).filePath(QStringLiteral("whatsthis-dock-%1.png").arg(name)));
    // Closed here so that it does not cover the next page or appear in its image.
    QWhatsThis::hideText();
}

} // namespace

// Checks the texts at three levels: named controls in views built on their own, every visible
// control of each demo's tabs in the main window, and those of each analysis plug-in's tab. The
// last two share answeredByAnAncestor(), which accepts a text only if it is set on the control
// itself.
class TestWhatsThis : public QObject
{
    Q_OBJECT

    QtAwesome* mAwesome = nullptr;

private slots:
    void initTestCase() { mAwesome = setUpProgramTest(this); }
    void mainControlsExplainThemselves_data();
    void mainControlsExplainThemselves();
    void noControlAnswersWithAnAncestorsText_data();
    void noControlAnswersWithAnAncestorsText();
    void analyzersAnswerWithTheirOwnTexts_data();
    void analyzersAnswerWithTheirOwnTexts();
};

void TestWhatsThis::mainControlsExplainThemselves_data()
{
    // Object names as set in the forms; a renamed control has to be renamed here too.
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

// Works in two steps: first the texts of the listed controls are read directly, then one control
// is clicked in What's-This mode to prove that the text really comes up.
void TestWhatsThis::mainControlsExplainThemselves()
{
    QFETCH(QStringList, controls);
    QFETCH(QString, clicked);
    ScriptedPrompt prompt;
    // The row name doubles as the kind of tab to build.
    const QString kind = QString::fromLatin1(QTest::currentDataTag());
    std::unique_ptr<QWidget> tab = makeTab(kind);
    QVERIFY(tab);

    QStringList without;
    for (const QString& name : controls) {
        // A name can occur more than once in a tab, and each widget bearing it needs a text. A
        // name that is not found is reported as well, otherwise a renamed control would pass
        // unchecked.
        const QList<QWidget*> found = tab->findChildren<QWidget*>(name);
        if (found.isEmpty())
            without << name + QStringLiteral(" (not in the form)");
        for (const QWidget* w : found)
            if (w->whatsThis().trimmed().isEmpty())
                without << name;
    }
    // Checked after the loop, so that a failing row lists all its names at once.
    QVERIFY2(without.isEmpty(), qPrintable(QStringLiteral("without a What's-This text: ") + without.join(", ")));

    // Help → Help, then a click on the control: its text is shown.
    tab->resize(1366, 768);
    tab->show();
    // The click and the popup need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
    QWidget* control = tab->findChild<QWidget*>(clicked);
    QVERIFY(control);
    // The control on show, on whichever page of a tab widget it lives.
    for (QWidget* w = control; w && w != tab.get(); w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
            if (tabs->indexOf(w) >= 0)
                tabs->setCurrentWidget(w);
    // The climb above looks at each ancestor's grandparent because a QTabWidget keeps its pages in
    // an inner stacked widget. It goes on up to the tab, so nested tab widgets are turned as well.
    QTRY_VERIFY(control->isVisible());
    QWhatsThis::enterWhatsThisMode();
    QVERIFY(QWhatsThis::inWhatsThisMode());
    // Clicks at most 10 pixels from the left edge: x is 10 in a control 200 wide and 6 in one 12
    // wide, so the point stays inside.
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(qMin(10, control->width() / 2), control->height() / 2));
    QTRY_VERIFY(whatsThisPopup());
    // The click was used up by What's-This mode, which ends once a text is shown.
    QVERIFY(!QWhatsThis::inWhatsThisMode());

    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QTest::qWait(400);
        QString name = kind;
        name.replace(QLatin1Char(' '), QLatin1Char('-'));
        // Unlike in showDockControlText(), a failed save fails the test, so the folder must exist
        // and be writable. The kind "light source" gives round2-whatsthis-light-source.png.
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(folder).filePath(QStringLiteral("round2-whatsthis-%1.png").arg(name))));
    }
    // A popup left open would be found by whatsThisPopup() in the next row, which would then pass
    // without showing its own.
    QWhatsThis::hideText();
}

void TestWhatsThis::noControlAnswersWithAnAncestorsText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("option");
    // The rows come from the dialog's own lists, so a demo added there is covered without a change
    // here.
    for (const QString& kind : HardwareInfoDialog::demoKinds())
        for (const QString& option : HardwareInfoDialog::demoOptionsOf(kind))
            QTest::newRow(qPrintable(kind + QLatin1Char('/') + option)) << kind << option;
}

// Every visible control of a demo's tab and its docks, as the main window shows them (a
// console with the channels a newcomer adds), answers What's-This with a text of its own:
// none falls through to its dock's, its tab's or the window's.
void TestWhatsThis::noControlAnswersWithAnAncestorsText()
{
    QFETCH(QString, kind);
    QFETCH(QString, option);
    PromptedWindow run;
    QVERIFY(run.show());
    QTabWidget* tabs = demolauncher::tabsOf(run.window);
    // Tabs present before the launch are told apart by index alone, which relies on new tabs being
    // added at the end.
    const int before = tabs->count();
    demolauncher::launchFromDeviceManager(run.window, kind, option);
    // Evaluated anew on each call, because the tabs may appear only some time after the launch.
    const auto demoTabs = [tabs, before] {
        QList<QWidget*> pages;
        for (int i = before; i < tabs->count(); ++i)
            if (tabs->tabText(i).endsWith(QStringLiteral("(Demo)")))
                pages << tabs->widget(i);
        return pages;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!demoTabs().isEmpty(), 10000);
    QTest::qWait(500);
    QStringList wrong;
    int inDocks = 0;
    for (QWidget* page : demoTabs()) {
        addDocks(run.window, page);
        // A failed wait inside addDocks() returns only from that function; without this check the
        // walk would go on with docks missing.
        if (QTest::currentTestFailed())
            return;
        // Done after the docks are added; the wait lets them be laid out before visibility is
        // judged.
        tabs->setCurrentWidget(page);
        QTest::qWait(500);
        for (const QString& line : answeredByAnAncestor(page, &inDocks)) {
            const QString entry = tabs->tabText(tabs->indexOf(page)) + QStringLiteral(": ") + line;
            // Docks of the same make give identical lines; each is kept once, so the total below
            // counts distinct lines rather than widgets.
            if (!wrong.contains(entry))
                wrong << entry;
        }
        // Comes after the walk, since it opens a popup; without the screenshot folder it does
        // nothing.
        showDockControlText(page, QString::fromLatin1(QTest::currentDataTag()));
    }
    // Written out before the check, whose message carries only the number.
    for (const QString& entry : qAsConst(wrong))
        qWarning("%s", qPrintable(entry));
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 controls without a text of their own (listed above)").arg(wrong.size())));
    // Guards against an empty success: had no dock been added, there would be nothing wrong to
    // list either.
    QVERIFY2(inDocks > 0, "no dock was walked");
}

void TestWhatsThis::analyzersAnswerWithTheirOwnTexts_data()
{
    QTest::addColumn<QString>("path");
    const QDir plugins(QDir(qEnvironmentVariable("ORVEX_BIN_DIR")).filePath(QStringLiteral("plugins")));
    // Files are chosen by name and suffix only; loading is left to the test, so a broken library
    // fails its own row.
    for (const QFileInfo& file : plugins.entryInfoList(QDir::Files, QDir::Name))
        if (QLibrary::isLibrary(file.filePath()))
            QTest::newRow(qPrintable(file.completeBaseName())) << file.filePath();
}

// Each analysis plug-in's tab, opened from the Analysis menu: every visible control answers
// What's-This with a text of its own, never the window's tab area's.
void TestWhatsThis::analyzersAnswerWithTheirOwnTexts()
{
    QFETCH(QString, path);
    ScriptedPrompt prompt;
    // Declared before the window, so the window, which uses the plug-in, is destroyed first.
    QPluginLoader loader(path);
    QObject* plugin = loader.instance();
    QVERIFY2(plugin, qPrintable(loader.errorString()));
    MainWindow window;
    QVERIFY(showWindow(window));
    window.addAnalyzerPlugin(plugin);
    QAction* open = nullptr;
    // The plug-in's action is recognised by its parent being the plug-in object, not by its text.
    for (QAction* action : window.findChild<QMenu*>(QStringLiteral("menuAnalysis"))->actions())
        if (action->parent() == plugin)
            open = action;
    // A plug-in that adds no such action is skipped rather than failed, since the folder may hold
    // other kinds.
    if (!open)
        QSKIP("not an analyzer of the Analysis menu");
    QTabWidget* tabs = demolauncher::tabsOf(window);
    open->trigger();
    QWidget* page = tabs->currentWidget();
    // Comparing the tab's title with the action's text makes sure that the new tab is walked and
    // not one that was already current.
    QVERIFY(page && tabs->tabText(tabs->currentIndex()) == open->text());
    QTest::qWait(300);
    // Needed only as an argument; an analyzer's tab is not required to have docks.
    int inDocks = 0;
    const QStringList wrong = answeredByAnAncestor(page, &inDocks);
    for (const QString& entry : wrong)
        qWarning("%s", qPrintable(entry));
    // Triggering the action again closes the tab. The list holds plain strings and outlives the
    // page, and checking it afterwards means that the tab is closed in a failing run too.
    open->trigger(); // the tab goes with the analyzer's widget
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 controls without a text of their own (listed above)").arg(wrong.size())));
}

QTEST_MAIN(TestWhatsThis)
#include "test_whatsthis.moc"

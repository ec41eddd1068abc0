// The simulator's main widget with its frames and the plug-in controller's project files,
// driven as a user would: buttons, the tree, the frames' controls and the file prompts.
#include "plugins/Photonel/PhotonelController.h"
#include "plugins/Photonel/model/CompleteSimulation.h"
#include "plugins/Photonel/model/DiffusionModel.h"
#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/MonteCarloModel.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/Optogenetics.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "plugins/Photonel/view/ConfigElectrode.h"
#include "plugins/Photonel/view/ConfigOpticalFiber.h"
#include "plugins/Photonel/view/ConfigOptogenetics.h"
#include "plugins/Photonel/view/GraphicsLight.h"
#include "plugins/Photonel/view/MainWidget.h"
#include "plugins/Photonel/view/ParameterWidgets.h"
#include "plugins/Photonel/view/PositionSelectWidget.h"
#include "plugins/Photonel/view/SimulationGraphicsView.h"

#include "tests/support/ScriptedPrompt.h"
#include "tests/support/EnableDiagnostics.h"
#include "tests/support/TestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using namespace Photonel::Model;
using namespace Photonel::View;

namespace {

// The search goes through the whole widget tree by object name and returns null when nothing
// matches. Callers use the result at once, so renaming a button in the widget crashes the test
// here instead of failing a comparison.
QPushButton* button(QWidget& w, const char* name)
{
    return w.findChild<QPushButton*>(QLatin1String(name));
}

// Reads the direct children in row order and does not descend further. Comparing the whole list
// checks names, order and count in one go, so a stray or misplaced row fails as well as a wrong
// name.
QStringList childTexts(QStandardItem* root)
{
    QStringList out;
    for (int r = 0; r < root->rowCount(); ++r)
        out << root->child(r)->text();
    return out;
}

// Null if the item's frame is of another type. Tests call this for items that were never selected
// and still expect a frame, so asking is enough to have one made; that matters wherever
// configFrames() is counted afterwards.
template<typename Frame>
Frame* frameOf(MainWidget& w, QStandardItem* item)
{
    return qobject_cast<Frame*>(w.configFrame(item));
}

// Goes through the selection model, as a click in the tree would, so the widget's own handlers
// switch the frame. ClearAndSelect moves the highlight together with the current index; otherwise
// the old row would stay selected.
void select(MainWidget& w, QStandardItem* item)
{
    w.treeView()->selectionModel()->setCurrentIndex(item->index(), QItemSelectionModel::ClearAndSelect);
}

} // namespace

// Qt Test runs these slots in the order they are declared, and each builds its own widget or
// controller, so nothing carries over between them except the process-wide number given to result
// tabs. A slot ending in _data supplies the rows for the slot of the same name without the suffix.
class TestPhotonelMainWidget : public QObject
{
    Q_OBJECT

private slots:
    void startUpState();
    void electrodesTakeTheFirstFreeNumber();
    void deletingTheShownFiberShowsGeneral();
    void renamingBothWays();
    void lockedMode();
    void fiberDepthSnaps_data();
    void fiberDepthSnaps();
    void diameterEntries();
    void electrodeWires();
    void optogeneticsFrame();
    // Expects the tabs to be called Monte Carlo 1 and 2 outright, so it has to run before any
    // other slot that completes a simulation. closingAResultTabDeletesItsResult may follow because
    // it reads its first number from the tab.
    void runsAndResultTabs();
    void nothingToSimulate();
    void closingAResultTabDeletesItsResult();

    void controllerBuildsOneWidget();
    void projectRoundTrip();
    void probeNames();
    void parametersBesideAMap();
    void wrongFilesLeaveTheProbe_data();
    void wrongFilesLeaveTheProbe();
    void outOfRangeValuesAreClampedAndListed();
    void largeProjectsLoadInLinearTime();
    void failedSavesAreReported();
    void simulationCsv();
};

// Fixes what the user finds before touching anything: one fiber, no electrodes, the general frame
// in front and no probe name. Many later tests rely on that single fiber at row 0.
void TestPhotonelMainWidget::startUpState()
{
    MainWidget w;
    SimulatorModel* model = w.model();
    QCOMPARE(childTexts(model->invisibleRootItem()),
             QStringList({"General configurations", "Optical fibers", "Electrodes"}));
    QCOMPARE(childTexts(model->opticalFibersRoot()), QStringList({"Optical fiber 1"}));
    QCOMPARE(model->electrodesRoot()->rowCount(), 0);
    QVERIFY(qobject_cast<ConfigOptogenetics*>(w.currentFrame()));
    // The three fixed frames; a fiber's is made when it is shown.
    QCOMPARE(w.configFrames().size(), 3);
    // Selecting the fiber raises the frame count from 3 to 4, which shows that its frame did not
    // exist before. Going back to the general item afterwards leaves the remaining checks on the
    // start-up view.
    select(w, model->opticalFibersRoot()->child(0));
    QVERIFY(qobject_cast<ConfigOpticalFiber*>(w.currentFrame()));
    QCOMPARE(w.configFrames().size(), 4);
    select(w, model->optogenetics());
    QCOMPARE(w.graphicsWidget()->count(), 1);
    QCOMPARE(w.graphicsWidget()->tabText(0), QStringLiteral("Probe editor (Kubelka-Munk based approximation)"));
    QCOMPARE(button(w, "startSimButton")->text(), QStringLiteral("Begin simulation"));
    QVERIFY(!button(w, "saveSimButton")->isEnabled());
    QCOMPARE(button(w, "saveSimButton")->text(), QStringLiteral("&Save simulation"));
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("currentProbeNameLabel"))->text(), QString());
    // The heading row is disabled while its children can be used: it only groups them. It is
    // expanded from the start, so the fiber is visible without a click.
    QVERIFY(!model->opticalFibersRoot()->isEnabled());
    QVERIFY(w.treeView()->isHeaderHidden());
    QVERIFY(w.treeView()->isExpanded(model->opticalFibersRoot()->index()));
    w.setProbeName(QStringLiteral("left"));
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("currentProbeNameLabel"))->text(), QStringLiteral("Probe left loaded."));
}

// A new item takes the lowest number not in use but is appended as the last row. With 1 and 3
// left, the next electrode is named 2 and stands after 3, so number and row must not be taken for
// each other.
void TestPhotonelMainWidget::electrodesTakeTheFirstFreeNumber()
{
    MainWidget w;
    for (int i = 0; i < 3; ++i)
        button(w, "addElectrodeButton")->click();
    ElectrodesRoot* root = w.model()->electrodesRoot();
    QCOMPARE(childTexts(root), QStringList({"Electrode 1", "Electrode 2", "Electrode 3"}));
    auto* second = frameOf<ConfigElectrode>(w, root->child(1));
    QVERIFY(second);
    second->removeButton()->click();
    // An object given to deleteLater is destroyed only when control returns to an event loop,
    // which does not happen inside a test slot. Delivering the deferred deletions by hand lets the
    // next lines see the state after removal.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(childTexts(root), QStringList({"Electrode 1", "Electrode 3"}));
    // The removed electrode's frame went with it; the others were never shown.
    QCOMPARE(w.configFrames().size(), 3);
    button(w, "addElectrodeButton")->click();
    QCOMPARE(childTexts(root), QStringList({"Electrode 1", "Electrode 3", "Electrode 2"}));
    // Fibers too take the first free number.
    button(w, "addFiberButton")->click();
    QCOMPARE(childTexts(w.model()->opticalFibersRoot()), QStringList({"Optical fiber 1", "Optical fiber 2"}));
}

// Removing the fiber whose frame is on screen must leave neither a dangling frame nor an empty
// panel: the view falls back to the general frame, and the tree's current row moves with it.
void TestPhotonelMainWidget::deletingTheShownFiberShowsGeneral()
{
    MainWidget w;
    QStandardItem* fiber = w.model()->opticalFibersRoot()->child(0);
    select(w, fiber);
    auto* frame = frameOf<ConfigOpticalFiber>(w, fiber);
    QCOMPARE(w.currentFrame(), frame);
    QCOMPARE(w.model()->opticalFibersRoot()->currentOpticalFiber(), fiber);
    // A QPointer turns null when its object is destroyed, so it can be tested after the deletion,
    // when the plain frame pointer may no longer be used.
    QPointer<ConfigOpticalFiber> guard(frame);
    frame->removeButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
    QVERIFY(qobject_cast<ConfigOptogenetics*>(w.currentFrame()));
    QCOMPARE(w.treeView()->currentIndex(), w.model()->optogenetics()->index());
    QCOMPARE(w.model()->opticalFibersRoot()->rowCount(), 0);
    QCOMPARE(w.configFrames().size(), 3);
}

// A name lives in the tree item, and the frame's title label shows it in bold. The first half
// changes the item and expects the label to follow; the second edits in the frame and expects the
// item to follow.
void TestPhotonelMainWidget::renamingBothWays()
{
    MainWidget w;
    QStandardItem* fiber = w.model()->opticalFibersRoot()->child(0);
    auto* frame = frameOf<ConfigOpticalFiber>(w, fiber);
    fiber->setText(QStringLiteral("Left"));
    QCOMPARE(frame->titleLabel()->text(), QStringLiteral("<b>Left</b>"));

    // isVisible() is false for any child of a window that is not shown, so the swap between label
    // and edit field can be observed only once the window is up and the fiber's frame is the one
    // selected.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    select(w, fiber);
    frame->editButton()->click();
    QVERIFY(frame->titleEdit()->isVisible());
    QVERIFY(!frame->titleLabel()->isVisible());
    QCOMPARE(frame->titleEdit()->text(), QStringLiteral("Left"));
    frame->titleEdit()->setText(QStringLiteral("Left hemisphere"));
    // Return commits the edit: the text goes to the item, and the label takes the edit field's
    // place again. The field was opened with the current name in it, so a user changes the name
    // instead of retyping it.
    QTest::keyClick(frame->titleEdit(), Qt::Key_Return);
    QCOMPARE(fiber->text(), QStringLiteral("Left hemisphere"));
    QVERIFY(frame->titleLabel()->isVisible());
    QVERIFY(!frame->titleEdit()->isVisible());

    // Electrodes too.
    button(w, "addElectrodeButton")->click();
    QStandardItem* electrode = w.model()->electrodesRoot()->child(0);
    auto* electrodeFrame = frameOf<ConfigElectrode>(w, electrode);
    electrode->setText(QStringLiteral("Tetrode"));
    QCOMPARE(electrodeFrame->titleLabel()->text(), QStringLiteral("<b>Tetrode</b>"));
    electrodeFrame->setName(QStringLiteral("Wire A"));
    QCOMPARE(electrode->text(), QStringLiteral("Wire A"));
}

// Locking ties the probe together so that one fiber moves the rest. Just that fiber stays enabled,
// and which one it is depends on the tree's current row at the moment the box is ticked.
void TestPhotonelMainWidget::lockedMode()
{
    MainWidget w;
    button(w, "addFiberButton")->click();
    button(w, "addElectrodeButton")->click();
    button(w, "addElectrodeButton")->click();
    QList<QStandardItem*> fibers = w.model()->opticalFibersRoot()->opticalFibers();
    QList<QStandardItem*> electrodes = w.model()->electrodesRoot()->electrodes();
    // The second fiber is made current before locking, so the test can tell "the current fiber
    // leads" from "the first fiber leads".
    select(w, fibers[1]);
    auto* lock = w.findChild<QCheckBox*>(QStringLiteral("cb_lockProbe"));
    lock->setChecked(true);
    QVERIFY(!fibers[0]->isEnabled());
    QVERIFY(fibers[1]->isEnabled());
    QVERIFY(!electrodes[0]->isEnabled() && !electrodes[1]->isEnabled());
    QVERIFY(w.model()->isLocked());
    // The second fiber drags the probe along.
    static_cast<OpticalFiber*>(fibers[1])->setPositionX(100);
    // One fiber and one electrode are checked, because both kinds have to follow the leading
    // fiber's move.
    QCOMPARE(static_cast<OpticalFiber*>(fibers[0])->positionX(), 100.0);
    QCOMPARE(static_cast<Electrode*>(electrodes[1])->positionX(), 100.0);
    lock->setChecked(false);
    for (QStandardItem* item : fibers + electrodes)
        QVERIFY(item->isEnabled());
    QVERIFY(!w.model()->isLocked());

    // With an electrode current, locking makes the main (first) fiber current.
    select(w, electrodes[0]);
    lock->setChecked(true);
    QCOMPARE(w.treeView()->currentIndex(), fibers[0]->index());
    QVERIFY(fibers[0]->isEnabled());
    lock->setChecked(false);

    // Without a fiber the box refuses to tick.
    MainWidget empty;
    // Removing the only fiber leaves nothing that could lead. The posted deletion is delivered
    // before the box is ticked, so the lock is tried on a probe that has settled.
    frameOf<ConfigOpticalFiber>(empty, empty.model()->opticalFibersRoot()->child(0))->removeButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* emptyLock = empty.findChild<QCheckBox*>(QStringLiteral("cb_lockProbe"));
    // setChecked does tick the box for a moment; the widget's handler has to untick it again. The
    // checks that follow make sure the model did not stay locked and the current row did not move.
    emptyLock->setChecked(true);
    QVERIFY(!emptyLock->isChecked());
    QVERIFY(!empty.model()->isLocked());
    QCOMPARE(empty.treeView()->currentIndex(), empty.model()->optogenetics()->index());
}

// Fiber depths fall on multiples of 50 and are cut towards zero, not rounded: 49 gives 0 where
// rounding would give 50, and -125 gives -100 where rounding down would give -150. The electrode
// row shows that its depth is kept as typed.
void TestPhotonelMainWidget::fiberDepthSnaps_data()
{
    QTest::addColumn<bool>("fiber");
    QTest::addColumn<double>("typed");
    QTest::addColumn<double>("stored");
    QTest::newRow("fiber 125") << true << 125.0 << 100.0;
    QTest::newRow("fiber -125") << true << -125.0 << -100.0;
    QTest::newRow("fiber 150") << true << 150.0 << 150.0;
    QTest::newRow("fiber 49") << true << 49.0 << 0.0;
    QTest::newRow("electrode 125") << false << 125.0 << 125.0;
}

void TestPhotonelMainWidget::fiberDepthSnaps()
{
    // QFETCH looks a column up by variable name and type, so these three declarations must match
    // the addColumn calls in the data slot.
    QFETCH(bool, fiber);
    QFETCH(double, typed);
    QFETCH(double, stored);
    MainWidget w;
    if (fiber) {
        auto* item = static_cast<OpticalFiber*>(w.model()->opticalFibersRoot()->child(0));
        auto* frame = frameOf<ConfigOpticalFiber>(w, item);
        frame->control(QStringLiteral("Z"))->spinBox()->setValue(typed);
        QCOMPARE(item->positionZ(), stored);
        // The control has to show the stored depth, not the typed one. Without this write-back the
        // user would see 125 while the model holds 100.
        QCOMPARE(frame->control(QStringLiteral("Z"))->value(), stored);
    } else {
        button(w, "addElectrodeButton")->click();
        auto* item = static_cast<Electrode*>(w.model()->electrodesRoot()->child(0));
        auto* frame = frameOf<ConfigElectrode>(w, item);
        frame->control(QStringLiteral("Z"))->spinBox()->setValue(typed);
        QCOMPARE(item->positionZ(), stored);
    }
}

// The combo box lists diameters and the model holds radii, so each choice is halved: 300 um core
// and 330 um cladding become 150 and 165. An entry without a buffer gives the coating the
// cladding's radius.
void TestPhotonelMainWidget::diameterEntries()
{
    MainWidget w;
    auto* fiber = static_cast<OpticalFiber*>(w.model()->opticalFibersRoot()->child(0));
    auto* frame = frameOf<ConfigOpticalFiber>(w, fiber);
    QComboBox* combo = frame->diameters()->comboBox();
    QCOMPARE(combo->count(), 13);
    QCOMPARE(combo->currentIndex(), 2); // the defaults 100, 110, 120
    combo->setCurrentIndex(5);
    QCOMPARE(combo->itemText(5), QStringLiteral("300 um core / 330 um clad / no buffer"));
    QCOMPARE(fiber->coreRadius(), 150.0);
    QCOMPARE(fiber->claddingRadius(), 165.0);
    QCOMPARE(fiber->coatingRadius(), 165.0);
    // Choosing an entry writes the radii, and updateView() finds the entry again from those radii.
    // The index must survive this round trip, or refreshing the frame would change the user's
    // choice.
    combo->setCurrentIndex(0);
    frame->updateView();
    QCOMPARE(combo->currentIndex(), 0);
    fiber->setCoreRadius(150);
    fiber->setCladdingRadius(165);
    fiber->setCoatingRadius(165);
    frame->updateView();
    QCOMPARE(combo->currentIndex(), 5);
    // Core and cladding match the default entry here, but the coating is 130 instead of 120. An
    // entry counts only if all three radii agree, so the box shows no choice.
    fiber->setCoreRadius(100);
    fiber->setCladdingRadius(110);
    fiber->setCoatingRadius(130);
    frame->updateView();
    QCOMPARE(combo->currentIndex(), -1);
    // Clearing the box to -1 emits its change signal too. That must not write anything to the
    // fiber, so the unlisted coating radius has to be intact afterwards.
    QCOMPARE(fiber->coatingRadius(), 130.0);
    // The valid indices are 0 to 12. The values just outside on both sides are ignored, and the
    // fiber keeps its radii.
    frame->setDiameters(-1);
    frame->setDiameters(13);
    QCOMPARE(fiber->coreRadius(), 100.0);
}

// Wires are listed by diameter and matched to the electrode's radius with some tolerance: 7.2 is
// still taken as the 15 um wire, whose radius is 7.5. This differs from the fiber's list, where a
// near miss selects nothing.
void TestPhotonelMainWidget::electrodeWires()
{
    MainWidget w;
    button(w, "addElectrodeButton")->click();
    auto* electrode = static_cast<Electrode*>(w.model()->electrodesRoot()->child(0));
    auto* frame = frameOf<ConfigElectrode>(w, electrode);
    QComboBox* combo = frame->wires()->comboBox();
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(1), QStringLiteral("15 um wire (approx 2 M") + QChar(0x2126) + QLatin1Char(')'));
    electrode->setRadius(7.2);
    frame->updateView();
    QCOMPARE(combo->currentIndex(), 1);
    electrode->setRadius(9);
    // The expected message has to be announced before the call that prints it, and the test fails
    // if it does not appear. With no match the box keeps its last entry, 1, and does not go to -1.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Could not match electrode radius 9"));
    frame->updateView();
    QCOMPARE(combo->currentIndex(), 1);
    combo->setCurrentIndex(2);
    QCOMPARE(electrode->radius(), 12.5);
}

void TestPhotonelMainWidget::optogeneticsFrame()
{
    MainWidget w;
    auto* frame = frameOf<ConfigOptogenetics>(w, w.model()->optogenetics());
    NumericalParameterWidget* lower = frame->control(QStringLiteral("optogen_lower"));
    NumericalParameterWidget* upper = frame->control(QStringLiteral("optogen_upper"));
    // The number of decimals follows the size of the value: three for 0.5 and two for 500. The
    // superscript two is built from its code point, so the comparison does not depend on the
    // encoding of the source.
    QCOMPARE(lower->spinBox()->text(), QStringLiteral("0.500 mW/mm") + QChar(0x00B2));
    QCOMPARE(upper->spinBox()->text(), QStringLiteral("500.00 mW/mm") + QChar(0x00B2));
    // The lower bound is the minimum of the upper bound's spin box, so the two cannot cross.
    // Raising the lower bound to 2 has to move that minimum along, which is checked a few lines
    // below.
    QCOMPARE(upper->spinBox()->minimum(), 0.5);
    QCOMPARE(upper->spinBox()->maximum(), 5000.0);
    QCOMPARE(upper->spinBox()->singleStep(), 1.0);
    lower->setValue(2);
    QCOMPARE(w.model()->optogenetics()->optogeneticLowerBound(), 2.0);
    QCOMPARE(upper->spinBox()->minimum(), 2.0);

    // The coefficient is first moved off its default, or the reset would have nothing to do. After
    // the reset both the spin box and the model must be back at 0.00037; checking one alone would
    // miss a reset that only repaints.
    auto* k = qobject_cast<ResetableNumericalParameterWidget*>(frame->control(QStringLiteral("simulation param K")));
    k->setValue(0.0009);
    QCOMPARE(w.model()->kubelkaMunkModel()->absorptionCoefficient(), 0.0009);
    k->resetButton()->click();
    QCOMPARE(k->spinBox()->text(), QStringLiteral("0.000370  um") + QChar(0x207B) + QChar(0x00B9));
    QCOMPARE(w.model()->kubelkaMunkModel()->absorptionCoefficient(), 0.00037);

    // Picking a protein overwrites both bounds at once. The lower bound was 2 and the upper 500,
    // so the new 0.1 and 100 cannot be left over from the earlier steps.
    frame->setProtein(QStringLiteral("Protein 2"));
    QCOMPARE(w.model()->optogenetics()->optogeneticLowerBound(), 0.1);
    QCOMPARE(w.model()->optogenetics()->optogeneticUpperBound(), 100.0);
    // isHidden() tells whether the widget itself is hidden. isVisible() would be false for any
    // child here, since the window is never shown, and so would prove nothing.
    QVERIFY(frame->proteinSelector()->isHidden());
    QVERIFY(frame->simulationLevelSelector()->isHidden());
    QCOMPARE(frame->simulationLevelSelector()->comboBox()->currentData().toInt(), 3);
}

// One button starts and cancels a run. The run goes on after click() returns, and its result
// arrives through the event loop as a new tab, so the test has to wait for tabs instead of reading
// them at once.
void TestPhotonelMainWidget::runsAndResultTabs()
{
    MainWidget w;
    // A small photon count keeps the runs short, and a fixed seed makes them repeatable.
    w.setMonteCarloPhotonCount(3000);
    w.model()->monteCarloModel()->setSeed(7);
    button(w, "addElectrodeButton")->click();
    QPushButton* start = button(w, "startSimButton");
    auto* bar = w.findChild<QProgressBar*>(QStringLiteral("pb_simulationProgress"));
    auto* status = w.findChild<QLabel*>(QStringLiteral("statusBar"));
    // The bar is moved away from 0 by hand; otherwise its reset at the start of a run could not be
    // seen.
    bar->setValue(40);

    // A cancelled run adds nothing.
    start->click();
    QCOMPARE(start->text(), QStringLiteral("Cancel simulation"));
    QCOMPARE(bar->value(), 0);
    start->click();
    QCOMPARE(start->text(), QStringLiteral("Begin simulation"));
    QCOMPARE(bar->value(), 0);
    // Lets the event loop run long enough for a late result of the cancelled run to come in, if
    // there were one. Checking the tab count right after the click would pass even if the cancel
    // did nothing.
    QTest::qWait(300);
    QCOMPARE(w.graphicsWidget()->count(), 1);

    for (int run = 1; run <= 2; ++run) {
        start->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.graphicsWidget()->count(), 1 + run, 60000);
        QCOMPARE(w.graphicsWidget()->tabText(run), QStringLiteral("Monte Carlo %1").arg(run));
        QCOMPARE(start->text(), QStringLiteral("Begin simulation"));
        // Only the start and end of the message are compared, because the time between them
        // changes from run to run.
        QVERIFY(status->text().startsWith(QStringLiteral("DiffusionComputation finished after ")));
        QVERIFY(status->text().endsWith(QStringLiteral(" seconds")));
        QVERIFY(qobject_cast<SimulationGraphicsView*>(w.graphicsWidget()->widget(run)));
    }

    auto* fiberFrame = frameOf<ConfigOpticalFiber>(w, w.model()->opticalFibersRoot()->child(0));
    auto* electrodeFrame = frameOf<ConfigElectrode>(w, w.model()->electrodesRoot()->child(0));
    // A result belongs to the probe as it was when simulated, so while its tab is in front the
    // controls that would change the probe are disabled. Centring only moves the view and stays
    // available.
    w.graphicsWidget()->setCurrentIndex(1);
    QVERIFY(!fiberFrame->control(QStringLiteral("X"))->isEnabled());
    QVERIFY(!fiberFrame->diameters()->isEnabled());
    QVERIFY(!fiberFrame->removeButton()->isEnabled());
    QVERIFY(!electrodeFrame->control(QStringLiteral("Z"))->isEnabled());
    QVERIFY(fiberFrame->centerButton()->isEnabled());
    // The spy is set up before the fiber is moved. A count of exactly one therefore says that the
    // move alone emitted nothing and that the centre button emitted once, with the fiber's X of
    // 250 as first argument.
    QSignalSpy moved(w.positionSelector(), &PositionSelectWidget::positionChanged);
    static_cast<OpticalFiber*>(w.model()->opticalFibersRoot()->child(0))->setPositionX(250);
    fiberFrame->centerButton()->click();
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved[0][0].toDouble(), 250.0);
    w.graphicsWidget()->setCurrentIndex(0);
    QVERIFY(fiberFrame->control(QStringLiteral("X"))->isEnabled());
    QVERIFY(electrodeFrame->removeButton()->isEnabled());

    // The status clears 3 s after the last message.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString(), 4000);
}

// Each result tab holds a grid of hundreds of MB: closing the tab deletes the view and the
// result, and with it the last hold on that run's grid. The probe editor cannot be closed.
void TestPhotonelMainWidget::closingAResultTabDeletesItsResult()
{
    MainWidget w;
    w.setMonteCarloPhotonCount(3000);
    w.model()->monteCarloModel()->setSeed(11);
    MonteCarloModel* monteCarlo = w.model()->monteCarloModel();
    QTabWidget* tabs = w.graphicsWidget();
    // The widget style decides on which side a tab's close button sits, so both sides are checked
    // here, and further down the button is looked for on both.
    QVERIFY(!tabs->tabBar()->tabButton(0, QTabBar::LeftSide));
    QVERIFY(!tabs->tabBar()->tabButton(0, QTabBar::RightSide));

    // QPointers watch the views without keeping them alive, so each turns null as soon as its
    // tab's view is destroyed.
    QList<QPointer<SimulationGraphicsView>> views;
    for (int run = 1; run <= 2; ++run) {
        button(w, "startSimButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 1 + run, 60000);
        views << qobject_cast<SimulationGraphicsView*>(tabs->widget(run));
        QVERIFY(views.last());
    }
    QCOMPARE(monteCarlo->completeSimulationCount(), 2);
    // Result tabs are numbered for the life of the process (other tests ran before).
    const int firstNumber = tabs->tabText(1).section(QLatin1Char(' '), -1).toInt();
    // The pointers to the grid data are compared, not the values: equal addresses show that the
    // second result and the model share one buffer. The first result is then the last holder of
    // its own grid, which closing its tab can free.
    auto* second = dynamic_cast<CompleteSimulation*>(views.at(1)->model());
    QVERIFY(second);
    // The first run's grid is held by its result alone: the model has the second run's.
    QCOMPARE(second->grid().constData(), monteCarlo->grid()->constData());

    // The tab's own close button.
    QWidget* close = tabs->tabBar()->tabButton(1, QTabBar::RightSide);
    if (!close)
        close = tabs->tabBar()->tabButton(1, QTabBar::LeftSide);
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(tabs->count(), 2);
    // No deferred deletions are delivered before this check, so the view has to be gone by the
    // time the click returns. Deleting it later would fail here.
    QVERIFY(views.at(0).isNull());
    QCOMPARE(monteCarlo->completeSimulationCount(), 1);
    // The second view moves from tab 2 to tab 1 but keeps its title. The number in a title
    // identifies the run, not the tab's position.
    QCOMPARE(tabs->widget(1), views.at(1).data());
    QCOMPARE(tabs->tabText(1), QStringLiteral("Monte Carlo %1").arg(firstNumber + 1));

    // Tab 0 asked to close stays; the last result goes too, and the next run counts on.
    w.closeResultTab(0);
    QCOMPARE(tabs->count(), 2);
    w.closeResultTab(1);
    QCOMPARE(tabs->count(), 1);
    QVERIFY(views.at(1).isNull());
    QCOMPARE(monteCarlo->completeSimulationCount(), 0);
    // Numbers are not used again after a close. If the first two tabs were 3 and 4, this run
    // becomes 5 even though no result tab is left.
    button(w, "startSimButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 2, 60000);
    QCOMPARE(tabs->tabText(1), QStringLiteral("Monte Carlo %1").arg(firstNumber + 2));
}

void TestPhotonelMainWidget::nothingToSimulate()
{
    MainWidget w;
    static_cast<OpticalFiber*>(w.model()->opticalFibersRoot()->child(0))->setPower(0);
    // Accepts a warning with any text; the wording the user sees is checked in the status label
    // instead. It has to be registered before the click.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
    button(w, "startSimButton")->click();
    // The button must not be left at Cancel, since no run was started that could set it back.
    QCOMPARE(button(w, "startSimButton")->text(), QStringLiteral("Begin simulation"));
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("statusBar"))->text(),
             QStringLiteral("Nothing to simulate: no optical fiber has a power above 0 mW."));
    QCOMPARE(w.graphicsWidget()->count(), 1);
}

void TestPhotonelMainWidget::controllerBuildsOneWidget()
{
    PhotonelController controller;
    QCOMPARE(controller.name(), QStringLiteral("Photonel (BETA 1.6.0)"));
    QWidget host;
    QWidget* first = controller.createWidget(&host);
    QVERIFY(first);
    QCOMPARE(first->parent(), &host);
    // A second call hands back the widget already made instead of building another, so the caller
    // must not expect a fresh one.
    QCOMPARE(controller.createWidget(&host), first);
    QVERIFY(qobject_cast<AnalyzerInterface*>(&controller));
    // A plug-in host finds the interface by asking the object for its identifier string. Both the
    // class name and the identifier have to be answered, which depends on the interface being
    // declared to the meta-object system.
    QVERIFY(controller.qt_metacast("AnalyzerInterface"));
    QVERIFY(controller.qt_metacast("com.orvexoptics.AnalyzerInterface"));
}

void TestPhotonelMainWidget::projectRoundTrip()
{
    ScriptedPrompt prompt;
    PhotonelController controller;
    QWidget host;
    controller.createWidget(&host);
    MainWidget* w = controller.mainWidget();
    button(*w, "addFiberButton")->click();
    auto* f1 = static_cast<OpticalFiber*>(w->model()->opticalFibersRoot()->child(0));
    auto* f2 = static_cast<OpticalFiber*>(w->model()->opticalFibersRoot()->child(1));
    // The values set here differ from a new fiber's, so a field lost on saving or loading shows up
    // as a default when it is read back.
    f1->setPositionX(-250);
    f1->setPositionZ(1500);
    f2->setPositionY(300);
    f2->setPower(42.5);
    f2->setNumericalAperture(0.39);
    f2->setCoreRadius(200);
    f2->setCladdingRadius(215);
    f2->setCoatingRadius(215);
    f2->setText(QStringLiteral("Right"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probe.json"));
    // The path is queued before the click because the file prompt is answered while the click is
    // still being handled.
    prompt.queuePath(path);
    button(*w, "saveProbeButton")->click();
    const QJsonObject root = QJsonDocument::fromJson(readAll(path)).object().value(QStringLiteral("Photonel")).toObject();
    QCOMPARE(root.value(QStringLiteral("Electrodes")).toArray().size(), 0);
    // toArray() also gives an empty array for a key that is absent, so the size check above would
    // pass without the key. This one proves that an empty list is really written.
    QVERIFY(root.value(QStringLiteral("Electrodes")).isArray());
    const QJsonArray fibers = root.value(QStringLiteral("Optical fibers")).toArray();
    QCOMPARE(fibers.size(), 2);
    for (const QJsonValue& f : fibers)
        QCOMPARE(f.toObject().keys().size(), 9);
    QCOMPARE(fibers[1].toObject().value(QStringLiteral("Name")).toString(), QStringLiteral("Right"));
    QCOMPARE(root.value(QStringLiteral("General configuration")).toObject().keys().size(), 4);
    QVERIFY(!root.contains(QStringLiteral("Probe Name")));

    // Change everything, then load the file back.
    button(*w, "addFiberButton")->click();
    button(*w, "addElectrodeButton")->click();
    // Together with the added fiber and electrode, this makes the probe differ from the file, so a
    // load that did nothing, or that appended to what was there, would be caught by the counts and
    // the position.
    f1->setPositionX(0);
    prompt.queuePath(path);
    button(*w, "loadProbeButton")->click();
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    QCOMPARE(w->model()->opticalFibersRoot()->rowCount(), 2);
    QCOMPARE(w->model()->electrodesRoot()->rowCount(), 0);
    // Loading replaces the items, so f1 and f2 must not be used any more. The fibers are fetched
    // again from the model.
    auto* l1 = static_cast<OpticalFiber*>(w->model()->opticalFibersRoot()->child(0));
    auto* l2 = static_cast<OpticalFiber*>(w->model()->opticalFibersRoot()->child(1));
    QCOMPARE(l1->text(), QStringLiteral("Optical fiber 1"));
    QCOMPARE(l1->positionX(), -250.0);
    QCOMPARE(l1->positionZ(), 1500.0);
    QCOMPARE(l2->text(), QStringLiteral("Right"));
    QCOMPARE(l2->positionY(), 300.0);
    QCOMPARE(l2->power(), 42.5);
    QCOMPARE(l2->numericalAperture(), 0.39);
    QCOMPARE(l2->coreRadius(), 200.0);
    QCOMPARE(l2->claddingRadius(), 215.0);
    QCOMPARE(l2->coatingRadius(), 215.0);
    // The frames of the fibers removed went with them; the loaded fibers get theirs when shown.
    QCOMPARE(w->configFrames().size(), 3);
    QCOMPARE(frameOf<ConfigOpticalFiber>(*w, l2)->control(QStringLiteral("Power"))->value(), 42.5);
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("currentProbeNameLabel"))->text(), QStringLiteral("Probe probe loaded."));
}

void TestPhotonelMainWidget::probeNames()
{
    ScriptedPrompt prompt;
    PhotonelController controller;
    QWidget host;
    controller.createWidget(&host);
    QTemporaryDir dir;
    // The file goes into a subfolder, which has to exist before it is written. The label must then
    // show left alone, without folder or extension.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("probes")));
    const QString left = dir.filePath(QStringLiteral("probes/left.json"));
    QJsonObject object;
    controller.saveJSON(object);
    writeFile(left, QJsonDocument(object).toJson());
    prompt.queuePath(left);
    controller.ui_loadJSON();
    auto* label = controller.mainWidget()->findChild<QLabel*>(QStringLiteral("currentProbeNameLabel"));
    QCOMPARE(label->text(), QStringLiteral("Probe left loaded."));

    // Qt's JSON objects are returned by value, so this is a copy. The changed copy has to be put
    // back into the outer object, or the added name would never reach the file.
    QJsonObject named = object.value(QStringLiteral("Photonel")).toObject();
    named[QStringLiteral("Probe Name")] = QStringLiteral("P1");
    object[QStringLiteral("Photonel")] = named;
    object[QStringLiteral("Other tool")] = QStringLiteral("kept");
    writeFile(left, QJsonDocument(object).toJson());
    prompt.queuePath(left);
    controller.ui_loadJSON();
    // A name stored in the project takes precedence over the file's own name, which is still left.
    // The foreign top-level key is passed over without a message.
    QCOMPARE(label->text(), QStringLiteral("Probe P1 loaded."));
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

void TestPhotonelMainWidget::parametersBesideAMap()
{
    // Only the last extension is replaced. A dot in a folder name does not count, so maps.d stays
    // whole, and top.map.csv keeps its inner part and becomes top.map_parameters.json.
    QCOMPARE(PhotonelController::parametersPath(QStringLiteral("/png/map.png")), QStringLiteral("/png/map_parameters.json"));
    QCOMPARE(PhotonelController::parametersPath(QStringLiteral("/maps.d/top")), QStringLiteral("/maps.d/top_parameters.json"));
    QCOMPARE(PhotonelController::parametersPath(QStringLiteral("/a/top.map.csv")), QStringLiteral("/a/top.map_parameters.json"));

    // A slice exported from a view brings its parameters file along.
    ScriptedPrompt prompt;
    PhotonelController controller;
    QWidget host;
    controller.createWidget(&host);
    QTemporaryDir dir;
    auto* editor = qobject_cast<SimulationGraphicsView*>(controller.mainWidget()->graphicsWidget()->widget(0));
    // Exporting is asked of the view, yet the parameters file appears next to the slice. So the
    // controller must have been connected to the view when the widget was built.
    QVERIFY(editor->view(1)->exportSlice(dir.filePath(QStringLiteral("front.csv"))));
    const QJsonObject saved = QJsonDocument::fromJson(readAll(dir.filePath(QStringLiteral("front_parameters.json")))).object();
    QCOMPARE(saved.value(QStringLiteral("Photonel")).toObject().value(QStringLiteral("Optical fibers")).toArray().size(), 1);
}

// The rows fail one level deeper each time: the parser, the outermost type, the project key, its
// type, and then each of the two lists. In the last two the other list is valid, so both must be
// checked before the probe is touched.
void TestPhotonelMainWidget::wrongFilesLeaveTheProbe_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("X,Y,Z\n1,2,3\n");
    QTest::newRow("JSON array") << QByteArray("[1, 2]");
    QTest::newRow("foreign JSON") << QByteArray("{\"Ethoscan\": {\"Optical fibers\": []}}");
    QTest::newRow("Photonel not an object") << QByteArray("{\"Photonel\": 3}");
    QTest::newRow("fibers not an array")
        << QByteArray("{\"Photonel\": {\"Electrodes\": [], \"Optical fibers\": {\"Name\": \"F\"}}}");
    QTest::newRow("electrodes not an array") << QByteArray("{\"Photonel\": {\"Electrodes\": 1, \"Optical fibers\": []}}");
}

void TestPhotonelMainWidget::wrongFilesLeaveTheProbe()
{
    QFETCH(QByteArray, content);
    ScriptedPrompt prompt;
    PhotonelController controller;
    QWidget host;
    controller.createWidget(&host);
    MainWidget* w = controller.mainWidget();
    // The added electrode makes the probe differ from an empty one and from a fresh one. A loader
    // that cleared or reset the probe before rejecting the file would change one of the row counts
    // below.
    button(*w, "addElectrodeButton")->click();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wrong.json"));
    writeFile(path, content);
    prompt.queuePath(path);
    button(*w, "loadProbeButton")->click();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().last().icon, QMessageBox::Warning);
    QVERIFY(prompt.asked().last().text.contains(QStringLiteral("probe was not changed")));
    QCOMPARE(w->model()->opticalFibersRoot()->rowCount(), 1);
    QCOMPARE(w->model()->electrodesRoot()->rowCount(), 1);
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("currentProbeNameLabel"))->text(), QString());
}

void TestPhotonelMainWidget::outOfRangeValuesAreClampedAndListed()
{
    ScriptedPrompt prompt;
    PhotonelController controller;
    QWidget host;
    controller.createWidget(&host);
    MainWidget* w = controller.mainWidget();
    // Fiber F has values outside the permitted ranges, and G lacks its numerical aperture. The
    // absorption coefficient and both bounds are in range and must come through unchanged.
    const QByteArray json = R"json({"Photonel": {
        "General configuration": {"Opto. lower bound": 1, "Opto. upper bound": 200,
                                  "Absorption coeff.(K)": 0.0005, "Scattering coeff.(S)": 0.5},
        "Electrodes": [{"X": 0, "Y": 0, "Z": 9000, "Radius": 7.5, "Name": "E"}],
        "Optical fibers": [{"X": 100, "Y": 0, "Z": 500, "Power": 900, "Numerical aperture": 1.5,
                            "Core radius": 0, "Cladding thickness": 110, "Coating thickness": 120, "Name": "F"},
                           {"X": 0, "Y": 0, "Z": 0, "Power": 5, "Core radius": 100,
                            "Cladding thickness": 110, "Coating thickness": 120, "Name": "G"}]}})json";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.json"));
    writeFile(path, json);
    prompt.queuePath(path);
    controller.ui_loadJSON();
    // The corrections are gathered into one message instead of one prompt per value, and the load
    // still goes through with the corrected values.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().last().text;
    for (const char* part : {"\"Power\" 900 set to 500", "\"Numerical aperture\" 1.5 set to 1", "\"Core radius\" 0 set to 25",
                             "\"Scattering coeff.(S)\" 0.5 set to 0.04", "\"Z\" 9000 set to 7000",
                             "\"G\": \"Numerical aperture\" missing, set to 0.22"})
        QVERIFY2(text.contains(QLatin1String(part)), qPrintable(text));
    auto* f = static_cast<OpticalFiber*>(w->model()->opticalFibersRoot()->child(0));
    auto* g = static_cast<OpticalFiber*>(w->model()->opticalFibersRoot()->child(1));
    QCOMPARE(f->power(), 500.0);
    QCOMPARE(f->numericalAperture(), 1.0);
    QCOMPARE(f->coreRadius(), 25.0);
    QCOMPARE(g->numericalAperture(), 0.22);
    QCOMPARE(static_cast<Electrode*>(w->model()->electrodesRoot()->child(0))->positionZ(), 7000.0);
    QCOMPARE(w->model()->kubelkaMunkModel()->scatteringCoefficient(), 0.04);
    QCOMPARE(w->model()->kubelkaMunkModel()->absorptionCoefficient(), 0.0005);
    QCOMPARE(w->model()->optogenetics()->optogeneticLowerBound(), 1.0);
    QCOMPARE(w->model()->optogenetics()->optogeneticUpperBound(), 200.0);
    auto* frame = frameOf<ConfigOptogenetics>(*w, w->model()->optogenetics());
    // The frame's control is checked as well as the model, because a loaded value that did not
    // reach the view would leave the user looking at the old one.
    QCOMPARE(frame->control(QStringLiteral("simulation param K"))->value(), 0.0005);
}

// A probe project of n fibers in the file's own layout, each fiber a little apart.
static QJsonObject projectOfFibers(int n)
{
    QJsonArray fibers;
    for (int i = 0; i < n; ++i) {
        QJsonObject f;
        // X takes 240 steps from -3000 to 2975, and then Y moves on by 25. Z runs from 0 to 1950
        // in steps of 50, so the snapping of depths leaves it alone, and the power stays between 1
        // and 100. Fiber 1999 gets a power of 100.
        f[QStringLiteral("X")] = -3000 + 25 * (i % 240);
        f[QStringLiteral("Y")] = -3000 + 25 * ((i / 240) % 240);
        f[QStringLiteral("Z")] = 50 * (i % 40);
        f[QStringLiteral("Power")] = 1 + i % 100;
        f[QStringLiteral("Numerical aperture")] = 0.22;
        // These three sizes have to match entry 1 of the diameter list; the load test checks that
        // on the last fiber.
        f[QStringLiteral("Core radius")] = 50;
        f[QStringLiteral("Cladding thickness")] = 55;
        f[QStringLiteral("Coating thickness")] = 62.5;
        f[QStringLiteral("Name")] = QStringLiteral("F%1").arg(i);
        fibers.append(f);
    }
    QJsonObject probe;
    probe[QStringLiteral("General configuration")] = QJsonObject();
    probe[QStringLiteral("Electrodes")] = QJsonArray();
    probe[QStringLiteral("Optical fibers")] = fibers;
    QJsonObject object;
    object[QStringLiteral("Photonel")] = probe;
    return object;
}

void TestPhotonelMainWidget::largeProjectsLoadInLinearTime()
{
    // The loader, then the events it leaves for the window (the GUI is frozen until both are
    // done), for a project of n fibers, in ms per fiber.
    PhotonelController controller;
    QWidget host;
    controller.createWidget(&host);
    // The window is really shown, so the layout and repaint work caused by a load is part of the
    // time measured.
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    MainWidget* w = controller.mainWidget();
    auto msPerFiber = [&](int n) {
        // The project is built before the clock starts, so only the loading and the events that
        // follow it are timed.
        QJsonObject object = projectOfFibers(n);
        QElapsedTimer clock;
        clock.start();
        const bool loaded = controller.loadJSON(object, nullptr);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        // A failed load is reported as -1, because QVERIFY returns without a value and cannot be
        // used in a function that has to return a number. Callers check the sign.
        if (!loaded || w->model()->opticalFibersRoot()->rowCount() != n)
            return -1.0;
        qInfo("%d fibers: %.0f ms", n, ms);
        return ms / n;
    };

    // A figure for any sizes asked for, e.g. ORVEX_PHOTONEL_LOAD_SIZES=500,2000,20000.
    for (const QString& size : qEnvironmentVariable("ORVEX_PHOTONEL_LOAD_SIZES").split(QLatin1Char(','), Qt::SkipEmptyParts))
        QVERIFY(msPerFiber(size.toInt()) >= 0);

    // Time per fiber of a load that replaces a probe as large (the old fibers go, the new ones
    // come), at four times the size: a quadratic load takes four times as long per fiber. Best
    // of two, with room for a busy machine.
    const auto replacing = [&](int n) {
        // This first load is not timed for the result. It makes sure that the probe being replaced
        // by the two measured loads already has n fibers, whatever size was loaded before.
        msPerFiber(n);
        return qMin(msPerFiber(n), msPerFiber(n));
    };
    const double small = replacing(250);
    const double large = replacing(1000);
    QVERIFY(small > 0 && large > 0);
    // Linear loading gives a ratio near 1 and quadratic loading near 4, so 2.5 lies between the
    // two. At 0.2 ms per fiber for the small project the limit is 0.55, while quadratic growth
    // would give 0.8. The constant allows for noise when the times are tiny.
    QVERIFY2(large < 2.5 * small + 0.05,
             qPrintable(QStringLiteral("%1 ms per fiber at 1000 fibers, %2 at 250").arg(large).arg(small)));

    // Also leaves 2000 fibers in the model for the checks below, which read the last one at row
    // 1999.
    QVERIFY(msPerFiber(2000) >= 0);
    // The configuration panel of a fiber is made when it is shown, not one per fiber loaded:
    // thousands of hidden panels made the load quadratic. The three fixed panels stay.
    QCOMPARE(w->findChildren<ConfigFrame*>().size(), 3);
    QStandardItem* last = w->model()->opticalFibersRoot()->child(1999);
    // Showing one fiber makes exactly one panel more, and that panel must be filled from the fiber
    // it is made for: name F1999, power 100 and diameter entry 1.
    select(*w, last);
    auto* shown = qobject_cast<ConfigOpticalFiber*>(w->currentFrame());
    QVERIFY(shown);
    QCOMPARE(shown->fiber(), static_cast<OpticalFiber*>(last));
    QCOMPARE(shown->name(), QStringLiteral("F1999"));
    QCOMPARE(shown->control(QStringLiteral("Power"))->value(), 100.0);
    QCOMPARE(shown->diameters()->comboBox()->currentIndex(), 1);
    QCOMPARE(w->findChildren<ConfigFrame*>().size(), 4);
}

void TestPhotonelMainWidget::failedSavesAreReported()
{
    ScriptedPrompt prompt;
    PhotonelController controller;
    QWidget host;
    controller.createWidget(&host);
    QTemporaryDir dir;
    // An existing project stays as it was when the new one cannot be written.
    const QString path = dir.filePath(QStringLiteral("missing/probe.json"));
    // The folder named missing is never created, so the file cannot be opened for writing.
    prompt.queuePath(path);
    controller.ui_saveJSON();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY(!QFile::exists(path));
    // This save takes the map's path from its caller and asks for no file, but a failure has to
    // reach the user all the same, which brings the count to 2.
    controller.saveAssociatedJSON(dir.filePath(QStringLiteral("missing/map.png")));
    QCOMPARE(prompt.count(QStringLiteral("message")), 2);
    // A cancelled dialog does nothing.
    controller.ui_saveJSON();
    QCOMPARE(prompt.count(QStringLiteral("message")), 2);
}

void TestPhotonelMainWidget::simulationCsv()
{
    ScriptedPrompt prompt;
    PhotonelController controller;
    QWidget host;
    controller.createWidget(&host);
    MainWidget* w = controller.mainWidget();

    // The default grid: nothing to export, no file asked.
    button(*w, "saveSimButton")->setEnabled(true);
    // A disabled button ignores click(), and this one is disabled until there is something to
    // save. Enabling it by hand lets the controller's own check for a usable grid be reached.
    button(*w, "saveSimButton")->click();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().last().text, QStringLiteral("No valid simulation can be found."));
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Orvex Signal Bench"));
    // The grid is checked before the file prompt, so the user is not asked for a name when there
    // is nothing to write.
    QCOMPARE(prompt.count(QStringLiteral("save")), 0);

    // A step of 10 is followed by the low and high ends of x, y and z. Both ends are grid points,
    // so x from -10 to 10 has 20 / 10 + 1 = 3 points, y has 5 and z has 7.
    Grid3D grid(10, -10, 10, -20, 20, -30, 30);
    QCOMPARE(grid.nx() * grid.ny() * grid.nz(), 3 * 5 * 7);
    // Each value spells out its own position: units for x, tens for y, hundreds for z. x runs
    // fastest in memory, so the last cell is at 2 + 3 * (4 + 5 * 6) = 104 and holds 642.5. A
    // mix-up of axes shows at once in the file.
    for (int k = 0; k < 7; ++k)
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 3; ++i)
                grid.data()[i + 3 * (j + 5 * k)] = i + 10 * j + 100 * k + 0.5;
    w->model()->diffusionModel()->setGrid(grid);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grid.csv"));
    prompt.queuePath(path);
    controller.ui_saveSimulation();
    const QStringList lines = QString::fromLocal8Bit(readAll(path)).split(QLatin1Char('\n'));
    // One header, 5 * 7 = 35 rows with one for each pair of z and y, and the empty piece that
    // split() leaves after the final line break.
    QCOMPARE(lines.size(), 1 + 35 + 1);
    QCOMPARE(lines[0], QStringLiteral("Row Layout,z,y,x,Position Low,-30,-20,-10, Position High,30,20,10,Resolution,10"));
    QCOMPARE(lines[1], QStringLiteral("-30,-20,0.5,1.5,2.5"));
    QCOMPARE(lines[2], QStringLiteral("-30,-10,10.5,11.5,12.5"));
    QCOMPARE(lines[6], QStringLiteral("-20,-20,100.5,101.5,102.5"));
    QCOMPARE(lines[35], QStringLiteral("30,20,640.5,641.5,642.5"));
    // Each row has z and y in front and then the 3 values along x.
    for (int l = 1; l <= 35; ++l)
        QCOMPARE(lines[l].split(QLatin1Char(',')).size(), 2 + 3);

    prompt.queuePath(dir.filePath(QStringLiteral("missing/grid.csv")));
    controller.ui_saveSimulation();
    QCOMPARE(prompt.count(QStringLiteral("message")), 2);
}

// Supplies a main() with the application object that widgets need. The moc file is included after
// it because a class with Q_OBJECT in a source file needs its generated code compiled in the same
// unit.
QTEST_MAIN(TestPhotonelMainWidget)
#include "test_photonel_mainwidget.moc"

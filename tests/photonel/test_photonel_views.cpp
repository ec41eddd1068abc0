// The light views: slice geometry against a known light function, the probe objects drawn
// on each slice, the read-out, the slice CSV, the three-view tab, the position selector
// and the parameter widgets.
#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/Optogenetics.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "plugins/Photonel/view/GraphicsLight.h"
#include "plugins/Photonel/view/ParameterWidgets.h"
#include "plugins/Photonel/view/PositionSelectWidget.h"
#include "plugins/Photonel/view/SimulationGraphicsView.h"

#include "tests/support/ScriptedPrompt.h"
#include "tests/support/EnableDiagnostics.h"

#include <QButtonGroup>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace Photonel::Model;
using namespace Photonel::View;

namespace {

// A light model whose intensity is a known function of the point, over a real tree.
class FakeLight : public SimulationModelInterface
{
public:
    // Weights the axes so differently that swapping two of them changes the result: (100, -200,
    // 300) gives 100000000 - 200000 + 300 = 99800300.
    static double f(double x, double y, double z) { return 1e6 * x + 1e3 * y + z; }

    // Records the requested span and answers with the fixed n, so a test knows the grid in advance
    // and can check what the view asked for.
    int samplesPerAxis(int span) override
    {
        spans << span;
        return n;
    }
    // Compares pointers, so with the default nullptr no item in the tree is current.
    bool isCurrentOpticalFiber(QStandardItem* item) override { return item == currentFiber; }
    bool isCurrentElectrode(QStandardItem* item) override { return item == currentElectrode; }
    // The three arrays run in parallel: result i belongs to the point (x[i], y[i], z[i]). A call
    // covers a whole batch of points, so the counter tells how often a slice was computed and not
    // how large it was.
    std::shared_ptr<QVector<double>> computeIntensity(const QVector<double>& x, const QVector<double>& y,
                                                      const QVector<double>& z) override
    {
        ++calls;
        auto out = std::make_shared<QVector<double>>(x.size());
        for (int i = 0; i < x.size(); ++i)
            (*out)[i] = f(x[i], y[i], z[i]);
        return out;
    }
    // Hands out real items from a real tree, so the views read positions and radii as they would
    // in the application.
    QList<QStandardItem*> opticalFibers() override { return tree.opticalFibersRoot()->opticalFibers(); }
    QList<QStandardItem*> electrodes() override { return tree.electrodesRoot()->electrodes(); }
    QStandardItemModel* itemModel() override { return &tree; }

    OpticalFiber* addFiber(double x, double y, double z)
    {
        // Numbered by the current count plus one, which gives distinct names as long as nothing is
        // removed.
        auto* fiber = new OpticalFiber(QStringLiteral("Optical fiber %1").arg(opticalFibers().size() + 1));
        fiber->setPositionX(x);
        fiber->setPositionY(y);
        fiber->setPositionZ(z);
        // Appended last, with the position already set; the tree takes ownership and the caller
        // just borrows the pointer.
        tree.opticalFibersRoot()->appendRow(fiber);
        return fiber;
    }
    // Takes the radius, not the diameter: 5 stands for a 10 µm wire. It decides which recording
    // radii radiusAtSNR finds.
    Electrode* addElectrode(double x, double y, double z, double radius)
    {
        auto* electrode = new Electrode(QStringLiteral("Electrode %1").arg(electrodes().size() + 1));
        electrode->setPositionX(x);
        electrode->setPositionY(y);
        electrode->setPositionZ(z);
        electrode->setRadius(radius);
        tree.electrodesRoot()->appendRow(electrode);
        return electrode;
    }

    // Owns the items. Views keep a pointer to their light model, so the tests declare the light
    // before the view and it is destroyed after it.
    SimulatorModel tree;
    // 41 samples over 3000 µm make 40 steps of 75 µm, and the odd count puts a sample exactly on
    // the centre, at index 20.
    int n = 41;
    int calls = 0;
    QList<int> spans;
    QStandardItem* currentFiber = nullptr;
    QStandardItem* currentElectrode = nullptr;
};

// Widest extent of a curve along its keys (horizontal).
double keyWidth(const QCPCurve* curve)
{
    // For a disc the extent is its diameter and for a bar twice the half-width, so callers compare
    // it with twice a radius.
    bool found = false;
    const QCPRange r = curve->getKeyRange(found);
    return r.size();
}

QStringList readLines(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty list, which then fails the caller's line count.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Empty parts are kept, so a final line end yields one empty last string. The file is opened
    // without text translation, so a carriage return would stay in the line and break the
    // comparison.
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
}

} // namespace

// The slots are grouped: first a single slice view, then the tab with its three views and the
// position selector, then the parameter widgets. Each test builds its own objects, so none depends
// on an earlier one.
class TestPhotonelViews : public QObject
{
    Q_OBJECT

private slots:
    void settingsOfTheThreeOrientations();
    void sliceGeometry_data();
    void sliceGeometry();
    void topDiscsOnlyAtOrAboveTheTip();
    void frontBarsUpToTheCoatingRadius();
    void currentFiberAndElectrodeColours();
    void recordingZones();
    void readOut();
    void exportGolden();
    void exportToAnUnwritableFileIsReported();
    void updateViewUsesTheStoredPosition();
    void colourScaleVisibility();

    void tabStartsLogarithmicWithFrontMain();
    void mainViewSwapping();
    void linearScaleChangesAllViews();
    void redrawsAreCoalesced();
    void cursorReadOutLabels();
    void selectorSetPosition_data();
    void selectorSetPosition();
    void selectorSliderMovesEmitAllThree();

    void typedValueCountsOnLeaving();
    void sameValueEmitsNothing();
    void resetButtonMovesSpinBoxAndSlider();
    void labelAndUnit();
    void stepZeroKeepsTheSpinBoxStep();
    void sliderMapping();
    void sliderRefusesABadRange_data();
    void sliderRefusesABadRange();

    void screenshot();
};

void TestPhotonelViews::settingsOfTheThreeOrientations()
{
    const GraphicsLightSettings top = GraphicsLightSettings::forOrientation(Top);
    const GraphicsLightSettings front = GraphicsLightSettings::forOrientation(Front);
    const GraphicsLightSettings side = GraphicsLightSettings::forOrientation(Side);
    // Top slices are stacked along DV, which runs from -1000 to 3000; Front and Side slices move
    // along AP and ML, which are symmetric at ±3000.
    QCOMPARE(QList<int>({top.sliceMinimum, top.sliceMaximum, top.sliceDefault}), QList<int>({-1000, 3000, 500}));
    QCOMPARE(QList<int>({front.sliceMinimum, front.sliceMaximum, front.sliceDefault}), QList<int>({-3000, 3000, 1500}));
    QCOMPARE(QList<int>({side.sliceMinimum, side.sliceMaximum, side.sliceDefault}), QList<int>({-3000, 3000, 0}));
    QCOMPARE(top.horizontalLabel, QStringLiteral("Medio-lateral"));
    QCOMPARE(top.verticalLabel, QStringLiteral("Anterio-posterior"));
    QCOMPARE(front.verticalLabel, QStringLiteral("Dorso-ventral"));
    QCOMPARE(side.horizontalLabel, QStringLiteral("Anterio-posterior"));
    // The same -1000 as the lower slice limit of Top, because the vertical axis of Front is DV.
    QCOMPARE(front.verticalMinimum, -1000);
    QCOMPARE(side.imageHeight, 5605);
    QCOMPARE(front.imageOpacity, 0.9);
    // The three orientations share one extent, which is also the span that the views request from
    // the light model.
    for (const auto& s : {top, front, side})
        QCOMPARE(s.horizontalExtent, 3000);
}

void TestPhotonelViews::sliceGeometry_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QVector3D>("position");
    QTest::addColumn<double>("hLow");
    QTest::addColumn<double>("vLow");
    // The window starts half the extent, 1500, before the position on both axes of Top.
    QTest::newRow("top") << int(Top) << QVector3D(100, -200, 300) << 100.0 - 1500 << -200.0 - 1500;
    // On the DV axis the window starts 1000 before the position instead: for DV 300 it runs from
    // -700 to 2300.
    QTest::newRow("front") << int(Front) << QVector3D(100, -200, 300) << 100.0 - 1500 << 300.0 - 1000;
    QTest::newRow("side") << int(Side) << QVector3D(100, -200, 300) << -200.0 - 1500 << 300.0 - 1000;
    QTest::newRow("side at the origin") << int(Side) << QVector3D(0, 0, 0) << -1500.0 << -1000.0;
}

void TestPhotonelViews::sliceGeometry()
{
    QFETCH(int, orientation);
    QFETCH(QVector3D, position);
    QFETCH(double, hLow);
    QFETCH(double, vLow);
    FakeLight light;
    // The table holds plain ints, hence the cast back to the enum.
    GraphicsKubelkaMunk view(GraphicsLightSettings::forOrientation(SliceOrientation(orientation)));
    view.setModel(&light);
    view.updateViewAroundPosition(position);

    // One update asks for the sample count exactly once, with the full extent.
    QCOMPARE(light.spans, QList<int>({3000}));
    const int n = light.n;
    QCPColorMapData* data = view.colorMapData();
    QCOMPARE(data->keySize(), n);
    QCOMPARE(data->valueSize(), n);
    QCOMPARE(view.plot()->xAxis->range(), QCPRange(hLow, hLow + 3000));
    QCOMPARE(view.plot()->yAxis->range(), QCPRange(vLow, vLow + 3000));
    // Reversed so that larger values lie further down, which puts deeper DV at the bottom.
    QVERIFY(view.plot()->yAxis->rangeReversed());

    // Every cell holds the light of its own coordinates, both ends included.
    const double spacing = 3000.0 / (n - 1);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double h = hLow + i * spacing;
            const double v = vLow + j * spacing;
            double x = 0, y = 0, z = 0;
            // Two coordinates come from the cell and the third, perpendicular to the slice, from
            // the position. Exchanging two of them would show up through the weights of
            // FakeLight::f.
            switch (orientation) {
            case Top: x = h; y = v; z = position.z(); break;
            case Front: x = h; y = position.y(); z = v; break;
            default: x = position.x(); y = h; z = v; break;
            }
            const double expected = FakeLight::f(x, y, z);
            // Relative tolerance, since the values reach the order of 1e9; the floor of 1.0 keeps
            // it at 1e-6 where the expected value is close to zero.
            if (qAbs(data->cell(i, j) - expected) > 1e-6 * qMax(1.0, qAbs(expected)))
                QFAIL(qPrintable(QStringLiteral("cell %1,%2: %3 instead of %4").arg(i).arg(j).arg(data->cell(i, j)).arg(expected)));
        }
    }
    // The crosshair passes through the position.
    const double h = orientation == Side ? position.y() : position.x();
    // Mirrors the choice of axes above: DV is vertical except in Top, where AP is.
    const double v = orientation == Top ? position.y() : position.z();
    QCOMPARE(view.verticalCrosshair()->data()->at(0)->key, h);
    QCOMPARE(view.horizontalCrosshair()->data()->at(0)->value, v);
    // The colour map spans the optogenetic bounds.
    QCOMPARE(view.colorMap()->dataRange(), QCPRange(0.5, 500));
}

void TestPhotonelViews::topDiscsOnlyAtOrAboveTheTip()
{
    FakeLight light;
    // Puts the tip at DV 500. The fiber comes from above, where DV is smaller, so a slice at 501
    // lies just beyond the tip and cuts nothing, while 500 still counts.
    light.addFiber(0, 0, 500);
    GraphicsKubelkaMunk view(GraphicsLightSettings::forOrientation(Top));
    view.setModel(&light);
    view.updateViewAroundPosition(QVector3D(0, 0, 501));
    QVERIFY(view.objects(GraphicsLight::FiberCoating).isEmpty());
    QVERIFY(view.objects(GraphicsLight::FiberCore).isEmpty());

    view.updateViewAroundPosition(QVector3D(0, 0, 500));
    QCOMPARE(view.objects(GraphicsLight::FiberCoating).size(), 1);
    QCPCurve* coating = view.objects(GraphicsLight::FiberCoating).first();
    QCPCurve* core = view.objects(GraphicsLight::FiberCore).first();
    QCOMPARE(coating->data()->size(), 629);
    // 120 and 100 are the default coating and core radii. The outline is a polygon of about 0.01
    // rad per step, so its widest points can miss the true diameter slightly, which the tolerance
    // absorbs.
    QVERIFY(qAbs(keyWidth(coating) - 2 * 120) < 0.01);
    QVERIFY(qAbs(keyWidth(core) - 2 * 100) < 0.01);
    // The core is drawn after the coating, so on top of it.
    QVERIFY(view.plot()->plottable(view.plot()->plottableCount() - 1) == core
            || view.plot()->plottable(view.plot()->plottableCount() - 2) == core);

    // A redraw replaces the objects instead of piling them up.
    const int plottables = view.plot()->plottableCount();
    // DV 400 is above the tip, so the disc is drawn again and an unchanged count means that the
    // old curves were removed first.
    view.updateViewAroundPosition(QVector3D(0, 0, 400));
    QCOMPARE(view.plot()->plottableCount(), plottables);
}

void TestPhotonelViews::frontBarsUpToTheCoatingRadius()
{
    FakeLight light;
    // The axis runs down at ML 200, AP 0 and ends at DV 800.
    light.addFiber(200, 0, 800);
    GraphicsKubelkaMunk view(GraphicsLightSettings::forOrientation(Front));
    view.setModel(&light);
    view.updateViewAroundPosition(QVector3D(0, 120, 0)); // AP at the coating radius
    QCOMPARE(view.objects(GraphicsLight::FiberCoating).size(), 1);
    QCPCurve* bar = view.objects(GraphicsLight::FiberCoating).first();
    // At a distance equal to the radius the half-width is sqrt(120² - 120²) = 0, so the bar exists
    // but has no width. The core, with radius 100, is not reached at all.
    QCOMPARE(keyWidth(bar), 0.0);
    QVERIFY(view.objects(GraphicsLight::FiberCore).isEmpty());
    // From the top edge of the view down to the tip.
    bool found = false;
    // The view is centred on DV 0 and therefore begins at -1000.
    QCOMPARE(bar->getValueRange(found), QCPRange(-1000, 800));

    // One micrometre past the coating radius there is no bar, not even a degenerate one.
    view.updateViewAroundPosition(QVector3D(0, 121, 0));
    QVERIFY(view.objects(GraphicsLight::FiberCoating).isEmpty());

    view.updateViewAroundPosition(QVector3D(0, 60, 0)); // l = sqrt(120² − 60²)
    // The chord at distance 60 is 2 · sqrt(14400 - 3600), about 207.8.
    QVERIFY(qAbs(keyWidth(view.objects(GraphicsLight::FiberCoating).first()) - 2 * std::sqrt(120.0 * 120 - 60 * 60)) < 1e-9);
    QCOMPARE(view.objects(GraphicsLight::FiberCoating).first()->getKeyRange(found).center(), 200.0);

    // Side: distance along ML, bar centred on AP.
    GraphicsKubelkaMunk side(GraphicsLightSettings::forOrientation(Side));
    side.setModel(&light);
    side.updateViewAroundPosition(QVector3D(200, 0, 0));
    // ML 200 goes right through the axis, so the core shows its full diameter of 2 · 100.
    QCOMPARE(keyWidth(side.objects(GraphicsLight::FiberCore).first()), 200.0);
    QCOMPARE(side.objects(GraphicsLight::FiberCore).first()->getKeyRange(found).center(), 0.0);
}

void TestPhotonelViews::currentFiberAndElectrodeColours()
{
    FakeLight light;
    OpticalFiber* first = light.addFiber(0, 0, 0);
    OpticalFiber* second = light.addFiber(500, 0, 0);
    Electrode* e1 = light.addElectrode(0, 300, 0, 5);
    Electrode* e2 = light.addElectrode(0, -300, 0, 5);
    // One fiber and one electrode are current and their neighbours are not, so a single drawing
    // covers both cases.
    light.currentFiber = second;
    light.currentElectrode = e1;
    GraphicsKubelkaMunk view(GraphicsLightSettings::forOrientation(Top));
    view.setModel(&light);
    view.updateViewAroundPosition(QVector3D(0, 0, 0));
    const auto coatings = view.objects(GraphicsLight::FiberCoating);
    const auto cores = view.objects(GraphicsLight::FiberCore);
    const auto bodies = view.objects(GraphicsLight::ElectrodeBody);
    // The curves are looked up by item, which ties each colour to its object whatever the drawing
    // order.
    QCOMPARE(coatings.value(second)->brush().color(), QColor(250, 250, 250));
    QCOMPARE(coatings.value(first)->brush().color(), QColor(150, 150, 150));
    // The core of the current fiber has the same grey as the coating of the other one, so the two
    // checks must not be confused.
    QCOMPARE(cores.value(second)->brush().color(), QColor(150, 150, 150));
    QCOMPARE(bodies.value(e1)->brush().color(), QColor(220, 220, 220));
    QCOMPARE(bodies.value(e2)->brush().color(), QColor(100, 100, 100));
    // In Qt a pen of width 0 is cosmetic: one pixel wide at any zoom.
    QCOMPARE(coatings.value(first)->pen().widthF(), 0.0);
    QCOMPARE(coatings.value(first)->pen().color(), QColor(Qt::black));
}

void TestPhotonelViews::recordingZones()
{
    FakeLight light;
    Electrode* electrode = light.addElectrode(0, 0, 1000, 5); // 10 µm wire
    // The radii are taken from the electrode itself, so the expectations below follow its table.
    const double r2 = electrode->radiusAtSNR(2);
    const double r5 = electrode->radiusAtSNR(5);
    const double r10 = electrode->radiusAtSNR(10);
    // The distances chosen below depend on this order: a stricter signal-to-noise ratio means a
    // smaller zone.
    QVERIFY(r2 > r5 && r5 > r10 && r10 > 0);
    GraphicsKubelkaMunk view(GraphicsLightSettings::forOrientation(Top));
    view.setModel(&light);

    // Through the tip: all three rings at full radius, with their pens.
    view.updateViewAroundPosition(QVector3D(0, 0, 1000));
    QCPCurve* ring2 = view.objects(GraphicsLight::ElectrodeZoneSnr2).value(electrode);
    QCPCurve* ring5 = view.objects(GraphicsLight::ElectrodeZoneSnr5).value(electrode);
    QCPCurve* ring10 = view.objects(GraphicsLight::ElectrodeZoneSnr10).value(electrode);
    // Guards the pointers, since value() returns null for an electrode without a ring.
    QVERIFY(ring2 && ring5 && ring10);
    QVERIFY(qAbs(keyWidth(ring2) - 2 * r2) < 1e-3);
    // The outermost ring is the darkest and thickest; the pens get lighter and thinner towards the
    // tip.
    QCOMPARE(ring2->pen(), QPen(QColor(100, 100, 100), 2));
    QCOMPARE(ring5->pen(), QPen(QColor(150, 150, 150), 1.5));
    QCOMPARE(ring10->pen(), QPen(QColor(200, 200, 200), 1));
    // Unfilled, so the light map stays visible inside the zone.
    QCOMPARE(ring2->brush().style(), Qt::NoBrush);

    // Between the SNR 5 and SNR 2 radii above the tip: only the outer ring, smaller.
    const int d = int((r2 + r5) / 2);
    view.updateViewAroundPosition(QVector3D(0, 0, 1000 - d));
    QCOMPARE(view.objects(GraphicsLight::ElectrodeZoneSnr2).size(), 1);
    QVERIFY(view.objects(GraphicsLight::ElectrodeZoneSnr5).isEmpty());
    QVERIFY(view.objects(GraphicsLight::ElectrodeZoneSnr10).isEmpty());
    // The zone acts as a sphere around the tip: a slice at distance d cuts it in a circle of
    // radius sqrt(r2² - d²).
    QVERIFY(qAbs(keyWidth(view.objects(GraphicsLight::ElectrodeZoneSnr2).first()) - 2 * std::sqrt(r2 * r2 - d * d)) < 1e-3);
    // Farther than the widest zone: none; the body disc stays (the tip is below).
    view.updateViewAroundPosition(QVector3D(0, 0, 1000 - int(r2) - 1));
    // int(r2) + 1 is the first whole distance beyond r2.
    QVERIFY(view.objects(GraphicsLight::ElectrodeZoneSnr2).isEmpty());
    QCOMPARE(view.objects(GraphicsLight::ElectrodeBody).size(), 1);

    // A wire of unknown size records only in the slice through its tip (radius 0).
    FakeLight unknown;
    // Radius 9 means an 18 µm wire, which has no entry, so radiusAtSNR returns 0 and warns for
    // each of the three ratios.
    Electrode* odd = unknown.addElectrode(0, 0, 1000, 9);
    GraphicsKubelkaMunk oddView(GraphicsLightSettings::forOrientation(Top));
    oddView.setModel(&unknown);
    // One line absorbs one message, and they must be in place before the drawing. With fewer the
    // extra warnings would be printed, with more the test would fail on a message that does not
    // come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
    oddView.updateViewAroundPosition(QVector3D(0, 0, 1000));
    // Distance 0 is still within radius 0, so the ring is drawn as a point.
    QCOMPARE(keyWidth(oddView.objects(GraphicsLight::ElectrodeZoneSnr2).value(odd)), 0.0);
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
    oddView.updateViewAroundPosition(QVector3D(0, 0, 999));
    // One micrometre off the tip is already more than the radius of 0.
    QVERIFY(oddView.objects(GraphicsLight::ElectrodeZoneSnr2).isEmpty());
}

void TestPhotonelViews::readOut()
{
    FakeLight light;
    GraphicsKubelkaMunk view(GraphicsLightSettings::forOrientation(Top));
    view.setModel(&light);
    view.updateViewAroundPosition(QVector3D(0, 0, 40));
    const double spacing = 3000.0 / (light.n - 1); // 75
    // The nearest cell.
    QCOMPARE(view.intensityAt(-1500, -1500), FakeLight::f(-1500, -1500, 40));
    // 0.4 of a step is 30 µm and rounds back to the first column; 0.6 is 45 µm and rounds on to
    // the second.
    QCOMPARE(view.intensityAt(-1500 + 0.4 * spacing, 1500), FakeLight::f(-1500, 1500, 40));
    QCOMPARE(view.intensityAt(-1500 + 0.6 * spacing, 0), FakeLight::f(-1500 + spacing, 0, 40));
    // Outside the grid: 0.
    QCOMPARE(view.intensityAt(-1500 - 0.6 * spacing, 0), 0.0);
    // One step past the last sample would be index 41, while the indices end at 40.
    QCOMPARE(view.intensityAt(0, 1500 + spacing), 0.0);

    QSignalSpy spy(&view, &GraphicsLight::mousePositionChanged);
    // Emitted directly on the plot, so no real mouse movement is needed. The view passes it on
    // with the slice coordinate and the intensity added.
    emit view.plot()->mousePositionChanged(750, -750);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toDouble(), 750.0);
    QCOMPARE(spy[0][1].toDouble(), -750.0);
    QCOMPARE(spy[0][2].toDouble(), 40.0);
    // 750 and -750 fall exactly on samples 30 and 10, so no rounding is involved.
    QCOMPARE(spy[0][3].toDouble(), FakeLight::f(750, -750, 40));
    emit view.plot()->mousePositionChanged(5000, 0);
    // Outside the map the signal is still sent, with intensity 0.
    QCOMPARE(spy[1][3].toDouble(), 0.0);
}

void TestPhotonelViews::exportGolden()
{
    SimulatorModel tree;
    auto* fiber = new OpticalFiber(QStringLiteral("Optical fiber 1"));
    tree.opticalFibersRoot()->appendRow(fiber);
    // The real light model this time, with its own sample count of 201: 3000 / 200 gives steps of
    // 15 µm.
    KubelkaMunkModel* light = tree.kubelkaMunkModel();
    GraphicsKubelkaMunk view(GraphicsLightSettings::forOrientation(Top));
    view.setModel(light);
    view.updateViewAroundPosition(QVector3D(0, 0, 0));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("top.csv"));
    QSignalSpy saved(&view, &GraphicsLight::requestSavingParameters);
    QVERIFY(view.exportSlice(path));
    // A successful export asks exactly once for the parameters to be saved, with the path of the
    // slice so that they can be matched to it.
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved[0][0].toString(), path);

    const QStringList lines = readLines(path);
    // Three header lines, one line of column coordinates, 201 rows and the empty string after the
    // last line end make 206.
    QCOMPARE(lines.size(), 3 + 1 + 201 + 1); // the file ends with a line end
    QCOMPARE(lines[0], QStringLiteral("Slice Orientation,xAxis,yAxis,Dorso-ventral (DV),Intensity Units"));
    // The fourth field is the DV of the slice. The superscript two is added by its code point, so
    // the check does not depend on the encoding of the source.
    QCOMPARE(lines[1], QStringLiteral("Top,Medio-lateral (ML),Anterio-posterior (AP),0,mW / mm")
                           + QChar(0x00B2));
    QCOMPARE(lines[2], QString());
    const QStringList coordinates = lines[3].split(QLatin1Char(','));
    // Six empty fields shift the column coordinates: five under the header columns and one above
    // the row coordinates.
    QCOMPARE(coordinates.size(), 6 + 201);
    for (int k = 0; k < 6; ++k)
        QVERIFY(coordinates[k].isEmpty());
    for (int c = 0; c < 201; ++c)
        QCOMPARE(coordinates[6 + c], QString::number(-1500 + 15 * c));
    for (int r = 0; r < 201; ++r) {
        const QStringList fields = lines[4 + r].split(QLatin1Char(','));
        QCOMPARE(fields.size(), 5 + 1 + 201);
        for (int k = 0; k < 5; ++k)
            QVERIFY(fields[k].isEmpty());
        // Rows run from the lowest vertical coordinate upwards: -1500, -1485 and so on to 1500.
        const int v = -1500 + 15 * r;
        QCOMPARE(fields[5], QString::number(v));
        for (int c = 0; c < 201; ++c) {
            // The coordinates fall exactly on samples, so the lookup returns the very cell that
            // was exported. The file keeps one decimal.
            const QString expected = QString::number(view.intensityAt(-1500 + 15 * c, v), 'f', 1);
            if (fields[6 + c] != expected)
                QFAIL(qPrintable(QStringLiteral("row %1 column %2: %3 instead of %4").arg(r).arg(c).arg(fields[6 + c], expected)));
        }
    }
    QCOMPARE(lines.last(), QString());
}

void TestPhotonelViews::exportToAnUnwritableFileIsReported()
{
    FakeLight light;
    GraphicsKubelkaMunk view(GraphicsLightSettings::forOrientation(Side));
    view.setModel(&light);
    view.updateViewAroundPosition(QVector3D(0, 0, 0));
    // Has to exist before the export so that the warning reaches it and can be counted.
    ScriptedPrompt prompt;
    QSignalSpy saved(&view, &GraphicsLight::requestSavingParameters);
    QTemporaryDir dir;
    // Opening a file does not create the folders above it, so this path cannot be written.
    QVERIFY(!view.exportSlice(dir.filePath(QStringLiteral("missing/folder/side.csv"))));
    // A failed slice must not ask for its parameters to be saved, or they would describe a file
    // that does not exist.
    QCOMPARE(saved.size(), 0);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
}

void TestPhotonelViews::updateViewUsesTheStoredPosition()
{
    for (int orientation : {int(Top), int(Front), int(Side)}) {
        FakeLight light;
        GraphicsKubelkaMunk view(GraphicsLightSettings::forOrientation(SliceOrientation(orientation)));
        view.setModel(&light);
        view.updateViewAroundPosition(QVector3D(100, 200, 300));
        const QCPRange h = view.plot()->xAxis->range();
        const QCPRange v = view.plot()->yAxis->range();
        // A cell off the diagonal, so a redraw with exchanged axes would give another value.
        const double cell = view.colorMapData()->cell(3, 4);
        view.updateView();
        QCOMPARE(view.plot()->xAxis->range(), h);
        QCOMPARE(view.plot()->yAxis->range(), v);
        QCOMPARE(view.colorMapData()->cell(3, 4), cell);
        // One computation per update: a plain updateView computes the light again and does not
        // reuse the earlier slice, so changed parameters take effect.
        QCOMPARE(light.calls, 2);
    }
}

void TestPhotonelViews::colourScaleVisibility()
{
    FakeLight light;
    GraphicsKubelkaMunk view(GraphicsLightSettings::forOrientation(Top));
    view.setModel(&light);
    QVERIFY(view.isColorScaleVisible());
    QCOMPARE(view.colorScale()->axis()->label(), QStringLiteral("Intensity (mW/mm") + QChar(0x00B2) + QLatin1Char(')'));
    QCOMPARE(view.colorScale()->dataScaleType(), QCPAxis::stLogarithmic);
    view.setColorScaleVisibility(false);
    // Hiding takes the scale out of the layout as well, so its column no longer claims space
    // beside the map.
    QVERIFY(!view.plot()->plotLayout()->hasElement(0, 1));
    QVERIFY(!view.colorScale()->visible());
    view.setColorScaleVisibility(true);
    // The same object returns to its old place, so its settings survive being hidden.
    QCOMPARE(view.plot()->plotLayout()->element(0, 1), view.colorScale());
    view.setLinLogScale(false);
    QCOMPARE(view.colorScale()->dataScaleType(), QCPAxis::stLinear);
    // The view asks for a height of 0.6 times its width.
    QCOMPARE(view.heightForWidth(1000), 600);
}

void TestPhotonelViews::tabStartsLogarithmicWithFrontMain()
{
    FakeLight light;
    SimulationGraphicsView tab(&light);
    QCOMPARE(tab.mainView(), tab.view(Front));
    QVERIFY(tab.findChild<QRadioButton*>(QStringLiteral("mainViewSelect_AP"))->isChecked());
    QVERIFY(tab.findChild<QRadioButton*>(QStringLiteral("useLogScaleButton"))->isChecked());
    // Counts through the enum, so it relies on Front lying between Top and Side.
    for (int o = Top; o <= Side; ++o) {
        QCOMPARE(tab.view(o)->colorScale()->dataScaleType(), QCPAxis::stLogarithmic);
        // The three views share one scale type, and the scale itself is shown next to the main
        // view alone.
        QCOMPARE(tab.view(o)->isColorScaleVisible(), o == Front);
        QCOMPARE(tab.view(o)->plot()->plotLayout()->hasElement(0, 1), o == Front);
        QCOMPARE(tab.view(o)->colorScale()->visible(), o == Front);
        // Drawn at once around the origin.
        QCOMPARE(tab.view(o)->colorMapData()->keySize(), light.n);
    }
    // The two views that are not in the centre start in the docks.
    QCOMPARE(tab.findChild<QDockWidget*>(QStringLiteral("topViewFrame"))->widget(), tab.view(Top));
    QCOMPARE(tab.findChild<QDockWidget*>(QStringLiteral("botViewFrame"))->widget(), tab.view(Side));
}

void TestPhotonelViews::mainViewSwapping()
{
    FakeLight light;
    SimulationGraphicsView tab(&light);
    auto* topDock = tab.findChild<QDockWidget*>(QStringLiteral("topViewFrame"));
    // The buttons are named after the axis perpendicular to the slice: DV selects Top, AP Front
    // and ML Side.
    auto* topButton = tab.findChild<QRadioButton*>(QStringLiteral("mainViewSelect_DV"));
    topButton->click();
    QCOMPARE(tab.mainView(), tab.view(Top));
    // The views trade places: Front moves into the dock that Top has left.
    QCOMPARE(topDock->widget(), tab.view(Front));
    QVERIFY(tab.view(Top)->isColorScaleVisible());
    QVERIFY(!tab.view(Front)->isColorScaleVisible());

    // Again: only the debug message.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("not changing main view widget\\."));
    // The button is already checked, but click() still sends clicked, so the tab has to recognise
    // the repeated choice itself.
    topButton->click();
    QCOMPARE(tab.mainView(), tab.view(Top));
    QCOMPARE(topDock->widget(), tab.view(Front));

    tab.findChild<QRadioButton*>(QStringLiteral("mainViewSelect_ML"))->click();
    QCOMPARE(tab.mainView(), tab.view(Side));
    // Top goes to the dock that Side had, and Front stays where the first swap put it. A dock
    // therefore has no fixed view, and code must ask which one it holds.
    QCOMPARE(tab.findChild<QDockWidget*>(QStringLiteral("botViewFrame"))->widget(), tab.view(Top));
}

void TestPhotonelViews::linearScaleChangesAllViews()
{
    FakeLight light;
    SimulationGraphicsView tab(&light);
    QSignalSpy redrawn(&tab, &SimulationGraphicsView::viewsRedrawn);
    tab.findChild<QRadioButton*>(QStringLiteral("useLinScaleButton"))->click();
    // The scale type changes within the click; the redraw follows from the event loop, hence the
    // wait after this loop.
    for (int o = Top; o <= Side; ++o)
        QCOMPARE(tab.view(o)->colorScale()->dataScaleType(), QCPAxis::stLinear);
    QVERIFY(redrawn.wait(200));
    tab.findChild<QRadioButton*>(QStringLiteral("useLogScaleButton"))->click();
    for (int o = Top; o <= Side; ++o)
        QCOMPARE(tab.view(o)->colorScale()->dataScaleType(), QCPAxis::stLogarithmic);
}

void TestPhotonelViews::redrawsAreCoalesced()
{
    FakeLight light;
    SimulationGraphicsView tab(&light);
    QSignalSpy redrawn(&tab, &SimulationGraphicsView::viewsRedrawn);
    // Building the tab has already drawn the views, so later calls are counted from here.
    const int callsBefore = light.calls;
    // Three moves without returning to the event loop in between, as a dragged slider might cause.
    tab.imagePositionChanged(10, 20, 30);
    tab.imagePositionChanged(11, 21, 31);
    tab.imagePositionChanged(12, 22, 32);
    QVERIFY(redrawn.wait(200));
    // Leaves time for a second redraw, which would spoil the count that follows.
    QTest::qWait(30);
    QCOMPARE(redrawn.size(), 1);
    // One light computation for each of the three views; without merging there would be nine.
    QCOMPARE(light.calls, callsBefore + 3);
    // The last position wins and the two before it are never drawn.
    for (int o = Top; o <= Side; ++o)
        QCOMPARE(tab.view(o)->position(), QVector3D(12, 22, 32));
}

void TestPhotonelViews::cursorReadOutLabels()
{
    FakeLight light;
    SimulationGraphicsView tab(&light);
    tab.imagePositionChanged(0, 250, 0);
    // The position reaches the views with the delayed redraw, so the test waits until Front has
    // it.
    QVERIFY(QTest::qWaitFor([&] { return tab.view(Front)->position().y() == 250; }, 200));
    // The arguments are horizontal, vertical, slice coordinate and intensity. For Front these are
    // ML, DV and AP, so 700 must land in the DV label and 250 in the AP label.
    emit tab.view(Front)->mousePositionChanged(100, 700, 250, 12.345);
    QCOMPARE(tab.findChild<QLabel*>(QStringLiteral("posLabML"))->text(), QStringLiteral("ML:100"));
    QCOMPARE(tab.findChild<QLabel*>(QStringLiteral("posLabAP"))->text(), QStringLiteral("AP:250"));
    QCOMPARE(tab.findChild<QLabel*>(QStringLiteral("posLabDV"))->text(), QStringLiteral("DV:700"));
    QCOMPARE(tab.findChild<QLabel*>(QStringLiteral("intensityLabel"))->text(), QStringLiteral("12.3"));
    // Just outside the map: the labels keep their values.
    emit tab.view(Front)->mousePositionChanged(1501, 700, 250, 0);
    // The window is centred on ML 0 and ends at 1500, so 1501 is just past its edge.
    QCOMPARE(tab.findChild<QLabel*>(QStringLiteral("posLabML"))->text(), QStringLiteral("ML:100"));
    // From anything but a view: nothing.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Unexpected sender"));
    // Called directly and not through a signal, so there is no sender from which to tell the
    // orientation.
    tab.updateMousePositionLabel(0, 0, 0, 99);
    QCOMPARE(tab.findChild<QLabel*>(QStringLiteral("intensityLabel"))->text(), QStringLiteral("12.3"));
}

void TestPhotonelViews::selectorSetPosition_data()
{
    QTest::addColumn<QVector3D>("given");
    QTest::addColumn<QVector3D>("expected");
    QTest::newRow("plain") << QVector3D(10, 20, 30) << QVector3D(10, 20, 30);
    // Rounds to the nearest whole number: -12.6 becomes -13, where cutting off the decimals would
    // give -12.
    QTest::newRow("whole µm") << QVector3D(12.4f, -12.6f, 0) << QVector3D(12, -13, 0);
    QTest::newRow("DV above the top") << QVector3D(0, 0, -2000) << QVector3D(0, 0, -1000);
    // Each axis is limited separately, and DV has its own lower bound of -1000, as the row before
    // shows.
    QTest::newRow("clamped") << QVector3D(4000, -4000, 5000) << QVector3D(3000, -3000, 3000);
}

void TestPhotonelViews::selectorSetPosition()
{
    QFETCH(QVector3D, given);
    QFETCH(QVector3D, expected);
    PositionSelectWidget selector;
    QSignalSpy spy(&selector, &PositionSelectWidget::positionChanged);
    selector.setPosition(given.x(), given.y(), given.z());
    // Three fields change but one signal goes out, so a listener does not see a half-updated
    // position.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(QVector3D(spy[0][0].toDouble(), spy[0][1].toDouble(), spy[0][2].toDouble()), expected);
}

void TestPhotonelViews::selectorSliderMovesEmitAllThree()
{
    PositionSelectWidget selector;
    // ML and AP cover 6000 µm in steps of 50, which makes 120 slider positions; DV covers 4000 and
    // gets 80.
    QCOMPARE(selector.mlWidget()->slider()->maximum(), 120);
    QCOMPARE(selector.apWidget()->slider()->maximum(), 120);
    QCOMPARE(selector.dvWidget()->slider()->maximum(), 80);
    QCOMPARE(selector.dvWidget()->resetButton()->text(), QStringLiteral("Center"));
    // Done before the spy is attached; the ML and AP values must come back unchanged when DV alone
    // moves.
    selector.setPosition(100, 200, 300);
    QSignalSpy spy(&selector, &PositionSelectWidget::positionChanged);
    selector.dvWidget()->slider()->setValue(40); // 40/80 of −1000…3000
    QVERIFY(spy.size() >= 1);
    QCOMPARE(spy.last()[0].toDouble(), 100.0);
    QCOMPARE(spy.last()[1].toDouble(), 200.0);
    // Position 40 stands for -1000 + 40 · 50 = 1000.
    QCOMPARE(spy.last()[2].toDouble(), 1000.0);
    selector.dvWidget()->resetButton()->click();
    QCOMPARE(spy.last()[2].toDouble(), 0.0);
}

void TestPhotonelViews::typedValueCountsOnLeaving()
{
    QWidget window;
    // The fields are minimum, maximum, step, decimals, label and unit.
    NumericalParameterSettings settings{0, 1000, 1, 0, QStringLiteral("Power"), QStringLiteral("mW")};
    auto* widget = new NumericalParameterWidget(5, settings, &window);
    auto* other = new QDoubleSpinBox(&window);
    other->move(0, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy spy(widget, &NumericalParameterWidget::valueChanged);
    widget->spinBox()->setFocus();
    // Selects the old 5 so that the typed digits replace it.
    widget->spinBox()->selectAll();
    QTest::keyClicks(widget->spinBox(), QStringLiteral("42"));
    // Typing alone announces nothing, so a half-typed 4 on the way to 42 would not trigger a
    // computation.
    QCOMPARE(spy.size(), 0);
    // The focus leaves the field (sent directly: a bare X server has no window manager to
    // activate the window).
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget->spinBox(), &out);
    // Retries for a while, so the signal may also arrive through the event loop.
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toDouble(), 42.0);
    QCOMPARE(widget->value(), 42.0);
}

void TestPhotonelViews::sameValueEmitsNothing()
{
    NumericalParameterWidget widget(5, NumericalParameterSettings{0, 10, 1, 2, QStringLiteral("x"), QString()});
    QSignalSpy spy(&widget, &NumericalParameterWidget::valueChanged);
    // 5 is already the starting value, so there is no change to report.
    widget.setValue(5);
    QCOMPARE(spy.size(), 0);
    widget.setValue(7);
    widget.setValue(7);
    QCOMPARE(spy.size(), 1);
    // Clamped by the spin box; the clamped value is the one told, once.
    widget.setValue(50);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy[1][0].toDouble(), 10.0);
}

void TestPhotonelViews::resetButtonMovesSpinBoxAndSlider()
{
    NumericalParameterSettings settings{-1000, 3000, 50, 0, QStringLiteral("DV axis"), QString()};
    ResetableNumericalParameterWidgetWithSlider widget(0, QStringLiteral("Center"), settings);
    widget.setValue(2000);
    // (2000 + 1000) / 50 = 60.
    QCOMPARE(widget.slider()->value(), 60);
    QSignalSpy spy(&widget, &NumericalParameterWidget::valueChanged);
    widget.resetButton()->click();
    QCOMPARE(widget.value(), 0.0);
    QCOMPARE(widget.slider()->value(), 20);
    // Spin box and slider both move, but they update each other quietly and the change is
    // announced once.
    QCOMPARE(spy.size(), 1);
    widget.resetButton()->click();
    // The second click finds the default already set, so it counts as no change.
    QCOMPARE(spy.size(), 1);

    // Six decimals are needed here: with fewer than five the spin box would round 0.00037 and the
    // reset could not restore it.
    ResetableNumericalParameterWidget plain(0.00037, NumericalParameterSettings{0.0001, 0.001, 0.00025, 6, QStringLiteral("K"), QString()});
    QCOMPARE(plain.resetButton()->text(), QStringLiteral("Default"));
    // Never squeezed below its text (50 pixels drew "efau").
    QVERIFY(plain.resetButton()->maximumWidth() >= plain.resetButton()->sizeHint().width());
    plain.setValue(0.0009);
    plain.resetButton()->click();
    QCOMPARE(plain.value(), 0.00037);
}

void TestPhotonelViews::labelAndUnit()
{
    NumericalParameterWidget unnamed(1, NumericalParameterSettings{0, 10, 1, 2, QString(), QString()});
    auto* layout = unnamed.layout();
    // An empty label leaves no placeholder, so the spin box is the only entry in the layout.
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->itemAt(0)->widget(), unnamed.spinBox());

    NumericalParameterWidget power(1, NumericalParameterSettings{0, 500, 0.1, 1, QStringLiteral("Power"), QStringLiteral("mW")});
    QCOMPARE(power.layout()->count(), 2);
    QCOMPARE(power.layout()->itemAt(0)->widget(), power.label());
    // The widget puts the space before the unit itself, so settings give the unit without one.
    QCOMPARE(power.spinBox()->suffix(), QStringLiteral(" mW"));
    QVERIFY(power.spinBox()->minimumWidth() >= 80);
    QCOMPARE(power.spinBox()->text(), QStringLiteral("1.0 mW"));

    // Order with a reset button: label, button, spin box; without label: spin box, button.
    ResetableNumericalParameterWidget named(1, NumericalParameterSettings{0, 10, 1, 2, QStringLiteral("S"), QString()});
    // Index 0 is the label here; without a label the button moves behind the spin box, as the next
    // widget shows.
    QCOMPARE(named.layout()->itemAt(1)->widget(), named.resetButton());
    QCOMPARE(named.layout()->itemAt(2)->widget(), named.spinBox());
    ResetableNumericalParameterWidget bare(1, NumericalParameterSettings{0, 10, 1, 2, QString(), QString()});
    QCOMPARE(bare.layout()->itemAt(0)->widget(), bare.spinBox());
    QCOMPARE(bare.layout()->itemAt(1)->widget(), bare.resetButton());
}

void TestPhotonelViews::stepZeroKeepsTheSpinBoxStep()
{
    NumericalParameterWidget widget(1, NumericalParameterSettings{0, 10, 0, 2, QStringLiteral("x"), QString()});
    // 1.0 is the default step of QDoubleSpinBox; a step of 0 would make its arrows useless.
    QCOMPARE(widget.spinBox()->singleStep(), 1.0);
    widget.setRange(0, 20, 0);
    // The new limits take effect even though the step of 0 is passed over.
    QCOMPARE(widget.spinBox()->singleStep(), 1.0);
    QCOMPARE(widget.spinBox()->maximum(), 20.0);
    widget.setRange(0, 20, 2.5);
    QCOMPARE(widget.spinBox()->singleStep(), 2.5);
}

void TestPhotonelViews::sliderMapping()
{
    NumericalParameterSettings settings{-1000, 3000, 50, 0, QStringLiteral("DV axis"), QString()};
    ResetableNumericalParameterWidgetWithSlider widget(0, QStringLiteral("Center"), settings);
    QCOMPARE(widget.slider()->minimum(), 0);
    // (3000 + 1000) / 50 = 80 steps, counted from 0.
    QCOMPARE(widget.slider()->maximum(), 80);
    // Order: label, slider, button, spin box.
    QCOMPARE(widget.layout()->itemAt(1)->widget(), widget.slider());
    QCOMPARE(widget.layout()->itemAt(2)->widget(), widget.resetButton());
    QSignalSpy spy(&widget, &NumericalParameterWidget::valueChanged);
    widget.setValue(30);
    // (30 + 1000) / 50 = 20.6, which rounds to 21.
    QCOMPARE(widget.slider()->value(), 21);
    // The slider at 21 stands for 50, not 30. One signal shows that the rounded slider position is
    // not written back over the value that was set.
    QCOMPARE(spy.size(), 1);
    // Moved by hand the slider does set the value: -1000 + 22 · 50 = 100.
    widget.slider()->setValue(22);
    QCOMPARE(widget.value(), 100.0);
    widget.slider()->setValue(21);
    QCOMPARE(widget.value(), 50.0);
    // One signal for the value set directly and one for each of the two slider moves.
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.last()[0].toDouble(), 50.0);
    QCOMPARE(widget.slider()->value(), 21);
}

void TestPhotonelViews::sliderRefusesABadRange_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    // The number of slider positions is the range divided by the step, so a step of 0 has no
    // usable result.
    QTest::newRow("step 0") << 0.0 << 10.0 << 0.0;
    QTest::newRow("negative step") << 0.0 << 10.0 << -1.0;
    // Minimum equal to maximum leaves the slider nowhere to go.
    QTest::newRow("empty range") << 5.0 << 5.0 << 1.0;
    QTest::newRow("reversed range") << 10.0 << 0.0 << 1.0;
}

void TestPhotonelViews::sliderRefusesABadRange()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);
    NumericalParameterSettings settings{minimum, maximum, step, 0, QStringLiteral("x"), QString()};
    // The constructor itself must refuse, since the slider is set up there. The macro accepts
    // std::invalid_argument or a type derived from it; the plain widget without a slider does take
    // a step of 0.
    QVERIFY_EXCEPTION_THROWN(ResetableNumericalParameterWidgetWithSlider(0, QStringLiteral("Center"), settings),
                             std::invalid_argument);
}

void TestPhotonelViews::screenshot()
{
    // Two fibers and an electrode in all three views, log scale, grabbed to a PNG when a
    // folder is given (for looking at it under Xvfb).
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    SimulatorModel tree;
    auto* f1 = new OpticalFiber(QStringLiteral("Optical fiber 1"));
    auto* f2 = new OpticalFiber(QStringLiteral("Optical fiber 2"));
    f2->setPositionX(600);
    f2->setPositionZ(400);
    f2->setPower(5);
    auto* electrode = new Electrode(QStringLiteral("Electrode 1"));
    electrode->setPositionX(300);
    electrode->setPositionZ(700);
    electrode->setRadius(12.5);
    tree.opticalFibersRoot()->appendRow(f1);
    tree.opticalFibersRoot()->appendRow(f2);
    tree.electrodesRoot()->appendRow(electrode);
    // Uses the real light model of the tree, which was declared earlier and so outlives the tab.
    SimulationGraphicsView tab(tree.kubelkaMunkModel());
    tab.resize(1208, 904);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.imagePositionChanged(300, 0, 400);
    // The move is drawn later from the event loop, so the checks and the grab have to wait for it.
    QTest::qWait(50);
    // Both fibers keep AP 0, the AP of the Front slice, so it cuts each of them through its axis.
    QCOMPARE(tab.view(Front)->objects(GraphicsLight::FiberCoating).size(), 2);
    // The electrode lies at AP 0 too, so the slice goes through its tip and shows the zone at full
    // radius.
    QCOMPARE(tab.view(Front)->objects(GraphicsLight::ElectrodeZoneSnr2).size(), 1);
    // The checks above run in either case; the picture is written just when a folder is named.
    if (!folder.isEmpty())
        QVERIFY(tab.grab().save(QDir(folder).filePath(QStringLiteral("photonel_views.png"))));
}

// Widgets need a QApplication, which this macro creates in a build with Qt Widgets, so a display
// or a virtual one is required.
QTEST_MAIN(TestPhotonelViews)
#include "test_photonel_views.moc"

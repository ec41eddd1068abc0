// The display filter form: controls, checks of the cut-offs against the rate, the record it
// hands out, and the response plot.

#include "realtime/DspFilter.h"
#include "consolewidgets/FilterResponseTabWidget.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "platform/dsp/Dsp.h"
#include "plots/ChannelPlot.h"
#include "tests/support/WindowHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Picks an entry by its item data, not its visible text. findData gives -1 for unknown data, which
// leaves the box with no selection, so a misspelt name shows up as a failed check later. Choosing
// the entry that is already current emits no change signal.
void select(QComboBox *box, const QString &data)
{
    box->setCurrentIndex(box->findData(data));
}

} // namespace

// Each slot builds its own form, so no test depends on the state or order of another. Input goes
// in through the child widgets, found by object name, and results are read back from those widgets
// or from the form's own methods.
class TestFilterResponseForm : public QObject
{
    Q_OBJECT

private slots:
    void initialForm();
    void familyAndTypeSwitchControls();
    void paramsBeforeARate();
    void cutoffChecks_data();
    void cutoffChecks();
    void loadAndPlot();
    void screenshots();
};

void TestFilterResponseForm::initialForm()
{
    FilterResponseTabWidget form;
    QCOMPARE(form.windowTitle(), QString("Form"));
    auto *family = child<QComboBox>(form, "cb_FilterName");
    auto *type = child<QComboBox>(form, "cb_type");
    QCOMPARE(family->count(), 4);
    // Data and text must agree because the same strings travel in filterFamily, and select() looks
    // entries up by data.
    for (int i = 0; i < family->count(); ++i)
        QCOMPARE(family->itemData(i).toString(), family->itemText(i));
    QCOMPARE(family->currentText(), QString("Butterworth"));
    QCOMPARE(type->itemText(0), QString("BandPass"));
    // BandPass is the first entry but LowPass is the current one, so the starting type is not
    // simply index 0.
    QCOMPARE(type->currentData().toString(), QString("LowPass"));
    QVERIFY(!child<QCheckBox>(form, "cb_applyFilter")->isChecked());
    QVERIFY(child<QCheckBox>(form, "cb_applyFilter")->font().bold());
    auto *pass = child<QDoubleSpinBox>(form, "dsb_passRipple");
    QCOMPARE(pass->decimals(), 3);
    // With three decimals, 0.001 is the smallest step the box can show, so a ripple of zero cannot
    // be entered.
    QCOMPARE(pass->minimum(), 0.001);
    QCOMPARE(pass->maximum(), 12.0);
    QCOMPARE(pass->value(), 0.1);
    auto *stop = child<QDoubleSpinBox>(form, "dsb_stopRipple");
    QCOMPARE(stop->decimals(), 1);
    QCOMPARE(stop->minimum(), 3.0);
    QCOMPARE(stop->maximum(), 60.0);
    auto *order = child<QSpinBox>(form, "sb_order");
    QCOMPARE(order->minimum(), 1);
    QCOMPARE(order->maximum(), 10);
    QCOMPARE(order->value(), 4);
    auto *low = child<QDoubleSpinBoxWithError>(form, "dsb_low");
    auto *high = child<QDoubleSpinBoxWithError>(form, "dsb_high");
    QCOMPARE(low->value(), 244.0);
    QCOMPARE(low->maximum(), 10000.0);
    QCOMPARE(high->value(), 1000.0);
    QCOMPARE(high->maximum(), 15000.0);
    QVERIFY(high->toolTip().contains("*Cutoff frequency must be less than half of the sampling rate."));
    // A low-pass has a single edge, the high cut-off. The low box is disabled but keeps its 244.
    QVERIFY(!low->isEnabled()); // low-pass
    QVERIFY(high->isEnabled());
    auto *note = child<QLabel>(form, "lb_warning");
    QCOMPARE(note->text(), QString("* For display only (filtered data will not be saved)"));
    QCOMPARE(note->styleSheet(), QString("color: #3d8ec9"));
    auto *tabs = child<QTabWidget>(form, "tabWidget");
    QCOMPARE(tabs->tabText(0), QString("Parameters"));
    QCOMPARE(tabs->tabText(1), QString("Response"));
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(form.plot());
}

void TestFilterResponseForm::familyAndTypeSwitchControls()
{
    FilterResponseTabWidget form;
    // isVisible() is false for any child of a hidden window. Without show() the checks for hidden
    // rows would pass whatever the form did, and those for visible rows would fail.
    form.show();
    auto *family = child<QComboBox>(form, "cb_FilterName");
    auto *type = child<QComboBox>(form, "cb_type");
    auto *passRow = child<QDoubleSpinBox>(form, "dsb_passRipple");
    auto *stopRow = child<QDoubleSpinBox>(form, "dsb_stopRipple");
    QVERIFY(!passRow->isVisible() && !stopRow->isVisible());
    select(family, "ChebyshevII");
    QVERIFY(!passRow->isVisible());
    QVERIFY(stopRow->isVisible());
    QVERIFY(child<QLabel>(form, "lb_stopRipple")->isVisible());
    select(family, "ChebyshevI");
    QVERIFY(passRow->isVisible() && !stopRow->isVisible());
    select(family, "Butterworth");
    QVERIFY(!passRow->isVisible() && !stopRow->isVisible());

    // The spy starts after the family switches, so the count of 1 below belongs to the change to
    // HighPass alone.
    QSignalSpy changed(&form, &FilterResponseTabWidget::filterParametersChanged);
    select(type, "HighPass");
    QVERIFY(!child<QDoubleSpinBox>(form, "dsb_high")->isEnabled());
    QVERIFY(child<QDoubleSpinBox>(form, "dsb_low")->isEnabled());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<DspFilterParams>().filterType, QString("HighPass"));
    select(type, "BandStop");
    QVERIFY(child<QDoubleSpinBox>(form, "dsb_high")->isEnabled());
    QVERIFY(child<QDoubleSpinBox>(form, "dsb_low")->isEnabled());
    child<QSpinBox>(form, "sb_order")->setValue(7);
    // last() is used because the number of signals sent on the way here is not fixed by this test;
    // only the newest record has to carry the order 7.
    QCOMPARE(changed.last().at(0).value<DspFilterParams>().order, 7);
}

void TestFilterResponseForm::paramsBeforeARate()
{
    FilterResponseTabWidget form;
    const QVector<DspFilterParams> params = form.getFilterParams();
    // The form has one set of controls but hands out four records, all equal. Until
    // setSamplingRate() is called, their rate is -1.
    QCOMPARE(params.size(), 4);
    for (const DspFilterParams &p : params) {
        QCOMPARE(p, params.first());
        QCOMPARE(p.samplingRate, -1.0);
    }
    QCOMPARE(params.first().filterFamily, QString("Butterworth"));
    QCOMPARE(params.first().filterType, QString("LowPass"));
    QCOMPARE(params.first().highCutoff, 1000.0);
    QCOMPARE(params.first().order, 4);
}

void TestFilterResponseForm::cutoffChecks_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("lowRed");
    QTest::addColumn<bool>("highRed");
    QTest::addColumn<double>("lowMax");
    QTest::addColumn<double>("highMax");
    QTest::addColumn<double>("highValue");

    // The rate is 1000, so the limit is 500. The high cut-off of 1000 exceeds it and is marked
    // red; with the filter inactive both maxima still drop to 500, and the box pulls its value
    // down to 500.
    QTest::newRow("high beyond, inactive: clamped") << "LowPass" << 100.0 << 1000.0 << false << false << false << true
                                                    << 500.0 << 500.0 << 500.0;
    // The same values with the filter active: the call returns true, and only the high box gets
    // the new limit. The low maximum stays at 10000.
    QTest::newRow("high beyond, active: refused early") << "LowPass" << 100.0 << 1000.0 << true << true << false
                                                        << true << 10000.0 << 500.0 << 500.0;
    // Both edges lie below 500, but 200 to 200 leaves no band. Both boxes turn red, and neither
    // maximum moves from its initial value.
    QTest::newRow("band of no width, active") << "BandPass" << 200.0 << 200.0 << true << true << true << true
                                              << 10000.0 << 15000.0 << 200.0;
    QTest::newRow("valid band") << "BandPass" << 100.0 << 300.0 << true << false << false << false << 500.0 << 500.0
                                << 300.0;
}

void TestFilterResponseForm::cutoffChecks()
{
    QFETCH(QString, type);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(bool, active);
    QFETCH(bool, result);
    QFETCH(bool, lowRed);
    QFETCH(bool, highRed);
    QFETCH(double, lowMax);
    QFETCH(double, highMax);
    QFETCH(double, highValue);
    FilterResponseTabWidget form;
    // The values go in before the rate, while the maxima are still 10000 and 15000. With the rate
    // set first, the high box could be limited to 500 and would never hold the 1000 that two rows
    // need.
    select(child<QComboBox>(form, "cb_type"), type);
    auto *lowBox = child<QDoubleSpinBoxWithError>(form, "dsb_low");
    auto *highBox = child<QDoubleSpinBoxWithError>(form, "dsb_high");
    lowBox->setValue(low);
    highBox->setValue(high);
    child<QCheckBox>(form, "cb_applyFilter")->setChecked(active);
    QCOMPARE(form.setSamplingRate(1000), result);
    QCOMPARE(lowBox->isError(), lowRed);
    QCOMPARE(highBox->isError(), highRed);
    QCOMPARE(lowBox->maximum(), lowMax);
    QCOMPARE(highBox->maximum(), highMax);
    QCOMPARE(highBox->value(), highValue);
    // The new rate is stored in every row, including those where setSamplingRate() returns true.
    QCOMPARE(form.getFilterParams().first().samplingRate, 1000.0);
}

void TestFilterResponseForm::loadAndPlot()
{
    FilterResponseTabWidget form;
    // The rate comes first and matches the record's own, and both cut-offs lie below 500. The
    // ripples also fit the boxes' decimals, so the record can come back exactly equal.
    form.setSamplingRate(1000);
    DspFilterParams p;
    p.filterFamily = "ChebyshevII";
    p.filterType = "HighPass";
    p.lowCutoff = 50;
    p.highCutoff = 300;
    p.samplingRate = 1000;
    p.isActivated = true;
    p.passBandRipple = 0.5;
    p.stopBandRipple = 40;
    p.order = 6;
    QSignalSpy changed(&form, &FilterResponseTabWidget::filterParametersChanged);
    form.setFilterParams({p});
    QVERIFY(!changed.isEmpty());
    // The high cut-off of 300 must survive too, although a high-pass does not use it.
    QCOMPARE(form.getFilterParams().first(), p);

    // A 100 Hz Butterworth low-pass: -3 dB at x = 100, the axis up to half the rate.
    p.filterFamily = "Butterworth";
    p.filterType = "LowPass";
    p.highCutoff = 100;
    p.order = 4;
    // The response is drawn from the record passed in; the controls were last loaded with the
    // ChebyshevII high-pass.
    form.plotFilterResponse(p);
    ChannelPlot *plot = form.plot();
    QCOMPARE(plot->graphCount(), 1);
    QCOMPARE(plot->graph(0)->pen().color(), QColor("#3d8ec9"));
    auto data = plot->graph(0)->data();
    QCOMPARE(data->size(), 500);
    // With false, findBegin gives the first point at or above 100 rather than the one before it.
    // The key check then shows that a point lies exactly on the cut-off, where half the power
    // remains: 10 * log10(0.5) = -3.0103 dB.
    const auto at100 = data->findBegin(100, false);
    QCOMPARE(at100->key, 100.0);
    QVERIFY2(std::abs(at100->value + 3.0103) < 0.01, qPrintable(QString::number(at100->value)));
    // The gain in dB falls without limit as the response nears zero, so the curve has to stop at
    // the axis floor of -100. The small margins allow for rounding.
    for (auto it = data->constBegin(); it != data->constEnd(); ++it)
        QVERIFY(it->value >= -100.0 - 1e-9 && it->value <= 0.01);
    QCOMPARE(plot->xAxis->range().upper, 500.0);
    QCOMPARE(plot->yAxis->range(), QCPRange(-100, 5));

    // A design the layer refuses draws nothing but still sets the ranges; the graph is reused.
    p.highCutoff = 700;
    // 700 Hz is above half of the 1000 Hz rate. The 500 points of the previous curve must be gone,
    // or the plot would show a response that does not belong to this record.
    form.plotFilterResponse(p);
    QCOMPARE(plot->graphCount(), 1);
    QCOMPARE(plot->graph(0)->data()->size(), 0);
}

void TestFilterResponseForm::screenshots()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    // QSKIP leaves the function, so an ordinary run opens no window here and writes no pictures.
    if (dir.isEmpty())
        QSKIP("set ORVEX_SCREENSHOT_DIR to keep pictures of both tabs");
    FilterResponseTabWidget form;
    form.resize(420, 360);
    form.setSamplingRate(1000);
    // Starting from the form's own record keeps the fields not set below, such as the order of 4,
    // at their defaults.
    DspFilterParams p = form.getFilterParams().first();
    p.filterFamily = "ChebyshevI";
    p.filterType = "BandPass";
    p.lowCutoff = 80;
    p.highCutoff = 200;
    p.passBandRipple = 1;
    p.samplingRate = 1000;
    form.setFilterParams({p});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.grab().save(dir + "/filterform_parameters.png");
    child<QTabWidget>(form, "tabWidget")->setCurrentIndex(1);
    // The wait runs the event loop, giving the newly shown tab time to lay itself out and paint
    // before it is grabbed.
    QTest::qWait(50);
    form.grab().save(dir + "/filterform_response.png");
}

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestFilterResponseForm)
#include "test_filterresponseform.moc"

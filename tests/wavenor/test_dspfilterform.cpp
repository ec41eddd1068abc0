// The filter forms: the filter operation's form and the filter dialog, driven by object
// name offscreen: controls and their texts, the cut-off rules and colours, the response
// drawing, the header lists and readOptions. Screenshots of both forms when
// ORVEX_SCREENSHOT_DIR is set.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <memory>

#include "platform/dsp/Dsp.h"
#include "plugins/Wavenor/filter/DspFilterDialog.h"
#include "plugins/Wavenor/filter/DspFilterOperation.h"
#include "plugins/Wavenor/filter/ResponsePlot.h"
#include "tests/support/WindowHelpers.h"
#include "tests/support/ProgramLook.h"

namespace {
// Drives the filter operation's form and the filter dialog by setting their widgets and reading
// the effect back from the boxes, the labels, the drawn curve and the parameters handed on. Each
// test builds its own form, so nothing carries over from one test to the next. The usual path is a
// snapshot of graph 0, a change to a box, then an exact comparison: a refused setting must leave
// the snapshot's points in place, an accepted one must replace them. The snapshot is a copy, empty
// when the plot has no graph, so a later redraw cannot alter it.
QVector<QCPGraphData> curve(ResponsePlot* plot)
{
    QVector<QCPGraphData> points;
    if (plot->graphCount() == 0)
        return points;
    for (auto it = plot->graph(0)->data()->constBegin(); it != plot->graph(0)->data()->constEnd(); ++it)
        points << *it;
    return points;
}

// Compares exactly, without a tolerance, because a curve that was kept holds the very same
// numbers. A redraw that happened to give equal points would count as the same curve, and a NaN
// anywhere makes two curves differ.
bool sameCurve(const QVector<QCPGraphData>& a, const QVector<QCPGraphData>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).key != b.at(i).key || a.at(i).value != b.at(i).value)
            return false;
    }
    return true;
}

// Matches the whole style sheet text of the widget itself, so a change in its wording or spacing
// makes the box read as not red, as does a colour inherited from a parent.
bool isRed(QWidget* w)
{
    return w->styleSheet() == QStringLiteral("background-color: red;");
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test
// of its own: it fills the table from which its namesake is run once per row.
class TestDspFilterForm : public QObject
{
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void initialState();
    void bandPassWithDefaultsTurnsBothRedAndKeepsTheCurve();
    void rateOf1008Hz();
    void lowerRateLowersMaximaAndClampsValues();
    void typeChoosesTheBoxes_data();
    void typeChoosesTheBoxes();
    void familyShowsItsRippleControls();
    void curveAgreesWithTheFilter_data();
    void curveAgreesWithTheFilter();
    void headerLists();
    void readOptionsTwiceWithTwoTraces();
    void resultHeadersFollowSelectionAndType();
    void dialogRules();
    void screenshots();
};

// Texts are compared to the last character, so the trailing blanks in rows such as "Butterworth
// Filter " count. The column shown is the expected state in a fresh operation form, before any box
// is touched.
void TestDspFilterForm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::newRow("lb_filter") << "lb_filter" << "Butterworth Filter " << true;
    QTest::newRow("lb_order_2") << "lb_order_2" << "Order 10" << true;
    QTest::newRow("label_2") << "label_2" << "Filter name:" << false;
    QTest::newRow("label") << "label" << "Filter design: " << true;
    QTest::newRow("lb_passRipple") << "lb_passRipple" << "PassBand ripple (dB)" << false;
    QTest::newRow("lb_stopRipple") << "lb_stopRipple" << "StopBand ripple (dB) " << false;
    QTest::newRow("lb_order") << "lb_order" << "Order" << false;
    QTest::newRow("label_9") << "label_9" << "Slope [dB/octave]:" << true;
    QTest::newRow("lb_slope") << "lb_slope" << "200" << true;
    QTest::newRow("label_4") << "label_4" << "Min:" << true;
    QTest::newRow("label_5") << "label_5" << "Max:" << true;
    QTest::newRow("label_3") << "label_3" << "Cutoff frequency [ Hz ]:" << true;
    QTest::newRow("label_7") << "label_7" << "Sampling rate of the data \n (only used for the filter response)" << false;
    QTest::newRow("label_6") << "label_6" << "Filter Response Graph" << true;
    QTest::newRow("label_8") << "label_8" << "Select which trace(s) to process" << true;
}

void TestDspFilterForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, shown);
    DspFilterOperation op;
    QWidget* form = op.optionsWidget();
    // findChild gives null for an unknown object name; the check after it ends the row there
    // instead of crashing on text().
    auto* label = form->findChild<QLabel*>(name);
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    // isHidden tells whether the label itself was hidden. isVisible would be false for every row,
    // because the form is never shown here.
    QCOMPARE(!label->isHidden(), shown);
}

// Pins the starting values that other tests build on without setting them: LowPass, 12166 Hz, a
// low edge of 244 and a high edge of 10.
void TestDspFilterForm::initialState()
{
    DspFilterOperation op;
    QWidget* form = op.optionsWidget();
    QVERIFY(!form->parent());
    QCOMPARE(form->windowTitle(), QStringLiteral("Form"));
    QCOMPARE(child<QGroupBox>(form, "groupBox_2")->title(), QStringLiteral("Filter Options"));
    QCOMPARE(child<QGroupBox>(form, "groupBox")->title(), QStringLiteral("Filter Configuration"));
    auto* list = child<QListWidget>(form, "list_Frames");
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    const QString tip = QStringLiteral("You can select multiple elements by holding CTRL + Click or SHIFT + Click ");
    QCOMPARE(list->toolTip(), tip);
    QCOMPARE(list->whatsThis(), tip);

    // The family box is hidden and disabled, yet it holds the family that params() reports further
    // down, so it must start at Butterworth.
    auto* family = child<QComboBox>(form, "cb_FilterName");
    QCOMPARE(family->count(), 4);
    QCOMPARE(family->currentText(), QStringLiteral("Butterworth"));
    QVERIFY(!family->isEnabled());
    QVERIFY(family->isHidden());
    auto* type = child<QComboBox>(form, "cb_type");
    QStringList types;
    for (int i = 0; i < type->count(); ++i)
        types << type->itemText(i);
    QCOMPARE(types, (QStringList{"BandPass", "BandStop", "LowPass", "HighPass"}));
    QCOMPARE(type->currentText(), QStringLiteral("LowPass"));

    auto* rate = child<QComboBox>(form, "cb_samplingRate");
    QVERIFY(rate->isHidden());
    // The item texts are rounded names; the item data carries the rate in Hz that the limits and
    // the curve are worked out from. Other tests choose a rate by its index in this list, so
    // reordering it would change what they check: 0 is 372, 1 is 1008, 2 is 2534.
    const QList<QPair<QString, int>> rates{{"0.3 kSps *C", 372}, {"1.0 kSps *C", 1008}, {"2.5 kSps *C", 2534},
                                           {"6.0 kSps *C", 6041}, {"12.0 kSps *C", 12166}};
    QCOMPARE(rate->count(), rates.size());
    for (int i = 0; i < rates.size(); ++i) {
        QCOMPARE(rate->itemText(i), rates.at(i).first);
        QCOMPARE(rate->itemData(i).toInt(), rates.at(i).second);
    }
    QCOMPARE(rate->currentIndex(), 4);

    auto* pass = child<QDoubleSpinBox>(form, "dsb_passRipple");
    QCOMPARE(pass->minimum(), 0.001);
    QCOMPARE(pass->maximum(), 12.0);
    QCOMPARE(pass->decimals(), 3);
    QCOMPARE(pass->value(), 0.01);
    auto* stop = child<QDoubleSpinBox>(form, "dsb_stopRipple");
    QCOMPARE(stop->minimum(), 3.0);
    QCOMPARE(stop->maximum(), 60.0);
    QCOMPARE(stop->decimals(), 1);
    QCOMPARE(stop->value(), 30.0);
    auto* order = child<QSpinBox>(form, "sb_order");
    QCOMPARE(order->minimum(), 1);
    QCOMPARE(order->maximum(), 10);
    QCOMPARE(order->value(), 10);
    QVERIFY(!order->isEnabled());

    // LowPass: Max 10 Hz enabled, Min disabled, the high hint; both limited to 12166 / 2.
    auto* low = child<QDoubleSpinBox>(form, "dsb_low");
    auto* high = child<QDoubleSpinBox>(form, "dsb_high");
    QCOMPARE(high->value(), 10.0);
    QVERIFY(high->isEnabled());
    // The low edge starts above the high edge, 244 against 10. A low-pass uses just the high one,
    // so neither box is red here, but the same pair is refused once the type becomes BandPass.
    QCOMPARE(low->value(), 244.0);
    QVERIFY(!low->isEnabled());
    QCOMPARE(high->maximum(), 6083.0);
    QCOMPARE(low->maximum(), 6083.0);
    QVERIFY(!isRed(low) && !isRed(high));
    auto* warning = child<QLabel>(form, "lb_warning");
    QCOMPARE(warning->text(), QStringLiteral("*High value must be less than half of the sampling rate."));
    QCOMPARE(warning->font().pointSize(), 8);
    // At least 236 px wide, and as tall as its lines need there (a fixed 13 px cut the second).
    QCOMPARE(warning->minimumWidth(), 236);
    QVERIFY(warning->minimumHeight() >= warning->heightForWidth(236));
    // Asks for room for two lines of text with 2 px of slack: a font height of 14 px would need a
    // minimum above 26.
    QVERIFY(warning->minimumHeight() > 2 * QFontMetrics(warning->font()).height() - 2);

    // The first response: a 10 Hz Butterworth low-pass of order 10 at 12166 Hz.
    ResponsePlot* plot = op.responsePlot();
    QCOMPARE(plot->objectName(), QStringLiteral("qcp_response"));
    QVERIFY(plot->minimumWidth() >= 200 && plot->minimumHeight() >= 200);
    QCOMPARE(plot->graphCount(), 1);
    QCOMPARE(plot->graph(0)->pen().color(), QColor(QStringLiteral("#3d8ec9")));
    // One point per hertz of the sampling rate, so 12166 points at the starting rate. The curves
    // at other rates are recognised by their size in the same way.
    QCOMPARE(plot->graph(0)->data()->size(), 12166);
    QCOMPARE(plot->xAxis->scaleType(), QCPAxis::stLogarithmic);
    // A logarithmic axis cannot start at zero, so the range begins at 1 Hz although the first
    // point lies at 0 Hz. The upper end is the rate plus 10: 12166 + 10 = 12176.
    QCOMPARE(plot->xAxis->range().lower, 1.0);
    QCOMPARE(plot->xAxis->range().upper, 12176.0);
    QCOMPARE(plot->yAxis->range().lower, -100.0);
    QCOMPARE(plot->yAxis->range().upper, 5.0);
    QCOMPARE(plot->xAxis->label(), QStringLiteral("Frequency [ Hz ]"));
    QCOMPARE(plot->yAxis->label(), QStringLiteral("Gain [ dB ]"));
    // Gain floored at -100 dB.
    double lowest = 0.0;
    for (const QCPGraphData& p : curve(plot))
        lowest = std::min(lowest, p.value);
    QCOMPARE(lowest, -100.0);

    // What a run without readOptions would apply.
    const DspFilterFactory::DspFilterParam p = op.params();
    QCOMPARE(p.family, QStringLiteral("Butterworth"));
    QCOMPARE(p.type, QStringLiteral("LowPass"));
    QCOMPARE(p.order, 10);
    QCOMPARE(p.highCutoff, 10.0);
    QCOMPARE(p.samplingRate, 12166.0);
    QCOMPARE(op.suffix(), QStringLiteral("LowPass"));
}

// With the starting edges, 244 low and 10 high, a band-pass has no band to pass. The form must
// mark both boxes and go on showing the last curve that could be designed, here the low-pass.
void TestDspFilterForm::bandPassWithDefaultsTurnsBothRedAndKeepsTheCurve()
{
    DspFilterOperation op;
    QWidget* form = op.optionsWidget();
    const QVector<QCPGraphData> before = curve(op.responsePlot());
    QVERIFY(!before.isEmpty());
    child<QComboBox>(form, "cb_type")->setCurrentText(QStringLiteral("BandPass"));
    QVERIFY(isRed(child<QDoubleSpinBox>(form, "dsb_low")));
    QVERIFY(isRed(child<QDoubleSpinBox>(form, "dsb_high")));
    QVERIFY(sameCurve(curve(op.responsePlot()), before));
    QCOMPARE(child<QLabel>(form, "lb_warning")->text(), QString());

    // Edges put in order: normal again and a new curve.
    child<QDoubleSpinBox>(form, "dsb_high")->setValue(400.0);
    QVERIFY(!isRed(child<QDoubleSpinBox>(form, "dsb_low")));
    QVERIFY(!isRed(child<QDoubleSpinBox>(form, "dsb_high")));
    QVERIFY(!sameCurve(curve(op.responsePlot()), before));
}

void TestDspFilterForm::rateOf1008Hz()
{
    DspFilterOperation op;
    QWidget* form = op.optionsWidget();
    child<QComboBox>(form, "cb_samplingRate")->setCurrentIndex(1);
    const QVector<QCPGraphData> points = curve(op.responsePlot());
    QCOMPARE(points.size(), 1008);
    QCOMPARE(points.first().key, 0.0);
    // The points are half a hertz apart, so the last of 1008 lies at 1007 * 0.5 = 503.5 Hz. Half
    // the rate itself, 504 Hz, is the boxes' maximum but is not among the points.
    QVERIFY(std::fabs(points.last().key - 503.5) < 1e-3);
    QVERIFY(std::fabs(points.at(2).key - 1.0) < 1e-4); // single precision
    QCOMPARE(op.responsePlot()->xAxis->range().lower, 1.0);
    QCOMPARE(op.responsePlot()->xAxis->range().upper, 1018.0);
    QCOMPARE(child<QDoubleSpinBox>(form, "dsb_high")->maximum(), 504.0);
}

// Lowering the rate moves the boxes' maximum to half of it, and the spin boxes pull larger values
// down by themselves. At 372 Hz the limit is 186, so both the high edge of 2000 and the starting
// low edge of 244 become 186.
void TestDspFilterForm::lowerRateLowersMaximaAndClampsValues()
{
    DspFilterOperation op;
    QWidget* form = op.optionsWidget();
    auto* low = child<QDoubleSpinBox>(form, "dsb_low");
    auto* high = child<QDoubleSpinBox>(form, "dsb_high");
    high->setValue(2000.0);
    // Taken after the edge is set and before the rate changes, so it is the last valid curve, the
    // one that has to survive the refused setting below.
    const QVector<QCPGraphData> at2000 = curve(op.responsePlot());
    child<QComboBox>(form, "cb_samplingRate")->setCurrentIndex(0); // 372 Hz
    QCOMPARE(high->maximum(), 186.0);
    QCOMPARE(low->maximum(), 186.0);
    QCOMPARE(high->value(), 186.0);
    QCOMPARE(low->value(), 186.0);
    // A low-pass at half of the rate cannot be designed: red, and the last curve stays.
    QVERIFY(isRed(high));
    QVERIFY(!isRed(low)); // not used by a low-pass
    QVERIFY(sameCurve(curve(op.responsePlot()), at2000));
    high->setValue(100.0);
    QVERIFY(!isRed(high));
    // The 372 points show that the curve was redrawn at the new rate; the kept curve still had
    // 12166.
    QCOMPARE(curve(op.responsePlot()).size(), 372);
}

void TestDspFilterForm::typeChoosesTheBoxes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("lowEnabled");
    QTest::addColumn<bool>("highEnabled");
    QTest::addColumn<QString>("hint");
    QTest::newRow("LowPass") << "LowPass" << false << true << DspFilterOperation::highHint;
    QTest::newRow("HighPass") << "HighPass" << true << false << DspFilterOperation::lowHint;
    // A null QString compares equal to an empty one, so this row expects a label without text: a
    // type that uses both edges has no hint.
    QTest::newRow("BandPass") << "BandPass" << true << true << QString();
    QTest::newRow("BandStop") << "BandStop" << true << true << QString();
}

// Checks the same table on both forms, which name their hint label differently: lb_warning in the
// operation's form, lb_hint in the dialog.
void TestDspFilterForm::typeChoosesTheBoxes()
{
    QFETCH(QString, type);
    QFETCH(bool, lowEnabled);
    QFETCH(bool, highEnabled);
    QFETCH(QString, hint);
    DspFilterOperation op;
    QWidget* form = op.optionsWidget();
    auto* types = child<QComboBox>(form, "cb_type");
    // Setting a combo box to the text it already has changes nothing. Going through another type
    // first makes each row a real change, including LowPass, where the form starts; HighPass goes
    // through BandStop for the same reason.
    types->setCurrentText(type == QLatin1String("HighPass") ? QStringLiteral("BandStop") : QStringLiteral("HighPass"));
    types->setCurrentText(type);
    QCOMPARE(child<QDoubleSpinBox>(form, "dsb_low")->isEnabled(), lowEnabled);
    QCOMPARE(child<QDoubleSpinBox>(form, "dsb_high")->isEnabled(), highEnabled);
    QCOMPARE(child<QLabel>(form, "lb_warning")->text(), hint);

    DspFilterDialog dialog;
    // Set directly, without a detour. As the dialog also starts at LowPass, that row checks its
    // starting state rather than a change.
    child<QComboBox>(&dialog, "cb_type")->setCurrentText(type);
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "dsb_low")->isEnabled(), lowEnabled);
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "dsb_high")->isEnabled(), highEnabled);
    QCOMPARE(child<QLabel>(&dialog, "lb_hint")->text(), hint);
}

void TestDspFilterForm::familyShowsItsRippleControls()
{
    // pass and stop say whether the family shows the box and the label for the ripple of that
    // band.
    struct Case
    {
        const char* family;
        bool pass;
        bool stop;
    };
    // Both forms are reused for all cases, so each step also checks that the controls of the
    // family before are put away: ChebyshevII to ChebyshevI swaps the pair, and Bessel must then
    // hide the pass ripple.
    const Case cases[] = {{"ChebyshevII", false, true}, {"ChebyshevI", true, false}, {"Bessel", false, false},
                          {"Butterworth", false, false}};
    DspFilterOperation op;
    QWidget* form = op.optionsWidget();
    DspFilterDialog dialog;
    for (const Case& c : cases) {
        // The operation's family box is hidden; set by a program it still rules the ripples.
        child<QComboBox>(form, "cb_FilterName")->setCurrentText(QLatin1String(c.family));
        QCOMPARE(!child<QWidget>(form, "dsb_passRipple")->isHidden(), c.pass);
        QCOMPARE(!child<QWidget>(form, "lb_passRipple")->isHidden(), c.pass);
        QCOMPARE(!child<QWidget>(form, "dsb_stopRipple")->isHidden(), c.stop);
        QCOMPARE(!child<QWidget>(form, "lb_stopRipple")->isHidden(), c.stop);

        child<QComboBox>(&dialog, "cb_family")->setCurrentText(QLatin1String(c.family));
        QCOMPARE(!child<QWidget>(&dialog, "dsb_passRipple")->isHidden(), c.pass);
        QCOMPARE(!child<QWidget>(&dialog, "lb_passRipple")->isHidden(), c.pass);
        QCOMPARE(!child<QWidget>(&dialog, "dsb_stopRipple")->isHidden(), c.stop);
        QCOMPARE(!child<QWidget>(&dialog, "lb_stopRipple")->isHidden(), c.stop);
    }
}

// Four pairs that between them cover each family and each type once, rather than all sixteen
// combinations.
void TestDspFilterForm::curveAgreesWithTheFilter_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("type");
    QTest::newRow("Bessel low-pass") << "Bessel" << "LowPass";
    QTest::newRow("Chebyshev I band-pass") << "ChebyshevI" << "BandPass";
    QTest::newRow("Chebyshev II band-stop") << "ChebyshevII" << "BandStop";
    QTest::newRow("Butterworth high-pass") << "Butterworth" << "HighPass";
}

// Designs a second filter from the parameters the dialog reports and works out its gain
// separately, so the drawn curve, the boxes and readParam() must all agree.
void TestDspFilterForm::curveAgreesWithTheFilter()
{
    QFETCH(QString, family);
    QFETCH(QString, type);
    DspFilterDialog dialog;
    child<QComboBox>(&dialog, "cb_family")->setCurrentText(family);
    child<QComboBox>(&dialog, "cb_type")->setCurrentText(type);
    child<QComboBox>(&dialog, "cb_samplingRate")->setCurrentIndex(2); // 2534 Hz
    child<QDoubleSpinBox>(&dialog, "dsb_low")->setValue(200.0);
    child<QDoubleSpinBox>(&dialog, "dsb_high")->setValue(600.0);
    const DspFilterFactory::DspFilterParam p = dialog.readParam();
    QCOMPARE(p.samplingRate, 2534.0);
    // The unique_ptr takes over the raw pointer from createFilter and deletes it, also when a
    // check ends the test early. The next line tests for null before it asks isValid().
    const std::unique_ptr<Dsp::Filter> filter(DspFilterFactory::createFilter(p));
    QVERIFY(filter && filter->isValid());
    const QVector<QCPGraphData> points = curve(dialog.responsePlot());
    QCOMPARE(points.size(), 2534);
    // Point 0 is left out. With points half a hertz apart, as in rateOf1008Hz, these are 0.5, 100,
    // 200, 400, 600 and 1266.5 Hz: both edges, the middle of the band, and places outside it up to
    // just below half the rate.
    for (int i : {1, 200, 400, 800, 1200, 2533}) {
        const double f = points.at(i).key / p.samplingRate;
        // response() takes the frequency as a fraction of the rate, so 600 Hz goes in as about
        // 0.237. A magnitude of 0.1 gives -20 dB; a magnitude of zero gives minus infinity, which
        // the floor turns into the -100 that the plot draws.
        const double db = std::max(-100.0, 20.0 * std::log10(std::abs(filter->response(f))));
        QVERIFY2(std::fabs(points.at(i).value - db) < 1e-3,
                 qPrintable(QStringLiteral("%1 Hz: %2 / %3").arg(points.at(i).key).arg(points.at(i).value).arg(db)));
    }
}

// The two ways of filling the list differ: setAvailableHeaders leaves out the empty header and the
// lone line break, while setHeaders keeps all four, so its rows match the headers one to one.
void TestDspFilterForm::headerLists()
{
    DspFilterOperation op;
    op.setAvailableHeaders({"A", "", "\n", "B"}, 12);
    QWidget* form = op.optionsWidget();
    auto* list = child<QListWidget>(form, "list_Frames");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("A"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("B"));
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(op.batchOptionsWidget(), form);

    op.setHeaders({"A", "", "\n", "B"});
    QCOMPARE(list->count(), 4);
    // No readOptions has run yet, so this is the full list and not the selection.
    QCOMPARE(op.tracesToProcess(), (QStringList{"A", "", "\n", "B"}));
}

void TestDspFilterForm::readOptionsTwiceWithTwoTraces()
{
    DspFilterOperation op;
    op.setAvailableHeaders({"A", "B", "C"}, 3);
    QWidget* form = op.optionsWidget();
    auto* list = child<QListWidget>(form, "list_Frames");
    // Filling the list makes row 0 current, which can leave it selected. Clearing first means that
    // the two rows set below are the whole selection.
    list->clearSelection();
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    child<QComboBox>(form, "cb_type")->setCurrentText(QStringLiteral("HighPass"));
    child<QDoubleSpinBox>(form, "dsb_low")->setValue(5.0);
    op.readOptions();
    op.readOptions();
    // The numbers are places among the chosen traces, A at 0 and C at 1, not the list rows 0 and
    // 2. The second readOptions adds the same pair again, while tracesToProcess still names each
    // trace once.
    QCOMPARE(op.selectedIndexes(), (QList<int>{0, 1, 0, 1}));
    QCOMPARE(op.tracesToProcess(), (QStringList{"A", "C"}));
    const DspFilterFactory::DspFilterParam p = op.params();
    QCOMPARE(p.type, QStringLiteral("HighPass"));
    QCOMPARE(p.lowCutoff, 5.0);
    QCOMPARE(p.family, QStringLiteral("Butterworth"));
    QCOMPARE(p.order, 10);
    // The ripples are read from their boxes even though a Butterworth filter hides them, so the
    // starting values come through.
    QCOMPARE(p.passBandRipple, 0.01);
    QCOMPARE(p.stopBandRipple, 30.0);
    QCOMPARE(p.samplingRate, 12166.0);
    QCOMPARE(op.suffix(), QStringLiteral("HighPass"));
}

void TestDspFilterForm::resultHeadersFollowSelectionAndType()
{
    DspFilterOperation op;
    // Made before the headers are set, since a spy records just the signals sent after it was
    // created.
    QSignalSpy announced(&op, &TracesOperation::resultHeadersChanged);
    op.setHeaders({"A", "B"});
    QWidget* form = op.batchOptionsWidget();
    auto* list = child<QListWidget>(form, "list_Frames");
    list->selectAll();
    QCOMPARE(op.selectedHeaders(), (QStringList{"A", "B"}));
    // A result is named after its trace, a blank and the suffix, and the suffix is the filter
    // type. Changing the type must therefore rename all results without a new selection.
    QCOMPARE(op.resultHeaders(), (QStringList{"A LowPass", "B LowPass"}));
    child<QComboBox>(form, "cb_type")->setCurrentText(QStringLiteral("HighPass"));
    QCOMPARE(op.resultHeaders(), (QStringList{"A HighPass", "B HighPass"}));
    // The exact number of signals is left open; what matters is that the last one carries the
    // names in force now.
    QVERIFY(announced.count() >= 2);
    QCOMPARE(announced.last().first().toStringList(), (QStringList{"A HighPass", "B HighPass"}));
    // The name the next step checks for is the one the result is stored under.
    QCOMPARE(op.resultHeaderFor(QStringLiteral("A")), QStringLiteral("A HighPass"));
}

void TestDspFilterForm::dialogRules()
{
    DspFilterDialog dialog;
    auto* low = child<QDoubleSpinBox>(&dialog, "dsb_low");
    auto* high = child<QDoubleSpinBox>(&dialog, "dsb_high");
    auto* type = child<QComboBox>(&dialog, "cb_type");
    ResponsePlot* plot = dialog.responsePlot();
    QCOMPARE(type->currentText(), QStringLiteral("LowPass"));
    QCOMPARE(curve(plot).size(), 12166);
    // The band-pass steps below must draw nothing until the high edge reaches 3000. That includes
    // the moments right after the type changes and after low becomes 200, so this also relies on
    // the dialog's starting edges not forming a valid band.
    const QVector<QCPGraphData> lowPass = curve(plot);
    // A band-pass with its low edge above its high edge: both red, the curve stays.
    type->setCurrentText(QStringLiteral("BandPass"));
    low->setValue(200.0);
    high->setValue(100.0);
    QVERIFY(isRed(low) && isRed(high));
    QVERIFY(sameCurve(curve(plot), lowPass));
    high->setValue(3000.0);
    QVERIFY(!isRed(low) && !isRed(high));
    QVERIFY(!sameCurve(curve(plot), lowPass));
    // A lower rate lowers both maxima; the high edge comes down to half of it and is red.
    child<QComboBox>(&dialog, "cb_samplingRate")->setCurrentIndex(2);
    QCOMPARE(high->maximum(), 1267.0);
    QCOMPARE(low->maximum(), 1267.0);
    QCOMPARE(high->value(), 1267.0);
    QVERIFY(isRed(high));
    // readParam() reports what the boxes hold even while one is red, so getting parameters back
    // does not mean that a filter can be designed from them.
    const DspFilterFactory::DspFilterParam p = dialog.readParam();
    QCOMPARE(p.type, QStringLiteral("BandPass"));
    QCOMPARE(p.samplingRate, 2534.0);
}

// Makes no comparisons. The values are chosen so that both forms show a drawn curve and no red
// box: the edges are in order and below half the rate, 6083 Hz for the form and 504 Hz for the
// dialog.
void TestDspFilterForm::screenshots()
{
    DspFilterOperation op;
    op.setAvailableHeaders({"GCaMP_470", "Isosbestic_405", "Red_560"}, 60);
    QWidget* form = op.optionsWidget();
    child<QListWidget>(form, "list_Frames")->item(0)->setSelected(true);
    child<QComboBox>(form, "cb_type")->setCurrentText(QStringLiteral("BandPass"));
    child<QDoubleSpinBox>(form, "dsb_low")->setValue(30.0);
    child<QDoubleSpinBox>(form, "dsb_high")->setValue(3000.0);
    form->resize(820, 480);
    saveShot(form, QStringLiteral("issue-54-filter-form.png"));

    DspFilterDialog dialog;
    child<QComboBox>(&dialog, "cb_family")->setCurrentText(QStringLiteral("ChebyshevII"));
    child<QComboBox>(&dialog, "cb_type")->setCurrentText(QStringLiteral("BandStop"));
    child<QDoubleSpinBox>(&dialog, "dsb_low")->setValue(45.0);
    child<QDoubleSpinBox>(&dialog, "dsb_high")->setValue(65.0);
    child<QComboBox>(&dialog, "cb_samplingRate")->setCurrentIndex(1);
    dialog.resize(820, 420);
    saveShot(&dialog, QStringLiteral("issue-54-filter-dialog.png"));
}

QTEST_MAIN(TestDspFilterForm)
#include "test_dspfilterform.moc"

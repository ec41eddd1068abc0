/*
 * Checks the axis rects that a ChannelPlot holds: their defaults, the limits of their value axes
 * and the dialogs that a double click on an axis opens. Data rows name a kind of rect as text,
 * make builds it, and the tests work on it through ChannelAxisRect. Each test declares the plot
 * before the shared pointers to its rects, so the rects are destroyed first, while the plot still
 * exists. Tests that act through the plot or its signals first choose a main rect with
 * setMainAxisRect.
 */
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "plots/ChannelPlot.h"
#include "plots/IntanAxisRect.h"
#include "plots/LedAxisRect.h"
#include "tests/plots/PlotTestUtils.h"
#include "plots/ProbeAxisRect.h"
#include "plots/StateAxisRect.h"
#include "plots/VoltAxisRect.h"

class TestUnitAxisRects : public QObject
{
    Q_OBJECT

private slots:
    void kindsAndDefaults_data();
    void kindsAndDefaults();
    void clamp_data();
    void clamp();
    void stateRectKeepsItsValueRange();
    void doubleClickOpensExactlyOneDialog_data();
    void doubleClickOpensExactlyOneDialog();
    void ledValueDialogAppliesAllowedRange();
    void intanRectClampsDraggedRange();

private:
    // A name that matches none of the four comparisons gives an IntanAxisRect, so a misspelt kind
    // in a data row would silently test that one. The caller takes ownership of the result.
    static ChannelAxisRect* make(const QString& kind, ChannelPlot* plot)
    {
        if (kind == "volt")
            return new VoltAxisRect(plot, true);
        if (kind == "state")
            return new StateAxisRect(plot, true);
        if (kind == "led")
            return new LedAxisRect(plot, true);
        if (kind == "probe") {
            auto* probe = new ProbeAxisRect(plot, true);
            // The probe rect is put into the layout by hand, while the other kinds are built
            // without this step; kindsAndDefaults expects one rect in the plot for each of them.
            // Using rowCount() as the row appends it below what is there, so it cannot land on an
            // occupied cell.
            plot->plotLayout()->addElement(plot->plotLayout()->rowCount(), 0, probe);
            return probe;
        }
        return new IntanAxisRect(plot, true);
    }
};

void TestUnitAxisRects::kindsAndDefaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<QCPRange>("defaultY");
    QTest::addColumn<QString>("label");
    QTest::newRow("volt") << "volt" << 2 << QCPRange(-0.5, 5.5) << "Voltage (V)";
    QTest::newRow("state") << "state" << 1 << QCPRange(-0.1, 1.1) << "State (ON-OFF)";
    QTest::newRow("led") << "led" << 3 << QCPRange(-1, 200) << "LED\n(mA)";
    // The probe shares type 2 with volt, so the type number alone does not tell these two apart.
    QTest::newRow("probe") << "probe" << 2 << QCPRange(-6, 6) << "Electrode 0\n(mV)";
    QTest::newRow("intan") << "intan" << 5 << QCPRange(-10, 10) << "";
}

void TestUnitAxisRects::kindsAndDefaults()
{
    QFETCH(QString, kind);
    QFETCH(int, type);
    QFETCH(QCPRange, defaultY);
    QFETCH(QString, label);
    ChannelPlot plot;
    QSharedPointer<ChannelAxisRect> rect(make(kind, &plot));
    QCOMPARE(rect->getAxisRectType(), type);
    QCOMPARE(*rect->getDefaultX(), QCPRange(0, 10));
    QCOMPARE(*rect->getDefaultY(), defaultY);
    // The default must also be on the axis straight after construction, not just be available from
    // the getter.
    QCOMPARE(rect->axis(QCPAxis::atLeft)->range(), defaultY);
    QCOMPARE(rect->axis(QCPAxis::atLeft)->label(), label);
    QCOMPARE(plot.axisRectCount(), 1);
    QCOMPARE(rect->margins().left(), kind == "intan" ? 45 : 95);
}

void TestUnitAxisRects::clamp_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QCPRange>("asked");
    QTest::addColumn<QCPRange>("shown");
    QTest::newRow("volt low") << "volt" << QCPRange(-30, 10) << QCPRange(-25, 10);
    QTest::newRow("volt high") << "volt" << QCPRange(-10, 40) << QCPRange(-10, 25);
    QTest::newRow("volt both") << "volt" << QCPRange(-30, 40) << QCPRange(-25, 25);
    // Replacing the lower bound of -30 with -25 puts it above the upper bound of -28; in ascending
    // order the pair reads -28 .. -25.
    QTest::newRow("volt below floor") << "volt" << QCPRange(-30, -28) << QCPRange(-28, -25);
    QTest::newRow("volt inside") << "volt" << QCPRange(-2, 3) << QCPRange(-2, 3);
    QTest::newRow("led low") << "led" << QCPRange(-5, 100) << QCPRange(-1, 100);
    // The limit for the LED axis, 250, lies above the 200 of its default range, so a user can zoom
    // out past the default.
    QTest::newRow("led high") << "led" << QCPRange(0, 300) << QCPRange(0, 250);
    QTest::newRow("probe both") << "probe" << QCPRange(-40, 40) << QCPRange(-25, 25);
    // For this kind the limits equal the default range of -10 .. 10.
    QTest::newRow("intan both") << "intan" << QCPRange(-30, 30) << QCPRange(-10, 10);
    QTest::newRow("intan high") << "intan" << QCPRange(-8, 12) << QCPRange(-8, 10);
}

void TestUnitAxisRects::clamp()
{
    QFETCH(QString, kind);
    QFETCH(QCPRange, asked);
    QFETCH(QCPRange, shown);
    ChannelPlot plot;
    QSharedPointer<ChannelAxisRect> rect(make(kind, &plot));
    rect->setRangeY(asked);
    QCOMPARE(rect->axis(QCPAxis::atLeft)->range(), shown);
}

void TestUnitAxisRects::stateRectKeepsItsValueRange()
{
    ChannelPlot plot;
    QSharedPointer<ChannelAxisRect> volt(new VoltAxisRect(&plot, true));
    QSharedPointer<ChannelAxisRect> state(new StateAxisRect(&plot, true));
    plot.setMainAxisRect(volt);
    // The range is set through the plot, which holds both rects. The volt rect takes it, while the
    // state rect stays at its default.
    plot.setRangeY(QCPRange(-3, 3));
    QCOMPARE(volt->axis(QCPAxis::atLeft)->range(), QCPRange(-3, 3));
    QCOMPARE(state->axis(QCPAxis::atLeft)->range(), QCPRange(-0.1, 1.1));
}

void TestUnitAxisRects::doubleClickOpensExactlyOneDialog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("leftAxis");
    QTest::addColumn<QStringList>("dialogs");
    QTest::newRow("volt value") << "volt" << true << QStringList{"AxisYMenu"};
    QTest::newRow("volt time") << "volt" << false << QStringList{"AxisXMenu"};
    QTest::newRow("state value: none") << "state" << true << QStringList{};
    QTest::newRow("state time") << "state" << false << QStringList{"AxisXMenu"};
    QTest::newRow("probe value") << "probe" << true << QStringList{"AxisYMenu"};
    QTest::newRow("intan time") << "intan" << false << QStringList{"AxisXMenu"};
}

// Every rect of a plot hears every axis double click; only the owner of the axis answers.
void TestUnitAxisRects::doubleClickOpensExactlyOneDialog()
{
    QFETCH(QString, kind);
    QFETCH(bool, leftAxis);
    QFETCH(QStringList, dialogs);
    ChannelPlot plot;
    QSharedPointer<ChannelAxisRect> first(new VoltAxisRect(&plot, true));
    QSharedPointer<ChannelAxisRect> clicked(make(kind, &plot));
    // The clicked rect has a neighbour on either side, so an answer from a rect that does not own
    // the axis would add a second dialog to the list.
    QSharedPointer<ChannelAxisRect> third(new LedAxisRect(&plot, true));
    plot.setMainAxisRect(first);
    // The slots run inside the emit below, so the watcher must exist before it to see a dialog
    // open.
    ModalWatcher watcher;
    QMouseEvent event(QEvent::MouseButtonDblClick, QPoint(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCPAxis* axis = clicked->axis(leftAxis ? QCPAxis::atLeft : QCPAxis::atBottom);
    // Emitting the signal directly skips QCustomPlot's hit test. The axis is passed as an
    // argument, so the event's position need not lie on it.
    emit plot.axisDoubleClick(axis, QCPAxis::spAxis, &event);
    // Comparing whole lists catches a missing dialog, a wrong one and an extra one alike.
    QCOMPARE(watcher.opened, dialogs);
}

void TestUnitAxisRects::ledValueDialogAppliesAllowedRange()
{
    ChannelPlot plot;
    QSharedPointer<ChannelAxisRect> led(new LedAxisRect(&plot, true));
    plot.setMainAxisRect(led);
    QString minText;
    ModalWatcher watcher([&](QDialog* dialog) {
        // The text is read before the click on OK, which may close the dialog.
        minText = dialog->findChild<QDoubleSpinBox*>("dsb_min")->text();
        dialog->findChild<QPushButton*>("pb_ok")->click();
    });
    QMouseEvent event(QEvent::MouseButtonDblClick, QPoint(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    emit plot.axisDoubleClick(led->axis(QCPAxis::atLeft), QCPAxis::spAxis, &event);
    QCOMPARE(watcher.opened, QStringList{"AxisYMenu"});
    // The LED axis starts at -1, but the dialog offers 0.000 mA as its minimum. Accepting it
    // unchanged therefore moves the range from -1 .. 200 to 0 .. 200.
    QCOMPARE(minText, QString("0.000 mA"));
    QCOMPARE(led->axis(QCPAxis::atLeft)->range(), QCPRange(0, 200));
}

void TestUnitAxisRects::intanRectClampsDraggedRange()
{
    ChannelPlot plot;
    QSharedPointer<ChannelAxisRect> rect(new IntanAxisRect(&plot, true));
    plot.setMainAxisRect(rect);
    // A plain channel plot passes the clamped range on as it is.
    rect->axis(QCPAxis::atLeft)->setRange(QCPRange(-8, 12));
    // The range was set on the axis itself, as a drag does, not through setRangeY. The rect still
    // has to cut the 12 down to 10 and leave the -8.
    QCOMPARE(rect->axis(QCPAxis::atLeft)->range(), QCPRange(-8, 10));
}

QTEST_MAIN(TestUnitAxisRects)
#include "test_unitaxisrects.moc"

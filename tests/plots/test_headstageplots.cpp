/*
 * Checks the two headstage plots, which stack several axis rects and keep their value ranges,
 * traces and time axis labels in step. The Tavo plot has four probe rects above an LED rect, and
 * its main rect carries the LED trace; the Intan plot has one rect for each electrode it is given.
 * Each test first calls the matching arrange helper, because the rects it looks at come from
 * there. It then changes a range, the records or the visibility, and checks the other rects and
 * the emitted signals.
 */
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include "tests/plots/PlotTestUtils.h"

class TestHeadstagePlots : public QObject
{
    Q_OBJECT

private slots:
    void tavoLayout();
    void tavoProbeRangeShared_data();
    void tavoProbeRangeShared();
    void tavoGraphsProperties();
    void tavoUpdateOrder();
    void tavoMenuOutsideRects();
    void tavoVisibilityFromMenu();
    void intanSymmetricRange_data();
    void intanSymmetricRange();
    void intanDragSequence();
    void intanGraphsProperties();
    void intanVisibility();

private:
    // Unpacks the first argument of each recorded signal, in the order of emission, so that a
    // whole sequence can be compared at once.
    static QList<QCPRange> emitted(const QSignalSpy& spy)
    {
        QList<QCPRange> result;
        for (const QList<QVariant>& args : spy)
            result << args.at(0).value<QCPRange>();
        return result;
    }
};

void TestHeadstagePlots::tavoLayout()
{
    TavoChannelPlot plot;
    arrangeTavoPlot(&plot);
    QCOMPARE(plot.axisRectCount(), 5);
    for (int row = 0; row < 4; ++row) {
        auto* probe = qobject_cast<ProbeAxisRect*>(plot.axisRect(row));
        QVERIFY(probe);
        // Rows count from 0 and electrodes from 1.
        QCOMPARE(probe->getElectrodeNumber(), row + 1);
        QCOMPARE(probe->axis(QCPAxis::atLeft)->label(), QString("Electrode %1\n(mV)").arg(row + 1));
        // At least 65 pixels, one margin for every rect (value axes in one line), wide enough
        // for the LED rect's title and tick labels.
        QVERIFY(probe->margins().left() >= 65);
        QCOMPARE(probe->margins().left(), plot.axisRect(4)->margins().left());
    }
    QVERIFY(qobject_cast<LedAxisRect*>(plot.axisRect(4)));
    QCOMPARE(plot.xAxis, plot.getMainAxisRect()->axis(QCPAxis::atBottom));
}

void TestHeadstagePlots::tavoProbeRangeShared_data()
{
    QTest::addColumn<QCPRange>("dragged");
    QTest::addColumn<QCPRange>("shown");
    QTest::addColumn<QList<QCPRange>>("expected");
    QTest::newRow("inside the clamp") << QCPRange(-10, 10) << QCPRange(-10, 10) << QList<QCPRange>{QCPRange(-10, 10)};
    // Two signals are expected here, first the range cut to 25 on each side and then the range as
    // dragged. The axes and getProbeRangeY end at the cut range, so a listener must not take the
    // last signal for what is shown.
    QTest::newRow("beyond the clamp") << QCPRange(-40, 40) << QCPRange(-25, 25)
                                      << QList<QCPRange>{QCPRange(-25, 25), QCPRange(-40, 40)};
}

void TestHeadstagePlots::tavoProbeRangeShared()
{
    QFETCH(QCPRange, dragged);
    QFETCH(QCPRange, shown);
    QFETCH(QList<QCPRange>, expected);
    TavoChannelPlot plot;
    arrangeTavoPlot(&plot);
    QSignalSpy spy(&plot, &ChannelPlot::rangeYChanged);
    const QCPRange ledBefore = plot.getMainAxisRect()->axis(QCPAxis::atLeft)->range();
    // Changes the second probe's axis alone; the other three have to follow, while the LED axis
    // keeps its own range.
    plot.getAxisRects().at(1)->axis(QCPAxis::atLeft)->setRange(dragged);
    for (const auto& probe : plot.getAxisRects())
        QCOMPARE(probe->axis(QCPAxis::atLeft)->range(), shown);
    QCOMPARE(plot.getProbeRangeY(), shown);
    QCOMPARE(plot.getMainAxisRect()->axis(QCPAxis::atLeft)->range(), ledBefore);
    QCOMPARE(emitted(spy), expected);
}

void TestHeadstagePlots::tavoGraphsProperties()
{
    TavoChannelPlot plot;
    arrangeTavoPlot(&plot);
    auto led = makeProperties(0, 0, -1, "LED");
    auto p3b = makeProperties(3, 1, -1, "E3b");
    auto p3a = makeProperties(3, 0, -1, "E3a");
    auto p1 = makeProperties(1, 0, -1, "E1");
    // The first argument of makeProperties picks the rect: 0 is the LED, 3 the third probe, at
    // index 2. The second sets the place within the rect, so E3a comes before E3b although it is
    // passed later.
    plot.setGraphsProperties({led, p3b, p1, p3a});
    QCOMPARE(plot.getMainAxisRect()->graphs().size(), 1);
    QCOMPARE(plot.getMainAxisRect()->graphs().first()->name(), QString("LED"));
    const auto rects = plot.getAxisRects();
    QCOMPARE(rects.at(0)->graphs().size(), 1);
    QCOMPARE(rects.at(1)->graphs().size(), 0);
    QCOMPARE(rects.at(2)->graphs().size(), 2);
    QCOMPARE(rects.at(2)->graphs().at(0)->name(), QString("E3a"));
    QCOMPARE(rects.at(2)->graphs().at(1)->name(), QString("E3b"));

    // An empty list gives every rect an empty list.
    TavoChannelPlot empty;
    arrangeTavoPlot(&empty);
    empty.setGraphsProperties({});
    QCOMPARE(empty.graphCount(), 0);
}

void TestHeadstagePlots::tavoUpdateOrder()
{
    TavoChannelPlot plot;
    arrangeTavoPlot(&plot);
    auto a = makeProperties(0, 0, 5);
    auto b = makeProperties(1, 0, -1);
    auto c = makeProperties(2, 0, 7);
    auto d = makeProperties(3, 0, -1);
    plot.updateGraphsProperties({a, b, c, d});
    // Records whose third argument is -1 come first and in reverse, d before b; those with a
    // channel, a and c, follow in the order given.
    QCOMPARE(plot.getGraphsProperties(), (QList<QSharedPointer<GraphProperties>>{d, b, a, c}));
}

void TestHeadstagePlots::tavoMenuOutsideRects()
{
    TavoChannelPlot plot;
    arrangeTavoPlot(&plot);
    showPlot(&plot);
    // The point lies outside the widget, so there is no rect under it and the menu holds just the
    // entry for the whole plot.
    plot.buildContextMenu(QPoint(-10, -10), plot.getAxisRectAt(QPoint(-10, -10)));
    QStringList texts;
    for (QAction* action : plot.lastContextMenu()->actions())
        if (!action->isSeparator())
            texts << action->text();
    QCOMPARE(texts, QStringList{"Graph(s) visibility"});
    // Closed before the next menu is built, so that two popups are never open together.
    plot.lastContextMenu()->close();

    // Over a rect with data: instant values, note entries, then the visibility entry.
    plot.setGraphsProperties({makeProperties(0), makeProperties(2)});
    auto* graph = static_cast<ChannelGraph*>(plot.getAxisRects().at(1)->graphs().first());
    graph->getDataModel()->addProcessedPoints({QPointF(1, 1), QPointF(2, 2)});
    const QPoint inside = plot.getAxisRects().at(1)->rect().center();
    plot.buildContextMenu(inside, plot.getAxisRectAt(inside));
    texts.clear();
    for (QAction* action : plot.lastContextMenu()->actions())
        if (!action->isSeparator())
            texts << action->text();
    QCOMPARE(texts, (QStringList{"Show Instant Value(s)", "Add Note", "Edit Note", "Delete Note",
                                 "Graph(s) visibility"}));
    plot.lastContextMenu()->close();
}

// The visibility dialog's choice is applied however the dialog was closed, and the time axis
// moves to the last visible electrode when the LED rect is hidden.
void TestHeadstagePlots::tavoVisibilityFromMenu()
{
    TavoChannelPlot plot;
    arrangeTavoPlot(&plot);
    showPlot(&plot);
    // Has to exist before the action is triggered, since the dialog is modal and the callback is
    // what operates and closes it.
    ModalWatcher watcher([](QDialog* dialog) {
        dialog->findChild<QCheckBox*>("cb_probe4")->setChecked(false);
        dialog->findChild<QCheckBox*>("cb_led")->setChecked(false);
        dialog->close();
    });
    plot.buildContextMenu(QPoint(-10, -10), nullptr);
    QAction* visibility = plot.lastContextMenu()->actions().last();
    QCOMPARE(visibility->text(), QString("Graph(s) visibility"));
    visibility->trigger();
    QCOMPARE(watcher.opened, QStringList{"GraphVisibilityDialog"});
    const auto probes = plot.getAxisRects();
    QVERIFY(!plot.getMainAxisRect()->visible());
    QVERIFY(!probes.at(3)->visible());
    QVERIFY(probes.at(2)->visible());
    // The last visible probe gets a maximum height of 1000, while the hidden one below is held to
    // 0 so that it takes up no room.
    QCOMPARE(probes.at(2)->maximumSize(), QSize(2000, 1000));
    QVERIFY(probes.at(2)->axis(QCPAxis::atBottom)->tickLabels());
    // Compares shared pointers, so the probe has to use the very ticker of the plot's time axis,
    // not one like it.
    QCOMPARE(probes.at(2)->axis(QCPAxis::atBottom)->ticker(), plot.xAxis->ticker());
    QVERIFY(!probes.at(0)->axis(QCPAxis::atBottom)->tickLabels());
    QCOMPARE(probes.at(3)->maximumSize(), QSize(2000, 0));
}

void TestHeadstagePlots::intanSymmetricRange_data()
{
    QTest::addColumn<QCPRange>("asked");
    QTest::addColumn<QCPRange>("shown");
    // Half the width asked for goes to each side of zero: 6 - 2 = 4 gives -2 to 2. The centre of
    // the asked range is dropped.
    QTest::newRow("made symmetric") << QCPRange(2, 6) << QCPRange(-2, 2);
    // Half of 60 would be 30 on each side, which the clamp cuts to 10.
    QTest::newRow("clamped") << QCPRange(-30, 30) << QCPRange(-10, 10);
}

void TestHeadstagePlots::intanSymmetricRange()
{
    QFETCH(QCPRange, asked);
    QFETCH(QCPRange, shown);
    IntanChannelPlot plot;
    arrangeIntanPlot(&plot, {0, 1, 2});
    plot.setRangeY(QCPRange(-5, 5));  // away from the initial range
    QSignalSpy spy(&plot, &ChannelPlot::rangeYChanged);
    plot.setRangeY(asked);
    for (QCPAxisRect* rect : plot.axisRects())
        QCOMPARE(rect->axis(QCPAxis::atLeft)->range(), shown);
    QCOMPARE(spy.count(), 1);
    // The range asked for still differs from the one shown, but it leads to the same result, so no
    // second signal may follow.
    plot.setRangeY(asked);
    QCOMPARE(spy.count(), 1);
}

void TestHeadstagePlots::intanDragSequence()
{
    IntanChannelPlot plot;
    arrangeIntanPlot(&plot, {0, 1, 2});
    QSignalSpy spy(&plot, &ChannelPlot::rangeYChanged);
    plot.axisRect(1)->axis(QCPAxis::atLeft)->setRange(QCPRange(-8, 12));
    // -8 to 12 is 20 wide, so half of it on each side gives the final -10 to 10. A signal with -9
    // to 9 is expected before that one.
    QCOMPARE(emitted(spy), (QList<QCPRange>{QCPRange(-9, 9), QCPRange(-10, 10)}));
    for (QCPAxisRect* rect : plot.axisRects())
        QCOMPARE(rect->axis(QCPAxis::atLeft)->range(), QCPRange(-10, 10));
    QCOMPARE(plot.getElectrodeRangeY(), QCPRange(-10, 10));
}

void TestHeadstagePlots::intanGraphsProperties()
{
    IntanChannelPlot plot;
    // The list holds zero-based electrode numbers, so the 4 in second place is labelled E5.
    arrangeIntanPlot(&plot, {0, 4, 7});
    QCOMPARE(plot.axisRect(1)->axis(QCPAxis::atLeft)->label(), QString("E5"));
    auto a = makeProperties(0, 0, -1, "a");
    auto b = makeProperties(0, 1, -1, "b");
    auto c = makeProperties(1, 0, -1, "c");
    auto d = makeProperties(2, 1, -1, "d");
    auto e = makeProperties(2, 0, -1, "e");
    // Here the first argument is the rect's place in the list, not its electrode number: 2 means
    // the rect of electrode 7. getAxisRects leaves out the main rect, so that one is found at
    // index 1.
    plot.setGraphsProperties({a, b, c, d, e});
    QCOMPARE(plot.getMainAxisRect()->graphs().size(), 2);
    QCOMPARE(plot.getAxisRects().at(0)->graphs().size(), 1);
    QCOMPARE(plot.getAxisRects().at(1)->graphs().size(), 2);
    QCOMPARE(plot.getAxisRects().at(1)->getPhysicalDataModelIdx(), 2);
    // Sorted by the second argument, e with 0 before d with 1, although d was passed first.
    QCOMPARE(plot.getGraphsPropertiesOfDataModel(2), (QList<QSharedPointer<GraphProperties>>{e, d}));

    // Re-describing the traces styles each rect from its own data model's records.
    e->graphName = "e2";
    d->graphName = "d2";
    plot.updateGraphsProperties({a, b, c, d, e});
    QCOMPARE(plot.getAxisRects().at(1)->graphs().at(0)->name(), QString("e2"));
    QCOMPARE(plot.getAxisRects().at(1)->graphs().at(1)->name(), QString("d2"));
    QVERIFY(plot.legend->visible());
}

void TestHeadstagePlots::intanVisibility()
{
    IntanChannelPlot plot;
    arrangeIntanPlot(&plot, {0, 1, 2});
    QCPAxisRect* third = plot.axisRect(2);
    // The tick labels of the time axis belong to the lowest visible rect. Once the third is
    // hidden, the second has to take them over while the first stays without.
    QVERIFY(third->axis(QCPAxis::atBottom)->tickLabels());
    plot.setAxisRectsVisibility({true, true, false});
    QVERIFY(!plot.axisRect(2)->visible());
    QVERIFY(plot.axisRect(1)->axis(QCPAxis::atBottom)->visible());
    QVERIFY(plot.axisRect(1)->axis(QCPAxis::atBottom)->tickLabels());
    QVERIFY(!plot.axisRect(0)->axis(QCPAxis::atBottom)->tickLabels());

    IntanChannelPlot single;
    arrangeIntanPlot(&single, {3});
    single.setAxisRectsVisibility({true});
    // With a single electrode the rule differs: its rect is visible and the last one, yet it is
    // expected to have no tick labels after the call.
    QVERIFY(!single.axisRect(0)->axis(QCPAxis::atBottom)->tickLabels());
}

QTEST_MAIN(TestHeadstagePlots)
#include "test_headstageplots.moc"

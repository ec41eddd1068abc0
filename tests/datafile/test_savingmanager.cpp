/*
 * Checks how SavingManager turns DataModel traces into OpenCV matrices and header rows. Small
 * helpers build traces from known times and values, and each test passes them to a SavingManager
 * and compares sizes and single cells with hand-computed results. Column 0 of a matrix holds the
 * time and the later columns hold trace values, with NaN for an empty cell. Maps of matrices use
 * key -1 for the shared time axis, while a de-interleaved trace gets its own matrix under its
 * one-based position in the model list. Calls that take samples also shorten the models, so within
 * a test later checks depend on earlier calls.
 */
#include <QtTest>

#include <cmath>
#include <limits>

#include "plots/ChannelGraph.h"
#include "usb/DataModel.h"
#include "datafile/SavingManager.h"

#include <qcustomplot.h>

namespace
{
const double NaN = std::numeric_limits<double>::quiet_NaN();

using Points = QVector<QPair<double, double>>;

// The default device 3 and channel 0 matter only where labels are built; the matrix tests mostly
// leave them alone and vary the graph type, which decides how a trace is treated.
QSharedPointer<DataModel> model(int graphType, const Points& points, int device = 3, int channel = 0,
                                const QString& name = QString())
{
    auto m = QSharedPointer<DataModel>::create();
    m->setGraphType(graphType);
    m->setDeviceIdentifier(device);
    m->setChannelIndex(channel);
    m->setName(name);
    for (const auto& p : points)
        m->getData()->add(QCPGraphData(p.first, p.second));
    return m;
}

// n points at times first, first + step, ... with values base + index.
Points series(int n, double first, double step, double base)
{
    // Each time is computed from its index instead of by adding the step repeatedly, so rounding
    // errors do not pile up. For example, series(3, 0.05, 0.1, 20) gives (0.05, 20), (0.15, 21),
    // (0.25, 22).
    Points points;
    for (int i = 0; i < n; ++i)
        points.append({first + i * step, base + i});
    return points;
}

// Two NaN count as equal here, while NaN against a number gives false. qFuzzyCompare is relative
// and cannot usefully compare with 0, so both sides are shifted by 1 first; a time of 0.0 would
// otherwise match only an exact 0.0.
bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || qFuzzyCompare(1.0 + a, 1.0 + b);
}

cv::Mat rows(std::initializer_list<std::initializer_list<double>> values)
{
    // The width comes from the first row, so at least one row is required and none may be longer
    // than the first. A shorter row would leave cells uninitialised, because this constructor does
    // not fill the matrix.
    cv::Mat m(int(values.size()), int(values.begin()->size()), CV_64F);
    int r = 0;
    for (const auto& row : values) {
        int c = 0;
        for (double v : row)
            m.at<double>(r, c++) = v;
        ++r;
    }
    return m;
}
} // namespace

// Qt Test runs every private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot it is named after. A failed QCOMPARE or QVERIFY returns from the slot, which
// is why sizes are mostly checked before cells are read.
class TestSavingManager : public QObject
{
    Q_OBJECT

private slots:
    // Plain, filtered and de-interleaved traces of 10, 10 and 7 points, a block of 5.
    void savingBlockWithDeinterleavedTrace()
    {
        SavingManager manager;
        const SavingManager::Models models{model(1, series(10, 0.0, 0.1, 100)), model(6, series(10, 0.0, 0.1, 200)),
                                           model(4, series(7, 0.05, 0.1, 300))};
        const QMap<int, cv::Mat> result = manager.getSavingMatrices(models, 5);
        // QMap returns its keys in ascending order, so -1 comes first. Key 3 is the third model
        // counted from one. The parentheses around the braces keep the macro from splitting the
        // list at its comma.
        QCOMPARE(result.keys(), QList<int>({-1, 3}));
        const cv::Mat main = result.value(-1);
        QCOMPARE(main.rows, 5);
        // Time plus the plain and the filtered trace; the de-interleaved one has its own times and
        // therefore no column here.
        QCOMPARE(main.cols, 3);
        for (int r = 0; r < 5; ++r) {
            QVERIFY(same(main.at<double>(r, 0), r * 0.1));
            QCOMPARE(main.at<double>(r, 1), 100.0 + r);
            QCOMPARE(main.at<double>(r, 2), 200.0 + r);
        }
        // Cut at the sixth point of the filtered trace (0.5): the de-interleaved points up to it.
        const cv::Mat own = result.value(3);
        QCOMPARE(own.cols, 2);
        // The times 0.05, 0.15, 0.25, 0.35 and 0.45 lie before 0.5, and 0.55 does not. The count
        // follows from these times, not directly from the block size.
        QCOMPARE(own.rows, 5);
        QVERIFY(same(own.at<double>(4, 0), 0.45));
        QCOMPARE(own.at<double>(4, 1), 304.0);
    }

    void savingBlockOfEmptyModels()
    {
        SavingManager manager;
        QVERIFY(manager.getSavingMatrices({}, 5).isEmpty());
        QVERIFY(manager.getSavingMatrices({model(1, {})}, 5).isEmpty());
        QVERIFY(manager.getSavingMatrices({model(6, series(3, 0, 1, 0))}, 5).isEmpty());
        // The last plain trace is empty: nothing to save yet.
        QVERIFY(manager.getSavingMatrices({model(1, series(3, 0, 1, 0)), model(1, {})}, 5).isEmpty());
        // A block as large as the buffers: every point is before the cut.
        const auto all = manager.getSavingMatrices({model(1, series(3, 0, 1, 0)), model(4, series(3, 0, 1, 5))}, 10);
        // Three rows, not ten: a block is not padded up to the requested size.
        QCOMPARE(all.value(-1).rows, 3);
        QCOMPARE(all.value(2).rows, 3);
    }

    // A demodulated trace starts at the row of the last plain time before its own first time.
    void demodulatedTraceOffset_data()
    {
        // These column names must match the variables in QFETCH. With plain times 0.0, 0.1, 0.2
        // and so on, a first time of 0.25 falls after row 2 and before row 3, so the trace starts
        // at row 2. With no earlier plain time, the start is row 0.
        QTest::addColumn<double>("firstTime");
        QTest::addColumn<int>("startRow");
        QTest::newRow("between positions 2 and 3") << 0.25 << 2;
        QTest::newRow("equal to position 3") << 0.3 << 2;
        QTest::newRow("before every point") << -0.5 << 0;
        QTest::newRow("at the first point") << 0.0 << 0;
    }
    void demodulatedTraceOffset()
    {
        QFETCH(double, firstTime);
        QFETCH(int, startRow);
        SavingManager manager;
        const SavingManager::Models models{model(1, series(10, 0.0, 0.1, 0)), model(7, series(10, firstTime, 0.1, 50))};
        const cv::Mat main = manager.getSavingMatrices(models, 6).value(-1);
        QCOMPARE(main.rows, 6);
        for (int r = 0; r < 6; ++r) {
            // Rows ahead of the start must be empty. For a negative first time rows 0 to 4 are
            // passed over here, and row 4 is checked further down.
            if (r < startRow || (firstTime < 0 && r < 5)) {
                if (firstTime >= 0)
                    QVERIFY(std::isnan(main.at<double>(r, 2)));
                continue;
            }
        }
        if (firstTime >= 0) {
            QCOMPARE(main.at<double>(startRow, 2), 50.0);
            // From the start row on, each row takes the next point: with start row 2, row 5 holds
            // the fourth point, 50 + 5 - 2 = 53.
            QCOMPARE(main.at<double>(5, 2), 50.0 + 5 - startRow);
        } else {
            // Negative times are skipped: the first point of non-negative time keeps its own index.
            QCOMPARE(main.at<double>(5, 2), 55.0);
            QVERIFY(std::isnan(main.at<double>(4, 2)));
        }
        // On export the same offset applies.
        const cv::Mat exported = manager.getExportMatrices(models).value(-1);
        if (firstTime >= 0)
            QCOMPARE(exported.at<double>(startRow, 2), 50.0);
    }

    // On export, a value below -30 empties its cell and its row's time.
    void exportBelowMinusThirty_data()
    {
        // The limit itself is kept: -30 stays, while -30.0001 is already dropped.
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("-31") << -31.0 << false;
        QTest::newRow("-30") << -30.0 << true;
        QTest::newRow("-30.0001") << -30.0001 << false;
        QTest::newRow("0") << 0.0 << true;
    }
    void exportBelowMinusThirty()
    {
        QFETCH(double, value);
        QFETCH(bool, kept);
        SavingManager manager;
        const SavingManager::Models models{model(1, {{0.0, 1}, {0.1, 2}, {0.2, 3}}),
                                           model(2, {{0.0, 4}, {0.1, value}, {0.2, 6}}),
                                           model(4, {{0.05, 7}, {0.15, 8}, {0.25, 9}, {0.35, 10}})};
        const QMap<int, cv::Mat> result = manager.getExportMatrices(models);
        const cv::Mat main = result.value(-1);
        QCOMPARE(main.rows, 3);
        QCOMPARE(main.cols, 3);
        QCOMPARE(same(main.at<double>(1, 2), value), kept);
        QCOMPARE(same(main.at<double>(1, 0), 0.1), kept);
        // A mismatch with the input value alone could also mean a wrong number, so this requires
        // the dropped cell to be NaN.
        QVERIFY(std::isnan(main.at<double>(1, 2)) != kept);
        // The de-interleaved trace gives every point on export.
        QCOMPARE(result.value(3).rows, 4);
    }

    // An export without a plain trace has no time axis: an empty result, not a fault.
    void exportWithoutPlainTrace()
    {
        SavingManager manager;
        QMap<int, cv::Mat> result = manager.getExportMatrices({model(6, series(4, 0, 1, 0)), model(4, series(2, 0, 1, 0))});
        // The map still has its -1 entry, unlike getSavingMatrices, which returns an empty map
        // without a plain trace. The de-interleaved trace is left out as well.
        QCOMPARE(result.keys(), QList<int>({-1}));
        QCOMPARE(result.value(-1).rows, 0);
        // With no rows, the width is time plus one column for each of the two models, the
        // de-interleaved one included.
        QCOMPARE(result.value(-1).cols, 3);
        result = manager.getExportMatrices({});
        // QMap::value returns a default, empty matrix for an absent key, so this shows only that
        // there are no rows, not that the key exists.
        QCOMPARE(result.value(-1).rows, 0);
        result = manager.getExportMatrices({model(1, {}), model(6, series(4, 0, 1, 0))});
        QCOMPARE(result.value(-1).rows, 0);
    }

    void decimate_data()
    {
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("inputRows");
        // The number of kept rows is inputRows / factor rounded to the nearest integer, and kept
        // row k is input row k * factor. 10 / 4 = 2.5 goes to the even 2, and 11 / 4 = 2.75 goes
        // to 3. An input shorter than the factor comes back whole.
        QTest::addColumn<QList<int>>("keptRows");
        QTest::newRow("4 of 12") << 4 << 12 << QList<int>{0, 4, 8};
        QTest::newRow("fewer rows than the factor") << 4 << 3 << QList<int>{0, 1, 2};
        QTest::newRow("ties to even") << 4 << 10 << QList<int>{0, 4};
        QTest::newRow("rounded up") << 4 << 11 << QList<int>{0, 4, 8};
        QTest::newRow("factor 1") << 1 << 3 << QList<int>{0, 1, 2};
        QTest::newRow("as many rows as the factor") << 100 << 100 << QList<int>{0};
    }
    void decimate()
    {
        QFETCH(int, factor);
        QFETCH(int, inputRows);
        QFETCH(QList<int>, keptRows);
        cv::Mat input(inputRows, 2, CV_64F);
        for (int r = 0; r < inputRows; ++r) {
            // Each row carries its own index and the negated index, so the output tells which
            // input row it came from and that both columns came from the same one.
            input.at<double>(r, 0) = r;
            input.at<double>(r, 1) = -r;
        }
        const cv::Mat out = SavingManager().decimateMatrix(factor, input);
        QCOMPARE(out.rows, keptRows.size());
        QCOMPARE(out.cols, 2);
        for (int r = 0; r < out.rows; ++r) {
            QCOMPARE(out.at<double>(r, 0), double(keptRows[r]));
            QCOMPARE(out.at<double>(r, 1), -double(keptRows[r]));
        }
    }

    void mergeMatricesBelowEachOther()
    {
        const cv::Mat a = rows({{0, 1, 2}, {1, 3, 4}, {2, 5, 6}});
        const cv::Mat b = rows({{0.5, 7}, {1.5, 8}});
        const cv::Mat m = SavingManager().mergeMatrices({a, b});
        QCOMPARE(m.rows, 5);
        // The inputs share the time column, and each adds its own value columns: 1 + 2 + 1.
        QCOMPARE(m.cols, 4);
        // The time 0.5 follows 2 from the row above: merging only stacks the inputs, and ordering
        // by time is left to sortRowsByTime.
        QCOMPARE(m.at<double>(3, 0), 0.5);
        QCOMPARE(m.at<double>(4, 3), 8.0);
        for (int r = 3; r < 5; ++r) {
            QVERIFY(std::isnan(m.at<double>(r, 1)));
            QVERIFY(std::isnan(m.at<double>(r, 2)));
        }
        for (int r = 0; r < 3; ++r)
            QVERIFY(std::isnan(m.at<double>(r, 3)));
        QCOMPARE(m.at<double>(2, 2), 6.0);
        QCOMPARE(SavingManager().mergeMatrices({}).rows, 0);
    }

    // Times that print alike with 9 decimals become one row.
    void sortAndMergeSameTimes()
    {
        SavingManager manager;
        const cv::Mat input = rows({{1.00000001, 9, NaN}, {1.0000000004, NaN, 2}, {1.0000000001, 1, NaN}, {NaN, 5, 5}});
        const cv::Mat sorted = manager.sortRowsByTime(input);
        // Rows are ordered by full precision, even where times print alike, and the row with a NaN
        // time goes last.
        QCOMPARE(sorted.at<double>(0, 0), 1.0000000001);
        QCOMPARE(sorted.at<double>(1, 0), 1.0000000004);
        QCOMPARE(sorted.at<double>(2, 0), 1.00000001);
        QVERIFY(std::isnan(sorted.at<double>(3, 0)));
        const cv::Mat merged = manager.mergeRowsWithSameTime(sorted);
        // Both 1.0000000001 and 1.0000000004 print as 1.000000000. The joined row keeps the later
        // time and collects 1 from one row and 2 from the other.
        QCOMPARE(merged.at<double>(0, 0), 1.0000000004);
        QCOMPARE(merged.at<double>(0, 1), 1.0);
        QCOMPARE(merged.at<double>(0, 2), 2.0);
        for (int c = 0; c < 3; ++c)
            QVERIFY(std::isnan(merged.at<double>(1, c)));
        QCOMPARE(merged.at<double>(2, 0), 1.00000001);
        QCOMPARE(merged.at<double>(2, 1), 9.0);
        // The row count does not shrink: the row merged away stays as a row of NaN, so the
        // following rows keep their positions, including the one without a time.
        QCOMPARE(merged.at<double>(3, 1), 5.0);
        // One row: unchanged.
        const cv::Mat one = rows({{1, 2}});
        QCOMPARE(manager.mergeRowsWithSameTime(one).at<double>(0, 1), 2.0);
    }

    void takeSamplesBefore()
    {
        SavingManager manager;
        const SavingManager::Models models{model(1, series(10, 0.0, 0.1, 0)), model(1, series(10, 0.0, 0.1, 10))};
        const cv::Mat m = manager.takeSamplesBefore(models, 0.45).value(-1);
        // The last point before 0.45 (0.4) ends the block and stays in the models.
        QCOMPARE(m.rows, 4);
        QCOMPARE(m.cols, 3);
        QVERIFY(same(m.at<double>(3, 0), 0.3));
        QCOMPARE(m.at<double>(3, 2), 13.0);
        // Of ten points, 0.0 to 0.3 are removed and 0.4 to 0.9 stay. The const list protects only
        // its shared pointers; the models behind them do change.
        QCOMPARE(models[0]->getData()->size(), 6);
        QVERIFY(same(models[1]->getData()->constBegin()->key, 0.4));

        // Nothing before the time: an empty block and untouched models.
        const cv::Mat none = manager.takeSamplesBefore(models, 0.0).value(-1);
        QCOMPARE(none.rows, 0);
        QCOMPARE(models[0]->getData()->size(), 6);
        QCOMPARE(manager.takeSamplesBefore({}, 1.0).value(-1).rows, 0);
    }

    void takeSamplesBeforeDeinterleaved()
    {
        SavingManager manager;
        const SavingManager::Models models{model(4, series(6, 0.0, 0.1, 0), 3, 0, "AIn-1 - DI/O-1 (Deinterleaved)"),
                                           model(4, series(6, 0.0, 0.1, 10)), model(1, series(6, 0.05, 0.1, 20))};
        const cv::Mat m = manager.takeSamplesBefore(models, 0.3).value(-1);
        // Reference is the third model: its last point before 0.3 is 0.25 (index 2).
        QCOMPARE(m.rows, 2);
        // There is a column for time and one for each model, but the trace with the
        // "(Deinterleaved)" name is not written. The others move one column to the left, and the
        // last column stays NaN.
        QCOMPARE(m.cols, 4);
        QVERIFY(same(m.at<double>(1, 0), 0.15));
        // Values are paired by index, not by time: 11 is the second model's point at 0.1, yet it
        // stands in the row for 0.15.
        QCOMPARE(m.at<double>(1, 1), 11.0);
        QCOMPARE(m.at<double>(1, 2), 21.0);
        QVERIFY(std::isnan(m.at<double>(1, 3)));
    }

    // A headstage stream cut at a time: every sample at or before it, once, in the block, and
    // exactly those leave the models; a model with more samples than the first keeps its own.
    void streamMatrixUpToTime()
    {
        SavingManager manager;
        const SavingManager::Models models{model(1, series(6, 0.0, 0.1, 0), 4), model(1, series(8, 0.0, 0.1, 10), 4),
                                           model(1, series(2, 0.0, 0.1, 20), 4)};
        // Not taken: the models keep everything.
        const cv::Mat all = manager.getStreamMatrix(models, std::numeric_limits<double>::infinity());
        // The longest model sets the number of rows, and shorter ones leave NaN below their last
        // sample.
        QCOMPARE(all.rows, 8);
        QCOMPARE(models[1]->getData()->size(), 8);
        // Rows the first model lacks take their time from the next model that has one.
        QVERIFY(same(all.at<double>(7, 0), 0.7));
        QVERIFY(std::isnan(all.at<double>(7, 1)));
        QCOMPARE(all.at<double>(7, 2), 17.0);
        QVERIFY(std::isnan(all.at<double>(2, 3)));

        // The cut is inclusive: the point at 0.3 is in the block and leaves its model.
        const cv::Mat m = manager.takeStreamMatrix(models, models[0]->getData()->at(3)->key);
        // The cut uses the stored key because 3 * 0.1 is slightly greater than the literal 0.3 in
        // double arithmetic; with the literal, even an inclusive cut would miss this point.
        QCOMPARE(m.rows, 4);
        QCOMPARE(m.cols, 4);
        QVERIFY(same(m.at<double>(3, 0), 0.3));
        QCOMPARE(m.at<double>(3, 1), 3.0);
        QCOMPARE(m.at<double>(3, 2), 13.0);
        QCOMPARE(m.at<double>(1, 3), 21.0);
        QCOMPARE(models[0]->getData()->size(), 2);
        QCOMPARE(models[1]->getData()->size(), 4);
        // Both samples of the third model, at 0.0 and 0.1, lie before the cut, so it ends up
        // empty.
        QCOMPARE(models[2]->getData()->size(), 0);
        QVERIFY(same(models[1]->getData()->constBegin()->key, 0.4));

        // Nothing at or before the time: an empty block, the models untouched.
        QCOMPARE(manager.takeStreamMatrix(models, 0.35).rows, 0);
        QCOMPARE(models[0]->getData()->size(), 2);
        QCOMPARE(manager.takeStreamMatrix({}, 1.0).rows, 0);
    }

    void headerRows()
    {
        // The graphs are built on this plot's axes. Declared first, the plot is destroyed last,
        // after the list of models that refer to those graphs.
        QCustomPlot plot;
        // The graph gets a different name from its model, so the expected rows show which of the
        // two names each builder reads.
        const auto named = [&plot](QSharedPointer<DataModel> m, const QString& name) {
            auto* graph = new ChannelGraph(plot.xAxis, plot.yAxis);
            graph->setName(name);
            m->setGraph(graph);
            return m;
        };
        SavingManager manager;
        const SavingManager::Models models{named(model(1, {}, 3, 0, "AIn-1"), "AIn-1 g"),
                                           named(model(4, {}, 3, 1, "AIn-2 - DI/O-1 (Deinterleaved)"), "D g"),
                                           named(model(1, {}, 1, 0, "HDMI"), "HDMI g"),
                                           named(model(1, {}, 5, 0, "Ant"), "Ant g"),
                                           named(model(1, {}, 0, 3, "DI/O-4"), "DIO g")};
        // The labels come from device and channel, not from names: device 3 with channel index 0
        // gives "Analog In. | Ch.1", and device 0 with index 3 gives "Digital I/O | Ch.4". The
        // HDMI and antenna labels have no channel number.
        QCOMPARE(manager.buildChannelLabelsRow(models),
                 QStringList({"---", "Analog In. | Ch.1", "Analog In. | Ch.2", "HDMI/Intan.", "Antenna 2",
                              "Digital I/O | Ch.4"}));
        // Four entries for five models: the de-interleaved one is skipped, and this row has no
        // leading cell.
        QCOMPARE(manager.buildSourceRow(models), QStringList({"Console", "Console", "Antenna 2", "Console"}));
        QCOMPARE(manager.buildGraphNamesRow(models),
                 QStringList({"---", "AIn-1", "AIn-2 - DI/O-1 (Deinterleaved)", "HDMI", "Ant", "DI/O-4"}));
        QCOMPARE(manager.buildConsoleTimeHeaderRow(models),
                 QStringList({"Time(s)", "AIn-1 g", "HDMI g", "Ant g", "DIO g"}));
        QCOMPARE(manager.buildTimeHeaderRow(models), QStringList({"Time(s)", "AIn-1 g", "D g", "HDMI g", "Ant g", "DIO g"}));
        // The second argument counts models from one, like the keys of the matrix maps, so 2 picks
        // the de-interleaved trace.
        QCOMPARE(manager.buildDeinterleavedLabelRow(models, 2), QStringList({"---", "AIn-2 - DI/O-1 (Deinterleaved)"}));
        QCOMPARE(manager.buildDeinterleavedTimeHeaderRow(models, 2), QStringList({"Time(s)", "D g"}));
        // Position 1 holds a plain trace and 99 is past the end of the list; both leave just the
        // leading cell.
        QCOMPARE(manager.buildDeinterleavedLabelRow(models, 1), QStringList({"---"}));
        QCOMPARE(manager.buildDeinterleavedLabelRow(models, 99), QStringList({"---"}));
        QCOMPARE(manager.buildDeinterleavedSourceRow(), QStringList({"Time(s)", "Console"}));
        // These models have no graph set, which the label row does not need.
        const SavingManager::Models antenna1{model(1, {}, 4, 0), model(1, {}, -1, 0)};
        QCOMPARE(manager.buildChannelLabelsRow(antenna1), QStringList({"---", "Antenna 1", "No Device"}));
    }
};

// QTEST_MAIN creates the application object that the QCustomPlot widget in headerRows requires.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestSavingManager)
#include "test_savingmanager.moc"

// The camera-photometry tab's table when its camera falls behind the box: the main window runs the
// camera-photometry demo with one region and an input line of the box recorded; a while into
// the recording the demo camera hands its frames over later than it takes them (a camera's
// transfer latency, as a busy machine makes it), so that the box's input samples reach the tab
// ahead of the frames of the same time. The table, read back line by line as plain text, has
// every time later than the one before, each instant once, and every input sample of the box
// once on its evenly spaced time axis.
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>

#include "app/MainWindow.h"
#include "camera/Camera.h"
#include "cmosryz/CameraServer.h"
#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "cmosryz/CmosRyzView.h"
#include "datafile/RecordingRecovery.h"
#include "platform/dshowlib/SyntheticCamera.h"
#include "pulsesettings/ZEKASettings.h"
#include "tests/app/InstrumentRecordings.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"

namespace
{
// The box's digital line recorded beside the region (output 6, DI/O #1).
constexpr int inputLine = 5;

struct TableRow
{
    int line = 0;
    double time = 0;
    bool input = false;  // the input column holds a value
    bool region = false; // the region column holds a value
    QString text;
};

// The table's rows after its two header lines, with where the input line and the region hold a
// value; an empty list with *error set when a line is not a row in the header's columns.
QList<TableRow> readTable(const QString& path, int* columns, QString* error)
{
    QList<TableRow> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1 cannot be opened").arg(path);
        return {};
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 3) {
        *error = QStringLiteral("%1 lines").arg(lines.size());
        return {};
    }
    const QList<QByteArray> header = lines.at(0).split(',');
    *columns = header.size();
    const int inputColumn = header.indexOf("DI/O #1");
    const int regionColumn = header.indexOf("ROI 0");
    if (inputColumn < 0 || regionColumn < 0) {
        *error = QStringLiteral("no input line or region in \"%1\"").arg(QString::fromLatin1(lines.at(0)));
        return {};
    }
    for (int i = 2; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        const QList<QByteArray> cells = lines.at(i).split(',');
        TableRow row;
        row.line = i + 1;
        row.text = QString::fromLatin1(lines.at(i));
        bool ok = false;
        row.time = cells.at(0).toDouble(&ok);
        if (!ok || cells.size() != *columns) {
            *error = QStringLiteral("line %1: \"%2\"").arg(row.line).arg(row.text);
            return {};
        }
        row.input = !cells.value(inputColumn).trimmed().isEmpty();
        row.region = !cells.value(regionColumn).trimmed().isEmpty();
        rows << row;
    }
    return rows;
}
} // namespace

class TestPhotometryTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpProgramTest(this)); }
    void cameraBehindTheBox_data();
    void cameraBehindTheBox();
};

void TestPhotometryTable::cameraBehindTheBox_data()
{
    QTest::addColumn<double>("delay");
    QTest::newRow("the camera 0.6 s behind") << 0.6;
    QTest::newRow("the camera 0.15 s behind") << 0.15;
}

void TestPhotometryTable::cameraBehindTheBox()
{
    QFETCH(double, delay);
    QTemporaryDir dir;
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    MainWindow window;
    window.resize(1366, 768);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString why;
    const auto tab = instruments::prepareCameraPhotometryTable(window, dir.path(), &why);
    QVERIFY2(tab, qPrintable(why));
    CmosRyzView* view = tab->getViewObject();
    // An input line of the box, set up as its dock applies it, and the box's lines recorded.
    QSharedPointer<ZEKASettings> input(new ZEKASettings);
    input->setChannelIndex(inputLine);
    input->setMode(nsZEKA::Input);
    input->setIsActive(true);
    emit view->sendApplySettingsToModel(input);
    view->getSavingProperties()->saveDriverIoA = true;
    const auto camera = tab->getCameraServer()->getCamera(tab->getCameraServer()->getCameraSerials().value(0));
    QVERIFY(camera);
    const auto synthetic = DShowLib::Synthetic::registeredCamera(camera->deviceName());
    QVERIFY(synthetic);
    const auto restore = qScopeGuard([synthetic] { synthetic->setDeliveryDelay(0); });

    QToolButton* record = view->findChild<QToolButton*>(QStringLiteral("tb_startRecord"));
    QVERIFY(record);
    record->click();
    QVERIFY(tab->isRecordingOn());
    QTest::qWait(1500);
    // From now on every frame reaches the tab later than it was taken.
    synthetic->setDeliveryDelay(delay);
    QTest::qWait(4000);
    record->click();
    QTRY_VERIFY_WITH_TIMEOUT(tab->getSavingManager()->finishedRecordings() >= 1, 30000);

    const QStringList tables = QDir(dir.path()).entryList({QStringLiteral("rat*.csv")}, QDir::Files);
    QCOMPARE(tables.size(), 1);
    int columns = 0;
    QString error;
    const QList<TableRow> rows = readTable(QDir(dir.path()).filePath(tables.first()), &columns, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Time, the box's three active lines, the region, the four events (and the line's last comma).
    QCOMPARE(columns, 1 + 3 + 1 + 4 + 1);
    int inputs = 0, regions = 0;
    double firstInput = 0, lastInput = 0, step = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const TableRow& row = rows.at(i);
        if (i > 0)
            QVERIFY2(row.time > rows.at(i - 1).time,
                     qPrintable(QStringLiteral("line %1 \"%2\" not later than line %3 \"%4\"")
                                    .arg(row.line)
                                    .arg(row.text)
                                    .arg(rows.at(i - 1).line)
                                    .arg(rows.at(i - 1).text)));
        regions += row.region ? 1 : 0;
        if (!row.input)
            continue;
        if (inputs == 1)
            step = row.time - lastInput;
        else if (inputs > 1)
            // Every sample once: the next one a sample period on, never a gap or a repeat.
            QVERIFY2(std::abs(row.time - lastInput - step) < 1e-6,
                     qPrintable(QStringLiteral("line %1 \"%2\": %3 s after the previous input sample, not %4 s")
                                    .arg(row.line)
                                    .arg(row.text)
                                    .arg(row.time - lastInput)
                                    .arg(step)));
        if (inputs == 0)
            firstInput = row.time;
        lastInput = row.time;
        ++inputs;
    }
    qInfo("%d rows: %d input samples over %.3f s (every %.4f s), %d frames", int(rows.size()), inputs,
          lastInput - firstInput, step, regions);
    QVERIFY2(step > 0 && inputs > 100, qPrintable(QString::number(inputs)));
    // The input samples cover the recording (5.5 s), the frames most of it at 20 frames/s.
    QVERIFY2(lastInput - firstInput > 5.0, qPrintable(QString::number(lastInput - firstInput)));
    QVERIFY2(regions > 20 * (5.5 - delay - 1.0), qPrintable(QString::number(regions)));
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

QTEST_MAIN(TestPhotometryTable)
#include "test_photometrytable.moc"

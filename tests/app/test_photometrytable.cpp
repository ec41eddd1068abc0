// The camera-photometry tab's table when its camera falls behind the box: the main window runs the
// camera-photometry demo with one region and an input line of the box recorded; a while into
// the recording the demo camera hands its frames over later than it takes them (a camera's
// transfer latency, as a busy machine makes it), so that the box's input samples reach the tab
// ahead of the frames of the same time. The table, read back line by line as plain text, has
// every time later than the one before, each instant once, and every input sample of the box
// once on its evenly spaced time axis; after its Stop, and after kill -9 of a child process
// running the same window and the next start's recovery.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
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
#include "tests/app/ProgramWindow.h"
#include "tests/app/InstrumentRecordings.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/RecordingChild.h"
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

// The demo tab with one region and the box's input line recorded, recording in folder; from
// delayFrom s on the demo camera hands its frames over `delay` s after it takes them. Null with
// a reason in *why.
QSharedPointer<CmosRyzController> startTable(MainWindow& window, const QString& folder, double delayFrom, double delay,
                                             QString* why)
{
    const auto tab = instruments::prepareCameraPhotometryTable(window, folder, why);
    if (!tab)
        return {};
    CmosRyzView* view = tab->getViewObject();
    // An input line of the box, set up as its dock applies it, and the box's lines recorded.
    QSharedPointer<ZEKASettings> input(new ZEKASettings);
    input->setChannelIndex(inputLine);
    input->setMode(nsZEKA::Input);
    input->setIsActive(true);
    emit view->sendApplySettingsToModel(input);
    view->getSavingProperties()->saveDriverIoA = true;
    const auto camera = tab->getCameraServer()->getCamera(tab->getCameraServer()->getCameraSerials().value(0));
    const auto synthetic = camera ? DShowLib::Synthetic::registeredCamera(camera->deviceName()) : nullptr;
    if (!synthetic) {
        *why = QStringLiteral("no demo camera");
        return {};
    }
    synthetic->setDeliveryDelay(0);
    QToolButton* record = view->findChild<QToolButton*>(QStringLiteral("tb_startRecord"));
    if (!record) {
        *why = QStringLiteral("no Record button");
        return {};
    }
    record->click();
    if (!tab->isRecordingOn()) {
        *why = QStringLiteral("not recording");
        return {};
    }
    QTimer::singleShot(int(delayFrom * 1000), &window, [synthetic, delay] { synthetic->setDeliveryDelay(delay); });
    return tab;
}

// What the table holds: the span of its input samples and its frames; an error when a time is
// not later than the one before or an input sample is missing or twice.
struct TableCheck
{
    QString error;
    int inputs = 0;
    int frames = 0;
    double inputSpan = 0;
};

TableCheck checkTable(const QString& path)
{
    TableCheck check;
    int columns = 0;
    const QList<TableRow> rows = readTable(path, &columns, &check.error);
    if (!check.error.isEmpty())
        return check;
    // Time, the box's three active lines, the region, the four events (and the line's last comma).
    if (columns != 1 + 3 + 1 + 4 + 1) {
        check.error = QStringLiteral("%1 columns").arg(columns);
        return check;
    }
    double firstInput = 0, lastInput = 0, step = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const TableRow& row = rows.at(i);
        if (i > 0 && !(row.time > rows.at(i - 1).time)) {
            check.error = QStringLiteral("line %1 \"%2\" not later than line %3 \"%4\"")
                              .arg(row.line)
                              .arg(row.text)
                              .arg(rows.at(i - 1).line)
                              .arg(rows.at(i - 1).text);
            return check;
        }
        check.frames += row.region ? 1 : 0;
        if (!row.input)
            continue;
        if (check.inputs == 1) {
            step = row.time - lastInput;
        } else if (check.inputs > 1 && std::abs(row.time - lastInput - step) > 1e-6) {
            // Every sample once: the next one a sample period on, never a gap or a repeat.
            check.error = QStringLiteral("line %1 \"%2\": %3 s after the previous input sample, not %4 s")
                              .arg(row.line)
                              .arg(row.text)
                              .arg(row.time - lastInput)
                              .arg(step);
            return check;
        }
        if (check.inputs == 0)
            firstInput = row.time;
        lastInput = row.time;
        ++check.inputs;
    }
    check.inputSpan = lastInput - firstInput;
    qInfo("%d rows: %d input samples over %.3f s (every %.4f s), %d frames", int(rows.size()), check.inputs,
          check.inputSpan, step, check.frames);
    if (!(step > 0) || check.inputs < 100)
        check.error = QStringLiteral("%1 input samples every %2 s").arg(check.inputs).arg(step);
    return check;
}

const QString childOption = QStringLiteral("--table-child");

// The child of the kill row: the table recording with its camera behind from 1.5 s on.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = app.arguments().value(2);
    const double delay = app.arguments().value(3).toDouble();
    programwindow::ChildProgram program(app, folder);
    if (!program.awesome)
        return 1;
    QString why;
    if (!startTable(program.window, folder, 1.5, delay, &why))
        return programwindow::childFailed(why);
    programwindow::tell(QStringLiteral("RECORDING"));
    return app.exec();
}
} // namespace

class TestPhotometryTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpProgramTest(this)); }
    void cameraBehindTheBox_data();
    void cameraBehindTheBox();
    void killedTableKeepsItsOrder();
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
    QVERIFY(programwindow::showWindow(window));
    QString why;
    const auto tab = startTable(window, dir.path(), 1.5, delay, &why);
    QVERIFY2(tab, qPrintable(why));
    QTest::qWait(5500);
    tab->getViewObject()->findChild<QToolButton*>(QStringLiteral("tb_startRecord"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(tab->getSavingManager()->finishedRecordings() >= 1, 30000);

    const QStringList tables = QDir(dir.path()).entryList({QStringLiteral("rat*.csv")}, QDir::Files);
    QCOMPARE(tables.size(), 1);
    const TableCheck table = checkTable(QDir(dir.path()).filePath(tables.first()));
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    // The input samples cover the recording (5.5 s), the frames most of it at 20 frames/s.
    QVERIFY2(table.inputSpan > 5.0, qPrintable(QString::number(table.inputSpan)));
    QVERIFY2(table.frames > 20 * (5.5 - delay - 1.0), qPrintable(QString::number(table.frames)));
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

// The same recording killed (-9) with its camera 0.6 s behind: the next start recovers the table
// in time order, every input sample that reached it once, up to about a second (and the camera's
// lag) before the kill.
void TestPhotometryTable::killedTableKeepsItsOrder()
{
    const double delay = 0.6;
    QTemporaryDir dir;
    RecordingChild child;
    QVERIFY2(child.start({childOption, dir.path(), QString::number(delay)}), child.said.constData());
    const double killedAfter = child.killAfter(6.0);
    QVERIFY(killedAfter >= 0);

    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverLeftOvers(nullptr);
    QCOMPARE(results.size(), 1);
    QVERIFY2(results.first().recovered, qPrintable(results.first().error));
    const TableCheck table = checkTable(results.first().file);
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    qInfo("killed after %.2f s: the inputs over %.2f s recovered", killedAfter, table.inputSpan);
    QVERIFY2(table.inputSpan > killedAfter - 1.0 - delay - 0.5,
             qPrintable(QStringLiteral("%1 s of %2 s").arg(table.inputSpan).arg(killedAfter)));
    QVERIFY2(table.frames > 20 * (killedAfter - 2.0 - delay), qPrintable(QString::number(table.frames)));
}

int main(int argc, char** argv)
{
    return programwindow::testMain<TestPhotometryTable>(argc, argv, {{childOption, runChild}});
}

#include "test_photometrytable.moc"

// The tracking model and its results file: distances, speeds and areas; the file's lines
// byte for byte, a frame rate that is not a number, calibration read back, rows that end the
// reading, and saves that replace the file.
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

#include "common/VideoProperty.h"
#include "plugins/Pathlo/model/TrackingModel.h"
#include "plugins/Pathlo/model/TrackingResultsFile.h"
#include "tests/support/ScriptedPrompt.h"

// Drives the tracking model with small hand-made trajectories and compares its figures, its
// results text and its behaviour on reading with values that can be worked out by hand. Qt Test
// runs the private slots as tests, and a slot ending in _data fills the table of rows for the slot
// of the same name. Data mostly makes a round trip: a model is filled through its setters,
// TrackingResultsFile turns it into text, and the reading constructor builds a second model from
// that text. The class has no fields, so tests share nothing but the helpers at its end. Where
// reading or saving may raise a message box, a ScriptedPrompt is created first so that the message
// is recorded and can be counted.
class TestTrackingModel : public QObject
{
    Q_OBJECT

private slots:
    void kinematics();
    void pixelSizeRecomputesEverything();
    void areas_data();
    void areas();
    void areaBorder();
    void areaNames();
    void removeArea();
    void exampleLines();
    void noAreas();
    void longVideoTimesStayDistinct();
    void fpsNotANumber();
    void videoWithoutAFrameRateSavesALoadableFile_data();
    void videoWithoutAFrameRateSavesALoadableFile();
    void calibrationReadBack();
    void readingRules_data();
    void readingRules();
    void calibrationThatIsNoWholeNumber_data();
    void calibrationThatIsNoWholeNumber();
    void otherFilesAreRefused_data();
    void otherFilesAreRefused();
    void saveReplacesTheFile();
    void unwritableFileIsReported();
    void videoPropertiesOutOfRangeReadAsUnknown_data();
    void videoPropertiesOutOfRangeReadAsUnknown();

private:
    static void threePositions(TrackingModel& model);
    // Splitting keeps the empty piece after a final line feed, so a text of ten complete lines
    // gives eleven items.
    static QList<QByteArray> lines(const QByteArray& text) { return text.split('\n'); }
    // A model read by the reading constructor from the text.
    static std::unique_ptr<TrackingModel> readBack(const QByteArray& text)
    {
        // The buffer dies when this function returns while the model lives on, so the callers rely
        // on the constructor having read everything it needs.
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        return std::make_unique<TrackingModel>(&buffer, nullptr);
    }
};

// One step of 3 by 4 pixels, then a frame without movement. The step is 5 px, which at 0.5 mm per
// pixel is 2.5 mm, and at 10 fps it takes 0.1 s, so its speed is 25 mm/s. The expected figures of
// the tests that call this all follow from these numbers.
void TestTrackingModel::threePositions(TrackingModel& model)
{
    model.setFps(10);
    model.setPixelSize(0.5);
    model.addPosition(cv::Point(0, 0));
    model.addPosition(cv::Point(3, 4));
    model.addPosition(cv::Point(3, 4));
}

void TestTrackingModel::kinematics()
{
    TrackingModel model;
    threePositions(model);
    // Distances are running totals from the first frame, so the still third frame repeats 2.5,
    // while speeds belong to the single step that ends at the frame and drop back to 0.
    QCOMPARE(model.getDistances(), QList<double>({0, 2.5, 2.5}));
    QCOMPARE(model.getSpeeds(), QList<double>({0, 25, 0}));
    QCOMPARE(model.getMaxSpeed(), 25.0);
    QCOMPARE(model.getTotalDistance(), 2.5);
    // The average divides by the number of frames, not by the number of steps between them: 3
    // frames at 10 fps last 0.3 s. The quotient has no exact binary form, hence the tolerance.
    QVERIFY(qAbs(model.getAverageSpeed() - 2.5 / 0.3) < 1e-12);
    // Without positions there is no last running total to return, and the total has to come out as
    // 0.
    TrackingModel empty;
    QCOMPARE(empty.getTotalDistance(), 0.0);
}

void TestTrackingModel::pixelSizeRecomputesEverything()
{
    TrackingModel model;
    threePositions(model);
    // A QRect of width 4 and height 5 at the origin covers x 0 to 3 and y 0 to 4, so the position
    // (3, 4) is just inside and all three frames count for the area.
    model.addArea(QRect(0, 0, 4, 5), QStringLiteral("All"));
    QCOMPARE(model.getAreas().at(0).distance, 2.5);
    // Halving the pixel size after the positions and the area are in place has to halve every
    // figure derived from them, without the positions being added again.
    model.setPixelSize(0.25);
    QCOMPARE(model.getDistances(), QList<double>({0, 1.25, 1.25}));
    QCOMPARE(model.getSpeeds(), QList<double>({0, 12.5, 0}));
    QCOMPARE(model.getMaxSpeed(), 12.5);
    // The stored area follows the calibration, so a saved file matches the window.
    QCOMPARE(model.getAreas().at(0).distance, 1.25);
    QCOMPARE(model.getAreas().at(0).maxSpeed, 12.5);
}

void TestTrackingModel::areas_data()
{
    QTest::addColumn<QVector<int>>("frames");
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("maxSpeed");
    QTest::addColumn<double>("average");
    // Two frames inside last 0.2 s at 10 fps, so 2.5 mm gives an average of 12.5 mm/s, half the
    // maximum.
    QTest::newRow("frames 0 and 1: one step inside") << QVector<int>{0, 1} << 2.5 << 25.0 << 12.5;
    // Only a step between two consecutive frames that are both in the list counts. Frames 0 and 2
    // are not neighbours, so the path between them was covered outside the area and adds neither
    // distance nor speed, although the two positions are 2.5 mm apart.
    QTest::newRow("frames 0 and 2: left and came back") << QVector<int>{0, 2} << 0.0 << 0.0 << 0.0;
    QTest::newRow("all three") << QVector<int>{0, 1, 2} << 2.5 << 25.0 << 2.5 / 0.3;
}

void TestTrackingModel::areas()
{
    QFETCH(QVector<int>, frames);
    QFETCH(double, distance);
    QFETCH(double, maxSpeed);
    QFETCH(double, average);
    TrackingModel model;
    threePositions(model);
    const AreaInfo info = model.computeAreaInfo(frames);
    QCOMPARE(info.distance, distance);
    QCOMPARE(info.maxSpeed, maxSpeed);
    QCOMPARE(info.averageSpeed, average);
    // The rectangle around the last two positions finds frames 1 and 2.
    QCOMPARE(model.getFramesInArea(QRect(2, 3, 3, 3)), QVector<int>({1, 2}));
}

// Pins down which edge pixels belong to an area. A rectangle starting at x = 10 with width 100
// covers x 10 to 109, so the position at 110 is out and the one at 109 is in, which leaves frame 1
// alone.
void TestTrackingModel::areaBorder()
{
    TrackingModel model;
    model.setFps(10);
    model.addPosition(cv::Point(110, 10));
    model.addPosition(cv::Point(109, 10));
    const QRect rect(10, 0, 100, 50);
    QCOMPARE(model.getFramesInArea(rect), QVector<int>{1});
}

// Area names are kept distinct by appending a number to a name already taken. The number matches
// how many areas the model holds at that moment, not how often the name was used: the second
// "Zone" arrives when there is one area and becomes "Zone1", and the second "Area 1" arrives when
// there are three and becomes "Area 13".
void TestTrackingModel::areaNames()
{
    TrackingModel model;
    model.addArea(QRect(0, 0, 10, 10), QStringLiteral("Zone"));
    model.addArea(QRect(0, 0, 10, 10), QStringLiteral("Zone"));
    model.addArea(QRect(0, 0, 10, 10), QStringLiteral("Area 1"));
    model.addArea(QRect(0, 0, 10, 10), QStringLiteral("Area 1"));
    QStringList names;
    for (const AreaInfo& a : model.getAreas())
        names << a.name;
    QCOMPARE(names, QStringList({QStringLiteral("Zone"), QStringLiteral("Zone1"), QStringLiteral("Area 1"),
                                 QStringLiteral("Area 13")}));
}

void TestTrackingModel::removeArea()
{
    TrackingModel model;
    model.addArea(QRect(0, 0, 10, 10), QStringLiteral("A"));
    model.addArea(QRect(0, 0, 10, 10), QStringLiteral("B"));
    // With two areas the valid indexes are 0 and 1, so 2 is the first one that must be turned
    // down.
    QVERIFY(!model.removeArea(2));
    QVERIFY(model.removeArea(0));
    QCOMPARE(model.getAreas().size(), 1);
    QCOMPARE(model.getAreas().at(0).name, QStringLiteral("B"));
    // The comma right after the letter matters: the column line also starts with an A, in "Area
    // name", and would match a search for the letter alone.
    QVERIFY(!TrackingResultsFile::contents(model).contains("\nA,"));
}

void TestTrackingModel::exampleLines()
{
    // The example of the file's description: one area, 25 fps, 10 px for 1 mm, 640 x 480.
    TrackingModel model;
    model.setVideoPath(QStringLiteral("C:/videos/mouse1.avi"));
    model.setFps(25);
    model.setFrameSize(QSize(640, 480));
    model.setCalibrationMm(1.0);
    model.setCalibrationPx(10);
    model.setPixelSize(0.1);
    model.addPosition(cv::Point(312, 240));
    model.addPosition(cv::Point(313, 242));
    model.addArea(QRect(0, 0, 200, 200), QStringLiteral("Corner"));
    const QList<QByteArray> text = lines(TrackingResultsFile::contents(model));
    QCOMPARE(text.at(0), QByteArray("Video file:,C:/videos/mouse1.avi"));
    QCOMPARE(text.at(1), QByteArray("Fps:,25"));
    QCOMPARE(text.at(2), QByteArray("Pixel calibration (px/mm):, 10"));
    // The count includes the Global line for the whole video, so one area gives 2.
    QCOMPARE(text.at(3), QByteArray("Number of areas:,2"));
    QCOMPARE(text.at(4), QByteArray("Area name, Traveled distance (mm), Average speed (mm/s), Max speed (mm/s), "
                                    "Left (px), Top (px), Width (px), Height (px)"));
    // The whole video's figures, computed: 0.223607 mm in 2 frames at 25 fps.
    QCOMPARE(text.at(5), QByteArray("Global,0.223607,2.79508,5.59017,0,0,640,480"));
    // No position lies in the corner rectangle, so the average is 0 mm over 0 s and is written as
    // nan, while distance and maximum speed stay 0. This line ends in a comma, unlike the Global
    // line above it.
    QCOMPARE(text.at(6), QByteArray("Corner,0,nan,0,0,0,200,200,"));
    QCOMPARE(text.at(7), QByteArray("Timestamp (s), Pos_X (px), Pos_Y (px), Instantaneous speed (mm/s), "
                                    "Traveled distance (mm),"));
    QCOMPARE(text.at(8), QByteArray("0,312,240,0,0,"));
    // A row's time is the frame number divided by the rate, so the first is 0 and the second is 1
    // / 25 = 0.04.
    QCOMPARE(text.at(9), QByteArray("0.04,313,242,5.59017,0.223607,"));
    // The step of 1 by 2 pixels is 2.23607 px, or 0.223607 mm at 0.1 mm per pixel. Multiplied by
    // 25 fps it gives the speed of 5.59017 mm/s, and divided by the 0.08 s of two frames it gives
    // the Global average of 2.79508.
    QCOMPARE(text.size(), 11);
    QCOMPARE(text.at(10), QByteArray());
}

void TestTrackingModel::noAreas()
{
    TrackingModel model;
    model.setFps(25);
    model.setFrameSize(QSize(640, 480));
    model.addPosition(cv::Point(1, 1));
    const QList<QByteArray> text = lines(TrackingResultsFile::contents(model));
    QCOMPARE(text.at(3), QByteArray("Number of areas:,1"));
    // With no area after it the Global line ends in a comma, whereas it has none when areas
    // follow. The column line of the frame rows then comes straight after it.
    QCOMPARE(text.at(5), QByteArray("Global,0,0,0,0,0,640,480,"));
    QVERIFY(text.at(6).startsWith("Timestamp (s),"));
}

// Over three hours of a 30 frames/s video: every position keeps its own time, the frame number
// over the rate to the microsecond.
void TestTrackingModel::longVideoTimesStayDistinct()
{
    TrackingModel model;
    model.setFps(30);
    model.setFrameSize(QSize(64, 48));
    // 327000 frames, or 10900 s at 30 fps. Neighbouring frames are only 0.033 s apart, so past
    // 10000 s a time printed with six significant digits would be the same for several rows in a
    // row.
    const int frames = 30 * 3600 * 3 + 3000;
    for (int i = 0; i < frames; ++i)
        model.addPosition(cv::Point(i % 64, 1));
    const QList<QByteArray> text = lines(TrackingResultsFile::contents(model));
    // indexOf gives -1 when the column line is absent, which the added 1 turns into 0. The check
    // that follows therefore catches a missing column line before the rows are indexed.
    const int first = text.indexOf(QByteArray("Timestamp (s), Pos_X (px), Pos_Y (px), Instantaneous speed (mm/s), "
                                              "Traveled distance (mm),")) + 1;
    QVERIFY(first > 0);
    // Starts below zero so that the first row, whose time is 0, also passes the strictly
    // increasing test.
    double previous = -1.0;
    for (int i = 0; i < frames; ++i) {
        const QByteArray field = text.at(first + i).split(',').at(0);
        const double time = field.toDouble();
        // Written as a negated comparison so that a nan time fails as well. The tolerance is half
        // a microsecond, the most that rounding to the microsecond can change, plus a little room
        // for floating-point error.
        if (!(time > previous) || std::abs(time - i / 30.0) > 0.5e-6 + 1e-9)
            QFAIL(qPrintable(QStringLiteral("frame %1: time %2").arg(i).arg(QString::fromLatin1(field))));
        previous = time;
    }
}

// A nan rate is written as 0, and a rate of 0 in a file makes the reader announce a replacement
// and take 30. The test follows the value through both steps.
void TestTrackingModel::fpsNotANumber()
{
    TrackingModel model;
    model.setFps(std::nan(""));
    model.setFrameSize(QSize(10, 10));
    model.addPosition(cv::Point(1, 1));
    const QByteArray text = TrackingResultsFile::contents(model);
    QCOMPARE(lines(text).at(1), QByteArray("Fps:,0"));

    // Must exist before the model is read, because the message is raised inside the reading
    // constructor.
    ScriptedPrompt prompt;
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    TrackingModel read(&buffer, nullptr);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().at(0).title, QStringLiteral("Fps is null"));
    QCOMPARE(prompt.asked().at(0).text, QStringLiteral("Fps will be set at 30"));
    QCOMPARE(prompt.asked().at(0).icon, QMessageBox::Critical);
    QCOMPARE(read.getFps(), 30.0);
}

void TestTrackingModel::videoWithoutAFrameRateSavesALoadableFile_data()
{
    QTest::addColumn<double>("fps"); // what the video reports
    QTest::newRow("0") << 0.0;
    QTest::newRow("not a number") << std::nan("");
}

// The model as a tracking run fills it (the video's reported rate, its frame size, one position a
// frame), saved and loaded back as the window does. Each row's time was "inf" or "nan" after the
// first frame, and the reader refused the file it had written.
void TestTrackingModel::videoWithoutAFrameRateSavesALoadableFile()
{
    QFETCH(double, fps);
    TrackingModel model;
    model.setFps(fps);
    model.setFrameSize(QSize(64, 48));
    const QList<cv::Point> positions{cv::Point(1, 1), cv::Point(4, 5), cv::Point(10, 13)};
    for (const cv::Point& p : positions)
        model.addPosition(p);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(TrackingResultsFile::save(model, path));

    // Read back as plain CSV: the rows after the column line, timed by frame number.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> text = lines(file.readAll());
    // The written column line carries one more comma than the rowColumns constant, so the search
    // text needs it too; otherwise no whole line would match.
    const int columns = text.indexOf((TrackingResultsFile::rowColumns + QLatin1Char(',')).toUtf8());
    QVERIFY(columns > 0);
    QCOMPARE(text.at(1), QByteArray("Fps:,0"));
    for (int i = 0; i < positions.size(); ++i) {
        // value() returns an empty item when the row or cell is not there, so a short file ends in
        // a failed comparison instead of an index out of range.
        const QList<QByteArray> cells = text.value(columns + 1 + i).split(',');
        // Without a usable rate there is nothing to divide by, and the frame number itself stands
        // as the time: 0, 1, 2.
        QCOMPARE(cells.value(0), QByteArray::number(i));
        QCOMPARE(cells.value(1).toInt(), positions.at(i).x);
        QCOMPARE(cells.value(2).toInt(), positions.at(i).y);
    }
    // A QFile that is still open cannot be opened again, and reopening also puts the reading
    // position back at the start for the model.
    file.close();

    ScriptedPrompt prompt;
    QVERIFY(file.open(QIODevice::ReadOnly));
    TrackingModel read(&file, nullptr);
    QVERIFY2(read.readError().isEmpty(), qPrintable(read.readError()));
    QCOMPARE(read.getPositions(), positions);
    // The rate the reader takes in its place is said.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().at(0).text, QStringLiteral("Fps will be set at 30"));
}

void TestTrackingModel::calibrationReadBack()
{
    TrackingModel model;
    model.setVideoPath(QStringLiteral("/data/mouse  1.avi"));
    model.setFps(25);
    model.setFrameSize(QSize(640, 480));
    model.setCalibrationPx(10);
    // Pixel size is set apart from the calibration pair; the pair by itself is not what the
    // distances here rest on. In the file it becomes 10 px/mm, and the reader turns that back into
    // 1 mm = 10 px and 0.1 mm per pixel.
    model.setPixelSize(0.1);
    for (int i = 0; i < 50; ++i)
        model.addPosition(cv::Point(100 + 3 * i, 200 + (i % 5)));
    model.addArea(QRect(100, 190, 60, 30), QStringLiteral("Left zone"));
    QBuffer buffer;
    buffer.setData(TrackingResultsFile::contents(model));
    buffer.open(QIODevice::ReadOnly);
    TrackingModel read(&buffer, nullptr);
    QCOMPARE(read.getPixelSize(), 0.1);
    QCOMPARE(read.getCalibrationMm(), 1.0);
    QCOMPARE(read.getCalibrationPx(), 10);
    QCOMPARE(read.getFps(), 25.0);
    QCOMPARE(read.getFrameSize(), QSize(640, 480));
    QCOMPARE(read.getVideoPath(), QStringLiteral("/data/mouse 1.avi")); // inner spaces simplified
    QCOMPARE(read.getPositions(), model.getPositions());
    for (int i = 0; i < 50; ++i) {
        // Figures are printed with about six significant digits, too few to meet this tolerance,
        // so the distances and speeds have to be computed again from the whole-pixel positions and
        // the calibration.
        QVERIFY(qAbs(read.getDistances().at(i) - model.getDistances().at(i)) < 1e-9);
        QVERIFY(qAbs(read.getSpeeds().at(i) - model.getSpeeds().at(i)) < 1e-9);
    }
    QCOMPARE(read.getAreas().size(), 1);
    QCOMPARE(read.getAreas().at(0).name, QStringLiteral("Left zone"));
    QCOMPARE(read.getAreas().at(0).area, QRect(100, 190, 60, 30));
    // A looser bound than for the frames, which leaves room for an area distance that went through
    // the rounded text.
    QVERIFY(qAbs(read.getAreas().at(0).distance - model.getAreas().at(0).distance) < 1e-4);
}

void TestTrackingModel::readingRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("pixelSize");
    QTest::addColumn<int>("positions");
    // A valid header with the calibration left open as %1. The area count of 1 stands for the
    // Global line alone, so the frame rows come directly after the column line.
    const QByteArray head = "Video file:,v.avi\nFps:,10\nPixel calibration (px/mm):, %1\nNumber of areas:,1\n"
                            "Area name, Traveled distance (mm), Average speed (mm/s), Max speed (mm/s), Left (px), "
                            "Top (px), Width (px), Height (px)\nGlobal,0,0,0,0,0,64,48,\n"
                            "Timestamp (s), Pos_X (px), Pos_Y (px), Instantaneous speed (mm/s), Traveled distance "
                            "(mm),\n";
    QTest::newRow("a real calibration") << QByteArray(head).replace("%1", "2.5") + "0,1,1,0,0,\n0.1,2,2,0,0,\n"
                                        << 0.4 << 2;
    // The pixel size is the inverse of the calibration, but 1 / 0.333333 is 3.000003. Expecting
    // 3.0 requires the reader to undo the rounding of the printed figure.
    QTest::newRow("a calibration of a third of a pixel per mm")
        << QByteArray(head).replace("%1", "0.333333") + "0,1,1,0,0,\n" << 3.0 << 1;
    // Inverting 0 would give an infinite pixel size, so the default of 1 mm per pixel stays.
    QTest::newRow("calibration 0 keeps 1 mm per pixel") << QByteArray(head).replace("%1", "0") + "0,1,1,0,0,\n"
                                                        << 1.0 << 1;
    QTest::newRow("calibration not a number") << QByteArray(head).replace("%1", "x") + "0,1,1,0,0,\n" << 1.0 << 1;
    // Only the row with the negative time is dropped; the reading goes on and the row after it
    // still counts, which leaves 2 of 3.
    QTest::newRow("a negative timestamp is skipped")
        << QByteArray(head).replace("%1", "1") + "0,1,1,0,0,\n-0.1,5,5,0,0,\n0.1,2,2,0,0,\n" << 1.0 << 2;
    QTest::newRow("blank lines between and after the rows")
        << QByteArray(head).replace("%1", "1") + "0,1,1,0,0,\n\n0.1,2,2,0,0,\n\r\n" << 1.0 << 2;
    // The comma after the last field shows that the field is complete, so the missing line feed
    // does no harm. A last row that stops without that comma is refused in
    // otherFilesAreRefused_data.
    QTest::newRow("a last row without its line feed") << QByteArray(head).replace("%1", "1") + "0,1,1,0,0,\n0.1,2,2,0,0,"
                                                      << 1.0 << 2;
    // Input that stops early leaves a model with its defaults: pixel size 1 and no positions.
    QTest::newRow("a file cut in its header") << QByteArray("Video file:,v.avi\nFps:,10\nPixel calibration") << 1.0
                                              << 0;
    QTest::newRow("lines without fields") << QByteArray("Video file:\nFps:\nPixel:\nNumber:\n\nGlobal\n\n") << 1.0
                                          << 0;
    QTest::newRow("an empty file") << QByteArray() << 1.0 << 0;
}

void TestTrackingModel::readingRules()
{
    QFETCH(QByteArray, text);
    QFETCH(double, pixelSize);
    QFETCH(int, positions);
    ScriptedPrompt prompt;
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    TrackingModel read(&buffer, nullptr);
    QCOMPARE(read.getPixelSize(), pixelSize);
    QVERIFY(std::isfinite(read.getPixelSize()));
    QCOMPARE(read.getPositions().size(), positions);
}

// A calibration of 3.33333 px/mm (3 mm = 10 px) read back as 3 px/mm made every distance
// 11% longer at each load and save. The pair read says the pixel size used; the file
// written from it says the same figure again.
void TestTrackingModel::calibrationThatIsNoWholeNumber_data()
{
    QTest::addColumn<double>("mm");
    QTest::addColumn<int>("px");
    QTest::addColumn<double>("readMm");
    QTest::addColumn<int>("readPx");
    // The pair read may differ from the pair saved as long as the ratio is the same. 3 mm over 10
    // px is written as 3.33333 px/mm and comes back as 0.3 mm for 1 px, both 0.3 mm per pixel.
    QTest::newRow("3 mm = 10 px") << 3.0 << 10 << 0.3 << 1;
    QTest::newRow("1 mm = 7 px") << 1.0 << 7 << 1.0 << 7;
    QTest::newRow("2 mm = 5 px") << 2.0 << 5 << 0.4 << 1;
    // 7 / 9 has no short decimal form, so a pair with 1 px would not express it; the whole numbers
    // 7 and 9 have to be found again from 1.28571 px/mm.
    QTest::newRow("7 mm = 9 px") << 7.0 << 9 << 7.0 << 9;
    // 0.5 / 1000 and 0.01 / 20 are both 0.0005 mm per pixel.
    QTest::newRow("2000 px for 1 mm") << 0.5 << 1000 << 0.01 << 20;
}

void TestTrackingModel::calibrationThatIsNoWholeNumber()
{
    QFETCH(double, mm);
    QFETCH(int, px);
    QFETCH(double, readMm);
    QFETCH(int, readPx);
    TrackingModel model;
    model.setFps(25);
    model.setFrameSize(QSize(640, 480));
    model.setCalibrationMm(mm);
    model.setCalibrationPx(px);
    model.setPixelSize(mm / px);
    for (int i = 0; i < 40; ++i)
        model.addPosition(cv::Point(100 + 7 * i, 200 + (i % 3)));
    const QByteArray first = TrackingResultsFile::contents(model);

    const std::unique_ptr<TrackingModel> readModel = readBack(first);
    const TrackingModel& read = *readModel;
    QVERIFY(read.readError().isEmpty());
    QCOMPARE(read.getCalibrationMm(), readMm);
    QCOMPARE(read.getCalibrationPx(), readPx);
    // The window's pair is the pixel size the distances are computed with.
    QCOMPARE(read.getPixelSize(), readMm / readPx);
    // The bound is relative to the distance, and at frame 0 both sides are 0, so the comparison
    // has to allow equality.
    for (int i = 0; i < 40; ++i)
        QVERIFY(qAbs(read.getDistances().at(i) - model.getDistances().at(i)) <= 1e-6 * model.getDistances().at(i));
    // Saved again, then read again: the same calibration line, the same distances.
    const QByteArray second = TrackingResultsFile::contents(read);
    QCOMPARE(lines(second).at(2), lines(first).at(2));
    const std::unique_ptr<TrackingModel> reread = readBack(second);
    QCOMPARE(reread->getCalibrationPx(), readPx);
    // Compared exactly, without a tolerance: from the first reading on, further saves and loads
    // must not shift the distances at all.
    QCOMPARE(reread->getDistances(), read.getDistances());
}

// "Load saved data" takes results files only: one whose fixed lines are others is refused,
// with the line that differs, and the model stays empty (no "Fps is null" box either).
void TestTrackingModel::otherFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    TrackingModel model;
    model.setFps(25);
    model.setFrameSize(QSize(64, 48));
    model.addPosition(cv::Point(1, 1));
    model.addArea(QRect(0, 0, 10, 10), QStringLiteral("Corner"));
    const QByteArray good = TrackingResultsFile::contents(model);
    QTest::newRow("a trace CSV") << QByteArray("Time(s),A,B\n0,1,2\n0.5,3,4\n")
                                 << "Line 1 is not \"Video file:\".";
    QTest::newRow("another label on line 3")
        << QByteArray(good).replace("Pixel calibration (px/mm):", "Scale:") << "Line 3 is not \"Pixel calibration (px/mm):\".";
    QTest::newRow("no area count") << QByteArray(good).replace("Number of areas:,2", "Number of areas:,two")
                                   << "Line 4 is not \"Number of areas: followed by a count\".";
    QTest::newRow("other area columns") << QByteArray(good).replace("Area name,", "Zone,")
                                        << "Line 5 is not \"" + TrackingResultsFile::areaColumns + "\".";
    QTest::newRow("no frame-row columns after the areas")
        << QByteArray(good).replace("Timestamp (s)", "Time") << "Line 8 is not \"" + TrackingResultsFile::rowColumns + "\".";
    // Keeps the first seven lines, so the text ends where the column line of the frame rows is
    // due.
    QTest::newRow("cut after the areas") << lines(good).mid(0, 7).join('\n') + '\n'
                                         << "Line 8 is not \"" + TrackingResultsFile::rowColumns + "\".";

    // Numbers that are no pixel, or no number: refused with their line and column instead of
    // becoming -2147483648 (a float-to-int conversion out of range) or ending the trajectory.
    // Line 6 is the whole video, 7 the area, 9 the first row.
    const auto withField = [&](int line, int field, const QByteArray& value) {
        QList<QByteArray> all = lines(good);
        QList<QByteArray> fields = all[line - 1].split(',');
        fields[field] = value;
        all[line - 1] = fields.join(',');
        return all.join('\n');
    };
    const QString notANumber = QStringLiteral("Line %1: \"%2\" is not a number in range.");
    QTest::newRow("position 1e30") << withField(9, 1, "1e30") << notANumber.arg(9).arg("Pos_X (px)");
    QTest::newRow("position inf") << withField(9, 2, "inf") << notANumber.arg(9).arg("Pos_Y (px)");
    // One more than the largest 32-bit int, the smallest whole number that no longer fits.
    QTest::newRow("position 2147483648") << withField(9, 1, "2147483648") << notANumber.arg(9).arg("Pos_X (px)");
    QTest::newRow("position nan") << withField(9, 2, "nan") << notANumber.arg(9).arg("Pos_Y (px)");
    QTest::newRow("timestamp garbage") << withField(9, 0, "0.x") << notANumber.arg(9).arg("Timestamp (s)");
    QTest::newRow("a line of another file among the rows")
        << good + "Video file:,v.avi\n0.2,3,3,0,0,\n" << notANumber.arg(10).arg("Timestamp (s)");
    QTest::newRow("a row cut in its position") << good + "0.1,2\n" << notANumber.arg(10).arg("Pos_Y (px)");
    QTest::newRow("a row cut after its position")
        << good + "0.1,2,2\n" << notANumber.arg(10).arg("Instantaneous speed (mm/s)");
    // The last cell reads as a number, but with neither comma nor line feed after it there is no
    // telling whether digits are gone, so the row is refused.
    QTest::newRow("a last row cut in a number") << good + "0.1,2,2,0,0.5" << QString("Line 10 is cut short.");
    QTest::newRow("area left abc") << withField(7, 4, "abc") << notANumber.arg(7).arg("Left (px)");
    // 1e9 would fit in a 32-bit int and is still refused as a width.
    QTest::newRow("area width 1e9") << withField(7, 6, "1e9") << notANumber.arg(7).arg("Width (px)");
    QTest::newRow("area height -1") << withField(7, 7, "-1") << notANumber.arg(7).arg("Height (px)");
    QTest::newRow("area distance garbage") << withField(7, 1, "--") << notANumber.arg(7).arg("Traveled distance (mm)");
    QTest::newRow("frame width 1e30") << withField(6, 6, "1e30") << notANumber.arg(6).arg("Width (px)");
    // The count is the file's: the line named is the one where the file ends, whatever it says.
    QTest::newRow("2147483647 areas")
        << QByteArray(good).replace("Number of areas:,2", "Number of areas:,2147483647")
        << "Line 10: the file ends after 3 of the 2147483646 areas line 4 announces.";
    QTest::newRow("3 areas announced, 1 there")
        << QByteArray(good).replace("Number of areas:,2", "Number of areas:,4").left(good.indexOf("Timestamp"))
        << "Line 8: the file ends after 1 of the 3 areas line 4 announces.";
}

void TestTrackingModel::otherFilesAreRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    ScriptedPrompt prompt;
    const std::unique_ptr<TrackingModel> read = readBack(text);
    QCOMPARE(read->readError(), reason);
    QVERIFY(read->getPositions().isEmpty());
    QVERIFY(read->getAreas().isEmpty());
    QCOMPARE(read->getPixelSize(), 1.0);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

void TestTrackingModel::saveReplacesTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.csv"));
    TrackingModel model;
    model.setFps(25);
    model.addPosition(cv::Point(1, 1));
    QVERIFY(TrackingResultsFile::save(model, path));
    model.addPosition(cv::Point(2, 2));
    QVERIFY(TrackingResultsFile::save(model, path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // One header after two saves shows that the second replaced the first instead of being
    // appended.
    QCOMPARE(text.count("Video file:"), 1);
    QCOMPARE(text, TrackingResultsFile::contents(model));
    // Saving must leave no helper file beside the result. This has to be checked before the dialog
    // save below puts a second file in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("results.csv")});

    // Through the dialog: the name asked for with the file's own caption and filter.
    ScriptedPrompt prompt;
    prompt.queuePath(dir.filePath(QStringLiteral("other.csv")));
    QVERIFY(TrackingResultsFile::saveWithDialog(model, nullptr));
    QCOMPARE(prompt.asked().at(0).title, QStringLiteral("Save File"));
    QCOMPARE(prompt.asked().at(0).text, QStringLiteral("CSV file(*.csv)"));
    QVERIFY(!TrackingResultsFile::saveWithDialog(model, nullptr)); // cancelled
}

void TestTrackingModel::unwritableFileIsReported()
{
    TrackingModel model;
    QString error;
    // The folder does not exist, so the file cannot be created, and save has to return false and
    // fill in the error text.
    QVERIFY(!TrackingResultsFile::save(model, QStringLiteral("/nonexistent-folder/results.csv"), &error));
    QVERIFY(!error.isEmpty());
    ScriptedPrompt prompt;
    prompt.queuePath(QStringLiteral("/nonexistent-folder/results.csv"));
    QVERIFY(!TrackingResultsFile::saveWithDialog(model, nullptr));
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    // The request for a path is recorded too and comes first, so the message is the last entry. It
    // has to name the file that could not be written.
    QVERIFY(prompt.asked().last().text.contains(QStringLiteral("/nonexistent-folder/results.csv")));
}

// Frame counts and sizes of a damaged video (OpenCV reports them as doubles) read as 0 instead
// of a float-to-int conversion out of range.
void TestTrackingModel::videoPropertiesOutOfRangeReadAsUnknown_data()
{
    QTest::addColumn<double>("reported");
    QTest::addColumn<int>("read");
    QTest::newRow("640") << 640.0 << 640;
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("NaN") << std::nan("") << 0;
    QTest::newRow("-1") << -1.0 << 0;
    QTest::newRow("1e30") << 1e30 << 0;
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 0;
    // 2^31 is one above the largest int. Like negative, infinite and nan values it reads as 0, the
    // same result as a reported 0.
    QTest::newRow("2^31") << 2147483648.0 << 0;
}

void TestTrackingModel::videoPropertiesOutOfRangeReadAsUnknown()
{
    QFETCH(double, reported);
    QFETCH(int, read);
    QCOMPARE(videoPropertyAsInt(reported), read);
}

// Supplies main and runs the slots. The moc output is included after it because a Q_OBJECT class
// declared in a .cpp file needs its generated code in the same translation unit.
QTEST_MAIN(TestTrackingModel)
#include "test_trackingmodel.moc"

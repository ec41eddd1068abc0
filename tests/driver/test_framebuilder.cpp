// Frame assembly from image packets, the correction stage, the microscope object's routing and
// trigger count, and the image queue.
#include "tests/driver/DriverTestSupport.h"

#include "driver/EthernetEncoderV2.h"
#include "driver/ImageServer.h"
#include "driver/Microscope.h"
#include "driver/UdpFrameBuild.h"
#include "tests/support/EnableDiagnostics.h"

#include <QSignalSpy>
#include <QtTest>
#include <opencv2/imgproc.hpp>

using namespace DriverTest;

namespace {

// Width and height of each frame in these tests. One frame is 630 x 630 x 2 = 793800 bytes of
// pixels; with the 32 header bytes that is 793832, exactly 221 packets of 3592 bytes.
constexpr int side = 630;

QSharedPointer<FrameProperties> properties()
{
    return QSharedPointer<FrameProperties>(new FrameProperties);
}

// A correction plane stored row after row, so pixel (r, c) is element r * side + c.
std::vector<float> filled(float value)
{
    return std::vector<float>(side * side, value);
}

// A builder whose gain-`gain` planes are: multiplier 1, offsets 0, mask 0.
QSharedPointer<UdpFrameBuild> unitBuilder(int gain = 0)
{
    // With false as second argument, correct() runs the whole correction stage; with true it only
    // takes off the sensor bit, as startModeOnlyRemovesSensorBit() checks.
    QSharedPointer<UdpFrameBuild> builder(new UdpFrameBuild(properties(), false));
    const auto zero = filled(0.0f);
    const auto one = filled(1.0f);
    // The second argument is the kind of plane: 0 is the mask, 1 the multiplier, 2 the offset per
    // millisecond of exposure, 3 the constant offset. Only the planes of the given gain are
    // filled, so a test has to stay on that gain.
    builder->setCorrectionPlane(gain, 0, zero.data());
    builder->setCorrectionPlane(gain, 1, one.data());
    builder->setCorrectionPlane(gain, 2, zero.data());
    builder->setCorrectionPlane(gain, 3, zero.data());
    builder->setOrientationMode(-1); // no turn, so that pixels stay where they were
    builder->setGain(gain);
    return builder;
}

// Puts the given values at the start of row 0 and 100 everywhere else. 100 lies in the valid
// range, so the other pixels never need a neighbour's value.
cv::Mat rawFrame(std::initializer_list<int> firstRow)
{
    cv::Mat m(side, side, CV_16U, cv::Scalar(100));
    int c = 0;
    for (int v : firstRow)
        m.at<quint16>(0, c++) = static_cast<quint16>(v);
    return m;
}

// Unpacks the first argument of each recorded signal, in the order of delivery. The shared
// pointers keep the images alive after the builder has moved on.
QList<QSharedPointer<Image>> framesOf(const QSignalSpy& spy)
{
    QList<QSharedPointer<Image>> frames;
    for (const QList<QVariant>& call : spy)
        frames.append(call.at(0).value<QSharedPointer<Image>>());
    return frames;
}

// Hands packets to the builder directly, without a socket. A negative count means all of them; a
// positive one must not exceed the list, since at() requires a valid index.
void feed(UdpFrameBuild& builder, const QVector<QByteArray>& packets, int count = -1)
{
    const int n = count < 0 ? packets.size() : count;
    for (int i = 0; i < n; ++i)
        builder.processDatagram(packets.at(i));
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data fills the table for the slot of the same name, which then runs once for each row.
class TestFrameBuilder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pixelCorrection_data();
    void pixelCorrection();
    void maskAndOffsets();
    void matchesPixelByPixelRule();
    void sensor1Offset();
    void withoutPlanesFramesPassUncorrected();
    void orientation();
    void scaleAndCrop_data();
    void scaleAndCrop();
    void cropStaysInsideImage();
    void startModeOnlyRemovesSensorBit();
    void assemblesOneFrame();
    void timeStamps_data();
    void timeStamps();
    void interruptedFrameKeepsWhatCame_data();
    void interruptedFrameKeepsWhatCame();
    void damagedStreams_data();
    void damagedStreams();
    void restartedDeviceClockGoesOn();
    void packetsBeforeHeaderAreDropped();
    void flushKeepsPartialFrame();
    void headerOfAnotherSizeDropsFrame();
    void routingAndTriggerCount();
    void flushWaitClearsCapturing();
    void imageServer();
};

void TestFrameBuilder::initTestCase()
{
    // QSignalSpy stores arguments as QVariant, so the image pointer type has to be known to the
    // meta-type system before the first spy is made.
    registerImageMetaTypes();
}

void TestFrameBuilder::pixelCorrection_data()
{
    QTest::addColumn<int>("gain");
    QTest::addColumn<QList<int>>("raw");
    QTest::addColumn<QList<int>>("expected");
    // The factor for gain 0 is 1.2. 500 gives 600; 900 gives 1080, held at 1020; 1021 and 0 are
    // invalid and repeat the 1020 on their left; 1 gives 1.2, cut to 1.
    QTest::newRow("gain 0") << 0 << QList<int>{500, 900, 1021, 0, 1} << QList<int>{600, 1020, 1020, 1020, 1};
    // The factor for gain 2 is 1.36, so 100 becomes 136.
    QTest::newRow("gain 2") << 2 << QList<int>{100} << QList<int>{136};
    // An invalid first pixel takes its value from the second pixel, valid or not.
    QTest::newRow("invalid first pixel") << 0 << QList<int>{0, 500} << QList<int>{600, 600};
    // The second pixel's raw 2000 x 1.2 = 2400 is held at 1020 and fills the first pixel. The
    // second is itself above 1020, so it then copies its left neighbour, again 1020.
    QTest::newRow("invalid first and second") << 0 << QList<int>{0, 2000} << QList<int>{1020, 1020};
}

void TestFrameBuilder::pixelCorrection()
{
    QFETCH(int, gain);
    QFETCH(QList<int>, raw);
    QFETCH(QList<int>, expected);
    auto builder = unitBuilder(gain);
    cv::Mat m(side, side, CV_16U, cv::Scalar(100));
    // The raw values go into row 0 from column 0, because the rule for invalid pixels depends on
    // the column: the first has no left neighbour.
    for (int i = 0; i < raw.size(); ++i)
        m.at<quint16>(0, i) = static_cast<quint16>(raw.at(i));
    const cv::Mat out = builder->correct(m, 0);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(int(out.at<quint16>(0, i)), expected.at(i));
}

void TestFrameBuilder::maskAndOffsets()
{
    QSharedPointer<UdpFrameBuild> builder(new UdpFrameBuild(properties(), false));
    auto mask = filled(0.0f);
    mask[0 * side + 1] = 0.4f; // rounds to 0: valid
    mask[0 * side + 2] = 0.6f; // rounds to 1: defective
    const auto one = filled(1.0f);
    // Kind 2 is multiplied by the exposure time and kind 3 is added as it is, so the offset has to
    // follow when setExposure() is called after the planes are set.
    const auto perMs = filled(0.1f);
    const auto constant = filled(-20.0f);
    builder->setCorrectionPlane(0, 0, mask.data());
    builder->setCorrectionPlane(0, 1, one.data());
    builder->setCorrectionPlane(0, 2, perMs.data());
    builder->setCorrectionPlane(0, 3, constant.data());
    builder->setOrientationMode(-1);
    builder->setGain(0);
    builder->setExposure(50); // working offset 0.1 x 50 - 20 = -15

    // The third pixel would give (515 - 15) x 1.2 = 600 if it were used. Finding 240 there shows
    // that the mask decided, not the value.
    cv::Mat m = rawFrame({115, 215, 515});
    const cv::Mat out = builder->correct(m, 0);
    QCOMPARE(int(out.at<quint16>(0, 0)), 120); // (115 - 15) x 1.2
    QCOMPARE(int(out.at<quint16>(0, 1)), 240); // (215 - 15) x 1.2
    QCOMPARE(int(out.at<quint16>(0, 2)), 240); // defective: its left neighbour
}

// The correction rule written pixel by pixel, as the microscope's documentation states it.
static cv::Mat referenceCorrection(const cv::Mat& raw, const cv::Mat& mask8, const cv::Mat& mult, const cv::Mat& off, float factor)
{
    // The clone supplies size and type only, as each pixel is overwritten below. Reads stay on
    // raw, so a corrected value never enters the formula a second time.
    cv::Mat out = raw.clone();
    for (int r = 0; r < raw.rows; ++r) {
        // Starts anew in each row, so an invalid pixel never takes a value from the end of the row
        // above.
        float last = 0.0f;
        for (int c = 0; c < raw.cols; ++c) {
            const int v = raw.at<quint16>(r, c);
            float value;
            // A pixel counts when its mask is 0 and its raw value is from 1 to 1020. Otherwise it
            // repeats the result on its left; in column 0 it computes from the raw value,
            // multiplier and offset of column 1, without checking whether that pixel is valid.
            if (mask8.at<quint8>(r, c) == 0 && v > 0 && v <= 1020)
                value = (float(v) * mult.at<float>(r, c) + off.at<float>(r, c)) * factor;
            else if (c > 0)
                value = last;
            else
                value = (float(raw.at<quint16>(r, 1)) * mult.at<float>(r, 1) + off.at<float>(r, 1)) * factor;
            // The limit comes before the value is stored and before it is remembered, so copies of
            // it are limited too. The cast below drops the fraction instead of rounding: 4.8
            // becomes 4.
            value = qBound(0.0f, value, 1020.0f);
            out.at<quint16>(r, c) = static_cast<quint16>(value);
            // Also set for invalid pixels, so a run of them carries the last good value along to
            // its end.
            last = value;
        }
    }
    return out;
}

void TestFrameBuilder::matchesPixelByPixelRule()
{
    // A fixed seed gives the same planes and frames in every run, so a failure can be repeated.
    cv::RNG rng(12345);
    cv::Mat mult(side, side, CV_32F), perMs(side, side, CV_32F), constant(side, side, CV_32F), mask(side, side, CV_32F);
    rng.fill(mult, cv::RNG::UNIFORM, 0.5, 1.5);
    rng.fill(perMs, cv::RNG::UNIFORM, -0.2, 0.2);
    rng.fill(constant, cv::RNG::UNIFORM, -30, 30);
    rng.fill(mask, cv::RNG::UNIFORM, 0.0, 1.02); // about 1 pixel in 50 rounds to 1
    QSharedPointer<UdpFrameBuild> builder(new UdpFrameBuild(properties(), false));
    // All three gains get the same planes. What differs between the rounds below is then only the
    // factor that goes with the gain.
    for (int gain = 0; gain < 3; ++gain) {
        builder->setCorrectionPlane(gain, 0, mask.ptr<float>());
        builder->setCorrectionPlane(gain, 1, mult.ptr<float>());
        builder->setCorrectionPlane(gain, 2, perMs.ptr<float>());
        builder->setCorrectionPlane(gain, 3, constant.ptr<float>());
    }
    builder->setOrientationMode(-1);
    builder->setExposure(37);
    cv::Mat offset(side, side, CV_32F);
    // Computed in double and narrowed to float once at the end. The comparison below allows no
    // difference at all, so another order of arithmetic here could change a last digit and fail
    // the test.
    for (int i = 0; i < side * side; ++i)
        offset.ptr<float>()[i] = static_cast<float>(perMs.ptr<float>()[i] * 37.0 + constant.ptr<float>()[i]);
    cv::Mat mask8;
    // convertTo() rounds to the nearest integer, which matches how the builder reads the mask: 0.4
    // counts as 0 and 0.6 as 1.
    mask.convertTo(mask8, CV_8U);
    for (int gain = 0; gain < 3; ++gain) {
        builder->setGain(gain);
        cv::Mat raw(side, side, CV_16U);
        rng.fill(raw, cv::RNG::UNIFORM, 0, 1100); // zeros and values above 1020 included
        // Forces the first-column case in 90 of the 630 rows, as random values alone would rarely
        // put a 0 there.
        for (int r = 0; r < side; r += 7)
            raw.at<quint16>(r, 0) = 0; // invalid first pixels
        // One factor for each gain, in the order of the gains. With multiplier 1 and no offset the
        // limit of 1020 is reached at raw 850, 800 and 750.
        const float factors[] = {1.2f, 1.275f, 1.36f};
        const cv::Mat expected = referenceCorrection(raw, mask8, mult, offset, factors[gain]);
        // Copies of a cv::Mat share their pixels, so the clone gives the builder a frame of its
        // own to work on.
        const cv::Mat out = builder->correct(raw.clone(), 0);
        // NORM_INF is the largest difference of any single pixel, so 0 means that the two frames
        // are identical.
        QCOMPARE(cv::norm(out, expected, cv::NORM_INF), 0.0);
    }
}

void TestFrameBuilder::sensor1Offset()
{
    auto builder = unitBuilder(0);
    // Sensor 1 marks its pixels by adding 0x2000 (8192) to each. The builder has to subtract this
    // before it tests the valid range, or each pixel would be above 1020.
    cv::Mat m(side, side, CV_16U, cv::Scalar(0x2000 | 100));
    m.at<quint16>(0, 0) = 0x2000 | 500;
    m.at<quint16>(0, 1) = 0x2004;
    m.at<quint16>(0, 2) = 0x1FFF; // below the sensor bit: 0, invalid
    const cv::Mat out = builder->correct(m, 1);
    QCOMPARE(int(out.at<quint16>(0, 0)), 600);
    // 0x2004 leaves 4, and 4 x 1.2 = 4.8 is cut to 4. The next pixel is invalid and repeats that
    // value.
    QCOMPARE(int(out.at<quint16>(0, 1)), 4);
    QCOMPARE(int(out.at<quint16>(0, 2)), 4);
}

void TestFrameBuilder::withoutPlanesFramesPassUncorrected()
{
    // No mask archive: the zero planes would turn every pixel black.
    UdpFrameBuild builder(properties(), false);
    builder.setOrientationMode(-1);
    builder.setGain(0);
    // With the factor alone, 900 would become 1080 and be held at 1020. It must come out as 900,
    // so without planes not even the gain's factor is applied.
    const cv::Mat out = builder.correct(rawFrame({500, 900}), 0);
    QCOMPARE(int(out.at<quint16>(0, 0)), 500);
    QCOMPARE(int(out.at<quint16>(0, 1)), 900);
    QCOMPARE(int(out.at<quint16>(5, 5)), 100);
}

void TestFrameBuilder::orientation()
{
    // No planes are set, so the values pass unchanged and only the positions move.
    UdpFrameBuild builder(properties(), false);
    builder.setOrientationMode(2);
    cv::Mat m(side, side, CV_16U, cv::Scalar(0));
    // Row and column differ and lie off the centre, so a flip, a turn and a transposition each put
    // the pixel in a different place.
    m.at<quint16>(1, 2) = 7;
    // Sensor 0 is flipped (rows reversed).
    cv::Mat out = builder.correct(m.clone(), 0);
    // Reversing the rows takes row 1 to 629 - 1 = 628 and leaves the column alone.
    QCOMPARE(int(out.at<quint16>(side - 2, 2)), 7);
    // Sensor 1 is turned 90 degrees counter-clockwise: (r, c) -> (side-1-c, r).
    cv::Mat m1 = m.clone();
    m1 += cv::Scalar(0x2000);
    out = builder.correct(m1, 1);
    // For (1, 2) the turn gives row 629 - 2 = 627 and column 1.
    QCOMPARE(int(out.at<quint16>(side - 3, 1)), 7);

    // Mode 1 gives sensor 0 the counter-clockwise turn that mode 2 gives to sensor 1.
    builder.setOrientationMode(1);
    out = builder.correct(m.clone(), 0);
    QCOMPARE(int(out.at<quint16>(side - 3, 1)), 7);
    // A mode without a turn of its own leaves the frame as it came.
    builder.setOrientationMode(9);
    out = builder.correct(m.clone(), 0);
    QCOMPARE(int(out.at<quint16>(1, 2)), 7);
}

void TestFrameBuilder::scaleAndCrop_data()
{
    QTest::addColumn<int>("sensor");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // 630 x 1.2 = 756, so a centred crop of 630 leaves (756 - 630) / 2 = 63 pixels on each side.
    QTest::newRow("sensor 0, no offset") << 0 << QPoint() << 63 << 63;
    // The x offset is added and the y offset subtracted: 63 + 10 = 73 and 63 - 4 = 59. A positive
    // y therefore moves the crop up.
    QTest::newRow("sensor 0, offset 10,4") << 0 << QPoint(10, 4) << 73 << 59;
    QTest::newRow("sensor 1, offset ignored") << 1 << QPoint(10, 4) << 63 << 63;
}

void TestFrameBuilder::scaleAndCrop()
{
    QFETCH(int, sensor);
    QFETCH(QPoint, offset);
    QFETCH(int, x);
    QFETCH(int, y);
    UdpFrameBuild builder(properties(), false);
    builder.setOrientationMode(-1);
    builder.setScale(1.2);
    builder.setCropSize({630, 630});
    builder.setCropOffset(offset);
    cv::Mat m(side, side, CV_16U);
    // Random pixels make a crop that is off by even one row or column visible in the comparison.
    cv::randu(m, 0, 1000);
    // m stays without the sensor bit, because the expected picture is built from it below.
    cv::Mat input = m.clone();
    if (sensor == 1)
        input += cv::Scalar(0x2000);
    const cv::Mat out = builder.correct(input, sensor);

    cv::Mat scaled;
    // The expected picture is resized first and cut afterwards, with the same interpolation.
    // Cutting first would give other pixels.
    cv::resize(m, scaled, cv::Size(), 1.2, 1.2, cv::INTER_LINEAR);
    QCOMPARE(scaled.cols, 756);
    QCOMPARE(out.cols, 630);
    QCOMPARE(out.rows, 630);
    QCOMPARE(cv::norm(out, scaled(cv::Rect(x, y, 630, 630)), cv::NORM_INF), 0.0);
}

void TestFrameBuilder::cropStaysInsideImage()
{
    UdpFrameBuild builder(properties(), false);
    builder.setOrientationMode(-1);
    builder.setCropSize({630, 630});
    // A scale below 1 with the full crop keeps the whole (smaller) image.
    builder.setScale(0.5);
    // Half of 630 is 315, which is smaller than the crop. The crop must shrink to the image, as a
    // cv::Mat region outside the image throws.
    cv::Mat out = builder.correct(cv::Mat(side, side, CV_16U, cv::Scalar(1)), 0);
    QCOMPARE(out.cols, 315);
    QCOMPARE(out.rows, 315);
    // A large offset is held at the image's edge.
    builder.setScale(1.2);
    // Unlimited, the corner would be at 63 + 500 = 563 in both directions, since a negative y
    // moves down. The last place where 630 pixels fit in 756 is 126.
    builder.setCropOffset(QPoint(500, -500));
    cv::Mat m(side, side, CV_16U);
    cv::randu(m, 0, 1000);
    out = builder.correct(m.clone(), 0);
    cv::Mat scaled;
    cv::resize(m, scaled, cv::Size(), 1.2, 1.2, cv::INTER_LINEAR);
    QCOMPARE(cv::norm(out, scaled(cv::Rect(126, 126, 630, 630)), cv::NORM_INF), 0.0);
    // Scale 1 and a crop of the frame's size: nothing resized or cut.
    builder.setScale(1.0);
    builder.setCropOffset(QPoint());
    out = builder.correct(m.clone(), 0);
    QCOMPARE(cv::norm(out, m, cv::NORM_INF), 0.0);
}

void TestFrameBuilder::startModeOnlyRemovesSensorBit()
{
    UdpFrameBuild builder(properties(), true);
    // The scale must have no effect here: with the flag set, the width stays 630 and pixel (1, 2)
    // keeps its place.
    builder.setScale(1.2);
    cv::Mat m(side, side, CV_16U, cv::Scalar(0x2000 | 500));
    m.at<quint16>(1, 2) = 0x2000 | 7;
    const cv::Mat out = builder.correct(m, 1);
    QCOMPARE(out.cols, side);
    QCOMPARE(int(out.at<quint16>(1, 2)), 7);
    // 500 stays 500, so no gain factor is applied on this path either.
    QCOMPARE(int(out.at<quint16>(0, 0)), 500);
}

void TestFrameBuilder::assemblesOneFrame()
{
    UdpFrameBuild builder(properties(), true);
    QSignalSpy complete(&builder, &UdpFrameBuild::frameComplete);
    // Pixel words 01 02 03 04 ... become 258, 772.
    const auto packets = framePackets(0, 0x01020304, [](int i) { return i == 0 ? 0x0102 : i == 1 ? 0x0304 : i % 1000; });
    // The first packet holds 32 header bytes and 1780 pixels, the other 220 hold 1796 pixels each:
    // 1780 + 220 x 1796 = 396900 = 630 x 630.
    QCOMPARE(packets.size(), 221);
    // One packet short of a frame, so nothing may be delivered and the builder must still report
    // itself as busy.
    feed(builder, packets, 220);
    QCOMPARE(complete.count(), 0);
    QVERIFY(!builder.isFlushed());
    // The last packet alone completes the frame; delivery does not wait for the header of a
    // following one.
    feed(builder, packets.mid(220));
    QCOMPARE(complete.count(), 1);
    QVERIFY(builder.isFlushed());
    const auto image = framesOf(complete).at(0);
    QCOMPARE(image->getSensorId(), 0);
    QCOMPARE(image->getRawTimestamp(), quint32(0x01020304));
    // Times are given relative to the first frame, which is why it reads 0 while the raw value is
    // kept beside it.
    QCOMPARE(image->getTimestamp(), QStringLiteral("0"));
    QCOMPARE(image->getWidth(), side);
    QCOMPARE(image->getHeight(), side);
    const cv::Mat m = image->getMat();
    QCOMPARE(int(m.at<quint16>(0, 0)), 258);
    QCOMPARE(int(m.at<quint16>(0, 1)), 772);
    // The last pixel has index 396899 and so the value 899. It fits only if the packets before it
    // were put in their right places.
    QCOMPARE(int(m.at<quint16>(629, 629)), (side * side - 1) % 1000);
    // The time of day differs from run to run, so only its form can be checked.
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(image->getSystemTimestamp()).hasMatch());
}

void TestFrameBuilder::timeStamps_data()
{
    QTest::addColumn<QList<quint32>>("raw");
    QTest::addColumn<QStringList>("expected");
    // Each time is counted from the first frame, not from the one before: 2100 - 1000 = 1100.
    QTest::newRow("steps") << QList<quint32>{1000, 1500, 2100} << QStringList{"0", "500", "1100"};
    QTest::newRow("wrap") << QList<quint32>{4294967290u, 4} << QStringList{"0", "8"};
    // After a first raw time of 0, the frame at 40 is stamped 0 as well.
    QTest::newRow("first at zero") << QList<quint32>{0, 40} << QStringList{"0", "0"};
}

void TestFrameBuilder::timeStamps()
{
    QFETCH(QList<quint32>, raw);
    QFETCH(QStringList, expected);
    UdpFrameBuild builder(properties(), true);
    builder.resetForAcquisition();
    QSignalSpy complete(&builder, &UdpFrameBuild::frameComplete);
    // Each raw time gets a whole frame of packets, as a time stamp can only be read from a
    // delivered image.
    for (quint32 t : raw)
        feed(builder, framePackets(0, t, [](int) { return 1; }));
    QStringList stamps;
    for (const auto& image : framesOf(complete))
        stamps << image->getTimestamp();
    QCOMPARE(stamps, expected);
}

// Packets of frame A lost or put after frame B's header: A is delivered with the pixels that
// came (the rest zero) and marked incomplete; B, whole, is not.
void TestFrameBuilder::interruptedFrameKeepsWhatCame_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("pixelsKept");
    QTest::addColumn<bool>("incomplete");
    // A pixel takes two bytes. The first packet has room for 3560 / 2 = 1780 pixels beside the
    // header, each later one for 1796.
    constexpr int headerPixels = (3592 - 32) / 2;
    constexpr int packetPixels = 3592 / 2;
    QTest::newRow("whole") << QString() << side * side << false;
    // The header packet and 99 more: 1780 + 99 x 1796 = 179584 pixels.
    QTest::newRow("cut after 100 packets") << QStringLiteral("cut") << headerPixels + 99 * packetPixels << true;
    // One packet of 1796 pixels is absent, so 396900 - 1796 = 395104 remain.
    QTest::newRow("one packet lost") << QStringLiteral("lose") << headerPixels + 219 * packetPixels << true;
    QTest::newRow("last packet after the next header") << QStringLiteral("late") << headerPixels + 219 * packetPixels << true;
}

void TestFrameBuilder::interruptedFrameKeepsWhatCame()
{
    QFETCH(QString, damage);
    QFETCH(int, pixelsKept);
    QFETCH(bool, incomplete);
    UdpFrameBuild builder(properties(), true);
    QSignalSpy complete(&builder, &UdpFrameBuild::frameComplete);
    // A is filled with 9 and B with 5, so a pixel of B that ends up in A shows in the counts.
    const auto a = framePackets(0, 111, [](int) { return 9; });
    const auto b = framePackets(0, 222, [](int) { return 5; });
    QVector<QByteArray> sent = a;
    if (damage == QLatin1String("cut"))
        sent = a.mid(0, 100);
    else if (damage == QLatin1String("lose"))
        sent.remove(100);
    else if (damage == QLatin1String("late"))
        sent.removeLast();
    // B's header goes in on its own, which leaves room to place A's last packet behind it in the
    // "late" case.
    sent << b.first();
    if (damage == QLatin1String("late"))
        sent << a.last();
    sent << b.mid(1);
    feed(builder, sent);
    // In the "late" case a packet of A falls among those of B, so the test asks only for frame A
    // there and leaves B open.
    QVERIFY(complete.count() >= 1);
    const auto frames = framesOf(complete);
    QCOMPARE(frames.at(0)->getRawTimestamp(), quint32(111));
    // The two counts together say that the pixels that came hold 9 and the rest is 0: a foreign
    // value would raise the second count but not the first.
    QCOMPARE(cv::countNonZero(frames.at(0)->getMat() == 9), pixelsKept);
    QCOMPARE(cv::countNonZero(frames.at(0)->getMat()), pixelsKept);
    QCOMPARE(frames.at(0)->isIncomplete(), incomplete);
    if (damage != QLatin1String("late")) {
        QCOMPARE(complete.count(), 2);
        QCOMPARE(frames.at(1)->getRawTimestamp(), quint32(222));
        QCOMPARE(cv::countNonZero(frames.at(1)->getMat() != 5), 0);
        QVERIFY(!frames.at(1)->isIncomplete());
    }
    // The mark travels with copies of the frame.
    QCOMPARE(Image(*frames.at(0)).isIncomplete(), incomplete);
}

// The damaged streams: six frames 50 ms apart on the device's clock (from 1000), one thing
// damaged at the fourth (or between the third and the fourth). Each good frame keeps its own
// time; what is damaged is dropped and counted on the next frame delivered, never taken in
// (a shifted frame) or as a new time base.
void TestFrameBuilder::damagedStreams_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("times");   // the frames delivered
    QTest::addColumn<int>("incomplete");
    // This column and the next are totals over the delivered frames, not values of one particular
    // frame.
    QTest::addColumn<int>("refusedPackets");
    QTest::addColumn<int>("refusedFrames");
    const QStringList all{"0", "50", "100", "150", "200", "250"};
    const QStringList withoutFourth{"0", "50", "100", "200", "250"};
    QTest::newRow("whole") << QString() << all << 0 << 0 << 0;
    // The fourth frame is still delivered with its own time. It lacks the pixels of the refused
    // packet, so it is marked, and the packet is counted.
    QTest::newRow("a packet truncated") << "truncate" << all << 1 << 1 << 0;
    QTest::newRow("a packet over-long") << "extend" << all << 1 << 1 << 0;
    // The frame's other packets have no header to follow: the frame is lost, told by its
    // refused header packet.
    QTest::newRow("a header packet truncated") << "truncate header" << withoutFourth << 0 << 1 << 0;
    QTest::newRow("another device's datagram between frames") << "foreign datagram" << all << 0 << 1 << 0;
    // These packets have the right form and size, and only the frame's clock does not fit the
    // stream. It is therefore counted as one refused frame, not as 221 packets.
    QTest::newRow("another device's frame between frames") << "foreign frame" << all << 0 << 0 << 1;
    QTest::newRow("the clock jumps back") << "back" << withoutFourth << 0 << 0 << 1;
    // The third frame has 1100, so 1099 is the smallest step back there can be.
    QTest::newRow("the clock jumps back by 1 ms") << "back 1" << withoutFourth << 0 << 0 << 1;
    QTest::newRow("one bit of the clock (2^30)") << "bit 30" << withoutFourth << 0 << 0 << 1;
    // 1150 with bit 12 set is 1150 + 4096 = 5246. A leap of about four seconds is therefore
    // already refused.
    QTest::newRow("one bit of the clock (2^12)") << "bit 12" << withoutFourth << 0 << 0 << 1;
    QTest::newRow("the clock a minute ahead") << "ahead" << withoutFourth << 0 << 0 << 1;
    QTest::newRow("a header of another size") << "size" << withoutFourth << 0 << 0 << 1;
}

void TestFrameBuilder::damagedStreams()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, times);
    QFETCH(int, incomplete);
    QFETCH(int, refusedPackets);
    QFETCH(int, refusedFrames);
    UdpFrameBuild builder(properties(), true);
    QSignalSpy complete(&builder, &UdpFrameBuild::frameComplete);
    QVector<QByteArray> stream;
    for (int i = 0; i < 6; ++i) {
        // The undamaged clock reads 1000, 1050 and so on; the fourth frame, i == 3, has 1150.
        quint32 raw = 1000 + 50 * i;
        if (i == 3 && damage == QLatin1String("back"))
            raw = 400;
        else if (i == 3 && damage == QLatin1String("back 1"))
            raw = 1100 - 1;
        else if (i == 3 && damage.startsWith(QLatin1String("bit ")))
            raw ^= quint32(1) << damage.mid(4).toInt();
        else if (i == 3 && damage == QLatin1String("ahead"))
            raw += 60000;
        // The pixel value 10 + i differs for each frame and never reaches 99, which is kept for
        // the foreign frame.
        QVector<QByteArray> packets = framePackets(0, raw, [i](int) { return 10 + i; });
        // The changed lengths are the whole point: the header packet cut by 3000 still holds 592
        // bytes, its 32 header bytes among them, yet must be refused because it is not a full
        // packet.
        if (i == 3 && damage == QLatin1String("truncate"))
            packets[50].chop(1000);
        else if (i == 3 && damage == QLatin1String("extend"))
            packets[50].append(QByteArray(100, '\x11'));
        else if (i == 3 && damage == QLatin1String("truncate header"))
            packets[0].chop(3000);
        else if (i == 3 && damage == QLatin1String("size"))
            packets[0][11] = char(0x70); // height 624
        if (i == 3 && damage == QLatin1String("foreign datagram"))
            stream << QByteArray(1200, '\x55');
        if (i == 3 && damage == QLatin1String("foreign frame"))
            stream << framePackets(0, 0x7A000000, [](int) { return 99; });
        stream << packets;
    }
    feed(builder, stream);
    QStringList delivered;
    int marked = 0;
    int packets = 0;
    int frames = 0;
    for (const auto& image : framesOf(complete)) {
        delivered << image->getTimestamp();
        marked += image->isIncomplete() ? 1 : 0;
        // A refusal is reported by the next frame that is delivered, so good frames have to follow
        // the damage. With the fourth of six damaged, none is missed in the sum.
        packets += image->refusedPacketsBefore();
        frames += image->refusedFramesBefore();
        // A delivered frame holds its own pixels only (a dropped frame's never reach it).
        QVERIFY(cv::countNonZero(image->getMat() == 99) == 0);
    }
    QCOMPARE(delivered, times);
    QCOMPARE(marked, incomplete);
    QCOMPARE(packets, refusedPackets);
    QCOMPARE(frames, refusedFrames);
}

// A device clock that restarts (a run of frames that follow one another but not the stream):
// a few are dropped, then the stream goes on, its times never going back.
void TestFrameBuilder::restartedDeviceClockGoesOn()
{
    UdpFrameBuild builder(properties(), true);
    QSignalSpy complete(&builder, &UdpFrameBuild::frameComplete);
    // The expected warnings have to be announced before the frames are fed. Qt Test also fails the
    // test if an announced message does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frame dropped"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("clock restarted"));
    for (int i = 0; i < 3; ++i)
        feed(builder, framePackets(0, 500000 + 50 * i, [](int) { return 1; }));
    // The clock falls from 500100 to 10 and then goes on in steps of 50. One or two such frames
    // could be a disturbance, so only a run of them is taken as a restart.
    for (int i = 0; i < UdpFrameBuild::clockRestartFrames + 2; ++i)
        feed(builder, framePackets(0, 10 + 50 * i, [](int) { return 1; }));
    const auto frames = framesOf(complete);
    // Three frames came before the restart. Of the clockRestartFrames + 2 after it, the first
    // clockRestartFrames - 1 are dropped, which leaves three.
    QCOMPARE(frames.size(), 3 + 3);
    QCOMPARE(frames.at(3)->refusedFramesBefore(), UdpFrameBuild::clockRestartFrames - 1);
    qint64 before = -1;
    for (const auto& image : frames) {
        QVERIFY(image->getTimestamp().toLongLong() >= before);
        before = image->getTimestamp().toLongLong();
    }
    // Two steps of 50 ms: after the restart the frames keep their true distance from one another.
    QCOMPARE(frames.last()->getTimestamp().toLongLong() - frames.at(3)->getTimestamp().toLongLong(), qint64(100));
}

void TestFrameBuilder::packetsBeforeHeaderAreDropped()
{
    UdpFrameBuild builder(properties(), true);
    QSignalSpy complete(&builder, &UdpFrameBuild::frameComplete);
    const auto packets = framePackets(0, 1, [](int) { return 3; });
    // 220 packets full of pixels, but without a header there is no frame to put them in.
    feed(builder, packets.mid(1)); // header lost
    QCOMPARE(complete.count(), 0);
    QVERIFY(!builder.isFlushed());
    feed(builder, packets);
    QCOMPARE(complete.count(), 1);
}

void TestFrameBuilder::flushKeepsPartialFrame()
{
    UdpFrameBuild builder(properties(), true);
    QSignalSpy complete(&builder, &UdpFrameBuild::frameComplete);
    const auto packets = framePackets(0, 1, [](int i) { return i % 7; });
    // 50 of the 221 packets leave the frame unfinished.
    feed(builder, packets, 50);
    // No packet arrives here, so the state can change only with time. The macro keeps the event
    // loop running while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(builder.isFlushed(), 1000);
    // The rest arrives after the builder has reported itself flushed and must still complete the
    // same frame. The last pixel is 396899 % 7 = 6, which an unfilled pixel could not show.
    feed(builder, packets.mid(50));
    QCOMPARE(complete.count(), 1);
    QCOMPARE(int(framesOf(complete).at(0)->getMat().at<quint16>(629, 629)), (side * side - 1) % 7);
}

void TestFrameBuilder::headerOfAnotherSizeDropsFrame()
{
    UdpFrameBuild builder(properties(), true);
    QSignalSpy complete(&builder, &UdpFrameBuild::frameComplete);
    auto packets = framePackets(0, 1, [](int) { return 3; });
    // Byte 9 is the low byte of the width: 630 is 0x0276, and 0x0275 is 629.
    packets[0][9] = char(0x75); // width 629
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frame of 629 x 630 dropped"));
    feed(builder, packets);
    QCOMPARE(complete.count(), 0);
    // The next good frame is assembled normally.
    feed(builder, framePackets(0, 2, [](int) { return 3; }));
    QCOMPARE(complete.count(), 1);
}

void TestFrameBuilder::routingAndTriggerCount()
{
    QSharedPointer<AbstractEthernetEncoder> encoder(new EthernetEncoderV2);
    Microscope two(1, 2, false, "TWO", encoder);
    // The spy has to exist before setUp(), because the signal is sent from within that call.
    QSignalSpy ready(&two, &Microscope::microscopeReady);
    two.setUp();
    QCOMPARE(ready.count(), 1); // start mode 1: ready at once
    QSignalSpy frames(&two, &Microscope::frameAvailable);
    QSignalSpy all(&two, &Microscope::allImagesReceived);

    two.setExternalTrigger(true);
    // Sets the count to one image for each sensor, here 2. A completed frame lowers it by one
    // while the external trigger is on.
    two.expectTriggerImages();
    QCOMPARE(two.imagesStillExpected(), 2);
    for (const QByteArray& p : framePackets(0, 1, [](int) { return 1; }))
        two.handleframeDatagram(p);
    QCOMPARE(two.imagesStillExpected(), 1);
    QCOMPARE(all.count(), 0);
    for (const QByteArray& p : framePackets(1, 1, [](int) { return 1; }))
        two.handleframeDatagram(p);
    QCOMPARE(two.imagesStillExpected(), 0);
    QCOMPARE(all.count(), 1);
    // An extra frame after the count has reached 0 is still passed on, but it neither takes the
    // count below 0 nor announces the end a second time.
    for (const QByteArray& p : framePackets(1, 2, [](int) { return 1; }))
        two.handleframeDatagram(p);
    QCOMPARE(frames.count(), 3);
    QCOMPARE(all.count(), 1);
    QCOMPARE(framesOf(frames).at(1)->getSensorId(), 1);

    // A one-sensor microscope drops sensor-1 packets.
    Microscope one(1, 1, false, "ONE", encoder);
    one.setUp();
    QSignalSpy oneFrames(&one, &Microscope::frameAvailable);
    const auto sensor1 = framePackets(1, 1, [](int) { return 1; });
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("should never happens but what do I know"));
    one.handleframeDatagram(sensor1.at(0));
    QCOMPARE(oneFrames.count(), 0);

    // Without the trigger, frames leave the count alone.
    two.setExternalTrigger(false);
    // The count is set to 2 here also without the trigger; what changes is that the frame below
    // does not lower it.
    two.expectTriggerImages();
    for (const QByteArray& p : framePackets(0, 1, [](int) { return 1; }))
        two.handleframeDatagram(p);
    QCOMPARE(two.imagesStillExpected(), 2);
}

void TestFrameBuilder::flushWaitClearsCapturing()
{
    QSharedPointer<AbstractEthernetEncoder> encoder(new EthernetEncoderV2);
    Microscope two(1, 2, false, "TWO", encoder);
    two.setUp();
    two.startCapture();
    QVERIFY(two.isCapturing());
    // The call only starts the wait. Capturing ends later, from the event loop, so the test has to
    // poll instead of checking at once.
    two.beginFlushWait();
    QTRY_VERIFY_WITH_TIMEOUT(!two.isCapturing(), 1000);
}

void TestFrameBuilder::imageServer()
{
    ImageServer server;
    // With nothing queued, the caller gets an image object that is not valid, never a null
    // pointer. It has to ask isValid() before using the picture.
    QSharedPointer<Image> empty = server.takeImage();
    QVERIFY(!empty.isNull());
    QVERIFY(!empty->isValid());
    // The queue holds 100 images. The 101st pushes out the oldest, so the first one taken has gain
    // 2; the gain serves only as a number to tell the images apart.
    for (int i = 1; i <= 101; ++i) {
        QSharedPointer<Image> image(new Image);
        image->setGain(i);
        server.tryEnqueue(image);
    }
    QCOMPARE(server.takeImage()->getGain(), 2);
    QCOMPARE(server.takeImage()->getGain(), 3);
    server.clear();
    QVERIFY(!server.hasImage());
}

// Starts a QCoreApplication, whose event loop the waits above need, without requiring a display.
QTEST_GUILESS_MAIN(TestFrameBuilder)
#include "test_framebuilder.moc"

// The video writer over Debian's FFmpeg: synthetic frames into each container, read back with
// ffprobe (codec, counted frames, exact rate, duration) and OpenCV (grey stays grey); refused
// sizes, taken names, failed opens and frames of the wrong size, each said, never silent.

#include "camera/AsyncVideoWriter.h"
#include "camera/EncoderTrial.h"
#include "camera/FFmpegWrapper.h"
#include "common/UsableCores.h"
#include "tests/support/VideoReadBack.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/EnableDiagnostics.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>

#include <sys/resource.h>
#include <sys/types.h>
#include <sched.h>
#include <signal.h>

namespace {

// The packets of the first video stream that libavformat reads from the file; -1 when it cannot
// open the file as a video.
qint64 readablePackets(const QString& file)
{
    // With a null pointer libavformat allocates the context itself and frees it again when opening
    // fails, so the early return has nothing to close.
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, file.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    // The count stays -1 until a video stream is found. A file that opens but holds no video
    // therefore also gives -1, while a video stream without packets gives 0.
    qint64 count = -1;
    if (avformat_find_stream_info(input, nullptr) >= 0) {
        const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            count = 0;
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(input, packet) >= 0) {
                // Packets of other streams are read too but not counted. Packets are counted
                // without decoding, so this says what the container yields, not whether the
                // pictures are intact.
                if (packet->stream_index == video)
                    ++count;
                // av_read_frame hands over a new reference to the data with each packet. It must
                // be released before the next read, or the memory of the whole file would pile up.
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
    }
    avformat_close_input(&input);
    return count;
}

// Noise: every frame costs the encoder several kilobytes.
cv::Mat noiseFrame(int width, int height, int n)
{
    cv::Mat frame(height, width, CV_8UC3);
    // Seeding from the frame number makes frame n the same noise in every run, so file sizes
    // repeat. The + 1 keeps the state off zero, from which OpenCV's multiply-with-carry generator
    // yields nothing but zeros.
    cv::theRNG().state = quint64(n + 1);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
    return frame;
}

// What ffprobe reported about one file. The defaults are values no good recording has (-1 frames,
// -1 seconds, empty names), so an item ffprobe did not print fails the comparison in the test
// instead of passing by chance.
struct Probe
{
    QString codec;
    qint64 frames = -1;
    QString rate;
    QString averageRate;
    double duration = -1;
    QString format;
    int width = 0;
    int height = 0;
};

// Runs ffprobe on the first video stream and collects its key=value lines. The option
// -count_frames makes it decode the stream to the end, so nb_read_frames is a real count and not a
// number taken from the header. When ffprobe prints nothing, the defaults of Probe come back.
Probe probe(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,nb_read_frames,r_frame_rate,avg_frame_rate,width,height:format=duration,format_name", "-of",
             "default=noprint_wrappers=1", file});
    p.waitForFinished(60000);
    Probe r;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString key = line.section('=', 0, 0);
        // Takes all that follows the first '=', so a value that itself contains '=' stays whole.
        const QString value = line.section('=', 1);
        if (key == "codec_name") r.codec = value;
        else if (key == "nb_read_frames") r.frames = value.toLongLong();
        else if (key == "r_frame_rate") r.rate = value;
        else if (key == "avg_frame_rate") r.averageRate = value;
        else if (key == "duration") r.duration = value.toDouble();
        else if (key == "format_name") r.format = value;
        else if (key == "width") r.width = value.toInt();
        else if (key == "height") r.height = value.toInt();
    }
    return r;
}

// A frame with a moving bar, so the encoder has real work.
cv::Mat patternFrame(int width, int height, int n)
{
    cv::Mat frame(height, width, CV_8UC3, cv::Scalar(40, 80, 120));
    // The bar moves 7 pixels a frame and wraps round. At width 320, frame 45 puts it at x = 315,
    // where qMin cuts its width from 16 to 5 to stay inside the picture; frame 46 starts again at
    // x = 2.
    const int x = (n * 7) % width;
    cv::rectangle(frame, cv::Rect(x, 0, qMin(16, width - x), height), cv::Scalar(250, 250, 250), cv::FILLED);
    return frame;
}

// Settings for a recording named clip_ in the given folder. The target path is composed last, from
// the fields set before it, so a test that changes a field such as the index afterwards must
// compose the path again.
CodecParameters parameters(const QString& folder, const QString& extension, double fps = 30.0,
                           QSize size = QSize(320, 240))
{
    CodecParameters p;
    p.filepath = folder;
    p.filename = QStringLiteral("clip_");
    p.fileExtension = extension;
    p.fps = fps;
    p.frameSize = size;
    p.targetFile = CodecParameters::composeTargetFile(p);
    return p;
}

// The child of killedMidRecording: records paced frames and says after every one how many the
// writer took, until it is killed.
int recordUntilKilled(const QString& folder, const QString& extension)
{
    // This loop has no way out: the process ends only by the parent's kill, so the writer is never
    // reset and the file never gets its regular ending. That is the state the test wants to read
    // back.
    AsyncVideoWriter writer;
    writer.initialize();
    writer.onCodecParameterReceived(parameters(folder, extension, 30.0));
    writer.start();
    QTextStream out(stdout);
    for (int n = 0;; ++n) {
        writer.writeFrameToVideo(patternFrame(320, 240, n), true);
        // The line is printed only after the writer returned, so the number never runs ahead of
        // the frames handed over. Qt::endl also flushes; without that the text would sit in the
        // buffer of the pipe and the parent would learn of it late or, after the kill, not at all.
        out << "written " << n + 1 << Qt::endl;
        QThread::msleep(4);
    }
}

// Set in the child's environment to "folder|extension". The test program starts itself as the
// child, and main looks at this variable before it would run any test.
const char* const kChildVariable = "ORVEX_RECORD_UNTIL_KILLED";
// The child prints the thread counts the program chooses by itself, and ends.
const char* const kThreadCountsVariable = "ORVEX_PRINT_THREAD_COUNTS";

// Prints three numbers on one line: the usable cores, the encoder threads chosen for the setting
// 0, and the size of Qt's global pool. The pool has to be limited first, because its size is read
// afterwards. The parent expects the same number three times.
int printThreadCounts()
{
    limitGlobalThreadPoolToUsableCores();
    QTextStream(stdout) << usableCores() << ' ' << FFmpegWrapper::encoderThreads(0) << ' '
                        << QThreadPool::globalInstance()->maxThreadCount() << Qt::endl;
    return 0;
}

} // namespace

// Qt Test calls the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row. The writer is used on the
// test's own thread, so its signals have reached the spies by the time start() or reset() returns,
// and the tests check them without an event loop.
class TestVideoWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void containersAndRates_data();
    void containersAndRates();
    void greyStaysGrey();
    void oddResolutionRefused();
    void unusableRateRefused_data();
    void unusableRateRefused();
    void twoStartsOneFile();
    void takenNameNeverOverwritten();
    void wrongFramesCountedAndSaid();
    void utf8Path();
    void resetWithoutStart();
    void fullDiskKeepsReasonAndCount_data();
    void fullDiskKeepsReasonAndCount();
    void killedMidRecording_data();
    void killedMidRecording();
    void encoderTrial();
    void fasterSettings_data();
    void fasterSettings();
    void threadCountsFollowTheProcessorMask_data();
    void threadCountsFollowTheProcessorMask();
};

void TestVideoWriter::initTestCase()
{
    // A skip in initTestCase skips the whole test class, not just this function.
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        QSKIP("ffprobe (package ffmpeg) is needed to read the videos back");
}

void TestVideoWriter::containersAndRates_data()
{
    // The rate column is the reduced fraction ffprobe prints: 7.5 is 15/2, and 59.94 is 5994/100 =
    // 2997/50, not the close 60000/1001. The format column is only a part of the answer, because
    // ffprobe names an MP4 by a comma-separated list of related formats.
    QTest::addColumn<QString>("extension");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("format");
    QTest::newRow(".mp4 30") << ".mp4" << 30.0 << "h264" << "30/1" << "mp4";
    QTest::newRow(".mkv 30") << ".mkv" << 30.0 << "h264" << "30/1" << "matroska";
    QTest::newRow(".avi 30") << ".avi" << 30.0 << "mpeg4" << "30/1" << "avi";
    QTest::newRow("unknown extension is MP4") << ".vid" << 30.0 << "h264" << "30/1" << "mp4";
    QTest::newRow(".avi 7.5") << ".avi" << 7.5 << "mpeg4" << "15/2" << "avi";
    QTest::newRow(".mp4 7.5") << ".mp4" << 7.5 << "h264" << "15/2" << "mp4";
    QTest::newRow(".avi 59.94") << ".avi" << 59.94 << "mpeg4" << "2997/50" << "avi";
    QTest::newRow(".mp4 59.94") << ".mp4" << 59.94 << "h264" << "2997/50" << "mp4";
    QTest::newRow(".mkv 59.94") << ".mkv" << 59.94 << "h264" << "2997/50" << "matroska";
    QTest::newRow(".mp4 0.5") << ".mp4" << 0.5 << "h264" << "1/2" << "mp4";
}

void TestVideoWriter::containersAndRates()
{
    QFETCH(QString, extension);
    QFETCH(double, fps);
    QFETCH(QString, codec);
    QFETCH(QString, rate);
    QFETCH(QString, format);
    QTemporaryDir dir;
    // At 0.5 frames/s, 300 frames would make a video of 600 seconds; 20 frames make 40 seconds, as
    // long as the 300 frames at 7.5.
    const int frames = fps < 1 ? 20 : 300;

    AsyncVideoWriter writer;
    QSignalSpy started(&writer, &AsyncVideoWriter::recordingStarted);
    QSignalSpy finished(&writer, &AsyncVideoWriter::recordingFinished);
    QSignalSpy failed(&writer, &AsyncVideoWriter::recordingFailed);
    writer.initialize();
    writer.onCodecParameterReceived(parameters(dir.path(), extension, fps));
    // Must be set up before start(), which prints the message. It is also a check: Qt Test fails
    // the test when an announced message does not come.
    if (extension == ".vid")
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("using MPEG"));
    writer.start();
    QCOMPARE(failed.count(), 0);
    QCOMPARE(started.count(), 1);
    const QString file = started.at(0).at(0).toString();
    // The file keeps the extension that was asked for, even ".vid", whose content is MP4.
    QVERIFY(file.endsWith("clip_0000" + extension));
    for (int n = 0; n < frames; ++n)
        writer.writeFrameToVideo(patternFrame(320, 240, n), true);
    // reset() ends the recording, and only then is the file complete and the result known. The
    // arguments of recordingFinished are the file, the frames written, the frames lost and a
    // message.
    writer.reset();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toLongLong(), qint64(frames));
    QCOMPARE(finished.at(0).at(2).toLongLong(), qint64(0));

    const Probe p = probe(file);
    QCOMPARE(p.codec, codec);
    QCOMPARE(p.frames, qint64(frames));
    // The average rate is the stream's own; ffprobe's "real" rate of an AVI is a guess that
    // snaps 59.94 to 60000/1001.
    QCOMPARE(p.averageRate, rate);
    QVERIFY2(p.format.contains(format), qPrintable(p.format));
    QCOMPARE(p.width, 320);
    QCOMPARE(p.height, 240);
    const double expected = frames / fps;
    // The tolerance stays below one frame, so a missing frame is noticed. For 300 frames at 30 it
    // is 0.002 * 10 + 0.0011 = 0.0211 s against a period of 0.0333 s; at 59.94 it is 0.0111 s
    // against 0.0167 s.
    QVERIFY2(qAbs(p.duration - expected) <= 0.002 * expected + 0.0011,
             qPrintable(QString("duration %1, expected %2").arg(p.duration).arg(expected)));
}

void TestVideoWriter::greyStaysGrey()
{
    QTemporaryDir dir;
    AsyncVideoWriter writer;
    QSignalSpy started(&writer, &AsyncVideoWriter::recordingStarted);
    writer.initialize();
    writer.onCodecParameterReceived(parameters(dir.path(), ".avi", 30.0, QSize(160, 120)));
    writer.start();
    QCOMPARE(started.count(), 1);
    for (int n = 0; n < 30; ++n) {
        // One channel, with false for colour in the call below. The level climbs from 60 in frame
        // 0 to 176 in frame 29, so a swapped or repeated frame would also show in the luma.
        cv::Mat grey(120, 160, CV_8UC1, cv::Scalar(60 + 4 * n));
        writer.writeFrameToVideo(grey, false);
    }
    writer.reset();

    // The decoded planes themselves: luma follows the grey level (limited range), both chroma
    // planes stay neutral.
    QProcess p;
    // signalstats works out the plane averages of each decoded frame, and metadata=print writes
    // them to standard output as key=value lines. The null output throws the pictures away. No
    // conversion to RGB takes place that could hide a colour cast.
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", started.at(0).at(0).toString(), "-vf",
                                       "signalstats,metadata=print:file=-", "-f", "null", "-"});
    QVERIFY(p.waitForFinished(60000));
    QList<double> y, u, v;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        // Computed for lines of other kinds as well, where it is of no use; only the three
        // averages below are kept, one value per frame.
        const double value = line.section('=', 1).toDouble();
        if (line.startsWith("lavfi.signalstats.YAVG=")) y << value;
        else if (line.startsWith("lavfi.signalstats.UAVG=")) u << value;
        else if (line.startsWith("lavfi.signalstats.VAVG=")) v << value;
    }
    // The sizes are compared before the loop indexes the lists, so a frame that was not decoded
    // ends the test here instead of reading past the end.
    QCOMPARE(y.size(), 30);
    QCOMPARE(u.size(), 30);
    QCOMPARE(v.size(), 30);
    for (int n = 0; n < 30; ++n) {
        // 128 is the neutral chroma value of 8-bit video; a shift in either plane would tint the
        // grey.
        QVERIFY2(qAbs(u[n] - 128) <= 2 && qAbs(v[n] - 128) <= 2,
                 qPrintable(QString("frame %1: U %2, V %3").arg(n).arg(u[n]).arg(v[n])));
        // Limited range maps 0..255 to 16..235. Level 60 becomes 16 + 219 * 60 / 255 = 67.5 and
        // level 176 becomes 167.2. Luma written in full range would read 60 in the first frame,
        // 7.5 away and well outside the tolerance of 3.
        const double expectedLuma = 16 + 219.0 * (60 + 4 * n) / 255.0;
        QVERIFY2(qAbs(y[n] - expectedLuma) <= 3,
                 qPrintable(QString("frame %1: Y %2, expected %3").arg(n).arg(y[n]).arg(expectedLuma)));
    }
}

void TestVideoWriter::oddResolutionRefused()
{
    QTemporaryDir dir;
    AsyncVideoWriter writer;
    QSignalSpy started(&writer, &AsyncVideoWriter::recordingStarted);
    QSignalSpy failed(&writer, &AsyncVideoWriter::recordingFailed);
    QSignalSpy finished(&writer, &AsyncVideoWriter::recordingFinished);
    writer.initialize();
    writer.onCodecParameterReceived(parameters(dir.path(), ".avi", 30.0, QSize(641, 481)));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Invalid resolution"));
    writer.start();
    QCOMPARE(started.count(), 0);
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.at(0).at(0).toString().contains("Invalid resolution"));
    // Frames of the failed recording are counted, and no empty file is left behind.
    writer.writeFrameToVideo(patternFrame(641, 481, 0), true);
    // A start that failed still counts as a recording: reset() reports it as finished, with the
    // frame that arrived afterwards as lost. Compare resetWithoutStart, where no start was tried
    // and nothing is reported.
    writer.reset();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(2).toLongLong(), qint64(1));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void TestVideoWriter::unusableRateRefused_data()
{
    QTest::addColumn<double>("fps");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -30.0;
    // NaN answers false to every ordering comparison, so a check written only as fps <= 0 would
    // let it through. It needs a row of its own.
    QTest::newRow("not a number") << qQNaN();
}

void TestVideoWriter::unusableRateRefused()
{
    QFETCH(double, fps);
    QTemporaryDir dir;
    AsyncVideoWriter writer;
    QSignalSpy failed(&writer, &AsyncVideoWriter::recordingFailed);
    writer.initialize();
    writer.onCodecParameterReceived(parameters(dir.path(), ".mp4", fps));
    // Ties the refusal to the rate: another reason for failing would not print this text, and the
    // test would fail for want of the message.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("frame rate"));
    writer.start();
    QCOMPARE(failed.count(), 1);
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void TestVideoWriter::twoStartsOneFile()
{
    QTemporaryDir dir;
    AsyncVideoWriter writer;
    QSignalSpy started(&writer, &AsyncVideoWriter::recordingStarted);
    writer.initialize();
    writer.onCodecParameterReceived(parameters(dir.path(), ".mp4"));
    writer.start();
    writer.writeFrameToVideo(patternFrame(320, 240, 0), true);
    // A second start during a recording must change nothing: no second signal, no new file
    // clip_0001, and the frame after it goes into the same video as the one before.
    writer.start();
    writer.writeFrameToVideo(patternFrame(320, 240, 1), true);
    writer.reset();
    QCOMPARE(started.count(), 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"clip_0000.mp4"});
    QCOMPARE(probe(dir.filePath("clip_0000.mp4")).frames, qint64(2));
}

void TestVideoWriter::takenNameNeverOverwritten()
{
    QTemporaryDir dir;
    // Two names in a row are taken, so the writer has to go on searching after the first step. The
    // content is compared again at the end to show that neither file was opened for writing.
    for (const char* name : {"clip_0000.avi", "clip_0001.avi"}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier recording");
    }
    AsyncVideoWriter writer;
    QSignalSpy started(&writer, &AsyncVideoWriter::recordingStarted);
    writer.initialize();
    writer.onCodecParameterReceived(parameters(dir.path(), ".avi"));
    writer.start();
    writer.writeFrameToVideo(patternFrame(320, 240, 0), true);
    writer.reset();
    QCOMPARE(started.count(), 1);
    // The arguments of recordingStarted are the file really used, the file that was asked for, and
    // the index the search ended on, here 2.
    QCOMPARE(started.at(0).at(0).toString(), dir.filePath("clip_0002.avi"));
    QCOMPARE(started.at(0).at(1).toString(), dir.filePath("clip_0000.avi"));
    QCOMPARE(started.at(0).at(2).toInt(), 2);
    for (const char* name : {"clip_0000.avi", "clip_0001.avi"}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("earlier recording"));
    }
    // Past the dialog's last number the numbering goes on rather than reuse a name.
    CodecParameters last = parameters(dir.path(), ".avi");
    last.fileIndex = 9999;
    // Opening creates the file, and the temporary QFile closes it at the end of the statement, so
    // name 9999 is taken when the next line looks for a free one. The number then simply grows to
    // five digits.
    QFile(CodecParameters::composeTargetFile(last)).open(QIODevice::WriteOnly);
    QCOMPARE(AsyncVideoWriter::reserveFreeTarget(last), dir.filePath("clip_10000.avi"));
}

void TestVideoWriter::wrongFramesCountedAndSaid()
{
    QTemporaryDir dir;
    AsyncVideoWriter writer;
    // The counter is shared between the sender of frames and the writer: the sender adds one
    // before handing a frame over, the writer takes one off when done with it. It must come back
    // to 0 although three frames are refused; otherwise a refused frame would count as waiting for
    // good.
    auto pending = std::make_shared<std::atomic<qint64>>(0);
    writer.setPendingCounter(pending);
    QSignalSpy finished(&writer, &AsyncVideoWriter::recordingFinished);
    writer.initialize();
    writer.onCodecParameterReceived(parameters(dir.path(), ".mkv"));
    writer.start();
    // Two frames fit. The others differ in one respect each: 322 pixels wide, four channels, or 16
    // bits a channel. That gives 2 written and 3 lost, and good frames after a bad one are still
    // recorded.
    const cv::Mat frames[] = {patternFrame(320, 240, 0), patternFrame(322, 240, 1),
                              cv::Mat(240, 320, CV_8UC4, cv::Scalar::all(9)), patternFrame(320, 240, 2),
                              cv::Mat(240, 320, CV_16UC3, cv::Scalar::all(9))};
    for (const cv::Mat& f : frames) {
        pending->fetch_add(1);
        writer.writeFrameToVideo(f, true);
    }
    writer.reset();
    QCOMPARE(pending->load(), qint64(0));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toLongLong(), qint64(2));
    QCOMPARE(finished.at(0).at(2).toLongLong(), qint64(3));
    QVERIFY(finished.at(0).at(3).toString().contains("3 frame(s) did not have the video's size"));
    QCOMPARE(probe(finished.at(0).at(0).toString()).frames, qint64(2));
}

void TestVideoWriter::utf8Path()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QString::fromUtf8("souris_é_µ_日本"));
    QVERIFY(QDir().mkpath(folder));
    AsyncVideoWriter writer;
    QSignalSpy started(&writer, &AsyncVideoWriter::recordingStarted);
    writer.initialize();
    writer.onCodecParameterReceived(parameters(folder, ".mp4"));
    writer.start();
    writer.writeFrameToVideo(patternFrame(320, 240, 0), true);
    writer.reset();
    QCOMPARE(started.count(), 1);
    // The file must be found under the very path Qt composed. The folder name holds characters of
    // two and three bytes in UTF-8, so a path passed on in another encoding would lead elsewhere.
    QVERIFY(QFileInfo(folder + "/clip_0000.mp4").size() > 0);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
}

void TestVideoWriter::resetWithoutStart()
{
    QTemporaryDir dir;
    AsyncVideoWriter writer;
    QSignalSpy finished(&writer, &AsyncVideoWriter::recordingFinished);
    writer.reset();  // before initialize: nothing
    writer.initialize();
    writer.onCodecParameterReceived(parameters(dir.path(), ".mp4"));
    // Parameters alone reserve no name and open no file, so there is nothing to report or to
    // remove.
    writer.reset();
    QCOMPARE(finished.count(), 0);
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void TestVideoWriter::fullDiskKeepsReasonAndCount_data()
{
    QTest::addColumn<QString>("extension");
    // The limit is in bytes. 400 * 1024 = 409600 spread over the 120 frames of the test is 3413 a
    // frame; noise costs more than that, so the limit is met before the last frame. With a limit
    // of 1 not even the header of the file fits.
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("framesFit");
    QTest::newRow("mkv, disk fills mid-recording") << ".mkv" << qint64(400 * 1024) << true;
    QTest::newRow("avi, disk fills mid-recording") << ".avi" << qint64(400 * 1024) << true;
    QTest::newRow("mp4, disk fills mid-recording") << ".mp4" << qint64(400 * 1024) << true;
    QTest::newRow("mkv, no room for a frame") << ".mkv" << qint64(1) << false;
}

void TestVideoWriter::fullDiskKeepsReasonAndCount()
{
    QFETCH(QString, extension);
    QFETCH(qint64, limit);
    QFETCH(bool, framesFit);
    QTemporaryDir dir;
    AsyncVideoWriter writer;
    QSignalSpy failed(&writer, &AsyncVideoWriter::recordingFailed);
    QSignalSpy finished(&writer, &AsyncVideoWriter::recordingFinished);
    writer.initialize();
    writer.onCodecParameterReceived(parameters(dir.path(), extension));
    const int frames = 120;
    {
        // The limit lives as long as this block, so starting, writing and closing all happen under
        // it. Closing must be inside, because a container may still have an index or trailer to
        // write then. The reading back below is done without the limit.
        FileSizeLimit full{rlim_t(limit)};
        QVERIFY(full.ok());
        writer.start();
        for (int n = 0; n < frames; ++n)
            writer.writeFrameToVideo(noiseFrame(320, 240, n), true);
        writer.reset();
    }
    // The system's own reason, said once, not replaced by what failed after it.
    QCOMPARE(failed.count(), 1);
    // The full disk is played by a limit on the file size, so the system's reason is the text of
    // EFBIG, in the language of the locale. An error from closing comes after it and must not take
    // its place.
    const QString message = failed.first().at(0).toString();
    QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(message));
    QVERIFY2(!message.contains("close"), qPrintable(message));
    QCOMPARE(finished.count(), 1);
    const QString file = finished.first().at(0).toString();
    const qint64 counted = finished.first().at(1).toLongLong();
    const qint64 lost = finished.first().at(2).toLongLong();
    // Each of the 120 frames is in exactly one of the two counts, also those that come after the
    // failure.
    QCOMPARE(counted + lost, qint64(frames));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    if (!framesFit) {
        // A file that holds nothing is not left behind.
        QVERIFY2(files.isEmpty(), qPrintable(files.join(", ")));
        QVERIFY(file.isEmpty());
        QCOMPARE(counted, qint64(0));
        return;
    }
    QCOMPARE(files, QStringList{QFileInfo(file).fileName()});
    QVERIFY(counted > 0 && counted < frames);
    QVERIFY2(message.contains(QStringLiteral("%1 frame(s) reached the file").arg(counted)), qPrintable(message));
    // Both outcomes are allowed, since it depends on the container whether a file without its
    // ending can still be read. What must hold is that name and content agree: the plain name for
    // a readable file, the name with _damaged for one that is not.
    if (file == dir.filePath("clip_0000" + extension)) {
        // Kept: a reader finds exactly the frames counted, the last one whole.
        QCOMPARE(readablePackets(file), counted);
    } else {
        // No reader finds them (an index that could not be written): named as damaged.
        QCOMPARE(file, dir.filePath("clip_0000_damaged" + extension));
        QVERIFY(message.contains(file));
        // -1 means that libavformat found no video in it at all, as opposed to a video with fewer
        // packets than were counted.
        QCOMPARE(readablePackets(file), qint64(-1));
        QVERIFY(QFileInfo(file).size() > 0);
    }
}

void TestVideoWriter::killedMidRecording_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow(".mp4 (fragments)") << ".mp4";
    QTest::newRow(".mkv (short clusters)") << ".mkv";
    QTest::newRow(".avi") << ".avi";
}

void TestVideoWriter::killedMidRecording()
{
    QFETCH(QString, extension);
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // main splits this again at the first '|': the folder before it, the extension after it.
    environment.insert(QLatin1String(kChildVariable), dir.path() + QLatin1Char('|') + extension);
    child.setProcessEnvironment(environment);
    // Keeps the child's diagnostics out of the lines that are parsed below. They are shown only
    // when the child does not get far enough.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted(10000));

    // Four seconds of video at 30 frames/s, then the program dies without a word.
    qint64 written = 0;
    QByteArray pending;
    QElapsedTimer clock;
    clock.start();
    // The time limit ends the loop if the child hangs or dies early; the check after it then fails
    // with the end of the child's error output.
    while (written < 120 && clock.elapsed() < 120000) {
        child.waitForReadyRead(1000);
        pending += child.readAllStandardOutput();
        int end;
        // A read may end in the middle of a line, so only text up to a newline is parsed and the
        // rest waits for the next read. Otherwise "written 119" arriving in two pieces could be
        // taken for "written 11".
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("written "))
                written = line.mid(8).toLongLong();
        }
    }
    QVERIFY2(written >= 120, qPrintable(QString::fromUtf8(child.readAllStandardError().right(2000))));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // What the child took after the line read last is in the file or lost with it.
    pending += child.readAllStandardOutput();
    // The highest number the child got out before it died, and so the upper bound for the frames
    // in the file. The text left over may end in a line cut short, whose number is then too small;
    // qMax ignores it.
    qint64 last = written;
    for (const QByteArray& line : pending.split('\n'))
        if (line.startsWith("written "))
            last = qMax(last, line.mid(8).toLongLong());

    const QString file = dir.filePath("clip_0000" + extension);
    const VideoReadBack back = readVideoBack(file);
    QVERIFY2(back.opened, qPrintable(back.error));
    QCOMPARE(back.decodeErrors, 0);
    QCOMPARE(back.width, 320);
    // Every frame up to the last half second (one fragment or cluster) is in the file.
    const qint64 halfSecond = 15;
    // With 120 frames reported, at least 120 - 15 - 1 = 104 must be readable. The lower bound uses
    // the count at the time of the kill, the upper one the last line found in the pipe.
    QVERIFY2(back.frames >= written - halfSecond - 1 && back.frames <= last,
             qPrintable(QStringLiteral("%1 frames read, %2 to %3 taken").arg(back.frames).arg(written).arg(last)));

    // The start-up recovery's reading counts the frames a reader decodes, with their times.
    double first = -1;
    double lastTime = -1;
    qint64 frames = 0;
    QString error;
    QVERIFY2(AsyncVideoWriter::recoverLeftOver(file, file, &first, &lastTime, &frames, &error), qPrintable(error));
    QCOMPARE(frames, back.frames);
    QCOMPARE(first, back.firstSeconds);
    QCOMPARE(lastTime, back.lastSeconds);
    // A kill in the middle of a frame's write leaves it cut short: the count ends at the frame
    // before it, the last whole one, and the file stays as it is.
    QFile cut(file);
    const qint64 size = cut.size();
    // The 40 bytes are meant to fall within the last frame, so that exactly one frame is lost: a
    // larger cut could reach into the frame before it.
    QVERIFY(cut.resize(size - 40));
    QVERIFY2(AsyncVideoWriter::recoverLeftOver(file, file, &first, &lastTime, &frames, &error), qPrintable(error));
    const double period = 1.0 / 30.0;
    // Without its last frame the video ends one period, 33.3 ms, earlier. A tenth of that, 3.3 ms,
    // is allowed for the rounding of times in the container.
    QVERIFY2(frames == back.frames - 1 && qAbs(lastTime - (back.lastSeconds - period)) < period / 10,
             qPrintable(QStringLiteral("%1 frames to %2 s of a cut file; %3 frames to %4 s whole")
                            .arg(frames).arg(lastTime).arg(back.frames).arg(back.lastSeconds)));
    QCOMPARE(QFileInfo(file).size(), size - 40);
}

void TestVideoWriter::encoderTrial()
{
    QTemporaryDir dir;
    // Results are kept per setting for the whole process, so an earlier answer could otherwise
    // stand in for the measurement.
    EncoderTrial::clearCache();
    const CodecParameters small = parameters(dir.path(), ".avi", 30.0);
    const EncoderTrial::Result result = EncoderTrial::measure(small, cv::Mat(), 150);
    QVERIFY2(result.measured, qPrintable(result.error));
    QCOMPARE(result.codecName, QStringLiteral("mpeg4"));
    QVERIFY(result.framesPerSecond > 0);
    // Measured once per setting: the second answer is the first.
    QCOMPARE(EncoderTrial::measure(small, cv::Mat(), 150).framesPerSecond, result.framesPerSecond);
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());  // nothing written
    // Kept up with means at least 1.1 times the camera's rate; what was not measured holds nothing back.
    EncoderTrial::Result r;
    r.measured = true;
    // 1.1 * 60 = 66, so this lies exactly on the limit, which counts as keeping up; 65.9 does not.
    // The default Result further down has measured = false and passes whatever its number is.
    r.framesPerSecond = 66.0;
    QVERIFY(EncoderTrial::keepsUp(r, 60.0));
    r.framesPerSecond = 65.9;
    QVERIFY(!EncoderTrial::keepsUp(r, 60.0));
    QVERIFY(EncoderTrial::keepsUp(EncoderTrial::Result(), 60.0));
    // An odd size is no setting to measure.
    QVERIFY(!EncoderTrial::measure(parameters(dir.path(), ".avi", 30.0, QSize(321, 240))).measured);
}

void TestVideoWriter::fasterSettings_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("preset");
    // 0 threads stands for the automatic choice. The rows follow the steps offered: the next
    // faster H.264 preset, with container and threads unchanged; after ultrafast the change to AVI
    // with automatic threads; after that nothing.
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("fasterExtension");
    QTest::addColumn<QString>("fasterPreset");
    QTest::addColumn<int>("fasterThreads");
    QTest::newRow("H.264 veryfast: superfast") << ".mp4" << "veryfast" << 0 << true << ".mp4" << "superfast" << 0;
    QTest::newRow("H.264 veryslow: slower") << ".mkv" << "veryslow" << 2 << true << ".mkv" << "slower" << 2;
    QTest::newRow("H.264 ultrafast: MPEG-4 AVI") << ".mp4" << "ultrafast" << 1 << true << ".avi" << "ultrafast" << 0;
    QTest::newRow("MPEG-4 on every core: nothing faster") << ".avi" << "veryfast" << 0 << false << ".avi" << "veryfast" << 0;
}

void TestVideoWriter::fasterSettings()
{
    QFETCH(QString, extension);
    QFETCH(QString, preset);
    QFETCH(int, threads);
    QFETCH(bool, offered);
    QFETCH(QString, fasterExtension);
    QFETCH(QString, fasterPreset);
    QFETCH(int, fasterThreads);
    CodecParameters p = parameters(QStringLiteral("/tmp"), extension);
    p.speedPreset = preset;
    p.threadCount = threads;
    CodecParameters faster;
    QString description;
    QCOMPARE(EncoderTrial::fasterSetting(p, &faster, &description), offered);
    // Checked also when nothing is offered: the output then holds the settings that were passed
    // in, not default values.
    QCOMPARE(faster.fileExtension, fasterExtension);
    QCOMPARE(faster.speedPreset, fasterPreset);
    QCOMPARE(faster.threadCount, fasterThreads);
    // A single MPEG-4 thread on a machine of several cores is offered them all.
    if (usableCores() > 1) {
        CodecParameters one = parameters(QStringLiteral("/tmp"), ".avi");
        one.threadCount = 1;
        QVERIFY(EncoderTrial::fasterSetting(one, &faster, &description));
        QCOMPARE(faster.threadCount, 0);
    }
}

void TestVideoWriter::threadCountsFollowTheProcessorMask_data()
{
    QTest::addColumn<int>("cores");
    QTest::newRow("one core") << 1;
    QTest::newRow("two cores") << 2;
    QTest::newRow("three cores") << 3;
}

// Started on fewer cores than the machine has (as under taskset), "Auto" encoder threads and
// Qt's pool follow the mask, not the machine.
void TestVideoWriter::threadCountsFollowTheProcessorMask()
{
    QFETCH(int, cores);
    cpu_set_t own;
    CPU_ZERO(&own);
    QCOMPARE(sched_getaffinity(0, sizeof own, &own), 0);
    if (CPU_COUNT(&own) < cores)
        QSKIP("this process may not use that many cores");
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    // Takes the first cores from those this process may use, not simply 0, 1, 2, because the test
    // may itself run under a mask. With cores 2, 3 and 5 allowed and two wanted, the child gets 2
    // and 3.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &own)) {
            CPU_SET(cpu, &fewer);
            ++taken;
        }
    }
    // The child inherits the mask the test holds while starting it.
    QCOMPARE(sched_setaffinity(0, sizeof fewer, &fewer), 0);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kThreadCountsVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // Only remembered here and checked after the mask is restored. QVERIFY leaves the function
    // when it fails, and the test process would then stay on the few cores for the rows that
    // follow.
    const bool started = child.waitForStarted(10000);
    QCOMPARE(sched_setaffinity(0, sizeof own, &own), 0);
    QVERIFY(started);
    QVERIFY(child.waitForFinished(30000));
    const QString counts = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    // arg() replaces every %1 at once, so two cores give "2 2 2", the three numbers
    // printThreadCounts writes.
    const QString expected = QStringLiteral("%1 %1 %1").arg(cores);
    QCOMPARE(counts, expected);
}

int main(int argc, char** argv)
{
    // The child roles are decided before any test object exists. Without these branches a child
    // would run the whole test again and start children of its own.
    if (qEnvironmentVariableIsSet(kThreadCountsVariable)) {
        QCoreApplication app(argc, argv);
        return printThreadCounts();
    }
    const QString child = qEnvironmentVariable(kChildVariable);
    if (!child.isEmpty()) {
        QCoreApplication app(argc, argv);
        // recordUntilKilled does not return; the return only satisfies the form of main.
        return recordUntilKilled(child.section(QLatin1Char('|'), 0, 0), child.section(QLatin1Char('|'), 1));
    }
    // The application object must exist before the tests run, because they ask it for the path of
    // this executable to start their children.
    QCoreApplication app(argc, argv);
    TestVideoWriter test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_videowriter.moc"

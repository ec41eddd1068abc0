// Every writer of a file beside others of the same name takes the first free name by one rule,
// whatever the folder and the file are called: a table of awkward names (the markers a Qt
// pattern fills in, spaces, dots, letters beyond Latin-1) for each writer, the intended file
// already there and kept as it was, the free name in the same folder.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "camera/AsyncVideoWriter.h"
#include "camera/CodecParameters.h"
#include "common/FreeNames.h"
#include "datafile/AsyncSaver.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/RecordingRecovery.h"
#include "datafile/SavingMenu.h"
#include "image/Image.h"
#include "image/TiffStackWriter.h"
#include "pluginframework/ErrorManager.h"
#include "pluginframework/ImageStackFiles.h"
#include "plugins/Pixvane/core/ConvertOperation.h"
#include "plugins/Tessor/operations/AlignOperation.h"
#include "tests/support/AwkwardNames.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/traceops/TraceFixtures.h"

#include <opencv2/core.hpp>

namespace
{
const QByteArray kTheirs("a file of the user's\n");
} // namespace

class TestFreeNames : public QObject
{
    Q_OBJECT

private slots:
    void schemes_data();
    void schemes();
    void everyWriter_data();
    void everyWriter();
    void seriesAndLimits();
};

void TestFreeNames::schemes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("underscore");
    QTest::addColumn<QString>("parenthesised");
    QTest::newRow("suffix") << "/d/rec.orvex" << "/d/rec_1.orvex" << "/d/rec (1).orvex";
    QTest::newRow("no suffix") << "/d/rec" << "/d/rec_1" << "/d/rec (1)";
    QTest::newRow("dot in the folder") << "/d.x/rec" << "/d.x/rec_1" << "/d.x/rec (1)";
    QTest::newRow("two suffixes") << "/d/rec.tar.gz" << "/d/rec.tar_1.gz" << "/d/rec.tar (1).gz";
    QTest::newRow("only a suffix") << "/d/.orvex" << "/d/_1.orvex" << "/d/ (1).orvex";
    QTest::newRow("ends in a dot") << "/d/rec." << "/d/rec_1." << "/d/rec (1).";
    QTest::newRow("markers") << "/%1/%2.%3" << "/%1/%2_1.%3" << "/%1/%2 (1).%3";
}

// The name is cut at its file name's last dot and numbered by joining, never by a pattern.
void TestFreeNames::schemes()
{
    QFETCH(QString, path);
    QFETCH(QString, underscore);
    QFETCH(QString, parenthesised);
    const freeNames::Name name = freeNames::atLastSuffix(path);
    QCOMPARE(freeNames::numbered(name, 0), path);
    QCOMPARE(freeNames::numbered(name, 1), underscore);
    QCOMPARE(freeNames::numbered(name, 1, freeNames::Scheme::Parenthesised), parenthesised);
}

void TestFreeNames::everyWriter_data()
{
    awkwardNames::addRows();
}

void TestFreeNames::everyWriter()
{
    QFETCH(QString, folder);
    QFETCH(QString, stem);
    QTemporaryDir root;
    const QString dir = awkwardNames::makeFolder(root.path(), folder) + QLatin1Char('/');
    QStringList taken;
    const auto take = [&](const QString& name) {
        taken << dir + name;
        fixtures::writeText(dir + name, kTheirs);
        return fixtures::readText(dir + name) == kTheirs;
    };

    // The image plug-ins' output stack.
    QVERIFY(take(stem + QStringLiteral("_DF.orvex")));
    bool renamed = false;
    QCOMPARE(imageStackFiles::reserveOutput(dir + stem + QStringLiteral("_DF.orvex"), &renamed),
             dir + stem + QStringLiteral("_DF_1.orvex"));
    QVERIFY(renamed);
    QVERIFY(QFileInfo::exists(dir + stem + QStringLiteral("_DF_1.orvex")));

    // The image conversion's output.
    QVERIFY(take(stem + QStringLiteral("_convert.tif")));
    QCOMPARE(ConvertOperation::reserveFreeName(dir + stem, QStringLiteral("_convert.tif")),
             dir + stem + QStringLiteral("_convert_1.tif"));

    // The alignment's shift values, beside a trace export of the same name.
    QVERIFY(take(stem + QStringLiteral(".csv")));
    AlignOperation align;
    QSignalSpy notices(&align, &Operation::sendErrorFile);
    QCOMPARE(align.saveShiftValues({{1, 2}}, dir + stem + QStringLiteral(".orvex"), stem), dir + stem + QStringLiteral("_1.csv"));
    QVERIFY(fixtures::readText(dir + stem + QStringLiteral("_1.csv")).startsWith(AlignOperation::shiftValuesHeader.toUtf8()));
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.first().at(1).toString(), imageStackFiles::renamedTag);

    // The microscope's data file and TIFF stack.
    QVERIFY(take(stem + QStringLiteral(".tif")));
    QCOMPARE(AsyncSaver::freeNameFor(dir + stem + QStringLiteral(".tif")), dir + stem + QStringLiteral("_1.tif"));
    TiffStackWriter writer(dir + stem + QStringLiteral(".tif"), true);
    QVERIFY2(writer.isOpen(), qPrintable(writer.errorString()));
    QCOMPARE(writer.fileName(), dir + stem + QStringLiteral("_1.tif"));
    auto frame = QSharedPointer<Image>::create();
    frame->setMat(cv::Mat(4, 4, CV_16U, cv::Scalar(7)));
    QVERIFY(writer.writeImage(frame));
    QVERIFY(writer.close());

    // A console recording whose final name is taken, and a recovered one.
    QVERIFY(take(stem + QStringLiteral("_0000.orvex")));
    QCOMPARE(DataAsyncSaver::freePathFor(dir + stem + QStringLiteral("_0000.orvex")),
             dir + stem + QStringLiteral("_0000 (1).orvex"));
    QVERIFY(take(stem + QStringLiteral("_recovered.orvex")));
    QCOMPARE(RecordingRecovery::recoveredPathFor(dir + QStringLiteral("temp_") + stem + QStringLiteral("101500123.orvex")),
             dir + stem + QStringLiteral("_recovered (1).orvex"));

    // A console's next recording: the next free index of its series, as Record takes it.
    {
        ScriptedPrompt prompt;
        SavingMenu menu;
        prompt.queuePath(dir.chopped(1));
        menu.findChild<QPushButton*>(QStringLiteral("pb_directory"))->click();
        menu.findChild<QLineEdit*>(QStringLiteral("le_filename"))->setText(stem);
        menu.onFileNameChanged();
        menu.findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
        QCOMPARE(prompt.count(QStringLiteral("message")), 0);
        QCOMPARE(menu.getTargetFile(), dir + stem + QStringLiteral("_0000.orvex"));
        menu.takeFirstFreeIndex();
        QCOMPARE(menu.getTargetFile(), dir + stem + QStringLiteral("_0001.orvex"));
    }

    // A camera's video: the next index of the series.
    QVERIFY(take(stem + QStringLiteral("_0000.avi")));
    CodecParameters video;
    video.filepath = dir.chopped(1);
    video.filename = stem + QLatin1Char('_');
    int index = -1;
    QCOMPARE(AsyncVideoWriter::reserveFreeTarget(video, nullptr, &index), dir + stem + QStringLiteral("_0001.avi"));
    QCOMPARE(index, 1);

    // A batch's error log.
    QVERIFY(take(QStringLiteral("ErrorLogFile_0.txt")));
    QCOMPARE(ErrorManager::nextFreeLogFilePath(dir + QStringLiteral("ErrorLogFile_0.txt")),
             dir + QStringLiteral("ErrorLogFile_1.txt"));

    for (const QString& path : qAsConst(taken))
        QVERIFY2(fixtures::readText(path) == kTheirs, qPrintable(path));
}

// A series goes on from its number; a folder that refuses new files gives no name and says why.
void TestFreeNames::seriesAndLimits()
{
    QTemporaryDir root;
    const QString dir = root.path() + QLatin1Char('/');
    for (int n = 0; n < 3; ++n)
        fixtures::writeText(dir + QStringLiteral("ErrorLogFile_%1.txt").arg(n), kTheirs);
    QCOMPARE(ErrorManager::nextFreeLogFilePath(dir + QStringLiteral("ErrorLogFile_0.txt")),
             dir + QStringLiteral("ErrorLogFile_3.txt"));
    fixtures::writeText(dir + QStringLiteral("log.txt"), kTheirs);
    QCOMPARE(ErrorManager::nextFreeLogFilePath(dir + QStringLiteral("log.txt")), dir + QStringLiteral("log_1.txt"));

    QString error;
    QCOMPARE(freeNames::reserve(freeNames::atLastSuffix(dir + QStringLiteral("no such folder/rec.csv")),
                                freeNames::Scheme::Underscore, &error),
             QString());
    QVERIFY(!error.isEmpty());
    const auto nameOf = [&](int n) { return dir + QStringLiteral("ErrorLogFile_") + QString::number(n) + QStringLiteral(".txt"); };
    QCOMPARE(freeNames::firstUnusedIndex(0, 2, nameOf), -1);
    QCOMPARE(freeNames::reserveIndex(0, 2, nameOf, &error), -1);
    QCOMPARE(error, QStringLiteral("No free file number is left"));
}

QTEST_MAIN(TestFreeNames)
#include "test_freenames.moc"

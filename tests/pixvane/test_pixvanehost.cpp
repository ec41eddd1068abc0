#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsView>
#include <QPluginLoader>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

#include <functional>

#include "image/TiffStackWriter.h"
#include "pluginframework/AnalyzerInterface.h"
#include "pluginframework/ImageOperation.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowHelpers.h"

// The image analyzer from end to end as the program hosts it: the built analyzer plug-in
// loaded from a plugins folder beside this host, where it finds the built fake image
// processing plug-in. Everything goes through the window: a TIFF stack opened by the
// prompt's answer, a region drawn with the mouse and its trace exported, the fake
// operation's result in a new tab, a batch over a folder of TIFF files, and the host closed
// while a batch runs.
namespace {

bool writeTiff(const QString& path, int frames, int base, int width = 16, int height = 12)
{
    TiffStackWriter writer(path, true);
    for (int i = 0; i < frames; ++i) {
        if (!writer.writeImage(QSharedPointer<Image>(
                new Image(flatFrame(width, height, base + 10 * i, QString::number(i * 100))))))
            return false;
    }
    return writer.close();
}

} // namespace

class TestPixvaneHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void openDrawExportProcess();
    void batchOverTiffFolder();
    void tessorBatchOverTiffFolder();
    void closingHostDuringBatch();

private:
    // The analyzer's window in a new host tab widget.
    QWidget* openAnalyzer(QTabWidget& host);

    QString mPlugins;
    QPluginLoader mLoader;
    AnalyzerInterface* mAnalyzer = nullptr;
    QTemporaryDir mDir;
};

void TestPixvaneHost::initTestCase()
{
    // The plugins folder beside this host, made for the run: the analyzer scans it.
    mPlugins = QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
    QDir(mPlugins).removeRecursively();
    QVERIFY(QDir().mkpath(mPlugins));
    const QString bin = qEnvironmentVariable("ORVEX_BIN_DIR");
    QVERIFY(QFile::copy(bin + QStringLiteral("/plugins/Pixvane.so"), mPlugins + QStringLiteral("/Pixvane.so")));
    QVERIFY(QFile::copy(bin + QStringLiteral("/plugins/Tessor.so"), mPlugins + QStringLiteral("/Tessor.so")));
    QVERIFY(QFile::copy(bin + QStringLiteral("/../tests/pixvanefakeplugins/PixvaneFakeImagePlugin.so"),
                        mPlugins + QStringLiteral("/PixvaneFakeImagePlugin.so")));
    mLoader.setFileName(mPlugins + QStringLiteral("/Pixvane.so"));
    QVERIFY2(mLoader.load(), qPrintable(mLoader.errorString()));
    mAnalyzer = qobject_cast<AnalyzerInterface*>(mLoader.instance());
    QVERIFY(mAnalyzer);
    mAnalyzer->initialize();
    QCOMPARE(mAnalyzer->name(), QStringLiteral("Image Analyzer"));
    QVERIFY(writeTiff(mDir.filePath(QStringLiteral("cells.tif")), 5, 100, 200, 200));
}

void TestPixvaneHost::cleanupTestCase()
{
    QDir(mPlugins).removeRecursively();
}

QWidget* TestPixvaneHost::openAnalyzer(QTabWidget& host)
{
    QWidget* window = mAnalyzer->createWidget(&host);
    host.addTab(window, mAnalyzer->name());
    host.resize(1400, 1000);
    host.show();
    return window;
}

void TestPixvaneHost::openDrawExportProcess()
{
    ScriptedPrompt prompt;
    QTabWidget host;
    QWidget* window = openAnalyzer(host);
    QVERIFY(QTest::qWaitForWindowExposed(&host, 20000));
    // The fake plug-in's buttons are in the Processing tab.
    QToolButton* brighten = toolButtonWithText(window, QStringLiteral("Brighten"));
    QVERIFY(brighten);
    // While a job reports progress the window is disabled and its progress dialog shown.
    const auto takesInput = [window] { return window->isEnabled() && !visibleProgress(); };

    prompt.queuePath(mDir.filePath(QStringLiteral("cells.tif")));
    window->findChild<QToolButton*>(QStringLiteral("pb_load"))->click();
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("imageTabWidget"));
    QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 1, 30000);
    QCOMPARE(tabs->tabText(0), QStringLiteral("cells.tif"));

    // A rectangle drawn on the frame with the mouse.
    auto* shapes = window->findChild<QComboBox*>(QStringLiteral("cb_roiShape"));
    shapes->setCurrentIndex(shapes->findText(QStringLiteral("Rectangle")));
    QGraphicsView* view = tabs->currentWidget()->findChild<QGraphicsView*>();
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 30000);
    auto at = [view](QPoint scene) { return view->viewport()->mapTo(view->window(), view->mapFromScene(QPointF(scene))); };
    // Laid out and fitted before the mouse comes: the frame's place in the window has held
    // still for 300 ms (a loaded machine may lay the window out late).
    QPair<QPoint, QPoint> placed(at(QPoint(0, 0)), at(QPoint(100, 100)));
    QElapsedTimer still;
    still.start();
    const auto settled = [&] {
        const QPair<QPoint, QPoint> now(at(QPoint(0, 0)), at(QPoint(100, 100)));
        if (now != placed) {
            placed = now;
            still.restart();
        }
        return still.elapsed() >= 300;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
    QWindow* w = view->window()->windowHandle();
    QTest::mouseMove(w, at(QPoint(20, 20)));
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(QPoint(20, 20)));
    QTest::mouseMove(w, at(QPoint(50, 45)));
    QTest::mouseMove(w, at(QPoint(80, 70)));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(QPoint(80, 70)));
    auto* table = window->findChild<QTreeWidget*>(QStringLiteral("tv_roiList"));
    QTRY_COMPARE_WITH_TIMEOUT(table->topLevelItemCount(), 1, 30000);

    // Its trace exported through the prompt's file answer.
    const QString csv = mDir.filePath(QStringLiteral("trace.csv"));
    prompt.queuePath(csv);
    window->findChild<QToolButton*>(QStringLiteral("pb_export"))->click();
    const QByteArray golden =
        readAll(qEnvironmentVariable("ORVEX_SOURCE_DIR") + QStringLiteral("/tests/pixvane/golden/host_trace.csv"));
    QVERIFY(!golden.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(readAll(csv), golden, 30000);
    // The file is whole before the export has reported its end: until then the window is
    // disabled under the export's progress and takes no click, so the next click waits, as
    // a user would, for the window to take input again.
    QTRY_VERIFY_WITH_TIMEOUT(takesInput(), 30000);

    // The fake operation on the stack: its frames in a new tab titled with the suffix.
    brighten->click();
    QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 2, 30000);
    QCOMPARE(tabs->tabText(1), QStringLiteral("cells.tif \n_Bright"));
    QCOMPARE(tabs->currentIndex(), 1);
    // The region is drawn on the new stack too (its trace comes from the image thread).
    QTRY_COMPARE_WITH_TIMEOUT(table->topLevelItemCount(), 1, 30000);

    // The image processing plug-in's projection of the first stack, after its options.
    tabs->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(takesInput(), 30000);
    bool asked = false;
    whenModal([&asked](QWidget* dialog) {
        asked = true;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("OK"))
                button->click();
        }
    });
    toolButtonWithText(window, QStringLiteral("Stack \n Projection"))->click();
    QVERIFY(asked);
    QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 3, 30000);
    QCOMPARE(tabs->tabText(2), QStringLiteral("cells.tif \n_Stack"));

    mAnalyzer->close();
    QCOMPARE(tabs->count(), 0);
}

void TestPixvaneHost::batchOverTiffFolder()
{
    QTemporaryDir folder;
    QVERIFY(writeTiff(folder.filePath(QStringLiteral("a.tif")), 3, 100));
    QVERIFY(writeTiff(folder.filePath(QStringLiteral("b.tif")), 4, 200));
    QFile bad(folder.filePath(QStringLiteral("bad.tif")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("II*\0 truncated");
    bad.close();

    ScriptedPrompt prompt;
    QTabWidget host;
    QWidget* window = openAnalyzer(host);
    prompt.queuePath(folder.path());
    bool answered = false;
    whenModal([&](QWidget* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("cb_destinationType"))->setCurrentText(QStringLiteral(".tif"));
        dialog->findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
        QToolButton* step = toolButtonWithText(dialog, QStringLiteral("Brighten"));
        QVERIFY(step);
        step->click();
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
        answered = true;
    });
    window->findChild<QToolButton*>(QStringLiteral("tb_batchProcessing"))->click();
    QVERIFY(answered);
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(QStringLiteral("message")), 1, 30000);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Finished"));

    const QStringList left = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left, (QStringList{"ErrorLogFile_0.txt", "a.tif", "a_Bright_convert.tif", "b.tif",
                                "b_Bright_convert.tif", "bad.tif"}));
    const QList<Image> b = ImageOperation::loadTiffStack(folder.filePath(QStringLiteral("b_Bright_convert.tif")));
    QCOMPARE(b.size(), 4);
    QCOMPARE(int(b.at(3).getMat().at<ushort>(0, 0)), 1230);
    const QByteArray log = readAll(folder.filePath(QStringLiteral("ErrorLogFile_0.txt")));
    QVERIFY2(log.contains(folder.filePath(QStringLiteral("bad.tif")).toUtf8()), log.constData());
    QCOMPARE(log.count('\n'), 1);
}

void TestPixvaneHost::tessorBatchOverTiffFolder()
{
    QTemporaryDir folder;
    QVERIFY(writeTiff(folder.filePath(QStringLiteral("a.tif")), 3, 100));
    QVERIFY(writeTiff(folder.filePath(QStringLiteral("b.tif")), 4, 200));

    ScriptedPrompt prompt;
    QTabWidget host;
    QWidget* window = openAnalyzer(host);
    prompt.queuePath(folder.path());
    whenModal([&](QWidget* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("cb_destinationType"))->setCurrentText(QStringLiteral(".tif"));
        dialog->findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
        QToolButton* step = toolButtonWithText(dialog, QStringLiteral("Stack \n Projection"));
        QVERIFY(step);
        step->click();
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
    });
    window->findChild<QToolButton*>(QStringLiteral("tb_batchProcessing"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(QStringLiteral("message")), 1, 30000);
    QCOMPARE(prompt.asked().last().text, QStringLiteral("<b>Batch processing completed</b>"));

    // Maximum projections, converted back to TIFF; nothing else is left.
    const QStringList left = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left, (QStringList{"a.tif", "a_Stack_convert.tif", "b.tif", "b_Stack_convert.tif"}));
    const QList<Image> a = ImageOperation::loadTiffStack(folder.filePath(QStringLiteral("a_Stack_convert.tif")));
    QCOMPARE(a.size(), 1);
    QCOMPARE(int(a.first().getMat().at<ushort>(0, 0)), 120);
    const QList<Image> b = ImageOperation::loadTiffStack(folder.filePath(QStringLiteral("b_Stack_convert.tif")));
    QCOMPARE(b.size(), 1);
    QCOMPARE(int(b.first().getMat().at<ushort>(5, 5)), 230);
}

void TestPixvaneHost::closingHostDuringBatch()
{
    QTemporaryDir folder;
    for (const QString& name : {QStringLiteral("s1.tif"), QStringLiteral("s2.tif"), QStringLiteral("s3.tif")})
        QVERIFY(writeTiff(folder.filePath(name), 150, 100));

    ScriptedPrompt prompt;
    auto* host = new QTabWidget;
    QWidget* window = openAnalyzer(*host);
    QCOMPARE(threadsNamed(QStringLiteral("operation threa")), 1);
    prompt.queuePath(folder.path());
    whenModal([&](QWidget* dialog) {
        dialog->findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
        toolButtonWithText(dialog, QStringLiteral("Slow brighten"))->click();
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
    });
    window->findChild<QToolButton*>(QStringLiteral("tb_batchProcessing"))->click();
    // The slow step is running (the conversion of three small stacks is quick).
    // The progress dialog is a window of its own (it leaves the rest of the program usable).
    const auto brightening = [] {
        QProgressDialog* progress = visibleProgress();
        return progress && progress->labelText().contains(QLatin1String("Brightening"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(brightening(), 30000);

    QElapsedTimer clock;
    clock.start();
    delete host;
    QTRY_COMPARE_WITH_TIMEOUT(threadsNamed(QStringLiteral("operation threa")), 0, 30000);
    // Within seconds, also on a loaded machine.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(threadsNamed(QStringLiteral("image thread")), 0, 30000);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    // No half-written result is left behind by the canceled step.
    QTest::qWait(100);
    for (const QString& file : QDir(folder.path()).entryList(QDir::Files))
        QVERIFY2(!file.contains(QStringLiteral("_Bright")), qPrintable(file));

    // The host opens the analysis tab again: a new, working window.
    QTabWidget again;
    QWidget* second = openAnalyzer(again);
    QVERIFY(second);
    QVERIFY(toolButtonWithText(second, QStringLiteral("Brighten")));
    QCOMPARE(threadsNamed(QStringLiteral("operation threa")), 1);
}

QTEST_MAIN(TestPixvaneHost)
#include "test_pixvanehost.moc"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPluginLoader>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

#include "app/MainWindow.h"
#include "image/TiffStackWriter.h"
#include "pluginframework/AnalyzerInterface.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TimeScale.h"
#include "tests/support/WindowHelpers.h"

// The program's main window with the built image analyzer in its tab, running a slow batch
// (the fake processing plug-in in a plugins folder beside this test): closing the main
// window, as the user or a termination signal does, ends the program's event loop within
// seconds, cancels the batch, closes its progress dialog and shows no completion box.
namespace {

bool writeTiff(const QString& path, int frames)
{
    TiffStackWriter writer(path, true);
    for (int i = 0; i < frames; ++i) {
        if (!writer.writeImage(QSharedPointer<Image>(new Image(flatFrame(16, 12, 100 + i)))))
            return false;
    }
    return writer.close();
}

} // namespace

class TestClosingDuringBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void closingTheMainWindowEndsTheBatchAndTheProgram();

private:
    QString mPlugins;
};

void TestClosingDuringBatch::initTestCase()
{
    mPlugins = QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
    QDir(mPlugins).removeRecursively();
    QVERIFY(QDir().mkpath(mPlugins));
    const QString bin = qEnvironmentVariable("ORVEX_BIN_DIR");
    QVERIFY(QFile::copy(bin + QStringLiteral("/../tests/pixvanefakeplugins/PixvaneFakeImagePlugin.so"),
                        mPlugins + QStringLiteral("/PixvaneFakeImagePlugin.so")));
}

void TestClosingDuringBatch::cleanupTestCase()
{
    QDir(mPlugins).removeRecursively();
}

void TestClosingDuringBatch::closingTheMainWindowEndsTheBatchAndTheProgram()
{
    QTemporaryDir folder;
    for (const QString& name : {QStringLiteral("s1.tif"), QStringLiteral("s2.tif"), QStringLiteral("s3.tif")})
        QVERIFY(writeTiff(folder.filePath(name), 300));

    ScriptedPrompt prompt;
    QPluginLoader loader(qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/plugins/Pixvane.so"));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    auto* window = new MainWindow;
    window->show();
    window->addAnalyzerPlugin(loader.instance());
    QAction* analyzerAction = nullptr;
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("menuAnalysis"))->actions()) {
        if (action->text() == QLatin1String("Image Analyzer"))
            analyzerAction = action;
    }
    QVERIFY(analyzerAction);
    analyzerAction->trigger();
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QWidget* analyzer = tabs->currentWidget();
    QVERIFY(analyzer);

    prompt.queuePath(folder.path());
    whenModal([&](QWidget* dialog) {
        dialog->findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
        toolButtonWithText(dialog, QStringLiteral("Slow brighten"))->click();
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
    });
    analyzer->findChild<QToolButton*>(QStringLiteral("tb_batchProcessing"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(visibleProgress() && visibleProgress()->labelText().contains(QLatin1String("Brightening")),
                             30000);
    // While it runs, the rest of the program stays within reach (File > Quit, the close
    // button): no dialog blocks the main window.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(window->findChild<QAction*>(QStringLiteral("actionQuit"))->isEnabled());
    QVERIFY(!analyzer->isEnabled());

    // Closed as the termination signal's handler does; the program's event loop runs until
    // the program ends (or the guard gives up).
    QElapsedTimer clock;
    clock.start();
    bool guardFired = false;
    QStringList stillShown;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [&guardFired, &stillShown] {
        guardFired = true;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible())
                stillShown << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ')
                                  + widget->windowTitle();
        }
        QCoreApplication::quit();
    });
    const int guardMs = testTime::ms(30000);
    guard.start(guardMs);
    QTimer::singleShot(0, window, &QWidget::close);
    qApp->exec();
    guard.stop();
    QVERIFY2(!guardFired, qPrintable(QStringLiteral("the program was still running %1 s after its main window closed; "
                                                    "windows shown: ")
                                         .arg(guardMs / 1000)
                                     + stillShown.join(QStringLiteral(", "))));
    QVERIFY2(clock.elapsed() < testTime::ms(10000), qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!visibleProgress());
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    // The queue's thread has been waited for: QThread::wait returns as its run ends, and the
    // system takes the thread off the task list once its last clean-up is done, a moment later
    // (far longer under a sanitizer).
    QTRY_COMPARE_WITH_TIMEOUT(threadsNamed(QStringLiteral("operation threa")), 0, 5000);
    // The canceled step left nothing behind.
    for (const QString& file : QDir(folder.path()).entryList(QDir::Files))
        QVERIFY2(!file.contains(QStringLiteral("_Bright")), qPrintable(file));
    delete window;
}

QTEST_MAIN(TestClosingDuringBatch)
#include "test_closingduringbatch.moc"

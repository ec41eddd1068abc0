// Cell finding through the image analyzer with the real image processing plug-in: the
// synthetic movie open in two tabs, "Find Cells" pressed, the options answered, and the cells
// found become the regions of every tab. With no cell found the analyzer opens nothing and
// keeps its regions.
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHBoxLayout>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

#include "datafile/HDF5MicroscopeManager.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/RoiItem.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/ImageAnalyzerController.h"
#include "plugins/Pixvane/display/ImageAnalyzerModel.h"
#include "plugins/Pixvane/display/ImageAnalyzerView.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TimeScale.h"
#include "tests/support/WindowHelpers.h"
#include "tests/tessor/CellMovie.h"

namespace {

QToolButton* processingButton(ImageAnalyzerView* view, const QString& text)
{
    auto* row = view->findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout_11"));
    for (int i = 0; row && i < row->count(); ++i) {
        auto* button = qobject_cast<QToolButton*>(row->itemAt(i)->widget());
        if (button && button->text() == text)
            return button;
    }
    return nullptr;
}

// Presses "Find Cells" and answers its options with the estimate and diameters given.
void findCells(ImageAnalyzerView* view, int estimate, double minDiameter, double maxDiameter)
{
    QToolButton* button = processingButton(view, QStringLiteral("Find Cells"));
    QVERIFY(button);
    bool answered = false;
    whenModal([&](QWidget* modal) {
        answered = true;
        modal->findChild<QSpinBox*>(QStringLiteral("sb_nbCells"))->setValue(estimate);
        modal->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_maxDiameter"))->setValue(maxDiameter);
        modal->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_minDiameter"))->setValue(minDiameter);
        for (QPushButton* ok : modal->findChildren<QPushButton*>())
            if (ok->text() == QLatin1String("OK"))
                ok->click();
    });
    button->click();
    QVERIFY(answered);
}

} // namespace

class TestFindCellsAnalyzer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cellsBecomeRegionsOfEveryTab();
    void aRefusedStackIsToldToTheUser();

private:
    QTemporaryDir mDir;
    QTemporaryDir mPlugins;
};

void TestFindCellsAnalyzer::initTestCase()
{
    registerPluginFrameworkMetaTypes();
    registerRoiMetaTypes();
    QVERIFY(mDir.isValid());
    const QString bin = qEnvironmentVariable("ORVEX_BIN_DIR");
    QVERIFY(QFile::copy(bin + QStringLiteral("/plugins/Tessor.so"), mPlugins.filePath(QStringLiteral("Tessor.so"))));
}

void TestFindCellsAnalyzer::cellsBecomeRegionsOfEveryTab()
{
    const tessor::CellMovie movie = tessor::cellMovie();
    QStringList files;
    for (const QString& name : {QStringLiteral("rec.orvex"), QStringLiteral("rec_copy.orvex")}) {
        const QString path = mDir.filePath(name);
        HDF5MicroscopeManager manager;
        QVERIFY(manager.createFile(path));
        QVERIFY(manager.saveImages(movie.frames));
        manager.closeFile();
        files.append(path);
    }

    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    controller.setPluginFolder(mPlugins.path());
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    QCOMPARE(controller.plugins().size(), 1);
    for (int i = 0; i < files.size(); ++i) {
        controller.loadImagesFromFile(files.at(i));
        QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), i + 1, 30000);
    }

    // Ten cells of radius 8: an estimate of 10 and a minimum diameter of 3.
    findCells(view, 10, 3.0, 35.0);
    const QList<DisplayTab*> tabs = controller.model()->tabs();
    QTRY_VERIFY_WITH_TIMEOUT(tabs.first()->rois()->size() >= 8, testTime::ms(60000));
    const int regions = tabs.first()->rois()->size();
    QVector<QVector<QPoint>> outlines;
    for (const RoiItem* item : *tabs.first()->rois())
        outlines.append(item->contourPoints());
    for (DisplayTab* tab : tabs) {
        QTRY_COMPARE_WITH_TIMEOUT(tab->rois()->size(), regions, 30000);
        for (int i = 0; i < regions; ++i) {
            QCOMPARE(tab->rois()->at(i)->index(), i);
            QCOMPARE(tab->rois()->at(i)->contourPoints(), outlines.at(i));
        }
    }
    QCOMPARE(view->imageTabCount(), 2);

    // A minimum above the maximum finds nothing: the analyzer opens no tab (the record
    // holds nothing to load) and keeps the regions it has.
    findCells(view, 10, 30.0, 5.0);
    QTRY_COMPARE_WITH_TIMEOUT(controller.runningCount(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(controller.runningCount(), 0, testTime::ms(60000));
    QTest::qWait(200);
    QCOMPARE(view->imageTabCount(), 2);
    for (DisplayTab* tab : tabs)
        QCOMPARE(tab->rois()->size(), regions);
    delete view;
}

void TestFindCellsAnalyzer::aRefusedStackIsToldToTheUser()
{
    // Frames that are not square: cell finding refuses them. The reason goes out as progress
    // at 100, which closes the progress dialog, so the analyzer tells it in a box at the end.
    const tessor::CellMovie movie = tessor::cellMovie();
    QList<Image> wide;
    for (const Image& frame : movie.frames.mid(0, 20)) {
        Image cut(frame);
        cut.setMat(frame.getMat()(cv::Rect(0, 0, frame.getMat().cols, frame.getMat().rows / 2)).clone());
        wide.append(cut);
    }
    const QString path = mDir.filePath(QStringLiteral("wide.orvex"));
    {
        HDF5MicroscopeManager manager;
        QVERIFY(manager.createFile(path));
        QVERIFY(manager.saveImages(wide));
        manager.closeFile();
    }
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    controller.setPluginFolder(mPlugins.path());
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    controller.loadImagesFromFile(path);
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 1, 30000);
    prompt.clear();

    findCells(view, 10, 3.0, 35.0);
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(QStringLiteral("message")), 1, testTime::ms(60000));
    const ScriptedPrompt::Asked told = prompt.asked().last();
    QCOMPARE(told.icon, QMessageBox::Warning);
    QCOMPARE(told.title, QStringLiteral("Processing"));
    QCOMPARE(told.text, QStringLiteral("wide.orvex - Cell finding needs square frames."));
    QTRY_COMPARE_WITH_TIMEOUT(controller.runningCount(), 0, 30000);
    QCOMPARE(controller.model()->tabs().first()->rois()->size(), 0);
    // Told once, and not kept for a later batch's log.
    QTest::qWait(100);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    delete view;
}

QTEST_MAIN(TestFindCellsAnalyzer)
#include "test_findcellsanalyzer.moc"

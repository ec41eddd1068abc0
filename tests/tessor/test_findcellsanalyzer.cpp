// Cells found by the operation become regions of interest of every tab of the image
// analyzer: the synthetic movie opened in two tabs, the operation run on its file as the
// analyzer runs it (alone, the contours in the record), and the contours handed to the
// analyzer's controller.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "datafile/HDF5MicroscopeManager.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/RoiItem.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/ImageAnalyzerController.h"
#include "plugins/Pixvane/display/ImageAnalyzerModel.h"
#include "plugins/Pixvane/display/ImageAnalyzerView.h"
#include "plugins/Tessor/operations/FindCellsOperation.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/tessor/CellMovie.h"

class TestFindCellsAnalyzer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contoursBecomeRegionsOfEveryTab();

private:
    QTemporaryDir mDir;
};

void TestFindCellsAnalyzer::initTestCase()
{
    registerPluginFrameworkMetaTypes();
    registerRoiMetaTypes();
    QVERIFY(mDir.isValid());
}

void TestFindCellsAnalyzer::contoursBecomeRegionsOfEveryTab()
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
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    for (int i = 0; i < files.size(); ++i) {
        controller.loadImagesFromFile(files.at(i));
        QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), i + 1, 30000);
    }

    FindCellsOperation op;
    op.setCellEstimate(10);
    op.setMinDiameter(3.0);
    operationData data;
    data.filePath = controller.model()->currentTab()->filePath();
    op.run(data);
    QVERIFY(data.contours.size() >= 8);

    controller.onFinishedFindCells(data.contours);
    QVERIFY(prompt.asked().isEmpty());
    for (DisplayTab* tab : controller.model()->tabs()) {
        QTRY_COMPARE_WITH_TIMEOUT(tab->rois()->size(), data.contours.size(), 30000);
        for (int i = 0; i < data.contours.size(); ++i) {
            QCOMPARE(tab->rois()->at(i)->index(), i);
            QCOMPARE(tab->rois()->at(i)->contourPoints(), data.contours.at(i).getPoints());
        }
    }
    delete view;
}

QTEST_MAIN(TestFindCellsAnalyzer)
#include "test_findcellsanalyzer.moc"

// The batch dialogs used as a user would: choosing folders, moving operations into the
// workflow and out again, trace mode with its header lists and the chaining of trace steps.
// With ORVEX_SCREENSHOT_DIR set, the filled trace dialog is also saved as a PNG there.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "pluginframework/BatchTracesProcessingView.h"
#include "pluginframework/ButtonFactory.h"
#include "pluginframework/ImageSelectionDrawer.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Linemold/convert/ConvertTracesOperation.h"
#include "plugins/Sumvane/decimation/DecimationOperation.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/traceops/TraceFixtures.h"

namespace {
// A processing plug-in offering the conversion and decimations under the given texts.
class StepsPlugin : public QObject, public ProcessingPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(ProcessingPluginInterface)

public:
    // The list is taken by value and moved in, so a test can pass a braced list of texts directly.
    explicit StepsPlugin(QStringList texts) : mTexts(std::move(texts)) {}

    // Makes new buttons on each call, in the order of the texts given. They have no parent, so
    // whoever receives them has to take them over or delete them.
    QList<QToolButton*> buttons() override
    {
        QList<QToolButton*> list;
        for (const QString& text : qAsConst(mTexts)) {
            auto* button = new QToolButton;
            button->setText(text);
            // The action carries the text that buttonIn() compares. Its parent is the plug-in, so
            // it lives as long as the plug-in does, wherever its button is moved.
            button->addAction(new QAction(text, this));
            button->setStyleSheet(ButtonFactory::buttonStyleSheet);
            list << button;
        }
        return list;
    }

    // "Convert" is answered first, whether or not it is among the texts, and is not recorded in
    // created. Each other listed text yields a decimation, so names such as "A", "B" and "C" give
    // three separate steps of the same kind. A text that was not listed gives a null pointer.
    QSharedPointer<Operation> createOperation(QString name) override
    {
        if (name == QLatin1String("Convert"))
            return QSharedPointer<Operation>(new ConvertTracesOperation);
        if (!mTexts.contains(name))
            return {};
        auto* op = new DecimationOperation;
        // Recorded before the shared pointer takes ownership. A second request for the same name
        // would replace the entry, and the tests would then look at the newer operation.
        created.insert(name, op);
        return QSharedPointer<Operation>(op);
    }

    // Plain pointers by button text, for looking inside the operations a dialog works with. They
    // own nothing and are valid only while a shared pointer returned by createOperation() is still
    // held.
    QMap<QString, DecimationOperation*> created;

private:
    QStringList mTexts;
};

// Searches all levels below the given widget, so passing the whole dialog finds a button in
// whichever box it currently sits. The value(0) test skips buttons without actions, on which
// first() must not be called. Gives null when nothing matches.
QToolButton* buttonIn(QWidget* box, const QString& text)
{
    for (QToolButton* button : box->findChildren<QToolButton*>()) {
        if (button->actions().value(0) && button->actions().first()->text() == text)
            return button;
    }
    return nullptr;
}

// Looks the list up through the operation's own form, so it works wherever the dialog has placed
// that form.
QListWidget* listOf(DecimationOperation* op)
{
    return op->batchOptionsWidget()->findChild<QListWidget*>(QStringLiteral("list_Frames"));
}

// The texts come in row order, so comparing them with an expected list checks the order as well.
QStringList items(QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Leaves only the rows with exactly this text selected; a text that is not in the list leaves
// nothing selected. The list widget signals these changes just as it does for a user's click,
// which lets later steps react to them.
void select(DecimationOperation* op, const QString& text)
{
    QListWidget* list = op->batchOptionsWidget()->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(list->item(i)->text() == text);
}
} // namespace

class TestBatchView : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row.
    void init();
    void filtersIgnoreCase();
    void convertEndsTheWorkflow();
    void cancelledSecondFolderChoice();
    void optionsMoveToHiddenBoxAndBack();
    void traceModeDestinations();
    void csvHeaders_data();
    void csvHeaders();
    void dataFileHeaders();
    void browsingPreloadsHeadersAndAcceptReadsSelection();
    void removingTheMiddleStepChainsItsNeighbours();
    void selectionDrawerDropsSmallRegions();
    void screenshot();

private:
    QGroupBox* box(QWidget* dialog, const char* name) { return dialog->findChild<QGroupBox*>(QLatin1String(name)); }
    QPushButton* pushButton(QWidget* dialog, const char* name)
    {
        return dialog->findChild<QPushButton*>(QLatin1String(name));
    }
    // Replaced in init(). Resetting the pointer deletes the earlier folder with its files, so no
    // test sees what another one left behind.
    QScopedPointer<QTemporaryDir> mDir;
};

void TestBatchView::init()
{
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

void TestBatchView::filtersIgnoreCase()
{
    // Three of the five names are image or data files. "a.TIF" is there for its upper-case ending;
    // the .txt and .csv files must be left out.
    for (const char* name : {"a.TIF", "b.orvex", "c.tiff", "d.txt", "e.csv"})
        fixtures::writeText(mDir->filePath(QLatin1String(name)), "x");
    ScriptedPrompt prompt;
    // The answer has to be queued before the click, because the folder is asked for while the
    // click is being handled.
    prompt.queuePath(mDir->path());
    BatchProcessingView dialog;
    QVERIFY(!pushButton(&dialog, "pb_ok")->isEnabled());
    QTest::mouseClick(pushButton(&dialog, "pb_browse"), Qt::LeftButton);
    QCOMPARE(dialog.folder(), mDir->path());
    QVERIFY(pushButton(&dialog, "pb_ok")->isEnabled());
    QTest::mouseClick(pushButton(&dialog, "pb_ok"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.fileNames(), (QStringList{"a.TIF", "b.orvex", "c.tiff"}));
    QCOMPARE(dialog.destinationType(), QStringLiteral(".tif"));
}

void TestBatchView::convertEndsTheWorkflow()
{
    ScriptedPrompt prompt;
    prompt.queuePath(mDir->path());
    StepsPlugin plugin({"Convert", "Decimation"});
    BatchProcessingView dialog;
    dialog.setAvailableOperations(plugin.buttons());
    QTest::mouseClick(pushButton(&dialog, "pb_browse"), Qt::LeftButton);
    QGroupBox* available = box(&dialog, "gb_available_processes");
    QGroupBox* workflow = box(&dialog, "gb_workflow");
    QVERIFY(available->isEnabled());

    // The button is looked up once and the pointer kept, since a click moves the same button
    // between the boxes instead of making a new one.
    QToolButton* convert = buttonIn(available, "Convert");
    QVERIFY(convert);
    convert->click();
    QCOMPARE(convert->parentWidget(), workflow);
    QVERIFY(!available->isEnabled());
    QCOMPARE(dialog.workflowCount(), 1);
    QVERIFY(dialog.workflowOperations().first()->inherits("ConvertTracesOperation"));

    // click() does nothing on a disabled button, so this also shows that the workflow box stays
    // usable while the available box is disabled.
    convert->click();
    QCOMPARE(convert->parentWidget(), available);
    QVERIFY(available->isEnabled());
    QCOMPARE(dialog.workflowCount(), 0);

    // Once a step is in the workflow, "Convert" can no longer join it.
    buttonIn(available, "Decimation")->click();
    QVERIFY(!convert->isEnabled());
    buttonIn(workflow, "Decimation")->click();
    QVERIFY(convert->isEnabled());
}

void TestBatchView::cancelledSecondFolderChoice()
{
    ScriptedPrompt prompt;
    // One path is queued for two clicks: the first click uses it up and the second finds no
    // answer, which counts as a cancelled choice.
    prompt.queuePath(mDir->path());
    BatchProcessingView dialog;
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("folder"));
    QCOMPARE(label->text(), QStringLiteral("No folder chosen"));
    QTest::mouseClick(pushButton(&dialog, "pb_browse"), Qt::LeftButton);
    QCOMPARE(label->text(), mDir->path());
    QTest::mouseClick(pushButton(&dialog, "pb_browse"), Qt::LeftButton); // cancelled
    // Two questions asked prove that the second click really opened the folder choice again.
    QCOMPARE(prompt.count(QStringLiteral("directory")), 2);
    QCOMPARE(label->text(), QString());
    QCOMPARE(dialog.folder(), QString());
    QVERIFY(pushButton(&dialog, "pb_ok")->isEnabled());
    QVERIFY(box(&dialog, "gb_available_processes")->isEnabled());
}

void TestBatchView::optionsMoveToHiddenBoxAndBack()
{
    ScriptedPrompt prompt;
    prompt.queuePath(mDir->path());
    StepsPlugin plugin({"Decimation"});
    BatchProcessingView dialog;
    dialog.setAvailableOperations(plugin.buttons());
    QTest::mouseClick(pushButton(&dialog, "pb_browse"), Qt::LeftButton);
    // The operation already exists here, before its button is clicked: offering the buttons was
    // enough to create it.
    DecimationOperation* op = plugin.created.value("Decimation");
    QGroupBox* options = box(&dialog, "gb_options");
    QGroupBox* hidden = box(&dialog, "gb_hidden");
    // Searched from the dialog, as the button changes boxes during this test.
    QToolButton* button = buttonIn(&dialog, "Decimation");

    button->click();
    QWidget* form = op->batchOptionsWidget();
    QCOMPARE(form->parentWidget(), options);
    // Set through the form's own field, so the checks below cover both the way from the form to
    // the operation and the stay in the hidden box.
    form->findChild<QSpinBox*>(QStringLiteral("sb_decimation"))->setValue(7);
    button->click();
    QCOMPARE(form->parentWidget(), hidden);
    QVERIFY(hidden->isHidden());
    QCOMPARE(op->decimationFactor(), 7); // the settings live on
    button->click();
    QCOMPARE(form->parentWidget(), options);
    QCOMPARE(op->decimationFactor(), 7);

    // "Save intermediate files" reaches every offered operation.
    auto* keep = dialog.findChild<QComboBox*>(QStringLiteral("keepFile"));
    QCOMPARE(keep->currentText(), QStringLiteral("No"));
    keep->setCurrentText(QStringLiteral("Yes"));
    QVERIFY(op->keepsIntermediateFiles());
}

void TestBatchView::traceModeDestinations()
{
    BatchTracesProcessingView dialog;
    dialog.setTraceMode(true);
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("cb_destinationType"));
    QCOMPARE(types->count(), 2);
    QCOMPARE(types->itemText(0), QStringLiteral(".orvex"));
    QCOMPARE(types->itemText(1), QStringLiteral(".csv"));
    QCOMPARE(dialog.destinationType(), QStringLiteral(".orvex"));
}

// With a single header line the time column is dropped and the other names are kept. With two
// lines the first column gives its lower cell alone and the others join name and unit, so "ch1"
// over "V" becomes "ch1 V". A column without a unit still gets the joining space, hence "ch2 ".
void TestBatchView::csvHeaders_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("headers");
    // The explicit QByteArray matters: Qt Test stores a bare literal as a QString, which would not
    // match the column's type.
    QTest::newRow("one header line") << QByteArray("Time(s),ch1,ch2\n0,1,2\n") << QStringList{"ch1", "ch2"};
    QTest::newRow("names over units") << QByteArray("t,ch1\ns,V\n0,1\n") << QStringList{"s", "ch1 V"};
    QTest::newRow("time axis") << QByteArray("Time axis(s),a\n0,1\n") << QStringList{"a"};
    QTest::newRow("short unit line") << QByteArray("t,ch1,ch2\ns,V\n") << QStringList{"s", "ch1 V", "ch2 "};
}

void TestBatchView::csvHeaders()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, headers);
    const QString file = mDir->filePath(QStringLiteral("h.csv"));
    fixtures::writeText(file, csv);
    QCOMPARE(BatchTracesProcessingView::getHeaderListFromFilepath(file), headers);
}

void TestBatchView::dataFileHeaders()
{
    const QString file = mDir->filePath(QStringLiteral("h.orvex"));
    fixtures::writeAnalysisFile(file, fixtures::seconds(2), {{"A", {1, 2}}, {"B", {3, 4}}});
    // The fixture also writes a "Time(s)" group beside the traces; it must not be listed as a
    // header.
    QCOMPARE(BatchTracesProcessingView::headersFromDataFile(file), (QStringList{"A", "B"}));
    QVERIFY(BatchTracesProcessingView::headersFromDataFile(mDir->filePath(QStringLiteral("none.orvex"))).isEmpty());
}

void TestBatchView::browsingPreloadsHeadersAndAcceptReadsSelection()
{
    fixtures::writeText(mDir->filePath(QStringLiteral("a.csv")), "Time(s),ch1,ch2\n0,1,2\n");
    fixtures::writeAnalysisFile(mDir->filePath(QStringLiteral("b.orvex")), fixtures::seconds(2), {{"ch1", {1, 2}}});
    fixtures::writeText(mDir->filePath(QStringLiteral("c.tif")), "x");
    ScriptedPrompt prompt;
    prompt.queuePath(mDir->path());
    StepsPlugin plugin({"Decimation"});
    BatchTracesProcessingView dialog;
    dialog.setTraceMode(true);
    dialog.setAvailableOperations(plugin.buttons());
    QTest::mouseClick(pushButton(&dialog, "pb_browse"), Qt::LeftButton);
    QCOMPARE(dialog.headers(), (QStringList{"ch1", "ch2"}));
    DecimationOperation* op = plugin.created.value("Decimation");
    // The headers reach the operation on browsing, before it has joined the workflow.
    QCOMPARE(op->tracesToProcess(), (QStringList{"ch1", "ch2"}));

    buttonIn(&dialog, "Decimation")->click();
    QCOMPARE(items(listOf(op)), (QStringList{"ch1", "ch2"}));
    select(op, "ch2");
    QTest::mouseClick(pushButton(&dialog, "pb_ok"), Qt::LeftButton);
    QCOMPARE(dialog.selectedHeaders(), QStringList{"ch2"});
    // In trace mode the .tif file is passed over, while both the .csv and the .orvex file are
    // taken.
    QCOMPARE(dialog.fileNames(), (QStringList{"a.csv", "b.orvex"}));
}

// Each step offers the selected results of the step before it, and each decimation adds "
// Decimation" to a name. Selecting "x" in A therefore gives B "x Decimation" and C "x Decimation
// Decimation". The selections are made before the next button is clicked, so each new list has
// something to show.
void TestBatchView::removingTheMiddleStepChainsItsNeighbours()
{
    fixtures::writeText(mDir->filePath(QStringLiteral("a.csv")), "Time(s),x,y\n0,1,2\n");
    ScriptedPrompt prompt;
    prompt.queuePath(mDir->path());
    StepsPlugin plugin({"A", "B", "C"});
    BatchTracesProcessingView dialog;
    dialog.setTraceMode(true);
    dialog.setAvailableOperations(plugin.buttons());
    QTest::mouseClick(pushButton(&dialog, "pb_browse"), Qt::LeftButton);
    DecimationOperation* a = plugin.created.value("A");
    DecimationOperation* b = plugin.created.value("B");
    DecimationOperation* c = plugin.created.value("C");

    buttonIn(&dialog, "A")->click();
    select(a, "x");
    buttonIn(&dialog, "B")->click();
    QCOMPARE(items(listOf(b)), QStringList{"x Decimation"});
    select(b, "x Decimation");
    buttonIn(&dialog, "C")->click();
    QCOMPARE(items(listOf(c)), QStringList{"x Decimation Decimation"});

    buttonIn(&dialog, "B")->click(); // out of the workflow
    QCOMPARE(dialog.workflowCount(), 2);
    QCOMPARE(items(listOf(c)), QStringList{"x Decimation"}); // A's result headers
    select(a, "y");
    QCOMPARE(items(listOf(c)), QStringList{"y Decimation"}); // and it follows A now
    // B has left the workflow, so a selection in its form must no longer change what C lists.
    select(b, "x Decimation");
    QCOMPARE(items(listOf(c)), QStringList{"y Decimation"}); // no longer B

    // Removing the first step gives the next one the folder's headers.
    buttonIn(&dialog, "A")->click();
    QCOMPARE(items(listOf(c)), (QStringList{"x", "y"}));
}

void TestBatchView::selectionDrawerDropsSmallRegions()
{
    ImageSelectionDrawer drawer;
    // The spy has to be connected before the regions are handed in, or it would miss their
    // signals.
    QSignalSpy sent(&drawer, &ImageSelectionDrawer::sendContourArea);
    drawer.setMinMax(12, 3400);
    QCOMPARE(drawer.minimum(), 12);
    QCOMPARE(drawer.maximum(), 3400);
    Contour ten;
    // A 10 by 1 rectangle and a 3 by 3 square lie on either side of the limit: area 10 is passed
    // on, area 9 is dropped.
    ten.setPoints({{0, 0}, {10, 0}, {10, 1}, {0, 1}}); // area 10
    Contour nine;
    nine.setPoints({{0, 0}, {3, 0}, {3, 3}, {0, 3}}); // area 9
    // The slot is called by name, and invokeMethod() returns false if no slot fits the name and
    // argument. In the same thread the call finishes before it returns, so the count can be
    // checked at once.
    QVERIFY(QMetaObject::invokeMethod(&drawer, "onRoiSet", Q_ARG(Contour, nine)));
    QCOMPARE(sent.count(), 0);
    QVERIFY(QMetaObject::invokeMethod(&drawer, "onRoiSet", Q_ARG(Contour, ten)));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.first().first().value<Contour>().getPoints().size(), 4);
}

// Without the variable the dialog is still filled, shown and grabbed; only the saving is left out.
void TestBatchView::screenshot()
{
    const QString out = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    fixtures::writeText(mDir->filePath(QStringLiteral("mouse1.csv")), "Time(s),AIN01 Demodulated,AIN02 Raw\n0,1,2\n");
    ScriptedPrompt prompt;
    prompt.queuePath(mDir->path());
    StepsPlugin plugin({"Convert", "Decimation"});
    BatchTracesProcessingView dialog;
    dialog.setTraceMode(true);
    dialog.setAvailableOperations(plugin.buttons());
    QTest::mouseClick(pushButton(&dialog, "pb_browse"), Qt::LeftButton);
    buttonIn(&dialog, "Decimation")->click();
    select(plugin.created.value("Decimation"), "AIN01 Demodulated");
    dialog.show();
    // Waiting until the window is on screen means the picture is taken of a dialog that has been
    // laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPixmap shot = dialog.grab();
    QVERIFY(!shot.isNull());
    // The target folder must already exist: saving does not create it, and a failed save fails the
    // test.
    if (!out.isEmpty())
        QVERIFY(shot.save(QDir(out).filePath(QStringLiteral("trace-batch-dialog.png"))));
}

// The moc output is included below because classes with Q_OBJECT are declared in this source file
// and not in a header.
QTEST_MAIN(TestBatchView)
#include "test_batchview.moc"

// The photometry saving menu, used as a user would: the form, the target file, the name check,
// OK and Cancel, the folder chooser, the index advanced after a recording.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "cmosryz/CmosRyzSavingMenu.h"
#include "datafile/SavingProperties.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"

// Each test builds its own CmosRyzSavingMenu, drives it through child widgets looked up by object
// name, and checks that the widgets, the record from getSavingProperties() and the
// sendSavingProperties signal agree. Name and index edits reach the record at once, the check
// boxes only on OK, and Cancel goes back to the last confirmed state. Tests that may open a
// message box or the folder chooser create a ScriptedPrompt before the menu and read from it what
// was asked. form() runs once for each row of form_data().
class TestCmosRyzSavingMenu : public QObject
{
    Q_OBJECT

private slots:
    void form_data();
    void form();
    void initialRecord();
    void emptyNameRefused();
    void okPublishesAndReadsTheBoxes();
    void cancelRestores();
    void indexShownWithFourDigits();
    void folderChosen();
    void indexAdvancedAfterARecording();

private:
    // Selecting all and deleting first makes the new name replace the old one instead of being
    // added to it. An empty name stops there and leaves the field blank.
    static void typeName(CmosRyzSavingMenu& menu, const QString& name)
    {
        QLineEdit* edit = child<QLineEdit>(menu, "le_filename");
        edit->selectAll();
        edit->del();
        if (!name.isEmpty())
            QTest::keyClicks(edit, name);
        // QLineEdit emits this on Return or on losing focus, and the key clicks cause neither, so
        // it is emitted by hand to make the menu take the name.
        emit edit->editingFinished();
    }
};

// The row tag repeats the object name, so a failure names the widget. Texts are compared exactly,
// so the trailing spaces in "Base name : " and "Save F1-F4 Event " count.
void TestCmosRyzSavingMenu::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("lb_filename") << "lb_filename" << "Base name : ";
    QTest::newRow("lb_fileIndex") << "lb_fileIndex" << "File Index :";
    QTest::newRow("lb_targetFile") << "lb_targetFile" << "Target File :";
    QTest::newRow("pb_directory") << "pb_directory" << "...";
    QTest::newRow("cb_data") << "cb_data" << "Save ROI Data";
    QTest::newRow("cb_DIO") << "cb_DIO" << "Save NQLX I/O";
    QTest::newRow("cb_saveEvents") << "cb_saveEvents" << "Save F1-F4 Event ";
    QTest::newRow("cb_video") << "cb_video" << "Save Video";
    QTest::newRow("pb_ok") << "pb_ok" << "OK";
    QTest::newRow("pb_cancel") << "pb_cancel" << "Cancel";
    QTest::newRow("gb_settings") << "gb_settings" << "Saving File Settings";
    QTest::newRow("gb_saveOptions") << "gb_saveOptions" << "Save Options";
}

void TestCmosRyzSavingMenu::form()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    CmosRyzSavingMenu menu;
    // Looked up as a plain QWidget because the rows mix labels, buttons and group boxes; the casts
    // below pick the right getter. QAbstractButton covers both push buttons and check boxes.
    QWidget* w = menu.findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(w))
        shown = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        shown = button->text();
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        shown = group->title();
    // A widget of any other kind leaves shown empty and fails here, since no row expects an empty
    // text.
    QCOMPARE(shown, text);
}

void TestCmosRyzSavingMenu::initialRecord()
{
    CmosRyzSavingMenu menu;
    QCOMPARE(menu.objectName(), QStringLiteral("CmosRyzSavingMenu"));
    QCOMPARE(menu.windowTitle(), QStringLiteral("Saving Menu"));
    QCOMPARE(menu.windowModality(), Qt::ApplicationModal);
    QCOMPARE(menu.size(), QSize(478, 398));
    auto* tabs = child<QTabWidget>(menu, "tabWidget");
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("General"));
    auto* target = child<QLineEdit>(menu, "le_targetFile");
    // The path is folder, slash, base name, underscore, index padded to four digits, then the data
    // extension: index 0 gives DefaultAcquisition_0000.csv.
    QCOMPARE(target->text(), defaultSavingFolder() + QStringLiteral("/DefaultAcquisition_0000.csv"));
    QVERIFY(!target->isEnabled());
    QVERIFY(target->isReadOnly());
    QCOMPARE(target->maxLength(), 32840);
    QCOMPARE(child<QLineEdit>(menu, "le_filename")->text(), QStringLiteral("DefaultAcquisition"));
    QCOMPARE(child<QLabel>(menu, "lb_filename")->toolTip(), QStringLiteral("Video and Data will be split on different files"));
    QCOMPARE(child<QSpinBox>(menu, "sb_fileIndex")->maximum(), 10000);
    QCOMPARE(child<QComboBox>(menu, "cb_extensionData")->currentText(), QStringLiteral(".csv"));
    QCOMPARE(child<QComboBox>(menu, "cb_extensionData")->count(), 1);
    QCOMPARE(child<QComboBox>(menu, "cb_extensionVideo")->currentText(), QStringLiteral(".tif"));
    QCOMPARE(child<QPushButton>(menu, "pb_ok")->styleSheet(),
             QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;"));
    QCOMPARE(child<QPushButton>(menu, "pb_cancel")->styleSheet(),
             QStringLiteral("background-color:rgb(192, 57, 43);\ncolor:#302F2F;"));
    QVERIFY(child<QPushButton>(menu, "pb_ok")->isDefault());
    QCOMPARE(child<QGroupBox>(menu, "gb_settings")->styleSheet(),
             QStringLiteral("QGroupBox::title {subcontrol-position: top center;}"));
    QVERIFY(child<QGroupBox>(menu, "gb_settings")->font().bold());

    const auto record = menu.getSavingProperties();
    QCOMPARE(record->extension, 1);
    QCOMPARE(record->fileIndex, 0);
    QVERIFY(record->saveRoiData);
    QVERIFY(record->saveDriverIoA);
    QVERIFY(record->saveEvents);
    QVERIFY(!record->saveVideo);
    // A spy only counts signals emitted after it is attached, so it has to exist before
    // sendCurrentProperties() is called.
    QSignalSpy published(&menu, &CmosRyzSavingMenu::sendSavingProperties);
    menu.sendCurrentProperties();
    QCOMPARE(published.count(), 1);
    // Comparing QSharedPointers compares addresses: the signal must carry the very record the menu
    // holds, not an equal copy.
    QCOMPARE(published.first().first().value<QSharedPointer<SavingProperties>>(), record);

    // The screenshot is optional: with the variable unset or empty the test ends here and never
    // shows the window.
    const QString shots = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        menu.grab().save(shots + QStringLiteral("/issue-40-savingmenu.png"));
    }
}

void TestCmosRyzSavingMenu::emptyNameRefused()
{
    ScriptedPrompt prompt;
    CmosRyzSavingMenu menu;
    menu.show();
    QSignalSpy published(&menu, &CmosRyzSavingMenu::sendSavingProperties);
    typeName(menu, QString());
    // The red mark appears when editing finishes, before OK is pressed.
    QCOMPARE(child<QLineEdit>(menu, "le_filename")->styleSheet(), QStringLiteral("background-color: red;"));
    QTest::mouseClick(child<QPushButton>(menu, "pb_ok"), Qt::LeftButton);
    QCOMPARE(prompt.count("message"), 1);
    const ScriptedPrompt::Asked& box = prompt.asked().first();
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QStringLiteral("<b>Configuration error : The filename is invalid/empty !</b>"));
    QCOMPARE(box.informativeText,
             QStringLiteral("<nobr>Please, change the parameter(s) marked as <font color=red><b><u>invalid.</u></b>"
                            "</font></nobr>\n\n You'll then be able to confirm"));
    QCOMPARE(published.count(), 0);
    QVERIFY(menu.isVisible());
    // Rejected is 0, also the result a QDialog starts with, so this shows that OK did not accept
    // the dialog; the visible window shows it was not closed either.
    QCOMPARE(menu.result(), int(QDialog::Rejected));

    typeName(menu, QStringLiteral("mouse3"));
    QCOMPARE(child<QLineEdit>(menu, "le_filename")->styleSheet(), QString());
}

void TestCmosRyzSavingMenu::okPublishesAndReadsTheBoxes()
{
    ScriptedPrompt prompt;
    CmosRyzSavingMenu menu;
    menu.show();
    QSignalSpy published(&menu, &CmosRyzSavingMenu::sendSavingProperties);
    // This pointer is kept across the OK click, so the checks on it below follow one and the same
    // record.
    const auto current = menu.getSavingProperties();
    typeName(menu, QStringLiteral("mouse3"));
    // The name reaches the current record at once; the boxes only on OK.
    QCOMPARE(current->fileName, QStringLiteral("mouse3"));
    // Each click toggles a box from its default: video goes from off to on, the I/O and event
    // boxes from on to off. The ROI box is left alone and must stay on.
    QTest::mouseClick(child<QCheckBox>(menu, "cb_video"), Qt::LeftButton);
    QTest::mouseClick(child<QCheckBox>(menu, "cb_DIO"), Qt::LeftButton);
    QTest::mouseClick(child<QCheckBox>(menu, "cb_saveEvents"), Qt::LeftButton);
    QVERIFY(!current->saveVideo);
    QVERIFY(current->saveDriverIoA);
    QTest::mouseClick(child<QPushButton>(menu, "pb_ok"), Qt::LeftButton);
    QCOMPARE(prompt.count("message"), 0);
    QCOMPARE(published.count(), 1);
    const auto sent = published.first().first().value<QSharedPointer<SavingProperties>>();
    QCOMPARE(sent->fileName, QStringLiteral("mouse3"));
    QVERIFY(sent->saveVideo);
    QVERIFY(!sent->saveDriverIoA);
    // Clearing the single cb_DIO box must leave both driver flags false.
    QVERIFY(!sent->saveDriverIoB);
    QVERIFY(!sent->saveEvents);
    QVERIFY(sent->saveRoiData);
    QCOMPARE(sent->extension, 1);
    // The record fetched before the clicks now holds the new value, so OK writes into that object.
    QVERIFY(current->saveVideo);
    QVERIFY(!menu.isVisible());
    QCOMPARE(menu.result(), int(QDialog::Accepted));
    QVERIFY(child<QLineEdit>(menu, "le_targetFile")->text().endsWith(QStringLiteral("/mouse3_0000.csv")));
}

void TestCmosRyzSavingMenu::cancelRestores()
{
    ScriptedPrompt prompt;
    CmosRyzSavingMenu menu;
    menu.show();
    QSignalSpy published(&menu, &CmosRyzSavingMenu::sendSavingProperties);
    // Confirming "kept" with index 0 sets the state that the later Cancel must return to, which
    // differs from the defaults in its name.
    typeName(menu, QStringLiteral("kept"));
    QTest::mouseClick(child<QPushButton>(menu, "pb_ok"), Qt::LeftButton);
    menu.show();
    typeName(menu, QStringLiteral("dropped"));
    child<QSpinBox>(menu, "sb_fileIndex")->setValue(12);
    // The dropped edits must be in the record first; otherwise finding "kept" after Cancel would
    // prove nothing.
    QCOMPARE(menu.getSavingProperties()->fileName, QStringLiteral("dropped"));
    QCOMPARE(menu.getSavingProperties()->fileIndex, 12);
    QTest::mouseClick(child<QPushButton>(menu, "pb_cancel"), Qt::LeftButton);
    // The one signal comes from the earlier OK; Cancel publishes nothing.
    QCOMPARE(published.count(), 1);
    QCOMPARE(menu.result(), int(QDialog::Rejected));
    QCOMPARE(menu.getSavingProperties()->fileName, QStringLiteral("kept"));
    QCOMPARE(menu.getSavingProperties()->fileIndex, 0);
    QCOMPARE(child<QLineEdit>(menu, "le_filename")->text(), QStringLiteral("kept"));
    QCOMPARE(child<QSpinBox>(menu, "sb_fileIndex")->value(), 0);
    QVERIFY(child<QLineEdit>(menu, "le_targetFile")->text().endsWith(QStringLiteral("/kept_0000.csv")));
}

void TestCmosRyzSavingMenu::indexShownWithFourDigits()
{
    CmosRyzSavingMenu menu;
    auto* spin = child<QSpinBox>(menu, "sb_fileIndex");
    spin->setValue(7);
    QCOMPARE(menu.getSavingProperties()->fileIndex, 7);
    QCOMPARE(child<QLineEdit>(menu, "le_targetFile")->text(),
             defaultSavingFolder() + QStringLiteral("/DefaultAcquisition_0007.csv"));
    // Setting the text of a QLineEdit leaves the cursor at its end, so position 0 means it was
    // moved back, which keeps the start of a long path in view.
    QCOMPARE(child<QLineEdit>(menu, "le_targetFile")->cursorPosition(), 0);
    // Four digits is a minimum width, not a limit: 7 becomes 0007, while 10000 is written with all
    // five digits.
    spin->setValue(10000);
    QVERIFY(child<QLineEdit>(menu, "le_targetFile")->text().endsWith(QStringLiteral("_10000.csv")));
    // The spin box clamps 20000 to its maximum of 10000, so the record stays at 10000.
    spin->setValue(20000);
    QCOMPARE(menu.getSavingProperties()->fileIndex, 10000);
}

void TestCmosRyzSavingMenu::folderChosen()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    CmosRyzSavingMenu menu;
    menu.show();
    // One answer is queued, for the first click only; the second click finds none left and counts
    // as a cancelled chooser.
    prompt.queuePath(dir.path());
    QTest::mouseClick(child<QPushButton>(menu, "pb_directory"), Qt::LeftButton);
    QCOMPARE(prompt.count("directory"), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Choose File Directory"));
    QCOMPARE(menu.getSavingProperties()->folder, dir.path());
    QCOMPARE(child<QLineEdit>(menu, "le_targetFile")->text(), dir.path() + QStringLiteral("/DefaultAcquisition_0000.csv"));
    // Cancelled: the folder stays.
    QTest::mouseClick(child<QPushButton>(menu, "pb_directory"), Qt::LeftButton);
    QCOMPARE(menu.getSavingProperties()->folder, dir.path());
}

void TestCmosRyzSavingMenu::indexAdvancedAfterARecording()
{
    CmosRyzSavingMenu menu;
    QSignalSpy published(&menu, &CmosRyzSavingMenu::sendSavingProperties);
    // Each call adds one and publishes, so two calls take the index from 0 to 2 and give two
    // signals, without the menu being shown.
    menu.incrementFileIndex();
    menu.incrementFileIndex();
    QCOMPARE(menu.getSavingProperties()->fileIndex, 2);
    QCOMPARE(child<QSpinBox>(menu, "sb_fileIndex")->value(), 2);
    QVERIFY(child<QLineEdit>(menu, "le_targetFile")->text().endsWith(QStringLiteral("_0002.csv")));
    QCOMPARE(published.count(), 2);
    QCOMPARE(published.last().first().value<QSharedPointer<SavingProperties>>(), menu.getSavingProperties());
    // A Cancel after the advance keeps the advanced index.
    menu.show();
    // Cancel returns to the confirmed state, so incrementFileIndex() must advance that state too;
    // otherwise the index would drop back to 0 and the next recording would get a used number.
    QTest::mouseClick(child<QPushButton>(menu, "pb_cancel"), Qt::LeftButton);
    QCOMPARE(menu.getSavingProperties()->fileIndex, 2);
}

// Supplies main() with the application object that widgets need. The .moc include that follows is
// required because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestCmosRyzSavingMenu)
#include "test_cmosryzsavingmenu.moc"

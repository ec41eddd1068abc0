/*
 * Tests the saving dialogs from the outside: values go in through widgets or public setters, then
 * the target path, the widgets and the records handed out by the menu are compared. SavingMenu
 * keeps edits in one record (getEditedProperties) and confirmed values in another
 * (getSavingProperties); OK carries the edits over and emits sendSavingProperties, Cancel drops
 * them. Folder choosers and error messages go through ScriptedPrompt, so an answer is queued
 * before the click that asks for it. Tests that need a dialog build their own, so edits do not
 * carry over from one test to the next.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include "common/CommonResources.h"
#include "common/Constants.h"
#include "app/ShellTexts.h"
#include "datafile/Hdf5SavingDialog.h"
#include "datafile/SavingMenu.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"

// Qt Test runs the private slots in the order they are declared, initTestCase() first. A slot
// ending in _data fills the rows for the test of the same name and is not a test itself.
class TestSavingMenu : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy can record an argument only if its type is known to the meta-type system; without
    // this the spies on sendSavingProperties could not hand the record back.
    void initTestCase() { qRegisterMetaType<QSharedPointer<SavingProperties>>(); }

    // Four characters is a minimum width, filled with zeros on the left: 7 gives 0007, while
    // 10000, the spin box's maximum, keeps its five digits.
    void formatFileIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("7") << 7 << "0007";
        QTest::newRow("0") << 0 << "0000";
        QTest::newRow("10000") << 10000 << "10000";
        QTest::newRow("12345") << 12345 << "12345";
        // The sign counts as a character and the zeros go before it: "-1" has two characters, so
        // two zeros are added.
        QTest::newRow("-1") << -1 << "00-1";
    }
    void formatFileIndex()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        QCOMPARE(SavingMenu::formatFileIndex(index), text);
    }

    void formAndDefaults()
    {
        SavingMenu menu;
        QCOMPARE(menu.windowTitle(), QStringLiteral("Saving Menu"));
        QCOMPARE(menu.windowModality(), Qt::ApplicationModal);
        QCOMPARE(menu.maximumHeight(), 389);
        auto* index = child<QSpinBox>(menu, "sb_fileIndex");
        QCOMPARE(index->minimum(), 0);
        QCOMPARE(index->maximum(), 10000);
        auto* factor = child<QComboBox>(menu, "cb_factor");
        QCOMPARE(factor->count(), 12);
        // Item 11 is the last of the 12 entries; the factor is read from the item's data, not from
        // its text.
        QCOMPARE(factor->itemData(11).toInt(), 12000);
        // The default record's factor (2) replaces the preselected 100; decimation is off.
        QCOMPARE(factor->currentData().toInt(), 2);
        QVERIFY(!factor->isEnabled());
        QCOMPARE(child<QComboBox>(menu, "cb_extension")->currentText(), QStringLiteral(".orvex"));
        const auto accepted = menu.getSavingProperties();
        QCOMPARE(accepted->fileName, QStringLiteral("DefaultAcquisition"));
        // The path is folder, slash, name, underscore, four-digit index and extension. The folder
        // comes from the record, so the test holds whatever the default folder is.
        QCOMPARE(menu.getTargetFile(),
                 accepted->folder + QStringLiteral("/DefaultAcquisition_0000.orvex"));
        QVERIFY(!child<QLineEdit>(menu, "le_targetFile")->isEnabled());
        // Both combo boxes show centred, read-only text.
        for (const char* name : {"cb_extension", "cb_factor"}) {
            auto* box = child<QComboBox>(menu, name);
            // QVERIFY leaves the function on failure, so a box that is not editable, whose
            // lineEdit() is null, never reaches the next line.
            QVERIFY(box->isEditable());
            QVERIFY(box->lineEdit()->isReadOnly());
            // The mask drops the vertical alignment bits, which may be set as well.
            QCOMPARE(box->lineEdit()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            // The line edit's alignment covers only the closed box; entries in the open list take
            // theirs from this role.
            QCOMPARE(box->itemData(0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));
        }
        QCOMPARE(child<QComboBox>(menu, "cb_extension")->currentText(), QStringLiteral(".orvex"));
    }

    void targetPath()
    {
        ScriptedPrompt prompt;
        SavingMenu menu;
        // The click runs the folder dialog before it returns, so the answer has to be waiting by
        // then. It is used up once: the later click with nothing queued counts as cancelled.
        prompt.queuePath(QStringLiteral("/D"));
        child<QPushButton>(menu, "pb_directory")->click();
        QCOMPARE(prompt.asked().last().title, QStringLiteral("Choose File Directory"));
        child<QLineEdit>(menu, "le_filename")->setText(QStringLiteral("rec"));
        // QLineEdit::setText emits neither textEdited nor editingFinished, so the slot is called
        // directly instead of relying on how the field is connected.
        menu.onFileNameChanged();
        child<QSpinBox>(menu, "sb_fileIndex")->setValue(12);
        QCOMPARE(menu.getTargetFile(), QStringLiteral("/D/rec_0012.orvex"));
        child<QComboBox>(menu, "cb_extension")->setCurrentIndex(1);
        QCOMPARE(menu.getTargetFile(), QStringLiteral("/D/rec_0012.csv"));
        QCOMPARE(child<QLineEdit>(menu, "le_targetFile")->text(), QStringLiteral("/D/rec_0012.csv"));
        // A cancelled folder dialog changes nothing; placeholders in names are kept as text.
        child<QPushButton>(menu, "pb_directory")->click();
        QCOMPARE(menu.getTargetFile(), QStringLiteral("/D/rec_0012.csv"));
        prompt.queuePath(QStringLiteral("/lab/%2"));
        child<QPushButton>(menu, "pb_directory")->click();
        menu.setFileNameField(QStringLiteral("a%1"));
        // If the path were filled in by chained QString::arg calls, a %1 or %2 inside the folder
        // or name would be replaced by a later part. Index 12 and the .csv choice from above must
        // survive both changes.
        QCOMPARE(menu.getTargetFile(), QStringLiteral("/lab/%2/a%1_0012.csv"));
    }

    void emptyNameIsRefused()
    {
        ScriptedPrompt prompt;
        SavingMenu menu;
        QSignalSpy sent(&menu, &SavingMenu::sendSavingProperties);
        menu.show();
        auto* name = child<QLineEdit>(menu, "le_filename");
        // The field turns red as soon as the name is checked, before OK; the message box appears
        // once over both steps.
        name->clear();
        menu.onFileNameChanged();
        QCOMPARE(name->styleSheet(), QStringLiteral("background-color: red;"));
        child<QPushButton>(menu, "pb_ok")->click();
        QCOMPARE(prompt.count("message"), 1);
        QCOMPARE(prompt.asked().last().title, QStringLiteral("Error"));
        QVERIFY(prompt.asked().last().text.contains("The filename is invalid/empty"));
        QCOMPARE(sent.count(), 0);
        QVERIFY(menu.isVisible());
        // A refused OK leaves the accepted record at its default, although the field is empty.
        QCOMPARE(menu.getSavingProperties()->fileName, QStringLiteral("DefaultAcquisition"));
    }

    void acceptAndCancel()
    {
        ScriptedPrompt prompt;
        SavingMenu menu;
        QSignalSpy sent(&menu, &SavingMenu::sendSavingProperties);
        menu.show();
        prompt.queuePath(QStringLiteral("/first"));
        child<QPushButton>(menu, "pb_directory")->click();
        // Unlike targetPath(), this does not call onFileNameChanged(): the text has to reach the
        // record through the field's own signals or through OK.
        child<QLineEdit>(menu, "le_filename")->setText(QStringLiteral("Rat"));
        child<QSpinBox>(menu, "sb_fileIndex")->setValue(5);
        // click() toggles the box and emits clicked as a user would; setChecked() would not emit
        // clicked. Decimation starts off, so this turns it on.
        child<QCheckBox>(menu, "cb_enable")->click();
        child<QComboBox>(menu, "cb_factor")->setCurrentIndex(3);
        child<QPushButton>(menu, "pb_ok")->click();
        QCOMPARE(sent.count(), 1);
        const auto accepted = menu.getSavingProperties();
        // Shared pointers compare by address, so the signal must carry the very object that
        // getSavingProperties() returns, not an equal copy.
        QCOMPARE(sent.first().first().value<QSharedPointer<SavingProperties>>(), accepted);
        QCOMPARE(accepted->folder, QStringLiteral("/first"));
        QCOMPARE(accepted->fileName, QStringLiteral("Rat"));
        QCOMPARE(accepted->fileIndex, 5);
        QVERIFY(accepted->decimationEnabled);
        QCOMPARE(accepted->decimationFactor, 25);

        // Edits thrown away by Cancel: the accepted record and the widgets show the old values.
        menu.show();
        prompt.queuePath(QStringLiteral("/second"));
        child<QPushButton>(menu, "pb_directory")->click();
        child<QSpinBox>(menu, "sb_fileIndex")->setValue(9);
        // The second click switches decimation off in the edits, so Cancel has to bring back both
        // the tick and the enabled factor box.
        child<QCheckBox>(menu, "cb_enable")->click();
        child<QComboBox>(menu, "cb_factor")->setCurrentIndex(0);
        child<QPushButton>(menu, "pb_cancel")->click();
        QCOMPARE(sent.count(), 1);
        // The pointer was taken before the second round of edits, so this also shows that editing
        // does not write into the record receivers already hold.
        QCOMPARE(accepted->folder, QStringLiteral("/first"));
        QCOMPARE(accepted->fileIndex, 5);
        QVERIFY(accepted->decimationEnabled);
        QCOMPARE(accepted->decimationFactor, 25);
        QCOMPARE(child<QSpinBox>(menu, "sb_fileIndex")->value(), 5);
        QVERIFY(child<QCheckBox>(menu, "cb_enable")->isChecked());
        QVERIFY(child<QComboBox>(menu, "cb_factor")->isEnabled());
        QCOMPARE(child<QComboBox>(menu, "cb_factor")->currentText(), QStringLiteral("25"));
        QCOMPARE(menu.getTargetFile(), QStringLiteral("/first/Rat_0005.orvex"));
    }

    void incrementFileIndex()
    {
        SavingMenu menu;
        menu.setFileName(QStringLiteral("Rat"));
        menu.onFileIndexChanged(3);
        // The spy starts after the presets, so the count covers only what incrementFileIndex()
        // emits.
        QSignalSpy sent(&menu, &SavingMenu::sendSavingProperties);
        menu.incrementFileIndex();
        QCOMPARE(child<QSpinBox>(menu, "sb_fileIndex")->value(), 4);
        // The step from 3 to 4 reaches both records at once, without OK.
        QCOMPARE(menu.getSavingProperties()->fileIndex, 4);
        QCOMPARE(menu.getEditedProperties()->fileIndex, 4);
        QCOMPARE(sent.count(), 1);
        // The pointer sent here equals the edited record, whereas acceptAndCancel() compares the
        // one sent by OK with the accepted record.
        QCOMPARE(sent.first().first().value<QSharedPointer<SavingProperties>>(), menu.getEditedProperties());
    }

    // Paths are split as paths: a dot in a folder name is part of the folder.
    void setFilePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("extension");
        QTest::newRow("data file") << "/data/run.orvex" << "/data" << "run" << 0;
        QTest::newRow("dotted folder") << "/data.old/run.csv" << "/data.old" << "run" << 1;
        // An extension that is not in the list is still cut from the name, and the choice is entry
        // 0, .orvex.
        QTest::newRow("unknown extension") << "/data/run.txt" << "/data" << "run" << 0;
        // Only the last suffix is removed, so "rat.day2.csv" keeps "rat.day2" as its name.
        QTest::newRow("dotted name") << "/data/rat.day2.csv" << "/data" << "rat.day2" << 1;
    }
    void setFilePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(int, extension);
        SavingMenu menu;
        menu.setFilePath(path);
        const auto edited = menu.getEditedProperties();
        QCOMPARE(edited->folder, folder);
        QCOMPARE(edited->fileName, name);
        QCOMPARE(edited->extension, extension);
        // The accepted record is not changed by a preset path.
        QCOMPARE(menu.getSavingProperties()->fileName, QStringLiteral("DefaultAcquisition"));
    }

    void decimationPresets()
    {
        SavingMenu menu;
        menu.setDecimationFactor(7);
        // 7 is not among the listed factors, so the box shows no selection, yet both records take
        // the value.
        QCOMPARE(child<QComboBox>(menu, "cb_factor")->currentIndex(), -1);
        QCOMPARE(menu.getSavingProperties()->decimationFactor, 7);
        QCOMPARE(menu.getEditedProperties()->decimationFactor, 7);
        menu.setDecimationFactor(1000);
        QCOMPARE(child<QComboBox>(menu, "cb_factor")->currentText(), QStringLiteral("1000"));
        // The decimation setters write to the accepted record directly, unlike setFilePath(),
        // which touches only the edited one.
        menu.setDecimationEnabled(true);
        QVERIFY(child<QCheckBox>(menu, "cb_enable")->isChecked());
        QVERIFY(child<QComboBox>(menu, "cb_factor")->isEnabled());
        QVERIFY(menu.getSavingProperties()->decimationEnabled);
        menu.hideDecimationSettings();
        // Children of a hidden window are never visible, so without show() the next check would
        // pass even if the group had not been hidden.
        menu.show();
        QVERIFY(!child<QGroupBox>(menu, "gb_decimation")->isVisible());
    }

    void databaseChooser()
    {
        ScriptedPrompt prompt;
        Hdf5SavingDialog dialog;
        // With nothing queued the chooser is cancelled and the path stays empty; the question
        // itself is still logged, so its title and filter can be checked.
        dialog.createDatabase();
        QCOMPARE(prompt.asked().last().title, QStringLiteral("Choose or Create new database"));
        QCOMPARE(prompt.asked().last().text, QStringLiteral("HDF5 Files (*.orvex)"));
        QCOMPARE(dialog.databasePath(), QString());
        prompt.queuePath(QStringLiteral("/lab/base.orvex"));
        dialog.createDatabase();
        QCOMPARE(dialog.databasePath(), QStringLiteral("/lab/base.orvex"));
        QVERIFY(dialog.findChild<QLabel*>()->text().contains("base.orvex"));
    }

    // Run with ORVEX_SCREENSHOT_DIR set to look at the dialog.
    void screenshot()
    {
        const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("ORVEX_SCREENSHOT_DIR not set");
        // As the program shows it: with its dark style sheet.
        initCommonResources();
        QFile style(darkStyleResource);
        QVERIFY(style.open(QIODevice::ReadOnly));
        // The style sheet applies to the whole application, so later dialogs would get it too;
        // this is the last test.
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        SavingMenu menu;
        menu.setFileName(QStringLiteral("Rat"));
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        // save() returns false if the folder does not exist, which fails the test.
        QVERIFY(menu.grab().save(folder + QStringLiteral("/savingmenu.png")));
    }
};

// Creates the QApplication that the widgets need. The .moc include below is required because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSavingMenu)
#include "test_savingmenu.moc"

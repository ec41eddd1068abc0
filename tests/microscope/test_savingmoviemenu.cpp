/*
 * Drives the SavingMovieMenu dialog through its child widgets, looked up by object name, and
 * compares what it shows with what getSavingProperties() holds. Each test function builds its own
 * dialog, so no state passes from one test to the next. Input goes through simulated keys and
 * clicks or straight widget setters, and the result is read mostly from the target path, which
 * combines folder, base name, index and extension. Tests that expect a message or a directory
 * chooser create a ScriptedPrompt first and read from it what was asked.
 */
#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "datafile/SavingProperties.h"
#include "microscope/SavingMovieMenu.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"

class TestSavingMovieMenu : public QObject
{
    Q_OBJECT

private slots:
    void freshDialog();
    void extensionAndAccept();
    void cancelRestoresAcceptedName();
    void emptyNameRefused();
    void index_data();
    void index();
    void directoryChoice();
    void handedInProperties();
    void screenshot();
};

namespace {
QString target(SavingMovieMenu& dialog) { return child<QLineEdit>(dialog, "le_targetFile")->text(); }

// Selecting the old text first makes the typed text replace it instead of adding to it. An empty
// text needs the Delete key, because keyClicks() with an empty string sends no key and would leave
// the old name in place.
void typeName(SavingMovieMenu& dialog, const QString& text)
{
    auto* edit = child<QLineEdit>(dialog, "le_filename");
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}
} // namespace

void TestSavingMovieMenu::freshDialog()
{
    SavingMovieMenu dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Saving Menu"));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QCOMPARE(child<QLineEdit>(dialog, "le_filename")->text(), QStringLiteral("DefaultAcquisition"));
    QCOMPARE(child<QSpinBox>(dialog, "sb_fileIndex")->value(), 0);
    QCOMPARE(child<QComboBox>(dialog, "cb_extension")->currentText(), QStringLiteral(".tif"));
    QCOMPARE(child<QComboBox>(dialog, "cb_extension")->count(), 2);
    // The index is padded to three digits, so 0 appears as _000.
    QCOMPARE(target(dialog), defaultSavingFolder() + "/DefaultAcquisition_000.tif");
    QVERIFY(!child<QLineEdit>(dialog, "le_targetFile")->isEnabled());
    QVERIFY(child<QPushButton>(dialog, "pb_ok")->isDefault());
}

void TestSavingMovieMenu::extensionAndAccept()
{
    SavingMovieMenu dialog;
    // Without show() the later !isVisible() check would pass even if OK closed nothing.
    dialog.show();
    auto* extension = child<QComboBox>(dialog, "cb_extension");
    // findText() gives -1 for a missing entry, which would clear the selection and fail the next
    // check.
    extension->setCurrentIndex(extension->findText(".orvex"));
    QVERIFY(target(dialog).endsWith("/DefaultAcquisition_000.orvex"));
    QTest::mouseClick(child<QPushButton>(dialog, "pb_ok"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.getSavingProperties()->getExtensionKey(), 1);
}

void TestSavingMovieMenu::cancelRestoresAcceptedName()
{
    SavingMovieMenu dialog;
    dialog.show();
    typeName(dialog, "mouse12");
    QTest::mouseClick(child<QPushButton>(dialog, "pb_ok"), Qt::LeftButton);
    QCOMPARE(dialog.getSavingProperties()->getBaseName(), QStringLiteral("mouse12"));

    // exec() blocks in its own event loop, so the user's actions are queued first and run once
    // that loop is turning. The click on Cancel is what ends exec().
    QTimer::singleShot(0, &dialog, [&dialog] {
        typeName(dialog, "mouse13");
        QVERIFY(target(dialog).endsWith("/mouse13_000.tif"));
        QTest::mouseClick(child<QPushButton>(dialog, "pb_cancel"), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    // Cancel goes back to the last accepted name, not to the default one: mouse12 was accepted,
    // mouse13 was only typed, so mouse12 remains.
    QCOMPARE(dialog.getSavingProperties()->getBaseName(), QStringLiteral("mouse12"));

    QTimer::singleShot(0, &dialog, [&dialog] {
        QCOMPARE(child<QLineEdit>(dialog, "le_filename")->text(), QStringLiteral("mouse12"));
        typeName(dialog, "mouse14");
        // Closing the window must drop the edit just as Cancel does, so mouse14 is gone from both
        // the field and the target path.
        dialog.close();
    });
    dialog.exec();
    QCOMPARE(child<QLineEdit>(dialog, "le_filename")->text(), QStringLiteral("mouse12"));
    QVERIFY(target(dialog).endsWith("/mouse12_000.tif"));
}

void TestSavingMovieMenu::emptyNameRefused()
{
    // Must be alive before OK is clicked, since the checks below read the refusal message from it.
    ScriptedPrompt prompt;
    SavingMovieMenu dialog;
    dialog.show();
    typeName(dialog, QString());
    QCOMPARE(child<QLineEdit>(dialog, "le_filename")->styleSheet(), QStringLiteral("background-color: red;"));
    QTest::mouseClick(child<QPushButton>(dialog, "pb_ok"), Qt::LeftButton);
    QCOMPARE(prompt.count("message"), 1);
    QCOMPARE(prompt.asked().at(0).icon, QMessageBox::Critical);
    QCOMPARE(prompt.asked().at(0).title, QStringLiteral("Error"));
    QCOMPARE(prompt.asked().at(0).text, QStringLiteral("<b>Configuration error : The filename is invalid/empty !</b>"));
    QVERIFY(prompt.asked().at(0).informativeText.endsWith("<br><br> You'll then be able to confirm"));
    QVERIFY(dialog.isVisible());
    // Typing reaches the properties at once, not on OK, so the stored name is already empty
    // although the dialog refused it.
    QCOMPARE(dialog.getSavingProperties()->getBaseName(), QString());

    // One character is enough to make the name valid again and remove the red background.
    typeName(dialog, "x");
    QVERIFY(child<QLineEdit>(dialog, "le_filename")->styleSheet().isEmpty());
}

void TestSavingMovieMenu::index_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("42") << "42" << 42 << "_042.tif";
    QTest::newRow("999") << "999" << 999 << "_999.tif";
    // The first three keys give 100. The last 0 would make 1000, above the maximum of 999, so the
    // spin box refuses that key and keeps 100.
    QTest::newRow("1000 stops at 100") << "1000" << 100 << "_100.tif";
}

void TestSavingMovieMenu::index()
{
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, suffix);
    SavingMovieMenu dialog;
    dialog.show();
    auto* box = child<QSpinBox>(dialog, "sb_fileIndex");
    box->setFocus();
    // Replaces the initial 0, otherwise the typed digits would be added to it.
    box->selectAll();
    QTest::keyClicks(box, typed);
    QCOMPARE(box->value(), value);
    QCOMPARE(dialog.getSavingProperties()->getIndex(), value);
    QVERIFY2(target(dialog).endsWith(suffix), qPrintable(target(dialog)));
    QCOMPARE(box->maximum(), 999);
}

void TestSavingMovieMenu::directoryChoice()
{
    ScriptedPrompt prompt;
    SavingMovieMenu dialog;
    dialog.show();
    // Only one path is queued: the first click receives it, and the second finds nothing left,
    // which counts as a cancelled choice.
    prompt.queuePath("/data/today");
    QTest::mouseClick(child<QPushButton>(dialog, "pb_directory"), Qt::LeftButton);
    QCOMPARE(prompt.asked().at(0).kind, QStringLiteral("directory"));
    QCOMPARE(prompt.asked().at(0).title, QStringLiteral("Choose File Directory"));
    QCOMPARE(prompt.asked().at(0).dir, defaultSavingFolder());
    QCOMPARE(target(dialog), QStringLiteral("/data/today/DefaultAcquisition_000.tif"));
    // A cancelled choice changes nothing.
    QTest::mouseClick(child<QPushButton>(dialog, "pb_directory"), Qt::LeftButton);
    QCOMPARE(target(dialog), QStringLiteral("/data/today/DefaultAcquisition_000.tif"));
}

void TestSavingMovieMenu::handedInProperties()
{
    auto properties = QSharedPointer<MicroscopeSaveProperties>::create();
    // The %1 must stay as it is in the path. Building the path with chained QString::arg() calls
    // would put a later argument in its place.
    properties->setFolder("/data/%1");
    properties->setBaseName("run");
    properties->setIndex(7);
    properties->setExtensionKey(1);
    SavingMovieMenu dialog;
    dialog.setSavingProperties(properties);
    // One-sensor form of the name, also for a two-sensor microscope.
    QCOMPARE(target(dialog), QStringLiteral("/data/%1/run_007.orvex"));
    QCOMPARE(child<QComboBox>(dialog, "cb_extension")->currentText(), QStringLiteral(".orvex"));
    QCOMPARE(child<QSpinBox>(dialog, "sb_fileIndex")->value(), 7);
    // The dialog does not give back the pointer it was handed, so callers must not rely on both
    // being the same object.
    QVERIFY(dialog.getSavingProperties() != properties);
}


// With ORVEX_SCREENSHOT_DIR set, saves the dialog with an empty name refused (run under Xvfb).
void TestSavingMovieMenu::screenshot()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    SavingMovieMenu dialog;
    dialog.show();
    // The window system shows windows asynchronously, so wait before taking the picture.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* box = child<QComboBox>(dialog, "cb_extension");
    box->setCurrentIndex(1);
    child<QSpinBox>(dialog, "sb_fileIndex")->setValue(42);
    // save() returns false when the folder is missing or not writable, which fails the test here.
    QVERIFY(dialog.grab().save(dir + "/saving_menu.png"));
    // OK is not clicked, so the second picture shows the red field without an error message
    // opening.
    typeName(dialog, QString());
    QVERIFY(dialog.grab().save(dir + "/saving_menu_empty.png"));
}

// Widgets need the application object this macro creates. The moc include is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSavingMovieMenu)
#include "test_savingmoviemenu.moc"

/*
 * Tests WidgetSettingsDialog with a minimal page whose error flag and minimum size the test sets.
 * exec blocks until the dialog ends, so execWith queues the clicks first and they run inside the
 * dialog's own event loop. Pages are created with new and handed over through setSettingWidget;
 * from then on the dialog owns them. ScriptedPrompt takes note of the message boxes asked for,
 * which lets the tests count warnings and check their texts.
 */
#include <functional>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include "widgets/AbstractSettingsWidget.h"
#include "widgets/WidgetSettingsDialog.h"
#include "tests/support/ScriptedPrompt.h"

namespace {

// The least page: its error flag is the base's; its size can be chosen.
class SizedPage : public AbstractSettingsWidget
{
public:
    explicit SizedPage(QSize minimum) : AbstractSettingsWidget(4, nullptr)
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("page"), this));
        setMinimumSize(minimum);
    }
    QSharedPointer<SignalSettings> getSettings() override { return {}; }
    void updateSettingsFromView() override {}
};

// Runs the dialog and, once its loop runs, does `action`. Returns exec's result.
int execWith(WidgetSettingsDialog& dialog, const std::function<void()>& action)
{
    // A zero timer fires only when an event loop runs, here the one exec starts, so the action
    // finds the dialog open. The action must end the dialog, or exec does not return. With the
    // dialog as context, the timer is dropped if the dialog dies first.
    QTimer::singleShot(0, &dialog, action);
    return dialog.exec();
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void okRefusedWhileInError_data();
    void okRefusedWhileInError();
    void endsRejected_data();
    void endsRejected();
    void pageScrollsOrFills();
    void pageDiesWithDialog();
};

void TestSettingsDialog::form()
{
    WidgetSettingsDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("WidgetSettingsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit Configuration"));
    QCOMPARE(dialog.size(), QSize(816, 620));
    QCOMPARE(dialog.okButton()->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog.okButton()->styleSheet(), QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;"));
    QCOMPARE(dialog.cancelButton()->styleSheet(), QStringLiteral("background-color:rgb(192, 57, 43);\ncolor:#302F2F;"));
    // Without this the page would keep its own size instead of filling the viewport.
    QVERIFY(dialog.scrollArea()->widgetResizable());
}

void TestSettingsDialog::okRefusedWhileInError_data()
{
    QTest::addColumn<int>("refusedClicks");
    QTest::newRow("no error") << 0;
    QTest::newRow("one refused click") << 1;
    QTest::newRow("three refused clicks") << 3;
}

void TestSettingsDialog::okRefusedWhileInError()
{
    QFETCH(int, refusedClicks);
    ScriptedPrompt prompt;
    WidgetSettingsDialog dialog;
    auto* page = new SizedPage(QSize(100, 100));
    dialog.setSettingWidget(page);
    // Only the rows with refused clicks start in error; with 0 the loop below is skipped and the
    // single OK click must be accepted at once.
    page->setIsError(refusedClicks > 0);

    int warningsWhileOpen = 0;
    bool stayedOpen = true;
    const int result = execWith(dialog, [&] {
        for (int i = 0; i < refusedClicks; ++i) {
            QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
            stayedOpen = stayedOpen && dialog.isVisible();
        }
        // Counted before the error is cleared. With three refused clicks this gives 3, and the
        // same total after exec shows that the accepted click added no warning.
        warningsWhileOpen = prompt.count(QStringLiteral("message"));
        page->setIsError(false);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });

    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(stayedOpen);
    QCOMPARE(warningsWhileOpen, refusedClicks);
    QCOMPARE(prompt.count(QStringLiteral("message")), refusedClicks);
    for (const ScriptedPrompt::Asked& asked : prompt.asked()) {
        QCOMPARE(asked.icon, QMessageBox::Warning);
        QCOMPARE(asked.title, QStringLiteral("Can't add channel"));
        QCOMPARE(asked.text, QStringLiteral("<b>There is a channel configuration error!</b>"));
        QCOMPARE(asked.informativeText, QStringLiteral("<nobr>Please correct it before adding the channel.</nobr>"));
    }
}

void TestSettingsDialog::endsRejected_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << QStringLiteral("cancel");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("window closed") << QStringLiteral("close");
    QTest::newRow("Cancel while in error") << QStringLiteral("cancel-error");
}

void TestSettingsDialog::endsRejected()
{
    QFETCH(QString, how);
    ScriptedPrompt prompt;
    WidgetSettingsDialog dialog;
    auto* page = new SizedPage(QSize(100, 100));
    dialog.setSettingWidget(page);
    // Only the "cancel-error" row puts the page in error, and it shares the cancel branch below;
    // leaving by Cancel must not warn even then.
    page->setIsError(how.endsWith(QStringLiteral("error")));

    const int result = execWith(dialog, [&] {
        if (how.startsWith(QStringLiteral("cancel")))
            QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        else if (how == QStringLiteral("escape"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

void TestSettingsDialog::pageScrollsOrFills()
{
    WidgetSettingsDialog big;
    // 2000 x 1500 is larger than the dialog's 816 x 620, so both scroll bars get a range above 0.
    big.setSettingWidget(new SizedPage(QSize(2000, 1500)));
    big.show();
    QVERIFY(QTest::qWaitForWindowExposed(&big));
    QVERIFY(big.scrollArea()->horizontalScrollBar()->maximum() > 0);
    QVERIFY(big.scrollArea()->verticalScrollBar()->maximum() > 0);

    WidgetSettingsDialog small;
    auto* page = new SizedPage(QSize(100, 100));
    small.setSettingWidget(page);
    small.show();
    QVERIFY(QTest::qWaitForWindowExposed(&small));
    QCOMPARE(page->size(), small.scrollArea()->viewport()->size());
    // The page asked for a minimum of 100, so a width above 700 shows that it was stretched.
    QVERIFY(page->width() > 700);
}

void TestSettingsDialog::pageDiesWithDialog()
{
    // QPointer turns null when its object is destroyed, so the check after the inner block can
    // tell that the dialog deleted the page.
    QPointer<SizedPage> page = new SizedPage(QSize(100, 100));
    {
        WidgetSettingsDialog dialog;
        dialog.setSettingWidget(page);
        QCOMPARE(dialog.getSettingWidget(), page.data());
        QVERIFY(page->parentWidget() != nullptr);
    }
    QVERIFY(page.isNull());
}

QTEST_MAIN(TestSettingsDialog)
#include "test_settingsdialog.moc"

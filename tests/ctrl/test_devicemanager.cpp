/*
 * Drives the device manager dialog as a user and the main window would, and reads the result back
 * from its child widgets, which are found by object name. Each test has its own dialog, hands it a
 * list of device records through refresh() and then looks at the tree of categories, devices and
 * channels or at the info box. A changed list needs two refreshes, the first to clear the tree and
 * the second to rebuild it. The demo launcher is tested apart from the tree, by the signal it
 * sends. Renaming a widget in the form breaks these lookups.
 */
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QtTest>

#include "common/CommonResources.h"
#include "devices/DeviceInfo.h"
#include "app/HardwareInfoDialog.h"
#include "common/HasAccessToQtAwesome.h"
#include "platform/qtawesome/QtAwesome.h"
#include "tests/support/ProgramLook.h"

namespace {
// The defaults describe an ordinary connected device with two channels, so {{name}} makes a list
// of one device in which only the name matters. A test changes just the field it is about.
struct Row
{
    QString name;
    QString hardware = QStringLiteral("2.18.0");
    QString firmware = QStringLiteral("4.7.0");
    QString id = QStringLiteral("3");
    int channels = 2;
    bool demo = false;
};

// Device records as the main window hands them over: new ones at every refresh.
class Refresh
{
public:
    explicit Refresh(const QList<Row>& rows)
    {
        for (const Row& row : rows) {
            auto* info = new DeviceInfo();
            info->mName = row.name;
            info->mHardwareVersion = row.hardware;
            info->mFirmwareVersion = row.firmware;
            info->mId = row.id;
            info->mChannelCount = row.channels;
            info->mIsDemo = row.demo;
            mInfos.append(info);
        }
    }
    // The records die with this object, while the dialog that was shown them lives on.
    ~Refresh() { qDeleteAll(mInfos); }
    QList<DeviceInfo*> infos() const { return mInfos; }

private:
    QList<DeviceInfo*> mInfos;
};

// The records are deleted as soon as updateDevices() has returned. Any later click or refresh in a
// test therefore checks as well that the dialog works from what it took over during the call.
void refresh(HardwareInfoDialog& dialog, const QList<Row>& rows)
{
    Refresh r(rows);
    dialog.updateDevices(r.infos());
}

// Without Qt::MatchRecursive, findItems() searches the top level only. That matters for a device
// named "Microscope", which has the same text as its category. Gives null when there is no such
// category.
QTreeWidgetItem* category(HardwareInfoDialog& dialog, const QString& text)
{
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeWidgetDevice"));
    const auto items = tree->findItems(text, Qt::MatchExactly);
    return items.isEmpty() ? nullptr : items.first();
}

QString infoText(HardwareInfoDialog& dialog)
{
    return dialog.findChild<QTextBrowser*>(QStringLiteral("textBrowserInfo"))->toPlainText();
}

// Emits the tree's signal directly, so the dialog need not be shown nor the item be scrolled into
// view. The tree's selection and current item stay as they were.
void click(HardwareInfoDialog& dialog, QTreeWidgetItem* item)
{
    emit dialog.findChild<QTreeWidget*>(QStringLiteral("treeWidgetDevice"))->itemClicked(item, 0);
}
} // namespace

class TestDeviceManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formAndKinds();
    void twoConsolesOfOneKind();
    void categories_data();
    void categories();
    void demoAndUnknownId();
    void changeClearsThenRebuilds();
    void infoBoxTexts();
    void deviceTextIsNotMarkup();
    void demoLauncher_data();
    void demoLauncher();

private:
    QtAwesome* mAwesome = nullptr;
};

// A failed check in here makes Qt Test skip all the tests below.
void TestDeviceManager::initTestCase()
{
    initCommonResources();
    // The font object gets this test as parent and so outlives each dialog.
    mAwesome = useIconFont(this);
    QVERIFY(mAwesome);
}

void TestDeviceManager::formAndKinds()
{
    HardwareInfoDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Device Manager"));
    QCOMPARE(dialog.size(), QSize(797, 390));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    // The demo launcher is offered: a newcomer without instruments can try a device.
    QVERIFY(!dialog.findChild<QGroupBox*>(QStringLiteral("groupBoxDemo"))->isHidden());
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeWidgetDevice"));
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Name"));
    QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Status"));
    QStringList kinds;
    // An empty dialog already lists each category; devices only add children and change the
    // status.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        kinds.append(tree->topLevelItem(i)->text(0));
        QCOMPARE(tree->topLevelItem(i)->text(1), QStringLiteral("Not connected"));
    }
    // Comparing whole lists fixes the order as well as the names: the categories stand in
    // alphabetical order, and a new one has to be entered here at its place.
    QCOMPARE(kinds, (QStringList{"Behavior Tracking Camera", "Electrophysiology Console", "Fiber Photometry Console",
                                 "Light Sources Driver", "Microscope", "Scope", "ZEKA/NQLX"}));
    QVERIFY(infoText(dialog).contains(QStringLiteral("5.4.1.23")));
    // Nothing is preselected. demoLauncher() builds on this when its first click must send
    // nothing.
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("comboBox_DemoDevice"))->currentIndex(), -1);
}

void TestDeviceManager::twoConsolesOfOneKind()
{
    HardwareInfoDialog dialog;
    // Two records that differ in nothing must still give two entries, told apart by a number
    // counted from 1. The two channels come from the default in Row, so child(1) is "Channel #2".
    refresh(dialog, {{QStringLiteral("VORuzuroz")}, {QStringLiteral("VORuzuroz")}});
    QTreeWidgetItem* photo = category(dialog, QStringLiteral("Fiber Photometry Console"));
    QCOMPARE(photo->childCount(), 2);
    QCOMPARE(photo->child(0)->text(0), QStringLiteral("VORuzuroz (#1)"));
    QCOMPARE(photo->child(1)->text(0), QStringLiteral("VORuzuroz (#2)"));
    QCOMPARE(photo->child(0)->childCount(), 2);
    QCOMPARE(photo->child(0)->child(1)->text(0), QStringLiteral("Channel #2"));
    QCOMPARE(photo->text(1), QStringLiteral("Connected"));
    QCOMPARE(photo->child(1)->text(1), QStringLiteral("Connected"));
    QCOMPARE(category(dialog, QStringLiteral("Electrophysiology Console"))->text(1), QStringLiteral("Not connected"));
}

// The category column holds the tree's own text, or nothing for a device that must not appear in
// the tree.
void TestDeviceManager::categories_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("category");

    QTest::newRow("electrophysiology") << "DAReruzoz" << "Electrophysiology Console";
    QTest::newRow("LED") << "LED Driver" << "Light Sources Driver";
    QTest::newRow("laser") << "Laser Driver" << "Light Sources Driver";
    QTest::newRow("Yag") << "Yag Driver" << "Light Sources Driver";
    QTest::newRow("ZEKA") << "ZEKA-8" << "ZEKA/NQLX";
    QTest::newRow("NQL") << "NQLX" << "ZEKA/NQLX";
    QTest::newRow("microscope") << "Microscope" << "Microscope";
    // The name contains "Microscope" and must still match no category, so finding the word alone
    // is not enough.
    QTest::newRow("invalid microscope") << "Invalid Microscope" << "";
    QTest::newRow("camera") << "Camera 1" << "Behavior Tracking Camera";
    QTest::newRow("unknown") << "Something" << "";
    // First match wins: an electrophysiology name with LED in it stays electrophysiology.
    QTest::newRow("first match") << "DAReruzoz LED" << "Electrophysiology Console";
}

void TestDeviceManager::categories()
{
    QFETCH(QString, name);
    QFETCH(QString, category);
    HardwareInfoDialog dialog;
    refresh(dialog, {{name}});
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treeWidgetDevice"));
    QString found;
    // Looks through all categories instead of only the expected one, so a device listed twice is
    // noticed. For an unknown name found stays empty, which is what its row expects.
    int shown = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->childCount() > 0) {
            found = tree->topLevelItem(i)->text(0);
            ++shown;
        }
    }
    QCOMPARE(found, category);
    QVERIFY(shown <= 1);
}

void TestDeviceManager::demoAndUnknownId()
{
    HardwareInfoDialog dialog;
    Row demo{QStringLiteral("VORuzuroz")};
    demo.demo = true;
    Row noId{QStringLiteral("LED Driver")};
    // The id "FF" stands for a device without a usable id: the info box must show "N / A" and not
    // the two letters.
    noId.id = QStringLiteral("FF");
    refresh(dialog, {demo, noId});

    QTreeWidgetItem* photo = category(dialog, QStringLiteral("Fiber Photometry Console"));
    QCOMPARE(photo->child(0)->text(1), QStringLiteral("Demo mode"));
    // The category takes over the status of its device, and clicking either of them shows the demo
    // text.
    QCOMPARE(photo->text(1), QStringLiteral("Demo mode"));
    click(dialog, photo->child(0));
    QVERIFY(infoText(dialog).contains(QStringLiteral("Device in demo mode")));
    click(dialog, photo);
    QVERIFY(infoText(dialog).contains(QStringLiteral("Device in demo mode")));

    QTreeWidgetItem* light = category(dialog, QStringLiteral("Light Sources Driver"));
    click(dialog, light->child(0));
    const QString text = infoText(dialog);
    QVERIFY(text.contains(QStringLiteral("Device UID :\nN / A")) || text.contains(QStringLiteral("N / A")));
    QVERIFY(text.contains(QStringLiteral("2.18.0")));
    QVERIFY(text.contains(QStringLiteral("4.7.0")));
    QVERIFY(!text.contains(QStringLiteral("FF")));
}

void TestDeviceManager::changeClearsThenRebuilds()
{
    HardwareInfoDialog dialog;
    const QList<Row> two = {{QStringLiteral("VORuzuroz")}, {QStringLiteral("LED Driver")}};
    refresh(dialog, two);
    // These two pointers are used across all the refreshes below. Clearing must therefore remove
    // only the devices under a category and keep the category items themselves.
    QTreeWidgetItem* photo = category(dialog, QStringLiteral("Fiber Photometry Console"));
    QTreeWidgetItem* light = category(dialog, QStringLiteral("Light Sources Driver"));
    QCOMPARE(photo->childCount() + light->childCount(), 2);

    // The same list again changes nothing.
    refresh(dialog, two);
    QCOMPARE(photo->childCount() + light->childCount(), 2);

    // One device went away: the first refresh clears, the next one rebuilds.
    refresh(dialog, {{QStringLiteral("LED Driver")}});
    // The LED driver was in both lists and is gone as well: a change clears everything, not just
    // the device that left. The statuses and the info box are reset in the same step.
    QCOMPARE(photo->childCount() + light->childCount(), 0);
    QCOMPARE(photo->text(1), QStringLiteral("Not connected"));
    QCOMPARE(light->text(1), QStringLiteral("Not connected"));
    QVERIFY(infoText(dialog).contains(QStringLiteral("No information")));
    // The same list as before now fills the tree again, because it is compared with an empty
    // tree's state and no longer with the old devices.
    refresh(dialog, {{QStringLiteral("LED Driver")}});
    QCOMPARE(light->childCount(), 1);
    QCOMPARE(photo->childCount(), 0);

    // A new firmware version of the same device clears too.
    Row updated{QStringLiteral("LED Driver")};
    // Name, id and channel count stay the same and only 4.7.0 becomes 4.8.0, so the comparison of
    // the lists has to include the versions.
    updated.firmware = QStringLiteral("4.8.0");
    refresh(dialog, {updated});
    QCOMPARE(light->childCount(), 0);
    refresh(dialog, {updated});
    QCOMPARE(light->childCount(), 1);
}

void TestDeviceManager::infoBoxTexts()
{
    HardwareInfoDialog dialog;
    refresh(dialog, {{QStringLiteral("LED Driver")}});
    QTreeWidgetItem* light = category(dialog, QStringLiteral("Light Sources Driver"));
    // The first child is the device and its first child a channel. A channel has no text of its
    // own, and neither has a category whose device is not a demo.
    click(dialog, light->child(0)->child(0));
    QCOMPARE(infoText(dialog), QStringLiteral("No information"));
    click(dialog, light);
    QCOMPARE(infoText(dialog), QStringLiteral("No information"));
    click(dialog, light->child(0));
    QVERIFY(infoText(dialog).contains(QStringLiteral("Motherboard Version :")));

    auto* browser = dialog.findChild<QTextBrowser*>(QStringLiteral("textBrowserInfo"));
    dialog.show();
    // The double click is a real mouse event, so the window has to be on screen first. It goes to
    // the viewport because that is the widget in which a scroll area receives its mouse events.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseDClick(browser->viewport(), Qt::LeftButton);
    QVERIFY(infoText(dialog).contains(QStringLiteral("Software Version :")));
    QVERIFY(browser->toHtml().contains(QStringLiteral("/life-sciences/")));
}

// Names and versions read from a device are shown as text: markup in them stays visible
// and makes no link.
void TestDeviceManager::deviceTextIsNotMarkup()
{
    HardwareInfoDialog dialog;
    Row row;
    row.name = QStringLiteral("LED Driver");
    row.hardware = QStringLiteral("<a href=\"http://x.invalid/\">update</a>");
    row.firmware = QStringLiteral("4.7 & <b>bold</b>");
    // The %1 covers text put together with chained QString::arg() calls, where a later argument
    // would replace a marker that came in with an earlier one.
    row.id = QStringLiteral("%1<i>");
    refresh(dialog, {row});
    QTreeWidgetItem* light = category(dialog, QStringLiteral("Light Sources Driver"));
    click(dialog, light->child(0));
    const QString text = infoText(dialog);
    // The check works on plain text. Had the hardware text been taken as markup, only "update"
    // would be left of it and the whole string would not be found.
    QVERIFY2(text.contains(row.hardware), qPrintable(text));
    QVERIFY(text.contains(row.firmware));
    QVERIFY(text.contains(row.id));
    auto* browser = dialog.findChild<QTextBrowser*>(QStringLiteral("textBrowserInfo"));
    // In the generated HTML a real link carries its quotes as they are, while the same characters
    // shown as text are escaped. This search therefore finds a link but not the visible text.
    QVERIFY(!browser->toHtml().contains(QStringLiteral("href=\"http://x.invalid/\"")));
}

// The settings are listed in the order the box must show them; the first is the one selected when
// a kind is chosen.
void TestDeviceManager::demoLauncher_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("settings");
    // One console, with every block a console has: one entry.
    QTest::newRow("photometry") << "Fiber Photometry Console" << QStringList{"None"};
    QTest::newRow("microscope") << "Microscope" << QStringList{"Unique"};
    QTest::newRow("pulse generator") << "ZEKA/NQLX" << QStringList{"NQL", "ZEKA-4", "ZEKA-8"};
    QTest::newRow("light sources") << "Light Sources Driver" << QStringList{"None"};
}

void TestDeviceManager::demoLauncher()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, settings);
    HardwareInfoDialog dialog;
    auto* devices = dialog.findChild<QComboBox*>(QStringLiteral("comboBox_DemoDevice"));
    auto* options = dialog.findChild<QComboBox*>(QStringLiteral("comboBox_DemoSetting"));
    QSignalSpy demo(&dialog, &HardwareInfoDialog::sendDemoConfig);
    // No kind is chosen yet, so the button must send nothing.
    dialog.findChild<QPushButton*>(QStringLiteral("pushButtonDemo"))->click();
    QCOMPARE(demo.count(), 0);

    // The settings are read without running the event loop in between, so the second box has to be
    // filled while this call runs.
    devices->setCurrentText(kind);
    QStringList shown;
    for (int i = 0; i < options->count(); ++i)
        shown.append(options->itemText(i));
    QCOMPARE(shown, settings);
    QCOMPARE(options->currentIndex(), 0);
    dialog.findChild<QPushButton*>(QStringLiteral("pushButtonDemo"))->click();
    QCOMPARE(demo.count(), 1);
    // The signal carries the kind, then the setting: for the pulse generator "ZEKA/NQLX" and
    // "NQL", its first entry, since the test leaves the setting alone.
    QCOMPARE(demo.first().at(0).toString(), kind);
    QCOMPARE(demo.first().at(1).toString(), settings.first());
}

// The dialogs are widgets and need the application object that this macro sets up.
QTEST_MAIN(TestDeviceManager)
#include "test_devicemanager.moc"

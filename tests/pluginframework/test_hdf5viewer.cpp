/*
 * Feeds the viewer a fixed tree of three groups and checks the dialog's form, the datasets it
 * lists and the group/dataset pairs it returns for a selection. tree() supplies the input and
 * item() finds an entry by its text, so the tests can inspect or select it. Each test builds its
 * own viewer, so no selection carries over from one to the next.
 */
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "pluginframework/Hdf5Viewer.h"

// The data-file browser: what is offered and what a selection gives.
class TestHdf5Viewer : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void timeDatasetsAreNotOffered();
    void selection_data();
    void selection();
    void screenshot();

private:
    static QMap<QString, QStringList> tree();
    static QTreeWidgetItem* item(Hdf5Viewer& viewer, const QString& group, const QString& child = QString());
};

QMap<QString, QStringList> TestHdf5Viewer::tree()
{
    // The time names vary in case and suffix, and TimeOnly holds nothing else, so it must end up
    // without children.
    return {{"Console", {"AIn-1", "AIn-2", "Time(s)"}},
            {"Notes", {"Note_1", "Note_2"}},
            {"TimeOnly", {"time(s)", "Time"}}};
}

// An empty child asks for the group itself. Null means no match, and callers that dereference the
// result directly rely on names that tree() contains.
QTreeWidgetItem* TestHdf5Viewer::item(Hdf5Viewer& viewer, const QString& group, const QString& child)
{
    for (int i = 0; i < viewer.tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = viewer.tree()->topLevelItem(i);
        if (top->text(0) != group)
            continue;
        if (child.isEmpty())
            return top;
        for (QTreeWidgetItem* c : Hdf5Viewer::childItems(top))
            if (c->text(0) == child)
                return c;
    }
    return nullptr;
}

void TestHdf5Viewer::form()
{
    Hdf5Viewer viewer;
    QCOMPARE(viewer.objectName(), QStringLiteral("Hdf5Viewer"));
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Select which data to load"));
    QVERIFY(viewer.findChild<QTreeWidget*>(QStringLiteral("tw_view")));
    auto* buttons = viewer.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(viewer.tree()->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The spy has to be connected before the click, which emits the signal synchronously.
    QSignalSpy accepted(&viewer, &QDialog::accepted);
    buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(accepted.count(), 1);
}

void TestHdf5Viewer::timeDatasetsAreNotOffered()
{
    Hdf5Viewer viewer;
    viewer.setGroupTree(tree());
    QCOMPARE(viewer.tree()->topLevelItemCount(), 3);
    QVERIFY(item(viewer, "Console")->isExpanded());
    QCOMPARE(item(viewer, "Console")->childCount(), 2);
    QCOMPARE(item(viewer, "TimeOnly")->childCount(), 0);
    // Two from Console plus two from Notes: the childless TimeOnly group must not count as a leaf.
    QCOMPARE(viewer.allLeafItems().size(), 4);
}

void TestHdf5Viewer::selection_data()
{
    QTest::addColumn<QStringList>("selected"); // "group" or "group/child"
    QTest::addColumn<QStringList>("pairs");    // sorted "group=child"
    QTest::newRow("nothing: every dataset")
        << QStringList() << QStringList({"Console=AIn-1", "Console=AIn-2", "Notes=Note_1", "Notes=Note_2"});
    QTest::newRow("one dataset") << QStringList({"Console/AIn-2"}) << QStringList({"Console=AIn-2"});
    QTest::newRow("group and one of its datasets: each once")
        << QStringList({"Console", "Console/AIn-1"}) << QStringList({"Console=AIn-1", "Console=AIn-2"});
    // Selecting Notes also gives a pair of the group with its own name, unlike Console.
    QTest::newRow("Notes group") << QStringList({"Notes"})
                                 << QStringList({"Notes=Note_1", "Notes=Note_2", "Notes=Notes"});
    // A selection that yields no dataset must stay empty and not fall back to every dataset, as no
    // selection does.
    QTest::newRow("a group of time datasets only") << QStringList({"TimeOnly"}) << QStringList();
}

void TestHdf5Viewer::selection()
{
    QFETCH(QStringList, selected);
    QFETCH(QStringList, pairs);
    Hdf5Viewer viewer;
    viewer.setGroupTree(tree());
    for (const QString& s : selected) {
        const QStringList parts = s.split('/');
        // Without a slash, value(1) gives an empty string, so "Console" finds the group where
        // at(1) would be out of range.
        QTreeWidgetItem* it = item(viewer, parts.at(0), parts.value(1));
        QVERIFY(it);
        it->setSelected(true);
    }
    const HeaderMap map = viewer.selectedData();
    QStringList got;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        got << it.key() + QLatin1Char('=') + it.value();
    // Several values can share a key, so sorting makes the comparison independent of the map's
    // order.
    got.sort();
    QCOMPARE(got, pairs);
}

void TestHdf5Viewer::screenshot()
{
    const QString out = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (out.isEmpty())
        QSKIP("set ORVEX_SCREENSHOT_DIR to keep a picture of the dialog");
    Hdf5Viewer viewer;
    viewer.setGroupTree(tree());
    item(viewer, "Console", "AIn-1")->setSelected(true);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // Saving does not create the folder, so a missing one fails the test.
    QVERIFY(viewer.grab().save(out + QStringLiteral("/hdf5viewer.png")));
}

QTEST_MAIN(TestHdf5Viewer)
#include "test_hdf5viewer.moc"

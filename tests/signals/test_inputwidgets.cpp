/*
 * Checks the input widgets' error marking and the combo box helpers. Spin boxes and time edits are
 * linked in pairs, and an error set or cleared on one side must show on both. The combo box tests
 * cover centring, popup behaviour, filling from maps and lists, and switching single items off and
 * on. Two of them show a real window and click into it, so they need a platform that can expose
 * windows.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QtTest>

#include "widgets/ComboBoxUtils.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "widgets/QTimeEditWithError.h"

class TestInputWidgets : public QObject
{
    Q_OBJECT

private slots:
    void spinPairTurnsRedTogether();
    void spinWithoutAssociate();
    void rangeRule_data();
    void rangeRule();
    void timeEditAlwaysRestyles();
    void centeredComboKeepsIndexAndOpensOnPress();
    void disabledCenteredComboSwallowsPress();
    void centerAllFindsNestedBoxes();
    void fillFromMap();
    void fillPaddedAndFromList();
    void enableAndDisableItems();
};

void TestInputWidgets::spinPairTurnsRedTogether()
{
    QDoubleSpinBoxWithError low, high;
    // A link runs one way, so each box must be given the other for the state to travel in both
    // directions.
    low.setAssociate(&high);
    high.setAssociate(&low);
    high.setIsMax(true);
    low.setIsError(true);
    QVERIFY(low.isError() && high.isError());
    QCOMPARE(high.styleSheet(), QStringLiteral("background-color: red;"));
    // The marker stands in for the red style. A second styling pass would overwrite it, so its
    // survival shows that the repeated call returned early.
    high.setStyleSheet(QStringLiteral("marker"));
    low.setIsError(true); // already in error: nothing is restyled
    QCOMPARE(high.styleSheet(), QStringLiteral("marker"));
    high.setIsError(false);
    QVERIFY(!low.isError() && !high.isError());
    QCOMPARE(low.styleSheet(), QString());
}

void TestInputWidgets::spinWithoutAssociate()
{
    QDoubleSpinBoxWithError alone;
    // The partner is optional: with none set, the box styles only itself.
    alone.setIsError(true);
    QVERIFY(alone.isError());
    QCOMPARE(alone.styleSheet(), QStringLiteral("background-color: red;"));
}

void TestInputWidgets::rangeRule_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<bool>("error");
    // Equal bounds are an error because the rule uses <=, and 2.0 <= 2.0 holds.
    QTest::newRow("equal bounds") << 2.0 << 2.0 << true;
    QTest::newRow("ordered") << 1.0 << 2.0 << false;
    QTest::newRow("crossed") << 3.0 << 2.0 << true;
}

// The owners' rule: the max box is in error when not above its associate.
void TestInputWidgets::rangeRule()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(bool, error);
    QDoubleSpinBoxWithError low, high;
    low.setAssociate(&high);
    high.setAssociate(&low);
    high.setIsMax(true);
    // The comparison is made by the caller; the box only stores the result and passes it to its
    // partner.
    high.setIsError(maximum <= minimum);
    QCOMPARE(low.isError(), error);
    QCOMPARE(high.isError(), error);
}

void TestInputWidgets::timeEditAlwaysRestyles()
{
    QTimeEditWithError start, end;
    start.setAssociate(&end);
    end.setAssociate(&start);
    start.setIsError(true);
    QVERIFY(start.isError() && end.isError());
    // Here the marker must vanish: unlike the spin box, the time edit applies its style again even
    // when the error state does not change.
    start.setStyleSheet(QStringLiteral("marker"));
    start.setIsError(true);
    QCOMPARE(start.styleSheet(), QStringLiteral("background-color: red;"));
    end.setIsError(false);
    QVERIFY(!start.isError());
    QCOMPARE(start.styleSheet(), QString());
}

void TestInputWidgets::centeredComboKeepsIndexAndOpensOnPress()
{
    QComboBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    box.setCurrentIndex(2);
    setComboBoxCentered(&box);
    // Making the box editable must not move the selection away from row 2.
    QCOMPARE(box.currentIndex(), 2);
    QVERIFY(box.isEditable());
    QVERIFY(box.lineEdit()->isReadOnly());
    QCOMPARE(box.lineEdit()->text(), QStringLiteral("c"));
    QCOMPARE(box.styleSheet(), QStringLiteral("background-color: #201F1F;"));
    QCOMPARE(box.itemData(0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));
    box.addItem(QStringLiteral("late"));
    // Alignment is stored per item when the helper runs, so row 3, added afterwards, has none
    // until the box is centred again.
    QVERIFY(!box.itemData(3, Qt::TextAlignmentRole).isValid());

    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The click lands on the line edit, which covers the text area of an editable box and would
    // not open the list by itself.
    QTest::mouseClick(box.lineEdit(), Qt::LeftButton);
    QTRY_VERIFY(box.view()->isVisible());
    box.hidePopup();
}

void TestInputWidgets::disabledCenteredComboSwallowsPress()
{
    QComboBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b")});
    setComboBoxCentered(&box);
    box.setEnabled(false);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.lineEdit(), Qt::LeftButton);
    // A popup that never comes cannot be polled for, so the test gives it 50 ms to appear before
    // checking.
    QTest::qWait(50);
    QVERIFY(!box.view()->isVisible());
}

void TestInputWidgets::centerAllFindsNestedBoxes()
{
    QWidget top;
    auto* group = new QGroupBox(&top);
    auto* stack = new QStackedWidget(group);
    auto* inner = new QComboBox(stack);
    // The stack becomes the parent of inner, which puts it three levels below top, while direct is
    // an immediate child.
    stack->addWidget(inner);
    auto* direct = new QComboBox(&top);
    centerAllComboBoxes(&top);
    QVERIFY(inner->isEditable() && direct->isEditable());
}

void TestInputWidgets::fillFromMap()
{
    QComboBox box;
    // Rows follow the map's key order, so "a" with key 1 comes first. The last argument selects by
    // item data and not by row: 2 picks "b".
    fillComboBox(&box, QMap<int, QString>{{2, QStringLiteral("b")}, {1, QStringLiteral("a")}}, QVariant(2));
    QCOMPARE(box.count(), 2);
    QCOMPARE(box.itemText(0), QStringLiteral("a"));
    QCOMPARE(box.itemData(0).toInt(), 1);
    QCOMPARE(box.currentText(), QStringLiteral("b"));
    // Filling replaces the old items. No key equals 99, so the selection falls to row 0, which is
    // key 7.
    fillComboBox(&box, QMap<quint16, QString>{{65535, QStringLiteral("max")}, {7, QStringLiteral("seven")}}, QVariant(99));
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(box.itemData(1).toInt(), 65535); // zero-extended
    fillComboBox(&box, QMap<int, QString>(), QVariant(1));
    QCOMPARE(box.count(), 0);
    QCOMPARE(box.currentIndex(), -1);
}

void TestInputWidgets::fillPaddedAndFromList()
{
    QComboBox box;
    fillComboBoxPadded(&box, QMap<int, QString>{{1, QStringLiteral("x")}}, QVariant(1));
    QCOMPARE(box.itemText(0), QStringLiteral("  x  "));

    QSignalSpy spy(&box, QOverload<int>::of(&QComboBox::currentIndexChanged));
    // Filling emits no index change and ends with signals unblocked, even if the caller had
    // blocked them. A caller that needs them blocked for longer must block them again.
    box.blockSignals(true);
    fillComboBoxFromList(&box, {{5, QStringLiteral("five")}, {6, QStringLiteral("six")}, {5, QStringLiteral("again")}},
                         QVariant(5));
    QCOMPARE(spy.count(), 0);
    QVERIFY(!box.signalsBlocked());
    QCOMPARE(box.currentText(), QStringLiteral("again")); // the last match wins
}

void TestInputWidgets::enableAndDisableItems()
{
    QComboBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b")});
    disableComboBoxItem(&box, 1);
    // QComboBox uses a QStandardItemModel unless given another model, so the cast succeeds here.
    auto* model = qobject_cast<QStandardItemModel*>(box.model());
    QVERIFY(!model->item(1)->isEnabled());
    enableComboBoxItem(&box, 1);
    QVERIFY(model->item(1)->isEnabled());
    disableComboBoxItem(&box, 7); // no such row: nothing happens
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestInputWidgets)
#include "test_inputwidgets.moc"

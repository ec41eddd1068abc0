#include <QtTest>
class TestConsoleDialogs : public QObject { Q_OBJECT };
QTEST_MAIN(TestConsoleDialogs)
#include "test_consoledialogs.moc"

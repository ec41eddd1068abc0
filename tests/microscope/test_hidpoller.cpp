/*
 * Drives the HID poller against a scripted device, with no hardware. Each test fills a shared
 * state, hands it to the poller through a fake opener and, in all tests but the last, calls
 * PollUSB by hand, so that one call is one step whose signals can be counted exactly. The opener
 * gives its devices that same state, so queued reports, armed failures and the list of writes
 * outlive a close and reopen. The last test lets the poller run on its own thread, which is why
 * the state carries a mutex.
 */
#include <QtTest>

#include <QMutex>
#include <QQueue>

#include <cstring>

#include "microscope/HID_PnP.h"

namespace {

// A scripted HID device: reports to hand out, reads or writes that fail, and what was written.
// Shared between the test and the poller's thread, so every access is locked.
struct FakeHidState
{
    QMutex mutex;
    bool attached = false;
    int opens = 0;
    QQueue<QByteArray> reports;
    // Cleared by the read it makes fail, so the following read works again; failNextWrite behaves
    // the same way.
    bool failNextRead = false;
    bool failNextWrite = false;
    QList<QByteArray> written;
    bool repeatLast = false; // hand out the last report forever (threaded test)
};

class FakeHidDevice : public HidDevice
{
public:
    explicit FakeHidDevice(std::shared_ptr<FakeHidState> state) : mState(std::move(state)) {}
    // Nothing to switch: read returns 0 at once when the queue is empty, so it never waits for
    // data.
    bool setNonBlocking(bool) override { return true; }
    int read(unsigned char* data, std::size_t length) override
    {
        QMutexLocker lock(&mState->mutex);
        if (mState->failNextRead) {
            mState->failNextRead = false;
            return -1;
        }
        if (mState->reports.isEmpty())
            return 0;
        // With repeatLast set, the last report is looked at but left in the queue, which then
        // never runs empty. Otherwise a read uses up one report.
        const QByteArray report = mState->repeatLast && mState->reports.size() == 1 ? mState->reports.head()
                                                                                     : mState->reports.dequeue();
        // Copies no more than the caller's buffer holds; a longer report is cut to that length.
        const std::size_t n = std::min<std::size_t>(length, std::size_t(report.size()));
        std::memcpy(data, report.constData(), n);
        return int(n);
    }
    int write(const unsigned char* data, std::size_t length) override
    {
        QMutexLocker lock(&mState->mutex);
        if (mState->failNextWrite) {
            mState->failNextWrite = false;
            return -1;
        }
        mState->written.append(QByteArray(reinterpret_cast<const char*>(data), int(length)));
        return int(length);
    }

private:
    std::shared_ptr<FakeHidState> mState;
};

class FakeHidOpener : public HidDeviceOpener
{
public:
    explicit FakeHidOpener(std::shared_ptr<FakeHidState> state) : mState(std::move(state)) {}
    std::unique_ptr<HidDevice> open(unsigned short vendor, unsigned short product) override
    {
        QMutexLocker lock(&mState->mutex);
        // Counted before the checks, so failed attempts show up too.
        ++mState->opens;
        if (!mState->attached || vendor != HID_PnP::vendorId || product != HID_PnP::productId)
            return nullptr;
        return std::make_unique<FakeHidDevice>(mState);
    }

private:
    std::shared_ptr<FakeHidState> mState;
};

QByteArray report(int command, char fill)
{
    QByteArray r(HID_PnP::reportSize, fill);
    r[0] = char(command);
    return r;
}

} // namespace

class TestHidPoller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QByteArray>(); }
    void connectAndAnnounce();
    void blocksOfCommand22_data();
    void blocksOfCommand22();
    void otherCommandIsCopied();
    void failingReadClosesAndReopens();
    void writesQueuedReports();
    void pollsOnOwnThread();
};

void TestHidPoller::connectAndAnnounce()
{
    auto state = std::make_shared<FakeHidState>();
    HID_PnP poller(std::make_shared<FakeHidOpener>(state));
    QSignalSpy updates(&poller, &HID_PnP::hid_comm_update);
    QSignalSpy justConnected(&poller, &HID_PnP::DriverJustConnected);

    poller.PollUSB();
    poller.PollUSB();
    // A poll without a device makes one attempt and stays silent. The poll that finds the device
    // makes the third attempt, and the count must then stay at 3.
    QCOMPARE(state->opens, 2);
    QCOMPARE(updates.size(), 0);

    state->attached = true;
    poller.PollUSB();
    QVERIFY(poller.isConnected());
    QCOMPARE(justConnected.size(), 1);
    QCOMPARE(justConnected.at(0).at(0).toBool(), false);
    QCOMPARE(updates.size(), 1);
    QCOMPARE(updates.at(0).at(0).toBool(), true);
    QCOMPARE(updates.at(0).at(1).toInt(), 4);
    QCOMPARE(poller.timerInterval(), 1);
    QVERIFY(poller.isTimerActive());

    // An empty poll neither reopens nor announces.
    poller.PollUSB();
    QCOMPARE(state->opens, 3);
    QCOMPARE(updates.size(), 1);
}

void TestHidPoller::blocksOfCommand22_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("resetAfter"); // reports before resetAcquisitionCounters, -1 never
    QTest::addColumn<int>("reports");
    QTest::addColumn<int>("blocks");
    // A block is 121 reports of 62 data bytes each, 121 x 62 = 7502, so 120 reports give nothing
    // and 242 give two blocks. A reset after 10 discards those: of 121 reports only 111 count, and
    // 131 are needed for the first block.
    QTest::newRow("22: 120 reports") << 22 << -1 << 120 << 0;
    QTest::newRow("22: 121 reports") << 22 << -1 << 121 << 1;
    QTest::newRow("22: 242 reports") << 22 << -1 << 242 << 2;
    QTest::newRow("6: 121 reports") << 6 << -1 << 121 << 1;
    QTest::newRow("22: reset after 10") << 22 << 10 << 121 << 0;
    QTest::newRow("22: reset after 10, 131") << 22 << 10 << 131 << 1;
}

void TestHidPoller::blocksOfCommand22()
{
    QFETCH(int, command);
    QFETCH(int, resetAfter);
    QFETCH(int, reports);
    QFETCH(int, blocks);
    auto state = std::make_shared<FakeHidState>();
    state->attached = true;
    HID_PnP poller(std::make_shared<FakeHidOpener>(state));
    poller.PollUSB();
    QSignalSpy received(&poller, &HID_PnP::receivedCommand);
    for (int i = 0; i < reports; ++i) {
        if (i == resetAfter)
            poller.resetAcquisitionCounters();
        // Byte 1 keeps the 0xEE fill, so finding that value in a block would mean that header
        // bytes got into the data. The numbers in the checked block reach 130 at most, below 0xEE
        // (238), so a data byte cannot be mistaken for it.
        QByteArray r = report(command, char(0xEE));
        // Bytes 2..63 carry the data: number them by report so the order is checked.
        for (int b = 2; b < 64; ++b)
            r[b] = char(i);
        state->reports.enqueue(r);
        poller.PollUSB();
    }
    QCOMPARE(received.size(), blocks);
    if (blocks > 0) {
        const QByteArray block = received.at(0).at(1).toByteArray();
        QCOMPARE(received.at(0).at(0).toInt(), command);
        QCOMPARE(block.size(), 7502);
        QCOMPARE(received.at(0).at(2).toDouble(), 7502.0);
        const int first = resetAfter < 0 ? 0 : resetAfter;
        QCOMPARE(int(uchar(block.at(0))), first);
        QCOMPARE(int(uchar(block.at(7501))), first + 120);
        QVERIFY(!block.contains(char(0xEE)));
    }
}

void TestHidPoller::otherCommandIsCopied()
{
    auto state = std::make_shared<FakeHidState>();
    state->attached = true;
    HID_PnP poller(std::make_shared<FakeHidOpener>(state));
    poller.PollUSB();
    QSignalSpy received(&poller, &HID_PnP::receivedCommand);
    state->reports.enqueue(report(5, 'a'));
    state->reports.enqueue(report(7, 'b'));
    // Two reports are waiting, but one poll takes one; the other is left for the next poll.
    poller.PollUSB();
    QCOMPARE(received.size(), 1);
    const QByteArray first = received.at(0).at(1).toByteArray();
    QCOMPARE(received.at(0).at(0).toInt(), 5);
    QCOMPARE(received.at(0).at(2).toDouble(), 65.0);
    QCOMPARE(first.size(), 64);
    QCOMPARE(first.mid(1), QByteArray(63, 'a'));
    poller.PollUSB();
    // The first command's data is still intact after the next report arrived.
    QCOMPARE(received.size(), 2);
    // This would read 'b' if the array only pointed into a buffer that the next report overwrites.
    // Byte 0 is the command and is skipped.
    QCOMPARE(received.at(0).at(1).toByteArray().mid(1), QByteArray(63, 'a'));
    QCOMPARE(received.at(1).at(1).toByteArray().mid(1), QByteArray(63, 'b'));
}

void TestHidPoller::failingReadClosesAndReopens()
{
    auto state = std::make_shared<FakeHidState>();
    state->attached = true;
    HID_PnP poller(std::make_shared<FakeHidOpener>(state));
    poller.PollUSB();
    QSignalSpy updates(&poller, &HID_PnP::hid_comm_update);
    state->failNextRead = true;
    poller.PollUSB();
    QVERIFY(!poller.isConnected());
    QCOMPARE(updates.size(), 1);
    QCOMPARE(updates.at(0).at(0).toBool(), false);
    QCOMPARE(updates.at(0).at(1).toInt(), 4);
    // Taken after the failed poll, so the check below shows that a single attempt in the next poll
    // brings the device back. The state is still attached and the failure has cleared itself.
    const int opens = state->opens;
    poller.PollUSB();
    QCOMPARE(state->opens, opens + 1);
    QVERIFY(poller.isConnected());
    QCOMPARE(updates.size(), 2);
    QCOMPARE(updates.at(1).at(0).toBool(), true);
}

void TestHidPoller::writesQueuedReports()
{
    auto state = std::make_shared<FakeHidState>();
    state->attached = true;
    HID_PnP poller(std::make_shared<FakeHidOpener>(state));
    poller.PollUSB();
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // string. Two bytes go in and 65 reach the device, with the given bytes at the front.
    poller.sendReport(QByteArray("\x00\x10", 2));
    poller.sendReport(QByteArray(65, 'x'));
    poller.sendReport(QByteArray(66, 'y')); // too long: refused
    // One poll sends both accepted reports, in the order they were queued.
    poller.PollUSB();
    QCOMPARE(state->written.size(), 2);
    QCOMPARE(state->written.at(0).size(), 65);
    QCOMPARE(state->written.at(0).at(1), char(0x10));
    QCOMPARE(state->written.at(1), QByteArray(65, 'x'));

    QSignalSpy updates(&poller, &HID_PnP::hid_comm_update);
    state->failNextWrite = true;
    poller.sendReport(QByteArray(65, 'z'));
    poller.PollUSB();
    QVERIFY(!poller.isConnected());
    QCOMPARE(updates.size(), 1);
    QCOMPARE(updates.at(0).at(0).toBool(), false);
}

void TestHidPoller::pollsOnOwnThread()
{
    auto state = std::make_shared<FakeHidState>();
    state->attached = true;
    state->repeatLast = true;
    // This one report feeds the poller without end. Three blocks take 3 x 121 = 363 reads.
    state->reports.enqueue(report(22, 'q'));
    HID_PnP poller(std::make_shared<FakeHidOpener>(state));
    poller.setTimer(1);
    QList<QByteArray> blocks;
    // With the test object as context the lambda runs on the test's thread, while QTRY spins the
    // event loop, so the list needs no lock.
    connect(&poller, &HID_PnP::receivedCommand, this,
            [&blocks](int, QByteArray buffer, double) { blocks.append(buffer); });
    poller.startOwnThread();
    QTRY_VERIFY_WITH_TIMEOUT(blocks.size() >= 3, 20000);
    // Stopped before the blocks are read and the poller is destroyed; the last check shows that
    // the object is back on the test's thread.
    poller.stopOwnThread();
    for (const QByteArray& block : blocks)
        QCOMPARE(block, QByteArray(7502, 'q'));
    QCOMPARE(poller.thread(), QThread::currentThread());
}

QTEST_GUILESS_MAIN(TestHidPoller)
#include "test_hidpoller.moc"

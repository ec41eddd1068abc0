// A console records in the main window with display windows long enough that every trace's
// points get storage of their own, renewed every few seconds as the window moves on. Every such
// storage is a mapping of its own, given back to the system whole when it is swapped out: none
// lies in the heap, and the heap does not grow while the windows move on. (Freed in the heap,
// the storages left holes the next ones did not fit: the heap, and after it the memory resident,
// grew for as long as the program recorded.) Its own executable: the allocator's state is the
// process's, and this one starts fresh.
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <malloc.h>

#include "console/AbstractConsole.h"
#include "console/VORuzurozController.h"
#include "console/VORuzurozView.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/StreamingDevices.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"
#include "usb/ContainerStorage.h"
#include "usb/DataModel.h"
#include "usb/DataPingPong.h"

using demolauncher::analogIn;
using demolauncher::setRecordingTarget;

using namespace programwindow;

namespace {

// The range of the heap ([heap] in the process's map), or {0, 0}.
QPair<quintptr, quintptr> heapRange()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {0, 0};
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (!line.endsWith("[heap]"))
            continue;
        const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
        if (range.size() == 2)
            return {range.at(0).toULongLong(nullptr, 16), range.at(1).toULongLong(nullptr, 16)};
    }
    return {0, 0};
}

} // namespace

class TestStorageMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpProgramTest(this)); }
    void movingWindowsGiveTheirStorageBack();
};

void TestStorageMemory::movingWindowsGiveTheirStorageBack()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // What is measured is the C library's heap, which a sanitizer's allocator replaces.
    QSKIP("the sanitizer's allocator replaces the C library's heap");
#endif
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    MainWindow window;
    QVERIFY(showWindow(window));
    VORuzurozView* view = nullptr;
    const auto console = demolauncher::launchConsole<VORuzurozController>(
        window, QStringLiteral("Fiber Photometry Console"), &view);
    QVERIFY(console);
    for (int input = 0; input < 4; ++input)
        emit view->sendNewSignalSettingsToDevices(analogIn(input));
    const auto device = console->getModel()->getAnalogInDevice();
    QVERIFY(device);
    QTRY_COMPARE(device->getDataModels().size(), 4);
    // Windows of 8 s: past the size from which a trace's storage is its own, a fifth of the
    // program's minute, so that they fill and move on within the test.
    const double rate = console->globalSettings().analogIn()->getAcquisitionRate();
    device->getDataPingPong()->setPointsToKeep(int(8 * rate));

    setRecordingTarget(view, dir.path(), QStringLiteral("storage"));
    QSignalSpy status(console.data(), &AbstractChannelController::statusChanged);
    view->form().tb_record->click();
    QVERIFY(console->isRecording());

    // The windows fill (8 s) and move on; each trace's storage is renewed every few seconds.
    QTest::qWait(12000);
    const std::size_t heapBefore = mallinfo2().arena;
    QSet<const void*> storages;
    QStringList inHeap;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 24000) {
        QTest::qWait(100);
        const auto heap = heapRange();
        QVERIFY(heap.second > heap.first);
        for (const auto& model : device->getDataModels()) {
            const QVector<QCPGraphData>& storage = ContainerStorage::of(*model->getData());
            const auto at = reinterpret_cast<quintptr>(storage.constData());
            if (storage.capacity() < (1 << 16) || storages.contains(storage.constData()))
                continue;
            storages.insert(storage.constData());
            if (at >= heap.first && at < heap.second)
                inHeap << QStringLiteral("%1 (%2 points)").arg(model->getName()).arg(storage.capacity());
        }
    }
    const std::size_t heapAfter = mallinfo2().arena;
    view->form().tb_record->click();
    QTRY_VERIFY_WITH_TIMEOUT(!console->hasRecordingInProgress(), 30000);
    qInfo("%d storages of the traces seen in 24 s, %d of them in the heap; the heap %.1f MiB -> %.1f MiB",
          int(storages.size()), int(inHeap.size()), heapBefore / 1048576.0, heapAfter / 1048576.0);
    // Renewed several times each: the storage a trace let go was handed back meanwhile.
    QVERIFY2(storages.size() >= 8, qPrintable(QString::number(storages.size())));
    QVERIFY2(inHeap.isEmpty(), qPrintable(inHeap.join(QStringLiteral(", "))));
    // The windows moved on by three of their lengths: the heap holds what it held, give or take
    // the display's and the recording's small allocations.
    QVERIFY2(heapAfter < heapBefore + (std::size_t(12) << 20),
             qPrintable(QStringLiteral("%1 -> %2 bytes").arg(heapBefore).arg(heapAfter)));
    QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).text));
}

QTEST_MAIN(TestStorageMemory)
#include "test_storagememory.moc"

// QSemaphore::release as Qt's libraries reach it: the dynamic linker binds Qt's GUI library to
// the tree's own, which never writes into a semaphore after its tokens are visible (a waiter
// that took them may already have given the memory to something else), and wakes waiters of
// one and of many tokens as before, also when Qt's image conversion waits for its pool workers.
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace {

using Release = void (*)(QSemaphore*, int);

// The first definition in the process's global scope: the one calls through the dynamic
// linker reach (boundToThisExecutable checks that the GUI library's does).
Release boundRelease()
{
    return reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "_ZN10QSemaphore7releaseEi"));
}

void release(QSemaphore& semaphore, int n)
{
    boundRelease()(&semaphore, n);
}

} // namespace

class TestQtSemaphore : public QObject
{
    Q_OBJECT

private slots:
    void boundToThisExecutable()
    {
        const Release bound = boundRelease();
        QVERIFY(bound);
        Dl_info where{};
        Dl_info self{};
        QVERIFY(dladdr(reinterpret_cast<void*>(bound), &where));
        QVERIFY(dladdr(reinterpret_cast<void*>(&boundRelease), &self));
        QVERIFY2(where.dli_fbase == self.dli_fbase,
                 qPrintable(QStringLiteral("release() is %1's").arg(QString::fromLocal8Bit(where.dli_fname))));

        // The dynamic linker's own account of the GUI library's binding (versioned, as the
        // library asks for it), every symbol bound at start-up.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("bindings"));
        env.insert(QStringLiteral("LD_BIND_NOW"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
        QVERIFY(child.waitForFinished(60000));
        // "binding file <library> [0] to <defining file> [0]: normal symbol `<name>' [Qt_5]"
        static const QRegularExpression binding(
            QStringLiteral("binding file (\\S*libQt5Gui\\.so\\S*) \\[\\d+\\] to (\\S+) \\[\\d+\\]: "
                           "normal symbol `_ZN10QSemaphore7releaseEi'"));
        const QRegularExpressionMatch m = binding.match(QString::fromLocal8Bit(child.readAllStandardError()));
        QVERIFY2(m.hasMatch(), "the GUI library no longer uses QSemaphore::release");
        QCOMPARE(QFileInfo(m.captured(2)).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    }

    // One thread releases the last token of each of many semaphores while another takes the
    // tokens as soon as they are there and at once writes its own data over the semaphore,
    // as a returning waiter's stack would be reused. Every slot must keep that data: Qt's own
    // release clears bit 63 of hundreds of them in a second here.
    void noWriteAfterTheTokensAreVisible()
    {
        struct alignas(8) Slot
        {
            unsigned char bytes[sizeof(QSemaphore)];
        };
        const std::size_t count = std::size_t(1) << 20;
        std::vector<Slot> cells(count);
        for (Slot& s : cells)
            new (s.bytes) QSemaphore(1);  // one token there already: a release always wakes
        const Release bound = boundRelease();
        QVERIFY(bound);
        std::thread releaser([&] {
            for (Slot& s : cells)
                bound(reinterpret_cast<QSemaphore*>(s.bytes), 1);
        });
        for (Slot& s : cells) {
            auto* semaphore = reinterpret_cast<QSemaphore*>(s.bytes);
            while (!semaphore->tryAcquire(2)) {
            }
            std::memset(s.bytes, 0xff, sizeof s.bytes);
        }
        releaser.join();
        std::size_t changed = 0;
        for (const Slot& s : cells)
            for (unsigned char b : s.bytes)
                if (b != 0xff) {
                    ++changed;
                    break;
                }
        QCOMPARE(changed, std::size_t(0));
    }

    void waitersAreWoken_data()
    {
        QTest::addColumn<QVector<int>>("waits");     // tokens each waiting thread acquires
        QTest::addColumn<QVector<int>>("releases");  // releases, one after another
        QTest::newRow("one token, one waiter") << QVector<int>{1} << QVector<int>{1};
        QTest::newRow("many tokens, given one by one") << QVector<int>{5} << QVector<int>{1, 1, 1, 1, 1};
        QTest::newRow("many tokens, given at once") << QVector<int>{5} << QVector<int>{5};
        QTest::newRow("single-token waiters, one release") << QVector<int>{1, 1, 1} << QVector<int>{3};
        QTest::newRow("both kinds of waiter") << QVector<int>{1, 3, 2} << QVector<int>{2, 1, 3};
    }
    void waitersAreWoken()
    {
        QFETCH(QVector<int>, waits);
        QFETCH(QVector<int>, releases);
        QSemaphore semaphore;
        std::atomic<int> done{0};
        std::vector<std::thread> waiters;
        for (int n : waits)
            waiters.emplace_back([&semaphore, &done, n] {
                semaphore.acquire(n);
                ++done;
            });
        // Let every waiter go to sleep first, so that the releases have to wake them.
        QTest::qWait(100);
        QCOMPARE(done.load(), 0);
        for (int n : releases) {
            release(semaphore, n);
            QThread::msleep(10);
        }
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), int(waits.size()), 10000);
        for (std::thread& t : waiters)
            t.join();
        QCOMPARE(semaphore.available(), 0);
        // A timed wait for more than is there times out and takes nothing.
        release(semaphore, 2);
        QVERIFY(!semaphore.tryAcquire(3, 50));
        QCOMPARE(semaphore.available(), 2);
    }

    // Producers and consumers of several sizes at once: every token given is taken, no waiter
    // is left asleep.
    void tokensKeptUnderContention()
    {
        QSemaphore semaphore;
        constexpr int rounds = 20000;
        std::vector<std::thread> threads;
        for (int k = 1; k <= 3; ++k) {
            threads.emplace_back([&semaphore, k] {
                for (int i = 0; i < rounds; ++i)
                    release(semaphore, k);
            });
            threads.emplace_back([&semaphore, k] {
                for (int i = 0; i < rounds; ++i)
                    semaphore.acquire(k);
            });
        }
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(semaphore.available(), 0);
    }

    // Qt's conversion of a large image waits on a semaphore for its pool workers: it finishes,
    // with every line converted.
    void imageConversionThroughThePool()
    {
        QImage source(1024, 768, QImage::Format_BGR888);
        for (int y = 0; y < source.height(); ++y)
            std::memset(source.scanLine(y), y % 251, std::size_t(source.bytesPerLine()));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 200; ++i) {
            const QImage converted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(converted.pixel(7, 700), qRgb(700 % 251, 700 % 251, 700 % 251));
        }
        QVERIFY(clock.elapsed() < 60000);
    }
};

QTEST_GUILESS_MAIN(TestQtSemaphore)
#include "test_qtsemaphore.moc"

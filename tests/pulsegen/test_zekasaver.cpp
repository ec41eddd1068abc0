// The pulse generator's recording saver on its own thread, driven through queued calls as the
// controller drives it: the one-minute window, exact CSV text, the data-file tree, temporary
// names, the final move and what happens when the folder or the final name get in the way.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <hdf5.h>

#include <cmath>
#include <unistd.h>

#include "pulsegen/HDF5ZEKAManager.h"
#include "pulsegen/ZEKASaver.h"
#include "common/HandOver.h"
#include "tests/datafile/RawHdf5.h"

namespace {

// Collects the saver's signals in the test's thread (queued: they cross from the saver's thread).
class Recorder : public QObject
{
    Q_OBJECT
public:
    QStringList events;
    QStringList statuses;
    QList<double> cuts;
    QList<QPair<QString, QString>> fileExists;
    QList<QPair<QString, QString>> failures;
    int savedAll = 0;

public slots:
    void onStatus(const QString& message, int)
    {
        statuses << message;
        events << QStringLiteral("status:") + message;
    }
    void onCut(double key) { cuts << key; }
    void onExists(const QString& file, const QString& temp)
    {
        fileExists << qMakePair(file, temp);
        events << QStringLiteral("exists");
    }
    void onFailed(const QString& temp, const QString& reason)
    {
        failures << qMakePair(temp, reason);
        events << QStringLiteral("failed");
    }
    void onSavedAll()
    {
        ++savedAll;
        events << QStringLiteral("savedAll");
    }
};

// A saver on its thread, four channels, 1000 Hz unless told otherwise.
class Rig
{
public:
    explicit Rig(int frequency = 1000, qint32 kind = ZEKA4Firmware4)
    {
        saver = new ZEKASaver;
        ZEKADeviceDescription description;
        description.deviceKind = kind;
        saver->setDeviceDescription(description);
        QObject::connect(&thread, &QThread::started, saver, &ZEKASaver::initDataModels);
        QObject::connect(&thread, &QThread::finished, saver, &QObject::deleteLater);
        QObject::connect(saver, QOverload<QString, int>::of(&ZEKASaver::statusChanged), &recorder, &Recorder::onStatus);
        QObject::connect(saver, &ZEKASaver::sendClearGraphDataBefore, &recorder, &Recorder::onCut);
        QObject::connect(saver, &ZEKASaver::sendWarnFileExist, &recorder, &Recorder::onExists);
        QObject::connect(saver, &ZEKASaver::sendSavingFailed, &recorder, &Recorder::onFailed);
        QObject::connect(saver, &ZEKASaver::sendSavedAllData, &recorder, &Recorder::onSavedAll);
        saver->moveToThread(&thread);
        thread.start();

        QList<QSharedPointer<ZEKASettings>> settings;
        for (int i = 0; i < nsZEKA::channelCount(kind); ++i) {
            QSharedPointer<ZEKASettings> s(new ZEKASettings);
            s->setChannelIndex(i);
            s->setStartingDelayInMs(10.0 * (i + 1));
            settings << s;
        }
        QSharedPointer<ZEKAGlobalSettings> global(new ZEKAGlobalSettings);
        global->setSamplingFrequencyHz(frequency);
        invoke("setZEKASettings", Q_ARG(QList<QSharedPointer<ZEKASettings>>, ZEKASaver::copySettings(settings)),
               Q_ARG(int, settings.size()));
        invoke("setZEKAGlobalSettings",
               Q_ARG(QSharedPointer<ZEKAGlobalSettings>, ZEKASaver::copyGlobalSettings(global)));
        rate = frequency;
    }
    ~Rig()
    {
        thread.quit();
        thread.wait();
    }

    void invoke(const char* slot, QGenericArgument a = QGenericArgument(), QGenericArgument b = QGenericArgument(),
                QGenericArgument c = QGenericArgument())
    {
        QVERIFY2(QMetaObject::invokeMethod(saver, slot, Qt::QueuedConnection, a, b, c), slot);
    }

    // Waits until every queued call has run on the saver's thread and its signals arrived here.
    void sync()
    {
        handOver::callBlocking(saver, [] {});
        QCoreApplication::processEvents();
    }

    void name(int channel, const QString& text)
    {
        invoke("setNewChannelForDataModelReceived", Q_ARG(int, channel), Q_ARG(nsZEKA::Mode, nsZEKA::Input),
               Q_ARG(QString, text));
    }

    void properties(const QString& folder, const QString& fileName, int index, int extension)
    {
        QSharedPointer<SavingProperties> p(new SavingProperties);
        p->folder = folder;
        p->fileName = fileName;
        p->fileIndex = index;
        p->extension = extension;
        invoke("setSavingProperties", Q_ARG(QSharedPointer<SavingProperties>, SavingProperties::copyOf(p)));
    }

    // count samples from sample number next on (key next/rate), channel j's state = bit j of the number.
    void feed(int count, bool recording)
    {
        GraphDataContainerVector vector(4);
        for (int j = 0; j < 4; ++j) {
            QVector<QCPGraphData> points;
            for (int i = 0; i < count; ++i) {
                const qint64 n = next + i;
                points.append(QCPGraphData(double(n) / rate, (n >> j) & 1));
            }
            vector[j].add(points, true);
        }
        next += count;
        invoke("saveAndRemoveBufferedData", Q_ARG(GraphDataContainerVector, vector), Q_ARG(QString, "ZEKA4"),
               Q_ARG(bool, recording));
    }
    void feedBlocks(int blocks, bool recording, int size = 40)
    {
        for (int i = 0; i < blocks; ++i)
            feed(size, recording);
    }
    void finish() { invoke("saveRemainingData", Q_ARG(QString, "ZEKA4")); }

    QString finalPath()
    {
        QString path;
        handOver::callBlocking(saver, [&] { path = saver->getFinalFilePath(); });
        return path;
    }
    QString tempPath()
    {
        QString path;
        handOver::callBlocking(saver, [&] { path = saver->getTempFilePath(); });
        return path;
    }
    int modelSize(int channel)
    {
        int size = 0;
        handOver::callBlocking(saver, [&] { size = saver->getDataModels().at(channel)->getDataContainer()->size(); });
        return size;
    }

    QThread thread;
    ZEKASaver* saver = nullptr;
    Recorder recorder;
    qint64 next = 1;
    int rate = 1000;
};

QStringList csvLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The row the feeder writes for sample n with the named channels.
QString expectedRow(qint64 n, int rate, const QList<int>& channels)
{
    QString row = QString::number(double(n) / rate, 'g', 9) + ',';
    for (int c : channels)
        row += QString::number((n >> c) & 1) + ',';
    return row;
}

QVector<double> readColumn(hid_t file, const QByteArray& path)
{
    QVector<double> values;
    const hid_t dataset = H5Dopen2(file, path.constData(), H5P_DEFAULT);
    if (dataset < 0)
        return values;
    const hid_t space = H5Dget_space(dataset);
    hsize_t size = 0;
    H5Sget_simple_extent_dims(space, &size, nullptr);
    values.resize(int(size));
    if (size > 0)
        H5Dread(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Sclose(space);
    H5Dclose(dataset);
    return values;
}

bool linkExists(hid_t file, const char* path)
{
    return H5Lexists(file, path, H5P_DEFAULT) > 0;
}

} // namespace

class TestZekaSaver : public QObject
{
    Q_OBJECT

private slots:
    void windowAndCsvText();
    void notRecordingTrimsPlotsOnly();
    void buffersKeepTheirStorageWhileTheWindowSlides();
    void shortRecordingFlushedAtTheEnd_data();
    void shortRecordingFlushedAtTheEnd();
    void dataFileTree();
    void renamedChannelDuringRecording();
    void fileNames_data();
    void fileNames();
    void existingFinalFile();
    void folderGoneDuringRecording_data();
    void folderGoneDuringRecording();
    void readOnlyFolderAtTheEnd();
    void moveFailureNamesTheTemporaryFile();
    void nothingRecorded();
    void channelsOutsideTheBoxIgnored();
    void channelNamedDuringARecording();
};

void TestZekaSaver::windowAndCsvText()
{
    QTemporaryDir dir;
    Rig rig;
    rig.properties(dir.path(), "run", 3, 1);
    rig.name(0, "ZEKA | Ch.1");
    rig.name(2, "ZEKA | Ch.3");
    rig.sync();
    const QString temp = rig.tempPath();

    // The first block is in the file at once.
    rig.feed(40, true);
    rig.sync();
    QStringList lines = csvLines(temp);
    QCOMPARE(lines.size(), 1 + 40);
    QCOMPARE(lines.at(0), QStringLiteral("Time(s),ZEKA | Ch.1,ZEKA | Ch.3,"));
    QCOMPARE(lines.at(1), expectedRow(1, 1000, {0, 2}));

    // 1499 blocks of 40: 59960 samples, below a minute. Nothing left the window, and every
    // sample but at most the last half second is in the file, each once and in order.
    rig.feedBlocks(1498, true);
    rig.sync();
    QVERIFY(rig.recorder.cuts.isEmpty());
    lines = csvLines(temp);
    QVERIFY2(lines.size() - 1 > 59960 - 500 && lines.size() - 1 <= 59960, qPrintable(QString::number(lines.size())));
    for (int i = 1; i < lines.size(); ++i)
        QVERIFY2(lines.at(i) == expectedRow(i, 1000, {0, 2}), qPrintable(lines.at(i)));

    // The block reaching 60000 samples leaves 59975 in the window.
    rig.feed(40, true);
    rig.sync();
    QCOMPARE(rig.modelSize(0), 59975);
    QCOMPARE(rig.modelSize(2), 59975);
    QCOMPARE(rig.modelSize(1), 0); // unnamed: takes no samples
    QCOMPARE(rig.recorder.cuts.size(), 1);
    QCOMPARE(rig.recorder.cuts.last(), 26 / 1000.0);

    // Later blocks: the file stays within half a second of the samples.
    rig.feedBlocks(2, true);
    rig.sync();
    lines = csvLines(temp);
    QVERIFY2(lines.size() - 1 > 60080 - 500, qPrintable(QString::number(lines.size())));
    QCOMPARE(rig.modelSize(0), 59975);
    QCOMPARE(lines.last(), expectedRow(lines.size() - 1, 1000, {0, 2}));

    // The end: the rest is written, each sample once and in order, and the file moves.
    rig.finish();
    rig.sync();
    const QString final = dir.filePath("run_0003.csv");
    QVERIFY(!QFile::exists(temp));
    lines = csvLines(final);
    QCOMPARE(lines.size(), 1 + 60080);
    for (int i = 1; i < lines.size(); i += 997)
        QCOMPARE(lines.at(i), expectedRow(i, 1000, {0, 2}));
    QCOMPARE(lines.last(), expectedRow(60080, 1000, {0, 2}));
    QCOMPARE(rig.recorder.savedAll, 1);
    QVERIFY(rig.recorder.statuses.contains(QStringLiteral("Currently saving : 100 % (in progress).")));
    QVERIFY(rig.recorder.statuses.last().startsWith(QStringLiteral("Saving done -> ") + final + "  |  "));
    QVERIFY(rig.recorder.failures.isEmpty());
}

void TestZekaSaver::notRecordingTrimsPlotsOnly()
{
    QTemporaryDir dir;
    Rig rig;
    rig.properties(dir.path(), "run", 0, 1);
    rig.name(1, "in");
    rig.feedBlocks(1500 + 3, false);
    rig.sync();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(rig.recorder.cuts.size(), 4);
    QCOMPARE(rig.recorder.cuts.last(), (26 + 120) / 1000.0);
    QCOMPARE(rig.modelSize(1), 59975);

    // A reset empties the models: the next minute starts afresh.
    rig.invoke("resetBuffers");
    rig.feedBlocks(10, false);
    QCOMPARE(rig.modelSize(1), 400);
}

// At 10 kHz the one-minute window holds 600000 points a channel. Its storage is taken with the
// first point: no buffer grows into storage twice as large (a copy of everything it holds, over
// 100 ms for the channels together, 52.4 s into every recording), and no buffer moves its window
// to the front of its storage in one call (9.6 MB a channel, over 10 ms): the points still held
// are copied into a second storage a step per batch, which the buffer then takes over, one
// channel at a time. So each channel's points live in one of two storages only, and the front
// point only moves back when the buffer changes storage.
void TestZekaSaver::buffersKeepTheirStorageWhileTheWindowSlides()
{
    constexpr int kRate = 10000;
    constexpr int kChannels = 4;
    constexpr int kWindow = 60 * kRate;
    Rig rig(kRate);
    for (int c = 0; c < kChannels; ++c)
        rig.name(c, QStringLiteral("in%1").arg(c));
    // A front point lies at most the window and an eighth beyond its storage's start (each
    // storage holds more than one and a half windows, so storages never overlap in this test).
    const auto inStorage = [](const QCPGraphData* point, const QCPGraphData* base) {
        return point - base >= -kWindow / 10 && point - base <= kWindow + kWindow / 4;
    };
    std::vector<std::vector<const QCPGraphData*>> storages(kChannels);
    std::vector<const QCPGraphData*> last(kChannels, nullptr);
    std::vector<int> lastStorage(kChannels, -1);
    int exchanges = 0;
    int together = 0;
    QString moved;
    // 130 s in batches of 40 samples, as the decoder hands them over.
    for (int batch = 0; batch < 130 * kRate / 40; ++batch) {
        rig.feed(40, false);
        int now = 0;
        handOver::callBlocking(rig.saver, [&] {
            for (int c = 0; c < kChannels; ++c) {
                const auto container = rig.saver->getDataModels().at(c)->getDataContainer();
                const QCPGraphData* first = &*container->constBegin();
                auto& known = storages[size_t(c)];
                int storage = -1;
                for (int k = 0; k < int(known.size()); ++k)
                    if (inStorage(first, known[size_t(k)]))
                        storage = k;
                if (storage < 0) {
                    storage = int(known.size());
                    known.push_back(first);
                }
                const double at = batch * 40.0 / kRate;
                if (known.size() > 2 && moved.isEmpty())
                    moved = QStringLiteral("channel %1 in a third storage at %2 s").arg(c).arg(at);
                if (lastStorage[size_t(c)] >= 0 && storage != lastStorage[size_t(c)])
                    ++now;
                else if (first < last[size_t(c)] && moved.isEmpty())
                    moved = QStringLiteral("channel %1 moved its window back in its storage at %2 s").arg(c).arg(at);
                last[size_t(c)] = first;
                lastStorage[size_t(c)] = storage;
            }
        });
        exchanges += now;
        together += now > 1 ? 1 : 0;
    }
    QVERIFY2(moved.isEmpty(), qPrintable(moved));
    QVERIFY2(exchanges >= kChannels, qPrintable(QString::number(exchanges)));
    QCOMPARE(together, 0);
    QCOMPARE(rig.modelSize(0), int(kWindow - 0.025 * kRate));
    // The window after the exchanges: every sample of its last minute once, in order.
    QString wrong;
    handOver::callBlocking(rig.saver, [&] {
        for (int c = 0; c < kChannels && wrong.isEmpty(); ++c) {
            const auto container = rig.saver->getDataModels().at(c)->getDataContainer();
            qint64 expected = 130 * kRate + 1 - container->size(); // samples count from 1
            for (auto it = container->constBegin(); it != container->constEnd(); ++it, ++expected) {
                if (it->key != double(expected) / kRate || it->value != double((expected >> c) & 1)) {
                    wrong = QStringLiteral("channel %1: %2 at sample %3").arg(c).arg(it->key, 0, 'g', 12).arg(expected);
                    break;
                }
            }
        }
    });
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestZekaSaver::shortRecordingFlushedAtTheEnd_data()
{
    QTest::addColumn<int>("extension");
    QTest::addColumn<QString>("subfolder");
    QTest::newRow("csv") << 1 << "plain";
    QTest::newRow("csv in a folder named like the data file") << 1 << "my.orvex.files";
    QTest::newRow("data file") << 0 << "plain";
}

void TestZekaSaver::shortRecordingFlushedAtTheEnd()
{
    QFETCH(int, extension);
    QFETCH(QString, subfolder);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(subfolder));
    const QString folder = dir.filePath(subfolder);
    Rig rig;
    rig.properties(folder, "short", 7, extension);
    rig.name(0, "a");
    rig.feedBlocks(25, true); // one second
    rig.sync();
    // On disk from its first samples: only the temporary file.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(rig.tempPath()).fileName()});
    rig.finish();
    rig.sync();
    const QString final = folder + (extension == 1 ? "/short_0007.csv" : "/short_0007.orvex");
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(final).fileName()});
    QVERIFY(rig.recorder.statuses.contains(QStringLiteral("Currently saving : 100 % (in progress).")));
    QVERIFY(rig.recorder.statuses.last().startsWith(QStringLiteral("Saving done -> ") + final));
    if (extension == 1) {
        QCOMPARE(csvLines(final).size(), 1001);
        return;
    }
    // The data file is a data file, not text.
    const hid_t file = H5Fopen(QFile::encodeName(final).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    QCOMPARE(readColumn(file, "/Data/Time(s)/Time(s)").size(), 1000);
    H5Fclose(file);
}

void TestZekaSaver::dataFileTree()
{
    QTemporaryDir dir;
    Rig rig;
    rig.properties(dir.path(), "tree", 1, 0);
    rig.name(0, "ZEKA | Ch.1");
    rig.name(2, "in/3");
    rig.feedBlocks(1500 + 10, true);
    // Settings changed after the first block: the file keeps the first block's configuration.
    QList<QSharedPointer<ZEKASettings>> changed;
    for (int i = 0; i < 4; ++i) {
        QSharedPointer<ZEKASettings> s(new ZEKASettings);
        s->setChannelIndex(i);
        s->setStartingDelayInMs(999);
        changed << s;
    }
    rig.invoke("setZEKASettings", Q_ARG(QList<QSharedPointer<ZEKASettings>>, changed), Q_ARG(int, 4));
    rig.feedBlocks(10, true);
    rig.finish();
    rig.sync();

    const QString final = dir.filePath("tree_0001.orvex");
    const hid_t file = H5Fopen(QFile::encodeName(final).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    QCOMPARE(raw::stringAttribute(file, ".", "FileType"), QStringLiteral("Data"));
    QCOMPARE(raw::stringAttribute(file, ".", "Device"), QStringLiteral("ZEKA4"));
    const int samples = (1500 + 20) * 40;
    const QVector<double> time = readColumn(file, "/Data/Time(s)/Time(s)");
    QCOMPARE(time.size(), samples);
    for (int i = 0; i < samples; ++i)
        QVERIFY2(time.at(i) == double(i + 1) / 1000, qPrintable(QString::number(i)));
    const QVector<double> first = readColumn(file, "/Data/ZEKA | Ch.1/Traces/ZEKA | Ch.1");
    const QVector<double> third = readColumn(file, "/Data/in--3/Traces/in--3");
    QCOMPARE(first.size(), samples);
    QCOMPARE(third.size(), samples);
    for (int i = 0; i < samples; i += 101) {
        QCOMPARE(first.at(i), double((i + 1) & 1));
        QCOMPARE(third.at(i), double(((i + 1) >> 2) & 1));
    }
    QVERIFY(!linkExists(file, "/Data/ZEKA | Ch.2"));

    // Each channel group holds its own channel's record, as of the first block.
    hid_t group = H5Gopen2(file, "/Data/in--3", H5P_DEFAULT);
    QVERIFY(group >= 0);
    QVERIFY(linkExists(group, "Configurations"));
    H5Gclose(group);
    // Read by member name into a record of our own: the file's layout is not assumed here.
    struct Picked
    {
        qint32 channel;
        double delay;
    } picked{-1, -1};
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Picked));
    H5Tinsert(type, "channelIndex", HOFFSET(Picked, channel), H5T_NATIVE_INT32);
    H5Tinsert(type, "startingDelayInMs", HOFFSET(Picked, delay), H5T_NATIVE_DOUBLE);
    const hid_t dataset = H5Dopen2(file, "/Data/in--3/Configurations/ZEKA | Ch.3", H5P_DEFAULT);
    QVERIFY(dataset >= 0);
    QVERIFY(H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &picked) >= 0);
    H5Dclose(dataset);
    H5Tclose(type);
    const qint32 channel = picked.channel;
    const double delay = picked.delay;
    QCOMPARE(channel, 2);
    QCOMPARE(delay, 30.0);
    H5Fclose(file);
}

void TestZekaSaver::renamedChannelDuringRecording()
{
    for (int extension : {1, 0}) {
        QTemporaryDir dir;
        Rig rig;
        rig.properties(dir.path(), "rename", 0, extension);
        rig.name(0, "before");
        rig.feedBlocks(1500 + 2, true);
        rig.invoke("setDataModelName", Q_ARG(int, 0), Q_ARG(QString, "after"));
        rig.feedBlocks(3, true);
        rig.finish();
        rig.sync();
        const QString final = dir.filePath(extension ? "rename_0000.csv" : "rename_0000.orvex");
        if (extension == 1) {
            const QStringList lines = csvLines(final);
            QCOMPARE(lines.first(), QStringLiteral("Time(s),before,"));
            QCOMPARE(lines.size(), 1 + (1505 * 40));
            continue;
        }
        const hid_t file = H5Fopen(QFile::encodeName(final).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        QVERIFY(file >= 0);
        const int before = readColumn(file, "/Data/before/Traces/before").size();
        const int after = readColumn(file, "/Data/after/Traces/after").size();
        // What was written before the new name stays under the old one; no sample is lost.
        QVERIFY2(before > 1502 * 40 - 500 && before <= 1502 * 40, qPrintable(QString::number(before)));
        QCOMPARE(before + after, 1505 * 40);
        H5Fclose(file);
    }
}

void TestZekaSaver::fileNames_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("extension");
    QTest::addColumn<QString>("finalName");
    QTest::addColumn<QString>("tempPattern");
    QTest::newRow("csv, index 3") << 3 << 1 << "run_0003.csv" << "^temp_run\\d{9}_0003\\.csv$";
    QTest::newRow("data file, index 12") << 12 << 0 << "run_0012.orvex" << "^temp_run\\d{9}_0012\\.orvex$";
    QTest::newRow("index 12345 not cut") << 12345 << 1 << "run_12345.csv" << "^temp_run\\d{9}_12345\\.csv$";
    QTest::newRow("no index") << -1 << 1 << "run.csv" << "^temp_run\\d{9}\\.csv$";
}

void TestZekaSaver::fileNames()
{
    QFETCH(int, index);
    QFETCH(int, extension);
    QFETCH(QString, finalName);
    QFETCH(QString, tempPattern);
    Rig rig;
    rig.properties("/rec", "run", index, extension);
    QCOMPARE(rig.finalPath(), QStringLiteral("/rec/") + finalName);
    const QFileInfo temp(rig.tempPath());
    QCOMPARE(temp.path(), QStringLiteral("/rec"));
    QVERIFY2(QRegularExpression(tempPattern).match(temp.fileName()).hasMatch(), qPrintable(temp.fileName()));
}

void TestZekaSaver::existingFinalFile()
{
    QTemporaryDir dir;
    const QString final = dir.filePath("run_0000.csv");
    const QString other = dir.filePath("other_0000.csv");
    for (const QString& path : {final, other}) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old recording\n");
    }
    Rig rig;
    rig.properties(dir.path(), "run", 0, 1);
    rig.name(0, "a");
    rig.feedBlocks(5, true);
    rig.finish();
    rig.sync();
    const QString temp = rig.tempPath();

    // Asked, nothing moved, nothing reported as done.
    QCOMPARE(rig.recorder.fileExists.size(), 1);
    QCOMPARE(rig.recorder.fileExists.first(), qMakePair(final, temp));
    QCOMPARE(csvLines(final), QStringList{"old recording"});
    QCOMPARE(csvLines(temp).size(), 201);
    QCOMPARE(rig.recorder.savedAll, 0);

    // Another name that is taken too: asked again, still nothing moved.
    rig.invoke("finalizeFile", Q_ARG(QString, other), Q_ARG(QString, temp), Q_ARG(bool, false));
    rig.sync();
    QCOMPARE(rig.recorder.fileExists.size(), 2);
    QCOMPARE(rig.recorder.fileExists.last(), qMakePair(other, temp));
    QCOMPARE(csvLines(other), QStringList{"old recording"});
    QCOMPARE(rig.recorder.savedAll, 0);

    // Replacing approved: the recording takes the name in one step.
    rig.invoke("finalizeFile", Q_ARG(QString, final), Q_ARG(QString, temp), Q_ARG(bool, true));
    rig.sync();
    QVERIFY(!QFile::exists(temp));
    QCOMPARE(csvLines(final).size(), 201);
    QCOMPARE(csvLines(other), QStringList{"old recording"});
    QCOMPARE(rig.recorder.savedAll, 1);
    QVERIFY(rig.recorder.statuses.last().startsWith(QStringLiteral("Saving done -> ") + final));
}

void TestZekaSaver::folderGoneDuringRecording_data()
{
    QTest::addColumn<int>("extension");
    QTest::newRow("csv") << 1;
    QTest::newRow("data file") << 0;
}

void TestZekaSaver::folderGoneDuringRecording()
{
    QFETCH(int, extension);
    QTemporaryDir dir;
    const QString folder = dir.filePath("rec");
    const QString away = dir.filePath("away");
    QVERIFY(QDir().mkpath(folder));
    Rig rig;
    rig.properties(folder, "run", 0, extension);
    rig.name(1, "in");
    rig.feedBlocks(1500 + 5, true);
    rig.sync();

    // The folder vanishes (an unplugged disk, a moved folder) for a while.
    QVERIFY(QDir().rename(folder, away));
    rig.feedBlocks(7, true);
    rig.sync();
    QCOMPARE(rig.recorder.failures.size(), 1);
    QCOMPARE(rig.recorder.failures.first().first, rig.tempPath());
    QVERIFY(rig.recorder.statuses.last().startsWith(QStringLiteral("Saving error: ")));
    QVERIFY(rig.recorder.statuses.last().contains(QDir::toNativeSeparators(rig.tempPath())));
    QCOMPARE(rig.modelSize(1), 59975); // the window moves on: the rows are kept apart

    // Back: the kept rows go out first, then the new ones; the end moves the file.
    QVERIFY(QDir().rename(away, folder));
    rig.feedBlocks(3, true);
    rig.finish();
    rig.sync();
    QVERIFY(rig.recorder.statuses.contains(QStringLiteral("Saving resumed: %1 is written again.")
                                               .arg(QDir::toNativeSeparators(rig.tempPath()))));
    const int samples = (1500 + 15) * 40;
    const QString final = folder + (extension ? "/run_0000.csv" : "/run_0000.orvex");
    QVERIFY(rig.recorder.statuses.last().startsWith(QStringLiteral("Saving done -> ") + final));
    if (extension == 1) {
        const QStringList lines = csvLines(final);
        QCOMPARE(lines.size(), 1 + samples);
        for (int i = 1; i <= samples; ++i)
            QVERIFY2(lines.at(i) == expectedRow(i, 1000, {1}), qPrintable(lines.at(i)));
    } else {
        const hid_t file = H5Fopen(QFile::encodeName(final).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        QVERIFY(file >= 0);
        const QVector<double> time = readColumn(file, "/Data/Time(s)/Time(s)");
        const QVector<double> values = readColumn(file, "/Data/in/Traces/in");
        H5Fclose(file);
        QCOMPARE(time.size(), samples);
        QCOMPARE(values.size(), samples);
        for (int i = 0; i < samples; ++i) {
            QVERIFY2(time.at(i) == double(i + 1) / 1000, qPrintable(QString::number(i)));
            QVERIFY(values.at(i) == double(((i + 1) >> 1) & 1));
        }
    }
}

void TestZekaSaver::readOnlyFolderAtTheEnd()
{
    if (::geteuid() == 0)
        QSKIP("the super-user writes into read-only folders; the move failure is covered by "
              "moveFailureNamesTheTemporaryFile");
    QTemporaryDir dir;
    Rig rig;
    rig.properties(dir.path(), "run", 0, 1);
    rig.name(0, "a");
    rig.feedBlocks(1500 + 5, true);
    rig.sync();
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    rig.feedBlocks(5, true); // the open file is still writable
    rig.finish();
    rig.sync();
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(rig.recorder.failures.size(), 1);
    QVERIFY(rig.recorder.statuses.last().startsWith(QStringLiteral("Saving failed: ")));
    QVERIFY(rig.recorder.statuses.last().contains(QDir::toNativeSeparators(rig.tempPath())));
    QCOMPARE(csvLines(rig.tempPath()).size(), 1 + 1510 * 40);
}

void TestZekaSaver::moveFailureNamesTheTemporaryFile()
{
    QTemporaryDir dir;
    Rig rig;
    rig.properties(dir.path(), "run", 0, 1);
    rig.name(0, "a");
    rig.feedBlocks(10, true);
    // The final name is taken by a folder that cannot be replaced by a file.
    QVERIFY(QDir(dir.path()).mkpath("run_0000.csv/inside"));
    rig.finish();
    rig.sync();
    const QString temp = rig.tempPath();
    QCOMPARE(rig.recorder.fileExists.size(), 1);
    rig.invoke("finalizeFile", Q_ARG(QString, dir.filePath("run_0000.csv")), Q_ARG(QString, temp), Q_ARG(bool, true));
    rig.sync();
    QCOMPARE(rig.recorder.failures.size(), 1);
    QCOMPARE(rig.recorder.failures.first().first, temp);
    QVERIFY(rig.recorder.statuses.last().startsWith(QStringLiteral("Saving failed: ")));
    QVERIFY(rig.recorder.statuses.last().contains(QDir::toNativeSeparators(temp)));
    for (const QString& status : rig.recorder.statuses)
        QVERIFY2(!status.startsWith(QStringLiteral("Saving done")), qPrintable(status));
    QCOMPARE(csvLines(temp).size(), 401);
    QCOMPARE(rig.recorder.savedAll, 1); // the view is released; the data stay where the status says
}

void TestZekaSaver::nothingRecorded()
{
    QTemporaryDir dir;
    Rig rig;
    rig.properties(dir.path(), "run", 0, 0);
    rig.feedBlocks(10, true); // no channel named
    rig.finish();
    rig.sync();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(rig.recorder.savedAll, 1);
    QVERIFY(rig.recorder.statuses.last().startsWith(QStringLiteral("Nothing was recorded")));
    for (const QString& status : rig.recorder.statuses)
        QVERIFY2(!status.startsWith(QStringLiteral("Saving done")), qPrintable(status));
}

void TestZekaSaver::channelsOutsideTheBoxIgnored()
{
    Rig rig;
    rig.name(4, "beyond");
    rig.name(-1, "before");
    rig.invoke("setDataModelName", Q_ARG(int, 9), Q_ARG(QString, "x"));
    rig.feedBlocks(2, false);
    rig.sync();
    for (int c = 0; c < 4; ++c)
        QCOMPARE(rig.modelSize(c), 0);
}

// A channel named once the file began: a CSV file keeps the columns of its header line (every
// row as wide as it); a data file gives the channel its group from its first sample on.
void TestZekaSaver::channelNamedDuringARecording()
{
    QTemporaryDir dir;
    // Channel 1 named "a" before the start, channel 4 "d" after 30 of the 32 blocks.
    const auto record = [&dir](Rig& rig, int index, int extension) {
        rig.properties(dir.path(), "late", index, extension);
        rig.name(0, "a");
        rig.feedBlocks(30, true);
        rig.name(3, "d");
        rig.feedBlocks(2, true);
        rig.finish();
        rig.sync();
    };
    {
        Rig rig;
        record(rig, 0, 1);
        const QStringList lines = csvLines(dir.filePath("late_0000.csv"));
        QCOMPARE(lines.size(), 1 + 32 * 40);
        QCOMPARE(lines.first(), QStringLiteral("Time(s),a,"));
        QCOMPARE(lines.at(1), QStringLiteral("0.001,1,"));
        QCOMPARE(lines.at(1201), expectedRow(1201, 1000, {0}));
    }
    Rig rig;
    record(rig, 1, 0);
    const hid_t file = H5Fopen(QFile::encodeName(dir.filePath("late_0001.orvex")).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    const QVector<double> time = readColumn(file, "/Data/Time(s)/Time(s)");
    const QVector<double> a = readColumn(file, "/Data/a/Traces/a");
    const QVector<double> d = readColumn(file, "/Data/d/Traces/d");
    H5Fclose(file);
    QCOMPARE(time.size(), 32 * 40);
    QCOMPARE(a.size(), 32 * 40);
    QVERIFY2(!d.isEmpty() && d.size() <= 2 * 40 + 500, qPrintable(QString::number(d.size())));
    const int offset = time.size() - d.size();
    for (int i = 0; i < d.size(); ++i) {
        const qint64 n = offset + i + 1;
        QVERIFY2(std::isnan(d.at(i)) || d.at(i) == double((n >> 3) & 1), qPrintable(QString::number(i)));
    }
    QCOMPARE(d.last(), double((qint64(32 * 40) >> 3) & 1));
}

QTEST_GUILESS_MAIN(TestZekaSaver)
#include "test_zekasaver.moc"

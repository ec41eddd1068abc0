#include "pluginframework/MultitraceProcessor.h"

#include "common/CsvTime.h"
#include "common/Prompt.h"
#include "common/constants/DataFileConstants.h"
#include "datafile/HDF5Manager.h"
#include "datafile/Hdf5Errors.h"
#include "pluginframework/AnalysisFileReading.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/QColorFlat.h"
#include "pluginframework/RecordingLayout.h"
#include "pluginframework/SpikeRecordTypes.h"
#include "pluginframework/TraceCsvHeader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const QString kLoading = QStringLiteral("Loading data...");
const QString kSaving = QStringLiteral("Saving data...");
const QString kSavingMerged = QStringLiteral("Currently saving : %1 % (in progress).");
const QString kTimeHeader = QStringLiteral("Time(s)");
// Longest CSV line accepted; a longer one is not a trace file.
constexpr qint64 kMaxLineBytes = 16 * 1024 * 1024;

// The file's next line (UTF-8); its length in characters counts towards the progress.
// Read in pieces: QIODevice::readLine(maxSize) would allocate the whole cap for every line.
// Bytes past the cap are consumed and dropped.
QString nextLine(QFile& file, qint64* consumed)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const qint64 n = file.readLine(buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (bytes.size() + n <= kMaxLineBytes)
            bytes.append(buffer, int(n));
        if (buffer[n - 1] == '\n')
            break;
    }
    const QString line = QString::fromUtf8(bytes);
    *consumed += line.size();
    return line;
}

// A cell that must hold a number; *refusal says which line and cell when it does not (a
// value read as 0 would be silently wrong).
double number(const QString& text, qint64 line, QString* refusal)
{
    bool ok = false;
    const double value = text.toDouble(&ok); // C locale: "." and exponents
    // "nan" and "inf" read as numbers; no trace holds them (a missing value is an empty cell).
    ok = ok && std::isfinite(value);
    if (!ok && refusal->isEmpty())
        *refusal = QStringLiteral("Line %1: \"%2\" is not a number.").arg(line).arg(text.trimmed().left(40));
    return ok ? value : 0.0;
}

// A row of fewer cells than the header was written with another delimiter or cut short: its
// values would vanish or be taken from the wrong column.
bool rowIsWhole(const QStringList& parts, int headerCells, qint64 line, QString* refusal)
{
    const bool blank = std::all_of(parts.cbegin(), parts.cend(), traceCsv::isMissing);
    if (blank || parts.size() >= headerCells)
        return true;
    if (refusal->isEmpty())
        *refusal = QStringLiteral("Line %1 has %2 of the header's %3 cells (another delimiter, or the line "
                                  "is cut short).")
                       .arg(line)
                       .arg(parts.size())
                       .arg(headerCells);
    return false;
}

// A header line that the file ends in, without its line end: the file was cut inside its
// header, and what it held after that is gone (loading nothing would say nothing).
bool headerIsWhole(const QString& line, const QFile& file, qint64 lineNumber, QString* refusal)
{
    if (line.endsWith(QLatin1Char('\n')) || !file.atEnd())
        return true;
    if (refusal->isEmpty())
        *refusal = QStringLiteral("Line %1 is cut short: the file ends inside its header.").arg(lineNumber);
    return false;
}

QVector<double> keysOf(const DataSeries& trace)
{
    QVector<double> keys;
    keys.reserve(trace.size());
    for (auto it = trace.getData()->constBegin(); it != trace.getData()->constEnd(); ++it)
        keys.append(it->key);
    return keys;
}

// What a trace load left out, told on the GUI thread (the loads run on a worker).
void showPartialRead(const QString& path, const QStringList& notLoaded)
{
    const QString text = QStringLiteral("<b>Not all of the data file %1 was loaded:</b><br>%2<br><br>The rest was loaded.")
                             .arg(QDir::toNativeSeparators(path).toHtmlEscaped(),
                                  notLoaded.join(QLatin1Char('\n')).toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                                         QStringLiteral("<br>")));
    qWarning().noquote() << "Not all of" << path << "was loaded:" << notLoaded.join(QStringLiteral("; "));
    // A batch run keeps its file messages in its log (the line above), never a box per file.
    if (FileMessagesHeld::active())
        return;
    const auto show = [text] { Prompt::warning(nullptr, dataFileTexts::fileErrorTitle, text); };
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        show();
    else if (app)
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}

// A trace whose values and times differ in length is loaded as far as both go; the rest is said.
QString shortenedTrace(const QString& name, int values, int times)
{
    return QStringLiteral("%1: %2 values and %3 times, %4 points loaded")
        .arg(name)
        .arg(values)
        .arg(times)
        .arg(std::min(values, times));
}

// A trace of no points is no trace the user can look at: it is said, as a short one is.
QString emptyTrace(const QString& name)
{
    return QStringLiteral("%1: it holds no points").arg(name);
}

int percent(qint64 done, qint64 total)
{
    return total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 0;
}
} // namespace

MultitraceProcessor::MultitraceProcessor() : AbstractProcessor(nullptr)
{
    registerPluginFrameworkMetaTypes();
    qRegisterMetaType<QVector<QVector<double>>>("QVector<QVector<double> >");
}

MultitraceProcessor::~MultitraceProcessor() = default;

void MultitraceProcessor::loadData(QString path, QList<int> columnIdxList)
{
    loadDataWithHeaderLines(path, columnIdxList, -1);
}

void MultitraceProcessor::loadDataWithHeaderLines(const QString& path, const QList<int>& columnIdxList, int headerLines)
{
    if (isBusy())
        return;
    reportStarted(kLoading);
    mDemoData = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportFinished(kLoading);
        return;
    }
    const qint64 total = file.size();
    qint64 consumed = 0;
    qint64 lineCounter = 0;
    const int k = columnIdxList.size();
    QVector<QVector<QPointF>> result;
    QString refusal;   // the first cell that is no number refuses the file
    qint64 fileLine = 0; // the line number in the file, header lines included
    int headerCells = 0;
    int headerRead = 0; // header lines read; the header ends at the first line of data
    bool inHeader = true;
    bool axisNamed = false;
    while (!file.atEnd()) {
        ++lineCounter;
        if (isCanceled()) {
            reportCanceled();
            return;
        }
        const QString line = nextLine(file, &consumed);
        const QStringList parts = traceCsv::cells(line);
        ++fileLine;
        if (inHeader) {
            // The header as the column chooser read it (TraceCsvHeader.h), unless the caller
            // knows its count.
            inHeader = headerLines < 0 ? traceCsv::isHeaderLine(parts, headerRead)
                                       : headerRead < std::max(1, headerLines);
            if (inHeader) {
                // Any header line may be the one that names the columns: the shortest counts.
                headerCells = headerRead == 0 ? int(parts.size()) : std::min(headerCells, int(parts.size()));
                ++headerRead;
                axisNamed = axisNamed || traceCsv::namesTheAxis(parts);
                emit reportProgress(kLoading, percent(consumed, total));
                if (!headerIsWhole(line, file, fileLine, &refusal))
                    break;
                continue;
            }
        }
        if (!rowIsWhole(parts, headerCells, fileLine, &refusal))
            break;
        for (int i = 1; i < k; ++i) {
            if (result.size() < k - 1)
                result.resize(k - 1);
            const int c = columnIdxList.at(i);
            if (c < 0 || c >= parts.size() || traceCsv::isMissing(parts.at(c)))
                continue;
            const double time = number(parts.at(0), fileLine, &refusal);
            if (time < 0)
                continue;
            result[i - 1].append(QPointF(time, number(parts.at(c), fileLine, &refusal)));
        }
        if (!refusal.isEmpty())
            break;
        if (lineCounter % 1000 == 0)
            emit reportProgress(kLoading, percent(consumed, total));
    }
    file.close();
    // Labels without the line of names below them: the file was cut inside its header.
    if (refusal.isEmpty() && inHeader && headerRead > 0 && !axisNamed && headerLines < 0)
        refusal = QStringLiteral("Line %1 is cut short: the file ends inside its header.").arg(headerRead + 1);
    finishCsvLoading(path, refusal, result);
}

void MultitraceProcessor::finishCsvLoading(const QString& path, const QString& refusal,
                                           const QVector<QVector<QPointF>>& points)
{
    if (refusal.isEmpty())
        emit finishedLoading(points);
    else
        HDF5Manager::showReadError(path, refusal);
    reportFinished(kLoading);
}

void MultitraceProcessor::loadInterleavedData(QStringList files)
{
    if (isBusy())
        return;
    reportStarted(kLoading);
    qint64 total = 0;
    for (const QString& path : qAsConst(files))
        total += QFileInfo(path).size();
    qint64 consumed = 0;
    qint64 lineCounter = 0;
    QVector<QVector<QPointF>> result;
    for (const QString& path : qAsConst(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            reportFinished(kLoading);
            return;
        }
        int headerRead = 0;
        bool inHeader = true;
        bool axisNamed = false;
        qint64 fileLine = 0;
        int headerCells = 0;
        QString refusal;
        while (!file.atEnd()) {
            ++lineCounter;
            ++fileLine;
            if (isCanceled()) {
                reportCanceled();
                return;
            }
            const QString line = nextLine(file, &consumed);
            const QStringList parts = traceCsv::cells(line);
            inHeader = inHeader && traceCsv::isHeaderLine(parts, headerRead);
            if (inHeader) {
                headerCells = headerRead == 0 ? int(parts.size()) : std::min(headerCells, int(parts.size()));
                ++headerRead;
                axisNamed = axisNamed || traceCsv::namesTheAxis(parts);
                if (!headerIsWhole(line, file, fileLine, &refusal)) {
                    finishCsvLoading(path, refusal, {});
                    return;
                }
                continue;
            }
            if (!rowIsWhole(parts, headerCells, fileLine, &refusal)) {
                finishCsvLoading(path, refusal, {});
                return;
            }
            if (parts.size() > result.size() + 1)
                result.resize(parts.size() - 1);
            // A line without values (a blank one) has no time to read.
            if (std::all_of(parts.cbegin() + 1, parts.cend(), traceCsv::isMissing))
                continue;
            const double time = number(parts.at(0), fileLine, &refusal);
            if (time < 0)
                continue;
            for (int c = 1; c < parts.size(); ++c) {
                if (!traceCsv::isMissing(parts.at(c)))
                    result[c - 1].append(QPointF(time, number(parts.at(c), fileLine, &refusal)));
            }
            if (!refusal.isEmpty()) {
                finishCsvLoading(path, refusal, {});
                return;
            }
            if (lineCounter % 1000 == 0)
                emit reportProgress(kLoading, percent(consumed, total));
        }
        // Labels without the line of names below them: the file was cut inside its header.
        if (inHeader && headerRead > 0 && !axisNamed) {
            finishCsvLoading(path, QStringLiteral("Line %1 is cut short: the file ends inside its header.")
                                       .arg(headerRead + 1), {});
            return;
        }
    }
    finishCsvLoading(QString(), QString(), result);
}

void MultitraceProcessor::saveData(QString filename, DataSeries::DataMapPtr data, QStringList headers)
{
    if (isBusy())
        return;
    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reportCanceled();
        return;
    }
    // Headers that are no key of the map are passed over rather than read through null.
    QVector<const DataSeries*> series;
    QStringList names;
    for (const QString& header : qAsConst(headers)) {
        const DataSeries* s = data ? data->value(header, nullptr) : nullptr;
        if (!s)
            continue;
        series << s;
        // Named as the analyzer shows it: loaded again, a headstage's trace keeps its antenna.
        names << DataSeries::withAntenna(s->getGroupName(), s->getName());
    }

    // The form: one time column per time base while every trace has the first trace's
    // times. Traces on other times (a column with empty cells, a decimated trace) go to the
    // merged form, where every value keeps its own time on the one time column that
    // loaders read.
    QStringList timeBases; // in order of first appearance
    const QVector<double> firstKeys = series.isEmpty() ? QVector<double>() : keysOf(*series.first());
    for (const DataSeries* s : qAsConst(series)) {
        if (!timeBases.contains(s->getTimeAxisHeader()))
            timeBases << s->getTimeAxisHeader();
        if (keysOf(*s) != firstKeys) {
            file.close();
            saveMerged(filename, series, names);
            return;
        }
    }
    const int rows = firstKeys.size();

    reportStarted(kSaving);
    QTextStream out(&file);
    for (int i = 0; i <= rows; ++i) {
        QStringList cells;
        for (const QString& base : qAsConst(timeBases)) {
            bool keyWritten = false;
            if (i == 0)
                cells << kTimeHeader;
            for (int h = 0; h < series.size(); ++h) {
                const DataSeries* s = series.at(h);
                if (s->getTimeAxisHeader() != base)
                    continue;
                if (isCanceled()) {
                    out.flush();
                    file.close();
                    reportCanceled();
                    return;
                }
                if (i == 0) {
                    cells << names.at(h);
                    continue;
                }
                const int k = i - 1;
                if (k < s->size()) {
                    const QCPGraphData& point = *(s->getData()->constBegin() + k);
                    if (!keyWritten) {
                        cells << csvTime::text(point.key);
                        keyWritten = true;
                    }
                    // A missing value (NaN) is an empty cell, as the loaders read one.
                    cells << (std::isnan(point.value) ? QString() : formatNumber(point.value));
                } else {
                    cells << QString();
                }
            }
        }
        if (i % 1000 == 0)
            emit reportProgress(kSaving, int(qint64(i) * 100 / (rows + 1)));
        out << cells.join(QLatin1Char(',')) << '\n';
    }
    out.flush();
    file.close();
    reportFinished(kSaving);
}

void MultitraceProcessor::saveMerged(const QString& filename, const QVector<const DataSeries*>& series,
                                     const QStringList& names)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int columns = 1 + series.size();
    int totalRows = 0;
    for (const DataSeries* s : series)
        totalRows += s->size();
    // One row per point of every trace: its time, and its value in the trace's column.
    QVector<QVector<double>> table(totalRows, QVector<double>(columns, nan));
    int row = 0;
    for (int j = 0; j < series.size(); ++j) {
        for (auto it = series.at(j)->getData()->constBegin(); it != series.at(j)->getData()->constEnd(); ++it) {
            table[row][0] = it->key;
            table[row][j + 1] = it->value;
            ++row;
        }
    }
    std::stable_sort(table.begin(), table.end(),
                     [](const QVector<double>& a, const QVector<double>& b) { return a.at(0) < b.at(0); });
    // Times equal to 9 decimals share the first row of their run.
    int first = 0;
    for (int r = 1; r < table.size(); ++r) {
        if (QString::number(table.at(r).at(0), 'f', 9) != QString::number(table.at(first).at(0), 'f', 9)) {
            first = r;
            continue;
        }
        for (int c = 0; c < columns; ++c) {
            if (!std::isnan(table.at(r).at(c))) {
                table[first][c] = table.at(r).at(c);
                table[r][c] = nan;
            }
        }
    }

    QFile file(filename);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        reportCanceled();
        return;
    }
    setBusy(true);
    setCanceled(false);
    QTextStream out(&file);
    if (file.size() == 0)
        out << (QStringList{kTimeHeader} + names).join(QLatin1Char(',')) << ",\n";
    const qint64 totalCells = qint64(table.size()) * columns;
    qint64 cellsDone = 0;
    int lastPercent = -1;
    for (const QVector<double>& r : qAsConst(table)) {
        if (isCanceled()) {
            out.flush();
            file.close();
            reportCanceled();
            return;
        }
        cellsDone += columns;
        if (std::isnan(r.at(0)))
            continue;
        QStringList cells;
        cells.reserve(columns);
        for (int c = 0; c < r.size(); ++c) {
            const double v = r.at(c);
            cells << (std::isnan(v) ? QString() : c == 0 ? csvTime::text(v) : formatNumber(v));
        }
        out << cells.join(QLatin1Char(',')) << ",\n";
        // At most one report per percent: a report per cell would flood the GUI thread.
        const int p = percent(cellsDone, totalCells);
        if (p != lastPercent) {
            lastPercent = p;
            emit reportProgress(kSavingMerged.arg(p), p);
        }
    }
    out.flush();
    file.close();
    reportFinished(kSavingMerged.arg(100));
}

namespace {
const QString kTracesGroup = QStringLiteral("Traces");
const QString kTimeGroup = QStringLiteral("Time(s)");
const QString kTimeAxisHeader = QStringLiteral("Time Axis Header");
const QString kSavingTrace = QStringLiteral("Saving trace %1 of %2...");
const QString kAnalysisType = QStringLiteral("Analysis");
const QString kFileTypeAttribute = QStringLiteral("FileType");
constexpr qint64 kTraceBytes = analysisFile::traceBytes;

// The whole dataset as doubles, within the read ceiling (analysisFile::readDoubles).
QVector<double> readDoubles(Hdf5Reader& reader, const QString& name, hid_t location, QString* refusal,
                            qint64 maxBytes = kTraceBytes)
{
    return analysisFile::readDoubles(reader, name, location, refusal, maxBytes);
}

QVector<double> readDoubles(HDF5Manager& manager, const QString& name, hid_t location, QString* refusal)
{
    return readDoubles(*manager.reader(), name, location, refusal);
}

// The same, and why the values asked for did not come back when the dataset is missing, is
// no numeric dataset or cannot be read (*lost, else left empty). An empty dataset is read
// whole.
QVector<double> readDoublesOrSay(Hdf5Reader& reader, const QString& name, hid_t location, QString* refusal,
                                 QString* lost, qint64 maxBytes = kTraceBytes)
{
    hdf5errors::QuietErrors quiet;
    const QByteArray bytes = name.toUtf8();
    if (location < 0 || name.isEmpty() || H5Lexists(location, bytes.constData(), H5P_DEFAULT) <= 0) {
        *lost = QStringLiteral("not in the file");
        return {};
    }
    const qint64 size = reader.readableElements(name, location, H5T_NATIVE_DOUBLE, maxBytes, refusal);
    if (size == 0 || !refusal->isEmpty())
        return {};
    if (size > 0) {
        bool read = false;
        QVector<double> values = reader.readDoubles(name, location, hsize_t(size), &read);
        if (read)
            return values;
    }
    *lost = QStringLiteral("its values cannot be read");
    return {};
}

using analysisFile::openObject;

bool hasAttribute(hid_t location, const char* name)
{
    hdf5errors::QuietErrors quiet;
    return location >= 0 && H5Aexists(location, name) > 0;
}

// The headers without repeats, in the order of their first appearance.
QStringList distinct(const QStringList& headers)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& h : headers) {
        if (!seen.contains(h)) {
            seen.insert(h);
            unique << h;
        }
    }
    return unique;
}

// A data file of any type, read-only, the path in UTF-8; -1 (and no message) when it
// cannot be opened.
hid_t openAnyFile(const QString& path)
{
    if (path.isEmpty())
        return -1;
    hdf5errors::QuietErrors quiet;
    return H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
}

const QString kSpikeSettings = QStringLiteral("SpikeFinderSettings");
const QString kSpikeProperties = QStringLiteral("Properties");
const QString kDataDataset = QStringLiteral("Data");
const QString kHeaderAttribute = QStringLiteral("Header");
const QString kNoHdf5File = QStringLiteral("it cannot be opened as an HDF5 file (it is missing, of another kind or damaged)");
} // namespace

QString MultitraceProcessor::escapeName(const QString& name)
{
    QString escaped = name;
    return escaped.replace(pathSeparator, pathSeparatorEscape);
}

QString MultitraceProcessor::unescapeName(const QString& name)
{
    QString plain = name;
    return plain.replace(pathSeparatorEscape, pathSeparator);
}

void MultitraceProcessor::saveDataHdf5(QString filename, DataSeries::DataMapPtr data, QStringList headers)
{
    if (isBusy())
        return;
    reportStarted(kSaving);
    HDF5Manager manager;
    if (!manager.createDataFile(nsHDF5::AnyDevice, filename)) {
        // The data-file layer has said why; nothing is written.
        reportFinished(kSaving);
        return;
    }
    manager.writeStringAttribute(kFileTypeAttribute, kAnalysisType, manager.fileId());
    if (mDemoData)
        manager.writeStringAttribute(dataFileVocabulary::demoAttribute, dataFileVocabulary::demoDeviceAttributeText,
                                     manager.fileId());

    QVector<const DataSeries*> series;
    QSet<QString> timeBases;
    for (const QString& header : qAsConst(headers)) {
        const DataSeries* s = data ? data->value(header, nullptr) : nullptr;
        if (!s)
            continue;
        series << s;
        timeBases.insert(s->getTimeAxisHeader());
    }
    const int total = series.size() + timeBases.size();
    int counter = 1;
    const hid_t traces = manager.createGroup(kTracesGroup);
    // The times written so far, by the name of their dataset: a trace whose times differ
    // from those of its time base (a column with empty cells of a merged CSV) is saved on
    // a time axis of its own, so that every value keeps its own time.
    QHash<QString, QVector<double>> written; // in /Traces/Time(s)
    QHash<QString, QVector<double>> own;     // time groups of their own
    for (const DataSeries* s : qAsConst(series)) {
        const QVector<double> keys = keysOf(*s);
        QString timeName = escapeName(s->getTimeAxisHeader());
        const hid_t timeGroup = manager.createSubGroup(kTimeGroup, traces);
        if (!written.contains(timeName)) {
            writeTrace(manager, *s, timeGroup, kSavingTrace.arg(counter).arg(total), true);
            written.insert(timeName, keys);
            ++counter;
        } else if (written.value(timeName) != keys) {
            timeName = writeOwnTimes(manager, *s, keys, traces, &own);
        }
        if (timeGroup >= 0)
            H5Gclose(timeGroup);
        // A headstage's trace group keeps its antenna in its name, as the analysis reader takes it.
        const hid_t group =
            createTraceGroup(manager, DataSeries::withAntenna(s->getGroupName(), s->getSourceName()), timeName, traces);
        writeTrace(manager, *s, group, kSavingTrace.arg(counter).arg(total), false, timeName);
        ++counter;
        if (group >= 0)
            H5Gclose(group);
    }
    if (traces >= 0)
        H5Gclose(traces);
    reportFinished(kSaving);
}

QString MultitraceProcessor::writeOwnTimes(HDF5Manager& manager, const DataSeries& trace, const QVector<double>& keys,
                                           hid_t traces, QHash<QString, QVector<double>>* own)
{
    // Traces with the same gaps share one axis.
    for (auto it = own->constBegin(); it != own->constEnd(); ++it) {
        if (it.value() == keys)
            return it.key();
    }
    // A time group of its own beside the trace groups, holding one dataset of its name:
    // readers find a trace's time group as /Traces/<Time Axis Header> and take its dataset
    // of that name or its first one, and /Traces/Time(s) keeps only the shared axes. The
    // name holds "time(s)", which keeps it out of the trace lists.
    QString base = QStringLiteral("%1 %2").arg(escapeName(trace.getTimeAxisHeader()), escapeName(trace.getSourceName()));
    if (!base.contains(dataFileVocabulary::timeColumnMarker, Qt::CaseInsensitive))
        base = QStringLiteral("%1 %2").arg(kTimeGroup, base);
    const QStringList taken = manager.getMemberNames(traces);
    QString name = base;
    for (int n = 2; taken.contains(name); ++n)
        name = QStringLiteral("%1 %2").arg(base).arg(n);
    const hid_t group = manager.createSubGroup(name, traces);
    manager.writeDataset(keys.constData(), keys.size(), name, group, H5T_NATIVE_DOUBLE);
    if (group >= 0)
        H5Gclose(group);
    own->insert(name, keys);
    return name;
}

hid_t MultitraceProcessor::createTraceGroup(HDF5Manager& manager, const QString& sourceName, const QString& timeName,
                                            hid_t traces)
{
    // One "Time Axis Header" per group: a trace on other times than the traces already in
    // its group goes to a group of its own.
    QString name = escapeName(sourceName);
    for (int n = 2;; ++n) {
        const hid_t group = manager.createSubGroup(name, traces);
        if (group < 0 || !hasAttribute(group, kTimeAxisHeader.toUtf8().constData())
            || manager.readStringAttribute(kTimeAxisHeader, group) == timeName)
            return group;
        H5Gclose(group);
        name = QStringLiteral("%1_%2").arg(escapeName(sourceName)).arg(n);
    }
}

void MultitraceProcessor::writeTrace(HDF5Manager& manager, const DataSeries& trace, hid_t group, const QString& text,
                                     bool keys, const QString& timeName)
{
    const int n = trace.size();
    QVector<double> column;
    column.reserve(n);
    int index = 0;
    for (auto it = trace.getData()->constBegin(); it != trace.getData()->constEnd(); ++it, ++index) {
        column.append(keys ? it->key : it->value);
        if (index % 1000 == 0)
            emit reportProgress(text, n > 0 ? int(qint64(index) * 100 / n) : 0);
    }
    const QString name = escapeName(keys ? trace.getTimeAxisHeader() : trace.getName());
    manager.writeDataset(column.constData(), column.size(), name, group, H5T_NATIVE_DOUBLE);
    if (!keys)
        manager.writeStringAttribute(kTimeAxisHeader, timeName, group);
    emit reportProgress(text, 99);
}

void MultitraceProcessor::loadTraceDatafromAnalysis(QString filename, HeaderMap headers)
{
    if (isBusy())
        return;
    reportStarted(kLoading);
    HDF5Manager manager;
    if (!manager.openAnalysisFile(filename)) {
        reportFinished(kLoading);
        return;
    }
    mDemoData = !manager.readStringAttribute(dataFileVocabulary::demoAttribute, manager.fileId()).isEmpty();
    // What the file checker read of the file and left out (the file opened is what it handed
    // back): said with the rest of what was not loaded.
    const QStringList leftOut = manager.checkerLeftOut();
    QVector<QVector<QPointF>> points;
    QVector<DataSeries> records;
    const QStringList wanted = headerValues(headers, kTracesGroup);
    const hid_t traces = manager.openGroup(kTracesGroup);
    QStringList notLoaded;
    int done = 0;
    QString refusal; // the first dataset over the read ceiling refuses the file
    // The checker could hand back no trace at all: the file is refused with its reasons.
    if (traces < 0 && !leftOut.isEmpty())
        refusal = leftOut.join(QStringLiteral("; "));
    const auto leftOutNames = [&leftOut](const QString& trace) {
        return std::any_of(leftOut.cbegin(), leftOut.cend(), [&trace](const QString& line) {
            return line.startsWith(trace + QLatin1Char(':')) || line.startsWith(trace + QLatin1Char('/'));
        });
    };
    for (const QString& h : wanted) {
        if (!refusal.isEmpty())
            break;
        if (h.contains(dataFileVocabulary::timeColumnMarker, Qt::CaseInsensitive))
            continue;
        const hid_t group = manager.openSubGroup(h, traces);
        if (group < 0) {
            if (!leftOutNames(unescapeName(h)))
                notLoaded << QStringLiteral("%1: not in the file").arg(unescapeName(h));
            continue;
        }
        const QString timeName = manager.readStringAttribute(kTimeAxisHeader, group);
        // The times: the dataset named by the time name, else the time group's first dataset.
        QVector<double> times;
        analysisFile::findTimes(*manager.reader(), traces, timeName, &refusal,
                                [&](hid_t timeGroup, const QString&, const QString& dataset) {
                                    times = readDoubles(manager, dataset, timeGroup, &refusal);
                                    return !times.isEmpty();
                                });
        const int before = records.size();
        QString recordGroup = QStringLiteral("Console");
        if (h.contains(QStringLiteral("Antenna 1")))
            recordGroup = QStringLiteral("Antenna 1");
        if (h.contains(QStringLiteral("Antenna 2")))
            recordGroup = QStringLiteral("Antenna 2");
        QString name = unescapeName(h);
        const bool antenna = recordGroup.contains(QStringLiteral("Antenna"));
        // The antenna comes first, then a space ("Antenna 1 Electrode 1").
        if (antenna)
            name = name.mid(QStringLiteral("Antenna 1").size()).trimmed();
        for (const QString& d : manager.getMemberNames(group)) {
            if (!refusal.isEmpty())
                break;
            const QVector<double> values = readDoubles(manager, d, group, &refusal);
            if (!refusal.isEmpty())
                break;
            // No point beyond either dataset: a short value dataset gives fewer points.
            const int n = std::min(times.size(), values.size());
            if (times.size() != values.size())
                notLoaded << shortenedTrace(unescapeName(h) + QLatin1Char('/') + unescapeName(d), values.size(),
                                            times.size());
            else if (n == 0)
                notLoaded << emptyTrace(unescapeName(h) + QLatin1Char('/') + unescapeName(d));
            QVector<QPointF> list;
            list.reserve(n);
            for (int i = 0; i < n; ++i)
                list.append(QPointF(times.at(i), values.at(i)));
            QString label = unescapeName(d);
            if (antenna || label == QLatin1String("Data"))
                label = name;
            DataSeries record;
            record.setGroupName(recordGroup);
            record.setHeader(label);
            record.setNames(name, label);
            record.setTimeAxisHeader(timeName);
            points.append(list);
            records.append(record);
            ++done;
            emit reportProgress(kLoading, int(std::min(99, done * 100 / std::max(1, wanted.size() + done))));
        }
        // A group asked for that gave no trace is said, not passed over.
        if (records.size() == before && refusal.isEmpty() && !leftOutNames(unescapeName(h)))
            notLoaded << QStringLiteral("%1: it holds no traces").arg(unescapeName(h));
        H5Gclose(group);
    }
    if (traces >= 0)
        H5Gclose(traces);
    finishTraceLoading(filename, refusal, points, records, leftOut + notLoaded);
}

void MultitraceProcessor::finishPartLoading(const QString& filename, const QString& refusal,
                                            const QStringList& notLoaded)
{
    if (!refusal.isEmpty())
        HDF5Manager::showReadError(filename, refusal);
    else if (!notLoaded.isEmpty())
        showPartialRead(filename, notLoaded);
}

void MultitraceProcessor::finishTraceLoading(const QString& filename, const QString& refusal,
                                             const QVector<QVector<QPointF>>& points,
                                             const QVector<DataSeries>& records, const QStringList& notLoaded)
{
    if (refusal.isEmpty()) {
        emit finishedLoading(points, records);
        if (!notLoaded.isEmpty())
            showPartialRead(filename, notLoaded);
    } else {
        HDF5Manager::showReadError(filename, refusal);
    }
    reportFinished(kLoading);
}

void MultitraceProcessor::loadTraceDatafromHdf5(QString filename, HeaderMap headers)
{
    if (isBusy())
        return;
    reportStarted(kLoading);
    HDF5Manager manager;
    if (!manager.openDataFile(filename, nsHDF5::AnyDevice)) {
        reportFinished(kLoading);
        return;
    }
    mDemoData = !manager.readStringAttribute(dataFileVocabulary::demoAttribute, manager.fileId()).isEmpty();
    hid_t traces = manager.openGroup(kTracesGroup);
    // A pulse generator's recording: its inputs are the one source (RecordingLayout.h).
    const bool inputs = traces < 0 && (traces = openObject(manager.fileId(), recordingLayout::inputsGroup, H5I_GROUP)) >= 0;
    const QStringList sources = inputs ? QStringList{recordingLayout::inputsGroup} : manager.getMemberNames(traces);
    const auto openSource = [&](const QString& source) {
        return inputs ? openObject(manager.fileId(), source, H5I_GROUP) : openObject(traces, source, H5I_GROUP);
    };
    const auto openValues = [inputs](hid_t sourceGroup, const QString& value) {
        return openObject(sourceGroup, inputs ? recordingLayout::inputValuesPath(value) : value, H5I_GROUP);
    };

    // The number of traces to read, for the progress.
    int total = 0;
    for (const QString& source : sources) {
        const hid_t sourceGroup = openSource(source);
        for (const QString& value : headerValues(headers, source)) {
            const hid_t group = openValues(sourceGroup, value);
            if (group >= 0) {
                total += manager.getMemberNames(group).size();
                H5Gclose(group);
            }
        }
        if (sourceGroup >= 0)
            H5Gclose(sourceGroup);
    }

    QVector<QVector<QPointF>> points;
    QVector<DataSeries> records;
    int done = 0;
    QStringList notLoaded;
    QString refusal; // the first dataset over the read ceiling refuses the file
    // A trace asked for that the file does not hold is named, never passed over in silence.
    for (const QString& source : headerGroups(headers)) {
        if (!sources.contains(source))
            for (const QString& value : headerValues(headers, source))
                notLoaded << QStringLiteral("%1/%2: not in the file").arg(unescapeName(source), unescapeName(value));
    }
    for (const QString& source : sources) {
        if (!refusal.isEmpty())
            break;
        const hid_t sourceGroup = openSource(source);
        if (sourceGroup < 0) {
            for (const QString& value : headerValues(headers, source))
                notLoaded << QStringLiteral("%1/%2: not in the file").arg(unescapeName(source), unescapeName(value));
            continue;
        }
        for (const QString& value : headerValues(headers, source)) {
            if (!refusal.isEmpty())
                break;
            const hid_t group = openValues(sourceGroup, value);
            if (group < 0) {
                notLoaded << QStringLiteral("%1: not in the file").arg(unescapeName(value));
                continue;
            }
            const QString timeName =
                inputs ? recordingLayout::inputsTime : manager.readStringAttribute(kTimeAxisHeader, group);
            QVector<double> times;
            const hid_t timeGroup = openObject(sourceGroup, kTimeGroup, H5I_GROUP);
            if (timeGroup >= 0) {
                times = readDoubles(manager, timeName, timeGroup, &refusal);
                H5Gclose(timeGroup);
            }
            bool listed = true;
            const QStringList datasets = manager.reader()->getMemberNames(group, &listed);
            const QString where = unescapeName(source) + QLatin1Char('/') + unescapeName(value);
            if (!listed)
                notLoaded << QStringLiteral("%1: its datasets cannot all be listed, %2 were found")
                                 .arg(where)
                                 .arg(datasets.size());
            else if (datasets.isEmpty())
                notLoaded << QStringLiteral("%1: it holds no dataset").arg(where);
            for (const QString& d : datasets) {
                if (!refusal.isEmpty())
                    break;
                ++done;
                // Only datasets are traces; a member that is a group (or a link to one, the
                // root among them) holds none, and is named with the members that cannot be opened.
                const hid_t dataset = openObject(group, d, H5I_DATASET);
                if (dataset < 0) {
                    const hid_t inner = openObject(group, d, H5I_GROUP);
                    if (inner >= 0) {
                        H5Gclose(inner);
                        notLoaded << QStringLiteral("%1/%2: it is a group, not a trace").arg(where, unescapeName(d));
                    } else {
                        notLoaded << QStringLiteral("%1/%2: it cannot be opened").arg(where, unescapeName(d));
                    }
                    continue;
                }
                H5Dclose(dataset);
                const QVector<double> values = readDoubles(manager, d, group, &refusal);
                if (!refusal.isEmpty())
                    break;
                // No point beyond either dataset.
                const int n = std::min(times.size(), values.size());
                if (times.size() != values.size())
                    notLoaded << shortenedTrace(unescapeName(value) + QLatin1Char('/') + unescapeName(d),
                                                values.size(), times.size());
                else if (n == 0)
                    notLoaded << emptyTrace(unescapeName(value) + QLatin1Char('/') + unescapeName(d));
                QVector<QPointF> list;
                list.reserve(n);
                for (int i = 0; i < n; ++i)
                    list.append(QPointF(times.at(i), values.at(i)));
                DataSeries record;
                record.setGroupName(source);
                record.setHeader(unescapeName(d));
                record.setNames(unescapeName(value), unescapeName(d));
                record.setTimeAxisHeader(timeName);
                points.append(list);
                records.append(record);
                emit reportProgress(kLoading, percent(done, total));
            }
            H5Gclose(group);
        }
        H5Gclose(sourceGroup);
    }
    if (traces >= 0)
        H5Gclose(traces);
    finishTraceLoading(filename, refusal, points, records, notLoaded);
}

void MultitraceProcessor::loadDataH5(QString path, HeaderMap headers)
{
    if (isBusy())
        return;
    reportStarted(kLoading);
    // A file from outside: the checker got through it before its tree was offered (the pass is
    // kept while the file stays as it was), else it is refused here with why.
    if (!HDF5Manager::passesCheck(path)) {
        reportFinished(kLoading);
        return;
    }
    const hid_t file = openAnyFile(path);
    if (file >= 0) {
        Hdf5Reader reader;
        QString refusal;
        QStringList notLoaded;
        for (const QString& key : headerGroups(headers)) {
            if (key == spikeResultsGroupKey)
                refusal = readSpikeResults(reader, file, headerValues(headers, key), key, &notLoaded);
            else if (key.contains(rasterGroupKey))
                refusal = readRasters(reader, file, headerValues(headers, key), key, &notLoaded);
            if (!refusal.isEmpty())
                break;
        }
        H5Fclose(file);
        finishPartLoading(path, refusal, notLoaded);
    } else {
        HDF5Manager::showReadError(path, kNoHdf5File);
    }
    reportFinished(kLoading);
}

void MultitraceProcessor::loadRastersFromHeaders(QStringList headers, QString rootHeader, QString filename)
{
    loadPartFromHeaders(headers, rootHeader, filename, &MultitraceProcessor::readRasters);
}

void MultitraceProcessor::loadSpikeResultsFromHeaders(QStringList headers, QString rootHeader, QString filename)
{
    loadPartFromHeaders(headers, rootHeader, filename, &MultitraceProcessor::readSpikeResults);
}

void MultitraceProcessor::loadPartFromHeaders(const QStringList& headers, const QString& rootHeader,
                                              const QString& filename, PartReader read)
{
    // An analysis file's tree was read from what the checker handed back; this reads the file
    // itself, so only once the checker got through it (refused here with why).
    if (!HDF5Manager::passesCheck(filename))
        return;
    const hid_t file = openAnyFile(filename);
    if (file < 0) {
        HDF5Manager::showReadError(filename, kNoHdf5File);
        return;
    }
    Hdf5Reader reader;
    QStringList notLoaded;
    const QString refusal = (this->*read)(reader, file, headers, rootHeader, &notLoaded);
    H5Fclose(file);
    finishPartLoading(filename, refusal, notLoaded);
}

QString MultitraceProcessor::readRasters(Hdf5Reader& reader, hid_t file, const QStringList& headers,
                                         const QString& root, QStringList* notLoaded)
{
    const hid_t rootGroup = openObject(file, root, H5I_GROUP);
    if (rootGroup < 0) {
        for (const QString& header : distinct(headers))
            *notLoaded << QStringLiteral("%1/%2: not in the file").arg(root, header);
        return QString();
    }
    QString refusal;
    for (const QString& header : distinct(headers)) {
        if (!refusal.isEmpty())
            break;
        const QString where = root + QLatin1Char('/') + header;
        const hid_t headerGroup = openObject(rootGroup, header, H5I_GROUP);
        if (headerGroup < 0) {
            *notLoaded << QStringLiteral("%1: not in the file").arg(where);
            continue;
        }
        bool listed = true;
        const QStringList members = reader.getMemberNames(headerGroup, &listed);
        if (!listed)
            *notLoaded << QStringLiteral("%1: its rasters cannot all be listed, %2 were found").arg(where).arg(members.size());
        for (const QString& member : members) {
            if (!refusal.isEmpty())
                break;
            const hid_t rasterGroup = openObject(headerGroup, member, H5I_GROUP);
            // Every part in member order, each in storage order, as one column.
            QVector<double> column;
            if (rasterGroup < 0)
                *notLoaded << QStringLiteral("%1/%2: it is no raster group that can be opened").arg(where, member);
            if (rasterGroup >= 0) {
                bool partsListed = true;
                const QStringList parts = reader.getMemberNames(rasterGroup, &partsListed);
                if (!partsListed)
                    *notLoaded << QStringLiteral("%1/%2: its parts cannot all be listed, %3 were found")
                                      .arg(where, member)
                                      .arg(parts.size());
                for (const QString& part : parts) {
                    const hid_t dataset = openObject(rasterGroup, part, H5I_DATASET);
                    if (dataset < 0)
                        continue; // a group among the parts
                    H5Dclose(dataset);
                    // The parts together must fit the column too.
                    const qint64 room = Hdf5Reader::containerBytes - qint64(column.size()) * qint64(sizeof(double));
                    QString lost;
                    const QVector<double> values = readDoublesOrSay(reader, part, rasterGroup, &refusal, &lost, room);
                    if (!refusal.isEmpty())
                        break;
                    if (!lost.isEmpty())
                        *notLoaded << QStringLiteral("%1/%2/%3: %4").arg(where, member, part, lost);
                    column += values;
                }
                H5Gclose(rasterGroup);
            }
            if (!refusal.isEmpty())
                break;
            cv::Mat raster;
            if (!column.isEmpty())
                raster = cv::Mat(column.size(), 1, CV_64F, column.data()).clone();
            emit finishLoadingRaster(raster, member);
        }
        H5Gclose(headerGroup);
    }
    H5Gclose(rootGroup);
    return refusal;
}

QString MultitraceProcessor::readSpikeResults(Hdf5Reader& reader, hid_t file, const QStringList& headers,
                                              const QString& root, QStringList* notLoaded)
{
    const hid_t rootGroup = openObject(file, root, H5I_GROUP);
    if (rootGroup < 0) {
        for (const QString& header : distinct(headers))
            *notLoaded << QStringLiteral("%1/%2: not in the file").arg(root, header);
        return QString();
    }
    const hid_t traces = openObject(file, kTracesGroup, H5I_GROUP);
    QString refusal;
    const QStringList sets = distinct(headers);
    for (int s = 0; s < sets.size(); ++s) {
        const QString& header = sets.at(s);
        const QString where = root + QLatin1Char('/') + header;
        const hid_t resultGroup = openObject(rootGroup, header, H5I_GROUP);
        if (resultGroup < 0) {
            *notLoaded << QStringLiteral("%1: not in the file").arg(where);
            continue;
        }
        if (!hasAttribute(resultGroup, "Header")) {
            *notLoaded << QStringLiteral("%1: it names no trace (no \"Header\" attribute)").arg(where);
            H5Gclose(resultGroup);
            continue;
        }
        SpikeResultsModel results;
        results.header = reader.readStringAttribute(kHeaderAttribute, resultGroup);
        results.note.clear();
        results.flag = true;
        spikeRecordTypes::readSettings(resultGroup, "SpikeFinderSettings", &results.settings);
        bool listed = true;
        const QStringList members = reader.getMemberNames(resultGroup, &listed);
        if (!listed)
            *notLoaded << QStringLiteral("%1: its spikes cannot all be listed, %2 members were found")
                              .arg(where)
                              .arg(members.size());
        for (const QString& member : members) {
            const hid_t spikeGroup = openObject(resultGroup, member, H5I_GROUP);
            if (spikeGroup < 0)
                continue; // the settings dataset
            SpikeRecord spike;
            // Without readable properties the spike keeps the values of a new record.
            SpikeProperties properties;
            if (spikeRecordTypes::readProperties(spikeGroup, "Properties", &properties)) {
            spike.amplitude = properties.amplitude;
            spike.duration = properties.duration;
            spike.peakToPeakInterval = properties.peakToPeakInterval;
            spike.pcaCoordinate = QPointF(properties.pcaCoordinate.x, properties.pcaCoordinate.y);
            spike.minCoordinate = QPointF(properties.minCoordinate.x, properties.minCoordinate.y);
            spike.maxCoordinate = QPointF(properties.maxCoordinate.x, properties.maxCoordinate.y);
            spike.group = properties.group;
            } else {
                *notLoaded << QStringLiteral("%1/%2/%3: cannot be read, the spike is loaded without its properties")
                                  .arg(where, member, kSpikeProperties);
            }
            // m pairs stored pair after pair: an m x 2 matrix, transposed to 2 x m. An odd
            // trailing value belongs to no pair and is left out.
            QString lost;
            QVector<double> pairs = readDoublesOrSay(reader, kDataDataset, spikeGroup, &refusal, &lost);
            if (!lost.isEmpty())
                *notLoaded << QStringLiteral("%1/%2/%3: %4, the spike is loaded without its waveform")
                                  .arg(where, member, kDataDataset, lost);
            const int m = pairs.size() / 2;
            if (m > 0)
                spike.waveform = cv::Mat(m, 2, CV_64F, pairs.data()).t();
            spike.color = QColor(QColorFlat::colorFromIndex(spike.group));
            results.spikes.append(spike);
            H5Gclose(spikeGroup);
            if (!refusal.isEmpty())
                break;
        }
        H5Gclose(resultGroup);
        if (!refusal.isEmpty())
            break;

        // The trace the spikes were found in: n x 2 of (time, value).
        cv::Mat trace;
        QString traceLost = QStringLiteral("not in the file");
        const hid_t traceGroup = openObject(traces, results.header, H5I_GROUP);
        if (traceGroup >= 0) {
            traceLost = QStringLiteral("it names no time axis");
            if (hasAttribute(traceGroup, "Time Axis Header")) {
                const QString timeName = reader.readStringAttribute(kTimeAxisHeader, traceGroup);
                hid_t timeGroup = openObject(traceGroup, kTracesGroup + QLatin1Char('/') + timeName, H5I_GROUP);
                if (timeGroup < 0)
                    timeGroup = openObject(traces, timeName, H5I_GROUP);
                traceLost = QStringLiteral("its time axis \"%1\" is not in the file").arg(timeName);
                if (timeGroup >= 0) {
                    QString timesLost;
                    QString valuesLost;
                    const QVector<double> times = readDoublesOrSay(reader, kDataDataset, timeGroup, &refusal, &timesLost);
                    const QVector<double> values =
                        refusal.isEmpty() ? readDoublesOrSay(reader, kDataDataset, traceGroup, &refusal, &valuesLost)
                                          : QVector<double>();
                    const int n = std::min(times.size(), values.size());
                    traceLost = !valuesLost.isEmpty()  ? QStringLiteral("its values: %1").arg(valuesLost)
                                : !timesLost.isEmpty() ? QStringLiteral("its times: %1").arg(timesLost)
                                                       : QStringLiteral("it holds no points");
                    if (n > 0) {
                        trace.create(n, 2, CV_64F);
                        for (int i = 0; i < n; ++i) {
                            trace.at<double>(i, 0) = times.at(i);
                            trace.at<double>(i, 1) = values.at(i);
                        }
                        if (times.size() != values.size())
                            *notLoaded << shortenedTrace(QStringLiteral("%1: trace %2").arg(where, results.header),
                                                         values.size(), times.size());
                    }
                    H5Gclose(timeGroup);
                }
            }
            H5Gclose(traceGroup);
        }
        if (!refusal.isEmpty())
            break;
        // A set whose trace cannot be read ends the reading: later sets are not reported.
        if (trace.empty()) {
            *notLoaded << QStringLiteral("%1: its trace \"%2\" cannot be loaded (%3)").arg(where, results.header, traceLost);
            if (s + 1 < sets.size())
                *notLoaded << QStringLiteral("%1: not loaded after it").arg(sets.mid(s + 1).join(QStringLiteral(", ")));
            break;
        }
        emit finishLoadingSpikes(results, trace, results.header);
    }
    if (traces >= 0)
        H5Gclose(traces);
    H5Gclose(rootGroup);
    return refusal;
}

/*
 * Shared scaffolding for the kvgui tests. run() sets the environment, registers the QML types and
 * creates a TemporaryBase before the application, so program data goes to a scratch XDG_DATA_HOME
 * that is restored only after the application is gone. addSetterRows fills a QTest data table
 * whose columns checkFetchedSetterCase reads back in the matching test function, and both funnel
 * into checkSetterRule. The other helpers measure what tests assert on: captured log lines, colour
 * contrast, peak resident memory, event loop stalls and files opened in a watched folder.
 */
#include "TestSupport.h"

#include "kvgui/Defs.h"
#include "kvgui/QmlTypes.h"
#include "kvgui/SafeReplace.h"
#include "kvgui/System.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QMetaProperty>
#include <QSignalSpy>

#include <malloc.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

namespace kvgui::testing {

// qgetenv gives a null array when the variable is unset, so the destructor can tell unset from
// empty.
TemporaryBase::TemporaryBase()
    : previous(qgetenv("XDG_DATA_HOME"))
{
    // qFatal aborts the run.
    if (!dir.isValid())
        qFatal("no temporary folder");
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
}

TemporaryBase::~TemporaryBase()
{
    // What the program deletes in the background below it goes first, however long it takes.
    kvgui::safereplace::waitForBackgroundRemovals(std::chrono::minutes(10));
    // Restores the variable exactly: unset if it was unset before, otherwise its old value.
    if (previous.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}

LogRecorder::LogRecorder()
    : previousLevel(common::Log::getLevel())
{
    common::Log::setLevel(common::LogLevel::TraceLo);
    // The callback may run on other threads, hence the mutex around recorded.
    common::Log::setCallback([this](common::LogLevel level, const std::string &line) {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.append({level, QString::fromStdString(line)});
    });
}

LogRecorder::~LogRecorder()
{
    // The callback goes before anything else, so no log line reaches a recorder that is being
    // destroyed.
    common::Log::setCallback({});
    common::Log::setLevel(previousLevel);
}

QStringList LogRecorder::lines() const
{
    std::lock_guard<std::mutex> lock(mutex);
    QStringList result;
    for (const auto &line : recorded)
        result.append(line.second);
    return result;
}

// Needs the exact level and a substring of the line.
QStringList LogRecorder::matching(common::LogLevel level, const QString &text) const
{
    std::lock_guard<std::mutex> lock(mutex);
    QStringList result;
    for (const auto &line : recorded)
        if (line.first == level && line.second.contains(text))
            result.append(line.second);
    return result;
}

// The property must exist, be writable and notify through the named signal. Its current value must
// differ from c.value so that the write is a change, the write must emit exactly once with the new
// value, and writing the same value again must emit nothing.
void checkSetterRule(QObject &object, const SetterCase &c)
{
    const QMetaObject *meta = object.metaObject();
    const QMetaProperty property = meta->property(meta->indexOfProperty(c.property));
    // indexOfProperty gives -1 for an unknown name, and property(-1) is invalid, which fails here.
    QVERIFY2(property.isValid(), c.property);
    QVERIFY2(property.isWritable(), c.property);
    QCOMPARE(QByteArray(property.notifySignal().name()), QByteArray(c.notifySignal));

    QSignalSpy spy(&object, property.notifySignal());
    QVERIFY2(property.read(&object) != c.value, c.property);
    QVERIFY(property.write(&object, c.value));
    QCOMPARE(property.read(&object), c.value);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).value(0), c.value);
    QVERIFY(property.write(&object, c.value));
    QCOMPARE(spy.count(), 1);
}

// Meant for a _data function; the column names must match the QFETCH names in
// checkFetchedSetterCase.
void addSetterRows(std::initializer_list<SetterCase> cases)
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("signal");
    for (const SetterCase &c : cases)
        QTest::newRow(c.property) << QByteArray(c.property) << c.value << QByteArray(c.notifySignal);
}

void checkFetchedSetterCase(QObject &object)
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, signal);
    // The fetched arrays outlive this call, so their constData pointers stay valid.
    checkSetterRule(object, {property.constData(), value, signal.constData()});
}

QString profileFolder(const QString &name)
{
    return getProfilesDirectoryPath() + QLatin1Char('/') + name;
}

QQuickView *mainView()
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (auto *view = qobject_cast<QQuickView *>(window))
            return view;
    return nullptr;
}

bool isPrivateFile(const QString &path)
{
    // Only exactly owner read and write passes; any group, other or execute bit makes it false.
    return QFileInfo(path).permissions() ==
           (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// QVERIFY and QCOMPARE return early from this function on failure, and the failure is recorded in
// the running test.
void writeFile(const QString &path, const QByteArray &text)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(text), text.size());
}

// Empty on an open failure, which looks the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

namespace {

template <typename Application>
int run(int argc, char **argv, QObject &tests)
{
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QCoreApplication::setApplicationName(QStringLiteral("kvgui"));
    QCoreApplication::setOrganizationName(QString());
    registerQmlTypes("KvGUI", true);
    // A System makes its base directory at once: never below the real home.
    const TemporaryBase base;
    Application app(argc, argv);
    return QTest::qExec(&tests, argc, argv);
}

} // namespace

int runTests(int argc, char **argv, QObject &tests)
{
    return run<QGuiApplication>(argc, argv, tests);
}

int runSystemTests(int argc, char **argv, QObject &tests)
{
    return run<System>(argc, argv, tests);
}

// The tests are queued for the first pass of the event loop, so they run inside exec(); status
// stays 1 if they never run.
int execWithTests(System &application, QObject &tests, int argc, char **argv)
{
    int status = 1;
    QTimer::singleShot(0, &application, [&] {
        status = QTest::qExec(&tests, argc, argv);
        QCoreApplication::exit(0);
    });
    application.exec();
    return status;
}

// Linearises each sRGB channel, weights it into a luminance and returns (lighter + 0.05) / (darker
// + 0.05). Black against white gives 1.05 / 0.05 = 21, and equal colours give 1.
double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

// A field of /proc/self/status in KiB.
long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    }
    return 0;
}

} // namespace

OpenedFiles::OpenedFiles(const QString &folder)
    : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    QVERIFY(fd >= 0);
    QVERIFY(inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_OPEN) >= 0);
}

OpenedFiles::~OpenedFiles()
{
    if (fd >= 0)
        close(fd);
}

QStringList OpenedFiles::read(int timeoutMilliseconds)
{
    QStringList names;
    pollfd ready{fd, POLLIN, 0};
    // Only the first event is waited for, up to the timeout; after that the loop drains whatever
    // is queued.
    if (poll(&ready, 1, timeoutMilliseconds) <= 0)
        return names;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0) // not the folder itself
                names.append(QFile::decodeName(event->name));
            // Each record is a header plus len name bytes, so the next one starts after both.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return names;
}

QStringList OpenedFiles::take()
{
    // Names gathered by waitWithoutEvents come first, then anything still queued; the result is
    // sorted, and duplicates stay.
    QStringList names = pending + read(0);
    pending.clear();
    names.sort();
    return names;
}

bool OpenedFiles::waitWithoutEvents(const QStringList &names, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    const auto allSeen = [&] {
        return std::all_of(names.cbegin(), names.cend(), [&](const QString &name) { return pending.contains(name); });
    };
    // Waits in slices of at most 100 ms; what arrives is kept in pending for take().
    while (!allSeen() && !deadline.hasExpired())
        pending += read(int(std::min<qint64>(deadline.remainingTime(), 100)));
    return allSeen();
}

PeakMemory::PeakMemory()
{
    // Gives freed heap back to the system first; writing "5" to clear_refs resets the peak (VmHWM)
    // to the current resident size.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    base = statusKiB("VmRSS:");
}

double PeakMemory::growthMiB() const
{
    // Peak since construction minus the starting size: a base of 200000 KiB and a VmHWM of 251200
    // KiB give 50 MiB.
    return double(statusKiB("VmHWM:") - base) / 1024;
}

EventLoopGaps::EventLoopGaps()
    : timer(new QTimer)
{
    // An interval of 0 fires on every pass of the event loop, so the longest gap between firings
    // is the longest stall.
    timer->setInterval(0);
    clock.start();
    QObject::connect(timer, &QTimer::timeout, [this] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    timer->start();
}

EventLoopGaps::~EventLoopGaps()
{
    // The timer has no parent, so it is deleted here; the connection goes with it.
    delete timer;
}

qsizetype longestLine(const QStringList &lines)
{
    qsizetype longest = 0;
    for (const QString &line : lines)
        if (!line.contains(QLatin1String(") TL SOCKET")))
            longest = std::max(longest, line.size());
    return longest;
}

} // namespace kvgui::testing

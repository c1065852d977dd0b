#pragma once
// What every test of the application core shares: a base directory in a temporary folder, a
// recorder of log lines, a check of the setter rule and the test program's main.
#include "common/Log.h"

#include <QObject>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QQuickView>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <mutex>

namespace kvgui {
class System;
}

namespace kvgui::testing {

/// Points the platform's data location into a fresh temporary folder for its lifetime, so the
/// base directory is <temporary folder>/kvgui and nothing touches the real home. It goes once
/// the program's background deletions have ended.
class TemporaryBase {
public:
    TemporaryBase();
    ~TemporaryBase();
    TemporaryBase(const TemporaryBase &) = delete;
    TemporaryBase &operator=(const TemporaryBase &) = delete;

    QString root() const { return dir.path(); }
    /// What the application should take as its base directory.
    QString base() const { return dir.path() + QStringLiteral("/kvgui"); }

private:
    QTemporaryDir dir;
    QByteArray previous;
};

/// Records every log line written during its lifetime (whatever the configured threshold).
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();

    QStringList lines() const;
    /// The lines at level that contain text.
    QStringList matching(common::LogLevel level, const QString &text) const;

private:
    mutable std::mutex mutex;
    QList<QPair<common::LogLevel, QString>> recorded;
    common::LogLevel previousLevel;
};

/// One writable property: writing value must emit notifySignal once with it, writing it again
/// nothing.
struct SetterCase {
    const char *property;
    QVariant value;
    const char *notifySignal;
};
void checkSetterRule(QObject &object, const SetterCase &c);
/// The rows of a data function, one per case, for checkFetchedSetterCase().
void addSetterRows(std::initializer_list<SetterCase> cases);
/// checkSetterRule() for the current row.
void checkFetchedSetterCase(QObject &object);

/// The folder of the profile name below the profiles folder.
QString profileFolder(const QString &name);

/// Counts the emissions of a signal whose arguments QSignalSpy cannot store (references to
/// QObjects).
template <typename Object, typename... Args>
std::shared_ptr<int> countEmissions(Object *object, void (Object::*signal)(Args...))
{
    auto count = std::make_shared<int>(0);
    QObject::connect(object, signal, object, [count] { ++*count; });
    return count;
}

/// The application's main view (its first Quick window), or null before it exists.
QQuickView *mainView();

/// Only the owner may read and write it.
bool isPrivateFile(const QString &path);

/// Writes text to path (creating folders); fails the test when it cannot.
void writeFile(const QString &path, const QByteArray &text);
QByteArray readFile(const QString &path);

/// main() of a test program: a GUI application named "kvgui" with the QML types registered.
int runTests(int argc, char **argv, QObject &tests);
/// The same with a kvgui::System as the application object.
int runSystemTests(int argc, char **argv, QObject &tests);
/// Runs the application's event loop (System::exec, which shows the main window) and the tests
/// inside it, once it runs; ends the application after them and gives the tests' status.
int execWithTests(System &application, QObject &tests, int argc, char **argv);

/// The growth of the process's peak resident memory from the moment it is made: the peak is
/// reset to what is resident now (the heap trimmed first).
class PeakMemory {
public:
    PeakMemory();
    double growthMiB() const;

private:
    long base = 0;
};

/// The files of a folder that were opened, by any thread, seen through inotify from the moment
/// it is made (a folder put in the place of the watched one is not watched).
class OpenedFiles {
public:
    explicit OpenedFiles(const QString &folder);
    ~OpenedFiles();
    OpenedFiles(const OpenedFiles &) = delete;
    OpenedFiles &operator=(const OpenedFiles &) = delete;

    /// The names of the files opened since the last call, once per opening, sorted.
    QStringList take();
    /// Waits, without handling any event of this thread, until each of names has been opened
    /// (since the last take()) or milliseconds have passed; whether they all were. A file
    /// opened by work that runs in this thread's event loop is therefore never seen.
    bool waitWithoutEvents(const QStringList &names, int milliseconds);

private:
    int fd = -1;
    QStringList pending; ///< seen by waitWithoutEvents(), not taken yet
    QStringList read(int timeoutMilliseconds);
};

/// The longest time the GUI thread's event loop took to come round again while one lives: a
/// zero timer's longest gap between two of its turns, in milliseconds. What a user sees as a
/// frozen page (a layout, a binding, a frame that takes long) shows here.
class EventLoopGaps {
public:
    EventLoopGaps();
    ~EventLoopGaps();
    EventLoopGaps(const EventLoopGaps &) = delete;
    EventLoopGaps &operator=(const EventLoopGaps &) = delete;
    qint64 longestMs() const { return longest; }

private:
    QTimer *timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

/// The longest of lines, leaving out the TraceLo dumps of bytes, whose length is that of what
/// was sent or received.
qsizetype longestLine(const QStringList &lines);

/// The contrast ratio of two colours as the web's accessibility guidelines reckon it, from
/// 1 (none) to 21 (black on white); text needs 4.5 at least.
double contrastRatio(const QColor &a, const QColor &b);

} // namespace kvgui::testing

#define KVGUI_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char **argv)                                                              \
    {                                                                                            \
        TestClass tests;                                                                         \
        return ::kvgui::testing::runTests(argc, argv, tests);                                   \
    }

#define KVGUI_SYSTEM_TEST_MAIN(TestClass)                                                        \
    int main(int argc, char **argv)                                                              \
    {                                                                                            \
        TestClass tests;                                                                         \
        return ::kvgui::testing::runSystemTests(argc, argv, tests);                             \
    }

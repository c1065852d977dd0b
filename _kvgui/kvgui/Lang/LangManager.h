#pragma once
// Keeps the installed translations current while the language page is shown.
#include "kvgui/Download/DownloadManager.h"
#include "kvgui/Lang/LangInfo.h"
#include "kvgui/Lang/LangListModel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <string>

namespace kvgui::lang {

/// Between start() and stop() it runs one cycle after another: download the language package
/// from the configuration's languagesPackageRemoteUrl (read at each cycle) and have it unpacked
/// as the base directory's lang folder, then list the translations found there ("<tag>.qm"
/// directly in the folder, letter case included, as the application's translator opens it)
/// with English always first, and start the next cycle 3 seconds after
/// the download has ended, whatever its outcome. The folder is only ever replaced as a whole by
/// a completely unpacked package: a failed, cancelled or timed-out download leaves it as it
/// was, and the list is rebuilt from what is there. Each download's temporary paths are made
/// from its own URL, so a URL that could not be used leaves nothing behind for the next one.
///
/// The manager never picks a language: `language` stays null until selectLanguage() is given a
/// row, and a new list keeps the selection only while it holds an equal locale. start() has
/// what is installed listed at once, so that a download that takes long holds nobody back.
///
/// A folder is read up to maxFolderEntries entries: a package may hold far more (up to the
/// extractor's limit), and the folder is read at every cycle. A file whose name is no known
/// language, and a folder past the bound, are logged once for as long as the folder holds them.
///
/// Only translations that pass their check (CheckedTranslator, as the application loads them)
/// are offered; each that does not is left out with a warning, once while the folder holds
/// it. A package that would offer one is refused whole (DOWNLOADSTATUS_ARCHIVE_ERROR,
/// FAILURE_DAMAGED_TRANSLATION), before it replaces the folder. A file is read and checked
/// once: its verdict is kept for as long as its path, size and times stay the same. The
/// extractor's thread checks what a package brings before it is installed, and its verdicts
/// come with the download's outcome, so an installed package is not read again.
///
/// No translation is read on the GUI thread (a file may be up to 64 MiB): the folder is listed
/// on a thread of its own, one listing at a time, and the list is posted back. start() has what
/// is installed listed at once; at the end of each download the folder is listed again, and
/// the cycle ends (running false, the pause begins) when the new list is in.
///
/// A download that fails the same way at every cycle is logged once, and then once a minute
/// with the number of failures not logged (DownloadManager::holdBackRepeatedFailures()); a
/// new cause is logged at once.
///
/// A GUI thread object (the unpacking runs in the download manager's worker thread, the
/// listings on the listing thread). Cycles run only where the application object is a
/// kvgui::System. Its destruction waits for a running listing, at most the check of one file.
class LangManager : public QObject {
    Q_OBJECT
    /// Always the same embedded model; languagesChanged is therefore never emitted.
    Q_PROPERTY(kvgui::lang::LangListModel *languages
               READ languages NOTIFY languagesChanged FINAL)
    /// The selected entry of the list, or null.
    Q_PROPERTY(kvgui::lang::LangInfo *language
               READ language NOTIFY languageChanged FINAL)
    /// The download's progress, 0 to 1.
    Q_PROPERTY(double progress
               READ progress NOTIFY progressChanged FINAL)
    /// Whether a cycle runs: its download (with its unpacking) and the listing after it.
    Q_PROPERTY(bool running
               READ running NOTIFY runningChanged FINAL)
    Q_PROPERTY(kvgui::DownloadManager *downloadManager
               READ downloadManager CONSTANT FINAL)

public:
    /// How long a download may go without progress before it is cancelled.
    static constexpr int downloadTimeoutSeconds = 6;
    /// How long a whole download may take: a server that sends just enough never to count as
    /// stalled still ends, and the next cycle follows. The largest package (64 MiB) needs
    /// about 110 KB/s for it.
    static constexpr int downloadDeadlineSeconds = 10 * 60;
    /// The pause between the end of one download and the start of the next.
    static constexpr int cyclePauseMilliseconds = 3000;
    /// How many entries of the languages folder are read (the locale database knows a few
    /// hundred languages).
    static constexpr int maxFolderEntries = 1000;

    explicit LangManager(QObject *parent = nullptr);
    ~LangManager() override;

    LangListModel *languages() { return &model; }
    LangInfo *language() const { return m_language.data(); }
    double progress() const;
    bool running() const { return !idle; }
    DownloadManager *downloadManager() { return &m_downloadManager; }

    /// Starts the cycles with one at once (none while a cycle runs: that one schedules the next).
    Q_INVOKABLE void start();
    /// Ends the repetition and cancels a running download, which still ends with a new list.
    Q_INVOKABLE void stop();
    /// Selects the entry of row idx, or nothing outside the rows; signals it in every case.
    Q_INVOKABLE void selectLanguage(int idx);

signals:
    void languagesChanged(kvgui::lang::LangListModel *languages);
    void languageChanged(kvgui::lang::LangInfo *language);
    void languageIdxChanged(int idx);
    void progressChanged(double progress);
    void runningChanged(bool running);

private slots:
    void onTimeout();
    void onCycleFinished();
    void onProgress(double progress);

private:
    /// What a languages folder offers.
    struct Listing {
        QList<QLocale> languages;    ///< English first, then one per translation file
        QSet<QString> unknown;       ///< base names of "*.qm" files that name no language
        QHash<QString, QString> damaged; ///< paths of translations that fail their check, and why
        bool overflow = false;       ///< the folder holds more than maxFolderEntries entries
    };
    /// What a translation file's check found, with what the file was like when it was read.
    struct Verdict {
        qint64 size = -1;
        QDateTime modified;
        QDateTime changed; ///< the last change of its metadata, which no program sets at will
        QString problem;   ///< empty: sound
    };
    using Verdicts = QHash<QString, Verdict>; ///< by path
    using VerdictsByName = QHash<QString, Verdict>; ///< by file name, of one folder
    /// What the check of the translation file says, with what it was like before it was read.
    static Verdict checkTranslation(const QFileInfo &file);
    /// The check of an unpacked package in folder (in the extractor's thread): every translation
    /// it would offer must pass; verdicts receives each one's verdict.
    static DownloadManager::FailureReason checkPackage(const QString &folder, std::string &why,
                                                       VerdictsByName &verdicts);
    /// verdicts: those of the last listing, replaced by those of this one; a file whose entry
    /// still matches is not read again. Ends early, with what it has, once ending is set.
    static Listing readLanguages(const QString &folder, Verdicts &verdicts, const std::atomic_bool &ending);
    /// Has the language folder listed on the listing thread, with the verdicts that installed
    /// (by name, of the files just put there) taken as known; the list comes to showListing().
    void listLanguages(VerdictsByName installed, bool endsCycle);
    /// Shows a listing: its warnings, the new list and the selection moved into it; a listing
    /// at the end of a download ends the cycle.
    void showListing(const Listing &listing, bool endsCycle);

    QTimer cycleTimer;
    DownloadManager m_downloadManager;
    std::atomic_bool started{false};
    std::atomic_bool idle{true};
    LangListModel model;
    QString languageFolder;
    LangInfoPtr m_language;
    /// What the last listing logged, so that the next one logs only what is new.
    QSet<QString> reportedUnknown;
    QSet<QString> reportedDamaged;
    bool reportedOverflow = false;

    // --- the listing thread only (its jobs run one after another) ---
    Verdicts verdicts;
    // --- set by the destructor, read by the listing thread ---
    std::atomic_bool ending{false};
    // --- the listing thread, waited for by the destructor before any other member goes ---
    QThreadPool listingThread;
};

} // namespace kvgui::lang

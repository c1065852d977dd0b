#include "kvgui/SafeReplace.h"

#include "common/Exception.h"
#include "common/Log.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kvgui::safereplace {

namespace fs = boost::filesystem;
using common::Log;
using common::LogLevel;

namespace {

const std::string ownedMark = ".kvgui-";
// The longest file name the file systems the program runs on take.
constexpr std::size_t longestFileName = 255;

boost::system::error_code systemError(int error)
{
    return {error, boost::system::system_category()};
}

bool present(const fs::path &path)
{
    boost::system::error_code ignored; // a path that cannot be looked at counts as missing
    return fs::exists(fs::symlink_status(path, ignored));
}

// Deletes path and everything below it, one entry at a time, until stop is raised; links are
// removed, never followed. False when it stopped or an entry could not be deleted (logged).
bool removeTree(const fs::path &path, const std::atomic<bool> &stop)
{
    boost::system::error_code failed;
    const fs::file_status status = fs::symlink_status(path, failed);
    if (!fs::exists(status))
        return true;
    if (fs::is_directory(status)) {
        // Folders go once they are empty: after everything below them, deepest first.
        std::vector<fs::path> folders{path};
        fs::recursive_directory_iterator entry(path, failed);
        for (const fs::recursive_directory_iterator end; !failed && entry != end && !stop; entry.increment(failed)) {
            if (fs::is_directory(entry->symlink_status(failed)))
                folders.push_back(entry->path());
            else
                fs::remove(entry->path(), failed);
            if (failed)
                break;
        }
        if (stop)
            return false;
        for (auto folder = folders.rbegin(); !failed && folder != folders.rend(); ++folder)
            fs::remove(*folder, failed);
    } else {
        fs::remove(path, failed);
    }
    if (failed)
        Log(LogLevel::Warning) << "can not delete " << path.string() << ": " << failed.message()
                               << "; the next start tries again";
    return !failed;
}

// The one thread of the process that deletes what was discarded: it runs while there is
// something to delete. At exit it stops the deletion under way after its current entry.
class Remover {
public:
    static Remover &instance()
    {
        static Remover remover;
        return remover;
    }

    void add(const fs::path &path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ending)
            return;
        if (!running) {
            if (thread.joinable())
                thread.join(); // it has left serve() already
            thread = std::thread([this] { serve(); });
            running = true;
        }
        queue.push_back(path);
        ++pending;
    }

    bool waitUntilDone(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, timeout, [this] { return pending == 0; });
    }

    ~Remover()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        stop = true;
        if (thread.joinable())
            thread.join();
    }

private:
    Remover() = default;

    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            if (ending || queue.empty()) {
                running = false;
                return;
            }
            const fs::path path = queue.front();
            queue.pop_front();
            lock.unlock();
            if (removeTree(path, stop))
                Log(LogLevel::Debug) << "deleted " << path.string();
            lock.lock();
            --pending;
            done.notify_all();
        }
    }

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable done;
    // --- guarded by mutex ---
    std::deque<fs::path> queue;
    std::size_t pending = 0; ///< queued or being deleted
    bool ending = false;
    bool running = false; ///< thread is in serve()
    std::thread thread;
};

// A free path for an owned name of purpose beside path: the plain one, else one whose name
// carries "~<n>" (or is "~<n>" alone, where the name would be too long).
fs::path freeOwnedPath(const fs::path &path, const char *purpose)
{
    const fs::path folder = path.parent_path();
    std::string name = path.filename().string();
    isOwnedName(name, &name); // an owned name is put aside under the name it is for
    fs::path candidate = folder / ownedName(name, purpose);
    for (unsigned n = 2; present(candidate) && n < 100000; ++n) {
        std::string numbered = ownedName(name + "~" + std::to_string(n), purpose);
        if (numbered.size() > longestFileName)
            numbered = ownedName("~" + std::to_string(n), purpose);
        candidate = folder / numbered;
    }
    return candidate;
}

// An aside left at target by a run cut between the two renames of replace(): back in place
// where target is missing, discarded (into toRemove) where it is not.
void settleAside(const fs::path &aside, const fs::path &target, std::vector<fs::path> &toRemove)
{
    if (!present(target)) {
        fs::rename(aside, target);
        Log(LogLevel::Notice) << "put back " << target.string()
                              << ": the run that replaced it ended between its two renames";
        return;
    }
    toRemove.push_back(putAside(aside, purposeDiscarded));
    Log(LogLevel::Notice) << "removing the old copy of " << target.string()
                          << ": the run that replaced it ended between its two renames";
}

} // namespace

std::string ownedName(const std::string &name, const char *purpose)
{
    return "." + name + ownedMark + purpose;
}

fs::path ownedPath(const fs::path &path, const char *purpose)
{
    return path.parent_path() / ownedName(path.filename().string(), purpose);
}

bool isOwnedName(const std::string &fileName, std::string *name, std::string *purpose)
{
    const std::size_t mark = fileName.rfind(ownedMark);
    if (fileName.size() < 2 || fileName.front() != '.' || mark == std::string::npos || mark < 2)
        return false;
    const std::string found = fileName.substr(mark + ownedMark.size());
    if (found.empty() || found.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
        return false;
    if (name)
        *name = fileName.substr(1, mark - 1);
    if (purpose)
        *purpose = found;
    return true;
}

bool isNoSpace(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

boost::system::error_code syncFile(int descriptor)
{
    if (::fsync(descriptor) != 0 && errno != EINVAL)
        return systemError(errno);
    return {};
}

boost::system::error_code syncTree(const fs::path &folder)
{
#ifdef __linux__
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = descriptor < 0 || ::syncfs(descriptor) != 0 ? errno : 0;
    if (descriptor >= 0)
        ::close(descriptor);
    return error != 0 ? systemError(error) : boost::system::error_code();
#else
    (void)folder;
    ::sync();
    return {};
#endif
}

fs::path putAside(const fs::path &path, const char *purpose)
{
    const fs::path aside = freeOwnedPath(path, purpose);
    fs::rename(path, aside);
    return aside;
}

boost::system::error_code replace(const fs::path &replacement, const fs::path &target)
{
    const fs::path aside = ownedPath(target, purposeAside);
    if (present(aside)) {
        std::vector<fs::path> toRemove;
        settleAside(aside, target, toRemove);
        removeInBackground(toRemove);
    }

    const fs::file_status targetStatus = fs::symlink_status(target);
    const bool fileOverFile = fs::is_regular_file(targetStatus) && fs::is_regular_file(fs::symlink_status(replacement));
    if (!fs::exists(targetStatus) || fileOverFile) {
        fs::rename(replacement, target);
        return {};
    }

    fs::rename(target, aside);
    boost::system::error_code renamed;
    fs::rename(replacement, target, renamed);
    if (renamed) {
        boost::system::error_code ignored; // the rename's own error is the one reported
        fs::rename(aside, target, ignored);
        throw fs::filesystem_error("can not rename", replacement, target, renamed);
    }
    return discard(aside);
}

boost::system::error_code discard(const fs::path &path)
{
    if (!present(path))
        return {};
    try {
        removeInBackground(putAside(path, purposeDiscarded));
    } catch (const fs::filesystem_error &e) {
        return e.code();
    }
    return {};
}

void removeInBackground(const fs::path &path)
{
    Remover::instance().add(path);
}

void removeInBackground(const std::vector<fs::path> &paths)
{
    for (const fs::path &path : paths)
        removeInBackground(path);
}

bool waitForBackgroundRemovals(std::chrono::milliseconds timeout)
{
    return Remover::instance().waitUntilDone(timeout);
}

void settle(const fs::path &folder, std::vector<fs::path> &toRemove)
{
    boost::system::error_code unreadable;
    fs::directory_iterator entry(folder, unreadable);
    if (unreadable)
        return; // no folder: nothing was left in it
    // The names first: settling renames entries of the folder being listed.
    std::vector<fs::path> owned;
    for (const fs::directory_iterator end; entry != end; entry.increment(unreadable)) {
        if (unreadable)
            break;
        if (isOwnedName(entry->path().filename().string()))
            owned.push_back(entry->path());
    }
    for (const fs::path &path : owned) {
        std::string name;
        std::string purpose;
        isOwnedName(path.filename().string(), &name, &purpose);
        try {
            if (purpose == purposeSave) {
                if (fs::is_directory(fs::symlink_status(path)))
                    continue; // a save makes files only
                fs::remove(path);
                Log(LogLevel::Notice) << "removed " << path.string() << ", the temporary file of a save that never ended";
            } else if (purpose == purposeAside) {
                settleAside(path, folder / name, toRemove);
            } else if (purpose == purposeRemoved || purpose == purposeDiscarded) {
                toRemove.push_back(path);
                Log(LogLevel::Notice) << "removing " << path.string() << ", left by a run that ended while it was deleted";
            }
        } catch (const std::exception &e) {
            Log(LogLevel::Warning) << "can not settle " << path.string() << ": " << common::failureReason(e);
        }
    }
}

} // namespace kvgui::safereplace

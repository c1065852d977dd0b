#pragma once
// How the program changes what it keeps below the base directory so that a run cut short at
// any moment (killed, or the power gone) leaves either the old or the new state, and leftovers
// that the next start knows for the program's own.
//
// Every name the program makes beside what it changes is an owned name,
//
//   ".<name>.kvgui-<purpose>"
//
// for the entry <name> of the same folder:
// - "save":      the new file of a save, renamed over <name> once its bytes are on disk
//                (qmldoc::write());
// - "aside":     the old <name> while replace() puts the new one in its place;
// - "removed":   a profile folder being removed (ProfileConfig::removeFiles());
// - "discarded": what is being deleted in the background (discard()); <name> may carry
//                "~<n>" when the plain name was taken.
// settle() puts right what a run left under these names, and only under these: a file or
// folder of any other name is never touched, whatever it looks like (an earlier version's
// ".qml.old" may as well be a user's backup, so it stays too).
//
// Deletions that may be large (an old project of 100,000 files) never hold the thread that
// asks for them: discard() renames at once and deletes in one background thread of the
// process. That thread ends at exit after the entry it is deleting; what it did not finish
// keeps its owned name, and the next start deletes it.
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kvgui::safereplace {

inline constexpr char purposeSave[] = "save";
inline constexpr char purposeAside[] = "aside";
inline constexpr char purposeRemoved[] = "removed";
inline constexpr char purposeDiscarded[] = "discarded";
/// What an owned name adds to the name: "." before it, ".kvgui-" and the purpose after it.
template <std::size_t N>
constexpr std::size_t ownedNameExtra(const char (&)[N])
{
    return 1 + 7 + (N - 1);
}

/// ".<name>.kvgui-<purpose>".
std::string ownedName(const std::string &name, const char *purpose);
/// The owned name of purpose for path, beside it.
boost::filesystem::path ownedPath(const boost::filesystem::path &path, const char *purpose);
/// Whether fileName is an owned name; its name and purpose when it is.
bool isOwnedName(const std::string &fileName, std::string *name = nullptr, std::string *purpose = nullptr);

/// Whether a system error number says that the device has no room (full, or over a quota).
bool isNoSpace(int error);

/// Puts the bytes written to the open file descriptor on the disk. A file system that cannot
/// sync (EINVAL) has nothing more to give: no error then.
boost::system::error_code syncFile(int descriptor);
/// Puts everything written below folder on the disk: its whole file system at once, which
/// costs one call however many files were written.
boost::system::error_code syncTree(const boost::filesystem::path &folder);

/// Renames path to a free owned name of purpose beside it and returns that name. Throws
/// boost::filesystem's error when it cannot be renamed: path is then as it was.
boost::filesystem::path putAside(const boost::filesystem::path &path, const char *purpose);

/// Puts replacement in the place of target, so that target is the old or the new one at every
/// moment a run may be cut. A file replaces a file in one rename; anything else at target is
/// put aside first ("aside") and discarded once replacement is in place, or put back when the
/// rename fails. An aside left by a cut run is settled first (put back where target is missing).
/// Throws boost::filesystem's error when replacement cannot be put in place: target is as it
/// was. The result is the error of putting the old target out of the way (empty: it went).
boost::system::error_code replace(const boost::filesystem::path &replacement, const boost::filesystem::path &target);

/// Takes path away at once (renamed to a "discarded" name) and deletes it in the background.
/// A missing path is no error; one that cannot be renamed stays as it was (the error).
boost::system::error_code discard(const boost::filesystem::path &path);
/// Deletes path, an owned name that nothing else uses any more, in the background.
void removeInBackground(const boost::filesystem::path &path);
void removeInBackground(const std::vector<boost::filesystem::path> &paths);
/// Waits until the background deletions asked for so far have ended; false when timeout came
/// first. For tests and benchmarks, and for pages that must see the disk settled.
bool waitForBackgroundRemovals(std::chrono::milliseconds timeout);

/// Puts right what a run cut short left under owned names in folder (not below it): an
/// unfinished save is removed, an aside goes back where its entry is missing and is discarded
/// where it is not, and removed and discarded entries are given back in toRemove, for
/// removeInBackground() once the caller is ready for it. Each change is logged; one that fails
/// is logged as a warning and the rest goes on.
void settle(const boost::filesystem::path &folder, std::vector<boost::filesystem::path> &toRemove);

} // namespace kvgui::safereplace

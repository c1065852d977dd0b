/*
 * Puts a replacement file or folder in place by renaming; the old target is kept aside beside it
 * until the new one is in place, and an aside copy left by an earlier run is settled first.
 */
#include "kvgui/Download/ReplacePath.h"

#include <boost/filesystem/operations.hpp>

namespace kvgui {

namespace fs = boost::filesystem;

fs::path asidePath(const fs::path &target)
{
    // For target /data/proj the aside path is /data/.proj.old.
    return target.parent_path() / ("." + target.filename().string() + ".old");
}

bool settleAside(const fs::path &target)
{
    const fs::path aside = asidePath(target);
    if (!fs::exists(fs::symlink_status(aside)))
        return false;
    if (fs::exists(fs::symlink_status(target)))
        fs::remove_all(aside);
    else
        fs::rename(aside, target);
    return true;
}

boost::system::error_code replacePath(const fs::path &replacement, const fs::path &target)
{
    settleAside(target);
    const fs::path aside = asidePath(target);

    const fs::file_status targetStatus = fs::symlink_status(target);
    const bool fileOverFile = fs::is_regular_file(targetStatus) && fs::is_regular_file(fs::symlink_status(replacement));
    // A missing target, or a regular file replaced by a regular file, takes one rename and no
    // aside copy.
    if (!fs::exists(targetStatus) || fileOverFile) {
        fs::rename(replacement, target);
        return {};
    }

    fs::rename(target, aside);
    boost::system::error_code renamed;
    fs::rename(replacement, target, renamed);
    // The old target is renamed back first, so target is as it was when the error is thrown.
    if (renamed) {
        boost::system::error_code ignored; // the rename's own error is the one reported
        fs::rename(aside, target, ignored);
        throw fs::filesystem_error("can not rename", replacement, target, renamed);
    }
    boost::system::error_code removed;
    fs::remove_all(aside, removed);
    return removed;
}

} // namespace kvgui

#pragma once
// Putting a finished download (a file or an unpacked folder) in the place of its target so that
// the old target stays until the new one is in place.
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace kvgui {

/// Renames replacement to target. A file replaces a file at once; anything else that stands at
/// target is first moved aside (to ".<name>.old" beside it), and removed only once replacement
/// is in place; when the rename fails it is moved back. Throws boost::filesystem's error when
/// replacement cannot be put in place: target is then as it was. The result is the error of
/// removing the old target after a successful replacement (empty when it went away).
/// An aside copy left by an earlier run is settled first (settleAside()).
boost::system::error_code replacePath(const boost::filesystem::path &replacement,
                                      const boost::filesystem::path &target);

/// What replacePath() does first: an aside copy of target that a run ended between the two
/// renames left behind is put back when target is missing, and removed when target exists.
/// False when there was none. Throws boost::filesystem's error when that fails.
bool settleAside(const boost::filesystem::path &target);

/// Where replacePath() keeps the old target meanwhile.
boost::filesystem::path asidePath(const boost::filesystem::path &target);

} // namespace kvgui

#pragma once
// A run that ends halfway through a change of the base directory (killed, or the power gone)
// can leave it in a state that no later run would repair by itself. The next start settles it
// before the configuration, a profile or the languages are read.
//
// Only what the program itself wrote is settled: the temporary folder, which is the program's
// alone, and the owned names of SafeReplace.h (unfinished saves, asides of replacements,
// removal and discarded folders) in the base directory, the profiles folder and every profile
// folder. A user's file of a similar name (a "config.qml.backup", a ".qml.old" or
// ".notes.removed" folder) stays. What earlier versions left is settled where it cannot be a
// user's: their removal folders (".<profile>.removed") only when they hold nothing but what a
// profile folder holds. Their asides (".lang.old", ".qml.old", ".projdesc.xml.old") hold
// translations, a project or a descriptor, which a user may keep under such a name as well,
// and their unfinished saves ("config.qml.<six letters>") may be a user's copy: both stay.
#include <boost/filesystem/path.hpp>

#include <vector>

namespace kvgui {

/// Settles what an interrupted run left in the base directory:
/// - the temporary folder is emptied (a killed download leaves its package there, and an
///   unpacking its half-made folder): renamed away at once and made anew;
/// - an aside of a replacement cut short goes back where nothing replaced it, and goes where
///   the new one is in place (the rule of safereplace::replace());
/// - temporary files of an unfinished save of config.qml or profcfg.qml are removed;
/// - in the profiles folder, what is left of a removed profile goes, and so does a profile
///   folder that is empty (made, but its file never written).
/// Only renames and small removals happen here; what may be large to delete is renamed to an
/// owned name and given back, for safereplace::removeInBackground() once the window is up.
/// Each change is logged; one that fails is logged as a warning and the rest goes on.
std::vector<boost::filesystem::path> recoverInterruptedChanges();

} // namespace kvgui

#pragma once
// A run that ends halfway through a change of the base directory (killed, or the power gone)
// can leave it in a state that no later run would repair by itself. The next start settles it
// before the configuration, a profile or the languages are read.
//
// Only names that the program itself makes are settled: the temporary folder, which is the
// program's alone; the aside copies of what downloads replace (".lang.old", ".qml.old",
// ".projdesc.xml.old", see ReplacePath.h); the temporary files of saves
// (qmldoc::temporaryName()); the removal folders of profiles (ProfileConfig::removeFiles()).
// A user's file of a similar name (a "config.qml.backup", a ".notes.removed" folder) stays.
// What earlier versions left is settled where it cannot be a user's: their removal folders
// (".<profile>.removed") only when they hold nothing but what a profile folder holds; their
// unfinished saves ("config.qml.<six letters>") never, as a user's copy may be named so.

namespace kvgui {

/// Settles what an interrupted run left in the base directory:
/// - the temporary folder is emptied (a killed download leaves its package there, and an
///   unpacking its half-made folder);
/// - in the base directory and in every profile folder, a download's replacement that was cut
///   short between its two renames gets its old copy back, or loses the old copy when the new
///   one is in place (the rule of replacePath());
/// - temporary files of an unfinished save of config.qml or profcfg.qml are removed;
/// - in the profiles folder, what is left of a removed profile goes, and so does a profile
///   folder that is empty (made, but its file never written).
/// Each change is logged; one that fails is logged as a warning and the rest goes on.
void recoverInterruptedChanges();

} // namespace kvgui

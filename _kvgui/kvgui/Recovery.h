#pragma once
// A run that ends halfway through a change of the base directory (killed, or the power gone)
// can leave it in a state that no later run would repair by itself. The next start settles it
// before the configuration, a profile or the languages are read.

namespace kvgui {

/// Settles what an interrupted run left in the base directory:
/// - in the base directory and in every profile folder, a file or folder whose replacement was
///   cut short between its two renames gets its old copy back, or loses the old copy when the
///   new one is in place (the rule of replacePath());
/// - temporary files of an unfinished save of config.qml or profcfg.qml are removed;
/// - in the profiles folder, what is left of a removed profile goes, and so does a profile
///   folder that is empty (made, but its file never written).
/// Each change is logged; one that fails is logged as a warning and the rest goes on.
void recoverInterruptedChanges();

} // namespace kvgui

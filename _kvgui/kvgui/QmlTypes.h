#pragma once
// Registration of the application's types with the QML engine.

namespace kvgui {

/// Registers the application's QML types in module uri, version 5.0, and the meta-types that
/// QML and queued signals need. Called once, before the application object exists. When
/// disableLog is true the common log is silenced first.
void registerQmlTypes(const char *uri, bool disableLog);

} // namespace kvgui

#pragma once
// Definitions shared by the whole application: its base exception and the layout of the files
// it keeps below one base directory (the platform's application data location):
//
//   config.qml                  the application configuration
//   lang/                       the application's translations
//   temp/                       temporary downloads and extraction folders
//   profiles/<name>/            one folder per connection profile
#include "common/Exception.h"

#include <QString>
#include <QUrl>

namespace kvgui {

COMMON_DECLARE_EXCEPTION(KvGuiException, common::Exception);

/// The first application data location; throws KvGuiException when the platform has none.
/// Asked anew at every call.
QString getBaseDirectoryPath();
QString getConfigFilePath();
QString getProfilesDirectoryPath();
QString getTempDirectoryPath();
QString getLanguagesDirectoryPath();
/// The name of a languages folder alone, also used inside a user project.
QString getLanguagesDirectoryName();

QString getDefaultProjectDescFileUrl();
QString getDefaultLanguagesPackageRemoteUrl();

/// The path in the temporary folder for the last component of path; never outside that folder.
QString makeTempPath(const QString &path);

/// Whether the base directory exists afterwards (created with all missing parents).
bool createBaseDirectory();

/// Outside text as a page or a message may show it: common::helpers::shownText() of text, whose
/// cost does not grow with the text's length.
QString shown(const QString &text);
/// The same for a URL: without its user information (common::utils::urlWithoutUserInfo()).
QString shownUrlOf(const QString &url);

} // namespace kvgui

#include "kvgui/System.h"

#include "kvgui/Config.h"
#include "kvgui/Connection.h"
#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/Storage.h"

namespace kvgui {

System::System(int &argc, char **argv) : QGuiApplication(argc, argv), m_storage(new Storage)
{
}

System::~System() = default;

} // namespace kvgui

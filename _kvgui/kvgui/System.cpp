#include "System.h"

#include "Storage.h"

namespace kvgui {

System::System(int &argc, char **argv) : QGuiApplication(argc, argv), m_storage(new Storage)
{
}

System::~System() = default;

} // namespace kvgui

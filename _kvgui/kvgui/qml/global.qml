import QtQuick
import KvGUI

// The project's global object: it keeps the station's variables alive while the project is
// loaded, whichever page is shown. As on the main page, each Variable gets its starting value
// before its name, so that value is never sent to the server.
Item {
    Variable { value: 0; Component.onCompleted: name = "kvmanager.dt.second" }
    Variable { value: 0; Component.onCompleted: name = "kvmanager.dt.minute" }
    Variable { value: 0; Component.onCompleted: name = "kvmanager.dt.hour" }
    Variable { value: 0; Component.onCompleted: name = "Simulation.Pump.demand.out.value" }
    Variable { value: 0; Component.onCompleted: name = "Simulation.Pump.enabled" }
    Variable { value: 0; Component.onCompleted: name = "Simulation.Pump.hysteresis" }
    Variable { value: 0; Component.onCompleted: name = "Simulation.Pump.inertia" }
    Variable { value: 0; Component.onCompleted: name = "Simulation.Pump.out.value" }
    Variable { value: 0; Component.onCompleted: name = "Simulation.Pump.out.max" }
    Variable { value: 0; Component.onCompleted: name = "Simulation.Pump.out.min" }
    Variable { value: 0; Component.onCompleted: name = "Simulation.Pump.resistance" }
    Variable { value: 0; Component.onCompleted: name = "Simulation.Pump.src.active" }
    Variable { value: 0; Component.onCompleted: name = "Simulation.Pump.src.power" }
}

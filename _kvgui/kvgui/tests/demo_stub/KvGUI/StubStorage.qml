pragma Singleton
import QtQuick

// Test stand-in of the live variables' registry and the server behind it. A variable that gets a
// name is answered with the server's value of that name at the next pass of the event loop.
QtObject {
    property var variables: []
    property var writes: []
    property var serverValues: ({
        "kvmanager.dt.second": 42,
        "kvmanager.dt.minute": 17,
        "kvmanager.dt.hour": 9,
        "Simulation.Pump.demand.out.value": 65,
        "Simulation.Pump.enabled": 1,
        "Simulation.Pump.hysteresis": 5,
        "Simulation.Pump.inertia": 20,
        "Simulation.Pump.out.value": 58,
        "Simulation.Pump.out.max": 100,
        "Simulation.Pump.out.min": 0,
        "Simulation.Pump.resistance": 2,
        "Simulation.Pump.src.active": 1,
        "Simulation.Pump.src.power": 80
    })

    property var pending: []

    function register(variable) {
        variables.push(variable)
        if (variable.name in serverValues) {
            pending.push(variable.name)
            Qt.callLater(deliverPending)
        }
    }

    function deliverPending() {
        const names = pending
        pending = []
        for (const name of names)
            deliver(name, serverValues[name])
    }

    function names() {
        return variables.map(v => v.name)
    }

    // A value read from the server: every element of that name takes it, not as a user's write.
    function deliver(name, value) {
        serverValues[name] = value
        for (const v of variables) {
            if (v.name === name) {
                v.fromServer = true
                v.value = value
                v.fromServer = false
            }
        }
    }
}

"""The demonstration table's simulation: the server's clock and a small pump station.

The station is a two-point controller over a tank. While the source is active the pump fills
the tank: the output (`out.value`, the tank's level) follows a first-order lag, time constant
`inertia` seconds, toward the level that the source's power reaches (`src.power` per cent of
the range `out.min`..`out.max`). While the source rests the tank drains toward `out.min`
through the outlet, with the time constant `inertia` x `resistance`. The controller switches
the source off once the output has risen to `demand.out.value` + `hysteresis`, and on again
once it has fallen to `demand.out.value` - `hysteresis`; `enabled` 0 keeps it off. The output
never leaves the range. Every step reads the settings from the table, so values that a client
writes take effect at the next step; a setting that does not read as a number keeps its last
good value.
"""
import math
import os
import threading
import time

DEMO_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo_table.json")
TICK_SECONDS = 0.2

PUMP = "Simulation.Pump."
CLOCK = (("kvmanager.dt.second", "tm_sec"), ("kvmanager.dt.minute", "tm_min"),
         ("kvmanager.dt.hour", "tm_hour"))


def _lag(value, target, seconds, time_constant):
    """A first-order lag's value after `seconds`, from `value` toward `target`."""
    if time_constant <= 0:
        return target
    return target + (value - target) * math.exp(-seconds / time_constant)


class DemoSimulation:
    """Steps the clock and the pump station over the variables of a table."""

    def __init__(self, table):
        self.table = table
        self._good = {}        # the last value of each setting that read as a number
        self._output = None    # the output with its fraction; the table holds it rounded

    def _number(self, name):
        variable = self.table.variables.get(name)
        try:
            value = float(variable.value)
            if math.isfinite(value):
                self._good[name] = value
        except (AttributeError, TypeError, ValueError):
            pass
        return self._good.get(name, 0.0)

    def _write(self, name, value):
        variable = self.table.variables.get(name)
        if variable is not None:
            variable.value = str(int(value))

    def step(self, seconds, now=None):
        """Advances the simulation by `seconds`; `now` (a struct_time) sets the clock."""
        now = time.localtime() if now is None else now
        for name, field in CLOCK:
            self._write(name, getattr(now, field))
        self._step_pump(max(seconds, 0.0))

    def _step_pump(self, seconds):
        low, high = sorted((self._number(PUMP + "out.min"), self._number(PUMP + "out.max")))
        if self._output is None:
            self._output = self._number(PUMP + "out.value")
        output = min(max(self._output, low), high)

        demand, hysteresis = self._number(PUMP + "demand.out.value"), abs(self._number(PUMP + "hysteresis"))
        active = self._number(PUMP + "src.active") > 0
        if self._number(PUMP + "enabled") <= 0:
            active = False
        elif active and output >= demand + hysteresis:
            active = False
        elif not active and output <= demand - hysteresis:
            active = True

        inertia = self._number(PUMP + "inertia")
        if active:
            power = min(max(self._number(PUMP + "src.power"), 0.0), 100.0)
            output = _lag(output, low + (high - low) * power / 100.0, seconds, inertia)
        else:
            output = _lag(output, low, seconds, inertia * max(self._number(PUMP + "resistance"), 0.0))
        self._output = output

        self._write(PUMP + "src.active", active)
        self._write(PUMP + "out.value", round(self._output))


def run_in_background(simulation, lock, period=TICK_SECONDS):
    """Steps `simulation` every `period` seconds under `lock` in a daemon thread.

    Returns an Event; setting it ends the thread after its current step."""
    stop = threading.Event()

    def run():
        last = time.monotonic()
        while True:
            with lock:
                now = time.monotonic()
                simulation.step(now - last)
                last = now
            if stop.wait(period):
                return

    threading.Thread(target=run, name="demo-simulation", daemon=True).start()
    return stop

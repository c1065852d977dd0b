import math
import socket
import time
import unittest

from kvserver_sim import text
from kvserver_sim.frame import build_frame, parse_frame
from kvserver_sim.simulation import DEMO_TABLE, DemoSimulation
from kvserver_sim.table import load_table
from kvserver_sim.tests.support import SimProcess, talk

PUMP = "Simulation.Pump."
PROJECT_VARIABLES = {
    "kvmanager.dt.second", "kvmanager.dt.minute", "kvmanager.dt.hour",
    PUMP + "demand.out.value", PUMP + "enabled", PUMP + "hysteresis", PUMP + "inertia",
    PUMP + "out.value", PUMP + "out.max", PUMP + "out.min", PUMP + "resistance",
    PUMP + "src.active", PUMP + "src.power"}
STEP = 0.2


class Station:
    """The demonstration table with its simulation, stepped by hand."""

    def __init__(self, **settings):
        self.table = load_table(DEMO_TABLE)
        self.simulation = DemoSimulation(self.table)
        self.set(**settings)

    def set(self, **settings):
        """Writes settings as a client would: `out_min=5` is Simulation.Pump.out.min = "5"."""
        for key, value in settings.items():
            self.table.variables[PUMP + key.replace("_", ".")].value = str(value)

    def run(self, seconds):
        """Steps for `seconds`; returns (output, source active) after every step."""
        trace = []
        for _ in range(round(seconds / STEP)):
            self.simulation.step(STEP)
            trace.append((int(self.table.variables[PUMP + "out.value"].value),
                          self.table.variables[PUMP + "src.active"].value == "1"))
        return trace


class DemoTableTest(unittest.TestCase):
    def test_holds_the_projects_variables_with_the_settings_writable(self):
        variables = load_table(DEMO_TABLE).variables
        self.assertEqual(set(variables), PROJECT_VARIABLES)
        self.assertEqual({n for n, v in variables.items() if v.wr}, {
            PUMP + s for s in ("demand.out.value", "enabled", "hysteresis", "inertia", "out.max",
                               "out.min", "resistance", "src.power")})
        for name, variable in variables.items():
            with self.subTest(name=name):
                self.assertEqual((variable.type, variable.rd), ("T_INT", 1))
                if variable.min is not None:
                    self.assertLessEqual(int(variable.min), int(variable.value))
                    self.assertLessEqual(int(variable.value), int(variable.max))


class ClockTest(unittest.TestCase):
    def test_clock_variables_follow_the_time(self):
        station = Station()
        for hour, minute, second in [(13, 7, 42), (0, 0, 0), (23, 59, 59)]:
            with self.subTest(time="%02d:%02d:%02d" % (hour, minute, second)):
                now = time.struct_time((2024, 5, 17, hour, minute, second, 4, 138, 0))
                station.simulation.step(STEP, now)
                self.assertEqual([station.table.variables["kvmanager.dt." + f].value
                                  for f in ("hour", "minute", "second")],
                                 [str(hour), str(minute), str(second)])


class PumpTest(unittest.TestCase):
    def test_output_follows_a_first_order_lag_toward_the_sources_level(self):
        # The demand lies above what the source reaches, so the source stays on.
        for inertia in (5, 10, 20):
            with self.subTest(inertia=inertia):
                station = Station(demand_out_value=90, src_power=50, inertia=inertia)
                trace = station.run(3 * inertia)
                outputs = [output for output, _ in trace]
                self.assertTrue(all(active for _, active in trace))
                self.assertEqual(outputs, sorted(outputs), "rises without overshoot")
                after = {t: outputs[round(t * inertia / STEP) - 1] for t in (1, 3)}
                self.assertAlmostEqual(after[1], 50 * (1 - math.exp(-1)), delta=1)
                self.assertAlmostEqual(after[3], 50 * (1 - math.exp(-3)), delta=1)

    def test_source_switches_with_hysteresis_so_the_output_follows_the_demand(self):
        station = Station(demand_out_value=60, hysteresis=8)
        trace = station.run(180)
        switches = [(trace[i][0], trace[i][1]) for i in range(1, len(trace)) if trace[i][1] != trace[i - 1][1]]
        self.assertGreaterEqual(len(switches), 6)
        for output, active in switches:
            if active:
                self.assertLessEqual(output, 52)
            else:
                self.assertGreaterEqual(output, 68)
        first_off = next(i for i, (_, active) in enumerate(trace) if not active)
        self.assertTrue(all(50 <= output <= 70 for output, _ in trace[first_off:]))

    def test_output_stays_within_its_range(self):
        cases = [  # settings, the level the output ends near
            (dict(out_min=10, out_max=40, demand_out_value=90, src_power=100), 40),
            (dict(out_min=20, out_max=80, demand_out_value=0, out_value=100), 20),
            (dict(out_min=50, out_max=20, demand_out_value=90, src_power=100), 50),
            (dict(demand_out_value=200, src_power=150), 100),
            (dict(out_min=-30, out_max=-10, demand_out_value=-100, resistance=0), -30),
        ]
        for settings, end in cases:
            with self.subTest(settings=settings):
                station = Station(**settings)
                low, high = sorted((settings.get("out_min", 0), settings.get("out_max", 100)))
                outputs = [output for output, _ in station.run(120)]
                self.assertTrue(all(low <= output <= high for output in outputs), outputs)
                self.assertAlmostEqual(outputs[-1], end, delta=1)

    def test_written_settings_change_the_course(self):
        cases = [  # write, check over the 60 s that follow: (outputs, actives) -> bool
            (dict(enabled=0), lambda outputs, actives: not any(actives) and outputs == sorted(outputs, reverse=True)
             and outputs[-1] < 15),
            (dict(src_power=40), lambda outputs, actives: all(actives[5:]) and abs(outputs[-1] - 40) <= 1),
            (dict(demand_out_value=30, hysteresis=2), lambda outputs, actives: 27 <= min(outputs[-100:])
             and max(outputs[-100:]) <= 33),
            (dict(resistance=0, enabled=0), lambda outputs, actives: outputs[0] == 0),
        ]
        for write, course in cases:
            with self.subTest(write=write):
                station = Station()
                station.run(30)
                station.set(**write)
                trace = station.run(60)
                self.assertTrue(course([o for o, _ in trace], [a for _, a in trace]), trace)

    def test_unusable_settings_act_as_their_nearest_usable_value(self):
        cases = [  # written after 10 s, acts as
            (dict(inertia="abc", out_max="", demand_out_value="nan", src_power="1e999"), {}),
            (dict(src_power=150), dict(src_power=100)),
            (dict(src_power=-20), dict(src_power=0)),
            (dict(hysteresis=-8), dict(hysteresis=8)),
            (dict(out_min=100, out_max=0), dict(out_min=0, out_max=100)),
            (dict(inertia=-5, resistance=-1), dict(inertia=0, resistance=0)),
        ]
        for written, meaning in cases:
            with self.subTest(written=written):
                spoilt, intact = Station(), Station()
                spoilt.run(10)
                intact.run(10)
                spoilt.set(**written)
                intact.set(**meaning)
                self.assertEqual(spoilt.run(60), intact.run(60))


class DemoProgramTest(unittest.TestCase):
    """kvserver-sim --demo: the simulation runs beside the requests."""

    @staticmethod
    def request(port, message):
        reply = parse_frame(talk(port, build_frame(message.encode()), 1)[0])[2]
        return {lv: rv for c in text.parse_message(reply.decode()) for lv, rv in c.expressions}

    def poll(self, port, name, wanted, seconds=2.0):
        deadline = time.monotonic() + seconds
        while True:
            value = self.request(port, "get(%s;);" % name)[name]
            if wanted(value) or time.monotonic() > deadline:
                return value
            time.sleep(0.05)

    def test_clock_and_pump_move_and_take_writes(self):
        with SimProcess("--demo") as sim:
            values = self.request(sim.port, "get(kvmanager.dt.hour;kvmanager.dt.minute;kvmanager.dt.second;);")
            now = time.localtime()
            served = int(values["kvmanager.dt.hour"]) * 3600 + int(values["kvmanager.dt.minute"]) * 60 \
                + int(values["kvmanager.dt.second"])
            difference = abs(now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec - served)
            self.assertLessEqual(min(difference, 86400 - difference), 2)

            self.assertNotEqual(self.poll(sim.port, PUMP + "out.value", lambda v: v != "0"), "0")
            self.assertEqual(self.poll(sim.port, PUMP + "src.active", lambda v: v == "1"), "1")
            self.assertEqual(self.request(sim.port, "set(%senabled=0;);" % PUMP), {PUMP + "enabled": "0"})
            self.assertEqual(self.poll(sim.port, PUMP + "src.active", lambda v: v == "0"), "0")


if __name__ == "__main__":
    unittest.main()

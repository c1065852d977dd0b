import json
import os
import tempfile
import unittest

from kvserver_sim.table import Rights, TableError, load_table, parse_table

DOCUMENT = {
    "variables": [
        {"name": "plant.temp", "type": "T_INT", "rd": 1, "wr": 0, "group": "plant",
         "min": -5, "max": "10", "default": 0, "flags": 3, "value": 21},
        {"name": "plant.name", "type": "T_STRING", "default": "a;b"},
        {"name": "plant.alert", "type": "T_ALERT",
         "value": {"nm": "NM_SMS", "rcp": "+48", "txt": "zażółć", "uuid": "u", "prio": "1"}},
        {"name": "plant.unset", "type": "T_UINTHEX", "rd": False},
    ],
    "users": {"bob": {"password": "secret", "write": False}},
}


class TableTest(unittest.TestCase):
    def setUp(self):
        self.table = parse_table(DOCUMENT)

    def test_describe_json(self):
        expected = {
            "plant.temp": '{"group":"plant","type":"T_INT","rd":1,"wr":0,'
                          '"min":"-5","max":"10","default":"0","flags":3}',
            "plant.name": '{"group":"","type":"T_STRING","rd":1,"wr":1,"default":"a;b"}',
            "plant.unset": '{"group":"","type":"T_UINTHEX","rd":0,"wr":1}',
        }
        for name, description in expected.items():
            with self.subTest(name=name):
                self.assertEqual(self.table.variables[name].describe_json(), description)

    def test_starting_values(self):
        values = {name: v.value for name, v in self.table.variables.items()}
        self.assertEqual(values, {
            "plant.temp": "21", "plant.name": "a;b", "plant.unset": "",
            "plant.alert": '{"nm":"NM_SMS","rcp":"+48","txt":"zażółć","uuid":"u","prio":"1"}'})
        self.assertEqual(list(values), [v["name"] for v in DOCUMENT["variables"]])

    def test_users_and_rights(self):
        self.assertEqual(self.table.users["bob"].password, "secret")
        self.assertEqual(self.table.users["bob"].rights, Rights(read=True, write=False))
        self.assertEqual(self.table.anonymous, Rights(read=True, write=True))

    def test_refused_tables(self):
        cases = [
            ({"variables": [{"name": "a", "type": "T_INT", "dflt": 1}]}, "unknown key\\(s\\) dflt"),
            ({"variables": [{"name": "a b", "type": "T_INT"}]}, "variable name must be"),
            ({"variables": [{"type": "T_INT"}]}, "variable name must be"),
            ({"variables": [{"name": "a", "type": "t_int"}]}, "type must be one of"),
            ({"variables": [{"name": "a", "type": "T_INT"}] * 2}, "appears twice"),
            ({"variables": [{"name": "a", "type": "T_INT", "flags": -1}]}, "flags must be"),
            ({"users": {"bob": {"read": True}}}, 'user bob needs a "password"'),
            ({"users": {"bob": {"password": "x", "admin": True}}}, "unknown key\\(s\\) admin in user bob"),
            ({"anonymous": {"rd": True}}, "unknown key\\(s\\) rd in anonymous"),
            ({"vars": []}, "unknown key\\(s\\) vars in the table"),
        ]
        for document, error in cases:
            with self.subTest(error=error), self.assertRaisesRegex(TableError, error):
                parse_table(document)


class LoadTableTest(unittest.TestCase):
    def test_file_round_trip_and_unreadable_files(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "table.json")
            with open(path, "w", encoding="utf-8") as file:
                json.dump(DOCUMENT, file)
            self.assertEqual(list(load_table(path).variables)[0], "plant.temp")
            with open(path, "w", encoding="utf-8") as file:
                file.write("{not json")
            for target in (path, os.path.join(folder, "missing.json")):
                with self.subTest(target=target), self.assertRaisesRegex(TableError, "cannot read table"):
                    load_table(target)

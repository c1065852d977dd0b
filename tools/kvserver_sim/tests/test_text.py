import unittest

from kvserver_sim import text
from kvserver_sim.text import Command


class RvalueEscapingTest(unittest.TestCase):
    def test_written_form_and_read_back(self):
        cases = [
            ("", "x="),
            ("plain", "x=plain"),
            ("a=b=c", "x=a\\=b=c"),                       # only the first "=" is escaped
            ("f(1;2);g)", "x=f(1\\;2\\)\\;g\\)"),
            ("back\\slash", "x=back\\slash"),              # a backslash has no escape
            ("\\=", "x=\\\\="),
        ]
        for rvalue, written in cases:
            with self.subTest(rvalue=rvalue):
                self.assertEqual(text.expression("x", rvalue), written)
                self.assertEqual(text.split_expression(written), ("x", rvalue))

    def test_unescape_scans_once_left_to_right(self):
        # Only the first "\=" turns into "=", and a backslash before other characters stays.
        self.assertEqual(text.unescape_rvalue("\\=\\=\\a\\;\\)\\"), "=\\=\\a;)\\")
        # The ")" scan does not look again at the backslash it leaves behind.
        self.assertEqual(text.unescape_rvalue("\\\\)"), "\\)")

    def test_expression_without_rvalue(self):
        self.assertEqual(text.expression("a.b_c"), "a.b_c")
        self.assertEqual(text.split_expression("a.b_c"), ("a.b_c", None))


class MessageWritingTest(unittest.TestCase):
    def test_every_command_and_expression_is_terminated(self):
        commands = [Command("get", [("a.b", None), ("c", None)]), Command("set", [("x", "1;")]),
                    Command("get_all", [])]
        self.assertEqual(text.message(commands), "get(a.b;c;);set(x=1\\;;);get_all();")


class MessageReadingTest(unittest.TestCase):
    def test_messages(self):
        cases = [
            ("get(a.b;c;);set(x=1;);", [Command("get", [("a.b", None), ("c", None)]),
                                       Command("set", [("x", "1")])]),
            ("get(a;)set(b;)", [Command("get", [("a", None)]), Command("set", [("b", None)])]),
            ("get;set(x=1;)", [Command("get", []), Command("set", [("x", "1")])]),
            ("get", [Command("get", [])]),
            ("describe();", [Command("describe", [])]),
            ("set(x=f(1\\;2\\)\\;g\\);y=;);", [Command("set", [("x", "f(1;2);g)"), ("y", "")])]),
            ("set(x=a\\=b=c;);", [Command("set", [("x", "a=b=c")])]),
            # A final backslash makes the ";" after it part of the value.
            ("set(x=a\\;y=1;);", [Command("set", [("x", "a;y=1")])]),
        ]
        for message, commands in cases:
            with self.subTest(message=message):
                self.assertEqual(text.parse_message(message), commands)

    def test_malformed_messages(self):
        cases = [
            ("", "passed empty message"),
            ("get(a;) set(b;)", "token empty"),
            ("get(a;);;", "token empty"),
            ("(a;);", "token empty"),
            ("get-x(a;)", "not found '(' follow command name"),
            ("get(a;", "command parsing error"),
            ("get(;", "command parsing error"),
            ("get(a;b)", "parsing error"),
            ("get(a;;)", "parsing error"),
            ("get(a)", "parsing error"),
            ("set(=v;)", "unable to parse l-value of kv-expression"),
        ]
        for message, error in cases:
            with self.subTest(message=message):
                with self.assertRaises(text.ProtocolError) as caught:
                    text.parse_message(message)
                self.assertEqual(str(caught.exception), error)

    def test_bytes_that_are_not_utf8_survive(self):
        raw = b"set(x=\xff\xfe;);"
        [command] = text.parse_message(text.decode(raw))
        self.assertEqual(text.encode(command.expressions[0][1]), b"\xff\xfe")
        self.assertEqual(text.encode(text.message([command])), raw)

"""Protocol text: a message is commands, a command a name with expressions.

Written form: name(e1;e2;);name2();  An expression is an l-value with an optional r-value
("lvalue" or "lvalue=rvalue"). In an r-value the first "=" and every ")" and ";" are written
with a backslash in front; the backslash itself has no escape.
Texts are str; bytes that are not UTF-8 travel as surrogate escapes (see `decode`).
"""
import re
from collections import namedtuple

# One parsed command: its name and a list of (lvalue, rvalue) pairs, rvalue None without "=".
Command = namedtuple("Command", "name expressions")

_NAME = re.compile(r"[A-Za-z0-9_]*")


class ProtocolError(Exception):
    """A message text that cannot be read."""


def decode(raw):
    return raw.decode("utf-8", "surrogateescape")


def encode(text):
    return text.encode("utf-8", "surrogateescape")


def escape_rvalue(rvalue):
    first = rvalue.find("=")
    if first >= 0:
        rvalue = rvalue[:first] + "\\=" + rvalue[first + 1:]
    return rvalue.replace(")", "\\)").replace(";", "\\;")


def unescape_rvalue(rvalue):
    return rvalue.replace("\\=", "=", 1).replace("\\)", ")").replace("\\;", ";")


def expression(lvalue, rvalue=None):
    return lvalue if rvalue is None else lvalue + "=" + escape_rvalue(rvalue)


def command(name, expressions=()):
    """The text of a command from (lvalue, rvalue) pairs."""
    return name + "(" + "".join(expression(lv, rv) + ";" for lv, rv in expressions) + ")"


def message(commands):
    """The text of a message from Command values."""
    return "".join(command(c.name, c.expressions) + ";" for c in commands)


def _unescaped(text, char, start):
    """Index of the first `char` at or after `start` that has no backslash before it, or -1."""
    index = text.find(char, start)
    while index > 0 and text[index - 1] == "\\":
        index = text.find(char, index + 1)
    return index


def split_expression(raw):
    """(lvalue, rvalue) of an expression's raw text; rvalue is None when there is no "="."""
    lvalue, equals, rvalue = raw.partition("=")
    if not lvalue:
        raise ProtocolError("unable to parse l-value of kv-expression")
    return lvalue, unescape_rvalue(rvalue) if equals else None


def split_expressions(content):
    """The raw expression texts of a command's text (name and parentheses included)."""
    opening = content.find("(")
    if opening < 0:
        return []
    pieces, position, last = [], opening + 1, len(content) - 1
    while True:
        # The closing parenthesis alone is left (compared in place: a copy of the rest for
        # every expression would make a command of many expressions cost their square).
        if position == last and content[position] == ")":
            return pieces
        end = _unescaped(content, ";", position)
        if end <= position:
            raise ProtocolError("parsing error")
        pieces.append(content[position:end])
        position = end + 1
        if position == len(content):
            return pieces


def split_commands(text):
    """The raw command texts of a message."""
    pieces, position = [], 0
    while position < len(text):
        name = _NAME.match(text, position).group()
        if not name:
            raise ProtocolError("token empty")
        position += len(name)
        if position == len(text):
            pieces.append(name)
        elif text[position] == "(":
            closing = _unescaped(text, ")", position)
            if closing < 0:
                raise ProtocolError("command parsing error")
            pieces.append(name + text[position:closing + 1])
            position = closing + 1
            if text.startswith(";", position):
                position += 1
        elif text[position] == ";":
            pieces.append(name)
            position += 1
        else:
            raise ProtocolError("not found '(' follow command name")
    return pieces


def parse_message(text):
    """The Command values of a message text."""
    if not text:
        raise ProtocolError("passed empty message")
    return [Command(raw.partition("(")[0], [split_expression(e) for e in split_expressions(raw)])
            for raw in split_commands(text)]

"""What the server answers to one request: a list of Commands in, a list of Commands out.

Credentials modes:
  none                    credentials are optional: a request without them is served with the
                          "anonymous" rights; one with them is checked as in "required".
  required                only a request that begins its work with valid credentials is served.
  no_command=credentials  the server has no "credentials" command.
  credentials_disabled    "credentials" is answered with error(credentials_disabled;).
"""
from .cr import password_answer
from .text import Command

MODES = ("none", "required", "no_command=credentials", "credentials_disabled")
READ_COMMANDS = ("get", "get_all", "describe", "describe_all")
# The types whose values change with every read request when the server is asked to.
CHANGING_TYPES = ("T_INT", "T_UINT", "T_LONGLONG", "T_ULONGLONG", "T_STRING")


def _error(lvalue, rvalue=None):
    return Command("error", [(lvalue, rvalue)])


def _first(expressions, lvalue):
    return next((rv for lv, rv in expressions if lv == lvalue), None)


class _Login:
    """The outcome of a request's first "credentials" command."""

    def __init__(self, table, mode, salt, commands):
        self.replies, self.user, self.refused = [], None, False
        credentials = next((c for c in commands if c.name == "credentials"), None)
        if credentials is None or mode not in ("none", "required"):
            return
        username = _first(credentials.expressions, "username")
        password = _first(credentials.expressions, "password")
        user = table.users.get(username)
        if username is None:
            self.refused = True
        elif password is None:
            self.replies.append(Command("credentials_resp", [("salt", salt)]))
        elif user is not None and password == password_answer(user.password, salt):
            self.user = user
            self.replies.append(Command("credentials_resp", [("salt", salt)]))
        else:
            self.refused = True


def _names(table, command, everything, wanted=lambda variable: True):
    """The known variables a command asks for (all of them for the *_all commands)."""
    if everything:
        names = list(table.variables)
    else:
        names = [lv for lv, _ in command.expressions]
    return [table.variables[n] for n in names if n in table.variables and wanted(table.variables[n])]


def _set(table, command):
    written = []
    for lvalue, rvalue in command.expressions:
        variable = table.variables.get(lvalue)
        if variable is not None and variable.wr and rvalue is not None:
            variable.value = rvalue
            variable.written = True
            written.append((lvalue, rvalue))
    return Command("get_resp", written)


def _value(variable, reads):
    if reads is None or variable.written or variable.type not in CHANGING_TYPES:
        return variable.value
    return str(reads)


def answer(commands, table, mode="none", salt="", reads=None):
    """The reply commands to a request; applies its writes to the table. With `reads` (the
    number of read requests served, this one included), every variable of CHANGING_TYPES that
    no set has written is read as that number."""
    login = _Login(table, mode, salt, commands)
    if login.refused:
        return [_error("unauthorized_access")]
    work = [c for c in commands if c.name != "credentials" or mode == "no_command=credentials"]
    if mode == "credentials_disabled" and len(work) < len(commands):
        login.replies.append(_error("credentials_disabled"))
    if mode == "required" and login.user is None:
        return login.replies + ([_error("unauthorized_access")] if work else [])
    rights = login.user.rights if login.user else table.anonymous
    replies = login.replies
    for command in work:
        name = command.name
        if (name in READ_COMMANDS and not rights.read) or (name == "set" and not rights.write):
            replies.append(_error("access_denied", name))
        elif name in ("get", "get_all"):
            variables = _names(table, command, name == "get_all", lambda v: v.rd)
            replies.append(Command("get_resp", [(v.name, _value(v, reads)) for v in variables]))
        elif name in ("describe", "describe_all"):
            variables = _names(table, command, name == "describe_all")
            replies.append(Command("describe_resp", [(v.name, v.describe_json()) for v in variables]))
        elif name == "set":
            replies.append(_set(table, command))
        else:
            replies.append(_error("no_command", name))
    return replies

#!/usr/bin/python3
# The monitor window as a screen reader sees it, over the accessibility bus: its buttons
# pressed, its table read cell by cell. Arguments: the language (en or zh), the addresses
# the simulator answers at, the silent one, and a picture of the screen to take while
# reading, if any. Exit status 0 when all holds, 1 with why.
import subprocess
import sys
import time

import pyatspi

LANGUAGE, ANSWERING, SILENT = sys.argv[1], sys.argv[2].split(","), sys.argv[3]
SHOT = sys.argv[4] if len(sys.argv) > 4 else None
WORDS = {
    "en": {"start": "Start", "stop": "Stop", "modules": "Modules", "traffic": "Traffic",
           "address": "Address", "state": "State", "good": "good", "failing": "FAILING",
           "last": "Last cause", "no reply": "No reply", "requests": "Requests"},
    "zh": {"start": "开始", "stop": "停止", "modules": "模块", "traffic": "通信",
           "address": "地址", "state": "状态", "good": "正常", "failing": "故障",
           "last": "最近原因", "no reply": "无应答", "requests": "请求"},
}[LANGUAGE]


def fail(why):
    print("monitor_a11y: " + why, file=sys.stderr)
    sys.exit(1)


def until(what, seconds=30):
    """Asks again until what() gives a value, or fails after seconds."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = what()
        except Exception:  # the tree changes under us while the window redraws
            value = None
        if value:
            return value
        time.sleep(0.1)
    fail("gave up waiting for " + what.__doc__)


def app():
    """the monitor on the accessibility bus"""
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "corvane monitor":
            return a
    return None


def named(role, name):
    def find():
        return pyatspi.findDescendant(
            until(app), lambda a: a.getRoleName() == role and a.name == name)
    find.__doc__ = "%s %r" % (role, name)
    return until(find)


def press(button):
    button.queryAction().doAction(0)


def cells(table):
    """Each row as {column header: cell name after the header's words}."""
    t = table.queryTable()
    heads = [t.getColumnHeader(c).name for c in range(t.nColumns)]
    rows = []
    for r in range(t.nRows):
        row = {}
        for c in range(t.nColumns):
            name = t.getAccessibleAt(r, c).name
            prefix = heads[c] + ": "
            row[heads[c]] = name[len(prefix):] if name.startswith(prefix) else name
        rows.append(row)
    return rows


press(named("push button", WORDS["start"]))
named("push button", WORDS["stop"])
modules = named("table", WORDS["modules"])


def states():
    """a state in every row of the table"""
    rows = cells(modules)
    done = all(r[WORDS["state"]] in (WORDS["good"], WORDS["failing"]) for r in rows)
    return rows if done and len(rows) == len(ANSWERING) + 1 else None


rows = until(states)
for r in rows:
    address = r[WORDS["address"]]
    want = WORDS["failing"] if address == SILENT else WORDS["good"]
    if r[WORDS["state"]] != want:
        fail("address %s: state %r, not %r" % (address, r[WORDS["state"]], want))
    if address == SILENT and not r[WORDS["last"]].startswith(WORDS["no reply"]):
        fail("address %s: last cause %r" % (address, r[WORDS["last"]]))
    if address != SILENT and not r["V"]:
        fail("address %s: no voltage" % address)
# The silent module selected, as a screen reader selects a row: its cause is told.
silent = [i for i, r in enumerate(rows) if r[WORDS["address"]] == SILENT][0]
modules.queryTable().addRowSelection(silent)


def cause_line():
    """the selected module's cause line"""
    line = pyatspi.findDescendant(
        until(app), lambda a: a.getRoleName() == "label" and WORDS["no reply"] in a.name)
    return line


until(cause_line)


def several():
    """a few requests to every module, for the picture"""
    return all(int(r[WORDS["requests"]]) >= 8 for r in cells(modules))


if SHOT:
    until(several)
    subprocess.run(["import", "-window", "root", SHOT], check=True)
press(named("push button", WORDS["stop"]))
named("push button", WORDS["start"])
traffic = named("table", WORDS["traffic"]).queryTable()
if traffic.nRows < len(rows):
    fail("the traffic view has %d exchanges" % traffic.nRows)
print("monitor_a11y: %s: %d modules, %d exchanges" % (LANGUAGE, len(rows), traffic.nRows))

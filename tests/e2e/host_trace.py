"""What a host run with --trace shows of the add-on's calls: the SAF add-on commands it sent with
their answers, the translator of its exports, and the SAF add-on's own handle report."""

import re

SAF_COMMAND = re.compile(r"^host: CallAddOnCommand\(.*?code='(.{4})'.*\) -> (0x[0-9a-f]+|0)\b", re.MULTILINE)
SAVE = re.compile(r'^host: SaveProjectAs\(.*translator="(.*)"\) -> 0$', re.MULTILINE)
# Asked by the host before it unloads the SAF add-on.
BALANCED_REPORT = "(SAF add-on): handles still acquired 0, bad or double releases 0\n"

# Every command of the SAF add-on that the add-on sends.
SAF_COMMANDS = ("LADA", "FADA", "SSTD", "ISID", "GSTD", "GTRS", "FTRP")
PLANTED = "0x81300045"


def saf_commands(run):
    """[(code, answer)] in the order sent; answers as the trace writes them."""
    return SAF_COMMAND.findall(run.stdout)


def handles_left(commands):
    """Handles acquired and never released, counted from the commands: an acquire that answered 0
    gave a handle, and every release takes one back (a failing release still releases)."""
    acquired = sum(1 for code, answer in commands if code == "LADA" and answer == "0")
    released = sum(1 for code, _ in commands if code == "FADA")
    return acquired - released


def exported_translators(run):
    return SAVE.findall(run.stdout)

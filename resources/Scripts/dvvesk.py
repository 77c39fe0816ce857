"""Veskaron's customized measurement mode for scripts.

Every function of the program's module orvel_dvvesk (help(orvel_dvvesk) lists them), and the
class measurement, whose version is the version of the running Veskaron SW.
"""
import orvel_dvvesk as _dvvesk
from orvel_dvvesk import *  # noqa: F401,F403


class measurement:
    """The running program."""

    version = _dvvesk.VESKARON_VERSION

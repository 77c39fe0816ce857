"""Veskaron for scripts: the TCSPC units.

Every function of the program's module orvel_dvvosk (help(orvel_dvvosk) lists them).
"""
from orvel_dvvosk import *  # noqa: F401,F403

"""Veskaron for scripts: the devices of the device-control library.

Every function of the program's module orvel_dvdc (help(orvel_dvdc) lists them).
"""
from orvel_dvdc import *  # noqa: F401,F403

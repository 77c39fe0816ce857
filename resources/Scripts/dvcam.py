"""Veskaron for scripts: the cameras.

Every function of the program's module orvel_dvcam (help(orvel_dvcam) lists them).
"""
from orvel_dvcam import *  # noqa: F401,F403

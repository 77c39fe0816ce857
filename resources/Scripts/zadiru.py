"""Veskaron for scripts: the scanners.

Every function of the program's module orvel_zadiru (help(orvel_zadiru) lists them).
"""
from orvel_zadiru import *  # noqa: F401,F403

"""Veskaron for scripts: the script editor's tools: plots, images, waiting and the program log.

Every function of the program's module orvel_dvtool (help(orvel_dvtool) lists them).
"""
from orvel_dvtool import *  # noqa: F401,F403

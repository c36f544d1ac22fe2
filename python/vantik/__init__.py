from vantik._vantik import *  # noqa: F401,F403
from vantik._vantik import __doc__, __version__  # noqa: F401

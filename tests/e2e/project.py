"""What the tests read of the project itself: its top folder, and the version that the project() call of the top
CMakeLists.txt sets, the one place the version is given."""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(\S+ VERSION (\S+)", f.read()).group(1)


VERSION = project_version()

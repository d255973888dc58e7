#!/usr/bin/env python3
"""The link check of cmake/link_check.cmake on small projects of its own: objects that use only
the libraries they are checked against pass; objects that call a function of a higher layer,
declared by hand where no include shows it, fail the check naming it, though the program that
links every library builds.

    link_check_test.py        $QM_LINK_CHECK_CXX names the C++ compiler (default: CMake's)
"""

import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
MODULE = os.path.join(HERE, "..", "cmake", "link_check.cmake")
COMPILER = os.environ.get("QM_LINK_CHECK_CXX")

PROJECT = """cmake_minimum_required(VERSION 3.20)
project(layers CXX)
include({module})
add_library(core STATIC core.cpp)
add_library(logic STATIC logic.cpp)
target_link_libraries(logic PUBLIC core)
add_library(host_objects OBJECT host.cpp)
add_executable(program main.cpp $<TARGET_OBJECTS:host_objects>)
target_link_libraries(program PRIVATE logic core)
qm_link_check(check_host OBJECTS host_objects LIBRARIES core)
"""

FILES = {
    "core.cpp": "int CoreValue() { return 1; }\n",
    "logic.cpp": "int CoreValue();\nint LogicValue() { return CoreValue() + 1; }\n",
    "main.cpp": "int HostValue();\nint main() { return HostValue() == 0; }\n",
}

# The host's own code: what it may call, and a call upward that no include shows.
DOWNWARD = "int CoreValue();\nint HostValue() { return CoreValue() + 2; }\n"
UPWARD = "int LogicValue();\nint HostValue() { return LogicValue() + 2; }\n"


def build(host_source, target):
    """Configures the project with `host_source` as the host's code and builds `target`."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in {**FILES, "host.cpp": host_source}.items():
            with open(os.path.join(root, name), "w") as out:
                out.write(text)
        with open(os.path.join(root, "CMakeLists.txt"), "w") as out:
            out.write(PROJECT.format(module=os.path.abspath(MODULE)))
        configure = ["cmake", "-S", root, "-B", os.path.join(root, "build")]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        if COMPILER:
            configure.append("-DCMAKE_CXX_COMPILER=" + COMPILER)
        done = subprocess.run(configure, capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            raise RuntimeError(done.stdout + done.stderr)
        built = subprocess.run(["cmake", "--build", os.path.join(root, "build"), "--target",
                                target], capture_output=True, text=True, timeout=120)
        return built.returncode, built.stdout + built.stderr


class LinkCheck(unittest.TestCase):
    def test_objects_that_use_only_their_libraries_pass(self):
        code, output = build(DOWNWARD, "link_check")
        self.assertEqual(code, 0, output)

    def test_a_call_upward_declared_by_hand_fails_the_check_naming_it(self):
        code, output = build(UPWARD, "all")
        self.assertEqual(code, 0, "the program itself links: " + output)
        code, output = build(UPWARD, "link_check")
        self.assertNotEqual(code, 0, output)
        self.assertIn("LogicValue", output)


if __name__ == "__main__":
    unittest.main()
